// The page view in a 1280x720 pane with 1920x1080 JPEG pages on disk, the
// mark toolbar and page thumbnails in their panel below it, as the program
// lays them out. A turn, as the toolbar's next button makes it: the next page
// shown for the first time (its canvas made, its picture decoded), or shown
// before (its picture kept), reported apart; the toolbar's counter and the
// thumbnails' selection following, its 200 stored marks (100-point pens,
// rectangles, circles, lines, texts) drawn into it from the service's reply,
// then the paint of every changed window and one composed screen; the GUI
// thread's time in it and its longest stretch. Hostile pages: a turn to an
// 8192 x 8192 PNG, to a JPEG of 2,080 scans, and through a document of six
// such PNGs, with the process's memory after. A zoom step: the current page
// at the next zoom factor, painted and composed. A received huge mark: one
// more on a page that holds up to a hundred, handled, painted and composed.
// Wall and process CPU time per step.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include "ChildView.h"
#include "DocMessages.h"
#include "FlatColorPane.h"
#include "PagePictures.h"
#include "PostCall.h"
#include "QNDocContentView.h"
#include "QNDocViewMgr.h"
#include "QNShareDocMgr.h"
#include "QNThumbnailView.h"
#include "TalvenorApp.h"
#include "bench_session.h"
#include "hostile_pictures.h"
#include "process_cpu.h"
#include "winui/test.h"

namespace {

constexpr int kPages = 8, kMarks = 200;

std::string PagePath(int page) {
  std::string path =
      GetChatPictureFilePath("u1_r1", "bench-doc", std::to_string(page).c_str()).ToUtf8();
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}

void WriteJpeg(const std::string& path, int page) {
  const int w = 1920, h = 1080;
  std::vector<unsigned char> rgb(size_t(w) * h * 3, 255);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      unsigned char* p = &rgb[(size_t(y) * w + x) * 3];
      if (y < 140) {
        p[0] = 46, p[1] = page == 1 ? 98 : 150, p[2] = 170;
      } else if ((y - 200) % 48 < 16 && y > 200 && x > 100 && x < 1800 - (y % 5) * 120) {
        p[0] = p[1] = p[2] = 190 + (x * 7 + y) % 20;  // text-like noise
      }
    }
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  stbi_write_jpg(path.c_str(), w, h, 3, rgb.data(), 90);
}

// The stored marks of a page as the service replies them.
std::string MarksReply() {
  std::string data = "[";
  for (int i = 0; i < kMarks; ++i) {
    if (i) data += ",";
    const std::string id = "\"id\":\"m" + std::to_string(i) + "\"";
    const int x = 40 + (i * 37) % 1700, y = 180 + (i * 53) % 800;
    switch (i % 5) {
      case 0: {
        std::string path = "M " + std::to_string(x) + " " + std::to_string(y);
        for (int p = 1; p < 100; ++p)
          path += " L " + std::to_string(x + p * 2) + " " + std::to_string(y + (p % 2 ? 9 : -9));
        data += "{\"type\":\"path\"," + id + ",\"path\":\"" + path +
                "\",\"stroke\":\"#fb3838\",\"strokeWidth\":\"4\"}";
        break;
      }
      case 1:
        data += "{\"type\":\"rect\"," + id + ",\"left\":\"" + std::to_string(x) + "\",\"top\":\"" +
                std::to_string(y) +
                "\",\"width\":\"160\",\"height\":\"60\",\"stroke\":\"#1e90ff\"}";
        break;
      case 2:
        data += "{\"type\":\"circle\"," + id + ",\"left\":\"" + std::to_string(x) +
                "\",\"top\":\"" + std::to_string(y) +
                "\",\"radius\":\"40\",\"stroke\":\"#2eaa4f\"}";
        break;
      case 3:
        data += "{\"type\":\"line\"," + id + ",\"x1\":\"" + std::to_string(x) + "\",\"y1\":\"" +
                std::to_string(y) + "\",\"x2\":\"" + std::to_string(x + 200) + "\",\"y2\":\"" +
                std::to_string(y + 30) + "\",\"stroke\":\"#ff9900\"}";
        break;
      default:
        data += "{\"type\":\"text\"," + id + ",\"left\":\"" + std::to_string(x) + "\",\"top\":\"" +
                std::to_string(y) +
                "\",\"height\":\"40\",\"text\":\"重点标注\",\"fontSize\":\"31\","
                "\"stroke\":\"#d62828\"}";
        break;
    }
  }
  return "{\"data\":" + data + "]}";
}

struct World : BenchSession {
  CTalvenorApp app;
  CFlatColorPane top{RGB(0, 0, 0)};
  CQNDocContentView* view = new CQNDocContentView;
  CQNThumbnailView panel;
  winui::ScreenImage screen;
  std::string marks = MarksReply();
  ShareDocInfo* doc = nullptr;

