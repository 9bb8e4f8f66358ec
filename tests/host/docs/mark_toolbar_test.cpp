// The panel under the page view: the mark toolbar's pages, tools, colours,
// zoom and picker, the thumbnail strip, and the page view's floating buttons.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "AnswerSheetDlg.h"
#include "ChildView.h"
#include "DocMessages.h"
#include "PagePictures.h"
#include "QNDocContentView.h"
#include "QNDocPanes.h"
#include "QNVideoView.h"
#include "Quibrel.h"
#include "TalvenorApp.h"
#include "docs_fixture.h"

namespace {

using docstest::WritePagePicture;
using hosttest::OutputFolder;

TEST(ThumbGeometryTest, ContentWidthAndScrollIntoView) {
  for (auto [n, width] : {std::pair{0, 0}, {1, 216}, {2, 422}, {5, 1070}})
    EXPECT_EQ(ThumbContentWidth(n), width) << n;
  struct Case {
    int page, pos, view, to;
  };
  const Case cases[] = {
      {1, 0, 700, 0},       // in view
      {4, 0, 700, 169},     // right end 864 past 700: 864 - 700 + 5
      {2, 300, 700, 211},   // left end 216 before 300: 216 - 5
      {3, 300, 700, 300},   // 432..648 inside 300..1000
      {10, 100, 500, 1665}, // 2160 - 500 + 5
  };
  for (const Case& c : cases)
    EXPECT_EQ(ThumbScrollIntoView(c.page, c.pos, c.view), c.to) << c.page << " at " << c.pos;
}

class MarkToolbarTest : public docstest::DocsTest {
 protected:
  void SetUp() override {
    DocsTest::SetUp();
    SetLoginText(app_.LoginParams.roomId, "u1_r1");
    ASSERT_TRUE(LogIn());
    CQuibrel::Init();
    top_.CreatePane(nullptr, 0, CRect(40, 20, 1040, 771), WS_POPUP | WS_VISIBLE);
    ASSERT_TRUE(page_->CreatePane(&top_, IDC_PANE_PAGE, CRect(0, 0, 1000, 560)));
    page_->CreateScrollBars();
    ASSERT_TRUE(panel_.CreatePane(&top_, IDC_PANE_THUMBNAIL, CRect(0, 560, 1000, 751)));
    svc_.reply("/pages/p.png", {.body = PngBytes(), .contentType = "image/png"});
    test::RunUntilIdle();
    svc_.clearRequests();
  }
  void TearDown() override {
    top_.DestroyWindow();  // the page view deletes itself with its window
    CQuibrel::UnInit();
    DocsTest::TearDown();
  }
  std::string PngBytes() {
    const std::string path = home_.path() + "/served.png";
    WritePagePicture(path, 400, 300, 98);
    return testsupport::ReadFile(path);
  }
  // A listed document of `pages` pages of 400 x 300, served by the service
  // and (for the thumbnails) on disk.
  ShareDocInfo* Doc(const char* docid, int pages) {
    ShareDocInfo* doc = ListDoc(docid, pages);
    for (int p = 1; p <= pages; ++p) {
      doc->pageWidths[p] = 400;
      doc->pageHeights[p] = 300;
      const std::string url = svc_.url("/pages/p.png");
      doc->pageUrls[p] = std::wstring(url.begin(), url.end());
      WritePagePicture(PagePath(docid, p), 400, 300, uint8_t(60 + 50 * p));
    }
    return doc;
  }
  // The pointer moved to `at` on the screen, the move seen by the page view
  // as the message loop hands it on.
  void PointerOnPage(POINT at) {
    test::MoveTo(at);
    MSG move{};
    move.hwnd = page_->m_hWnd;
    move.message = WM_MOUSEMOVE;
    page_->PreTranslateMessage(&move);
    test::RunUntilIdle();
  }
  // As the document list shows a document: page view, strip and toolbar.
  void ShowDoc(const char* docid, int page = 1) {
    CQNShareDocMgr::GetInstance()->FindDoc(docid)->currentPage = page;
    CQNDocViewMgr::GetInstance()->PostShowDocContent(docid, true, false, false);
    test::RunUntilIdle();
  }
  void ClickButton(UINT id) {
    CWnd* button = Marks().GetDlgItem(int(id));
    ASSERT_TRUE(button);
    test::Click(button->m_hWnd, {12, 12});
    test::RunUntilIdle();
  }
  CString Text(UINT id) {
    CString text;
    Marks().GetDlgItem(int(id))->GetWindowText(text);
    return text;
  }
  size_t Asked(const char* endpoint) {
    return svc_.requestsTo(testsupport::LbPath(endpoint)).size();
  }
  CQNDocMarkView& Marks() { return panel_.MarkView(); }
  CQNDocThumbListView& Strip() { return panel_.ThumbList(); }

