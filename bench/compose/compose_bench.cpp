// Composition of a full-HD desktop of 11 windows (nine overlapping opaque
// ones, one with a rounded region, a full-screen layered overlay on top):
// composed whole, and brought up to date after one 200x200 window moved or
// was painted (the change itself and the composition, together); and the
// cost of pushing a full-screen layered image (what the screen annotation
// does on every mouse move).
#include <benchmark/benchmark.h>

#include <vector>

#include "bench_windows.h"
#include "winui/layer.h"
#include "winui/test.h"
#include "winuser.h"

namespace {

LRESULT Proc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(h, &ps);
    // A colour of its own each paint, so every paint changes what is shown.
    static COLORREF colour = 0;
    colour = (colour + 0x030507) & 0xFFFFFF;
    HBRUSH brush = CreateSolidBrush(colour);
    FillRect(dc, &ps.rcPaint, brush);
    DeleteObject(brush);
    EndPaint(h, &ps);
    return 0;
  }
  return DefWindowProcW(h, m, w, l);
}

const wchar_t* BenchClass() { return BenchWindowClass(L"BenchWnd", Proc); }

struct Desktop {
  HWND overlay = nullptr;
  std::vector<uint32_t> image = std::vector<uint32_t>(1920 * 1080, 0x01000000u);

  Desktop() {
    test::Init();
    for (int i = 0; i < 9; ++i) {
      HWND h = CreateWindowExW(0, BenchClass(), L"", WS_POPUP | WS_VISIBLE, 60 * i, 40 * i, 900,
                               700, nullptr, nullptr, nullptr, nullptr);
      test::Fill(h, 0xFF000000u | (0x1F2937u * (i + 1)));
    }
    if (auto* rgnTarget = CreateWindowExW(0, BenchClass(), L"", WS_POPUP | WS_VISIBLE, 1000, 600,
                                          400, 300, nullptr, nullptr, nullptr, nullptr))
      SetWindowRgn(rgnTarget, CreateRoundRectRgn(0, 0, 400, 300, 8, 8), FALSE);
    overlay = CreateWindowExW(WS_EX_LAYERED | WS_EX_TOPMOST | WS_EX_TOOLWINDOW, BenchClass(), L"",
                              WS_POPUP | WS_VISIBLE, 0, 0, 1920, 1080, nullptr, nullptr, nullptr,
                              nullptr);
    for (int y = 300; y < 320; ++y)
      for (int x = 200; x < 1700; ++x) image[y * 1920 + x] = 0xFFFF0000u;  // a stroke
    Push();
  }
  ~Desktop() { test::Init(); }
  void Push() {
    winui::LayeredImage img{
        reinterpret_cast<const uint8_t*>(image.data()), 1920, 1080, 1920 * 4, {0, 0}};
    BLENDFUNCTION bf{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    POINT pt{0, 0};
    SIZE sz{1920, 1080};
    winui::UpdateLayeredWindowImage(overlay, &pt, &sz, img, 0, &bf, ULW_ALPHA);
  }
};

void BM_ComposeFullScreen(benchmark::State& state) {
  Desktop d;
  winui::ScreenImage screen;
  winui::ComposeScreen(&screen);
  for (auto _ : state) {
    screen.composed = {};  // forgets what it holds: composed whole
    winui::ComposeScreen(&screen);
    benchmark::DoNotOptimize(screen.pixels.data());
  }
  state.counters["fps"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ComposeFullScreen)->Unit(benchmark::kMillisecond);

// One 200x200 window among the others changes: moved by 10 pixels (arg 0)
// or painted all over (arg 1); then the screen is brought up to date.
void BM_ComposeSmallWindowChange(benchmark::State& state) {
  Desktop d;
  HWND small = CreateWindowExW(0, BenchClass(), L"", WS_POPUP | WS_VISIBLE, 700, 400, 200, 200,
                               nullptr, nullptr, nullptr, nullptr);
  UpdateWindow(small);
  winui::ScreenImage screen;
  winui::ComposeScreen(&screen);
  int n = 0;
  for (auto _ : state) {
    if (state.range(0) == 0) {
      SetWindowPos(small, nullptr, 700 + (++n % 2) * 10, 400, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
    } else {
      InvalidateRect(small, nullptr, FALSE);
      UpdateWindow(small);
    }
    winui::ComposeScreen(&screen);
    benchmark::DoNotOptimize(screen.pixels.data());
  }
  DestroyWindow(small);
}
BENCHMARK(BM_ComposeSmallWindowChange)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_UpdateLayeredWindowFullScreen(benchmark::State& state) {
  Desktop d;
  for (auto _ : state) d.Push();
}
BENCHMARK(BM_UpdateLayeredWindowFullScreen)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
