// The end of a session while requests are on the wire: unInit stops them and
// returns only once nothing of the session runs any more.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "OstrelTestSeam.h"
#include "session_fixture.h"
#include "winbase/clock.h"

using namespace servicetest;
using testsupport::FakeReply;
using testsupport::LbPath;

namespace {

class SessionEnd : public Session {
 protected:
  void TearDown() override {
    // Whatever a faulty end left running is let go before the checks of the
    // fixture, so a failure here never hangs the run.
    release_.set_value();
    while (!ostrel::waitForRequestWorkers(2)) winbase::Clock::Advance(1000);
    if (init_.joinable()) {
      while (inits().all().empty()) winbase::Clock::Advance(1000);
      init_.join();
    }
    winbase::Clock::UseVirtual(false);
    Session::TearDown();
  }

  std::promise<void> release_;
  std::thread init_;
};

std::atomic<int> g_closedFromCallback{0};
void CloseFromCallback(char* msg, int, int, int, int) {
  delete[] msg;
  COstrel::unInit();
  ++g_closedFromCallback;
}

}  // namespace

TEST_F(SessionEnd, UnInitStopsWhatIsInFlightAndLeavesNothingRunning) {
  // The waits between tries follow the virtual clock: they end only when the
  // teardown ends them.
  winbase::Clock::UseVirtual(true);
  ostrel_testing::LogInForTests();
  auto held = release_.get_future().share();
  // A login whose room join is answered only once the test lets it.
  svc_.reply(LbPath("room/anchorjoin"),
             {.body = testsupport::RoomJoinReply(account_), .holdUntil = held});
  // A stop whose connection breaks: its worker waits to try again.
  svc_.reply(LbPath("room/stop"), {.body = R"({"errcode":0})", .dropAfter = 0});
  init_ = std::thread([&] { RunInit(); });
  COstrel::stopWebCast(0, true);
  ASSERT_TRUE(svc_.waitForRequests(2));

  COstrel::unInit();
  // Nothing of the session is left: the login has given its one answer (not
  // registered), no request thread runs, no result came after the close.
  std::vector<Report> reported = inits().all();
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_EQ(reported[0].msg, "fail");
  EXPECT_EQ(reported[0].ret, 4);
  EXPECT_TRUE(ostrel::waitForRequestWorkers(0));
  EXPECT_TRUE(results().all().empty());
  EXPECT_EQ(svc_.requestsTo(LbPath("room/stop")).size(), 1u);
  EXPECT_EQ(COstrel::getUserName(), nullptr);
}

TEST_F(SessionEnd, UnInitFromAResultCallbackDoesNotWaitForItself) {
  ostrel_testing::LogInForTests();
  COstrel::setGetResultCallBack(CloseFromCallback);
  svc_.reply(LbPath("room/get"), {.body = R"({"errcode":0,"result":"r"})"});
  COstrel::getActorsList(0);
  ASSERT_TRUE(ostrel::waitForRequestWorkers(20000));
  EXPECT_EQ(g_closedFromCallback.load(), 1);
  EXPECT_EQ(COstrel::getUserName(), nullptr);
}
