// A pen stroke on the full-HD annotation overlay with 50 strokes already on
// it: every mouse move repaints all strokes, pushes the screen-sized bitmap
// to the layered window and the desktop is composed again. The parts are
// measured on their own as well, to see where the time goes.
#include <benchmark/benchmark.h>

#include <cmath>

#include "Drastelle.h"
#include "drastelle_api.h"
#include "winbase/debug.h"
#include "winui/layer.h"
#include "winui/test.h"

namespace {

using drastelle::CAnnotCanvas;
using drastelle::drastInstance;

constexpr int kStrokes = 50;
constexpr int kPointsPerStroke = 100;
constexpr int kMoves = 500;

// A desktop of a few windows under the overlay, 50 scribbles on it and the
// pen tool chosen, as the presenter would have it after a while.
struct Overlay {
  Overlay() {
    winbase::SetDebugOutputSink([](const std::string&) {});  // the log is not measured
    test::Init();
    for (int i = 0; i < 4; ++i) {
      HWND h = CreateWindowExW(0, AfxRegisterWndClass(0), L"", WS_POPUP | WS_VISIBLE, 100 * i,
                               80 * i, 1000, 700, nullptr, nullptr, nullptr, nullptr);
      test::Fill(h, 0xFF000000u | (0x203040u * (i + 1)));
    }
    CDrastelle::init();
    CDrastelle::CreateWhiteboard(WBTYPE_ANNOTATION, nullptr);
    CDrastelle::SetUseToolsType(WBTOOL_PEN, 0);
    CAnnotCanvas& c = Canvas();
    for (int s = 0; s < kStrokes; ++s) {
      const int x0 = 60 + (s % 10) * 180, y0 = 80 + (s / 10) * 200;
      c.BeginStroke(x0, y0);
      for (int i = 1; i < kPointsPerStroke; ++i)
        c.m_pCurrent->points.push_back(
            {x0 + i, y0 + int(std::lround(40.0 * std::sin(i * 0.15 + s)))});
      c.m_pCurrent = nullptr;
    }
    c.Redraw(Hwnd());
    test::RunUntilIdle();
  }
  ~Overlay() {
    CDrastelle::unInit();
    test::Init();
    winbase::SetDebugOutputSink({});
  }
  static HWND Hwnd() { return drastInstance->annot.GetSafeHwnd(); }
  static CAnnotCanvas& Canvas() { return drastInstance->annot.m_canvas; }
  // Where the n-th move of the stroke goes: a long wave across the screen.
  static POINT Move(int n) {
    return {100 + n * 3, 540 + int(std::lround(200.0 * std::sin(n * 0.05)))};
  }
};

// The whole cost of one mouse move, as the presenter's screen sees it.
void BM_PenMove(benchmark::State& state) {
  Overlay o;
  winui::ScreenImage screen;
  test::MoveTo(Overlay::Move(0));
  test::Press();
  test::RunUntilIdle();
  int n = 1;
  for (auto _ : state) {
    test::MoveTo(Overlay::Move(n++));
    test::RunUntilIdle();
    winui::ComposeScreen(&screen);
    benchmark::DoNotOptimize(screen.pixels.data());
  }
  test::Release();
  test::RunUntilIdle();
  // Every move must have reached the stroke: 1 + 500 moves + the button-up.
  state.counters["points"] = double(Overlay::Canvas().m_strokes.back()->points.size());
}
BENCHMARK(BM_PenMove)->Iterations(kMoves)->Unit(benchmark::kMillisecond);

// Clearing the surface and drawing the 50 strokes through GDI+.
void BM_DrawStrokes(benchmark::State& state) {
  Overlay o;
  CAnnotCanvas& c = Overlay::Canvas();
  for (auto _ : state) {
    c.m_pGraphics->Clear(Gdiplus::Color(0x01000000u));
    for (auto& s : c.m_strokes) c.DrawStroke(s.get());
  }
}
BENCHMARK(BM_DrawStrokes)->Unit(benchmark::kMillisecond);

// Clearing only: one full-screen fill.
void BM_ClearSurface(benchmark::State& state) {
  Overlay o;
  for (auto _ : state) Overlay::Canvas().m_pGraphics->Clear(Gdiplus::Color(0x01000000u));
}
BENCHMARK(BM_ClearSurface)->Unit(benchmark::kMillisecond);

// Pushing the screen-sized bitmap to the layered window.
void BM_PushBitmap(benchmark::State& state) {
  Overlay o;
  CAnnotCanvas& c = Overlay::Canvas();
  HWND hwnd = Overlay::Hwnd();
  POINT pos{0, 0}, src{0, 0};
  SIZE size{1920, 1080};
  BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  for (auto _ : state)
    ::UpdateLayeredWindow(hwnd, nullptr, &pos, &size, c.m_hMemDC, &src, 0, &blend, ULW_ALPHA);
}
BENCHMARK(BM_PushBitmap)->Unit(benchmark::kMillisecond);

// Composing the desktop with the overlay on top, after the annotation
// changed: each iteration first adds a point to the last stroke and pushes the
// overlay again (not timed). Composing an unchanged screen would compose
// nothing.
void BM_Compose(benchmark::State& state) {
  Overlay o;
  winui::ScreenImage screen;
  winui::ComposeScreen(&screen);
  CAnnotCanvas& c = Overlay::Canvas();
  int n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const POINT p = Overlay::Move(n++ % kMoves);
    c.m_strokes.back()->points.push_back({p.x, p.y});
    c.Redraw(Overlay::Hwnd());
    test::RunUntilIdle();
    state.ResumeTiming();
    winui::ComposeScreen(&screen);
    benchmark::DoNotOptimize(screen.pixels.data());
  }
}
// A fixed count: the untimed redraw of each iteration costs more than the
// composition, so a time-based count would take minutes.
BENCHMARK(BM_Compose)->Iterations(200)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
