// The scriptable engine's preview frames: what each source shows in the
// display window, when the source type's preview window gets them too, and
// that a stop gives the windows their own picture back.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>

#include "Vorlatic.h"
#include "temp_home.h"
#include "vorlatic_control.h"
#include "winbase/clock.h"
#include "winui/test.h"
#include "winuser.h"

namespace {

namespace ctl = vorlatic::control;

// A 2 by 2 BMP of one colour.
void WriteBmp(const std::string& path, uint8_t r, uint8_t g, uint8_t b) {
  auto le = [](uint32_t v, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += char(v >> (8 * i));
    return s;
  };
  std::string px;
  for (int row = 0; row < 2; ++row)
    px += std::string{char(b), char(g), char(r), char(b), char(g), char(r), 0, 0};
  std::string bmp = "BM" + le(54 + px.size(), 4) + le(0, 4) + le(54, 4) + le(40, 4) + le(2, 4) +
                    le(2, 4) + le(1, 2) + le(24, 2) + le(0, 4) + le(px.size(), 4) + le(2835, 4) +
                    le(2835, 4) + le(0, 4) + le(0, 4) + px;
  std::ofstream(path, std::ios::binary) << bmp;
}

LRESULT BlackProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(h, &ps);
    RECT r;
    GetClientRect(h, &r);
    HBRUSH black = CreateSolidBrush(RGB(0, 0, 0));
    FillRect(dc, &r, black);
    DeleteObject(black);
    EndPaint(h, &ps);
    return 0;
  }
  return DefWindowProcW(h, m, w, l);
}

HWND Window(int x, int y) {
  static ATOM atom = [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = BlackProc;
    wc.lpszClassName = L"FramesTarget";
    return RegisterClassExW(&wc);
  }();
  (void)atom;
  return CreateWindowExW(0, L"FramesTarget", L"", WS_POPUP | WS_VISIBLE, x, y, 160, 120, nullptr,
                         nullptr, nullptr, nullptr);
}

uint32_t Rgb(HWND h, int x, int y) {
  test::RunUntilIdle();
  return test::Snapshot(h).Pixel(x, y) & 0xFFFFFF;
}

class FramesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::Init();
    ctl::Reset();
    ctl::SetSynchronousEvents(true);
    zvlive_init();
    display_ = Window(600, 400);
    preview_ = Window(800, 400);
    zvlive_set_display(display_, true);
  }
  void TearDown() override {
    zvlive_set_display(nullptr, false);
    for (int t = 0; t < 4; ++t) zvlive_set_preview_hwnd(nullptr, _liveMediaSrc_type(t), false);
    ctl::Reset();
    test::Init();
  }
  void Start(int type, int id, const std::string& path, _Screen_Capture_Rect rect = {}) {
    path_ = path;
    _liveMediaSrc_info s{};
    s.srcType = type;
    s.srcId = id;
    s.x = rect.x, s.y = rect.y, s.w = rect.w, s.h = rect.h;
    s.filePath = path_.empty() ? nullptr : path_.data();
    zvlive_start_media(s);
    ctl::Settle();
  }
  testsupport::TempHome home_;
  HWND display_ = nullptr, preview_ = nullptr;
  std::string path_;
};

TEST_F(FramesTest, EachSourceShowsItsPicture) {
  const std::string red = home_.path() + "/red.bmp", green = home_.path() + "/green.bmp";
  WriteBmp(red, 255, 0, 0);
  WriteBmp(green, 0, 255, 0);
  WriteBmp(home_.path() + "/silent.bmp", 255, 0, 0);  // opens, but delivers nothing
  HWND blue = Window(0, 0);                           // what the screen capture sees
  test::RunUntilIdle();
  test::Fill(blue, 0xFF0000FF);
  zvlive_set_mute_pic_path(green.c_str());
  ctl::SetSilentFile(home_.path() + "/silent.bmp");
  struct Case {
    int type;
    std::string path;
    uint32_t centre;  // 0: a pattern of many colours
  };
  const Case cases[] = {
      {3, red, 0xFF0000}, {3, home_.path() + "/silent.bmp", 0x00FF00},  // silent: the mute picture
      {0, "", 0x0000FF},  // the screen inside the rectangle
      {1, "", 0},         {2, home_.path() + "/a.mp4", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    Start(c.type, 0, c.path, {20, 20, 100, 80});
    if (c.centre) {
      EXPECT_EQ(Rgb(display_, 80, 60), c.centre);
    } else {
      std::set<uint32_t> colours;
      for (int x = 2; x < 160; x += 20) colours.insert(Rgb(display_, x, 110));
      EXPECT_GE(colours.size(), 6u);
    }
    zvlive_stop_media();
    EXPECT_EQ(Rgb(display_, 80, 60), 0x000000u);  // the window's own paint again
  }
  DestroyWindow(blue);
}

TEST_F(FramesTest, PreviewWindowNeedsItsFlagAndItsMode) {
  struct Case {
    bool flag, mode;
  };
  for (Case c : {Case{true, true}, Case{false, true}, Case{true, false}}) {
    SCOPED_TRACE(testing::Message() << c.flag << c.mode);
    zvlive_set_preview_hwnd(preview_, LiveMediaSrc_Camera, c.flag);
    zvlive_control_preview_mode(c.mode, LiveMediaSrc_Camera);
    uint64_t before = ctl::FramesPresented(preview_), shown = ctl::FramesPresented(display_);
    Start(1, 0, "");
    test::Advance(1000 / 15);
    ctl::Settle();
    EXPECT_EQ(ctl::FramesPresented(display_), shown + 2);
    EXPECT_EQ(ctl::FramesPresented(preview_) - before, c.flag && c.mode ? 2u : 0u);
    zvlive_stop_media();
  }
  zvlive_control_preview_mode(true, LiveMediaSrc_Camera);
}

}  // namespace
