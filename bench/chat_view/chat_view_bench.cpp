// The chat view (300 x 580) as the program makes it, its message view filled
// the way the chat bridge fills it: 1,000 lines posted one at a time (every
// fourth with a face; viewers, assistants, our own lines and notices), each
// shown, painted and one screen composed. Then the wheel over the message
// view, a notch at a time, to the top and back to the bottom, each notch
// painted and composed. Beside them, the floor: the lines one frame shows,
// laid out and drawn with bare Pango layouts on a surface of the view's size.
// Per step: wall time (median, 99th percentile, the worst and its index),
// for the lines their CPU time too, the paint alone for the wheel; and the
// time the view took to be made. Last, a scroll step by line and an
// animation tick of the message view, with the text services' paints and
// the window paints each one cost: both are drawn at once, so a step paints
// the text once and leaves no window paint behind, and a tick paints no
// text at all. And a history page of 200 lines put in at the top of a view
// that already shows 500, from the service's reply to the composed screen,
// and a first page of 200 of the longest lines a sender may send (words,
// face codes, both with line breaks) put into an empty view.
// Last, a flood: 10,000 received lines a second, ten at a time, for 20 s
// from a thread of their own, while a key is pressed every 50 ms: how long
// each key waits to be taken, and how far the memory grows.
#include <benchmark/benchmark.h>
#include <json/json.h>
#include <pango/pangocairo.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "QNChatView.h"
#include "QNWndMgr.h"
#include "TextServices.h"
#include "WndMessages.h"
#include "bench_session.h"
#include "bench_windows.h"
#include "process_cpu.h"
#include "program_dui_app.h"
#include "richedit/RichEditObj.h"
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

// Paints of the message view's host window while it lives.
struct WindowPaints {
  explicit WindowPaints(HWND hwnd)
      : id(winui::AddMessageObserver(hwnd, [this](HWND, UINT msg, WPARAM, LPARAM) {
          if (msg == WM_PAINT) ++count;
        })) {}
  ~WindowPaints() { winui::RemoveMessageObserver(id); }
  int count = 0;
  int id;
};

// Per step of `step`: its wall time to the composed screen, and the text
// services' and the window's paints it cost on average.
template <class Step>
void MeasureSteps(benchmark::State& state, Step step) {
  World& w = TheWorld();
  SImRichEdit* edit = w.Edit();
  if (!edit) return state.SkipWithError("no message view");
  const winui::richtext::LayoutStats& stats = winui::richtext::StatsOf(edit->GetTextServices());
  WindowPaints paints(w.view.GetRichEidtMgr()->GetRecvEdit()->m_hWnd);
  int min = 0, max = 0, page = 0;
  edit->GetScrollRange(&min, &max, &page);
  edit->DoScroll(SB_THUMBPOSITION, (max - page) / 2);  // amid the lines
  test::RunUntilIdle();
  std::vector<double> samples;
  long textPaints = 0;
  int windowPaints = 0, n = 0;
  for (auto _ : state) {
    const long drawsBefore = stats.draws;
    const int paintsBefore = paints.count;
    const auto start = Clock::now();
    step(edit, n);
    test::RunUntilIdle();
    w.Compose();
    const double ms = MsSince(start);
    state.SetIterationTime(ms / 1e3);
    samples.push_back(ms);
    textPaints += stats.draws - drawsBefore;
    windowPaints += paints.count - paintsBefore;
    ++n;
  }
  Report(state, samples);
  state.counters["text_paints_per_step"] = n ? double(textPaints) / n : 0;
  state.counters["window_paints_per_step"] = n ? double(windowPaints) / n : 0;
}

void BM_ScrollLineStep(benchmark::State& state) {
  MeasureSteps(
      state, [](SImRichEdit* edit, int n) { edit->DoScroll(n % 2 ? SB_LINEUP : SB_LINEDOWN, 0); });
}
BENCHMARK(BM_ScrollLineStep)->Iterations(200)->UseManualTime()->Unit(benchmark::kMillisecond);

// The faces of the visible lines as their frames change: their rectangles
// wait for the next tick, which comes more than 60 ms after the last.
void BM_AnimationTick(benchmark::State& state) {
  MeasureSteps(state, [](SImRichEdit* edit, int) {
    RECT rc = edit->GetWindowRect();
    for (int y = rc.top + 10; y + 22 < rc.bottom; y += 60)
      edit->DelayDraw(RECT{rc.left + 40, y, rc.left + 62, y + 22});
    test::Advance(SImRichEdit::kAnimationGapMs + 10);
  });
}
BENCHMARK(BM_AnimationTick)->Iterations(200)->UseManualTime()->Unit(benchmark::kMillisecond);

// The text of history line `i`: short, or one of the heavy kinds below.
using LineText = std::string (*)(int i);
std::string ShortText(int i) { return "第 " + std::to_string(i) + " 行 of the page before"; }

