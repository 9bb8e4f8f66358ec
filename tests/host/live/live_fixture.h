#pragma once
// The live video view on a fresh desktop: the main frame, the status bar
// stand-in in its slot, the application object (for the login kind), the
// scriptable engine with synchronous events, and helpers that answer the
// prompts by clicks.
#include <algorithm>
#include <string>
#include <vector>

#include "../shell/host_fixture.h"
#include "../ui/tip_fixture.h"
#include "QNStatusBarView.h"
#include "QNVideoView.h"
#include "TalvenorApp.h"
#include "TipDialogTemplates.h"
#include "WndMessages.h"
#include "vorlatic_control.h"
#include "winbase/clock.h"
#include "winui/toplevels.h"

namespace livetest {

namespace ctl = vorlatic::control;

// The engine functions called since the last clear, in order.
inline std::vector<std::string> Calls() {
  std::vector<std::string> out;
  for (const auto& c : ctl::Journal()) out.push_back(c.function);
  return out;
}
inline size_t CountCalls(const std::string& function) {
  size_t n = 0;
  for (const auto& c : ctl::Journal()) n += c.function == function;
  return n;
}
// Both were called, the first one earlier.
inline bool CalledBefore(const std::string& first, const std::string& second) {
  std::vector<std::string> calls = Calls();
  auto a = std::find(calls.begin(), calls.end(), first);
  auto b = std::find(calls.begin(), calls.end(), second);
  return a != calls.end() && b != calls.end() && a < b;
}
inline std::string ArgsOf(const std::string& function) {
  std::string last;
  for (const auto& c : ctl::Journal())
    if (c.function == function) last = c.args;
  return last;
}

// The modal prompt now open (the active window when it is one), or null.
inline HWND OpenPrompt() {
  HWND h = ::GetActiveWindow();
  return h && ::GetDlgItem(h, IDC_TIP_TEXT) ? h : nullptr;
}
inline void ClickItem(HWND dlg, int id) {
  HWND b = ::GetDlgItem(dlg, id);
  RECT r{};
  ::GetClientRect(b, &r);
  test::Click(b, POINT{r.right / 2, r.bottom / 2});
}

// The layered top-level window over the whole screen: the annotation board
// of a screen share; null while there is none.
inline HWND AnnotationBoard() {
  const int w = ::GetSystemMetrics(SM_CXSCREEN), h = ::GetSystemMetrics(SM_CYSCREEN);
  for (const auto& s : winui::TopLevelStates())
    if ((s.exStyle & WS_EX_LAYERED) && s.rect.left == 0 && s.rect.top == 0 && s.rect.right == w &&
        s.rect.bottom == h && (s.style & WS_VISIBLE))
      return s.hwnd;
  return nullptr;
}

class LiveTest : public hosttest::HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    ctl::Reset();
    ctl::SetSynchronousEvents(true);
    app_ = std::make_unique<CTalvenorApp>();
    frame_ = std::make_unique<uitest::FrameHolder>();
    ASSERT_TRUE(bar_.CreatePane(frame_->frame, 11, CRect(0, 700, 1280, 740)));
  }
  void TearDown() override {
    if (view_.m_hWnd) view_.DestroyWindow();
    if (bar_.m_hWnd) bar_.DestroyWindow();
    frame_.reset();
    app_.reset();
    ctl::Reset();
    HostTest::TearDown();
  }
  void CreateView() {
    ASSERT_TRUE(view_.CreatePane(frame_->frame, IDC_VIDEO_VIEW, CRect(0, 60, 250, 260)));
    view_.InitVideoLive();
    ctl::Settle();
    ctl::ClearJournal();
  }
  void SetLoginKind(int kind) { app_->LoginKind = kind; }
  // The service's start result, as the shell's dispatch posts it.
  void StartResult() {
    view_.PostMessage(WM_START_WEBCAST_SUCCESS);
    test::RunUntilIdle();
    ctl::Settle();
  }
  void Event(int event, void* payload = nullptr) {
    ctl::EmitEvent(event, payload);
    ctl::Settle();
  }
  bool ShadeShown() {
    return view_.GetShadeDlg()->m_hWnd && view_.GetShadeDlg()->IsWindowVisible();
  }
  bool StartButtonShows(UINT bitmap) { return StripShows(view_.GetStartButton()->m_hWnd, bitmap); }
  bool SourceButtonShows(UINT bitmap) {
    return StripShows(view_.GetSourceButton()->m_hWnd, bitmap);
  }
  bool StripShows(HWND button, UINT bitmap) {
    // Either frame: each click shows the strip's other one.
    test::RunUntilIdle();
    test::Image shot = test::Snapshot(button), strip;
    if (!test::LoadPng(winbase::ProgramFolder() + "/res/bitmap/" + std::to_string(bitmap) + ".png",
                       &strip))
      return false;
    for (int frame = 0; frame < 2; ++frame) {
      int bad = 0;
      for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 97; ++x) bad += shot.Pixel(x, y) != strip.Pixel(frame * 97 + x, y);
      if (bad == 0) return true;
    }
    return false;
  }

  std::unique_ptr<CTalvenorApp> app_;
  std::unique_ptr<uitest::FrameHolder> frame_;
  CQNStatusBarView bar_;
  CQNVideoView view_;
};

}  // namespace livetest