  CTalvenorApp app_;
  CFlatColorPane top_{RGB(25, 29, 34)};
  CQNDocContentView* page_ = new CQNDocContentView;
  CQNThumbnailView panel_;
};

TEST_F(MarkToolbarTest, PagesTurnWithinTheDocumentOnly) {
  ShareDocInfo* doc = Doc("d1", 3);
  CQNVideoView video;
  ASSERT_TRUE(video.CreatePane(nullptr, 1, CRect(0, 0, 100, 100), WS_POPUP));
  video.PostMessage(WM_START_WEBCAST_SUCCESS);
  test::RunUntilIdle();
  ShowDoc("d1");
  EXPECT_EQ(Text(CQNDocMarkView::IDC_CURRENT_PAGE), L"1");
  EXPECT_EQ(Text(CQNDocMarkView::IDC_PAGE_COUNT), L"/3");
  ASSERT_TRUE(test::PumpUntil([&] { return Asked("file/turn") >= 1; }, 20000));
  svc_.clearRequests();

  test::Spy shows(page_->m_hWnd, {WM_DOC_SHOW_CONTENT});
  ClickButton(CQNDocMarkView::IDC_PREV);  // page 1: nothing
  EXPECT_EQ(shows.Count(WM_DOC_SHOW_CONTENT), 0u);
  EXPECT_EQ(Marks().GetCurrentPage(), 1);
  doc->remoteDriven = 1;
  ClickButton(CQNDocMarkView::IDC_NEXT);
  ClickButton(CQNDocMarkView::IDC_NEXT);
  EXPECT_EQ(shows.Count(WM_DOC_SHOW_CONTENT), 2u);
  EXPECT_EQ(doc->currentPage, 3);
  EXPECT_EQ(doc->remoteDriven, 0);  // the presenter's own turn
  EXPECT_EQ(page_->GetCurrentPage(), 3);
  EXPECT_EQ(Strip().GetSelectedIndex(), 2);
  EXPECT_EQ(Text(CQNDocMarkView::IDC_CURRENT_PAGE), L"3");
  ClickButton(CQNDocMarkView::IDC_NEXT);  // the last page: nothing
  EXPECT_EQ(shows.Count(WM_DOC_SHOW_CONTENT), 2u);
  EXPECT_EQ(Marks().GetCurrentPage(), 3);
  ASSERT_TRUE(test::PumpUntil([&] { return Asked("file/turn") == 2; }, 20000));
  std::vector<std::string> told;
  for (auto& turn : svc_.requestsTo(testsupport::LbPath("file/turn")))
    told.push_back(turn.params["pagenum"]);
  std::sort(told.begin(), told.end());
  EXPECT_EQ(told, (std::vector<std::string>{"2", "3"}));
  video.StopLiveVideo();
  video.DestroyWindow();
}

TEST_F(MarkToolbarTest, ToolsAndColourChoices) {
  Doc("d1", 1);
  ShowDoc("d1");
  ClickButton(CQNDocMarkView::IDC_RECTANGLE);
  EXPECT_EQ(page_->GetToolType(), 1);
  EXPECT_EQ(Marks().ToolButton(CQNDocMarkView::IDC_RECTANGLE)->GetCheck(), BST_CHECKED);
  ClickButton(CQNDocMarkView::IDC_LINE);
  EXPECT_EQ(Marks().ToolButton(CQNDocMarkView::IDC_RECTANGLE)->GetCheck(), BST_UNCHECKED);
  EXPECT_EQ(Marks().ToolButton(CQNDocMarkView::IDC_LINE)->GetCheck(), BST_CHECKED);
  ClickButton(CQNDocMarkView::IDC_GREEN);
  EXPECT_EQ(page_->GetToolColorIndex(3), 7);
  EXPECT_TRUE(Marks().Swatch(CQNDocMarkView::IDC_GREEN)->IsSelected());
  EXPECT_FALSE(Marks().Swatch(CQNDocMarkView::IDC_RED)->IsSelected());

  using Ids = std::vector<UINT>;
  struct Case {
    const char* what;
    int tool;
    WPARAM mode;
    LPARAM value;
    Ids swatches;    // selected after
    int colour;      // the tool's colour index after
    int size;        // the tool's size value after
  };
  // Each starts with the tool chosen afresh and the yellow swatch.
  const Case cases[] = {
      {"red from the pen picker", 0, 0, 13, {CQNDocMarkView::IDC_RED}, 13, 2},
      {"red from the text picker", 4, 1, 13, {CQNDocMarkView::IDC_YELLOW}, 13, 24},
      {"a 4-pixel pen", 0, 0, 1, {}, 6, 1},
      {"grey from the pen picker", 0, 0, 4, {}, 4, 2},
      {"no such index", 0, 0, 19, {CQNDocMarkView::IDC_YELLOW}, 6, 2},
      {"a negative index", 0, 0, -1, {CQNDocMarkView::IDC_YELLOW}, 6, 2},
      {"a font size for the pen", 0, 2, 15, {CQNDocMarkView::IDC_YELLOW}, 6, 2},
      {"a font size for the text", 4, 2, 36, {CQNDocMarkView::IDC_YELLOW}, 6, 36},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    page_->SetToolType(c.tool);
    page_->SetToolWidth(c.tool == 4 ? 24 : 2, c.tool == 4 ? 0 : 2);
    Marks().OnYellowButtonClick();
    Marks().SendMessage(WM_MARK_COLOR_SELECTED, c.mode, c.value);
    Ids selected;
    for (UINT id : {CQNDocMarkView::IDC_RED, CQNDocMarkView::IDC_YELLOW, CQNDocMarkView::IDC_BLUE,
                    CQNDocMarkView::IDC_GREEN})
      if (Marks().Swatch(id)->IsSelected()) selected.push_back(id);
    EXPECT_EQ(selected, c.swatches);
    EXPECT_EQ(page_->GetToolColorIndex(c.tool), c.colour);
    EXPECT_EQ(page_->GetToolSizeIndex(c.tool), c.size);
  }
  // The canvases take the text tool's size.
  EXPECT_EQ(page_->GetCurrentCanvas()->GetFontSize(), 36);

  // The toolbar with its swatches, the pen chosen.
  ClickButton(CQNDocMarkView::IDC_RED);
  Marks().OnPicPenButtonClick();
  if (CQNColorSelectDlg* picker = Marks().Picker()) picker->DestroyWindow();
  test::RunUntilIdle();
  CRect r;
  Marks().GetWindowRect(&r);
  EXPECT_TRUE(hosttest::ScreenPart(r).SavePng(OutputFolder() + "/mark_toolbar.png"));
}

TEST_F(MarkToolbarTest, ZoomStopsAtItsBounds) {
  Doc("d1", 1);
  ShowDoc("d1");
  struct Case {
    double from;
    UINT button;
    double after1, after2;
  };
  const Case cases[] = {
      {3.95, CQNDocMarkView::IDC_ZOOM_IN, 4.05, 4.05},
      {0.55, CQNDocMarkView::IDC_ZOOM_OUT, 0.45, 0.45},
      {1.0, CQNDocMarkView::IDC_ZOOM_IN, 1.1, 1.2},
  };
  for (const Case& c : cases) {
    page_->ShowZoomScaleDoc(c.from);
    ClickButton(c.button);
    EXPECT_NEAR(page_->GetZoomFactor(), c.after1, 1e-9) << c.from;
    ClickButton(c.button);
    EXPECT_NEAR(page_->GetZoomFactor(), c.after2, 1e-9) << c.from;
  }
  ClickButton(CQNDocMarkView::IDC_ZOOM_100);
  EXPECT_FALSE(page_->IsFixedZoom());
}

// The picker as it opens from the pen and from the text tool: the three pen
// widths (pen) or the font sizes (text), and the sixteen colours from the
// build's colour pictures; pictures mark_picker_pen.png and
// mark_picker_text.png.
TEST_F(MarkToolbarTest, PickerShowsItsWidthsAndSixteenColours) {
  Doc("d1", 1);
  ShowDoc("d1");
  const uint32_t kBack = 0xFFEAEEF5;  // RGB (234, 238, 245)
  struct Case {
    UINT button;
    const char* png;
    bool widths;
  };
  for (const Case& c : {Case{CQNDocMarkView::IDC_PEN, "mark_picker_pen.png", true},
                        Case{CQNDocMarkView::IDC_FONT, "mark_picker_text.png", false}}) {
    SCOPED_TRACE(c.png);
    ClickButton(c.button);
    CQNColorSelectDlg* picker = Marks().Picker();
    ASSERT_NE(picker, nullptr);
    test::RunUntilIdle();
    test::Image shot = test::Snapshot(picker->m_hWnd);
    ASSERT_TRUE(shot.SavePng(OutputFolder() + "/" + c.png));
    // The grid starts 2 pixels in; its cells of 13 pixels stand 15 apart
    // from (120, 3), eight to a row, in the palette's order from index 3.
    static const uint32_t kPalette[16] = {0xFF000000, 0xFF808080, 0xFF800000, 0xFFF7883A,
                                          0xFF308430, 0xFF385AD3, 0xFF800080, 0xFF009999,
                                          0xFFFFFFFF, 0xFFC0C0C0, 0xFFFB3838, 0xFFFFFF00,
                                          0xFF99CC00, 0xFF3894E4, 0xFFF31BF3, 0xFF16DCDC};
    for (int k = 0; k < 16; ++k) {
      const int x = 2 + 120 + 15 * (k % 8) + 6, y = 2 + 3 + 15 * (k / 8) + 6;
      EXPECT_EQ(shot.Pixel(x, y), kPalette[k]) << "colour " << k + 3;
    }
    // The pen's three width cells (24 pixels from (5, 5), 25 apart) draw a
    // stroke each; the text picker has its size list there instead.
    for (int i = 0; c.widths && i < 3; ++i) {
      int drawn = 0;
      for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 24; ++x) drawn += shot.Pixel(2 + 5 + 25 * i + x, 2 + 5 + y) != kBack;
      EXPECT_GT(drawn, 0) << "width " << i;
    }
    constexpr int kSizeList = 51002;
    HWND sizes = ::GetDlgItem(::GetDlgItem(picker->m_hWnd, CQNColorSelectDlg::IDC_GRID), kSizeList);
    EXPECT_EQ(sizes != nullptr && ::IsWindowVisible(sizes), !c.widths);
    picker->DestroyWindow();
    test::RunUntilIdle();
  }
}

