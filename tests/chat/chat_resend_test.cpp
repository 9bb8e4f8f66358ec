// Re-sending a failed message and forwarding the text-like kinds, and the
// upload progress the host sees, against the fake service.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "chat_fixture.h"
#include "chat_instance.h"
#include "chat_objects.h"

namespace {

using chattest::ChatRunning;
using quibrel::InstanceScope;
using testsupport::FakeReply;

constexpr const char* kSendPath = "/lb/message/send";
constexpr const char* kSendMmsPath = "/lb/message/sendMms";

// Atomic, so a progress callback arriving on another thread can raise it while the test reads it.
// Downloads are not counted.
std::atomic<int> g_uploadReports{0};
void onProgress(float, char*, int kind) {
  if (kind == ZEPHAL_TRANSFER_UPLOAD) ++g_uploadReports;
}

// Fixture for tests that start from a row already in the store. SetUp gives the upload path a
// standing success reply before the library starts; the send path has none, so a test that posts
// text sets its own reply or handler.
class ChatResend : public ChatRunning {
 protected:
  void SetUp() override {
    ChatRunning::SetUp();
    service_.reply(kSendMmsPath, FakeReply{200, R"({"errcode":0,"fileid":"F1"})"});
    CQuibrel::Init();
  }
  // Writes the row straight into the store, past the send pipeline, so a test can begin with a
  // message that has failed or been sent without sending one. A failed ASSERT here leaves only
  // this helper; the calling test runs on.
  void storeMessage(const char* id, int type, int status) {
    InstanceScope scope;
    quibrel::MessageRecord r;
    r.messageId = id;
    r.sessionId = "bob";
    r.messageType = type;
    r.messageStatus = status;
    r.mimeType = type == MESSAGE_TYPE_LIKE ? "like" : "text";
    r.textContent = "t";
    ASSERT_TRUE(scope->store.messages().insertMessage(r));
  }
  // Takes its own InstanceScope for the length of the call, so it can also be used inside a
  // service handler while a send is under way. The result of the lookup is not checked: an unknown
  // id yields the status of a fresh record.
  int status(const std::string& id) {
    InstanceScope scope;
    quibrel::MessageRecord r;
    scope->store.messages().findMessageByMessageID(id.c_str(), &r);
    return r.messageStatus;
  }
};

TEST_F(ChatResend, AResentMessageIsSendingWhileItsRequestRuns) {
  storeMessage("m1", MESSAGE_TYPE_TEXT, MESSAGE_STATUS_SEND_FAILED);
  std::atomic<int> seen{-1};
  // The handler runs in the middle of the request, which is the moment to catch the row as
  // sending: once reSendChatMsg returns, the reply has already settled it as sent.
  service_.handle(kSendPath, [&](const testsupport::RecordedRequest&) {
    seen = status("m1");
    return FakeReply{200, R"({"errcode":0})"};
  });
  EXPECT_EQ(QuibrelMessageManager::reSendChatMsg("m1"), 0);
  EXPECT_EQ(seen.load(), MESSAGE_STATUS_SENDING);
  EXPECT_EQ(status("m1"), MESSAGE_STATUS_SENT);
}

TEST_F(ChatResend, TextLikeKindsAreForwardedAsTextAndUploadsReportProgress) {
  service_.reply(kSendPath, FakeReply{200, R"({"errcode":0})"});
  storeMessage("like1", MESSAGE_TYPE_LIKE, MESSAGE_STATUS_SENT);
  // The returned id is an array the caller must free, hence unique_ptr<char[]>. The like goes out
  // on the text path with its own mime, and the upload path stays untouched.
  std::unique_ptr<char[]> id(QuibrelMessageManager::forwardChatMsg("like1", "carol"));
  ASSERT_STRNE(id.get(), "");
  ASSERT_EQ(service_.requestsTo(kSendPath).size(), 1u);
  EXPECT_EQ(service_.requestsTo(kSendPath)[0].params.at("mime"), "like");
  EXPECT_TRUE(service_.requestsTo(kSendMmsPath).empty());

  // The counter is global to the process, so it is cleared before the callback is set; otherwise
  // reports from another test could satisfy the last check.
  g_uploadReports = 0;
  CQuibrel::SetCallProgress(onProgress);
  CQuibrel::Init();
  std::string source = home_.path() + "/pic.png";
  // The file holds 300 * 1024 = 307,200 bytes. The check below asks for at least one upload
  // report, not for a particular number.
  chattest::WriteFile(source, std::string(300 * 1024, 'p'));
  std::unique_ptr<ImageMessage> image(ImageMessage::buildMsg("bob", source.c_str()));
  ASSERT_NE(image, nullptr);
  QuibrelMessageManager::sendChatMsg(image.get());
  EXPECT_EQ(status(image->messageId), MESSAGE_STATUS_SENT);
  EXPECT_GT(g_uploadReports.load(), 0);
}

}  // namespace

