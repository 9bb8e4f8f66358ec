// A type-0 message box from DoModal until the screen holding it has been
// composed once. The figure is wall time; the counter cpu_ms is the process's
// CPU time over the same span, every thread counted (the font map sorts and
// matches fonts on threads of its own while the box waits).
//
// A cold case means something only as the first box of its process, so each
// refuses to run after another box: run one at a time with --benchmark_filter.
//   BM_TipBoxCold              nothing before the box: it also pays the start
//                              of the text system (fontconfig's configuration
//                              and caches, the font map, the face file) and
//                              the display's first screen buffer.
//   BM_TipBoxColdAfterStartUp  first what every run of the program has done
//                              before any box can show: a text measured in the
//                              stock GUI font (its first window has text) and
//                              one screen composed (the display composes into
//                              one buffer for the life of the process); that
//                              step's own cost is the counters startup_*. The
//                              box's fonts, strips, icon, template and window
//                              classes are still new to it.
//   BM_TipBoxWarm              boxes after the first.
#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>

#include "TipInfoDlg.h"
#include "bench_windows.h"
#include "process_cpu.h"
#include "winui/layer.h"
#include "winui/test.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Span {
  double wallMs = 0;
  double cpuMs = 0;
};

class Stopwatch {
 public:
  Span Read() const {
    return Span{std::chrono::duration<double, std::milli>(Clock::now() - wall_).count(),
                ProcessCpuMs() - cpu_};
  }

 private:
  Clock::time_point wall_ = Clock::now();
  double cpu_ = ProcessCpuMs();
};

// The display keeps its screen buffer from frame to frame; so does the bench.
winui::ScreenImage& Screen() {
  static winui::ScreenImage screen;
  return screen;
}

int g_boxes = 0;

// From DoModal to the first composed screen with the box on it.
Span OneBox() {
  ++g_boxes;
  CTipInfoDlg box;
  box.InitDlgInfo(L"您确定结束直播？", L"提示", 0);
  Span shown;
  Stopwatch watch;
  test::WhenIdle([&] {
    winui::ComposeScreen(&Screen());
    benchmark::DoNotOptimize(Screen().pixels.data());
    shown = watch.Read();
    box.EndDialog(IDOK);
  });
  box.DoModal();
  return shown;
}

// What the program has done before its first box: text drawn in a font the
// box does not use, a frame composed.
Span StartUp() {
  Stopwatch watch;
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
  SIZE size;
  GetTextExtentPoint32W(dc, L"Talvenor 登录", 11, &size);
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  winui::ComposeScreen(&Screen());
  return watch.Read();
}

bool FirstBox(benchmark::State& state) {
  if (g_boxes == 0) return true;
  state.SkipWithError("not the first box of the process: run it alone (--benchmark_filter)");
  return false;
}

void Record(benchmark::State& state, const Span& box) {
  state.SetIterationTime(box.wallMs / 1e3);
  state.counters["cpu_ms"] = box.cpuMs;
}

void BM_TipBoxCold(benchmark::State& state) {
  for (auto _ : state) {
    if (!FirstBox(state)) break;
    Record(state, OneBox());
  }
}
BENCHMARK(BM_TipBoxCold)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_TipBoxColdAfterStartUp(benchmark::State& state) {
  for (auto _ : state) {
    if (!FirstBox(state)) break;
    Span start = StartUp();
    Record(state, OneBox());
    state.counters["startup_wall_ms"] = start.wallMs;
    state.counters["startup_cpu_ms"] = start.cpuMs;
  }
}
BENCHMARK(BM_TipBoxColdAfterStartUp)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_TipBoxWarm(benchmark::State& state) {
  OneBox();
  double cpuMs = 0;
  for (auto _ : state) {
    Span box = OneBox();
    state.SetIterationTime(box.wallMs / 1e3);
    cpuMs += box.cpuMs;
  }
  state.counters["cpu_ms"] = benchmark::Counter(cpuMs, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_TipBoxWarm)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

WINDOW_BENCHMARK_MAIN()