TEST_F(MarkToolbarTest, PickerOpensAboveTheToolbarAndSmallSwatchesHideWhenNarrow) {
  Doc("d1", 1);
  ShowDoc("d1");
  CRect bar;
  Marks().GetWindowRect(&bar);
  ClickButton(CQNDocMarkView::IDC_PEN);
  CQNColorSelectDlg* picker = Marks().Picker();
  ASSERT_NE(picker, nullptr);
  EXPECT_EQ(picker->GetMode(), 0);
  CRect r;
  picker->GetWindowRect(&r);
  EXPECT_EQ(r, CRect(bar.left, bar.top - 37, bar.left + 246, bar.top));
  // While it is open, the text command only moves it.
  Marks().OnPicFontButtonClick();
  ASSERT_EQ(Marks().Picker(), picker);
  EXPECT_EQ(picker->GetMode(), 0);
  picker->GetWindowRect(&r);
  EXPECT_EQ(r, CRect(bar.left + 180, bar.top - 37, bar.left + 426, bar.top));
  // The pointer never went into it: a click on the toolbar closes it, and
  // the text button makes it anew in the text mode.
  ClickButton(CQNDocMarkView::IDC_FONT);
  ASSERT_NE(Marks().Picker(), nullptr);
  EXPECT_EQ(Marks().Picker()->GetMode(), 1);
  Marks().Picker()->GetWindowRect(&r);
  EXPECT_EQ(r.left, bar.left + 180);
  EXPECT_EQ(Marks().PickerItems().size(), 19u);
  Marks().Picker()->DestroyWindow();

  for (auto [width, shown] : {std::pair{1000, true}, {769, true}, {768, false}, {682, false}}) {
    panel_.MoveWindow(0, 560, width, 191);
    Marks().GetWindowRect(&r);
    EXPECT_EQ(r.Width(), width - 29);
    EXPECT_EQ(Marks().Swatch(CQNDocMarkView::IDC_BLUE)->IsWindowVisible() != FALSE, shown) << width;
    EXPECT_EQ(Marks().Swatch(CQNDocMarkView::IDC_GREEN)->IsWindowVisible() != FALSE, shown);
    EXPECT_TRUE(Marks().Swatch(CQNDocMarkView::IDC_RED)->IsWindowVisible());
  }
}

