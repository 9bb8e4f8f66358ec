// The document list: its rows and scrolling, what a click loads, the pages
// downloaded through the work queue with the popup counting, the whiteboard
// row, and a picture of the list with its popup.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "../ui/tip_fixture.h"
#include "ChildView.h"
#include "DocMessages.h"
#include "MainFrame.h"
#include "QNDocContentView.h"
#include "QNDocListView.h"
#include "Quibrel.h"
#include "TalvenorApp.h"
#include "TipDialogTemplates.h"
#include "docs_fixture.h"

namespace {

TEST(DocListGeometryTest, RangeAndHitTest) {
  EXPECT_EQ(DocListScrollRange(7, 500), 313);  // 7 x 118 - 13 - 500
  EXPECT_EQ(DocListScrollRange(4, 500), 0);    // 459 fit
  EXPECT_EQ(DocListScrollRange(1, 100), 18);   // one row counts 118
  EXPECT_EQ(DocListScrollRange(0, 0), 0);
  const CRect list(0, 0, 212, 500);
  struct Case {
    CPoint at;
    int offset, rows, row;
  };
  const Case cases[] = {
      {{10, 10}, 0, 7, 0},    {{10, 117}, 0, 7, 0},  {{10, 118}, 0, 7, 1},
      {{10, 499}, 0, 7, 4},   {{10, 10}, -120, 7, 1}, {{10, 400}, -313, 7, 6},
      {{10, 480}, 0, 4, -1},  {{212, 10}, 0, 7, -1}, {{10, 500}, 0, 7, -1},
      {{-1, 10}, 0, 7, -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DocListHitTest(c.at, list, c.offset, c.rows), c.row)
        << c.at.x << "," << c.at.y << " offset " << c.offset;
}

class DocListTest : public docstest::RoomFrameTest {
 protected:
  void SetUp() override {
    RoomFrameTest::SetUp();
    ASSERT_TRUE(LogIn());
    CQuibrel::Init();
    column_.CreatePane(nullptr, 0, CRect(20, 40, 270, 600), WS_POPUP | WS_VISIBLE);
    ASSERT_TRUE(list_.CreatePane(&column_, IDC_DOC_LIST, CRect(22, 44, 240, 544),
                                 WS_CHILD | WS_VISIBLE));
    ASSERT_EQ(CQNWndMgr::GetInstance()->GetDocListView(), &list_);
    ASSERT_NE(list_.GetProgressDlg(), nullptr);
    pageTop_.CreatePane(nullptr, 0, CRect(300, 60, 1100, 660), WS_POPUP | WS_VISIBLE);
    ASSERT_TRUE(page_->CreatePane(&pageTop_, IDC_PANE_PAGE, CRect(0, 0, 800, 600)));
    svc_.clearRequests();
  }
  void TearDown() override {
    column_.DestroyWindow();
    pageTop_.DestroyWindow();
    COstrel::setGetResultCallBack(nullptr);  // the next test sets its own
    RoomFrameTest::TearDown();
  }
  // A page picture on disk: white with a coloured band and grey lines.
  static void WritePage(const std::string& path, uint8_t red, uint8_t green, uint8_t blue) {
    const int w = 412, h = 210;
    std::vector<uint8_t> px(size_t(w) * h * 4, 255);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        uint8_t* p = &px[(size_t(y) * w + x) * 4];
        if (y < 40)
          p[0] = red, p[1] = green, p[2] = blue;
        else if ((y - 60) % 28 < 10 && y > 60 && x > 30 && x < 380 - (y % 3) * 40)
          p[0] = p[1] = p[2] = 196;
      }
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    ASSERT_TRUE(test::Image(w, h, std::move(px)).SavePng(path));
  }
  // A listed document of `pages` pages, served at /pages/<id>-<n>.png.
  ShareDocInfo* Doc(const char* docid, const char* name, int pages, bool urls = true) {
    ShareDocInfo* doc = ListDoc(docid, pages);
    ShareDocInfo::SetText(doc->name, name);
    ShareDocInfo::SetText(doc->extension, DocNameExtension(name).c_str());
    for (int p = 1; p <= pages && urls; ++p) {
      doc->pageWidths[p] = 412;
      doc->pageHeights[p] = 210;
      const std::string url = svc_.url("/pages/" + std::string(docid) + "-" + std::to_string(p));
      doc->pageUrls[p] = std::wstring(url.begin(), url.end());
    }
    return doc;
  }
  // The room's whiteboard, its page on disk.
  void Whiteboard() {
    ShareDocInfo* doc = Doc("W", "doclist_whitebroad.jpg", 1);
    doc->isWriteBroad = 1;
    doc->pagesLoaded = 1;
  }
  void Loaded() {
    list_.PostMessage(WM_DOC_LIST_LOADED, 1);
    test::RunUntilIdle();
  }
  CPoint RowPoint(int row) {
    CRect r;
    list_.GetWindowRect(&r);
    return CPoint(r.left + 60, r.top + 118 * row + 50);
  }
  // The text of the next prompt box, answered with OK or Cancel.
  std::shared_ptr<CString> AnswerNextBox(bool ok) {
    auto text = std::make_shared<CString>();
    test::WhenIdle([text, ok] {
      HWND box = GetActiveWindow();
      CWnd::FromHandle(box)->GetDlgItemText(IDC_TIP_TEXT, *text);
      test::Click(GetDlgItem(box, ok ? IDC_TIP_OK : IDC_TIP_CANCEL), {20, 15});
    });
    return text;
  }
  size_t Asked(const char* endpoint) {
    return svc_.requestsTo(testsupport::LbPath(endpoint)).size();
  }

  CFlatColorPane column_{RGB(38, 43, 48)};
  CQNDocListView list_;
  CFlatColorPane pageTop_{RGB(0, 0, 0)};
  CQNDocContentView* page_ = new CQNDocContentView;
};

TEST_F(DocListTest, TheBarShowsOnlyWhenTheRowsPassTheList) {
  Whiteboard();
  for (const char* id : {"a", "b", "c", "d", "e", "f"}) Doc(id, "文档.pdf", 1);
  Loaded();
  ASSERT_EQ(list_.GetRowCount(), 7);
  EXPECT_TRUE(list_.VerticalBar().IsVisible());
  EXPECT_EQ(list_.VerticalBar().GetRange(), 313);
  // The wheel scrolls the desktop's three rows a notch, held to the range,
  // and the hit test follows.
  list_.SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, WORD(-120)), 0);
  test::RunUntilIdle();
  EXPECT_EQ(list_.GetVertOffset(), -313);
  EXPECT_EQ(list_.HitTest(CPoint(60, 3 * 118 - 313 + 1)), 3);

  list_.ResetList();
  for (const char* id : {"a", "b", "c", "d"}) Doc(id, "文档.pdf", 1);
  Whiteboard();
  Loaded();
  ASSERT_EQ(list_.GetRowCount(), 5);
  list_.ResetList();
  for (const char* id : {"a", "b", "c"}) Doc(id, "文档.pdf", 1);
  Whiteboard();
  Loaded();
  ASSERT_EQ(list_.GetRowCount(), 4);
  EXPECT_FALSE(list_.VerticalBar().IsVisible());
  EXPECT_EQ(list_.GetVertOffset(), 0);
}

