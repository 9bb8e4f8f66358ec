// The view's CPU sampler: once a second the engine's CPU usage goes to the
// status bar.
#include "QNStatusBarView.h"
#include "QNVideoView.h"
#include "QNVideoViewInternal.h"
#include "WndMessages.h"
#include "winbase/clock.h"

// Runs one thread that reads the engine's CPU figure, posts it to the status bar and waits up to a
// second, with m_cpuStop under m_cpuMutex as its stop signal.
void CQNVideoView::CreateCPUUsageThread() {
  if (m_cpuThread.joinable()) return;
  {
    std::lock_guard<std::mutex> lk(m_cpuMutex);
    m_cpuStop = false;
  }
  m_cpuThread = std::thread([this] {
    std::unique_lock<std::mutex> lk(m_cpuMutex);
    while (!m_cpuStop) {
      // Unlocked while sampling and posting, so StopCPUUsageThread can set the flag without
      // waiting for the engine.
      lk.unlock();
      int usage = int(CSaldenna::GetCPUUsage());
      {
        CQNWndMgr::ReaderScope scope;
        CQNStatusBarView* bar = CQNWndMgr::GetInstance()->GetStatusBarView();
        HWND h = bar ? bar->m_hWnd : nullptr;
        if (h && ::IsWindow(h)) ::PostMessageW(h, WM_LIVE_CPU_USAGE, 0, usage);
      }
      lk.lock();
      winbase::Clock::WaitUntil(m_cpuWake, lk, winbase::Clock::NowMs() + 1000,
                                [this] { return m_cpuStop; });
    }
  });
}

void CQNVideoView::StopCPUUsageThread() {
  {
    std::lock_guard<std::mutex> lk(m_cpuMutex);
    m_cpuStop = true;
  }
  m_cpuWake.notify_all();
  // The join waits out a sample in progress, so the thread no longer uses this object afterwards.
  if (m_cpuThread.joinable()) m_cpuThread.join();
}
