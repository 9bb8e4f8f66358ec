// A type-0 message box from DoModal until the screen holding it has been
// composed once: cold (the run's first box: templates, fonts, strips and the
// close icon loaded for the first time) and warm.
#include <benchmark/benchmark.h>

#include <chrono>

#include "TipInfoDlg.h"
#include "winui/layer.h"
#include "winui/test.h"

namespace {

using Clock = std::chrono::steady_clock;

// Seconds from DoModal to the first composed screen with the box on it.
double OneBox() {
  CTipInfoDlg box;
  box.InitDlgInfo(L"您确定结束直播？", L"提示", 0);
  Clock::time_point shown;
  test::WhenIdle([&] {
    winui::ScreenImage screen;
    winui::ComposeScreen(&screen);
    benchmark::DoNotOptimize(screen.pixels.data());
    shown = Clock::now();
    box.EndDialog(IDOK);
  });
  Clock::time_point start = Clock::now();
  box.DoModal();
  return std::chrono::duration<double>(shown - start).count();
}

void BM_TipBoxCold(benchmark::State& state) {
  for (auto _ : state) state.SetIterationTime(OneBox());
}
BENCHMARK(BM_TipBoxCold)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_TipBoxWarm(benchmark::State& state) {
  OneBox();
  for (auto _ : state) state.SetIterationTime(OneBox());
}
BENCHMARK(BM_TipBoxWarm)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  test::Init();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
