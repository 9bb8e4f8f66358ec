// The library facade: start and stop, the host callbacks, the instance's user.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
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

using ChatFacade = ChatRunning;

// One setter runs before Init and one after it, so the first push reaches only the message
// callback.
TEST_F(ChatFacade, SettersTakeEffectAtTheNextInit) {
  EXPECT_STREQ(CQuibrel::sdkVersion(), "3.0.3.21");
  CQuibrel::SetdidReceivedMsg(HostLog::onMessage);
  CQuibrel::Init();
  EXPECT_TRUE(g_bInitChatSDK.load());
  CQuibrel::SetdidUpdateChatSessionInfo(HostLog::onChatInfo);
  Push({ChatMsg("MMS", "m1", "bob", "text", "one")});
  EXPECT_EQ(HostLog::get().messages().size(), 1u);
  EXPECT_TRUE(HostLog::get().chatInfo.empty());

  // A restart activates everything ever set, without new setter calls.
  CQuibrel::UnInit();
  EXPECT_FALSE(g_bInitChatSDK.load());
  // A push while the library is stopped is dropped, not queued: the count stays at 1 here, and
  // after the next Init only m3 raises it to 2.
  Push({ChatMsg("MMS", "m2", "bob", "text", "lost")});
  EXPECT_EQ(HostLog::get().messages().size(), 1u);
  CQuibrel::Init();
  Push({ChatMsg("MMS", "m3", "bob", "text", "two")});
  EXPECT_EQ(HostLog::get().messages().size(), 2u);
  EXPECT_EQ(HostLog::get().chatInfo.size(), 1u);
  EXPECT_STREQ(CQuibrel::sdkVersion(), "3.0.3.21");
}

// Init with the service not ready still sets the flag, but an InstanceScope stays empty until the
// service is ready.
TEST_F(ChatFacade, InitBeforeTheServiceIsReadyRegistersWhenTheInstanceComes) {
  ostrel::registeredContext()->m_isSDKInitSuccess = false;
  CQuibrel::SetdidReceivedMsg(HostLog::onMessage);
  CQuibrel::Init();
  EXPECT_TRUE(g_bInitChatSDK.load());
  EXPECT_FALSE(InstanceScope());

  ostrel::registeredContext()->m_isSDKInitSuccess = true;
  std::unique_ptr<GroupChat> room(GroupChat::initGroupChat("u1_r1"));
  ASSERT_NE(room, nullptr);
  // The line's group matches the room opened above.
  Push({ChatMsg("GMG", "m1", "bob", "text", "hello", ",\"group\":\"u1_r1\"")});
  EXPECT_EQ(HostLog::get().messages().size(), 1u);
}

TEST_F(ChatFacade, UnInitOfAHalfStartedLibraryClearsTheFlag) {
  ostrel::registeredContext()->m_isSDKInitSuccess = false;
  CQuibrel::Init();
  CQuibrel::UnInit();
  EXPECT_FALSE(g_bInitChatSDK.load());
  // Readiness comes back only after UnInit, so the empty scope below is due to the stop and not to
  // an unready service.
  ostrel::registeredContext()->m_isSDKInitSuccess = true;
  EXPECT_FALSE(InstanceScope());
}

TEST_F(ChatFacade, AnotherUsersLoginGetsItsOwnStore) {
  CQuibrel::Init();
  std::unique_ptr<TextMessage> text(TextMessage::buildMsg("bob", "for teacher1", nullptr));
  {
    // This scope ends before the second login, and the scope taken afterwards must show teacher2's
    // instance.
    InstanceScope scope;
    quibrel::MessageRecord record;
    ASSERT_TRUE(quibrel::storeOutgoingMessage(*scope.get(), *text, &record));
  }
  chattest::LogIn("teacher2");
  // LogIn only registers and imports the room values; the ready flag, host and scheme are set
  // here.
  chattest::MakeServiceReady(service_.host());
  InstanceScope scope;
  ASSERT_TRUE(scope);
  EXPECT_EQ(scope->user, "teacher2");
  quibrel::MessageRecord found;
  EXPECT_FALSE(scope->store.messages().findMessageByMessageID(text->messageId, &found));
  EXPECT_EQ(QuibrelMessageManager::reSendChatMsg(text->messageId), CHAT_MMS_NOTEXIST);
}

// A host callback that holds the push thread until the test lets it go.
struct Gate {
  // Guards the three flags below; cv announces changes of entered and open.
  std::mutex mutex;
  std::condition_variable cv;
  bool entered = false;
  bool open = false;
  bool returned = false;
};
// The host callback is a plain function and can't capture the test's local gate, so it reaches it
// through this pointer.
Gate* g_gate = nullptr;

void BlockingReceiver(QuibrelBaseMessage* m, QuibrelBaseChat*) {
  std::unique_lock<std::mutex> lk(g_gate->mutex);
  g_gate->entered = true;
  g_gate->cv.notify_all();
  g_gate->cv.wait(lk, [] { return g_gate->open; });
  // The lock is released so that the library call below doesn't run while holding the test's
  // mutex.
  lk.unlock();
  // Still inside the library: the message and the store must be alive.
  std::unique_ptr<GroupChat> chat(GroupChat::initGroupChat(m->sessionId));
  std::lock_guard<std::mutex> relock(g_gate->mutex);
  g_gate->returned = true;
}

TEST_F(ChatFacade, UnInitWaitsForARunningPushDispatch) {
  Gate gate;
  g_gate = &gate;
  CQuibrel::SetdidReceivedMsg(BlockingReceiver);
  CQuibrel::Init();
  // Push returns only once the receiver is idle, which the held callback prevents, so it needs its
  // own thread.
  std::thread pusher([] { Push({ChatMsg("MMS", "m1", "bob", "text", "hi")}); });
  {
    std::unique_lock<std::mutex> lk(gate.mutex);
    gate.cv.wait(lk, [&] { return gate.entered; });
  }
  std::atomic<bool> uninitDone{false};
  bool returnedBeforeUnInitEnded = false;
  std::thread stopper([&] {
    CQuibrel::UnInit();
    std::lock_guard<std::mutex> lk(gate.mutex);
    // Sampled right after UnInit returns: had it not waited for the callback, this could still
    // read false.
    returnedBeforeUnInitEnded = gate.returned;
    uninitDone = true;
  });
  // UnInit clears the flag before it waits for the dispatch.
  while (g_bInitChatSDK.load()) std::this_thread::yield();
  {
    // Changing open under the mutex keeps the receiver from missing the wake-up between its check
    // and its sleep.
    std::lock_guard<std::mutex> lk(gate.mutex);
    gate.open = true;
  }
  gate.cv.notify_all();
  // Both threads are joined before the plain bool is read and before the gate they use goes out of
  // scope.
  stopper.join();
  pusher.join();
  EXPECT_TRUE(uninitDone);
  EXPECT_TRUE(returnedBeforeUnInitEnded);
  g_gate = nullptr;
}

}  // namespace
