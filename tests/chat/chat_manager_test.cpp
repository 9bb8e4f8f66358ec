// The message manager's conversations, history, read marks and deletions
// against the store (and the fake service where a group is synchronised).
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "chat_fixture.h"
#include "chat_instance.h"
#include "chat_objects.h"
#include "chat_pipeline.h"

namespace {

using chattest::ChatRunning;
using chattest::HostLog;
using chattest::WriteFile;
using quibrel::InstanceScope;
using quibrel::MessageRecord;
using quibrel::SessionRecord;
using testsupport::FakeReply;

// Atomic, so that the library may report from a different thread than the one reading the count.
std::atomic<int> g_listNotices{0};
void countList(std::vector<QuibrelBaseChat*>*) { ++g_listNotices; }

// Takes over the list and its items and returns only their ids, so a query can be checked in one
// expression without leaking. The id is copied before its item is deleted.
template <class T>
std::vector<std::string> idsOf(std::vector<T*>* list) {
  std::vector<std::string> ids;
  // Null also gives an empty vector; tests that care about the difference compare the query's
  // result with nullptr themselves.
  if (!list) return ids;
  for (T* item : *list) {
    // Decided at compile time: the branch not chosen is never instantiated, so T needs only one of
    // the two id members.
    if constexpr (std::is_base_of_v<QuibrelBaseMessage, T>)
      ids.push_back(item->messageId);
    else
      ids.push_back(item->sessionId);
    delete item;
  }
  delete list;
  return ids;
}

class ChatManager : public ChatRunning {
 protected:
  void SetUp() override {
    ChatRunning::SetUp();
    // The counter is global and outlives a test, so it starts again from zero here.
    g_listNotices = 0;
    CQuibrel::SetdidUpdateChatSessionList(countList);
    CQuibrel::SetdidReceivedMsg(HostLog::onMessage);
    CQuibrel::Init();
  }

