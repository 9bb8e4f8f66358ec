// The receive pipeline through the service core's real long-push dispatch.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "chat_fixture.h"
#include "chat_instance.h"
#include "chat_pipeline.h"
#include "wave_file.h"

namespace {

using chattest::ChatMsg;
using chattest::ChatRunning;
using chattest::HostLog;
using chattest::Push;
using quibrel::InstanceScope;

class ChatReceive : public ChatRunning {
 protected:
  void SetUp() override {
    ChatRunning::SetUp();
    CQuibrel::SetdidReceivedMsg(HostLog::onMessage);
    CQuibrel::SetdidUpdateChatSessionInfo(HostLog::onChatInfo);
    CQuibrel::Init();
    ring_ = home_.path() + "/ring.wav";
    chattest::WriteFile(ring_, testsupport::SilentWave(50));
    QuibrelConfigManager::setNotifyRingUri(ring_.data());
  }

  quibrel::SessionRecord session(const char* id) {
    InstanceScope scope;
    quibrel::SessionRecord r;
    scope->store.sessions().findSessionBySessionID(id, &r);
    return r;
  }
  quibrel::MessageRecord message(const char* id) {
    InstanceScope scope;
    quibrel::MessageRecord r;
    scope->store.messages().findMessageByMessageID(id, &r);
    return r;
  }
  int messageCount(const char* sessionId) {
    InstanceScope scope;
    return scope->store.messages().countMessagesBySessionID(sessionId);
  }

  // A host listening to the list and the room's group listed, then a line
  // from each of `senders` senders, 50 to a push.
  void ListenAndHearFromSenders(int senders) {
    {
      InstanceScope scope;
      quibrel::SessionRecord row = session("u1_r1");
      row.lastMsgTime = row.lastInfoSyncTime = 1;
      ASSERT_TRUE(scope->store.sessions().updateSession(row));
    }
    CQuibrel::SetdidReceivedMsgs(HostLog::onBatch);
    CQuibrel::SetdidUpdateChatSessionList(onList);
    CQuibrel::Init();
    for (int first = 0; first < senders; first += 50) {
      std::vector<std::string> lines;
      for (int i = first; i < std::min(senders, first + 50); ++i) {
        const std::string n = std::to_string(i);
        lines.push_back(ChatMsg("MMS", "line-" + n, "sender-" + n, "text", "hi"));
      }
      Push(lines);
    }
  }
  static void onList(std::vector<QuibrelBaseChat*>* list);

