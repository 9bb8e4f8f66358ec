#pragma once
// A fresh desktop with the main frame registered where the program has it,
// a way to read what the boxes log, and the pictures' folder.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "MainFrame.h"
#include "Ostrel.h"
#include "QNActorView.h"
#include "QNWndMgr.h"
#include "ui_files.h"
#include "winbase/codepage.h"
#include "winbase/process.h"
#include "winui/test.h"

// Rectangles read as (l, t)-(r, b) in failures.
inline void PrintTo(const CRect& r, std::ostream* os) {
  *os << "(" << r.left << ", " << r.top << ")-(" << r.right << ", " << r.bottom << ")";
}

namespace uitest {

// Once the file dialog the next click opens is idle: `path` typed into its
// name field, then Enter.
inline void TypeInNextFileDialog(const std::string& path) {
  test::WhenIdle([typed = winbase::Utf8ToWide(path)] {
    HWND files = ::GetActiveWindow();
    ::SetFocus(::GetDlgItem(files, 1104));
    ::SetWindowTextW(::GetDlgItem(files, 1104), L"");
    test::Type(typed);
    test::Key(VK_RETURN);
  });
}

// The log file of this test process: debug mode goes on for the object's
// life, and Text() gives what was written since it was made. The file lands
// in a folder of its own, chosen at the first capture, kept for the run and
// removed at its end.
class LogCapture {
 public:
  LogCapture() {
    static const std::string file = [] {
      static char dir[] = "/tmp/talvenor-log-XXXXXX";
      if (!mkdtemp(dir)) return std::string();
      std::string folder = dir;
      std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
      });
      const char* saved = getenv("XDG_STATE_HOME");
      std::string keep = saved ? saved : "";
      setenv("XDG_STATE_HOME", folder.c_str(), 1);
      COstrel::setDebugMode(true);
      ZephalDebugLog(ZEPHAL_LOG_DEBUG, "LogCapture", "start");
      COstrel::setDebugMode(false);
      if (saved)
        setenv("XDG_STATE_HOME", keep.c_str(), 1);
      else
        unsetenv("XDG_STATE_HOME");
      for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
        if (e.is_regular_file()) return e.path().string();
      return std::string();
    }();
    file_ = file;
    start_ = Read().size();
    COstrel::setDebugMode(true);
  }
  ~LogCapture() { COstrel::setDebugMode(false); }
  std::string Text() const { return Read().substr(start_); }
  bool Has(const std::string& piece) const { return Text().find(piece) != std::string::npos; }

 private:
  std::string Read() const {
    std::ifstream in(file_, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  std::string file_;
  size_t start_ = 0;
};

// The screen-sharing applet's annotation overlay covers the screen from the
// main frame's start, even while nothing is shared (black at alpha 1, a step
// darker on the screen's pixels): tests that compare exact screen pixels of
// other windows hide it.
inline void HideAnnotationOverlay() {
  ::EnumWindows(
      [](HWND w, LPARAM) -> BOOL {
        const LONG overlay = WS_EX_TOPMOST | WS_EX_LAYERED | WS_EX_TRANSPARENT;
        if ((::GetWindowLongW(w, GWL_EXSTYLE) & overlay) == overlay) ::ShowWindow(w, SW_HIDE);
        return TRUE;
      },
      0);
}

// The main frame at the program's size, registered; gone with the object.
class FrameHolder {
 public:
  explicit FrameHolder(CRect r = CRect(100, 100, 1380, 840)) {
    frame = new CMainFrame;
    frame->CreateEx(0, AfxRegisterWndClass(0, LoadCursorW(nullptr, IDC_ARROW)), L"维墨直播客户端",
                    WS_POPUP | WS_VISIBLE, r, nullptr, 0);
    hwnd = frame->m_hWnd;
    CQNWndMgr::GetInstance()->SetMainFrame(frame);
    // Only the frame is wanted here: its own panes stay out of the way of
    // the windows under test, and out of the registry.
    frame->GetChildView()->ShowWindow(SW_HIDE);
    ::EnableWindow(frame->GetChildView()->m_hWnd, FALSE);
    ::KillTimer(hwnd, 1);  // nor does it count online time
    // Nor does its participant list ask the service every 13 seconds.
    if (CQNActorView* actors = CQNWndMgr::GetInstance()->GetActorView())
      actors->StopActorsListRefresh();
  }
  ~FrameHolder() {
    CQNWndMgr::GetInstance()->SetMainFrame(nullptr);
    if (::IsWindow(hwnd)) ::DestroyWindow(hwnd);
    delete frame;  // destroyed, then deleted once
  }
  CMainFrame* frame;
  HWND hwnd = nullptr;
};

// The button strip frame `frame` of bitmap `id` matches the screen at `at`.
inline int StripMismatches(const test::Image& shot, UINT id, CPoint at, int frameWidth,
                           int height) {
  test::Image strip;
  if (!test::LoadPng(winbase::ProgramFolder() + "/res/bitmap/" + std::to_string(id) + ".png",
                     &strip))
    return -1;
  int bad = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < frameWidth; ++x)
      if (shot.Pixel(at.x + x, at.y + y) != strip.Pixel(x, y)) ++bad;
  return bad;
}

// Pastes `part` into `into` at (x, y).
inline void Paste(test::Image& into, const test::Image& part, int x, int y) {
  for (int py = 0; py < part.height; ++py)
    for (int px = 0; px < part.width; ++px) {
      int tx = x + px, ty = y + py;
      if (tx < 0 || ty < 0 || tx >= into.width || ty >= into.height) continue;
      std::copy_n(&part.rgba[size_t(py * part.width + px) * 4], 4,
                  &into.rgba[size_t(ty * into.width + tx) * 4]);
    }
}

// The screen under a window.
inline test::Image Crop(const test::Image& shot, const CRect& r) {
  test::Image out{r.Width(), r.Height(), std::vector<uint8_t>(size_t(r.Width()) * r.Height() * 4)};
  for (int y = 0; y < r.Height(); ++y)
    for (int x = 0; x < r.Width(); ++x) {
      uint32_t p = shot.Pixel(r.left + x, r.top + y);
      uint8_t* d = &out.rgba[size_t(y * r.Width() + x) * 4];
      d[0] = uint8_t(p >> 16), d[1] = uint8_t(p >> 8), d[2] = uint8_t(p), d[3] = uint8_t(p >> 24);
    }
  return out;
}

inline test::Image Blank(int w, int h, uint32_t argb) {
  test::Image img{w, h, std::vector<uint8_t>(size_t(w) * h * 4)};
  for (size_t i = 0; i < img.rgba.size(); i += 4) {
    img.rgba[i] = uint8_t(argb >> 16), img.rgba[i + 1] = uint8_t(argb >> 8);
    img.rgba[i + 2] = uint8_t(argb), img.rgba[i + 3] = uint8_t(argb >> 24);
  }
  return img;
}

}  // namespace uitest