  World() : BenchSession("docs_view_bench") {
    SetLoginText(app.LoginParams.roomId, "u1_r1");
    doc = new ShareDocInfo;
    ShareDocInfo::SetText(doc->docid, "bench-doc");
    doc->pageCount = kPages;
    for (int p = 1; p <= kPages; ++p) {
      doc->pageWidths[p] = 1920;
      doc->pageHeights[p] = 1080;
      doc->pageUrls[p] = L"http://127.0.0.1:9/" + std::to_wstring(p) + L".jpg";  // on disk already
      WriteJpeg(PagePath(p), p);
    }
    CQNShareDocMgr::GetInstance()->AddDoc(doc);
    top.CreatePane(nullptr, 0, CRect(0, 0, 1280, 911), WS_POPUP | WS_VISIBLE);
    view->CreatePane(&top, IDC_PANE_PAGE, CRect(0, 0, 1280, 720));
    view->CreateScrollBars();
    panel.CreatePane(&top, IDC_PANE_THUMBNAIL, CRect(0, 720, 1280, 911));
    test::RunUntilIdle();
    // The document opened: page view, toolbar and thumbnails all told.
    doc->currentPage = 1;
    CQNDocViewMgr::GetInstance()->PostShowDocContent("bench-doc", true, false, false);
    test::RunUntilIdle();
    // One turn untimed: the fonts, shapers and caches of a process's first
    // drawing are not part of a turn (and a first iteration that long would
    // end a run at one iteration).
    Show(2);
    StoredMarks(2);
    PaintAndCompose();
    Show(1);
    PaintAndCompose();
  }
  ~World() {
    top.DestroyWindow();
    CQNShareDocMgr::ReleaseInstance();
  }
  void PaintAndCompose() {
    test::RunUntilIdle();
    winui::ComposeScreen(&screen);
    benchmark::DoNotOptimize(screen.pixels.data());
  }
  // As the toolbar's previous and next buttons turn the page.
  void Show(int page) {
    doc->currentPage = page;
    doc->remoteDriven = 0;
    CQNDocViewMgr::GetInstance()->PostShowDocContent("bench-doc", false, false, true);
    test::RunUntilIdle();
  }
  // The page's stored marks as the service's reply brings them; they are read
  // on a worker, so this returns once they are on the page (or a while
  // passed): a turn is over when the user sees its marks.
  void StoredMarks(int page) {
    char* copy = new char[marks.size() + 1];
    std::memcpy(copy, marks.c_str(), marks.size() + 1);
    view->PostMessage(WM_GET_SHARING_DOC_MARKS, WPARAM(page), LPARAM(copy));
    test::PumpUntil([&] {
      auto* canvas = view->GetCurrentCanvas();
      return canvas && canvas->MarkCount() == kMarks;
    });
  }
  void DropCanvases() {
    doccopy::PostDocId(view, WM_DOC_DELETE_CONTENT, "bench-doc");
    test::RunUntilIdle();
  }
};

World& TheWorld() {
  static World world;
  return world;
}

using Timer = StepTimer;

// What the GUI thread spends on a turn, step by step: each run of the
// messages queued is one stretch the thread is held (a key pressed then
// waits at most that long); between stretches the thread is free.
struct GuiSteps {
  double totalMs = 0, longestMs = 0;
  void Run() {
    StepTimer t;
    const int n = test::RunUntilIdle();
    const double ms = t.WallMs();
    if (n == 0) return;
    totalMs += ms;
    longestMs = std::max(longestMs, ms);
  }
  // Runs the queue until `done` holds, sleeping while it is empty (a worker
  // decodes meanwhile); false after 20 s.
  template <typename Done>
  bool Until(const Done& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
      Run();
      if (done()) return true;
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }
};

// One turn to `page` as the toolbar makes it, until the page shows its
// picture and its stored marks; what the GUI thread spent in `steps`.
bool Turn(World& w, int page, bool decodes, GuiSteps* steps) {
  const int decodesBefore = PagePictures::Get().Decodes();
  w.doc->currentPage = page;
  w.doc->remoteDriven = 0;
  CQNDocViewMgr::GetInstance()->PostShowDocContent("bench-doc", false, false, true);
  steps->Run();
  char* copy = new char[w.marks.size() + 1];
  std::memcpy(copy, w.marks.c_str(), w.marks.size() + 1);
  w.view->PostMessage(WM_GET_SHARING_DOC_MARKS, WPARAM(page), LPARAM(copy));
  const bool shown = steps->Until([&] {
    auto* canvas = w.view->GetCurrentCanvas();
    return canvas && canvas->MarkCount() == kMarks &&
           (!decodes || PagePictures::Get().Decodes() > decodesBefore);
  });
  // The paint of the picture decoded, and the screen composed.
  steps->Run();
  StepTimer t;
  winui::ComposeScreen(&w.screen);
  benchmark::DoNotOptimize(w.screen.pixels.data());
  steps->totalMs += t.WallMs();
  steps->longestMs = std::max(steps->longestMs, t.WallMs());
  return shown;
}

