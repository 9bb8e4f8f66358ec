// Re-sending a failed message and forwarding the text-like kinds, and the
// upload progress the host sees, against the fake service.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

#include "chat_fixture.h"
#include "chat_instance.h"

namespace {

using chattest::ChatRunning;
using quibrel::InstanceScope;
using testsupport::FakeReply;

constexpr const char* kSendPath = "/lb/message/send";
constexpr const char* kSendMmsPath = "/lb/message/sendMms";

std::atomic<int> g_uploadReports{0};
void onProgress(float, char*, int kind) {
  if (kind == ZEPHAL_TRANSFER_UPLOAD) ++g_uploadReports;
}

class ChatResend : public ChatRunning {
 protected:
  void SetUp() override {
    ChatRunning::SetUp();
    service_.reply(kSendMmsPath, FakeReply{200, R"({"errcode":0,"fileid":"F1"})"});
    CQuibrel::Init();
  }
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
  std::unique_ptr<char[]> id(QuibrelMessageManager::forwardChatMsg("like1", "carol"));
  ASSERT_STRNE(id.get(), "");
  ASSERT_EQ(service_.requestsTo(kSendPath).size(), 1u);
  EXPECT_EQ(service_.requestsTo(kSendPath)[0].params.at("mime"), "like");
  EXPECT_TRUE(service_.requestsTo(kSendMmsPath).empty());

  g_uploadReports = 0;
  CQuibrel::SetCallProgress(onProgress);
  CQuibrel::Init();
  std::string source = home_.path() + "/pic.png";
  chattest::WriteFile(source, std::string(300 * 1024, 'p'));
  std::unique_ptr<ImageMessage> image(ImageMessage::buildMsg("bob", source.c_str()));
  ASSERT_NE(image, nullptr);
  QuibrelMessageManager::sendChatMsg(image.get());
  EXPECT_EQ(status(image->messageId), MESSAGE_STATUS_SENT);
  EXPECT_GT(g_uploadReports.load(), 0);
}

}  // namespace
