// A 1920x1080 page shown in a 1280x720 page view, filled with pen marks by
// many room members (one mark each, pushed as the broker brings them), until
// the page takes no more or the given number was pushed. Then, on that page:
// a member deletes its mark (the delete handled, a message posted behind it
// handled, the page painted and one screen composed), the view zooms a step,
// the view is resized. Wall and process CPU time per step, the worst step,
// and how many marks (and points) the page held.
//
// The fills (the benchmark's first argument):
//   0 wide: 256-point strokes 32 wide over a 240 x 240 patch each, spread
//     over the page;
//   1 writing: 96-point strokes 4 wide, as a hand writes, spread over the
//     page;
//   2 scribbles: 1000-point strokes scribbled within 3 pixels;
//   3 huge: strokes 64 wide zigzagging over the whole page (a hostile
//     member's mark), each with as many points as the page's bound on ink
//     takes: the heaviest mark the page holds, and the page full with it.
// The second argument is how many members push a mark.
//
// BM_TextMarks: members push text marks of "a" and a line break 5,119 times
// at font size 1 (its argument: how many), each member one mark; the
// arrival of each (its paint and a composed screen), then one zoom step and
// one member's delete, each timed as a step. Counters: the whole arrival,
// the worst arrival, the zoom, the delete, and the text lines drawn (the
// text engine's calls) over all of it.
//
// BM_ActionFlood: the room's assistant sends 300,000 page turns as fast as
// the long push hands them over (on a thread of its own, as the long push
// does), and 120 other members one mark each among them, while the GUI
// thread runs. Counters: the long-push thread's time per action, the
// document actions waiting for the GUI thread at most, those run and those
// refused, the most messages waiting in the GUI thread's queue, and the
// others' marks drawn and lost.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include "CanvasStatic.h"
#include "ChildView.h"
#include "FlatColorPane.h"
#include "MarkItem.h"
#include "MarkList.h"
#include "PostCall.h"
#include "QNDocContentView.h"
#include "QNDocListView.h"
#include "QNDocViewMgr.h"
#include "QNShareDocMgr.h"
#include "TalvenorApp.h"
#include "bench_session.h"
#include "process_cpu.h"
#include "winui/layer.h"
#include "winui/test.h"

namespace {

constexpr char kDoc[] = "marks-doc";

std::string PagePath() {
  std::string path = GetChatPictureFilePath("u1_r1", kDoc, "1").ToUtf8();
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}

void WriteJpeg(const std::string& path) {
  const int w = 1920, h = 1080;
  std::vector<unsigned char> rgb(size_t(w) * h * 3, 255);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      unsigned char* p = &rgb[(size_t(y) * w + x) * 3];
      if (y < 140)
        p[0] = 46, p[1] = 98, p[2] = 170;
      else if ((y - 200) % 48 < 16 && y > 200 && x > 100 && x < 1800 - (y % 5) * 120)
        p[0] = p[1] = p[2] = 190 + (x * 7 + y) % 20;
    }
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  stbi_write_jpg(path.c_str(), w, h, 3, rgb.data(), 90);
}

std::string At(int v) { return std::to_string(v); }

std::string Member(int n) { return "member" + At(n); }

// Member n's mark of the fill, as the pushed mark message; a huge one with
// `hugePoints` points.
std::string MemberMark(int fill, int n, int hugePoints) {
  std::string path;
  int width = 0;
  auto point = [&](int x, int y) {
    path += (path.empty() ? "M " : "L ") + At(x) + " " + At(y) + " ";
  };
  if (fill == 0) {
    const int left = 40 + (n * 211) % 1600, top = 150 + (n * 137) % 800;
    for (int p = 0; p < 256; ++p) point(left + (p * 13) % 240, top + (p % 2 ? 0 : 240) - p % 7);
    width = 32;
  } else if (fill == 1) {
    const int left = 20 + (n * 211) % 1800, top = 150 + (n * 137) % 880;
    for (int p = 0; p < 96; ++p)
      point(left + p * 2, top + (p / 4 % 2 ? p % 4 * 5 : 20 - p % 4 * 5));
    width = 4;
  } else if (fill == 2) {
    const int left = 20 + (n * 211) % 1800, top = 150 + (n * 137) % 880;
    for (int p = 0; p < 1000; ++p) point(left + p % 3, top + p % 2 * 3);
    width = 2;
  } else {
    for (int p = 0; p < hugePoints; ++p) point((p * 37 + n * 11) % 1920, p % 2 ? 20 : 1060);
    width = 64;
  }
  return "{\"wbid\":\"" + std::string(kDoc) +
         "\",\"pagenum\":\"1\",\"sktype\":\"1\",\"type\":\"path\",\"id\":\"k" + At(n) +
         "\",\"stroke\":\"#2e86de\",\"strokeWidth\":\"" + At(width) + "\",\"path\":\"" + path +
         "\"}";
}

