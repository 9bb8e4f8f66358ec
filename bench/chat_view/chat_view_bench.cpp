// The chat view (300 x 580) as the program makes it, its message view filled
// the way the chat bridge fills it: 1,000 lines posted one at a time (every
// fourth with a face; viewers, assistants, our own lines and notices), each
// shown, painted and one screen composed. Then the wheel over the message
// view, a notch at a time, to the top and back to the bottom, each notch
// painted and composed. Beside them, the floor: the lines one frame shows,
// laid out and drawn with bare Pango layouts on a surface of the view's size.
// Per step: wall time (median, 99th percentile, the worst and its index),
// for the lines their CPU time too, the paint alone for the wheel; and the
// time the view took to be made.
#include <benchmark/benchmark.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "QNChatView.h"
#include "QNWndMgr.h"
#include "WndMessages.h"
#include "bench_session.h"
#include "bench_windows.h"
#include "process_cpu.h"
#include "program_dui_app.h"
#include "richedit/SImRichEdit.h"
#include "winbase/codepage.h"
#include "winui/layer.h"
#include "winui/test.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kLines = 1000;

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The distribution of `samples` (in the order taken): median, 99th
// percentile, the worst and the index of the step that took it.
void Report(benchmark::State& state, const std::vector<double>& samples, const char* prefix = "") {
  if (samples.empty()) return;
  const auto worst = std::max_element(samples.begin(), samples.end());
  std::vector<double> sorted = samples;
  std::sort(sorted.begin(), sorted.end());
  const std::string p = prefix;
  state.counters[p + "median_ms"] = sorted[sorted.size() / 2];
  state.counters[p + "p99_ms"] = sorted[std::min(sorted.size() - 1, sorted.size() * 99 / 100)];
  state.counters[p + "worst_ms"] = *worst;
  state.counters[p + "worst_at"] = double(worst - samples.begin());
}

// Line i as the bridge hands it over.
ChatMsgInfo* MakeLine(int i) {
  static const wchar_t* const kTexts[] = {
      L"老师好",
      L"听得很清楚，谢谢老师",
      L"page 12 的第三题没看懂，能再讲一遍吗？",
      L"OK",
      L"这个公式是怎么推出来的呢 the second step is unclear to me",
      L"明白了~:b2~",
  };
  static const wchar_t* const kNames[] = {L"李同学", L"abcdefgh", L"王小明", L"学生42"};
  auto* info = new ChatMsgInfo;
  const int kind = i % 10;  // 7 viewers, 1 assistant, 1 own line, 1 own notice
  info->msgId = L"bench-" + std::to_wstring(i);
  info->time = L"10:" + std::to_wstring(10 + i % 50);
  info->msgType = kind == 9 ? 7 : 1;
  if (kind >= 8) {
    info->uid = winbase::Utf8ToWide(COstrel::getUid());
    info->nickname = L"Tea";
    info->role = 1;
  } else {
    info->uid = L"u" + std::to_wstring(i % 37);
    info->nickname = kind == 7 ? L"助教小王" : kNames[i % 4];
    info->role = kind == 7 ? 4 : 3;
  }
  info->text = kTexts[i % 6];
  if (i % 4 == 0) info->text += L" ~:a" + std::to_wstring(i % 10) + L"~";
  return info;
}

struct World : BenchSession {
  std::unique_ptr<dui::SApplication> dui = chatviewtest::MakeProgramDuiApp();
  CQNChatView view;
  winui::ScreenImage screen;
  // The visible lines' texts at one frame of the wheel, for the floor.
  std::vector<std::string> frameTexts;
  SIZE viewSize{0, 0};
  // Making the chat view, its fonts looked up.
  double createMs = 0;

  World() : BenchSession("chat_view_bench") {
    const auto start = Clock::now();
    view.CreateEx(0, nullptr, L"", WS_POPUP | WS_VISIBLE, CRect(400, 100, 700, 680), nullptr, 0);
    test::RunUntilIdle();
    createMs = MsSince(start);
    // The display composes the whole screen at its first frame, as the
    // program starts, and then only what changed: so does this screen
    // image, before the first line.
    Compose();
  }
  ~World() {
    view.DestroyWindow();
    test::RunUntilIdle();
    CQNWndMgr::ReleaseInstance();
    dui.reset();
  }
  SImRichEdit* Edit() {
    return view.GetRichEidtMgr()->GetRecvEdit()->FindChildByName2<SImRichEdit>(L"re-message");
  }
  void Compose() {
    winui::ComposeScreen(&screen);
    benchmark::DoNotOptimize(screen.pixels.data());
  }
  // The paragraphs of text the message view shows now.
  std::vector<std::string> VisibleTexts() {
    int firstChar = 0, lastChar = 0, firstObj = 0, lastObj = 0;
    Edit()->GetVisibleRanges(&firstChar, &lastChar, &firstObj, &lastObj);
    std::wstring text;
    Edit()->GetTextRange(CHARRANGE{firstChar, lastChar}, &text);
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t i = 0; i <= text.size(); ++i)
      if (i == text.size() || text[i] == L'\r' || text[i] == L'\n') {
        if (i > start) out.push_back(winbase::WideToUtf8(text.substr(start, i - start)));
        start = i + 1;
      }
    return out;
  }
};

World& TheWorld() {
  static World world;
  return world;
}