  std::string ring_;
};

TEST_F(ChatReceive, AMessageFromANewContactIsStoredCountedRungAndAnnouncedOffThePushThread) {
  std::thread::id pushThread;
  std::thread pusher([&] {
    pushThread = std::this_thread::get_id();
    Push({ChatMsg("MMS", "m1", "bob", "text", "hello")});
  });
  pusher.join();

  EXPECT_EQ(message("m1").textContent, "hello");
  EXPECT_EQ(message("m1").messageStatus, MESSAGE_STATUS_UNREAD);
  EXPECT_EQ(message("m1").sendTime, 1700000000);
  quibrel::SessionRecord s = session("bob");
  EXPECT_EQ(s.sessionType, SESSION_TYPE_SINGLE);
  EXPECT_EQ(s.unreadMessageTotal, 1);
  EXPECT_EQ(s.lastMsgId, "m1");
  {
    InstanceScope scope;
    quibrel::SessionMemberRecord member;
    EXPECT_TRUE(scope->store.members().findMember("bob", "bob", &member));
  }
  auto got = HostLog::get().messages();
  ASSERT_EQ(got.size(), 1u);
  // The long-push thread hands the line over; the library's receiver
  // stores and announces it.
  EXPECT_NE(got[0].thread, pushThread);
  EXPECT_NE(got[0].thread, std::this_thread::get_id());
  EXPECT_EQ(got[0].chatId, "bob");
  EXPECT_EQ(got[0].unread, 1);
  EXPECT_EQ(got[0].direction, MESSAGE_DIRECTION_RECEIVE);
  ASSERT_EQ(HostLog::get().threads.size(), 1u);
  EXPECT_EQ(HostLog::get().threads[0], got[0].thread);
  auto sounds = winbase::PlayedSounds();
  ASSERT_EQ(sounds.size(), 1u);
  EXPECT_EQ(sounds[0].sound, ring_);
  EXPECT_EQ(sounds[0].flags, SND_ASYNC | SND_NODEFAULT | SND_FILENAME);

  // The same delivery again is stored and announced once.
  Push({ChatMsg("MMS", "m1", "bob", "text", "hello")});
  EXPECT_EQ(HostLog::get().messages().size(), 1u);
  EXPECT_EQ(messageCount("bob"), 1);
  EXPECT_EQ(session("bob").unreadMessageTotal, 1);
}

// The long-push thread does no store work: while the store is busy with
// another thread, a push is handed over at once, and stored once the store
// is free.
TEST_F(ChatReceive, APushIsHandedOverWhileTheStoreIsBusy) {
  std::promise<void> handed;
  std::future<void> handedOver = handed.get_future();
  std::thread pusher;
  {
    InstanceScope scope;
    quibrel::StoreGuard busy = scope->store.lock();
    pusher = std::thread([&] {
      const std::string envelope =
          "{\"result\":{\"msg\":[" + ChatMsg("MMS", "busy", "bob", "text", "hi") + "]}}";
      ostrel::dispatchLongPushPayload(envelope.c_str());
      handed.set_value();
    });
    // A push thread that stored the line itself would wait for the store:
    // this wait would then end only at its bound.
    EXPECT_EQ(handedOver.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_TRUE(HostLog::get().messages().empty());
  }
  pusher.join();
  ASSERT_TRUE(quibrel::waitReceivedIdle(60000));
  EXPECT_EQ(message("busy").textContent, "hi");
  EXPECT_EQ(HostLog::get().messages().size(), 1u);
}

TEST_F(ChatReceive, SeveralMessagesReachTheHostWithOrWithoutTheBatchCallback) {
  std::unique_ptr<GroupChat> room(GroupChat::initGroupChat("u1_r1"));
  const std::string group = ",\"group\":\"u1_r1\"";
  Push({ChatMsg("GMG", "g1", "bob", "text", "one", group),
        ChatMsg("GMG", "g2", "carol", "text", "two", group)});
  EXPECT_EQ(session("u1_r1").unreadMessageTotal, 2);
  auto got = HostLog::get().messages();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].messageId, "g1");
  EXPECT_EQ(got[1].messageId, "g2");
  EXPECT_EQ(got[1].chatId, "u1_r1");

  CQuibrel::SetdidReceivedMsgs(HostLog::onBatch);
  CQuibrel::Init();
  HostLog::get().clear();
  Push({ChatMsg("GMG", "g3", "bob", "text", "three", group),
        ChatMsg("GMG", "g4", "bob", "text", "four", group)});
  EXPECT_EQ(HostLog::get().batches, std::vector<size_t>{2});
  EXPECT_TRUE(HostLog::get().messages().empty());
  EXPECT_EQ(session("u1_r1").unreadMessageTotal, 4);
}

// The lists a host is told of: their sizes and whether the room was in each.
struct Lists {
  static Lists& get() {
    static Lists lists;
    return lists;
  }
  std::mutex mutex;
  std::vector<size_t> sizes;
  bool roomInLast = false;
  std::vector<std::string> lastIds;
  static void onList(std::vector<QuibrelBaseChat*>* list) {
    std::lock_guard<std::mutex> lk(get().mutex);
    get().sizes.push_back(list->size());
    get().roomInLast = false;
    get().lastIds.clear();
    for (QuibrelBaseChat* c : *list) {
      if (std::string(c->sessionId) == "u1_r1") get().roomInLast = true;
      get().lastIds.push_back(c->sessionId);
    }
  }
};