// A page turn, as the toolbar's next button makes it: `firstShow` (1) the
// next page shown for the first time since the program started (its canvas
// made, its picture decoded), or (0) a page shown before whose picture is
// kept (its canvas made again). Time until the page shows its picture and
// marks; gui_ms the GUI thread's time in the turn, gui_longest_ms its
// longest stretch.
void BM_PageTurn(benchmark::State& state) {
  World& w = TheWorld();
  const bool firstShow = state.range(0) != 0;
  double cpuMs = 0, guiMs = 0, guiLongest = 0;
  int page = 1;
  for (auto _ : state) {
    state.PauseTiming();
    w.DropCanvases();
    page = page % kPages + 1;
    if (firstShow) {
      PagePictures::Get().Clear();
    } else {
      // The page was shown before: its picture decoded and kept.
      GuiSteps warm;
      Turn(w, page, false, &warm);
      w.DropCanvases();
    }
    state.ResumeTiming();
    GuiSteps steps;
    Timer t;
    const bool shown = Turn(w, page, firstShow, &steps);
    state.SetIterationTime(t.WallMs() / 1e3);
    cpuMs += ProcessCpuMs() - t.cpu;
    guiMs += steps.totalMs;
    guiLongest = std::max(guiLongest, steps.longestMs);
    if (!shown) state.SkipWithError("the page or its marks did not show");
  }
  if (state.iterations()) {
    state.counters["cpu_ms"] = cpuMs / double(state.iterations());
    state.counters["gui_ms"] = guiMs / double(state.iterations());
    state.counters["gui_longest_ms"] = guiLongest;
  }
}

// The process's resident memory, MiB.
double RssMiB() {
  FILE* f = std::fopen("/proc/self/statm", "r");
  long pages = 0, resident = 0;
  if (f) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1 << 20);
}

// The hostile documents, written once: "bench-png" of six 8192 x 8192 PNGs
// (a few hundred KB each), "bench-scans" of one 8192 x 8192 JPEG of 2,080
// scans.
constexpr int kHostilePages = 6;
void AddHostileDocs() {
  static bool added = false;
  if (added) return;
  added = true;
  auto add = [](const char* docid, int pages) {
    auto* doc = new ShareDocInfo;
    ShareDocInfo::SetText(doc->docid, docid);
    doc->pageCount = pages;
    for (int p = 1; p <= pages; ++p) {
      doc->pageWidths[p] = doc->pageHeights[p] = 8192;
      doc->pageUrls[p] = L"http://127.0.0.1:9/" + std::to_wstring(p);  // on disk already
    }
    CQNShareDocMgr::GetInstance()->AddDoc(doc);
  };
  auto write = [](const char* docid, int page, const std::string& bytes) {
    std::string path = GetChatPictureFilePath("u1_r1", docid, std::to_string(page).c_str()).ToUtf8();
    for (char& c : path)
      if (c == '\\') c = '/';
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f) {
      std::fwrite(bytes.data(), 1, bytes.size(), f);
      std::fclose(f);
    }
  };
  add("bench-png", kHostilePages);
  add("bench-scans", 1);
  for (int p = 1; p <= kHostilePages; ++p)
    write("bench-png", p, testsupport::PagePng(8192, 8192, 0x101010u * uint32_t(p + 3)));
  write("bench-scans", 1, testsupport::ManyScanJpeg(8192, 8192, 2080, 0xC85A28));
}

