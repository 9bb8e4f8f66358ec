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
// and a first page of 200 heavy lines put into an empty view: lines of
// 2,000 characters (words, face codes, both with line breaks), as a hostile
// room's history holds them, and lines at the room's bounds for a line (255
// units, 12 line breaks, 127 pictures), each kind alone.
// Last, keys while lines arrive: a flood of 10,000 received lines a second,
// ten at a time, for 20 s, and heavy lines (2,000 face codes at 300 a
// second, 1,100 emoji at 300 a second, 20,000 line breaks at 2 a second)
// handed to the chat bridge one at a time as the chat library's thread hands
// them, each from a thread of its own, while a key is pressed every 50 ms:
// how long each key waits to be taken, and how far the memory grows (the
// resident memory, and the heap held in allocations). A run whose key waits
// two minutes ends there; each run tells on stderr how far it got.
#include <benchmark/benchmark.h>
#include <json/json.h>
#include <malloc.h>
#include <pango/pangocairo.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "QNChatMessage.h"
#include "QNChatView.h"
#include "QNVideoView.h"
#include "QNWndMgr.h"
#include "TextServices.h"
#include "WndMessages.h"
#include "bench_session.h"
#include "bench_windows.h"
#include "process_cpu.h"
#include "program_dui_app.h"
#include "richedit/RichEditObj.h"
#include "richedit/SImRichEdit.h"
#include "vorlatic_control.h"
#include "winbase/clock.h"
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
  // Made live by the cases whose lines come through the chat bridge.
  CQNVideoView video;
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
    if (video.m_hWnd) video.DestroyWindow();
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
// laid out and the units of text they held. A heavy page goes in a step at
// a time: `firstMs` is the first step (from the reply to its lines put in),
// `stepMs` the longest the thread was busy with one message (the first step,
// a later step or a paint: the longest a key can wait for the page), and
// `ms` the whole page, to its last line composed.
struct PageCost {
  double ms = 0;
  double firstMs = 0;
  double stepMs = 0;
  double cpuMs = 0;  // this thread's processor time: what a loaded machine changes least
  int layouts = 0;
  long units = 0;
};
double ThreadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}
PageCost TimePage(World& w, SImRichEdit* edit, const std::string& reply) {
  const winui::richtext::LayoutStats& stats = winui::richtext::StatsOf(edit->GetTextServices());
  CQNRichEdit* recv = w.view.GetRichEidtMgr()->GetRecvEdit();
  const int built = stats.layoutsBuilt;
  const long units = stats.unitsLaidOut;
  const auto start = Clock::now();
  const double cpuStart = ThreadCpuMs();
  const int count = edit->GetContentCount();
  w.view.GetRichEidtMgr()->ParseChatHisMessage(reply.data());
  PageCost cost;
  // Each message the thread takes is timed as it is handled (the reply,
  // a step, a paint), and the screen is composed whenever nothing waits, as
  // the display does after a paint. A timer is waited for as the program
  // waits: a real millisecond, then the clock moved on.
  while ((cost.firstMs == 0 || recv->OlderLinesWaiting() > 0) && MsSince(start) < 600000) {
    MSG m;
    if (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
      const auto handled = Clock::now();
      winui::PumpMessage(&m);
      cost.stepMs = std::max(cost.stepMs, MsSince(handled));
      if (cost.firstMs == 0 && edit->GetContentCount() > count) cost.firstMs = MsSince(start);
      continue;
    }
    w.Compose();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    winbase::Clock::Advance(1);
  }
  test::RunUntilIdle();
  w.Compose();
  cost.ms = MsSince(start);
  cost.cpuMs = ThreadCpuMs() - cpuStart;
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

// Heavy lines, in the kinds that cost the view most to put in: words that
// wrap, face codes (five characters a picture), emoji (two units a
// picture), and line breaks among them. The probe's lines are 2,000
// characters long (a room's history hands them over whole); the lines at the
// bounds are as long as the room lets a line be, each at one bound or more.
constexpr int kLongestLine = 2000;
std::wstring FillTo(size_t length, const std::vector<std::wstring>& units) {
  std::wstring out;
  for (size_t k = 0; out.size() < length; ++k) out += units[k % units.size()];
  out.resize(length);
  return out;
}
std::string Fill(const std::vector<std::wstring>& units) {
  return winbase::WideToUtf8(FillTo(kLongestLine, units));
}
const std::vector<std::wstring> kWords = {L"听得很清楚，谢谢老师 ", L"the second step is unclear ",
                                          L"page 12 的第三题 ", L"明白了 OK "};
const std::vector<std::wstring> kFaces = {L"~:a3~", L"~:b2~", L"~:c0~", L"~:a7~"};
std::string WordsText(int) {
  static const std::string t = Fill(kWords);
  return t;
}
std::string FacesText(int) {
  static const std::string t = Fill(kFaces);
  return t;
}
std::string MixedText(int) {
  static const std::string t =
      Fill({L"老师好 ~:a1~ ", L"page 12 第三题\n", L"~:b4~~:b5~ OK ", L"the second step\n"});
  return t;
}
// Emoji, a different one each (wide characters are code points here: an
// emoji is one of them and two UTF-16 units).
std::wstring Emoji(int count) {
  std::wstring out;
  for (int k = 0; k < count; ++k) out += wchar_t(0x1F600 + k % 80);
  return out;
}
// The bounds of a line: 255 UTF-16 units, 12 line breaks, 127 pictures.
constexpr int kBoundUnits = 255, kBoundBreaks = 12, kBoundPictures = 127;
// `text` with a line break after every `every` characters, `breaks` in all.
std::wstring WithBreaks(const std::wstring& text, size_t every, int breaks) {
  std::wstring out;
  for (size_t i = 0; i < text.size(); ++i) {
    out += text[i];
    if ((i + 1) % every == 0 && breaks > 0) out += L'\n', --breaks;
  }
  return out;
}
// Words at the bounds of units and line breaks: 243 characters, 12 breaks.
std::string BoundWordsText(int) {
  static const std::string t =
      winbase::WideToUtf8(WithBreaks(FillTo(kBoundUnits - kBoundBreaks, kWords), 19, kBoundBreaks));
  return t;
}
// The pictures' bound: 127 emoji (254 units) and one character. Most have
// no picture: their stand-ins are cut where they pass what a line shows.
std::string BoundEmojiText(int) {
  static const std::string t = winbase::WideToUtf8(Emoji(kBoundPictures) + L"!");
  return t;
}
// Face codes to the units' bound: 51 of them.
std::string BoundFacesText(int) {
  static const std::string t = winbase::WideToUtf8(FillTo(kBoundUnits, kFaces));
  return t;
}
// All three at once as far as they go together: 12 breaks and 121 emoji
// and one character, 255 units.
std::string BoundMixedText(int) {
  static const std::string t =
      winbase::WideToUtf8(WithBreaks(Emoji(kBoundPictures - 6), 10, kBoundBreaks) + L"!");
  return t;
}
// 127 emoji that each have a picture, and one character.
std::string BoundPicturesText(int) {
  static const std::string t = [] {
    const wchar_t pictured[] = {0x1F600, 0x1F602, 0x1F60D, 0x1F622};
    std::wstring text;
    for (int k = 0; k < kBoundPictures; ++k) text += pictured[k % 4];
    return winbase::WideToUtf8(text + L"!");
  }();
  return t;
}
// 255 letters with no place to break a line between them.
std::string BoundUnbrokenText(int) {
  static const std::string t(size_t(kBoundUnits), 'a');
  return t;
}
struct HeavyKind {
  const char* name;
  LineText text;
};
const HeavyKind kHeavyKinds[] = {{"words", WordsText},
                                 {"faces", FacesText},
                                 {"mixed", MixedText},
                                 {"bound_words", BoundWordsText},
                                 {"bound_emoji", BoundEmojiText},
                                 {"bound_faces", BoundFacesText},
                                 {"bound_mixed", BoundMixedText},
                                 {"bound_pictures", BoundPicturesText},
                                 {"bound_unbroken", BoundUnbrokenText}};

// The resident memory of this process, in MiB.
double ResidentMiB() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}
// The heap this process holds in allocations, in MiB: where the resident
// memory grows and this does not, the allocator keeps freed memory;
// where this grows too, what was allocated is still held.
double HeapInUseMiB() { return double(mallinfo2().uordblks) / (1024.0 * 1024.0); }

