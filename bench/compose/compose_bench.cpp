// Composition of a full-HD desktop and the cost of pushing a full-screen
// layered image (what the screen annotation does on every mouse move).
#include <benchmark/benchmark.h>

#include <vector>

#include "winui/layer.h"
#include "winui/test.h"
#include "winuser.h"

namespace {

LRESULT Proc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcW(h, m, w, l); }

const wchar_t* BenchClass() {
  static ATOM atom = [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = Proc;
    wc.lpszClassName = L"BenchWnd";
    return RegisterClassExW(&wc);
  }();
  (void)atom;
  return L"BenchWnd";
}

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
  for (auto _ : state) {
    winui::ComposeScreen(&screen);
    benchmark::DoNotOptimize(screen.pixels.data());
  }
  state.counters["fps"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ComposeFullScreen)->Unit(benchmark::kMillisecond);

void BM_UpdateLayeredWindowFullScreen(benchmark::State& state) {
  Desktop d;
  for (auto _ : state) d.Push();
}
BENCHMARK(BM_UpdateLayeredWindowFullScreen)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