void ChatReceive::onList(std::vector<QuibrelBaseChat*>* list) { Lists::onList(list); }

// The conversations a host is told of, read whole from the store.
std::vector<std::string> ListedWhole() {
  InstanceScope scope;
  std::unique_ptr<std::vector<QuibrelBaseChat*>> list(
      quibrel::buildSessionList(*scope.get(), quibrel::kListedConversations));
  std::vector<std::string> ids;
  for (QuibrelBaseChat* c : *list) {
    ids.push_back(c->sessionId);
    delete c;
  }
  return ids;
}

// A line from each of 300 senders makes 300 conversations, all stored; the
// list a host listens to holds the room's group and the 200 latest others.
TEST_F(ChatReceive, TheListOfConversationsHoldsTheRoomAndABoundedNumberOfOthers) {
  std::unique_ptr<GroupChat> room(GroupChat::initGroupChat("u1_r1"));
  ASSERT_NO_FATAL_FAILURE(ListenAndHearFromSenders(300));
  EXPECT_EQ(messageCount("sender-0"), 1);
  EXPECT_EQ(session("sender-0").sessionId, "sender-0");
  std::lock_guard<std::mutex> lk(Lists::get().mutex);
  ASSERT_FALSE(Lists::get().sizes.empty());
  EXPECT_EQ(Lists::get().sizes.back(), quibrel::kListedConversations + 1);
  EXPECT_TRUE(Lists::get().roomInLast);
}

// The list a host listens to is brought up to date by change: lines in one
// conversation read and make that one again, not all of those listed; the
// list told is the one the store gives when read whole (lines of the same
// second in the order they were stored).
TEST_F(ChatReceive, TheListedConversationsAreUpdatedByTheOneThatChanged) {
  std::unique_ptr<GroupChat> room(GroupChat::initGroupChat("u1_r1"));
  ASSERT_NO_FATAL_FAILURE(ListenAndHearFromSenders(300));
  auto made = [] {
    InstanceScope scope;
    return quibrel::listedChatsMade(*scope.get());
  };
  const size_t before = made();
  // Two lines (the list is told of a batch) of a listed sender, of one past
  // the list's end, of the room's group: each pair a push of its own.
  struct Step {
    const char* from;
    std::string extra;
  };
  const Step steps[] = {{"sender-5", ""}, {"sender-250", ""}, {"bob", ",\"group\":\"u1_r1\""}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.from);
    const char* type = s.extra.empty() ? "MMS" : "GMG";
    const std::string id = std::string("late-") + s.from;
    const size_t listsBefore = Lists::get().sizes.size();
    Push({ChatMsg(type, id + "-1", s.from, "text", "hi", s.extra),
          ChatMsg(type, id + "-2", s.from, "text", "hi", s.extra)});
    EXPECT_EQ(made() - before, size_t(&s - steps + 1));
    std::lock_guard<std::mutex> lk(Lists::get().mutex);
    EXPECT_GT(Lists::get().sizes.size(), listsBefore);
    EXPECT_EQ(Lists::get().lastIds, ListedWhole());
    EXPECT_EQ(Lists::get().lastIds.size(), quibrel::kListedConversations + 1);
  }
}

