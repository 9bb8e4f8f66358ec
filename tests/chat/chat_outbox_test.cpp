// Lines sent while the service does not answer: each stays sending, is posted
// again until the service answers and then ends sent, and the lines sent
// after it go after it, in order.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "chat_fixture.h"
#include "chat_instance.h"
#include "chat_pipeline.h"

namespace {

using testsupport::FakeReply;

constexpr const char* kSendPath = "/lb/message/send";

// The changes the host was told of: id and status, in order.
std::mutex g_changesMutex;
std::vector<std::pair<std::string, int>> g_changes;
void OnChanged(QuibrelBaseMessage* m) {
  std::lock_guard<std::mutex> lk(g_changesMutex);
  g_changes.emplace_back(m->messageId, m->messageStatus);
}
std::vector<std::pair<std::string, int>> Changes() {
  std::lock_guard<std::mutex> lk(g_changesMutex);
  return g_changes;
}

bool Eventually(const std::function<bool()>& done) {
  for (int i = 0; i < 3000 && !done(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return done();
}

class ChatOutbox : public chattest::ChatRunning {
 protected:
  void SetUp() override {
    ChatRunning::SetUp();
    {
      std::lock_guard<std::mutex> lk(g_changesMutex);
      g_changes.clear();
    }
    service_.reply(kSendPath, FakeReply{200, "{\"errcode\":0}"});
    CQuibrel::SetdidMsgHasChanged(OnChanged);
    CQuibrel::Init();
  }
  int status(const std::string& id) {
    std::unique_ptr<QuibrelBaseMessage> m(QuibrelMessageManager::queryChatMsg(id.c_str()));
    return m ? m->messageStatus : -1;
  }
  std::string sendText(const char* text) {
    std::unique_ptr<TextMessage> m(TextMessage::buildMsg("bob", text, nullptr));
    QuibrelMessageManager::sendChatMsg(m.get());
    return m->messageId;
  }
  std::vector<std::string> PostedIds() {
    std::vector<std::string> ids;
    for (const auto& r : service_.requestsTo(kSendPath)) ids.push_back(r.params.at("id"));
    return ids;
  }
};

TEST_F(ChatOutbox, UnansweredLinesStaySendingAndGoAgainInOrderUntilTaken) {
  // The service in trouble for the first line's first two tries.
  service_.replyOnce(kSendPath, FakeReply{500, ""});
  service_.replyOnce(kSendPath, FakeReply{503, ""});
  const std::string first = sendText("first");
  // Back from the send without an answer: the line waits, sending.
  EXPECT_EQ(status(first), MESSAGE_STATUS_SENDING);
  EXPECT_TRUE(quibrel::isSendInFlight(first.c_str()));
  const std::string second = sendText("second");
  ASSERT_TRUE(Eventually([&] { return status(second) == MESSAGE_STATUS_SENT; }));
  EXPECT_EQ(status(first), MESSAGE_STATUS_SENT);
  EXPECT_EQ(PostedIds(), (std::vector<std::string>{first, first, first, second}));
  // Told after the row changed.
  ASSERT_TRUE(Eventually([&] { return Changes().size() == 2; }));
  EXPECT_EQ(Changes(), (std::vector<std::pair<std::string, int>>{{first, MESSAGE_STATUS_SENT},
                                                                 {second, MESSAGE_STATUS_SENT}}));
}

TEST_F(ChatOutbox, AServiceThatTakesNoConnectionGetsTheLineOnceItDoes) {
  // No service at all: a closed port.
  const std::string host = service_.host();
  COstrel::setRootHost(const_cast<char*>("127.0.0.1:1"));
  const std::string line = sendText("while down");
  EXPECT_EQ(status(line), MESSAGE_STATUS_SENDING);
  EXPECT_TRUE(PostedIds().empty());
  COstrel::setRootHost(const_cast<char*>(host.c_str()));
  ASSERT_TRUE(Eventually([&] { return status(line) == MESSAGE_STATUS_SENT; }));
  EXPECT_EQ(PostedIds(), std::vector<std::string>{line});
}

TEST_F(ChatOutbox, TheEndOfTheLibraryEndsTheTriesOfALineNeverTaken) {
  COstrel::setRootHost(const_cast<char*>("127.0.0.1:1"));
  const std::string line = sendText("never answered");
  EXPECT_TRUE(quibrel::isSendInFlight(line.c_str()));
  // Returns (a line that waits does not hold the library up), and nothing
  // waits any more.
  CQuibrel::UnInit();
  EXPECT_FALSE(quibrel::isSendInFlight(line.c_str()));
}

}  // namespace