// A first history page of 200 such lines put into an empty view, from the
// service's reply to the composed screen; one kind per argument (0-2 the
// probe's lines, 3-8 lines at the bounds). The bound to hold: under 100 ms.
// The time is the whole page's; beside it, the time until it shows, its
// longest step, and the memory the pages left behind.
void BM_HistoryPageOfLongestLines(benchmark::State& state) {
  World& w = TheWorld();
  SImRichEdit* edit = w.Edit();
  if (!edit) return state.SkipWithError("no message view");
  const HeavyKind& kind = kHeavyKinds[state.range(0)];
  state.SetLabel(kind.name);
  std::vector<double> samples, first, steps, cpu;
  int run = 0;
  PageCost cost;
  const double rssStart = ResidentMiB(), heapStart = HeapInUseMiB();
  for (auto _ : state) {
    w.view.GetRichEidtMgr()->ClearMessages();
    test::RunUntilIdle();
    w.Compose();
    // A page may take minutes on a slow view: each says on stderr how far
    // the run got, so that a run stopped from outside still tells.
    std::fprintf(stderr, "[%s] page %d going in, RSS %.0f MiB\n", kind.name, run + 1,
                 ResidentMiB());
    cost = TimePage(w, edit, HistoryReply("heavy" + std::to_string(run++) + "-", 200, kind.text));
    std::fprintf(stderr, "[%s] page %d in: %.0f ms, first step in %.0f ms, longest step %.0f ms\n",
                 kind.name, run, cost.ms, cost.firstMs, cost.stepMs);
    state.SetIterationTime(cost.ms / 1e3);
    samples.push_back(cost.ms);
    first.push_back(cost.firstMs);
    steps.push_back(cost.stepMs);
    cpu.push_back(cost.cpuMs);
    if (edit->GetContentCount() < 200) return state.SkipWithError("the page did not go in whole");
  }
  Report(state, samples);
  Report(state, first, "first_step_");
  Report(state, steps, "step_");
  Report(state, cpu, "cpu_");
  state.counters["paragraphs_laid_out"] = cost.layouts;
  state.counters["units_laid_out"] = double(cost.units);
  state.counters["over_100ms"] =
      double(std::count_if(samples.begin(), samples.end(), [](double ms) { return ms >= 100; }));
  state.counters["rss_growth_mib"] = ResidentMiB() - rssStart;
  state.counters["heap_growth_mib"] = HeapInUseMiB() - heapStart;
}
BENCHMARK(BM_HistoryPageOfLongestLines)
    ->DenseRange(0, int(std::size(kHeavyKinds)) - 1)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// What a process pays to touch fresh memory, 4 KB pages as the heap grows
