// The participant list in a 400 x 600 dialog (row height 28, three columns,
// header off): one wheel notch until the screen is composed again, at 10,000
// rows and at 100, and the dialog's first paint from Create to the first
// composed frame with the skin images decoded on the way.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "PathFunctions.h"
#include "SkinListCtrl.h"
#include "SkinManager.h"
#include "winui/layer.h"
#include "winui/test.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Dialog {
  CWnd frame;
  CSkinListCtrl list;

  explicit Dialog(int rows) {
    frame.CreateEx(0, AfxRegisterWndClass(0), L"参与者", WS_POPUP | WS_VISIBLE,
                   CRect(100, 100, 500, 700), nullptr, 0);
    list.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 400, 600), &frame, 1001);
    list.SetHoverItemImage(L"ListCtrl\\listitem_even.png");
    list.SetSelectedItemImage(L"ListCtrl\\listitem_even.png");
    list.ShowHeader(FALSE);
    list.SetItemHeight(28);
    list.SetImageSize(30, 15);
    list.InsertColumn(L"", nullptr, DT_LEFT, 180);
    list.InsertColumn(L"禁止发言", nullptr, DT_CENTER, 62);
    list.InsertColumn(L"", nullptr, DT_CENTER, 30);
    for (int i = 0; i < rows; ++i) {
      const std::string id = "user" + std::to_string(i);
      list.AddItem(CString(("学生 " + std::to_string(i)).c_str()), L"禁止发言", L"踢出", nullptr,
                   FALSE, DT_LEFT, id.c_str());
    }
  }
  ~Dialog() {
    list.DestroyWindow();
    frame.DestroyWindow();
  }
};

void StartSkin() {
  CreateSkinManager();
  GetSkinManager()->SetSkinFolder((GetExeDirectory() + L"skins/").c_str());
  GetSkinManager()->LoadSkinConfig();
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void Report(benchmark::State& state, std::vector<double>& samples) {
  if (samples.empty()) return;
  std::sort(samples.begin(), samples.end());
  state.counters["median_ms"] = samples[samples.size() / 2];
  state.counters["worst_ms"] = samples.back();
}

void BM_WheelNotchUntilComposed(benchmark::State& state) {
  test::Init();
  StartSkin();
  {
    Dialog dialog(int(state.range(0)));
    winui::ScreenImage screen;
    test::RunUntilIdle();
    winui::ComposeScreen(&screen);
    dialog.list.SetFocus();
    test::MoveTo(dialog.list.m_hWnd, {100, 300});
    test::RunUntilIdle();
    std::vector<double> samples;
    int step = 0, deepest = 0;
    for (auto _ : state) {
      // Down for a while, then back up, so the list never sits at an end.
      const int delta = (step++ / 50) % 2 ? 120 : -120;
      const auto start = Clock::now();
      test::Wheel(delta);
      test::RunUntilIdle();
      winui::ComposeScreen(&screen);
      const auto took = Clock::now() - start;
      state.SetIterationTime(std::chrono::duration<double>(took).count());
      samples.push_back(Ms(took));
      deepest = std::min(deepest, dialog.list.GetVertOffset());
    }
    if (deepest == 0) state.SkipWithError("the wheel did not scroll the list");
    Report(state, samples);
  }
  DestroySkinManager();
  test::Init();
}
BENCHMARK(BM_WheelNotchUntilComposed)
    ->Arg(10000)
    ->Arg(100)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_FirstPaint(benchmark::State& state) {
  test::Init();
  std::vector<double> samples;
  winui::ScreenImage screen;
  for (auto _ : state) {
    // A fresh skin cache: every image is decoded again.
    StartSkin();
    const auto start = Clock::now();
    auto dialog = std::make_unique<Dialog>(int(state.range(0)));
    test::RunUntilIdle();
    winui::ComposeScreen(&screen);
    const auto took = Clock::now() - start;
    state.SetIterationTime(std::chrono::duration<double>(took).count());
    samples.push_back(Ms(took));
    dialog.reset();
    DestroySkinManager();
  }
  Report(state, samples);
  test::Init();
}
BENCHMARK(BM_FirstPaint)->Arg(100)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
