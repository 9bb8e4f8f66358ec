/*
 * Exercises message passing between threads, along with timers, modal loops and the order in which
 * waiting messages are retrieved. Handlers log or count what arrives, and several compare thread
 * ids to prove that a window's messages run on the thread that created it. Cross-thread cases use
 * short-lived std::threads or WorkerWindow, which pumps its own queue. The main thread handles its
 * own messages only while it pumps or waits inside a send, so where each test pumps relative to a
 * join matters.
 */
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "ui_fixture.h"
#include "winbase/clock.h"
#include "winbase/error.h"
#include "winbase/process.h"
#include "winui/layer.h"
#include "wm_internal.h"

namespace {

using Log = std::vector<std::string>;

// A window living on its own thread, pumping until the window is gone.
class WorkerWindow {
 public:
  // Creates the window on the new thread, because a window belongs to the thread that creates it.
  // h_ is written before ready_ is set, so once the constructor returns hwnd() can be read from
  // the calling thread.
  explicit WorkerWindow(Handlers* hs) {
    t_ = std::thread([this, hs] {
      h_ = CreateWindowExW(0, TestClass(), L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                           hs);
      ready_ = true;
      MSG m;
      while (GetMessageW(&m, nullptr, 0, 0)) DispatchMessageW(&m);
      // WM_QUIT ends the loop with the window still alive, and only the owning thread may destroy
      // it.
      if (IsWindow(h_)) DestroyWindow(h_);
    });
    while (!ready_) std::this_thread::yield();
  }
  ~WorkerWindow() { Stop(); }
  // The joinable check makes a second call a no-op, so the destructor can follow an explicit Stop.
  void Stop() {
    if (!t_.joinable()) return;
    PostMessageW(h_, WM_QUIT, 0, 0);
    t_.join();
  }
  HWND hwnd() const { return h_; }

 private:
  std::thread t_;
  // The thread starts in the constructor body, after this flag and h_ are initialised, although
  // both are declared after t_.
  std::atomic<bool> ready_{false};
  HWND h_ = nullptr;
};

TEST_F(UiTest, ThreadsSendingToEachOtherDoNotDeadlock) {
  auto mainId = std::this_thread::get_id();
  Handlers ha;
  ha.on[WM_USER + 1] = [&](HWND, WPARAM w, LPARAM) -> LRESULT {
    EXPECT_EQ(std::this_thread::get_id(), mainId);
    return static_cast<LRESULT>(w) + 1;
  };
  HWND a = Make({}, &ha);
  Handlers hb;
  hb.on[WM_USER] = [&](HWND, WPARAM w, LPARAM) -> LRESULT {
    EXPECT_NE(std::this_thread::get_id(), mainId);
    // The main thread is blocked in its own send to us: it must serve this one.
    return SendMessageW(a, WM_USER + 1, w, 0) * 2;
  };
  WorkerWindow b(&hb);
  // The worker's handler sends 4 back to window a, which answers 5, and doubles it to 10.
  EXPECT_EQ(SendMessageW(b.hwnd(), WM_USER, 4, 0), 10);
}

TEST_F(UiTest, PostsQueueToTheOwnerThreadAndFailOnceTheWindowIsGone) {
  auto mainId = std::this_thread::get_id();
  std::vector<LPARAM> got;
  Handlers hs;
  hs.on[WM_USER + 67] = [&](HWND, WPARAM, LPARAM l) -> LRESULT {
    EXPECT_EQ(std::this_thread::get_id(), mainId);
    got.push_back(l);
    return 0;
  };
  HWND h = Make({}, &hs);
  std::thread([h] {
    for (LPARAM i = 1; i <= 3; ++i) EXPECT_TRUE(PostMessageW(h, WM_USER + 67, 0, i));
  }).join();
  test::RunUntilIdle();
  EXPECT_EQ(got, (std::vector<LPARAM>{1, 2, 3}));  // FIFO
  DestroyWindow(h);
  BOOL posted = TRUE;
  std::thread([&] { posted = PostMessageW(h, WM_USER + 67, 0, 9); }).join();
  EXPECT_FALSE(posted);  // the poster keeps (and frees) its payload

  // A window whose thread ended refuses posts and sends without hanging.
  HWND orphan = nullptr;
  std::thread([&] {
    orphan = CreateWindowExW(0, TestClass(), L"", WS_POPUP, 0, 0, 5, 5, nullptr, nullptr, nullptr,
                             nullptr);
  }).join();
  EXPECT_FALSE(PostMessageW(orphan, WM_USER, 0, 0));
  EXPECT_EQ(SendMessageW(orphan, WM_USER, 0, 0), 0);
}

// A queue holds 10,000 posted messages, as the system's do: the next post
// fails with ERROR_NOT_ENOUGH_QUOTA (the poster keeps its payload), whoever
// posts and however; once one is taken out, posting works again, and
// nothing posted before was lost.
TEST_F(UiTest, AQueueHoldsTenThousandPostsAndRefusesMore) {
  size_t got = 0;
  Handlers hs;
  hs.on[WM_USER + 68] = [&](HWND, WPARAM, LPARAM) -> LRESULT { return ++got, 0; };
  HWND h = Make({}, &hs);
  // Taken here because inside the lambda the call would give the worker's id.
  const DWORD tid = GetCurrentThreadId();
  std::thread([&] {
    for (int i = 0; i < 10000; ++i) ASSERT_TRUE(PostMessageW(h, WM_USER + 68, 0, i));
    EXPECT_EQ(winui::PostedMessageCount(h), 10000u);
    // Cleared so that the code read below can only come from the refused post.
    SetLastError(0);
    EXPECT_FALSE(PostMessageW(h, WM_USER + 68, 0, 0));
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_QUOTA);
    EXPECT_FALSE(PostThreadMessageW(tid, WM_USER + 68, 0, 0));
  }).join();
  // A null window means the calling thread's own queue, the same full one that serves h.
  EXPECT_FALSE(PostMessageW(nullptr, WM_USER + 68, 0, 0));
  EXPECT_EQ(winui::PostedMessageCount(nullptr), 10000u);
  MSG m;
  ASSERT_TRUE(PeekMessageW(&m, h, 0, 0, PM_REMOVE));
  DispatchMessageW(&m);
  EXPECT_TRUE(PostMessageW(h, WM_USER + 68, 0, 0));
  test::RunUntilIdle();
  // One message was dispatched by hand; the 9,999 left plus the new post make 10,000 more.
  EXPECT_EQ(got, 10001u);
  EXPECT_EQ(winui::PostedMessageCount(h), 0u);
}