// A turn to a hostile page shown for the first time: (0) an 8192 x 8192
// PNG, (1) an 8192 x 8192 JPEG of 2,080 scans, (2) the next page of a
// document of six such PNGs, turned through page after page. Time until the
// page shows (its picture, or the placeholder that says it cannot be shown);
// the GUI thread's time and longest stretch; the process's memory after, and
// its growth over the run.
void BM_HostilePage(benchmark::State& state) {
  World& w = TheWorld();
  AddHostileDocs();
  const int kind = int(state.range(0));
  const char* docid = kind == 1 ? "bench-scans" : "bench-png";
  ShareDocInfo* doc = CQNShareDocMgr::GetInstance()->FindDoc(docid);
  double guiMs = 0, guiLongest = 0;
  doccopy::PostDocId(w.view, WM_DOC_DELETE_CONTENT, docid);
  test::RunUntilIdle();
  PagePictures::Get().Clear();
  const double rssBefore = RssMiB();
  int page = 0, turns = 0;
  for (auto _ : state) {
    state.PauseTiming();
    if (kind != 2) {
      doccopy::PostDocId(w.view, WM_DOC_DELETE_CONTENT, docid);
      PagePictures::Get().Clear();
    }
    page = kind == 2 ? page % kHostilePages + 1 : 1;
    test::RunUntilIdle();
    state.ResumeTiming();
    GuiSteps steps;
    Timer t;
    const int decodesBefore = PagePictures::Get().Decodes();
    doc->currentPage = page;
    CQNDocViewMgr::GetInstance()->PostShowDocContent(docid, false, false, true);
    steps.Run();
    // A page of the second round through the document may still be kept
    // within the budget: then nothing is decoded again, and it shows once no
    // decode is left.
    const bool again = kind == 2 && turns++ >= kHostilePages;
    const bool shown =
        again ? (PagePictures::Get().WaitIdle(), true)
              : steps.Until([&] { return PagePictures::Get().Decodes() > decodesBefore; });
    steps.Run();
    state.SetIterationTime(t.WallMs() / 1e3);
    guiMs += steps.totalMs;
    guiLongest = std::max(guiLongest, steps.longestMs);
    if (!shown) state.SkipWithError("the page was never decoded");
  }
  if (state.iterations()) {
    state.counters["gui_ms"] = guiMs / double(state.iterations());
    state.counters["gui_longest_ms"] = guiLongest;
    state.counters["rss_mib"] = RssMiB();
    state.counters["rss_growth_mib"] = RssMiB() - rssBefore;
  }
}

void BM_ZoomStep(benchmark::State& state) {
  World& w = TheWorld();
  w.DropCanvases();
  w.Show(1);
  w.StoredMarks(1);
  w.PaintAndCompose();
  static const double kZooms[] = {0.8, 1.0, 1.25, 1.5, 1.25, 1.0};
  double cpuMs = 0;
  size_t i = 0;
  for (auto _ : state) {
    Timer t;
    CQNDocViewMgr::GetInstance()->SetZoomScale(kZooms[i++ % 6]);
    w.PaintAndCompose();
    state.SetIterationTime(t.WallMs() / 1e3);
    cpuMs += ProcessCpuMs() - t.cpu;
  }
  if (state.iterations()) state.counters["cpu_ms"] = cpuMs / double(state.iterations());
}

// A pen mark of 10,000 points, 64 wide, zigzagging over the page, as a
// hostile room member pushes it.
std::string HugeMark(int n) {
  std::string path = "M 0 0";
  for (int p = 1; p < 10000; ++p)
    path += " L " + std::to_string((p * 37 + n) % 1920) + " " + std::to_string(p % 2 ? 60 : 1020);
  return "{\"wbid\":\"bench-doc\",\"pagenum\":\"1\",\"sktype\":\"1\",\"type\":\"path\","
         "\"id\":\"h" +
         std::to_string(n) + "\",\"stroke\":\"#2e86de\",\"strokeWidth\":\"64\",\"path\":\"" + path +
         "\"}";
}

// One more huge mark received on a page that holds the ones before it (up
// to 100), each from a member of its own: the time from its arrival until a
// message posted behind it is handled, the page painted and composed. It
// stays what the first mark cost, however many the page holds.
void BM_ReceivedHugeMark(benchmark::State& state) {
  World& w = TheWorld();
  w.DropCanvases();
  w.Show(1);
  w.PaintAndCompose();
  double cpuMs = 0;
  int n = 0;
  for (auto _ : state) {
    if (n % 100 == 0) {
      state.PauseTiming();
      w.DropCanvases();
      w.Show(1);
      w.PaintAndCompose();
      state.ResumeTiming();
    }
    const std::string mark = HugeMark(n);
    const std::string sender = "member" + std::to_string(n++);
    Timer t;
    CQNDocViewMgr::GetInstance()->RecvCustomDrawMsg(mark.c_str(), sender);
    bool answered = false;
    PostCall(w.view->GetSafeHwnd(), [&answered] { answered = true; });
    w.PaintAndCompose();
    state.SetIterationTime(t.WallMs() / 1e3);
    cpuMs += ProcessCpuMs() - t.cpu;
    if (!answered) state.SkipWithError("the posted message was not handled");
  }
  if (state.iterations()) state.counters["cpu_ms"] = cpuMs / double(state.iterations());
}

}  // namespace

BENCHMARK(BM_PageTurn)
    ->ArgName("first_show")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(24);
BENCHMARK(BM_HostilePage)
    ->ArgName("kind")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);
BENCHMARK(BM_HostilePage)
    ->ArgName("kind")
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(2 * kHostilePages);
BENCHMARK(BM_ZoomStep)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_ReceivedHugeMark)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(100);

int main(int argc, char** argv) {
  test::Init();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