TEST_F(DocListTest, LoadingTheRows) {
  // Only the whiteboard: one row, nothing loaded, nothing asked.
  Whiteboard();
  Loaded();
  EXPECT_EQ(list_.GetRowCount(), 1);
  EXPECT_EQ(Asked("wb/create"), 0u);
  EXPECT_FALSE(list_.IsProgressDlgVisible());
  EXPECT_TRUE(list_.GetRow(0)->IsDeleteHidden());

  // No whiteboard: the service makes one, and its row goes in front. Its
  // "result" is the new board's JSON, as text or as an object.
  COstrel::setGetResultCallBack(CallBackGetResult);  // its details come back
  for (const char* result : {R"("{\"docid\":\"wb9\"}")", R"({"docid":"wb9"})"}) {
    SCOPED_TRACE(result);
    list_.ResetList();
    svc_.clearRequests();
    Doc("a", "讲义.pdf", 2, false);
    svc_.reply(testsupport::LbPath("wb/create"),
               {.body = std::string(R"({"errcode":0,"result":)") + result + "}"});
    // The new whiteboard's details, and its page.
    const std::string page = home_.path() + "/wb9.png";
    WritePage(page, 255, 255, 255);
    svc_.reply("/pages/wb9-1", {.body = testsupport::ReadFile(page), .contentType = "image/png"});
    svc_.reply(testsupport::LbPath("file/details/get"),
               {.body = "{\"errcode\":0,\"result\":[{\"docid\":\"wb9\",\"page\":\"1\","
                        "\"pagecount\":\"1\",\"pageurl\":\"" +
                        svc_.url("/pages/wb9-1") + "\"}]}"});
    // The board made just now has no details yet: it is not taken for a
    // broken document (no deletion offered) and opens once they have come.
    auto asked = std::make_shared<CString>();
    test::WhenIdle([asked] {
      HWND box = GetActiveWindow();
      if (HWND cancel = GetDlgItem(box, IDC_TIP_CANCEL)) {
        CWnd::FromHandle(box)->GetDlgItemText(IDC_TIP_TEXT, *asked);
        test::Click(cancel, {20, 15});
      }
    });
    Loaded();
    ASSERT_TRUE(test::PumpUntil(
        [&] {
          ShareDocInfo* board = CQNShareDocMgr::GetInstance()->FindDoc("wb9");
          return board && board->pagesLoaded && !list_.IsProgressDlgVisible();
        },
        20000));
    EXPECT_EQ(*asked, CString());
    EXPECT_STREQ(list_.GetCurrentDocId(), "wb9");
    EXPECT_EQ(list_.GetSelectedRow(), 0);
    EXPECT_EQ(Asked("file/delete"), 0u);
    EXPECT_EQ(Asked("wb/create"), 1u);
    ASSERT_EQ(list_.GetRowCount(), 2);
    EXPECT_TRUE(list_.GetRow(0)->IsDeleteHidden());
    EXPECT_STREQ(list_.GetRow(0)->GetDocId(), "wb9");
    EXPECT_STREQ(list_.GetRow(1)->GetDocId(), "a");
  }
}

// The whiteboard of a room that has none is made while the list goes on
// answering; the room reset meanwhile takes no late board.
TEST_F(DocListTest, AWhiteboardIsMadeWithoutHoldingTheWindow) {
  COstrel::setGetResultCallBack(CallBackGetResult);
  for (bool resetMeanwhile : {true, false}) {
    SCOPED_TRACE(resetMeanwhile);
    list_.ResetList();
    svc_.clearRequests();
    Doc("a", "讲义.pdf", 1, false);
    std::promise<void> made;
    svc_.replyOnce(testsupport::LbPath("wb/create"),
                   {.body = R"({"errcode":0,"result":{"docid":"wb7"}})",
                    .holdUntil = made.get_future().share()});
    svc_.reply(testsupport::LbPath("file/details/get"),
               {.body = R"({"errcode":0,"result":[{"docid":"wb7","page":"1","pagecount":"1",)"
                        R"("pageurl":")" +
                        svc_.url("/pages/wb7-1") + R"("}]})"});
    Loaded();  // returns while the service has not answered
    ASSERT_TRUE(svc_.waitForRequestTo(testsupport::LbPath("wb/create"), 20000));
    EXPECT_EQ(list_.GetRowCount(), 1);
    test::Spy spy(list_.m_hWnd, {WM_PAINT});
    list_.Invalidate(FALSE);
    test::RunUntilIdle();
    EXPECT_EQ(spy.Count(WM_PAINT), 1u);
    if (resetMeanwhile) {
      test::Spy late(list_.m_hWnd, {WM_DOC_WHITEBOARD_CREATED});
      list_.ResetList();
      made.set_value();
      ASSERT_TRUE(
          test::PumpUntil([&] { return late.Count(WM_DOC_WHITEBOARD_CREATED) == 1; }, 20000));
      test::RunUntilIdle();
      EXPECT_EQ(list_.GetRowCount(), 0);
      EXPECT_EQ(Asked("file/details/get"), 0u);
      continue;
    }
    made.set_value();
    ASSERT_TRUE(test::PumpUntil([&] { return list_.GetRowCount() == 2; }, 20000));
    EXPECT_STREQ(list_.GetRow(0)->GetDocId(), "wb7");
    EXPECT_TRUE(list_.GetRow(0)->IsDeleteHidden());
    EXPECT_STREQ(list_.GetRow(1)->GetDocId(), "a");
  }
}