// by, before it holds anything: the floor under a process's first page. The
// first page of pictures above takes about 48 MiB of the system.
void BM_FirstTouchOfFreshMemory(benchmark::State& state) {
  const size_t bytes = size_t(state.range(0)) << 20;
  const size_t page = size_t(sysconf(_SC_PAGESIZE));
  std::vector<double> samples;
  for (auto _ : state) {
    void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return state.SkipWithError("no memory");
    madvise(memory, bytes, MADV_NOHUGEPAGE);
    const auto start = Clock::now();
    for (size_t at = 0; at < bytes; at += page) static_cast<volatile char*>(memory)[at] = 1;
    const double ms = MsSince(start);
    munmap(memory, bytes);
    state.SetIterationTime(ms / 1e3);
    samples.push_back(ms);
  }
  Report(state, samples);
  state.counters["pages"] = double(bytes / page);
}
BENCHMARK(BM_FirstTouchOfFreshMemory)
    ->Arg(48)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Lines arriving from a thread of their own, `perPush` at a time,
// `perSecond` lines a second for `seconds`, while a key is due every 50 ms
// in the chat's input box.
struct Arrivals {
  std::string name;  // for the progress lines
  int perSecond = 0;
  int perPush = 1;
  int seconds = 0;
  std::function<void(int n)> hand;  // hands line n over, on the pushing thread
};
// What a run of them gave: each key's wait, the memory at the start, at
// its highest and at the end, the lines handed over, and whether the run
// ended within its bound.
struct KeyRun {
  std::vector<double> waits;
  double rssStart = 0, rssMax = 0, rssEnd = 0;
  double heapStart = 0, heapEnd = 0;
  int pushed = 0;
  bool finished = true;
  double ms = 0;
};
// However much the lines cost, a run ends once a key has waited this long
// (its wait recorded as far as it went); and once a second a line on stderr
// says how far it got, from a thread of its own, so that a run its caller
// has to stop (the UI thread stuck in one line) still tells.
constexpr double kKeyBoundMs = 120000;