// At every width from the least up, no two shown controls of the toolbar
// meet: the blue and green swatches show only where they clear the zoom.
TEST_F(MarkToolbarTest, NoTwoControlsMeetAtAnyWidthFromTheLeast) {
  Doc("d1", 1);
  ShowDoc("d1");
  EXPECT_EQ(CQNThumbnailView::LeastWidth(), 29 + CQNDocMarkView::LeastWidth(false));
  int meeting = 0;
  for (int width = CQNThumbnailView::LeastWidth(); width <= 1100; ++width) {
    panel_.MoveWindow(0, 560, width, 191);
    std::vector<std::pair<UINT, CRect>> shown;
    for (HWND c = ::GetWindow(Marks().m_hWnd, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT)) {
      CRect r;
      ::GetWindowRect(c, &r);
      if (::IsWindowVisible(c) && !r.IsRectEmpty()) shown.push_back({UINT(::GetDlgCtrlID(c)), r});
    }
    ASSERT_GE(shown.size(), 16u) << width;
    for (size_t i = 0; i < shown.size(); ++i)
      for (size_t j = i + 1; j < shown.size(); ++j) {
        CRect both;
        if (both.IntersectRect(&shown[i].second, &shown[j].second) && ++meeting < 10)
          ADD_FAILURE() << "at " << width << ": " << shown[i].first << " meets " << shown[j].first;
      }
  }
  EXPECT_EQ(meeting, 0);
}