namespace {

// Rows an earlier run stored and left sending: those of the room asked for,
// sent within the last day, are handed back to go again, oldest first; the
// others (another room's, a day old) end as failed. Received rows and rows
// that settled are left alone.
TEST_F(ChatResend, LinesLeftSendingByAnEarlierRunGoAgainOrFail) {
  struct Row {
    const char* id;
    const char* session;
    int direction;
    int status;
    int age;
    int statusAfter;
  };
  // "late" is inserted before "early" but was sent 540 seconds after it, so the expected order can
  // come only from the send time, not from insertion. "stale" is 90,000 seconds old, 3,600 past
  // the 86,400 of a day.
  const Row rows[] = {
      {"late", "room", MESSAGE_DIRECTION_SEND, MESSAGE_STATUS_SENDING, 60, MESSAGE_STATUS_SENDING},
      {"early", "room", MESSAGE_DIRECTION_SEND, MESSAGE_STATUS_SENDING, 600,
       MESSAGE_STATUS_SENDING},
      {"other", "elsewhere", MESSAGE_DIRECTION_SEND, MESSAGE_STATUS_SENDING, 60,
       MESSAGE_STATUS_SEND_FAILED},
      {"stale", "room", MESSAGE_DIRECTION_SEND, MESSAGE_STATUS_SENDING, 90000,
       MESSAGE_STATUS_SEND_FAILED},
      {"sent", "room", MESSAGE_DIRECTION_SEND, MESSAGE_STATUS_SENT, 60, MESSAGE_STATUS_SENT},
      {"heard", "room", MESSAGE_DIRECTION_RECEIVE, MESSAGE_STATUS_SENDING, 60,
       MESSAGE_STATUS_SENDING},
  };
  // Read once, so that the ages of the rows keep their exact distances however long the inserts
  // take.
  const int now = quibrel::nowSeconds();
  for (const Row& row : rows) {
    InstanceScope scope;
    quibrel::MessageRecord r;
    r.messageId = row.id;
    r.sessionId = row.session;
    r.messageType = MESSAGE_TYPE_TEXT;
    r.messageDirection = row.direction;
    r.messageStatus = row.status;
    r.mimeType = "text";
    r.textContent = row.id;
    r.createTime = r.sendTime = now - row.age;
    ASSERT_TRUE(scope->store.messages().insertMessage(r));
  }
  // The caller owns both the vector and the messages in it. The unique_ptr frees only the vector,
  // so each element is deleted by hand, after its id has been copied.
  std::unique_ptr<std::vector<QuibrelBaseMessage*>> waiting(
      QuibrelMessageManager::takeWaitingMsgs("room"));
  ASSERT_NE(waiting, nullptr);
  std::vector<std::string> ids;
  for (QuibrelBaseMessage* m : *waiting) {
    ids.push_back(m->messageId);
    delete m;
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"early", "late"}));
  for (const Row& row : rows) EXPECT_EQ(status(row.id), row.statusAfter) << row.id;
  // Handed back once they fail no more: asked again, the same two.
  std::unique_ptr<std::vector<QuibrelBaseMessage*>> again(
      QuibrelMessageManager::takeWaitingMsgs("room"));
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->size(), 2u);
  for (QuibrelBaseMessage* m : *again) delete m;
}

}  // namespace