// A history reply of `count` lines, newest first, ids from `prefix`, each
// with the cursor of the page before.
std::string HistoryReply(const std::string& prefix, int count, LineText text = ShortText) {
  Json::Value msg(Json::arrayValue);
  for (int i = count; i >= 1; --i) {
    Json::Value e(Json::objectValue);
    e["id"] = prefix + std::to_string(i);
    e["mime"] = "text";
    e["src"] = "v" + std::to_string(i % 37);
    e["text"] = text(i);
    e["time"] = "1700000100";
    e["ext"] = R"({"na":"李同学","role":"3"})";
    e["sl"] = prefix + "-cursor-" + std::to_string(i);
    msg.append(e);
  }
  // What the shell's result dispatch hands over: the reply's result.
  Json::Value root(Json::objectValue);
  root["hasmsg"] = 1;
  root["msg"] = msg;
  Json::StreamWriterBuilder w;
  w["indentation"] = "";
  w["emitUTF8"] = true;
  return Json::writeString(w, root);
}

// The reply handed to the chat view as the request's thread does, and the
// page shown: parsed, put in, painted and the screen composed.
void ShowHistoryPage(World& w, std::string reply) {
  w.view.GetRichEidtMgr()->ParseChatHisMessage(reply.data());
  test::RunUntilIdle();
  w.Compose();
}

// A page put in and timed, with the text services' work for it: paragraphs
// laid out and the units of text they held.
struct PageCost {
  double ms = 0;
  int layouts = 0;
  long units = 0;
};
PageCost TimePage(World& w, SImRichEdit* edit, const std::string& reply) {
  const winui::richtext::LayoutStats& stats = winui::richtext::StatsOf(edit->GetTextServices());
  const int built = stats.layoutsBuilt;
  const long units = stats.unitsLaidOut;
  const auto start = Clock::now();
  ShowHistoryPage(w, reply);
  PageCost cost;
  cost.ms = MsSince(start);
  cost.layouts = stats.layoutsBuilt - built;
  cost.units = stats.unitsLaidOut - units;
  return cost;
}

// A page of 200 older lines put in at the top while 500 lines are shown
// (the presenter has read back that far), the view at its bottom. Each
// sample starts from an empty view filled again with the 500 (untimed).
void BM_HistoryPageOverShownLines(benchmark::State& state) {
  World& w = TheWorld();
  SImRichEdit* edit = w.Edit();
  if (!edit) return state.SkipWithError("no message view");
  std::vector<double> samples;
  int run = 0;
  PageCost cost;
  for (auto _ : state) {
    w.view.GetRichEidtMgr()->ClearMessages();
    const std::string id = "r" + std::to_string(run++) + "-";
    for (int page = 0; page < 5; ++page)
      ShowHistoryPage(w, HistoryReply(id + "shown" + std::to_string(page) + "-", 100));
    edit->ScrollToBottom();
    test::RunUntilIdle();
    w.Compose();
    if (edit->GetContentCount() < 500) return state.SkipWithError("the 500 lines did not show");
    const int before = edit->GetContentCount();
    cost = TimePage(w, edit, HistoryReply(id + "page-", 200));
    state.SetIterationTime(cost.ms / 1e3);
    samples.push_back(cost.ms);
    if (edit->GetContentCount() != before + 200)
      return state.SkipWithError("the page did not go in whole");
  }
  Report(state, samples);
  state.counters["blocks"] = edit->GetContentCount();
  // The text services' work for the last page: paragraphs laid out and
  // the units of text they held.
  state.counters["paragraphs_laid_out"] = cost.layouts;
  state.counters["units_laid_out"] = double(cost.units);
}
BENCHMARK(BM_HistoryPageOverShownLines)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The largest line a sender may send, 2,000 characters, in the kinds that
// cost the view most to put in: words that wrap, face codes (five
// characters a picture), and both with a line break every few words.
constexpr int kLongestLine = 2000;
std::string Fill(const std::vector<std::wstring>& units) {
  std::wstring out;
  for (size_t k = 0; out.size() < kLongestLine; ++k) out += units[k % units.size()];
  out.resize(kLongestLine);
  return winbase::WideToUtf8(out);
}
std::string WordsText(int) {
  static const std::string t = Fill({L"听得很清楚，谢谢老师 ", L"the second step is unclear ",
                                     L"page 12 的第三题 ", L"明白了 OK "});
  return t;
}
std::string FacesText(int) {
  static const std::string t = Fill({L"~:a3~", L"~:b2~", L"~:c0~", L"~:a7~"});
  return t;
}
std::string MixedText(int) {
  static const std::string t =
      Fill({L"老师好 ~:a1~ ", L"page 12 第三题\n", L"~:b4~~:b5~ OK ", L"the second step\n"});
  return t;
}
struct HeavyKind {
  const char* name;
  LineText text;
};
const HeavyKind kHeavyKinds[] = {{"words", WordsText}, {"faces", FacesText}, {"mixed", MixedText}};