TEST_F(DocListTest, WhatAClickLoads) {
  Whiteboard();
  // Each record goes in behind the whiteboard: rows W, bad, ok.
  ShareDocInfo* ok = Doc("ok", "好.pdf", 1);
  ok->pagesLoaded = 1;
  Doc("bad", "坏.pdf", 3)->pageUrls.erase(3);  // two URLs for three pages
  Loaded();  // selects row 0, the whiteboard, already on disk
  ASSERT_EQ(list_.GetRowCount(), 3);
  svc_.clearRequests();

  // Details that do not match: the user may delete the document.
  auto text = AnswerNextBox(true);
  test::Click(RowPoint(1));
  test::RunUntilIdle();
  EXPECT_EQ(*text, CString(L"文档详情有误无法下载，是否删除文档！"));
  ASSERT_TRUE(test::PumpUntil([&] { return Asked("file/delete") == 1; }, 20000));
  EXPECT_EQ(svc_.requestsTo(testsupport::LbPath("file/delete"))[0].params["docid"], "bad");
  EXPECT_FALSE(list_.IsProgressDlgVisible());

  // Pages on disk: shown at once; the same row again loads nothing.
  test::Spy spy(page_->m_hWnd, {WM_DOC_SHOW_CONTENT});
  test::Click(RowPoint(2));
  test::RunUntilIdle();
  EXPECT_EQ(spy.Count(WM_DOC_SHOW_CONTENT), 1u);
  EXPECT_STREQ(list_.GetCurrentDocId(), "ok");
  test::Click(RowPoint(2));
  test::RunUntilIdle();
  EXPECT_EQ(spy.Count(WM_DOC_SHOW_CONTENT), 1u);

  // While the popup shows, a click is refused with a prompt.
  list_.GetProgressDlg()->ShowWindow(SW_SHOWNOACTIVATE);
  text = AnswerNextBox(true);
  test::Click(RowPoint(0));
  test::RunUntilIdle();
  EXPECT_EQ(*text, CString(L"文档列表正在更新中，请稍后再试！"));
  EXPECT_EQ(list_.GetSelectedRow(), 2);
  list_.GetProgressDlg()->ShowWindow(SW_HIDE);

  // The whiteboard's hidden delete square is no delete square.
  CRect r;
  list_.GetWindowRect(&r);
  test::Click(CPoint(r.left + 206 - 15, r.top + 15));
  test::RunUntilIdle();
  EXPECT_EQ(list_.GetSelectedRow(), 0);
}