// Member n's text mark: "a" and a line break `lines` times at font size 1.
// The most points member n's huge mark may have for the page to take it
// (its ink as the page counts it within the page's bound).
int HeaviestHugePoints(int n) {
  auto ink = [n](int points) {
    FlatMap map;
    ParseJsonToMap(MemberMark(3, n, points).c_str(), &map);
    std::unique_ptr<MarkItem> mark = ReadMarkFromJson(map, Member(n));
    return mark ? MarkDrawnArea(*mark) : 0.0;
  };
  int points = 2;
  const int most = int(PushLimit(PushKind::Mark, PushField::Points));
  while (points < most && ink(points + 1) <= kMarkPageAreaLimit) ++points;
  return points;
}

std::string MemberTextMark(int n, int lines) {
  std::string text;
  text.reserve(size_t(lines) * 3);
  for (int i = 0; i < lines; ++i) text += "a\\n";
  return "{\"wbid\":\"" + std::string(kDoc) +
         "\",\"pagenum\":\"1\",\"sktype\":\"1\",\"type\":\"text\",\"id\":\"k" + At(n) +
         "\",\"stroke\":\"#2e86de\",\"fill\":\"#2e86de\",\"strokeWidth\":\"1\",\"left\":\"" +
         At(20 + (n * 211) % 1800) + "\",\"top\":\"" + At(150 + (n * 137) % 880) +
         "\",\"fontWeight\":\"200\",\"height\":\"48\",\"fontFamily\":\"Microsoft "
         "Yahei\",\"fontSize\":\"1\",\"text\":\"" +
         text + "\"}";
}

std::string MemberDelete(int n) {
  return "{\"wbid\":\"" + std::string(kDoc) + "\",\"pagenum\":\"1\",\"sktype\":\"3\",\"id\":\"k" +
         At(n) + "\"}";
}

struct World : BenchSession {
  CTalvenorApp app;
  CFlatColorPane top{RGB(0, 0, 0)};
  CQNDocContentView* view = new CQNDocContentView;
  winui::ScreenImage screen;
  ShareDocInfo* doc = nullptr;