TEST_F(MarkToolbarTest, StripKeepsEachDocumentsThumbnailsAndTurnsOnAClick) {
  Doc("d1", 3);
  Doc("d2", 2);
  ShowDoc("d1", 2);
  EXPECT_EQ(Strip().ItemCount(), 3u);
  EXPECT_EQ(Strip().CurrentItems().size(), 3u);
  EXPECT_EQ(Strip().GetSelectedIndex(), 1);
  EXPECT_FALSE(Strip().HorizontalBar().IsVisible());
  ShowDoc("d2");
  EXPECT_EQ(Strip().ItemCount(), 5u);
  ASSERT_EQ(Strip().CurrentItems().size(), 2u);
  EXPECT_STREQ(Strip().CurrentItems()[0]->GetDocId(), "d2");
  std::vector<CThumblistImageStatic*> first = Strip().CurrentItems();
  ShowDoc("d1", 1);
  ShowDoc("d2");
  EXPECT_EQ(Strip().ItemCount(), 5u);  // reused
  EXPECT_EQ(Strip().CurrentItems(), first);
  ShowDoc("d1", 1);

  // A click on the selected page changes nothing; on another, that page
  // shows in the page view and the toolbar.
  test::Spy shows(page_->m_hWnd, {WM_DOC_SHOW_CONTENT});
  test::Click(Strip().m_hWnd, {100, 50});
  test::RunUntilIdle();
  EXPECT_EQ(shows.Count(WM_DOC_SHOW_CONTENT), 0u);
  CQNShareDocMgr::GetInstance()->FindDoc("d1")->remoteDriven = 1;
  test::Click(Strip().m_hWnd, {2 * 216 + 100, 50});
  test::RunUntilIdle();
  EXPECT_EQ(shows.Count(WM_DOC_SHOW_CONTENT), 1u);
  EXPECT_EQ(Strip().GetSelectedIndex(), 2);
  EXPECT_EQ(CQNShareDocMgr::GetInstance()->FindDoc("d1")->currentPage, 3);
  EXPECT_EQ(CQNShareDocMgr::GetInstance()->FindDoc("d1")->remoteDriven, 0);
  EXPECT_EQ(page_->GetCurrentPage(), 3);
  EXPECT_EQ(Marks().GetCurrentPage(), 3);
  EXPECT_EQ(Text(CQNDocMarkView::IDC_CURRENT_PAGE), L"3");
  // Beside the pages: nothing.
  test::Click(Strip().m_hWnd, {3 * 216 + 100, 50});
  test::RunUntilIdle();
  EXPECT_EQ(Strip().GetSelectedIndex(), 2);
  EXPECT_EQ(shows.Count(WM_DOC_SHOW_CONTENT), 1u);

  test::MoveTo(Strip().m_hWnd, {216 + 50, 40});
  test::RunUntilIdle();
  EXPECT_EQ(Strip().GetHoverIndex(), 1);
  test::MoveTo(POINT{5, 5});
  test::RunUntilIdle();
  CRect r;
  panel_.GetWindowRect(&r);
  EXPECT_TRUE(hosttest::ScreenPart(r).SavePng(OutputFolder() + "/thumbnail_panel.png"));

  CQNDocViewMgr::GetInstance()->PostDeleteDocContent("d2");
  test::RunUntilIdle();
  EXPECT_EQ(Strip().ItemCount(), 3u);
}