TEST_F(UiTest, WindowCallsFromAWorkerRunOnTheOwnerThread) {
  auto mainId = std::this_thread::get_id();
  Log log;
  Handlers hs;
  auto onMain = [&](const char* what) {
    // what is captured by copy because it is a parameter of onMain, gone by the time the handler
    // runs.
    return [&, what](HWND h, WPARAM w, LPARAM l) -> LRESULT {
      log.push_back(std::string(what) +
                    (std::this_thread::get_id() == mainId ? " main" : " worker"));
      return DefWindowProcW(h, what == std::string("text") ? WM_SETTEXT : WM_SHOWWINDOW, w, l);
    };
  };
  hs.on[WM_SHOWWINDOW] = onMain("show");
  hs.on[WM_SETTEXT] = onMain("text");
  hs.on[WM_TIMER] = [&](HWND, WPARAM id, LPARAM) -> LRESULT {
    log.push_back("timer " + std::to_string(id) +
                  (std::this_thread::get_id() == mainId ? " main" : " worker"));
    return 0;
  };
  WindowSpec s;
  s.style = WS_POPUP;
  HWND h = Make(s, &hs);
  std::atomic<bool> done{false};
  std::thread worker([&] {
    ShowWindow(h, SW_SHOW);
    SetWindowTextW(h, L"from worker");
    SetTimer(h, 3, 1000, nullptr);
    done = true;
  });
  // Pump before joining: the show and text handlers need this thread, so a bare join would wait
  // forever.
  ASSERT_TRUE(test::PumpUntil([&] { return done.load(); }));
  worker.join();
  EXPECT_TRUE(IsWindowVisible(h));
  test::Advance(1000);
  EXPECT_EQ(log, (Log{"show main", "text main", "timer 3 main"}));
  std::thread([&] { KillTimer(h, 3); }).join();
  log.clear();
  test::Advance(5000);
  EXPECT_TRUE(log.empty());

  // EndDialog from a worker ends the modal loop on the owner thread.
  std::thread ender;
  // Registered first because RunModalLoop blocks until EndDialog supplies 42.
  test::WhenIdle([&] { ender = std::thread([h] { EndDialog(h, 42); }); });
  EXPECT_EQ(winui::RunModalLoop(h), 42);
  ender.join();
}

TEST_F(UiTest, ModalLoopOnAWorkerThreadRunsAndEnds) {
  std::atomic<HWND> dlg{nullptr};
  std::atomic<INT_PTR> result{0};
  std::thread worker([&] {
    HWND h = CreateWindowExW(0, TestClass(), L"", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10, nullptr,
                             nullptr, nullptr, nullptr);
    dlg = h;
    result = winui::RunModalLoop(h);
    DestroyWindow(h);
  });
  while (!dlg.load()) std::this_thread::yield();
  while (!winui::IsInModalLoop(dlg.load())) std::this_thread::yield();
  // Both waits above come first, so the loop is already running when it is told to end.
  EXPECT_TRUE(winui::EndModalLoop(dlg.load(), 7));
  worker.join();
  EXPECT_EQ(result.load(), 7);
}

