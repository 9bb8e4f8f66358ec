// The page view in a 1280x720 pane with 1920x1080 JPEG pages on disk, the
// mark toolbar and page thumbnails in their panel below it, as the program
// lays them out. A turn, as the toolbar's next button makes it: the next page
// shown for the first time (its canvas made, its picture decoded), the
// toolbar's counter and the thumbnails' selection following, its 200 stored
// marks (100-point pens, rectangles, circles, lines, texts) drawn into it from
// the service's reply, then the paint of every changed window and one
// composed screen. A zoom step: the current page at the next zoom factor,
// painted and composed. A received huge mark: one more on a page that holds
// up to a hundred, handled, painted and composed. Wall and process CPU time
// per step.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include "ChildView.h"
#include "DocMessages.h"
#include "FlatColorPane.h"
#include "PostCall.h"
#include "QNDocContentView.h"
#include "QNDocViewMgr.h"
#include "QNShareDocMgr.h"
#include "QNThumbnailView.h"
#include "TalvenorApp.h"
#include "bench_session.h"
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

void BM_PageTurn(benchmark::State& state) {
  World& w = TheWorld();
  double cpuMs = 0;
  int page = 1;
  for (auto _ : state) {
    w.DropCanvases();  // each turn is a first show
    page = page % kPages + 1;
    Timer t;
    w.Show(page);
    w.StoredMarks(page);
    w.PaintAndCompose();
    state.SetIterationTime(t.WallMs() / 1e3);
    cpuMs += ProcessCpuMs() - t.cpu;
    if (!w.view->GetCurrentCanvas() || w.view->GetCurrentCanvas()->MarkCount() != kMarks)
      state.SkipWithError("the page or its marks did not show");
  }
  if (state.iterations()) state.counters["cpu_ms"] = cpuMs / double(state.iterations());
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

BENCHMARK(BM_PageTurn)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_ZoomStep)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_ReceivedHugeMark)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(100);

int main(int argc, char** argv) {
  test::Init();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