TEST_F(DocListTest, PagesDownloadWithTheCountShownThenTheDocumentShows) {
  Whiteboard();
  Doc("d1", "第三章.pdf", 3);
  WritePage(PagePath("W", 1), 255, 255, 255);
  const std::string served = home_.path() + "/served.png";
  WritePage(served, 46, 98, 170);
  const std::string body = testsupport::ReadFile(served);
  std::promise<void> second, third;
  svc_.reply("/pages/d1-1", {.body = body, .contentType = "image/png"});
  svc_.reply("/pages/d1-2",
             {.body = body, .contentType = "image/png", .holdUntil = second.get_future().share()});
  svc_.reply("/pages/d1-3",
             {.body = body, .contentType = "image/png", .holdUntil = third.get_future().share()});
  Loaded();
  test::Spy timers(list_.m_hWnd, {WM_TIMER});

  test::Click(RowPoint(1));
  test::RunUntilIdle();
  CQNDocListProgressDlg* dlg = list_.GetProgressDlg();
  EXPECT_TRUE(list_.IsProgressDlgVisible());
  ASSERT_TRUE(test::PumpUntil([&] { return dlg->GetText() == L"文档下载中...(33%)"; }, 20000));
  second.set_value();
  ASSERT_TRUE(test::PumpUntil([&] { return dlg->GetText() == L"文档下载中...(67%)"; }, 20000));
  EXPECT_TRUE(list_.IsProgressDlgVisible());
  // The picture of the list with its popup over the row.
  {
    CRect l, p;
    list_.GetWindowRect(&l);
    dlg->GetWindowRect(&p);
    EXPECT_EQ(p.top, l.top + 118);
    EXPECT_EQ(p.Width(), 206);
    l.UnionRect(&l, &p);
    EXPECT_TRUE(hosttest::ScreenPart(l).SavePng(hosttest::OutputFolder() + "/doc_list.png"));
  }
  third.set_value();
  ASSERT_TRUE(test::PumpUntil([&] { return !list_.IsProgressDlgVisible(); }, 20000));
  test::RunUntilIdle();
  ShareDocInfo* doc = CQNShareDocMgr::GetInstance()->FindDoc("d1");
  EXPECT_TRUE(doc->pagesLoaded);
  EXPECT_TRUE(doc->isSharing);
  EXPECT_STREQ(page_->GetCurrentDocId(), "d1");
  EXPECT_EQ(page_->GetCurrentPage(), 1);
  ASSERT_NE(page_->GetCurrentCanvas(), nullptr);
  // The time-out of the download is gone with it.
  test::Advance(300001);
  test::RunUntilIdle();
  for (const MSG& m : timers.Messages()) EXPECT_NE(m.wParam, WPARAM(DOCLIST_DOC_DOWNLOAD_TIMER));
}

