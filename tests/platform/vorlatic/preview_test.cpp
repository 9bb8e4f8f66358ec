// The preview on the real machine: the frames of the running source painted
// into the caller's windows, and the windows' own painting back once the
// source stops.
#include "preview.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Vorlatic.h"
#include "event_recorder.h"
#include "temp_home.h"
#include "vorlatic_control.h"
#include "winbase/process.h"
#include "wingdi.h"
#include "winui/test.h"
#include "winuser.h"

namespace ctl = vorlatic::control;

namespace {

constexpr uint32_t kIdleGrey = 0xFF5A5A5A;  // what the window paints by itself

LRESULT IdleProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT r;
    GetClientRect(hwnd, &r);
    HBRUSH grey = CreateSolidBrush(RGB(0x5A, 0x5A, 0x5A));
    FillRect(dc, &r, grey);
    DeleteObject(grey);
    EndPaint(hwnd, &ps);
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

HWND MakeWindow(int x, int y, int w, int h) {
  static bool registered = false;
  if (!registered) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = IdleProc;
    wc.lpszClassName = L"PreviewSurface";
    RegisterClassW(&wc);
    registered = true;
  }
  return CreateWindowExW(0, L"PreviewSurface", L"", WS_POPUP | WS_VISIBLE, x, y, w, h, nullptr,
                         nullptr, nullptr, nullptr);
}

// A picture whose left half has one colour and right half another (0xRRGGBB).
std::string WriteHalves(const std::string& path, uint32_t left, uint32_t right) {
  test::Image image;
  image.width = 320;
  image.height = 240;
  image.rgba.resize(320 * 240 * 4);
  for (int y = 0; y < 240; ++y)
    for (int x = 0; x < 320; ++x) {
      uint8_t* p = &image.rgba[(y * 320 + x) * 4];
      uint32_t c = x < 160 ? left : right;
      p[0] = static_cast<uint8_t>(c >> 16);
      p[1] = static_cast<uint8_t>(c >> 8);
      p[2] = static_cast<uint8_t>(c);
      p[3] = 255;
    }
  image.SavePng(path);
  return path;
}

bool Reddish(uint32_t argb) { return ((argb >> 16) & 0xFF) > 180 && (argb & 0xFF) < 70; }
bool Bluish(uint32_t argb) { return (argb & 0xFF) > 180 && ((argb >> 16) & 0xFF) < 70; }