// The strip repaints at every turn and hover: each picture file is decoded
// once, at the thumbnail's size, on a worker; one not on disk yet shows that
// it loads until its file is there.
TEST_F(MarkToolbarTest, ThumbnailsDecodeTheirPictureOnce) {
  auto settle = [] {
    test::RunUntilIdle();
    PagePictures::Get().WaitIdle();
    test::RunUntilIdle();
  };
  Doc("d1", 3);
  std::filesystem::remove(PagePath("d1", 3));  // still downloading
  ShowDoc("d1");
  ClickButton(CQNDocMarkView::IDC_NEXT);
  ClickButton(CQNDocMarkView::IDC_PREV);
  settle();
  const std::vector<CThumblistImageStatic*> items = Strip().CurrentItems();
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0]->PictureLoads(), 1);
  EXPECT_EQ(items[1]->PictureLoads(), 1);
  EXPECT_EQ(items[2]->PictureLoads(), 0);
  WritePagePicture(PagePath("d1", 3), 400, 300, 210);
  Strip().Invalidate();
  settle();
  EXPECT_EQ(items[2]->PictureLoads(), 1);
  Strip().Invalidate();
  settle();
  EXPECT_EQ(items[2]->PictureLoads(), 1);
  // Each thumbnail shows its own page (the band across its top).
  CPoint origin(0, 0);
  Strip().ClientToScreen(&origin);
  const test::Image shot = hosttest::ScreenPart(CRect(origin, CSize(3 * 216, 40)));
  const uint32_t bands[] = {0x2E6EAA, 0x2EA0AA, 0x2ED2AA};
  for (int i = 0; i < 3; ++i) EXPECT_EQ(shot.Pixel(i * 216 + 100, 6) & 0xFFFFFF, bands[i]) << i;
}

TEST_F(MarkToolbarTest, ALongDocumentScrollsItsPageIntoView) {
  Doc("d1", 12);
  ShowDoc("d1", 10);
  ASSERT_TRUE(Strip().HorizontalBar().IsVisible());
  const int view = Strip().ListRect().Width();
  CRect client;
  Strip().GetClientRect(&client);
  EXPECT_EQ(Strip().HorizontalBar().GetRange(), 216 * 12 - 10 - client.Width());
  EXPECT_EQ(Strip().GetHorzOffset(), 10 * 216 - view + 5);
  ShowDoc("d1", 2);
  EXPECT_EQ(Strip().GetHorzOffset(), 216 - 5);
  test::MoveTo(Strip().m_hWnd, {100, 50});
  Strip().SetFocus();
  test::Wheel(-120);
  test::RunUntilIdle();
  // A notch is the desktop's three pages.
  EXPECT_EQ(Strip().GetHorzOffset(), 216 - 5 + 3 * 216);
  // The page under the pointer is the one at the offset.
  EXPECT_EQ(Strip().HitTest(CPoint(100, 50)), (216 - 5 + 3 * 216 + 100) / 216);
  EXPECT_EQ(Strip().HitTest(CPoint(100, 110)), -1);  // below the items
}