// A first history page of 200 such lines put into an empty view, from the
// service's reply to the composed screen; one kind per argument. The bound
// to hold: under 100 ms.
void BM_HistoryPageOfLongestLines(benchmark::State& state) {
  World& w = TheWorld();
  SImRichEdit* edit = w.Edit();
  if (!edit) return state.SkipWithError("no message view");
  const HeavyKind& kind = kHeavyKinds[state.range(0)];
  state.SetLabel(kind.name);
  std::vector<double> samples;
  int run = 0;
  PageCost cost;
  for (auto _ : state) {
    w.view.GetRichEidtMgr()->ClearMessages();
    test::RunUntilIdle();
    w.Compose();
    cost = TimePage(w, edit, HistoryReply("heavy" + std::to_string(run++) + "-", 200, kind.text));
    state.SetIterationTime(cost.ms / 1e3);
    samples.push_back(cost.ms);
    if (edit->GetContentCount() < 200) return state.SkipWithError("the page did not go in whole");
  }
  Report(state, samples);
  state.counters["paragraphs_laid_out"] = cost.layouts;
  state.counters["units_laid_out"] = double(cost.units);
  state.counters["over_100ms"] =
      double(std::count_if(samples.begin(), samples.end(), [](double ms) { return ms >= 100; }));
}
BENCHMARK(BM_HistoryPageOfLongestLines)
    ->DenseRange(0, 2)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The resident memory of this process, in MiB.
double ResidentMiB() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

void BM_ChatFloodKeys(benchmark::State& state) {
  World& w = TheWorld();
  SImRichEdit* edit = w.Edit();
  if (!edit) return state.SkipWithError("no message view");
  constexpr int kLinesPerSecond = 10000, kPerPush = 10, kSeconds = 20, kKeyEveryMs = 50;
  w.view.GetRichEidtMgr()->ClearMessages();
  edit->ScrollToBottom();
  w.view.GetRichEidtMgr()->SetInputFocus();
  test::RunUntilIdle();
  // Keys as they reach a window, whichever has the focus.
  std::atomic<int> keys{0};
  const int observer = winui::AddMessageObserver(nullptr, [&](HWND, UINT msg, WPARAM, LPARAM) {
    if (msg == WM_KEYDOWN) ++keys;
  });
  std::vector<double> waits;
  double rssStart = 0, rssMax = 0;
  std::wstring last;
  for (auto _ : state) {
    rssStart = rssMax = ResidentMiB();
    std::atomic<bool> done{false};
    std::atomic<int> pushed{0};
    const auto start = Clock::now();
    std::thread flood([&] {
      int n = 0;
      for (int push = 0; push < kLinesPerSecond / kPerPush * kSeconds; ++push) {
        for (int k = 0; k < kPerPush; ++k, ++n) {
          std::unique_ptr<ChatMsgInfo> info(MakeLine(n));
          info->msgId = L"flood-" + std::to_wstring(n);
          w.view.QueueReceivedLine(std::move(info));
        }
        pushed = n;
        std::this_thread::sleep_until(start + std::chrono::microseconds(
                                                  int64_t(push + 1) * 1000000 * kPerPush /
                                                  kLinesPerSecond));
      }
      done = true;
    });
    // The virtual clock follows the real one, so the view's second runs.
    double virtualMs = 0;
    auto follow = [&] {
      const double now = MsSince(start);
      if (now - virtualMs >= 1) {
        test::Advance(uint64_t(now - virtualMs));
        virtualMs = double(uint64_t(now - virtualMs)) + virtualMs;
      }
    };
    while (!done) {
      const int before = keys;
      const auto pressed = Clock::now();
      test::Key('A');
      while (keys == before && !done) {
        test::RunUntilIdle();
        follow();
      }
      waits.push_back(MsSince(pressed));
      rssMax = std::max(rssMax, ResidentMiB());
      const auto next = pressed + std::chrono::milliseconds(kKeyEveryMs);
      while (Clock::now() < next) {
        test::RunUntilIdle();
        follow();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
    flood.join();
    // The view's next second shows what still waits.
    test::Advance(1100);
    test::RunUntilIdle();
    w.Compose();
    last = L"flood-" + std::to_wstring(pushed - 1);
    state.SetIterationTime(MsSince(start) / 1e3);
  }
  winui::RemoveMessageObserver(observer);
  Report(state, waits, "key_");
  state.counters["keys"] = double(waits.size());
  state.counters["rss_start_mib"] = rssStart;
  state.counters["rss_growth_mib"] = rssMax - rssStart;
  state.counters["blocks"] = edit->GetContentCount();
  const int count = edit->GetContentCount();
  if (!count || edit->GetContent(count - 1)->GetMsgId() != last)
    state.SkipWithError("the last line pushed is not the one shown last");
}
BENCHMARK(BM_ChatFloodKeys)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

WINDOW_BENCHMARK_MAIN()