TEST(FfmpegPreviewTest,
     FramesAndTheMutePicturePaintTheDisplayAndPreviewWindowsUntilTheSourceStops) {
  testsupport::TempHome home;
  test::InitOptions options;
  options.virtualClock = false;
  options.screen = {800, 400};
  test::Init(options);
  ctl::UseRealMachine();
  HWND display = MakeWindow(20, 20, 400, 300);
  HWND dialog = MakeWindow(460, 20, 200, 150);
  HWND other = MakeWindow(460, 200, 200, 150);  // a preview of another kind of source
  ASSERT_TRUE(display && dialog && other);
  // Stored before the engine runs.
  ASSERT_EQ(zvlive_set_display(display, true), 0);
  ASSERT_EQ(zvlive_set_preview_hwnd(dialog, LiveMediaSrc_Picture, true), 0);
  ASSERT_EQ(zvlive_set_preview_hwnd(other, LiveMediaSrc_MediaFile, true), 0);
  ASSERT_EQ(zvlive_init(), 0);
  std::string picture = WriteHalves(home.path() + "/halves.png", 0xDC1414, 0x1414DC);
  _liveMediaSrc_info source{};
  source.srcType = LiveMediaSrc_Picture;
  source.videoWidth = 320;
  source.videoHeight = 240;
  source.frameRate = 25;
  source.filePath = picture.data();
  ASSERT_EQ(zvlive_start_media(source), 0);

  test::Image screen;
  auto showsFrame = [&] {
    screen = test::SnapshotScreen();
    return Reddish(screen.Pixel(60, 170)) && Bluish(screen.Pixel(380, 170)) &&
           Reddish(screen.Pixel(480, 95)) && Bluish(screen.Pixel(640, 95));
  };
  ASSERT_TRUE(test::PumpUntil(showsFrame)) << std::hex << screen.Pixel(60, 170);
  EXPECT_EQ(screen.Pixel(560, 275), kIdleGrey);  // not the running source's kind
  const char* env = std::getenv("TALVENOR_TEST_OUTPUT");
  std::string folder =
      env && *env ? std::string(env) : winbase::ProgramFolder() + "/../test-output";
  std::filesystem::create_directories(folder);
  EXPECT_TRUE(screen.SavePng(folder + "/vorlatic_preview.png"));

  // The dialog's preview turned off: it paints by itself again.
  ASSERT_EQ(zvlive_control_preview_mode(false, LiveMediaSrc_Picture), 0);
  ASSERT_TRUE(test::PumpUntil([&] {
    screen = test::SnapshotScreen();
    return screen.Pixel(480, 95) == kIdleGrey && Reddish(screen.Pixel(60, 170));
  }));
  // Muted picture: the mute picture takes the frame's place, for the viewers too.
  std::string mute = WriteHalves(home.path() + "/mute.png", 0x14DC14, 0x14DC14);
  ASSERT_EQ(zvlive_set_mute_pic_path(mute.c_str()), 0);
  ASSERT_EQ(zvlive_mute_media(true, LiveMedia_Video), 0);
  auto greenish = [](uint32_t argb) { return ((argb >> 8) & 0xFF) > 180 && (argb & 0xFF) < 70; };
  ASSERT_TRUE(test::PumpUntil([&] {
    screen = test::SnapshotScreen();
    return greenish(screen.Pixel(60, 170)) && greenish(screen.Pixel(380, 170));
  }));
  ASSERT_EQ(zvlive_mute_media(false, LiveMedia_Video), 0);
  ASSERT_TRUE(test::PumpUntil([&] {
    screen = test::SnapshotScreen();
    return Reddish(screen.Pixel(60, 170));
  }));
  // No source: every window paints by itself.
  ASSERT_EQ(zvlive_stop_media(), 0);
  ASSERT_TRUE(test::PumpUntil([&] {
    screen = test::SnapshotScreen();
    return screen.Pixel(60, 170) == kIdleGrey && screen.Pixel(380, 170) == kIdleGrey;
  }));
  ctl::Reset();
  DestroyWindow(display);
  DestroyWindow(dialog);
  DestroyWindow(other);
}

// A frame is made only for a preview window that shows on the screen, at
// that window's size: none for a window slid off the screen's edge (as the
// share applet hides at the top), hidden, or under a minimised window.
TEST(FfmpegPreviewTest, AFrameIsWantedOnlyForAWindowOnTheScreenAtItsSize) {
  test::InitOptions options;
  options.screen = {800, 400};
  test::Init(options);
  HWND window = MakeWindow(20, 20, 200, 150);
  ASSERT_TRUE(window);
  vorlatic::Preview& preview = vorlatic::Preview::Instance();
  preview.SetTargets({window});
  // The window's first paint ends the paint the new target asked for.
  test::PumpUntil([&] {
    int w = 0, h = 0;
    return preview.WantsFrame(&w, &h);
  });
  struct Case {
    const char* what;
    int x, y;
    bool shown;
    bool wanted;
  } cases[] = {
      {"on the screen", 20, 20, true, true},
      {"partly off the top edge", 20, -100, true, true},
      {"slid off the top edge", 20, -150, true, false},
      {"off the right edge", 800, 20, true, false},
      {"hidden", 20, 20, false, false},
  };
  for (const Case& c : cases) {
    SetWindowPos(window, nullptr, c.x, c.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    ShowWindow(window, c.shown ? SW_SHOWNA : SW_HIDE);
    int w = 0, h = 0;
    EXPECT_EQ(preview.WantsFrame(&w, &h), c.wanted) << c.what;
    if (c.wanted) {
      EXPECT_EQ(w, 200) << c.what;
      EXPECT_EQ(h, 150) << c.what;
    }
  }
  preview.SetTargets({});
  DestroyWindow(window);
}

}  // namespace