TEST_F(ChatReceive, TextsArriveByteIdenticalAndUnsupportedKindsAreSkipped) {
  const std::string text = "\xE4\xBD\xA0\xE5\xA5\xBD \xF0\x9F\x98\x80 caf\xC3\xA9 %s";
  // A long extension (as long as the room's bounds let it be): the pushed
  // text is parsed whole, never cut.
  std::string ext = ",\"ext\":\"" + std::string(10000, 'e') + "\"";
  Push({ChatMsg("MMS", "where", "bob", "location", "x"), ChatMsg("PMS", "p", "bob", "text", "x"),
        ChatMsg("MMS", "u1", "bob", "text", text,
                ext + ",\"size\":1e300,\"duration\":-99999999999")});
  EXPECT_EQ(message("u1").textContent, text);
  // Numbers out of range are clamped on the push thread, never thrown.
  EXPECT_EQ(message("u1").fileSize, INT_MAX);
  EXPECT_EQ(message("u1").mediaDuration, 0);
  EXPECT_EQ(message("where").messageId, "");
  EXPECT_EQ(message("p").messageId, "");
  auto got = HostLog::get().messages();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].text, text);
}

TEST_F(ChatReceive, PushedFileNamesStayInsideTheMediaFolder) {
  Push({ChatMsg("MMS", "img", "bob", "image", "",
                ",\"filename\":\"..\\\\..\\\\x\",\"fid\":\"F1\",\"fp\":\"abc\"")});
  quibrel::MessageRecord r = message("img");
  EXPECT_EQ(r.fileName, "x");
  EXPECT_EQ(r.fileLocalName.find(".."), std::string::npos);
  EXPECT_EQ(r.fileLocalName.find('\\'), std::string::npos);
  EXPECT_EQ(r.fileId, "F1");
  auto got = HostLog::get().messages();
  ASSERT_EQ(got.size(), 1u);
  std::string folder = winbase::NativePath(mediaFolder("Image"));
  std::string local = winbase::NativePath(got[0].localPath);
  EXPECT_EQ(local.rfind(folder + "/", 0), 0u) << local;
  EXPECT_EQ(local.find("/..", folder.size()), std::string::npos) << local;
}

TEST_F(ChatReceive, NoSoundWhenSoundIsOffOrTheConversationMuted) {
  QuibrelConfigManager::setNoticeBySound(false);
  Push({ChatMsg("MMS", "m1", "bob", "text", "a")});
  QuibrelConfigManager::setNoticeBySound(true);
  {
    InstanceScope scope;
    quibrel::SessionRecord s = session("bob");
    s.isRemind = false;
    scope->store.sessions().updateSession(s);
  }
  Push({ChatMsg("MMS", "m2", "bob", "text", "b")});
  EXPECT_EQ(HostLog::get().messages().size(), 2u);
  EXPECT_TRUE(winbase::PlayedSounds().empty());
}

}  // namespace

namespace {

using chattest::ChatMsg;
using chattest::HostLog;
using chattest::Push;
using quibrel::InstanceScope;
using testsupport::FakeReply;

class GroupNotices : public ChatReceive {
 protected:
  void SetUp() override {
    ChatReceive::SetUp();
    CQuibrel::SetdidGroupRemoved(HostLog::onGroupRemoved);
    CQuibrel::SetdidGroupUsersChanged(HostLog::onUsersChanged);
    CQuibrel::Init();
    group_.reset(GroupChat::initGroupChat("g1"));
    InstanceScope scope;
    scope->store.members().insertMember({"g1", "amy", ""});
  }
  // A notice pushed from a thread of its own, handled to the end.
  void pushNotice(const std::string& notice) {
    std::thread pusher([&] { Push({notice}); });
    pusher.join();
    ASSERT_TRUE(quibrel::waitGroupNoticesIdle(10000));
  }
  bool isMember(const char* account) {
    InstanceScope scope;
    quibrel::SessionMemberRecord m;
    return scope->store.members().findMember("g1", account, &m);
  }
  std::unique_ptr<GroupChat> group_;
};

std::string Notice(const std::string& type, const std::string& members) {
  return "{\"ptype\":\"1\",\"type\":\"" + type + "\",\"group\":\"g1\",\"srcname\":\"amy\"" +
         members + "}";
}

TEST_F(GroupNotices, JoinsAddMembersAndStoreATipOffThePushThread) {
  pushNotice(Notice("JMG", ",\"join\":\"teacher1,Ben,cat\",\"total\":\"12\",\"invite\":0"));
  EXPECT_TRUE(isMember("ben"));
  EXPECT_TRUE(isMember("cat"));
  EXPECT_FALSE(isMember("teacher1"));
  EXPECT_EQ(HostLog::get().usersChanged, std::vector<std::string>{"g1"});
  EXPECT_NE(HostLog::get().groupThread, std::this_thread::get_id());
  quibrel::SessionRecord s = session("g1");
  EXPECT_EQ(s.sessionMemberTotal, 12);
  EXPECT_FALSE(s.isEnableInvite);
  auto got = HostLog::get().messages();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].type, MESSAGE_TYPE_GROUP_JOIN_TIP);
  EXPECT_EQ(got[0].status, MESSAGE_STATUS_READ);
  EXPECT_EQ(got[0].text, "teacher1,Ben,cat");
  EXPECT_EQ(message(got[0].messageId.c_str()).messageType, MESSAGE_TYPE_GROUP_JOIN_TIP);
}

