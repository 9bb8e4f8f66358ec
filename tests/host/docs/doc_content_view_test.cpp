// The document page view: where a page lies and how the view gives its scroll
// bars room, one canvas per page, the turns told to the service, the marks
// that arrive for a page, and a picture of a page with marks.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ChildView.h"
#include "DocMessages.h"
#include "MarkList.h"
#include "PagePictures.h"
#include "PostCall.h"
#include "QNDocContentView.h"
#include "QNVideoView.h"
#include "Quibrel.h"
#include "TalvenorApp.h"
#include "docs_fixture.h"
#include "winbase/paths.h"

namespace {

using docstest::WritePagePicture;

TEST(PagePlacementTest, FitAndFixedZoom) {
  struct Case {
    int w, h;
    bool fixed;
    double zoomIn;
    CRect rect;
    double zoom;
  };
  const Case cases[] = {
      {1000, 500, false, 1.0, CRect(0, 100, 800, 500), 0.8},  // fills the width
      {100, 100, false, 1.0, CRect(100, 0, 700, 600), 4.0},   // 6.0 capped, rect kept
      {600, 1200, false, 1.0, CRect(250, 0, 550, 600), 0.5},  // fills the height
      {300, 200, true, 2.0, CRect(100, 100, 700, 500), 2.0},  // fixed, centred
      {1000, 1000, true, 1.0, CRect(0, 0, 1000, 1000), 1.0},  // larger than the view
      {0, 500, false, 1.0, CRect(), 1.0},                     // no size: empty
      {500, -1, true, 2.0, CRect(), 2.0},
  };
  for (const Case& c : cases) {
    const PagePlacement p = PlacePage(c.w, c.h, CSize(800, 600), c.fixed, c.zoomIn);
    EXPECT_EQ(p.rect, c.rect) << c.w << "x" << c.h;
    EXPECT_DOUBLE_EQ(p.zoom, c.zoom) << c.w << "x" << c.h;
  }
}

TEST(StripRefitTest, TheFourRules) {
  const CRect saved(250, 50, 1050, 650);  // 800 x 600
  struct Case {
    const char* what;
    CSize shown;
    CRect view;
    bool rightFree, bottomFree;
    StripLayout out;
  };
  const Case cases[] = {
      {"fits", {800, 600}, saved, true, true, {true, true, false, CRect()}},
      {"too wide: bottom strip",
       {900, 500},
       saved,
       true,
       true,
       {true, false, true, CRect(250, 50, 1050, 638)}},
      {"too high: right strip",
       {700, 700},
       saved,
       true,
       true,
       {false, true, true, CRect(250, 50, 1038, 650)}},
      {"both", {900, 700}, saved, true, true, {false, false, true, CRect(250, 50, 1038, 638)}},
      // Taken strips stay taken while still needed: the view does not move.
      {"both kept",
       {900, 700},
       CRect(250, 50, 1038, 638),
       false,
       false,
       {false, false, false, CRect()}},
      {"right freed",
       {700, 500},
       CRect(250, 50, 1038, 650),
       false,
       true,
       {true, true, true, CRect(250, 50, 1050, 650)}},
      {"bottom freed",
       {700, 500},
       CRect(250, 50, 1050, 638),
       true,
       false,
       {true, true, true, CRect(250, 50, 1050, 650)}},
      {"right freed, bottom kept",
       {900, 500},
       CRect(250, 50, 1038, 638),
       false,
       false,
       {true, false, true, CRect(250, 50, 1050, 638)}},
  };
  for (const Case& c : cases) {
    const StripLayout s = RefitStrips(c.shown, c.view, saved, c.rightFree, c.bottomFree);
    EXPECT_EQ(s.rightFree, c.out.rightFree) << c.what;
    EXPECT_EQ(s.bottomFree, c.out.bottomFree) << c.what;
    EXPECT_EQ(s.move, c.out.move) << c.what;
    if (c.out.move) {
      EXPECT_EQ(s.rect, c.out.rect) << c.what;
    }
  }
}

class PageViewTest : public docstest::DocsTest {
 protected:
  void SetUp() override {
    DocsTest::SetUp();
    SetLoginText(app_.LoginParams.roomId, "u1_r1");
    ASSERT_TRUE(LogIn());
    CQuibrel::Init();
    top_.CreatePane(nullptr, 0, CRect(0, 0, 800, 600), WS_POPUP | WS_VISIBLE);
    ASSERT_TRUE(page_->CreatePane(&top_, IDC_PANE_PAGE, CRect(0, 0, 800, 600)));
    page_->CreateScrollBars();
    svc_.reply("/pages/p.png", {.body = PngBytes(), .contentType = "image/png"});
    svc_.clearRequests();
  }
  void TearDown() override {
    top_.DestroyWindow();  // the view deletes itself with its window
    CQuibrel::UnInit();
    DocsTest::TearDown();
  }
  std::string PngBytes() {
    const std::string path = home_.path() + "/served.png";
    WritePagePicture(path, 400, 300, 98);
    return testsupport::ReadFile(path);
  }
  // A listed document whose pages are `w` x `h`, served by the fake service.
  ShareDocInfo* Doc(const char* docid, int pages, int w = 400, int h = 300) {
    ShareDocInfo* doc = ListDoc(docid, pages);
    for (int p = 1; p <= pages; ++p) {
      doc->pageWidths[p] = w;
      doc->pageHeights[p] = h;
      const std::string url = svc_.url("/pages/p.png");
      doc->pageUrls[p] = std::wstring(url.begin(), url.end());
    }
    return doc;
  }
  void Show(const char* docid, int page) {
    CQNShareDocMgr::GetInstance()->FindDoc(docid)->currentPage = page;
    ASSERT_TRUE(doccopy::PostDocId(page_, WM_DOC_SHOW_CONTENT, docid));
    test::RunUntilIdle();
  }
  void Reply(UINT msg, int page, const std::string& text) {
    char* copy = new char[text.size() + 1];
    std::memcpy(copy, text.c_str(), text.size() + 1);
    page_->PostMessage(msg, WPARAM(page), LPARAM(copy));
    test::RunUntilIdle();
    // Stored marks are read on a worker: the reply is in once it is read.
    if (msg == WM_GET_SHARING_DOC_MARKS) {
      ASSERT_TRUE(test::PumpUntil([&] { return page_->StoredMarksUnderWay() == 0; }, 20000));
      test::RunUntilIdle();
    }
  }
  size_t Asked(const char* endpoint) {
    return svc_.requestsTo(testsupport::LbPath(endpoint)).size();
  }