  // Stores a conversation named after its id with one member, "m-bob" for "bob". The unread total
  // is simply written as given and is not derived from messages, so a test must keep the two in
  // step where that matters.
  void storeSession(const std::string& id, int type, int unread = 0) {
    InstanceScope scope;
    SessionRecord row = quibrel::newSessionRow(id, type);
    row.sessionName = id;
    // Without a fresh time a stored group would be refreshed from the service as soon as it is
    // queried.
    row.lastInfoSyncTime = quibrel::nowSeconds();
    row.unreadMessageTotal = unread;
    ASSERT_TRUE(scope->store.sessions().insertSession(row));
    quibrel::ensureMember(scope->store, id, "m-" + id);
  }
  // A message of the conversation that becomes its last one.
  void storeMessage(const std::string& session, const std::string& id, int time,
                    int type = MESSAGE_TYPE_TEXT, int status = MESSAGE_STATUS_READ,
                    const std::string& localName = "") {
    InstanceScope scope;
    MessageRecord r;
    r.messageId = id;
    r.sessionId = session;
    r.messageType = type;
    r.messageStatus = status;
    r.createTime = time;
    r.fileLocalName = localName;
    ASSERT_TRUE(scope->store.messages().insertMessage(r));
    SessionRecord row;
    // A message may be stored without a conversation row, as the forwarded copy in the media test
    // is. With a row, the latest call becomes the last message whatever its time, so messages
    // should be stored in time order.
    if (scope->store.sessions().findSessionBySessionID(session.c_str(), &row)) {
      row.lastMsgId = id;
      row.lastMsgTime = time;
      scope->store.sessions().updateSession(row);
    }
  }
  // A missing conversation gives a default row, which is why the tests read an empty sessionId as
  // "deleted".
  SessionRecord session(const std::string& id) {
    InstanceScope scope;
    SessionRecord row;
    scope->store.sessions().findSessionBySessionID(id.c_str(), &row);
    return row;
  }
  // The lookup result is ignored, so an unknown id yields the status of a default record and not a
  // failure.
  int status(const std::string& id) {
    InstanceScope scope;
    MessageRecord r;
    scope->store.messages().findMessageByMessageID(id.c_str(), &r);
    return r.messageStatus;
  }
  size_t memberCount(const std::string& id) {
    std::unique_ptr<std::vector<std::string>> list(
        QuibrelMessageManager::queryGroupUsers(id.c_str()));
    return list ? list->size() : 0;
  }
};

TEST_F(ChatManager, ListingRepairsStatusesAndCountsTheTextsRead) {
  // The two unread messages are the text and the first image below.
  storeSession("bob", SESSION_TYPE_SINGLE, 2);
  storeMessage("bob", "sending", 100, MESSAGE_TYPE_TEXT, MESSAGE_STATUS_SENDING);
  storeMessage("bob", "text", 101, MESSAGE_TYPE_TEXT, MESSAGE_STATUS_UNREAD);
  storeMessage("bob", "image", 102, MESSAGE_TYPE_IMAGE, MESSAGE_STATUS_UNREAD, "i.png");
  storeMessage("bob", "interrupted", 103, MESSAGE_TYPE_IMAGE, MESSAGE_STATUS_DOWNLOADING, "j.png");

  // The first number is the upper time limit and the newest message comes first. The same call
  // with 50 finds nothing, as the oldest message is from 100.
  auto ids = idsOf(QuibrelMessageManager::queryLocalChatMsgs("bob", 1000L, 0L, 10));
  EXPECT_EQ(ids, (std::vector<std::string>{"interrupted", "image", "text", "sending"}));
  // Listing also writes to the store: a message still marked as sending or downloading is turned
  // into a failed one, so it does not look busy for ever.
  EXPECT_EQ(status("sending"), MESSAGE_STATUS_SEND_FAILED);
  EXPECT_EQ(status("text"), MESSAGE_STATUS_READ);
  // Showing a text counts as reading it, but an image stays unread until it is marked, so the
  // total falls from 2 to 1.
  EXPECT_EQ(status("image"), MESSAGE_STATUS_UNREAD);
  EXPECT_EQ(status("interrupted"), MESSAGE_STATUS_DOWNLOAD_FAILED);
  EXPECT_EQ(session("bob").unreadMessageTotal, 1);
  EXPECT_EQ(QuibrelMessageManager::getAllUnReadMsgsCount(), 1);

  // This query runs the other way: it starts at the given time, including 102 itself, and returns
  // the oldest first.
  EXPECT_EQ(idsOf(QuibrelMessageManager::queryNewChatMsgs("bob", 102L, 0L, 10)),
            (std::vector<std::string>{"image", "interrupted"}));
  EXPECT_EQ(idsOf(QuibrelMessageManager::queryLocalChatMsgs("bob", 50L, 0L, 10)),
            std::vector<std::string>{});
  EXPECT_EQ(QuibrelMessageManager::queryChatMsgCountBySession("bob"), 4);

  // Marking one message read: the missing one is reported, the unread image counted down.
  EXPECT_EQ(QuibrelMessageManager::updateMsgStatusHasReaded("nope"), 2001);
  EXPECT_EQ(QuibrelMessageManager::updateMsgStatusHasReaded("image"), 0);
  EXPECT_EQ(status("image"), MESSAGE_STATUS_READ);
  EXPECT_EQ(session("bob").unreadMessageTotal, 0);

  // The query takes the kind from a message object, so one with nothing but its type filled in is
  // enough.
  std::unique_ptr<ImageMessage> kind(new ImageMessage);
  kind->messageType = MESSAGE_TYPE_IMAGE;
  EXPECT_EQ(idsOf(QuibrelMessageManager::queryAllMsgsByType(kind.get(), "bob")),
            (std::vector<std::string>{"image", "interrupted"}));
  // The named message comes on top of the limit: 2 others and "image" itself make 3.
  EXPECT_EQ(idsOf(QuibrelMessageManager::queryLocalChatMsgs("bob", "image", 2)).size(), 3u);
}

TEST_F(ChatManager, AGroupIsSynchronisedOnlyOnceItsInformationIsHalfADayOld) {
  service_.reply("/3.0/getGroupInfo.do", FakeReply{200, R"({"errcode":0,"gname":"Fresh"})"});
  service_.reply("/3.0/getGroupMemberInfo.do", FakeReply{200, R"({"errcode":0,"result":[]})"});
  storeSession("G1", SESSION_TYPE_GROUP);
  // Moves the last synchronisation into the past. session() opens a second InstanceScope inside
  // this one, so scopes have to nest on one thread.
  auto ageBy = [&](int seconds) {
    InstanceScope scope;
    SessionRecord row = session("G1");
    row.lastInfoSyncTime = quibrel::nowSeconds() - seconds;
    scope->store.sessions().updateSession(row);
  };
  // Half a day is 43200 seconds. Staying ten seconds below it leaves room for the time that passes
  // before the query looks at the clock.
  ageBy(43190);
  std::unique_ptr<QuibrelBaseChat> chat(QuibrelMessageManager::queryChat("G1"));
  ASSERT_NE(chat, nullptr);
  EXPECT_TRUE(service_.requests().empty());

  // No margin is needed on this side, since passing time only makes the information older.
  ageBy(43200);
  chat.reset(QuibrelMessageManager::queryChat("G1"));
  EXPECT_STREQ(chat->showName, "G1");  // the state from before the refresh
  EXPECT_EQ(service_.requestsTo("/3.0/getGroupInfo.do").size(), 1u);
  EXPECT_EQ(service_.requestsTo("/3.0/getGroupMemberInfo.do").size(), 1u);
  // The returned object still shows the old name, but the row already holds the refreshed one.
  EXPECT_EQ(session("G1").sessionName, "Fresh");
  EXPECT_EQ(QuibrelMessageManager::queryChat("nope"), nullptr);
}

TEST_F(ChatManager, PinningRemindersDraftsAndBackgrounds) {
  storeSession("bob", SESSION_TYPE_SINGLE);
  EXPECT_EQ(QuibrelMessageManager::setChatIsTop(true, "bob"), 0);
  EXPECT_TRUE(session("bob").isTop);
  EXPECT_GT(session("bob").setTopTime, 0);
  EXPECT_EQ(QuibrelMessageManager::setChatIsTop(false, "bob"), 0);
  EXPECT_FALSE(session("bob").isTop);
  // Unpinning also clears the time, so an old pin leaves no trace in the row.
  EXPECT_EQ(session("bob").setTopTime, 0);
  // One list notice for each of the two successful changes. The count is read before the call with
  // an unknown id below.
  EXPECT_EQ(g_listNotices.load(), 2);
  EXPECT_EQ(QuibrelMessageManager::setChatIsTop(true, "nope"), 2021);
  EXPECT_EQ(QuibrelMessageManager::setRemindStatusInChat("bob", false), 0);
  EXPECT_FALSE(session("bob").isRemind);

  EXPECT_EQ(QuibrelMessageManager::getDraft("bob"), nullptr);
  EXPECT_EQ(QuibrelMessageManager::saveDraft("first", "bob", nullptr), 0);
  EXPECT_EQ(QuibrelMessageManager::saveDraft("second", "bob", "{}"), 0);
  // The second draft replaces the first. The returned text belongs to the caller, hence the array
  // form of unique_ptr.
  std::unique_ptr<char[]> draft(QuibrelMessageManager::getDraft("bob"));
  EXPECT_STREQ(draft.get(), "second");

  std::string folder = userFolder() + "/ZephalSDK Files/SessionBGImage";
  std::unique_ptr<char[]> none(QuibrelMessageManager::getBackgroundImagePathInChat("bob"));
  // Without a background the result is the folder with a trailing slash and no file name, not
  // null. Both sides pass through NativePath so that the kind of separator does not matter.
  EXPECT_EQ(winbase::NativePath(none.get()), winbase::NativePath(folder + "/"));
  EXPECT_EQ(QuibrelMessageManager::updateBackgroundImageInChat("bob", nullptr), 3);
  EXPECT_EQ(QuibrelMessageManager::updateBackgroundImageInChat("bob", "/no/such.png"), 1);
  // Here the conversation and the file are both missing; 2021 shows that the conversation is
  // checked first.
  EXPECT_EQ(QuibrelMessageManager::updateBackgroundImageInChat("nope", "/no/such.png"), 2021);
  // The picture lies outside the background folder, so it can appear there only by being copied.
  std::string source = home_.localAppData() + "/sky.png";
  WriteFile(source, "SKY");
  EXPECT_EQ(QuibrelMessageManager::updateBackgroundImageInChat("bob", source.c_str()), 0);
  std::unique_ptr<char[]> path(QuibrelMessageManager::getBackgroundImagePathInChat("bob"));
  EXPECT_EQ(winbase::NativePath(path.get()), winbase::NativePath(folder + "/sky.png"));
  // Reads the copy itself, because the returned path alone would not prove that the content was
  // written.
  std::ifstream copied(folder + "/sky.png");
  std::string content;
  copied >> content;
  EXPECT_EQ(content, "SKY");
}

TEST_F(ChatManager, DeletingMessagesMovesTheLastMessage) {
  storeSession("bob", SESSION_TYPE_SINGLE);
  storeMessage("bob", "m1", 100);
  storeMessage("bob", "m2", 200);
  QuibrelMessageManager::deleteChatMsg("m2");
  EXPECT_EQ(session("bob").lastMsgId, "m1");
  // The last message goes back to "m1", but the time stays at 200 and does not fall to the 100 of
  // "m1".
  EXPECT_EQ(session("bob").lastMsgTime, 200);
  QuibrelMessageManager::deleteChatMsg("m1");
  EXPECT_EQ(session("bob").lastMsgId, "");
  EXPECT_EQ(QuibrelMessageManager::queryChatMsgCountBySession("bob"), 0);
}

TEST_F(ChatManager, DeletingAConversationKeepsAGroupButNotAOneToOne) {
  storeSession("G1", SESSION_TYPE_GROUP, 3);
  storeMessage("G1", "g1", 100);
  storeSession("bob", SESSION_TYPE_SINGLE, 1);
  storeMessage("bob", "b1", 100);

  QuibrelMessageManager::deleteChat("G1", false);
  SessionRecord group = session("G1");
  // The group's row survives with its last message, time and unread count reset, and its member is
  // still there.
  EXPECT_EQ(group.sessionId, "G1");
  EXPECT_EQ(group.lastMsgId, "");
  EXPECT_EQ(group.lastMsgTime, 0);
  EXPECT_EQ(group.unreadMessageTotal, 0);
  EXPECT_EQ(memberCount("G1"), 1u);
  EXPECT_EQ(QuibrelMessageManager::queryChatMsgCountBySession("G1"), 0);

  QuibrelMessageManager::deleteChat("bob", false);
  // An empty id means that the default row came back, so the one-to-one conversation is gone along
  // with its member.
  EXPECT_EQ(session("bob").sessionId, "");
  EXPECT_EQ(memberCount("bob"), 0u);
  // The group still exists but has no message left: it is missing from the conversations and yet
  // listed among the groups.
  EXPECT_EQ(idsOf(QuibrelMessageManager::queryAllChats()), std::vector<std::string>{});
  EXPECT_EQ(idsOf(QuibrelMessageManager::queryAllGroups()), std::vector<std::string>{"G1"});

  // A group's history goes with its unread count; the row and its members stay.
  storeMessage("G1", "g2", 300);
  QuibrelMessageManager::deleteAllMsgsInChat("G1", false);
  EXPECT_EQ(session("G1").lastMsgId, "");
  QuibrelMessageManager::deleteAllMembersInChat("G1");
  EXPECT_EQ(memberCount("G1"), 0u);
  // A one-to-one conversation never used is cleaned up; a group only reset.
  storeSession("carol", SESSION_TYPE_SINGLE);
  QuibrelMessageManager::cleanupChatCacheData("carol");
  EXPECT_EQ(session("carol").sessionId, "");
  QuibrelMessageManager::cleanupChatCacheData("G1");
  EXPECT_EQ(session("G1").sessionId, "G1");
}

TEST_F(ChatManager, MediaFilesGoOnlyWhenAskedFor) {
  storeSession("bob", SESSION_TYPE_SINGLE);
  storeSession("G1", SESSION_TYPE_GROUP);
  storeMessage("bob", "img", 100, MESSAGE_TYPE_IMAGE, MESSAGE_STATUS_DOWNLOADED, "a.png");
  storeMessage("G1", "vid", 100, MESSAGE_TYPE_VIDEO, MESSAGE_STATUS_DOWNLOADED, "v.mp4");
  std::string image = mediaFolder("Image") + "/a.png";
  // No record names the thumbnail; its name is derived from the image's, "a.png" giving
  // "thumbnail_a.png".
  std::string thumb = mediaFolder("Image") + "/thumbnail_a.png";
  std::string video = mediaFolder("Video") + "/v.mp4";
  for (const auto& f : {image, thumb, video}) WriteFile(f, "x");

  QuibrelMessageManager::clearChatsAndMsgs(false);
  for (const auto& f : {image, thumb, video}) EXPECT_TRUE(PathFileExistsA(f.c_str())) << f;

  // Clearing removed bob's row and all messages, so both are stored again under the same ids. "G1"
  // needs no new row, because groups survive clearing.
  storeSession("bob", SESSION_TYPE_SINGLE);
  storeMessage("bob", "img", 100, MESSAGE_TYPE_IMAGE, MESSAGE_STATUS_DOWNLOADED, "a.png");
  storeMessage("G1", "vid", 100, MESSAGE_TYPE_VIDEO, MESSAGE_STATUS_DOWNLOADED, "v.mp4");
  // A forwarded copy in another conversation keeps the file it shares.
  storeMessage("carol", "fwd", 100, MESSAGE_TYPE_IMAGE, MESSAGE_STATUS_SENT, "a.png");
  QuibrelMessageManager::deleteAllMsgsInChat("bob", true);
  // bob's messages are deleted with their files, yet the image has to stay while carol's copy
  // still refers to it.
  EXPECT_TRUE(PathFileExistsA(image.c_str()));
  // carol gets a row only now, so that there is a conversation to delete. Her message is the last
  // one using the image, and with it both the file and its thumbnail go.
  storeSession("carol", SESSION_TYPE_SINGLE);
  QuibrelMessageManager::deleteChat("carol", true);
  EXPECT_FALSE(PathFileExistsA(image.c_str()));
  EXPECT_FALSE(PathFileExistsA(thumb.c_str()));
  // The video belongs to the group and is not affected until everything is cleared with files
  // included.
  EXPECT_TRUE(PathFileExistsA(video.c_str()));
  QuibrelMessageManager::clearChatsAndMsgs(true);
  EXPECT_FALSE(PathFileExistsA(video.c_str()));
  EXPECT_EQ(session("G1").sessionId, "G1");
  EXPECT_EQ(session("bob").sessionId, "");
}

TEST_F(ChatManager, LocalMessagesJoinStoredOrNewOneToOneConversations) {
  storeSession("bob", SESSION_TYPE_SINGLE);
  std::unique_ptr<LocalMessage> tip(LocalMessage::buildTipMsg("bob", "note", "teacher1"));
  EXPECT_EQ(QuibrelMessageManager::addLocalMsg(tip.get(), SESSION_TYPE_SINGLE), 0);
  EXPECT_EQ(status(tip->messageId), 0);
  EXPECT_EQ(session("bob").lastMsgId, tip->messageId);
  auto seen = HostLog::get().messages();
  // The host is told about a local message just as it is about a received one, and exactly once.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].messageId, tip->messageId);

  // No conversation with "dave" exists, so adding the message has to create it with one member and
  // an unread count of 1.
  std::unique_ptr<LocalMessage> unread(LocalMessage::buildReceivedMsg("dave", "hi", "dave"));
  unread->messageStatus = MESSAGE_STATUS_UNREAD;
  EXPECT_EQ(QuibrelMessageManager::addLocalMsg(unread.get(), SESSION_TYPE_SINGLE), 0);
  EXPECT_EQ(session("dave").unreadMessageTotal, 1);
  EXPECT_EQ(memberCount("dave"), 1u);

  // An unknown group is refused instead of being created, and the message must not be left in the
  // store without its conversation.
  std::unique_ptr<LocalMessage> toGroup(LocalMessage::buildTipMsg("G9", "x", "teacher1"));
  EXPECT_EQ(QuibrelMessageManager::addLocalMsg(toGroup.get(), SESSION_TYPE_GROUP), 2021);
  EXPECT_EQ(QuibrelMessageManager::queryChatMsgCountBySession("G9"), 0);
  EXPECT_EQ(QuibrelMessageManager::addLocalMsg(nullptr, SESSION_TYPE_SINGLE), 3);
}

TEST_F(ChatManager, SearchesGroupListsReadMarksAndTheLastMessage) {
  storeSession("bob", SESSION_TYPE_SINGLE, 4);
  storeMessage("bob", "m1", 100);
  {
    InstanceScope scope;
    MessageRecord r;
    scope->store.messages().findMessageByMessageID("m1", &r);
    // The text mixes capitals with characters that are wildcards in SQL patterns. The lower-case
    // keyword with the same signs must still find it.
    r.textContent = "Quadratic 100%_done";
    scope->store.messages().updateMessage(r);
  }
  EXPECT_EQ(idsOf(QuibrelMessageManager::queryMessageKeyword("quadratic 100%_")),
            std::vector<std::string>{"m1"});
  // No match is reported as null and not as an empty list.
  EXPECT_EQ(QuibrelMessageManager::queryMessageKeyword("100%x"), nullptr);

  EXPECT_EQ(QuibrelMessageManager::updateMsgsReadedInChat("bob"), 0);
  // Four unread were stored but only one message, already read, so the total is set to zero and
  // not counted down message by message.
  EXPECT_EQ(session("bob").unreadMessageTotal, 0);
  EXPECT_EQ(QuibrelMessageManager::updateMsgsReadedInChat("nope"), 2021);

  storeSession("G1", SESSION_TYPE_GROUP);  // created by nobody: attended
  EXPECT_EQ(idsOf(QuibrelMessageManager::queryAllMyAttendedGroups()),
            std::vector<std::string>{"G1"});
  EXPECT_EQ(idsOf(QuibrelMessageManager::queryAllMyCreatedGroups()), std::vector<std::string>{});

  // The conversation object takes the message over and its row follows it.
  storeMessage("bob", "m2", 200);
  std::unique_ptr<QuibrelBaseChat> chat(QuibrelMessageManager::queryChat("bob"));
  // The value 150 matches neither message, 100 or 200, so finding it in the row later shows that
  // the time comes from the conversation object and not from the message.
  chat->lastMsgTime = 150;
  QuibrelMessageManager::updateSessionInfoWithLastMessage(
      chat.get(), QuibrelMessageManager::queryChatMsg("m1"));
  EXPECT_STREQ(chat->lastMessage->messageId, "m1");
  EXPECT_EQ(session("bob").lastMsgId, "m1");
  EXPECT_EQ(session("bob").lastMsgTime, 150);
}

TEST_F(ChatManager, LimitsAndAStoppedLibrary) {
  // Compares each limit of the library with the kit's own instead of with fixed numbers, so the
  // test holds when the kit changes a limit.
  struct Limit {
    long library, service;
  } limits[] = {
      {QuibrelMessageManager::getMaxNumOfCreateGroups(), COstrel::getMaxNumOfCreateGroups()},
      {QuibrelMessageManager::getMaxNumOfGroupUsers(), COstrel::getMaxNumOfGroupUsers()},
      {QuibrelMessageManager::getTextMaxLength(), COstrel::getTextMaxLength()},
      {QuibrelMessageManager::getMediaMmsMaxSize(), COstrel::getMediaMmsMaxSize()},
      {QuibrelMessageManager::getAudioMaxDuration(), COstrel::getAudioMaxDuration()},
      {QuibrelMessageManager::getVideoMaxDuration(), COstrel::getVideoMaxDuration()},
  };
  for (const auto& l : limits) EXPECT_EQ(l.library, l.service);
  // The conversation and its message exist before the library stops, so the codes below can't mean
  // that something was not found.
  storeSession("bob", SESSION_TYPE_SINGLE);
  storeMessage("bob", "m1", 100);
  CQuibrel::UnInit();
  // The 4 is a result code and not a count, as only one message is stored: the counting functions
  // return errors through the same number.
  EXPECT_EQ(QuibrelMessageManager::getAllUnReadMsgsCount(), 4);
  EXPECT_EQ(QuibrelMessageManager::queryChatMsgCountBySession("bob"), 4);
  EXPECT_EQ(QuibrelMessageManager::setChatIsTop(true, "bob"), 4);
  EXPECT_EQ(QuibrelMessageManager::updateMsgStatusHasReaded("m1"), 4);
  EXPECT_EQ(QuibrelMessageManager::saveDraft("x", "bob", nullptr), 4);
  // Functions that return objects or text have no room for a code and give null instead.
  EXPECT_EQ(QuibrelMessageManager::queryAllChats(), nullptr);
  EXPECT_EQ(QuibrelMessageManager::queryChatMsg("m1"), nullptr);
  EXPECT_EQ(QuibrelMessageManager::getBackgroundImagePathInChat("bob"), nullptr);
  EXPECT_EQ(QuibrelMessageManager::queryLocalChatMsgs("bob", 1000L, 0L, 10), nullptr);
  QuibrelMessageManager::clearChatsAndMsgs(true);  // nothing happens
}

}  // namespace