KeyRun KeysWhileLinesArrive(World& w, const Arrivals& a) {
  constexpr int kKeyEveryMs = 50;
  SImRichEdit* edit = w.Edit();
  w.view.GetRichEidtMgr()->ClearMessages();
  edit->ScrollToBottom();
  w.view.GetRichEidtMgr()->SetInputFocus();
  test::RunUntilIdle();
  // Keys as they reach a window, whichever has the focus.
  std::atomic<int> keys{0};
  const int observer = winui::AddMessageObserver(nullptr, [&](HWND, UINT msg, WPARAM, LPARAM) {
    if (msg == WM_KEYDOWN) ++keys;
  });
  KeyRun run;
  run.rssStart = run.rssMax = ResidentMiB();
  run.heapStart = HeapInUseMiB();
  std::atomic<bool> done{false}, stop{false}, ended{false};
  std::atomic<int> pushed{0}, pressed{0};
  std::atomic<double> dueAtMs{-1};  // the waiting key's, from the start
  std::atomic<double> doneAtMs{0};  // the last line's
  std::mutex rssMutex;
  const auto start = Clock::now();
  std::thread lines([&] {
    const int pushes = a.perSecond * a.seconds / a.perPush;
    int n = 0;
    for (int push = 0; push < pushes && !stop; ++push) {
      for (int k = 0; k < a.perPush; ++k, ++n) a.hand(n);
      pushed = n;
      std::this_thread::sleep_until(
          start + std::chrono::microseconds(int64_t(push + 1) * 1000000 * a.perPush / a.perSecond));
    }
    doneAtMs = MsSince(start);
    done = true;
  });
  std::thread monitor([&] {
    for (int tick = 1; !ended; ++tick) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      const double rss = ResidentMiB();
      {
        std::lock_guard<std::mutex> lock(rssMutex);
        run.rssMax = std::max(run.rssMax, rss);
      }
      if (tick % 5) continue;
      const double at = dueAtMs, now = MsSince(start);
      std::fprintf(stderr,
                   "[%s] %.1f s: %d lines handed over%s, %d keys taken of %d, the key due "
                   "%.0f ms ago, RSS %.0f MiB\n",
                   a.name.c_str(), now / 1e3, int(pushed), done ? " (all)" : "", int(keys),
                   int(pressed), at < 0 ? 0.0 : std::max(0.0, now - at), rss);
    }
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
  // A key is due 50 ms after the one before was due, and not before that
  // one was taken (one key waits at a time, as a person types on once the
  // program answers). It goes into the input queue when it is due, from a
  // thread of its own as the display's keys do, whatever the UI thread is
  // doing; its wait runs from then until a window takes it. Keys go on for
  // the view's next second after the last line, which shows what still
  // waits.
  std::atomic<bool> typed{false};
  std::thread typist([&] {
    auto due = start;
    while (!done || MsSince(start) < doneAtMs + 1100) {
      std::this_thread::sleep_until(due);
      dueAtMs = std::chrono::duration<double, std::milli>(due - start).count();
      const int before = keys;
      ++pressed;
      test::Key('A');
      while (keys == before && MsSince(due) < kKeyBoundMs)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      run.waits.push_back(MsSince(due));
      dueAtMs = -1;
      if (keys == before) {
        run.finished = false;
        break;
      }
      due = std::max(due + std::chrono::milliseconds(kKeyEveryMs), Clock::now());
    }
    typed = true;
  });
  while (!typed) {
    test::RunUntilIdle();
    follow();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  typist.join();
  stop = true;
  lines.join();
  if (run.finished) {
    // The view's next second shows what still waits.
    test::Advance(1100);
    test::RunUntilIdle();
    w.Compose();
  }
  run.ms = MsSince(start);
  run.pushed = pushed;
  ended = true;
  monitor.join();
  run.rssEnd = ResidentMiB();
  run.heapEnd = HeapInUseMiB();
  run.rssMax = std::max(run.rssMax, run.rssEnd);
  winui::RemoveMessageObserver(observer);
  return run;
}

void ReportKeys(benchmark::State& state, const KeyRun& run) {
  Report(state, run.waits, "key_");
  state.counters["keys"] = double(run.waits.size());
  state.counters["rss_start_mib"] = run.rssStart;
  state.counters["rss_growth_mib"] = run.rssMax - run.rssStart;
  state.counters["rss_end_growth_mib"] = run.rssEnd - run.rssStart;
  state.counters["heap_end_growth_mib"] = run.heapEnd - run.heapStart;
  state.counters["lines_handed"] = run.pushed;
  state.counters["finished"] = run.finished;
}

// The key run of a case, timed and reported with the lines the view holds.
KeyRun TimeKeys(benchmark::State& state, World& w, const Arrivals& a) {
  KeyRun run;
  for (auto _ : state) {
    run = KeysWhileLinesArrive(w, a);
    state.SetIterationTime(run.ms / 1e3);
  }
  ReportKeys(state, run);
  state.counters["blocks"] = w.Edit()->GetContentCount();
  return run;
}

// The newest line the view shows.
std::wstring NewestShown(SImRichEdit* edit) {
  const int count = edit->GetContentCount();
  return count ? edit->GetContent(count - 1)->GetMsgId() : std::wstring();
}

// A flood of 10,000 ordinary lines a second, ten at a time, for 20 s, put
// in the view's queue as the chat bridge puts them.
void BM_ChatFloodKeys(benchmark::State& state) {
  World& w = TheWorld();
  SImRichEdit* edit = w.Edit();
  if (!edit) return state.SkipWithError("no message view");
  Arrivals a;
  a.name = "flood";
  a.perSecond = 10000;
  a.perPush = 10;
  a.seconds = 20;
  a.hand = [&w](int n) {
    std::unique_ptr<ChatMsgInfo> info(MakeLine(n));
    info->msgId = L"flood-" + std::to_wstring(n);
    w.view.QueueReceivedLine(std::move(info));
  };
  const KeyRun run = TimeKeys(state, w, a);
  if (NewestShown(edit) != L"flood-" + std::to_wstring(run.pushed - 1))
    state.SkipWithError("the last line pushed is not the one shown last");
}
BENCHMARK(BM_ChatFloodKeys)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The chat bridge shows received lines only while the presenter is live:
// the video view, on the scripted media engine, told that the broadcast
// started.
void GoLive(World& w) {
  if (w.video.m_hWnd) return;
  vorlatic::control::Reset();
  vorlatic::control::SetSynchronousEvents(true);
  w.video.CreatePane(nullptr, 1, CRect(0, 0, 100, 100), WS_POPUP);
  w.video.PostMessage(WM_START_WEBCAST_SUCCESS);
  test::RunUntilIdle();
}

// A text into a field of a message the chat library hands over: a zeroed
// buffer of 10,240 bytes, a longer text cut at a character's start.
void SetField(char* field, const std::string& text) {
  constexpr size_t kFieldBytes = 10240;
  size_t n = std::min(text.size(), kFieldBytes - 1);
  while (n > 0 && n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  std::memcpy(field, text.data(), n);
  field[n] = '\0';
}

// The probe's heavy lines, as a member's client of its own sends them.
std::string FaceCodesLine() {
  std::wstring out;
  for (int k = 0; k < 2000; ++k) out += kFaces[size_t(k) % kFaces.size()];
  return winbase::WideToUtf8(out);
}
std::string EmojiLine() { return winbase::WideToUtf8(Emoji(1100)); }
std::string BreaksLine() { return std::string(20000, '\n'); }
struct HeavyArrival {
  const char* name;
  int perSecond;
  int seconds;
  std::string (*text)();
};
const HeavyArrival kHeavyArrivals[] = {
    {"faces_2000_at_300", 300, 10, FaceCodesLine},
    {"emoji_1100_at_300", 300, 10, EmojiLine},
    {"breaks_20000_at_2", 2, 10, BreaksLine},
};

// Heavy lines, one kind per argument, handed to the chat bridge one at a
// time from a thread of their own as the chat library's thread hands them
// (its message fields hold 10,239 bytes of text: a line of 20,000 breaks
// comes as 10,239), through the whole receive path: the sender's line read,
// held to the room's bounds where the program holds it, its emoji made
// codes, queued for the view and shown.
void BM_HeavyLinesKeys(benchmark::State& state) {
  World& w = TheWorld();
  SImRichEdit* edit = w.Edit();
  if (!edit) return state.SkipWithError("no message view");
  GoLive(w);
  if (!w.video.IsStartVideo()) return state.SkipWithError("the broadcast did not start");
  const HeavyArrival& kind = kHeavyArrivals[state.range(0)];
  state.SetLabel(kind.name);
  const std::string text = kind.text();
  const std::string prefix = std::string("heavy-") + kind.name + "-";
  Arrivals a;
  a.name = kind.name;
  a.perSecond = kind.perSecond;
  a.seconds = kind.seconds;
  a.hand = [&](int n) {
    TextMessage m;
    const std::string viewer = std::to_string(n % 50);
    SetField(m.senderId, "v" + viewer);
    SetField(m.messageId, prefix + std::to_string(n));
    SetField(m.textContent, text);
    SetField(m.extension, R"({"na":"viewer )" + viewer + R"(","role":"3"})");
    m.messageType = MESSAGE_TYPE_TEXT;
    CQNChatMessage::ReceivedMsg(&m, nullptr);
  };
  const KeyRun run = TimeKeys(state, w, a);
  state.counters["last_line_shown"] =
      run.finished &&
      NewestShown(edit) == winbase::Utf8ToWide(prefix + std::to_string(run.pushed - 1));
}
BENCHMARK(BM_HeavyLinesKeys)
    ->DenseRange(0, int(std::size(kHeavyArrivals)) - 1)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

WINDOW_BENCHMARK_MAIN()