  CTalvenorApp app_;
  CFlatColorPane top_{RGB(0, 0, 0)};
  CQNDocContentView* page_ = new CQNDocContentView;
};

TEST_F(PageViewTest, OneCanvasPerPageKeptUntilItsDocumentGoes) {
  Doc("d1", 3);
  Doc("d2", 1);
  Show("d1", 1);
  Show("d1", 2);
  Show("d1", 1);
  EXPECT_EQ(page_->CanvasCount(), 2u);
  ASSERT_NE(page_->GetCurrentCanvas(), nullptr);
  EXPECT_EQ(page_->GetCurrentCanvas()->GetPage(), 1);
  EXPECT_TRUE(page_->GetCurrentCanvas()->IsWindowVisible());
  EXPECT_FALSE(page_->FindCanvas("d1", 2)->IsWindowVisible());
  // Fetched once each, on a worker, where missing.
  ASSERT_TRUE(test::PumpUntil([&] { return page_->FetchesUnderWay() == 0; }, 20000));
  EXPECT_EQ(svc_.requestsTo("/pages/p.png").size(), 2u);
  Show("d2", 1);
  EXPECT_EQ(page_->CanvasCount(), 3u);

  ASSERT_TRUE(doccopy::PostDocId(page_, WM_DOC_DELETE_CONTENT, "d1"));
  test::RunUntilIdle();
  EXPECT_EQ(page_->CanvasCount(), 1u);
  EXPECT_STREQ(page_->GetCurrentDocId(), "d2");
  ASSERT_TRUE(doccopy::PostDocId(page_, WM_DOC_DELETE_CONTENT, "d2"));
  test::RunUntilIdle();
  EXPECT_EQ(page_->GetCurrentCanvas(), nullptr);
  EXPECT_STREQ(page_->GetCurrentDocId(), "d2");  // kept as it was
}

TEST_F(PageViewTest, AMissingPictureIsFetchedOnTheNextShow) {
  Doc("d1", 2);
  svc_.replyOnce("/pages/p.png", {.status = 404, .body = "no"});
  auto fetched = [this] {
    return test::PumpUntil([&] { return page_->FetchesUnderWay() == 0; }, 20000);
  };
  Show("d1", 1);
  ASSERT_NE(page_->GetCurrentCanvas(), nullptr);  // over an empty picture
  ASSERT_TRUE(fetched());
  EXPECT_FALSE(std::filesystem::exists(PagePath("d1", 1)));
  EXPECT_FALSE(std::filesystem::exists(PagePath("d1", 1) + ".part"));
  Show("d1", 2);
  Show("d1", 1);
  ASSERT_TRUE(fetched());
  EXPECT_TRUE(std::filesystem::exists(PagePath("d1", 1)));
  EXPECT_EQ(page_->CanvasCount(), 2u);
  EXPECT_EQ(svc_.requestsTo("/pages/p.png").size(), 3u);
}

// A page whose picture could not be fetched says so while it shows and is
// fetched again after a second, then after two more; once it came, the page
// shows it. A page turned away from is not fetched again meanwhile; a click
// on the failed page fetches it at once.
TEST_F(PageViewTest, AFailedFetchIsTriedAgainWhileThePageShowsAndAtAClick) {
  Doc("d1", 2);
  for (int i = 0; i < 2; ++i) svc_.replyOnce("/pages/p.png", {.status = 500, .body = "no"});
  auto fetchesEnd = [this] {
    EXPECT_TRUE(test::PumpUntil([&] { return page_->FetchesUnderWay() == 0; }, 20000));
    test::RunUntilIdle();
    return svc_.requestsTo("/pages/p.png").size();
  };
  Show("d1", 1);
  CCanvasStatic* canvas = page_->GetCurrentCanvas();
  ASSERT_NE(canvas, nullptr);
  EXPECT_EQ(fetchesEnd(), 1u);
  EXPECT_EQ(canvas->GetFetch(), CCanvasStatic::Fetch::kFailed);
  test::Advance(999);
  EXPECT_EQ(fetchesEnd(), 1u);
  test::Advance(1);
  EXPECT_EQ(fetchesEnd(), 2u);
  EXPECT_EQ(canvas->GetFetch(), CCanvasStatic::Fetch::kFailed);
  test::Advance(1999);
  EXPECT_EQ(fetchesEnd(), 2u);
  test::Advance(1);
  EXPECT_EQ(fetchesEnd(), 3u);
  EXPECT_EQ(canvas->GetFetch(), CCanvasStatic::Fetch::kNone);
  EXPECT_TRUE(std::filesystem::exists(PagePath("d1", 1)));

  // Page 2 fails, the view turns back to page 1: no retry for page 2.
  svc_.replyOnce("/pages/p.png", {.status = 500, .body = "no"});
  svc_.replyOnce("/pages/p.png", {.status = 500, .body = "no"});
  Show("d1", 2);
  EXPECT_EQ(fetchesEnd(), 4u);
  Show("d1", 1);
  test::Advance(60000);
  EXPECT_EQ(fetchesEnd(), 4u);
  // Back on page 2 (fetched at the show, failing again), a click fetches it
  // at once.
  Show("d1", 2);
  EXPECT_EQ(fetchesEnd(), 5u);
  CCanvasStatic* second = page_->GetCurrentCanvas();
  ASSERT_EQ(second->GetFetch(), CCanvasStatic::Fetch::kFailed);
  test::Click(second->m_hWnd, {100, 100});
  test::RunUntilIdle();
  EXPECT_EQ(page_->FetchesUnderWay(), 1u);
  EXPECT_EQ(fetchesEnd(), 6u);
  EXPECT_EQ(second->GetFetch(), CCanvasStatic::Fetch::kNone);
  EXPECT_TRUE(std::filesystem::exists(PagePath("d1", 2)));
}

// A page turn never waits for its picture: the page shows at once, without
// it, while a server holds the picture back; the view keeps answering; the
// picture shows once it has come. A picture beyond the size cap is not
// kept.
TEST_F(PageViewTest, APageTurnNeverWaitsForItsPicture) {
  ShareDocInfo* doc = Doc("d1", 2);
  std::promise<void> release;
  svc_.reply(
      "/pages/held.png",
      {.body = PngBytes(), .contentType = "image/png", .holdUntil = release.get_future().share()});
  const std::string held = svc_.url("/pages/held.png");
  doc->pageUrls[1] = std::wstring(held.begin(), held.end());
  Show("d1", 1);  // returns while the picture is held
  ASSERT_TRUE(svc_.waitForRequests(1));
  CCanvasStatic* canvas = page_->GetCurrentCanvas();
  ASSERT_NE(canvas, nullptr);
  EXPECT_EQ(page_->FetchesUnderWay(), 1u);
  Show("d1", 1);  // shown again meanwhile: still one fetch
  EXPECT_EQ(page_->FetchesUnderWay(), 1u);
  CRect r;
  canvas->GetWindowRect(&r);
  CRect top;
  top_.GetWindowRect(&top);
  const CPoint mid(r.CenterPoint().x - top.left, r.top + 10 - top.top);  // the title bar
  auto title = [&] { return test::Snapshot(top_.m_hWnd).Pixel(mid.x, mid.y) & 0xFFFFFF; };
  EXPECT_NE(title(), 0x2E62AAu);
  release.set_value();
  ASSERT_TRUE(test::PumpUntil([&] { return page_->FetchesUnderWay() == 0; }, 20000));
  test::RunUntilIdle();
  EXPECT_EQ(title(), 0x2E62AAu);
  EXPECT_EQ(svc_.requestsTo("/pages/held.png").size(), 1u);

  svc_.reply("/pages/big.png",
             {.body = std::string(kPagePictureMaxBytes + 1, 'x'), .contentType = "image/png"});
  const std::string big = svc_.url("/pages/big.png");
  doc->pageUrls[2] = std::wstring(big.begin(), big.end());
  Show("d1", 2);
  ASSERT_TRUE(test::PumpUntil([&] { return page_->FetchesUnderWay() == 0; }, 20000));
  EXPECT_FALSE(std::filesystem::exists(PagePath("d1", 2)));
  EXPECT_FALSE(std::filesystem::exists(PagePath("d1", 2) + ".part"));
}

TEST_F(PageViewTest, TurnsAreToldOnlyWhileLiveAndNotDrivenFromOutside) {
  ShareDocInfo* doc = Doc("d1", 3);
  Show("d1", 1);
  EXPECT_EQ(Asked("file/turn"), 0u);  // no video view
  CQNVideoView video;
  ASSERT_TRUE(video.CreatePane(nullptr, 1, CRect(0, 0, 100, 100), WS_POPUP));
  Show("d1", 2);
  EXPECT_EQ(Asked("file/turn"), 0u);  // not live
  video.PostMessage(WM_START_WEBCAST_SUCCESS);
  test::RunUntilIdle();
  ASSERT_TRUE(video.IsStartVideo());
  // The start announces the page on show once, from a worker: it is awaited
  // so that it cannot land among the turns below.
  ASSERT_TRUE(test::PumpUntil([&] { return Asked("file/turn") == 1; }, 20000));
  svc_.clearRequests();
  doc->remoteDriven = 1;
  Show("d1", 3);
  EXPECT_EQ(Asked("file/turn"), 0u);
  doc->remoteDriven = 0;
  Show("d1", 1);
  ASSERT_TRUE(test::PumpUntil([&] { return Asked("file/turn") == 1; }, 20000));
  auto turn = svc_.requestsTo(testsupport::LbPath("file/turn"))[0];
  EXPECT_EQ(turn.params["docid"], "d1");
  video.StopLiveVideo();
  video.DestroyWindow();
}

TEST_F(PageViewTest, MarksReachOnlyShownPagesAndStoredOnesOnlyAnEmptyCanvas) {
  Doc("d1", 3);
  Show("d1", 1);
  auto push = [](const char* text) {
    std::thread([text] { CQNDocViewMgr::GetInstance()->RecvCustomDrawMsg(text, "peer"); }).join();
    test::RunUntilIdle();
  };
  const char* line2 =
      "{\"wbid\":\"d1\",\"pagenum\":\"2\",\"sktype\":\"1\",\"type\":\"line\",\"id\":\"a\","
      "\"x1\":\"1\",\"y1\":\"1\",\"x2\":\"50\",\"y2\":\"50\"}";
  push(line2);  // page 2 never shown: dropped
  Show("d1", 2);
  EXPECT_EQ(page_->FindCanvas("d1", 2)->MarkCount(), 0u);
  push(line2);
  EXPECT_EQ(page_->FindCanvas("d1", 2)->MarkCount(), 1u);
  EXPECT_EQ(page_->FindCanvas("d1", 1)->MarkCount(), 0u);

  const std::string stored =
      "{\"data\":[{\"type\":\"rect\",\"id\":\"s1\",\"left\":\"5\",\"top\":\"5\",\"width\":\"40\","
      "\"height\":\"30\"},{\"type\":\"line\",\"id\":\"s2\",\"x1\":\"1\",\"y1\":\"2\",\"x2\":\"3\","
      "\"y2\":\"4\"}]}";
  Reply(WM_GET_SHARING_DOC_MARKS, 2, stored);  // page 2 holds a mark already
  EXPECT_EQ(page_->FindCanvas("d1", 2)->MarkCount(), 1u);
  Show("d1", 1);
  Reply(WM_GET_SHARING_DOC_MARKS, 1, stored);
  EXPECT_EQ(page_->FindCanvas("d1", 1)->MarkCount(), 2u);
  Reply(WM_GET_SHARING_DOC_MARKS, 1, stored);  // once only
  EXPECT_EQ(page_->FindCanvas("d1", 1)->MarkCount(), 2u);

  // A turn reply with stored marks asks for them, for the current page and an
  // empty canvas only.
  Show("d1", 3);
  svc_.clearRequests();
  Reply(WM_TURN_SHARE_FILE, 2, "{\"hasstroke\":\"1\"}");
  Reply(WM_TURN_SHARE_FILE, 3, "{\"hasstroke\":\"0\"}");
  Reply(WM_TURN_SHARE_FILE, 3, "");
  Reply(WM_TURN_SHARE_FILE, 3, "{\"hasstroke\":\"1\"}");
  ASSERT_TRUE(test::PumpUntil([&] { return Asked("wb/snapshot") >= 1; }, 20000));
  Show("d1", 1);
  Reply(WM_TURN_SHARE_FILE, 1, "{\"hasstroke\":\"1\"}");
  std::this_thread::yield();
  EXPECT_EQ(Asked("wb/snapshot"), 1u);
  EXPECT_EQ(svc_.requestsTo(testsupport::LbPath("wb/snapshot"))[0].params["docid"], "d1");
}

// Holds the reading of stored marks on the worker until opened, and says
// where it ran.
class StoredMarksGate {
 public:
  StoredMarksGate() : state_(std::make_shared<State>()) {
    CQNDocContentView::SetStoredMarksReadGateForTesting([s = state_] {
      std::unique_lock<std::mutex> lk(s->lock);
      s->reached.push_back(std::this_thread::get_id());
      s->changed.wait(lk, [&] { return s->open; });
    });
  }
  ~StoredMarksGate() {
    Open();
    CQNDocContentView::SetStoredMarksReadGateForTesting(nullptr);
  }
  void Open() {
    std::lock_guard<std::mutex> lk(state_->lock);
    state_->open = true;
    state_->changed.notify_all();
  }
  std::vector<std::thread::id> Reached() {
    std::lock_guard<std::mutex> lk(state_->lock);
    return state_->reached;
  }

