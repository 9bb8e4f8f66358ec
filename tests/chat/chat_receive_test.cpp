// The receive pipeline through the service core's real long-push dispatch.
#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>
#include <thread>

#include "chat_fixture.h"
#include "chat_instance.h"
#include "chat_pipeline.h"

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
    chattest::WriteFile(ring_, "RIFF");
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

  std::string ring_;
};

TEST_F(ChatReceive, AMessageFromANewContactIsStoredCountedRungAndAnnouncedOnThePushThread) {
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
  EXPECT_EQ(got[0].thread, pushThread);
  EXPECT_EQ(got[0].chatId, "bob");
  EXPECT_EQ(got[0].unread, 1);
  EXPECT_EQ(got[0].direction, MESSAGE_DIRECTION_RECEIVE);
  ASSERT_EQ(HostLog::get().threads.size(), 1u);
  EXPECT_EQ(HostLog::get().threads[0], pushThread);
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

TEST_F(ChatReceive, TextsArriveByteIdenticalAndUnsupportedKindsAreSkipped) {
  const std::string text = "\xE4\xBD\xA0\xE5\xA5\xBD \xF0\x9F\x98\x80 caf\xC3\xA9 %s";
  // A long extension: the pushed text is parsed whole, never cut.
  std::string ext = ",\"ext\":\"" + std::string(12000, 'e') + "\"";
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