  World() : BenchSession("page_marks_bench") {
    SetLoginText(app.LoginParams.roomId, "u1_r1");
    doc = new ShareDocInfo;
    ShareDocInfo::SetText(doc->docid, kDoc);
    doc->pageCount = 1;
    doc->pageWidths[1] = 1920;
    doc->pageHeights[1] = 1080;
    doc->pageUrls[1] = L"http://127.0.0.1:9/1.jpg";  // on disk already
    WriteJpeg(PagePath());
    CQNShareDocMgr::GetInstance()->AddDoc(doc);
    top.CreatePane(nullptr, 0, CRect(0, 0, 1280, 720), WS_POPUP | WS_VISIBLE);
    view->CreatePane(&top, IDC_PANE_PAGE, CRect(0, 0, 1280, 720));
    view->CreateScrollBars();
    test::RunUntilIdle();
    doc->currentPage = 1;
    CQNDocViewMgr::GetInstance()->PostShowDocContent(kDoc, false, false, true);
    PaintAndCompose();
  }
  ~World() {
    top.DestroyWindow();
    CQNShareDocMgr::ReleaseInstance();
  }
  CCanvasStatic* Canvas() { return view->GetCurrentCanvas(); }
  void PaintAndCompose() {
    test::RunUntilIdle();
    winui::ComposeScreen(&screen);
    benchmark::DoNotOptimize(screen.pixels.data());
  }
  // The page emptied, then `members` members push their marks of the fill.
  // Returns how many the page took.
  size_t Fill(int fill, int members) {
    CQNDocViewMgr::ForgetMarkBudgets();
    if (CCanvasStatic* c = Canvas()) c->ClearMarks(false);
    CQNDocViewMgr::GetInstance()->SetZoomScale(2.0 / 3.0);
    PaintAndCompose();
    for (int n = 0; n < members; ++n) {
      const int hugePoints = fill == 3 ? HeaviestHugePoints(n) : 0;
      CQNDocViewMgr::GetInstance()->RecvCustomDrawMsg(MemberMark(fill, n, hugePoints).c_str(),
                                                      Member(n));
      if (n % 16 == 15) PaintAndCompose();
    }
    PaintAndCompose();
    return Canvas() ? Canvas()->MarkCount() : 0;
  }
  // The page's ink as it counts it, to the page's bound.
  double Ink() {
    double ink = 0;
    if (Canvas())
      for (const MarkItem* m : Canvas()->Marks().GetMarks()) ink += MarkDrawnArea(*m);
    return ink / kMarkPageAreaLimit;
  }
  size_t Points() {
    size_t points = 0;
    if (Canvas())
      for (const MarkItem* m : Canvas()->Marks().GetMarks()) points += m->points.size();
    return points;
  }
};

World& TheWorld() {
  static World world;
  return world;
}

using Timer = StepTimer;

// One step: `act`, a message posted behind it, the paint and a composed
// screen; its wall time into the state.
template <typename Act>
double Step(World& w, benchmark::State& state, double* cpuMs, const Act& act) {
  Timer t;
  act();
  bool answered = false;
  PostCall(w.view->GetSafeHwnd(), [&answered] { answered = true; });
  w.PaintAndCompose();
  const double ms = t.WallMs();
  state.SetIterationTime(ms / 1e3);
  *cpuMs += ProcessCpuMs() - t.cpu;
  if (!answered) state.SkipWithError("the posted message was not handled");
  return ms;
}

void Report(benchmark::State& state, double cpuMs, double worstMs, size_t marks, size_t points,
            double ink) {
  if (!state.iterations()) return;
  state.counters["cpu_ms"] = cpuMs / double(state.iterations());
  state.counters["max_ms"] = worstMs;
  state.counters["marks"] = double(marks);
  state.counters["points"] = double(points);
  // The page's ink, as a share of what it holds at most.
  state.counters["ink"] = ink;
}

// Members delete their marks one after another, oldest first; a page left
// empty is filled again (untimed).
void BM_MemberDelete(benchmark::State& state) {
  World& w = TheWorld();
  const int fill = int(state.range(0)), members = int(state.range(1));
  size_t marks = 0, points = 0;
  double cpuMs = 0, worst = 0, ink = 0;
  bool filled = false;
  for (auto _ : state) {
    if (!filled || !w.Canvas() || w.Canvas()->MarkCount() == 0) {
      filled = true;
      state.PauseTiming();
      marks = w.Fill(fill, members);
      points = w.Points();
      ink = w.Ink();
      state.ResumeTiming();
      if (marks == 0) {
        state.SkipWithError("the page took none of the marks");
        break;
      }
    }
    // The oldest mark still on the page, deleted by its member.
    const std::string oldest = w.Canvas()->Marks().GetMarks().front()->markId;
    const int next = std::stoi(oldest.substr(1));
    const std::string del = MemberDelete(next);
    const size_t before = w.Canvas()->MarkCount();
    worst = std::max(worst, Step(w, state, &cpuMs, [&] {
                       CQNDocViewMgr::GetInstance()->RecvCustomDrawMsg(del.c_str(), Member(next));
                     }));
    if (w.Canvas()->MarkCount() + 1 != before) state.SkipWithError("the delete was not taken");
  }
  Report(state, cpuMs, worst, marks, points, ink);
}