 private:
  struct State {
    std::mutex lock;
    std::condition_variable changed;
    bool open = false;
    std::vector<std::thread::id> reached;
  };
  std::shared_ptr<State> state_;
};

// A page's stored marks are read off the GUI thread: while a large reply is
// being read (held at a gate on the worker) the view answers what is posted
// to it, a mark pushed for the page waits, and a second reply for the page
// is not read again. Then the stored marks go on the page under the pushed
// one; a reply whose page or document was left before it was read is
// dropped, while the mark pushed meanwhile still reaches its page.
TEST_F(PageViewTest, StoredMarksAreReadOffTheGuiThreadInTheirOrder) {
  constexpr int kStored = 1500;
  std::string stored = "{\"data\":[";
  for (int i = 0; i < kStored; ++i)
    stored += std::string(i ? "," : "") + "{\"type\":\"line\",\"id\":\"s" + std::to_string(i) +
              "\",\"x1\":\"" + std::to_string(i % 400) + "\",\"y1\":\"1\",\"x2\":\"" +
              std::to_string(i % 400) + "\",\"y2\":\"90\"}";
  stored += "]}";
  Doc("other", 1);
  struct Case {
    const char* what;
    const char* docid;
    int leaveTo;           // 0 stays, else the page turned to
    const char* otherDoc;  // shown instead meanwhile
    size_t marks;          // on page 1 at the end
  };
  const Case cases[] = {
      {"stays", "c0", 0, nullptr, kStored + 1},
      {"page turned", "c1", 2, nullptr, 1},
      {"document changed", "c2", 0, "other", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Doc(c.docid, 2);
    Show(c.docid, 1);
    StoredMarksGate gate;
    auto post = [&] {
      char* copy = new char[stored.size() + 1];
      std::memcpy(copy, stored.c_str(), stored.size() + 1);
      ASSERT_TRUE(page_->PostMessage(WM_GET_SHARING_DOC_MARKS, 1, LPARAM(copy)));
    };
    post();
    ASSERT_TRUE(test::PumpUntil([&] { return gate.Reached().size() == 1; }, 20000));
    EXPECT_NE(gate.Reached()[0], std::this_thread::get_id());
    bool answered = false;
    ASSERT_TRUE(PostCall(page_->m_hWnd, [&] { answered = true; }));
    test::RunUntilIdle();
    EXPECT_TRUE(answered);
    EXPECT_EQ(page_->StoredMarksUnderWay(), 1u);
    const std::string pushed =
        std::string("{\"wbid\":\"") + c.docid +
        "\",\"pagenum\":\"1\",\"sktype\":\"1\",\"type\":\"rect\",\"id\":"
        "\"p\",\"left\":\"5\",\"top\":\"5\",\"width\":\"40\",\"height\":\"30\"}";
    std::thread([&] {
      CQNDocViewMgr::GetInstance()->RecvCustomDrawMsg(pushed.c_str(), "peer");
    }).join();
    post();
    test::RunUntilIdle();
    CCanvasStatic* canvas = page_->FindCanvas(c.docid, 1);
    ASSERT_NE(canvas, nullptr);
    EXPECT_EQ(canvas->MarkCount(), 0u);
    if (c.leaveTo) Show(c.docid, c.leaveTo);
    if (c.otherDoc) Show(c.otherDoc, 1);
    gate.Open();
    ASSERT_TRUE(test::PumpUntil([&] { return page_->StoredMarksUnderWay() == 0; }, 20000));
    test::RunUntilIdle();
    EXPECT_EQ(gate.Reached().size(), 1u);  // the second reply was not read
    ASSERT_EQ(canvas->MarkCount(), c.marks);
    EXPECT_EQ(canvas->Marks().GetMarks().back()->markId, "p");
    if (c.marks > 1) {
      EXPECT_EQ(canvas->Marks().GetMarks().front()->markId, "s0");
    }
  }
}

TEST_F(PageViewTest, ToolSettingsPerTool) {
  EXPECT_EQ(page_->GetToolColorIndex(4), -1);
  EXPECT_EQ(page_->GetToolSizeIndex(0), -1);
  page_->EnsureToolSettings(4);
  page_->EnsureToolSettings(4);
  EXPECT_EQ(page_->GetToolColorIndex(4), 13);
  EXPECT_EQ(page_->GetToolSizeIndex(4), 24);
  page_->SetToolType(4);
  page_->SetToolWidth(20, 2);
  page_->SetToolColor(RGB(1, 2, 3), 5);
  EXPECT_EQ(page_->GetToolSizeIndex(4), 20);  // the width itself for text
  EXPECT_EQ(page_->GetToolColorIndex(4), 5);
  page_->SetToolType(0);
  EXPECT_EQ(page_->GetToolSizeIndex(0), 2);
  page_->SetToolWidth(9, 3);
  EXPECT_EQ(page_->GetToolSizeIndex(0), 3);  // the size index for the others
  // A canvas made now takes the tool, its colours and sizes.
  Doc("d1", 1);
  Show("d1", 1);
  CCanvasStatic* canvas = page_->GetCurrentCanvas();
  ASSERT_NE(canvas, nullptr);
  EXPECT_EQ(canvas->GetTool(), 0);
  EXPECT_EQ(canvas->GetFontSize(), 20);
  EXPECT_EQ(canvas->GetTextColor(), RGB(1, 2, 3));
}

TEST_F(PageViewTest, ZoomedPageScrollsWithTheBarsBeside) {
  Doc("d1", 1, 400, 300);
  Show("d1", 1);
  CCanvasStatic* canvas = page_->GetCurrentCanvas();
  ASSERT_NE(canvas, nullptr);
  CRect client;
  page_->GetClientRect(&client);
  EXPECT_NEAR(page_->GetZoomFactor(), double(client.Height()) / 300, 0.01);  // fit
  EXPECT_FALSE(page_->VerticalBar().IsWindowVisible());
  CQNDocViewMgr::GetInstance()->SetZoomScale(3.0);
  test::RunUntilIdle();
  EXPECT_TRUE(page_->IsFixedZoom());
  EXPECT_DOUBLE_EQ(page_->GetZoomFactor(), 3.0);
  CRect r;
  canvas->GetWindowRect(&r);
  EXPECT_EQ(r.Width(), 1200);
  EXPECT_EQ(r.Height(), 900);
  EXPECT_TRUE(page_->VerticalBar().IsWindowVisible());
  EXPECT_TRUE(page_->HorizontalBar().IsWindowVisible());
  EXPECT_FALSE(page_->IsRightStripFree());
  EXPECT_FALSE(page_->IsBottomStripFree());
  // The bar's arrow scrolls the page under it.
  CRect before;
  canvas->GetWindowRect(&before);
  CRect bar;
  page_->VerticalBar().GetWindowRect(&bar);
  test::Click(CPoint(bar.left + 6, bar.bottom - 6));
  test::RunUntilIdle();
  CRect after;
  canvas->GetWindowRect(&after);
  EXPECT_LT(after.top, before.top);
  page_->ZoomToFit();
  test::RunUntilIdle();
  EXPECT_FALSE(page_->IsFixedZoom());
  EXPECT_TRUE(page_->IsRightStripFree());
}

// Fit after a zoom scrolled to the far corner: the whole page in the view,
// centred where fit places it, with no scroll bar left and nothing scrolled.
TEST_F(PageViewTest, FitAfterAScrolledZoomLeavesNoBarAndCentresThePage) {
  Doc("d1", 1, 400, 300);
  Show("d1", 1);
  CCanvasStatic* canvas = page_->GetCurrentCanvas();
  ASSERT_NE(canvas, nullptr);
  auto inView = [&] {
    CRect c;
    canvas->GetWindowRect(&c);
    page_->ScreenToClient(&c);
    return c;
  };
  CRect client;
  page_->GetClientRect(&client);
  const CRect fitted = inView();
  EXPECT_EQ(fitted, PlacePage(400, 300, client.Size(), false, 1.0).rect);
  for (double zoom : {3.0, 2.5}) {
    SCOPED_TRACE(zoom);
    CQNDocViewMgr::GetInstance()->SetZoomScale(zoom);
    test::RunUntilIdle();
    page_->ScrollToPosition(CPoint(2000, 2000));
    test::RunUntilIdle();
    ASSERT_NE(page_->GetScrollPosition(), CPoint(0, 0));
    page_->ZoomToFit();
    test::RunUntilIdle();
    EXPECT_FALSE(page_->VerticalBar().IsWindowVisible());
    EXPECT_FALSE(page_->HorizontalBar().IsWindowVisible());
    EXPECT_TRUE(page_->IsRightStripFree());
    EXPECT_TRUE(page_->IsBottomStripFree());
    EXPECT_EQ(page_->GetScrollPosition(), CPoint(0, 0));
    EXPECT_EQ(page_->GetScrollLimit(), CSize(0, 0));
    CRect now;
    page_->GetClientRect(&now);
    EXPECT_EQ(now, client);
    EXPECT_EQ(inView(), fitted);
  }
}

// Zoomed in, the canvas reaches far beyond the view and paints only what is
// seen: scrolled to its far corner, the page and its mark show there.
TEST_F(PageViewTest, AZoomedPageShowsThePartScrolledTo) {
  Doc("d1", 1, 400, 300);
  WritePagePicture(PagePath("d1", 1), 400, 300, 98);
  Show("d1", 1);
  Reply(WM_GET_SHARING_DOC_MARKS, 1,
        "{\"data\":[{\"type\":\"rect\",\"id\":\"r\",\"left\":\"300\",\"top\":\"200\","
        "\"width\":\"80\",\"height\":\"80\",\"stroke\":\"#1e90ff\",\"strokeWidth\":\"3\"}]}");
  CQNDocViewMgr::GetInstance()->SetZoomScale(3.0);
  test::RunUntilIdle();
  page_->ScrollToPosition(CPoint(2000, 2000));  // held at the far corner
  test::RunUntilIdle();
  // The page's picture for the zoomed canvas is decoded on a worker.
  PagePictures::Get().WaitIdle();
  test::RunUntilIdle();
  CCanvasStatic* canvas = page_->GetCurrentCanvas();
  ASSERT_NE(canvas, nullptr);
  CRect c, view;
  canvas->GetWindowRect(&c);
  page_->GetWindowRect(&view);
  ASSERT_LT(c.top, view.top);  // scrolled, the mark within the view
  ASSERT_GT(c.left + 3 * 300, view.left);
  ASSERT_LT(c.left + 3 * 340, view.right);
  const test::Image shot = test::Snapshot(top_.m_hWnd);
  CRect top;
  top_.GetWindowRect(&top);
  auto at = [&](int x, int y) { return shot.Pixel(x - top.left, y - top.top) & 0xFFFFFF; };
  EXPECT_EQ(at(c.left + 3 * 300, c.top + 3 * 240), 0x1E90FFu);  // the mark's left side
  EXPECT_EQ(at(c.left + 3 * 340, c.top + 3 * 240), 0xFFFFFFu);  // the page inside it
  EXPECT_EQ(at(view.left + 5, view.top + 5), 0xFFFFFFu);        // the page at the view's corner
}

// A pushed pen mark of `points` points zigzagging over a 400 x 300 page, as
// a room member's client sends it.
// A pen mark of `points` points, 2 wide, zigzagging within a 12-pixel square
// of the 400 x 300 page: the `place`-th of a grid 32 pixels apart.
std::string HugePenMark(const std::string& id, size_t points, int place = 0) {
  const int left = 10 + place % 12 * 32, top = 10 + place / 12 % 9 * 32;
  std::vector<MarkPoint> zigzag;
  for (size_t i = 0; i < points; ++i)
    zigzag.push_back({left + int(i * 5 % 12), top + (i % 2 ? 0 : 11)});
  const std::wstring path = BuildMarkPathText(zigzag);
  return "{\"wbid\":\"d1\",\"pagenum\":\"1\",\"sktype\":\"1\",\"type\":\"path\",\"id\":\"" + id +
         "\",\"stroke\":\"#2e86de\",\"strokeWidth\":\"2\",\"path\":\"" +
         std::string(path.begin(), path.end()) + "\"}";
}

// Marks pushed from the long-push thread, each handled and painted before
// the next comes.
void PushMarks(const std::vector<std::pair<std::string, std::string>>& marks,
               std::vector<uint64_t>* drawn = nullptr) {
  for (const auto& [sender, text] : marks) {
    const uint64_t before = MarkList::PointsDrawn();
    std::thread([&] {
      CQNDocViewMgr::GetInstance()->RecvCustomDrawMsg(text.c_str(), sender);
    }).join();
    test::RunUntilIdle();
    if (drawn) drawn->push_back(MarkList::PointsDrawn() - before);
  }
}

// A hundred 10,000-point marks from a hundred members, each in a place of
// its own: each is thinned to what a screen can show, the page takes them
// as far as its bounds allow, and each paint draws only the mark that came
// (onto the page's layer), never the marks already there, so the window's
// work per mark stays what the first one cost. A member's delete draws again
// only the part its mark inked: the marks beside it, not the page's others.
TEST_F(PageViewTest, AFloodOfHugeMarksCostsEachPaintOnlyTheNewMark) {
  Doc("d1", 1, 400, 300);
  WritePagePicture(PagePath("d1", 1), 400, 300, 98);
  Show("d1", 1);
  CCanvasStatic* canvas = page_->GetCurrentCanvas();
  ASSERT_NE(canvas, nullptr);
  std::vector<std::pair<std::string, std::string>> flood;
  for (int i = 0; i < 100; ++i)
    flood.emplace_back("member" + std::to_string(i),
                       HugePenMark("f" + std::to_string(i), 10000, i));
  ASSERT_GT(flood[0].second.size(), 60000u);
  std::vector<uint64_t> drawn;
  PushMarks(flood, &drawn);
  const size_t taken = canvas->MarkCount();
  ASSERT_GT(taken, 24u);
  EXPECT_LT(taken, 100u);
  for (const MarkItem* mark : canvas->Marks().GetMarks())
    EXPECT_LE(mark->points.size(), kMarkPathShownPoints);
  // Each paint draws the new mark's points, twice at most (its place may
  // straddle two of the layer's bands).
  ASSERT_GT(drawn[0], 0u);
  for (size_t i = 1; i < drawn.size(); ++i)
    EXPECT_LE(drawn[i], 2 * kMarkPathShownPoints) << "mark " << i;
  // The layer is drawn again whole only for what changes the marks there as
  // a whole: a zoom, a clear.
  const uint64_t before = MarkList::PointsDrawn();
  page_->Invalidate();
  canvas->Invalidate();
  test::RunUntilIdle();
  EXPECT_EQ(MarkList::PointsDrawn(), before);
  // f13 has eight marks around it on the grid, each of which its ink's reach
  // may meet: at most those (in two bands each) are drawn again.
  PushMarks({{"member13", "{\"wbid\":\"d1\",\"pagenum\":\"1\",\"sktype\":\"3\",\"id\":\"f13\"}"}});
  ASSERT_EQ(canvas->MarkCount(), taken - 1);
  const uint64_t redrawn = MarkList::PointsDrawn() - before;
  EXPECT_GT(redrawn, 0u);
  EXPECT_LE(redrawn, 8 * 2 * kMarkPathShownPoints);
}

// One member's flood is held to its budget of bytes a second, on the
// program's clock: beyond it its marks are dropped before they reach the
// window, with one line in the log; as time passes its budget comes back.
// Another member is not held by it.
TEST_F(PageViewTest, OneMembersFloodIsHeldToItsBudget) {
  COstrel::setStartLiveMode(true);
  Doc("d1", 1, 400, 300);
  Show("d1", 1);
  CCanvasStatic* canvas = page_->GetCurrentCanvas();
  ASSERT_NE(canvas, nullptr);
  std::vector<std::pair<std::string, std::string>> flood;
  for (int i = 0; i < 30; ++i)
    flood.emplace_back("flooder", HugePenMark("f" + std::to_string(i), 10000));
  const size_t size = flood[0].second.size();
  PushMarks(flood);
  const size_t burst = 320 * 1024 / size;
  EXPECT_EQ(canvas->MarkCount(), burst);
  PushMarks({{"other", HugePenMark("o", 10000)}});
  EXPECT_EQ(canvas->MarkCount(), burst + 1);
  // Two marks' worth of time later, two more pass.
  test::Advance(DWORD(2 * size * 1000 / (64 * 1024) + 1));
  PushMarks(flood);
  EXPECT_EQ(canvas->MarkCount(), burst + 3);
  const char* path = COstrel::getStartLiveLogFilePath();
  const std::string log = path && *path ? testsupport::ReadFile(winbase::NativePath(path)) : "";
  size_t lines = 0;
  for (size_t at = 0; (at = log.find("marks from flooder beyond", at)) != std::string::npos; ++at)
    ++lines;
  EXPECT_EQ(lines, 2u);  // once for each run of drops
  COstrel::setStartLiveMode(false);
}

// A page takes so many received marks and no more, whoever sends them.
TEST_F(PageViewTest, APageTakesALimitedNumberOfReceivedMarks) {
  MarkList list;
  list.SetDocIdAndPage("d1", 1);
  const FlatMap line = {{"type", "line"}, {"x1", "1"}, {"y1", "1"}, {"x2", "9"}, {"y2", "9"}};
  for (size_t i = 0; i < kMarkPageLimit; ++i) ASSERT_TRUE(list.AddFromJson(line, "m"));
  EXPECT_FALSE(list.AddFromJson(line, "m"));
  EXPECT_EQ(list.GetMarks().size(), kMarkPageLimit);
  list.Clear();
  EXPECT_TRUE(list.AddFromJson(line, "m"));
}

TEST_F(PageViewTest, APageWithMarks) {
  Doc("d1", 2, 400, 400);  // fills the height, the background beside it
  WritePagePicture(PagePath("d1", 1), 400, 400, 98);
  Show("d1", 1);
  Reply(WM_GET_SHARING_DOC_MARKS, 1,
        "{\"data\":[{\"type\":\"rect\",\"id\":\"r\",\"left\":\"30\",\"top\":\"40\",\"width\":"
        "\"200\",\"height\":\"40\",\"stroke\":\"#1e90ff\",\"strokeWidth\":\"3\"},"
        "{\"type\":\"circle\",\"id\":\"c\",\"left\":\"280\",\"top\":\"120\",\"radius\":\"50\","
        "\"stroke\":\"#2eaa4f\",\"strokeWidth\":\"4\"},"
        "{\"type\":\"path\",\"id\":\"p\",\"path\":\"M 40 250 L 80 230 L 120 260 L 160 230 L "
        "200 255\",\"stroke\":\"#fb3838\",\"strokeWidth\":\"4\"},"
        "{\"type\":\"text\",\"id\":\"t\",\"left\":\"250\",\"top\":\"60\",\"height\":\"30\","
        "\"text\":\"第一页\",\"fontSize\":\"24\",\"stroke\":\"#d62828\"}]}");
  ASSERT_EQ(page_->GetCurrentCanvas()->MarkCount(), 4u);
  page_->Invalidate();
  test::RunUntilIdle();
  test::Image shot = test::Snapshot(top_.m_hWnd);
  EXPECT_TRUE(shot.SavePng(hosttest::OutputFolder() + "/doc_page_view.png"));
  // The background on both sides of the fitted page, the page in the middle.
  CRect canvas;
  page_->GetCurrentCanvas()->GetWindowRect(&canvas);
  EXPECT_GT(canvas.left, 0);
  EXPECT_EQ(shot.Pixel(5, 300) & 0xFFFFFF, 0x191D22u);
  EXPECT_EQ(shot.Pixel(canvas.right - 5, canvas.bottom - 5), 0xFFFFFFFFu);
}

}  // namespace