TEST_F(GroupNotices, AnotherMembersLeaveRemovesOnlyThatMember) {
  pushNotice(Notice("LMG", ",\"leave\":\"amy\",\"ltype\":\"1\""));
  EXPECT_FALSE(isMember("amy"));
  EXPECT_EQ(HostLog::get().usersChanged, std::vector<std::string>{"g1"});
  EXPECT_TRUE(HostLog::get().removed.empty());
  ASSERT_EQ(HostLog::get().messages().size(), 1u);
  EXPECT_EQ(HostLog::get().messages()[0].type, MESSAGE_TYPE_GROUP_LEAVE_TIP);
  EXPECT_TRUE(service_.requests().empty());
}

TEST_F(GroupNotices, TheUsersRemovalDeletesHistoryOnlyOnceTheServiceConfirmsIt) {
  Push({ChatMsg("GMG", "m1", "amy", "text", "hi", ",\"group\":\"g1\"")});
  HostLog::get().clear();
  const std::string kicked = Notice("LMG", ",\"leave\":\"teacher1\",\"ltype\":2");

  // No answer from the service: nothing is deleted.
  pushNotice(kicked);
  EXPECT_EQ(session("g1").sessionId, "g1");
  EXPECT_EQ(messageCount("g1"), 1);
  EXPECT_TRUE(HostLog::get().removed.empty());

  service_.reply("/3.0/getGroupInfo.do", FakeReply{200, "{\"errcode\":0,\"gname\":\"G\"}"});
  service_.reply("/3.0/getGroupMemberInfo.do",
                 FakeReply{200, "{\"errcode\":0,\"result\":[\"amy\"]}"});
  pushNotice(kicked);
  auto info = service_.requestsTo("/3.0/getGroupInfo.do");
  ASSERT_FALSE(info.empty());
  EXPECT_EQ(info.back().params.at("gid"), "g1");
  EXPECT_EQ(session("g1").sessionId, "");
  EXPECT_EQ(messageCount("g1"), 0);
  EXPECT_FALSE(isMember("amy"));
  using Removed = std::vector<std::pair<std::string, int>>;
  EXPECT_EQ(HostLog::get().removed, (Removed{{"g1", LEAVE_TYPE_KICKED}}));
  EXPECT_TRUE(HostLog::get().messages().empty());
}

TEST_F(GroupNotices, ADismissedGroupGoesWhenTheServiceNoLongerServesIt) {
  service_.reply("/3.0/getGroupInfo.do", FakeReply{200, "{\"errcode\":3005}"});
  pushNotice(Notice("LMG", ",\"ltype\":\"3\""));
  EXPECT_EQ(session("g1").sessionId, "");
  using Removed = std::vector<std::pair<std::string, int>>;
  EXPECT_EQ(HostLog::get().removed, (Removed{{"g1", LEAVE_TYPE_DISMISSED}}));
}

}  // namespace