TEST_F(MarkToolbarTest, PageViewCarriesItsFloatingButtons) {
  Doc("d1", 3);
  ShowDoc("d1", 2);
  CIndentBtnDlg* prev = page_->PrevPageWindow();
  CIndentBtnDlg* next = page_->NextPageWindow();
  ASSERT_TRUE(prev && next && page_->ShrinkLeftWindow() && page_->ShrinkRightWindow());
  EXPECT_TRUE(prev->IsWindowVisible());
  EXPECT_TRUE(next->IsWindowVisible());
  EXPECT_TRUE(prev->IsFirstShown());
  EXPECT_FALSE(next->IsFirstShown());
  CRect view, r;
  page_->GetWindowRect(&view);
  const int m = view.Height() / 2 - 25;
  prev->GetWindowRect(&r);
  EXPECT_EQ(r, CRect(view.left + 20, view.top + m, view.left + 70, view.top + m + 50));
  next->GetWindowRect(&r);
  EXPECT_EQ(r, CRect(view.right - 70, view.top + m, view.right - 20, view.top + m + 50));
  page_->ShrinkLeftWindow()->GetWindowRect(&r);
  EXPECT_EQ(r, CRect(view.left, view.top + 10, view.left + 20, view.top + 66));
  page_->ShrinkRightWindow()->GetWindowRect(&r);
  EXPECT_EQ(r, CRect(view.right - 20, view.top + 10, view.right, view.top + 66));

  // A panel button shows while the pointer is over it.
  EXPECT_FALSE(page_->ShrinkLeftWindow()->IsWindowVisible());
  PointerOnPage(POINT{view.left + 10, view.top + 30});
  EXPECT_TRUE(page_->ShrinkLeftWindow()->IsWindowVisible());
  EXPECT_FALSE(page_->ShrinkRightWindow()->IsWindowVisible());
  EXPECT_TRUE(hosttest::ScreenPart(view).SavePng(OutputFolder() + "/page_view_floating.png"));
  PointerOnPage(POINT{view.left + 300, view.top + 300});
  EXPECT_FALSE(page_->ShrinkLeftWindow()->IsWindowVisible());

  // The next button turns the page through the toolbar; on the last page it
  // goes, and on the first the previous one does.
  test::Click(next->SecondButton().m_hWnd, {25, 25});
  test::RunUntilIdle();
  EXPECT_EQ(page_->GetCurrentPage(), 3);
  EXPECT_EQ(Marks().GetCurrentPage(), 3);
  EXPECT_FALSE(next->IsWindowVisible());
  EXPECT_TRUE(prev->IsWindowVisible());
  ShowDoc("d1", 1);
  EXPECT_FALSE(prev->IsWindowVisible());
  EXPECT_TRUE(next->IsWindowVisible());
  CQNDocViewMgr::GetInstance()->PostDeleteDocContent("d1");
  test::RunUntilIdle();
  EXPECT_FALSE(next->IsWindowVisible());
}

// The panel button hides once the pointer leaves it, also for a window that
// is not the page view's: the answer sheet beside it.
TEST_F(MarkToolbarTest, APanelButtonHidesWhenThePointerGoesOntoAnotherWindow) {
  Doc("d1", 3);
  ShowDoc("d1", 2);
  CShrinkBtnDlg* shrink = page_->ShrinkLeftWindow();
  ASSERT_TRUE(shrink);
  CRect view, r;
  page_->GetWindowRect(&view);
  PointerOnPage(POINT{view.left + 10, view.top + 30});
  ASSERT_TRUE(shrink->IsWindowVisible());
  shrink->GetWindowRect(&r);
  test::MoveTo(POINT{r.left + 12, r.top + 20});  // on the button
  test::RunUntilIdle();
  ASSERT_TRUE(shrink->IsWindowVisible());

  CAnswerSheetDlg sheet(&top_);
  bool hidden = false;
  test::WhenIdle([&] {
    sheet.MoveWindow(r.right, r.top, CAnswerSheetDlg::kWidth, CAnswerSheetDlg::kHeight);
    test::MoveTo(POINT{r.right + 30, r.top + 20});
    test::WhenIdle([&] {
      hidden = !shrink->IsWindowVisible();
      sheet.EndDialog(IDCANCEL);
    });
  });
  sheet.DoModal();
  EXPECT_TRUE(hidden);
}

}  // namespace