void BM_ZoomFullPage(benchmark::State& state) {
  World& w = TheWorld();
  const size_t marks = w.Fill(int(state.range(0)), int(state.range(1)));
  const size_t points = w.Points();
  const double ink = w.Ink();
  static const double kZooms[] = {0.8, 1.0, 1.25, 1.5, 1.25, 1.0};
  double cpuMs = 0, worst = 0;
  size_t i = 0;
  for (auto _ : state)
    worst = std::max(worst, Step(w, state, &cpuMs, [&] {
                       CQNDocViewMgr::GetInstance()->SetZoomScale(kZooms[i++ % 6]);
                     }));
  Report(state, cpuMs, worst, marks, points, ink);
}

void BM_ResizeFullPage(benchmark::State& state) {
  World& w = TheWorld();
  const size_t marks = w.Fill(int(state.range(0)), int(state.range(1)));
  const size_t points = w.Points();
  const double ink = w.Ink();
  double cpuMs = 0, worst = 0;
  int i = 0;
  for (auto _ : state) {
    const bool small = i++ % 2 == 0;
    worst = std::max(worst, Step(w, state, &cpuMs, [&] {
                       w.top.MoveWindow(0, 0, small ? 1100 : 1280, small ? 620 : 720);
                       w.view->MoveWindow(0, 0, small ? 1100 : 1280, small ? 620 : 720);
                     }));
  }
  w.top.MoveWindow(0, 0, 1280, 720);
  w.view->MoveWindow(0, 0, 1280, 720);
  Report(state, cpuMs, worst, marks, points, ink);
}

void BM_TextMarks(benchmark::State& state) {
  World& w = TheWorld();
  const int members = int(state.range(0));
  constexpr int kLines = 5119;
  double cpuMs = 0, arrival = 0, worstArrival = 0, zoom = 0, del = 0;
  size_t marks = 0;
  uint64_t lines = 0;
  for (auto _ : state) {
    state.PauseTiming();
    CQNDocViewMgr::ForgetMarkBudgets();
    if (CCanvasStatic* c = w.Canvas()) c->ClearMarks(false);
    CQNDocViewMgr::GetInstance()->SetZoomScale(2.0 / 3.0);
    w.PaintAndCompose();
    state.ResumeTiming();
    const uint64_t linesBefore = MarkList::TextLinesDrawn();
    for (int n = 0; n < members; ++n) {
      const std::string mark = MemberTextMark(n, kLines);
      const double ms = Step(w, state, &cpuMs, [&] {
        CQNDocViewMgr::GetInstance()->RecvCustomDrawMsg(mark.c_str(), Member(n));
      });
      arrival += ms;
      worstArrival = std::max(worstArrival, ms);
    }
    marks = w.Canvas() ? w.Canvas()->MarkCount() : 0;
    zoom = Step(w, state, &cpuMs, [&] { CQNDocViewMgr::GetInstance()->SetZoomScale(1.0); });
    if (marks) {
      const std::string oldest = w.Canvas()->Marks().GetMarks().front()->markId;
      const int next = std::stoi(oldest.substr(1));
      const std::string d = MemberDelete(next);
      del = Step(w, state, &cpuMs,
                 [&] { CQNDocViewMgr::GetInstance()->RecvCustomDrawMsg(d.c_str(), Member(next)); });
    }
    lines = MarkList::TextLinesDrawn() - linesBefore;
  }
  state.counters["arrival_ms"] = arrival;
  state.counters["arrival_max_ms"] = worstArrival;
  state.counters["zoom_ms"] = zoom;
  state.counters["delete_ms"] = del;
  state.counters["cpu_ms"] = cpuMs;
  state.counters["marks"] = double(marks);
  state.counters["text_lines_drawn"] = double(lines);
}