TEST_F(DocListTest, AFailedPageIsFetchedOnTheNextClick) {
  Whiteboard();
  Doc("d2", "b.pdf", 1)->pagesLoaded = 1;
  Doc("d1", "a.pdf", 2);  // rows W, d1, d2
  const std::string served = home_.path() + "/served.png";
  WritePage(served, 46, 98, 170);
  const std::string body = testsupport::ReadFile(served);
  svc_.reply("/pages/d1-1", {.body = body, .contentType = "image/png"});
  svc_.replyOnce("/pages/d1-2", {.status = 404, .body = "no"});
  Loaded();
  test::Click(RowPoint(1));
  test::RunUntilIdle();  // the click taken: the popup shows until both pages are answered
  ASSERT_TRUE(test::PumpUntil([&] { return !list_.IsProgressDlgVisible(); }, 20000));
  test::RunUntilIdle();
  EXPECT_FALSE(CQNShareDocMgr::GetInstance()->FindDoc("d1")->pagesLoaded);
  EXPECT_FALSE(std::filesystem::exists(PagePath("d1", 2)));
  svc_.reply("/pages/d1-2", {.body = body, .contentType = "image/png"});
  test::Click(RowPoint(2));
  test::RunUntilIdle();
  test::Click(RowPoint(1));
  test::RunUntilIdle();
  ASSERT_TRUE(test::PumpUntil([&] { return !list_.IsProgressDlgVisible(); }, 20000));
  test::RunUntilIdle();
  EXPECT_TRUE(CQNShareDocMgr::GetInstance()->FindDoc("d1")->pagesLoaded);
  EXPECT_TRUE(std::filesystem::exists(PagePath("d1", 2)));
  EXPECT_EQ(svc_.requestsTo("/pages/d1-1").size(), 1u);  // kept from the first load
}

}  // namespace
