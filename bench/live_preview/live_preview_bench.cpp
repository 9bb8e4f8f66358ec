// The local preview's cost per frame: a 1280x720 camera frame presented to a
// window, the window's paint (into the video view's 250x140 surface and into
// a 1280x720 window), and the full-HD screen composition, beside a bare
// Cairo scale of the same frame. A 15 fps preview has 66 ms per frame; the
// budget for all of it is 16 ms.
// The screen source (BM_ScreenShare_1920x1080): the desktop shared as the
// presenter shares it, with a 1280x740 window where the main frame is, the
// screen-sharing applet shown at the top right and its annotation board over
// the whole screen. Each frame the screen is composed as the engine captures
// it, presented into the applet's preview and painted there, and composed
// again as the display shows it. A 30 fps share has 33 ms per frame.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cstdint>
#include <vector>

#include "QNShareAppletDlg.h"
#include "TalvenorApp.h"
#include "bench_windows.h"
#include "winui/layer.h"
#include "winui/test.h"
#include "winuser.h"

namespace {

constexpr int kW = 1280, kH = 720;

LRESULT Proc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_PAINT) {
    PAINTSTRUCT ps;
    BeginPaint(h, &ps);
    EndPaint(h, &ps);
    return 0;
  }
  return DefWindowProcW(h, m, w, l);
}

HWND Window(int w, int h) {
  return CreateWindowExW(0, BenchWindowClass(L"PreviewBench", Proc), L"", WS_POPUP | WS_VISIBLE, 0,
                         0, w, h, nullptr, nullptr, nullptr, nullptr);
}

// Colour bars with a band that moves by frame.
std::vector<uint8_t> Frame(int n) {
  static const uint32_t bars[] = {0xFFFFFFFF, 0xFFFFFF00, 0xFF00FFFF, 0xFF00FF00,
                                  0xFFFF00FF, 0xFFFF0000, 0xFF0000FF, 0xFF000000};
  std::vector<uint8_t> px(size_t(kW) * kH * 4);
  auto* p = reinterpret_cast<uint32_t*>(px.data());
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x)
      p[y * kW + x] = ((y + n * 8) % kH) < 24 ? 0xFF808080u : bars[x * 8 / kW];
  return px;
}

void PresentAndPaint(benchmark::State& state, int w, int h, bool compose) {
  test::Init();
  HWND win = Window(w, h);
  std::vector<uint8_t> frames[2] = {Frame(0), Frame(1)};
  winui::ScreenImage screen;
  int n = 0;
  for (auto _ : state) {
    winui::PresentVideoFrame(win, {frames[n++ & 1].data(), kW, kH, kW * 4});
    test::RunUntilIdle();
    if (compose) winui::ComposeScreen(&screen);
  }
  DestroyWindow(win);
  test::Init();
}

void BM_ScreenShare_1920x1080(benchmark::State& state) {
  test::Init();
  {
    CTalvenorApp app;
    HWND mainWindow = Window(1280, 740);
    CQNShareAppletDlg applet;
    applet.Create(IDD_SHARE_APPLET_DLG, nullptr);
    applet.ShowWindow(SW_SHOWNOACTIVATE);
    test::RunUntilIdle();
    HWND preview = applet.GetPreview()->m_hWnd;
    winui::ScreenImage captured, shown;
    winui::ComposeScreen(&shown);
    for (auto _ : state) {
      winui::ComposeScreen(&captured);
      winui::PresentVideoFrame(preview, {reinterpret_cast<const uint8_t*>(captured.pixels.data()),
                                         captured.width, captured.height, captured.width * 4});
      test::RunUntilIdle();
      winui::ComposeScreen(&shown);
    }
    RECT r{};
    ::GetClientRect(preview, &r);
    state.counters["preview_w"] = r.right;
    state.counters["preview_h"] = r.bottom;
    applet.DestroyWindow();
    DestroyWindow(mainWindow);
  }
  test::Init();
}

void BM_PresentPaint_Surface250x140(benchmark::State& s) { PresentAndPaint(s, 250, 140, false); }
void BM_PresentPaint_Window1280x720(benchmark::State& s) { PresentAndPaint(s, kW, kH, false); }
void BM_PresentPaintCompose_1920x1080(benchmark::State& s) { PresentAndPaint(s, kW, kH, true); }

// The same scale with Cairo alone: the floor the layer's paint compares with.
// At 250x140 it is a filtered scale, the work the paint does too. At
// 1280x720 the scale is 1, and Cairo then copies the frame unfiltered: that
// case stands for the cheapest way a frame of the window's own size can reach
// it, a copy, against which the paint's present and stretch is measured; it
// is not the same work.
void CairoScale(benchmark::State& state, int w, int h) {
  std::vector<uint8_t> px = Frame(0);
  cairo_surface_t* src =
      cairo_image_surface_create_for_data(px.data(), CAIRO_FORMAT_RGB24, kW, kH, kW * 4);
  cairo_surface_t* dst = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  for (auto _ : state) {
    cairo_t* cr = cairo_create(dst);
    cairo_scale(cr, double(w) / kW, double(h) / kH);
    cairo_set_source_surface(cr, src, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(dst);
  }
  cairo_surface_destroy(dst);
  cairo_surface_destroy(src);
}
void BM_CairoScale_250x140(benchmark::State& s) { CairoScale(s, 250, 140); }
void BM_CairoScale_1280x720(benchmark::State& s) { CairoScale(s, kW, kH); }

BENCHMARK(BM_PresentPaint_Surface250x140)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PresentPaint_Window1280x720)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PresentPaintCompose_1920x1080)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScreenShare_1920x1080)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CairoScale_250x140)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CairoScale_1280x720)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