void BM_ActionFlood(benchmark::State& state) {
  World& w = TheWorld();
  static CQNDocListView* list = [&w] {
    auto* l = new CQNDocListView;
    l->CreatePane(&w.top, 1, CRect(0, 0, 10, 10));
    return l;
  }();
  SetRoomAssistantQuery([](const std::string& uid) { return uid == "assistant"; });
  constexpr int kFlood = 300000, kOthers = 120;
  double perActionUs = 0;
  size_t postedMax = 0, drawn = 0;
  CQNDocViewMgr::RoomTraffic before{}, after{};
  for (auto _ : state) {
    CQNDocViewMgr::ForgetMarkBudgets();
    if (CCanvasStatic* c = w.Canvas()) c->ClearMarks(false);
    w.PaintAndCompose();
    before = CQNDocViewMgr::Traffic();
    std::atomic<bool> done{false};
    StepTimer t;
    double floodMs = 0;
    std::thread push([&] {
      StepTimer own;
      const FlatMap turn = {{"ptype", "2"}, {"action", "change"}, {"docid", kDoc}, {"page", "1"}};
      for (int i = 0, other = 0; i < kFlood; ++i) {
        CQNDocViewMgr::GetInstance()->RecvCustomDocMsg(turn, "assistant");
        if (i % (kFlood / kOthers) == 0 && other < kOthers) {
          const std::string mark = "{\"wbid\":\"" + std::string(kDoc) +
                                   "\",\"pagenum\":\"1\",\"sktype\":\"1\",\"type\":"
                                   "\"line\",\"id\":\"o-" +
                                   At(other) + "\",\"x1\":\"10\",\"y1\":\"" + At(200 + other * 5) +
                                   "\",\"x2\":\"900\",\"y2\":\"" + At(200 + other * 5) +
                                   "\",\"stroke\":\"#2e86de\"}";
          CQNDocViewMgr::GetInstance()->RecvCustomDrawMsg(mark.c_str(), "other" + At(other++));
        }
      }
      floodMs = own.WallMs();
      done = true;
    });
    while (!done) {
      postedMax = std::max(postedMax, winui::PostedMessageCount(w.view->GetSafeHwnd()));
      test::RunUntilIdle();
    }
    push.join();
    w.PaintAndCompose();
    state.SetIterationTime(t.WallMs() / 1e3);
    perActionUs = floodMs * 1e3 / kFlood;
    after = CQNDocViewMgr::Traffic();
    drawn = 0;
    if (CCanvasStatic* c = w.Canvas())
      for (const MarkItem* m : c->Marks().GetMarks()) drawn += m->markId.rfind("o-", 0) == 0;
  }
  SetRoomAssistantQuery(nullptr);
  state.counters["push_us_per_action"] = perActionUs;
  state.counters["queued_max"] = double(after.actionsQueuedPeak);
  state.counters["refused"] = double(after.actionsRefused - before.actionsRefused);
  state.counters["run"] = double(kFlood) - double(after.actionsRefused - before.actionsRefused) -
                          double(after.laneRefused - before.laneRefused);
  state.counters["posted_max"] = double(postedMax);
  state.counters["others_drawn"] = double(drawn);
  state.counters["others_lost"] = double(kOthers) - double(drawn);
}

}  // namespace

// Up to 2,000 members, each fill: the page takes what its bounds allow; the
// huge marks from 100 members, the first of which fills the page's ink.
void Fills(benchmark::internal::Benchmark* b) {
  b->Args({0, 2000})->Args({1, 2000})->Args({2, 2000})->Args({3, 100});
  b->Unit(benchmark::kMillisecond)->UseManualTime();
}

BENCHMARK(BM_MemberDelete)->Apply(Fills)->Iterations(10);
BENCHMARK(BM_ZoomFullPage)->Apply(Fills)->Iterations(6);
BENCHMARK(BM_ResizeFullPage)->Apply(Fills)->Iterations(6);
// A tenth of what the page took before text marks were counted by their
// lines, and all of it.
BENCHMARK(BM_TextMarks)
    ->Arg(80)
    ->Arg(800)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

BENCHMARK(BM_ActionFlood)->Iterations(1)->Unit(benchmark::kMillisecond)->UseManualTime();

int main(int argc, char** argv) {
  test::Init();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