TEST_F(UiTest, TimersFireInOrderCoalesceRestartAndRespectTheMinimum) {
  std::vector<UINT_PTR> fired;
  Handlers hs;
  hs.on[WM_TIMER] = [&](HWND, WPARAM id, LPARAM) -> LRESULT {
    fired.push_back(id);
    return 0;
  };
  HWND h = Make({}, &hs);
  SetTimer(h, 1, 30, nullptr);
  SetTimer(h, 2, 50, nullptr);
  test::Advance(30);
  test::Advance(20);
  // Timer 1 fires at 30 and is next due at 60, so only timer 2 fires at 50.
  EXPECT_EQ(fired, (std::vector<UINT_PTR>{1, 2}));
  fired.clear();
  test::Advance(500);  // many periods pass at once: one message each, never a pile
  EXPECT_EQ(fired, (std::vector<UINT_PTR>{1, 2}));
  KillTimer(h, 2);
  fired.clear();
  SetTimer(h, 1, 100, nullptr);
  test::Advance(60);
  SetTimer(h, 1, 100, nullptr);  // the same id restarts the period
  // 120 ms after the first SetTimer but only 60 after the second; the further 40 completes the new
  // period of 100.
  test::Advance(60);
  EXPECT_TRUE(fired.empty());
  test::Advance(40);
  EXPECT_EQ(fired, (std::vector<UINT_PTR>{1}));
  KillTimer(h, 1);
  fired.clear();
  SetTimer(h, 9, 1, nullptr);  // raised to the minimum
  // The requested 1 ms acts as 10: nothing at 9, one message at 10.
  test::Advance(9);
  EXPECT_TRUE(fired.empty());
  test::Advance(1);
  EXPECT_EQ(fired, (std::vector<UINT_PTR>{9}));
  KillTimer(h, 9);

  // Static because a lambda passed as a timer procedure cannot capture; cleared since it outlives
  // a single run of the test.
  static std::vector<UINT_PTR> procFired;
  procFired.clear();
  // With no window the system picks the id, so the returned value is the one to compare and to
  // kill.
  UINT_PTR id =
      SetTimer(nullptr, 0, 20, [](HWND, UINT, UINT_PTR tid, DWORD) { procFired.push_back(tid); });
  ASSERT_NE(id, 0u);
  test::Advance(20);
  EXPECT_EQ(procFired, (std::vector<UINT_PTR>{id}));
  KillTimer(nullptr, id);
  // A posted WM_TIMER with a made-up procedure address is not called.
  PostMessageW(nullptr, WM_TIMER, 5, 0x1234);
  EXPECT_GT(test::RunUntilIdle(), 0);
}

TEST_F(UiTest, RetrievalOrderIsSentPostedInputPaintTimer) {
  Log log;
  Handlers hs;
  hs.Note(WM_USER, &log, "sent");
  hs.Note(WM_USER + 1, &log, "posted");
  hs.Note(WM_KEYDOWN, &log, "input");
  hs.Note(WM_TIMER, &log, "timer");
  hs.on[WM_PAINT] = [&](HWND h, WPARAM, LPARAM) -> LRESULT {
    log.push_back("paint");
    // Without this the window would stay invalid and WM_PAINT would keep coming back.
    ValidateRect(h, nullptr);
    return 0;
  };
  HWND h = Make({}, &hs);
  test::RunUntilIdle();
  log.clear();
  // The sources are set up in reverse of the expected order, so order of arrival alone could not
  // pass the test.
  SetTimer(h, 1, 10, nullptr);
  winbase::Clock::Advance(10);
  InvalidateRect(h, nullptr, FALSE);
  test::Key('A');
  PostMessageW(h, WM_USER + 1, 0, 0);
  std::thread sender([h] { SendMessageW(h, WM_USER, 0, 0); });
  auto q = winui::QueueOf(h);
  // Wait until the send is really queued, or the pump could start without it. The lock is released
  // on each pass so that the sender can get in.
  for (;;) {
    std::lock_guard<std::mutex> lk(q->m);
    if (!q->sent.empty()) break;
  }
  test::RunUntilIdle();
  // Joined only after pumping, since SendMessageW returns once this thread has handled the
  // message.
  sender.join();
  KillTimer(h, 1);
  EXPECT_EQ(log, (Log{"sent", "posted", "input", "paint", "timer"}));
}

}  // namespace