void BM_AppendLine(benchmark::State& state) {
  World& w = TheWorld();
  std::vector<double> samples, cpu;
  int i = 0;
  for (auto _ : state) {
    ChatMsgInfo* info = MakeLine(i++);
    const double cpuStart = ProcessCpuMs();
    const auto start = Clock::now();
    w.view.PostMessage(WM_CHAT_SHOW_MESSAGE, 0, LPARAM(info));
    test::RunUntilIdle();
    w.Compose();
    const double ms = MsSince(start);
    cpu.push_back(ProcessCpuMs() - cpuStart);
    state.SetIterationTime(ms / 1e3);
    samples.push_back(ms);
  }
  SImRichEdit* edit = w.Edit();
  if (!edit || edit->GetContentCount() < 150 || !edit->IsScrollAtBottom())
    state.SkipWithError("the lines did not show at the bottom");
  Report(state, samples);
  // The CPU the lines took, all threads: the wall time less the waits for
  // the other programs of a loaded machine.
  Report(state, cpu, "cpu_");
  state.counters["over_16ms"] =
      double(std::count_if(samples.begin(), samples.end(), [](double ms) { return ms >= 16; }));
  state.counters["blocks"] = edit ? edit->GetContentCount() : 0;
  state.counters["create_ms"] = w.createMs;
}
BENCHMARK(BM_AppendLine)->Iterations(kLines)->UseManualTime()->Unit(benchmark::kMillisecond);

// The wheel, a notch at a time, up until the view stops moving, then down
// until it stops again; one run, every notch a sample.
void BM_WheelFrame(benchmark::State& state) {
  World& w = TheWorld();
  SImRichEdit* edit = w.Edit();
  if (!edit) return state.SkipWithError("no message view");
  const HWND recv = w.view.GetRichEidtMgr()->GetRecvEdit()->m_hWnd;
  CRect r;
  ::GetWindowRect(recv, &r);
  w.viewSize = SIZE{r.Width(), r.Height()};
  // The wheel goes to the window with the keyboard: the message view, as
  // after a click into it, the pointer over it.
  test::MoveTo(POINT{r.left + r.Width() / 2, r.top + r.Height() / 2});
  ::SetFocus(recv);
  edit->SetFocus();
  test::RunUntilIdle();
  std::vector<double> frames, paints;
  for (auto _ : state) {
    int delta = 120, turns = 0;
    frames.clear();
    paints.clear();
    while (turns < 2 && frames.size() < 5000) {
      const int before = edit->GetFirstVisibleLine();
      const auto start = Clock::now();
      test::Wheel(delta);
      test::RunUntilIdle();
      paints.push_back(MsSince(start));
      w.Compose();
      frames.push_back(MsSince(start));
      if (frames.size() == 40) w.frameTexts = w.VisibleTexts();  // a frame amid the lines
      if (edit->GetFirstVisibleLine() == before) {               // an end: turn round
        delta = -delta;
        ++turns;
      }
    }
    std::vector<double> sorted = frames;
    std::sort(sorted.begin(), sorted.end());
    state.SetIterationTime(sorted[sorted.size() / 2] / 1e3);
    if (turns < 2 || !edit->IsScrollAtBottom())
      state.SkipWithError("the wheel did not reach the top and come back");
  }
  Report(state, frames);
  Report(state, paints, "paint_");
  state.counters["notches"] = double(frames.size());
}
BENCHMARK(BM_WheelFrame)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The floor: the texts of one frame laid out and drawn with bare Pango, on
// the view's background, each paragraph wrapped to the view's width. It
// stands for the text of a frame alone, not the same work as the view's
// paint: no faces (a quarter of the lines have one), no name lines in their
// own colours, no scrollbar, no composition of the screen. Its frame is the
// one the wheel case picked amid the lines, so it runs only after that case
// (in the same run, not filtered out).
void BM_BarePangoFrame(benchmark::State& state) {
  World& w = TheWorld();
  if (w.frameTexts.empty())
    return state.SkipWithError("no frame was taken: BM_WheelFrame picks it, run it first");
  const int width = w.viewSize.cx, height = w.viewSize.cy;
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_t* cr = cairo_create(s);
  PangoContext* ctx = pango_font_map_create_context(pango_cairo_font_map_get_default());
  pango_cairo_context_set_resolution(ctx, 96);
  PangoFontDescription* font = pango_font_description_from_string("WenQuanYi Micro Hei");
  pango_font_description_set_absolute_size(font, 12 * PANGO_SCALE);
  std::vector<double> samples;
  for (auto _ : state) {
    const auto start = Clock::now();
    cairo_set_source_rgb(cr, 0.15, 0.17, 0.19);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    int y = 0;
    for (const std::string& text : w.frameTexts) {
      PangoLayout* l = pango_layout_new(ctx);
      pango_layout_set_font_description(l, font);
      pango_layout_set_width(l, (width - 24) * PANGO_SCALE);
      pango_layout_set_wrap(l, PANGO_WRAP_WORD_CHAR);
      pango_layout_set_text(l, text.c_str(), int(text.size()));
      int lw = 0, lh = 0;
      pango_layout_get_pixel_size(l, &lw, &lh);
      cairo_move_to(cr, 14, y);
      pango_cairo_show_layout(cr, l);
      y += lh + 4;
      g_object_unref(l);
    }
    cairo_surface_flush(s);
    const double ms = MsSince(start);
    state.SetIterationTime(ms / 1e3);
    samples.push_back(ms);
  }
  Report(state, samples);
  state.counters["paragraphs"] = double(w.frameTexts.size());
  pango_font_description_free(font);
  g_object_unref(ctx);
  cairo_destroy(cr);
  cairo_surface_destroy(s);
}
BENCHMARK(BM_BarePangoFrame)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

WINDOW_BENCHMARK_MAIN()
