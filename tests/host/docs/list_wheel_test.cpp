// The wheel over the lists of the main window as a teacher turns it: the
// document list, the page thumbnails and the participant list each scroll
// under the pointer while the keyboard's focus is in another window, and
// the focus stays there; a notch scrolls the desktop's lines a notch in
// rows, as far as the list shows whole rows.
#include <gtest/gtest.h>
#include <json/json.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>

#include "../shell/frame_fixture.h"
#include "DocMessages.h"
#include "QNActorView.h"
#include "QNDocListView.h"
#include "QNDocThumbListView.h"
#include "QNDocViewMgr.h"
#include "QNNavigationBarView.h"
#include "QNShareDocMgr.h"
#include "QNWndMgr.h"
#include "service_routes.h"

namespace {

// The desktop's lines a notch for the life of the object.
struct WheelLines {
  explicit WheelLines(UINT lines) {
    SystemParametersInfoW(SPI_SETWHEELSCROLLLINES, lines, nullptr, 0);
  }
  ~WheelLines() { SystemParametersInfoW(SPI_SETWHEELSCROLLLINES, 3, nullptr, 0); }
};

class ListWheelTest : public hosttest::FrameTest {
 protected:
  void SetUp() override {
    FrameTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(MakeFrame());
    CQNActorView* actors = Mgr()->GetActorView();
    ASSERT_NE(actors, nullptr);
    // The list asked for the room's participants when it was made; the
    // test's reply is for the request it makes itself.
    ASSERT_TRUE(test::PumpUntil(
        [&] { return !svc_.requestsTo(testsupport::LbPath("room/get")).empty(); }, 20000));
    actors->StopActorsListRefresh();
    test::RunUntilIdle();
    // An input box of its own over the middle of the page, kept on top of
    // the frame that comes forward when a document shows.
    edit_ = ::CreateWindowExW(WS_EX_TOPMOST, L"EDIT", L"", WS_POPUP | WS_VISIBLE | WS_BORDER, 500,
                              200, 200, 30, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(edit_, nullptr);
  }
  void TearDown() override {
    if (edit_) ::DestroyWindow(edit_);
    FrameTest::TearDown();
    CQNDocViewMgr::ReleaseInstance();
    CQNShareDocMgr::ReleaseInstance();
  }
  static CQNWndMgr* Mgr() { return CQNWndMgr::GetInstance(); }

  // What the table of cases fills the lists with.
 public:
  static ShareDocInfo* AddDoc(const std::string& docid, int pages) {
    auto* doc = new ShareDocInfo;
    ShareDocInfo::SetText(doc->docid, docid.c_str());
    ShareDocInfo::SetText(doc->name, (docid + ".pdf").c_str());
    ShareDocInfo::SetText(doc->extension, "pdf");
    doc->pageCount = pages;
    for (int p = 1; p <= pages; ++p) doc->pageUrls[p] = L"http://127.0.0.1:1/none.png";
    CQNShareDocMgr::GetInstance()->AddDoc(doc);
    return doc;
  }
  // The room's whiteboard and a dozen documents, listed.
  void FillDocList() {
    ShareDocInfo* board = AddDoc("W", 1);
    ShareDocInfo::SetText(board->name, "doclist_whitebroad.jpg");
    ShareDocInfo::SetText(board->extension, "jpg");
    board->isWriteBroad = 1;
    board->pagesLoaded = 1;
    for (int i = 0; i < 12; ++i) AddDoc("doc" + std::to_string(i), 1);
    Mgr()->GetDocListView()->PostMessage(WM_DOC_LIST_LOADED, 1);
    test::RunUntilIdle();
  }
  // A document of twenty pages in the thumbnail strip.
  void FillThumbnails() {
    AddDoc("long", 20);
    ASSERT_TRUE(doccopy::PostDocId(Mgr()->GetDocThumbListView(), WM_DOC_SHOW_THUMBNAIL, "long"));
    test::RunUntilIdle();
  }
  // Sixty participants, the list shown in place of the chat by its tab.
  void FillActors() {
    Json::Value members(Json::arrayValue);
    for (int i = 0; i < 60; ++i) {
      Json::Value m(Json::objectValue);
      m["uid"] = "viewer-" + std::to_string(i);
      m["name"] = "观众" + std::to_string(i);
      m["isvirt"] = "0";
      members.append(m);
    }
    Json::Value root(Json::objectValue);
    root["errcode"] = 0;
    root["result"]["memnum"] = 60;
    root["result"]["members"] = members;
    root["result"]["ass"] = Json::Value(Json::arrayValue);
    svc_.reply(testsupport::LbPath("room/get"), {.body = testsupport::Compact(root)});
    CWnd* tab = Mgr()->GetNavigationBarView()->GetDlgItem(CQNNavigationBarView::IDC_USERS_TAB);
    ASSERT_NE(tab, nullptr);
    test::Click(tab->m_hWnd, POINT{10, 10});
    test::RunUntilIdle();
    CQNActorView* actors = Mgr()->GetActorView();
    ASSERT_TRUE(::IsWindowVisible(actors->m_hWnd));
    actors->StartActorsListRefresh();
    ASSERT_TRUE(test::PumpUntil([&] { return actors->GetListCtrl().GetItemCount() == 60; }, 20000));
    test::RunUntilIdle();
  }
  // A click in the input box: the keyboard's focus is there.
  void FocusTheEdit() {
    test::Click(edit_, POINT{20, 15});
    test::RunUntilIdle();
    ASSERT_EQ(::GetFocus(), edit_);
  }

 protected:
  HWND edit_ = nullptr;
};

TEST_F(ListWheelTest, EachListScrollsUnderThePointerAndTheFocusStaysInTheEdit) {
  struct Case {
    const char* name;
    std::function<void(ListWheelTest*)> fill;
    std::function<CWnd*()> list;
    std::function<bool()> hasBar;
    std::function<int()> pos;
    // The pixels a notch of `lines` lines moves the list by.
    std::function<int(int lines)> notch;
  };
  const Case cases[] = {
      {"document list", [](ListWheelTest* t) { t->FillDocList(); },
       [] { return static_cast<CWnd*>(Mgr()->GetDocListView()); },
       [] { return Mgr()->GetDocListView()->VerticalBar().IsVisible() != FALSE; },
       [] { return Mgr()->GetDocListView()->GetVertOffset(); },
       [](int lines) { return lines * kDocRowPitch; }},
      {"page thumbnails", [](ListWheelTest* t) { ASSERT_NO_FATAL_FAILURE(t->FillThumbnails()); },
       [] { return static_cast<CWnd*>(Mgr()->GetDocThumbListView()); },
       [] { return Mgr()->GetDocThumbListView()->HorizontalBar().IsVisible() != FALSE; },
       [] { return Mgr()->GetDocThumbListView()->GetHorzOffset(); },
       [](int lines) {
         // The strip is wide enough for a few thumbnails: a notch moves as
         // many as it shows whole, at most.
         CRect strip;
         Mgr()->GetDocThumbListView()->GetClientRect(&strip);
         return std::min(lines, std::max(1, strip.Width() / kThumbPitch)) * kThumbPitch;
       }},
      {"participant list", [](ListWheelTest* t) { ASSERT_NO_FATAL_FAILURE(t->FillActors()); },
       [] { return static_cast<CWnd*>(&Mgr()->GetActorView()->GetListCtrl()); },
       [] { return Mgr()->GetActorView()->GetListCtrl().GetVertBar().IsVisible() != FALSE; },
       [] { return Mgr()->GetActorView()->GetListCtrl().GetVertOffset(); },
       [](int lines) { return lines * 28; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(c.fill(this));
    CWnd* list = c.list();
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(::IsWindowVisible(list->m_hWnd));
    ASSERT_TRUE(c.hasBar());  // more rows than it shows
    ASSERT_NO_FATAL_FAILURE(FocusTheEdit());

    CRect client;
    list->GetClientRect(&client);
    test::MoveTo(list->m_hWnd, POINT{client.Width() / 2, client.Height() / 3});
    const int start = c.pos();
    test::Wheel(-120);  // a notch down: the desktop's three lines in rows
    test::RunUntilIdle();
    const int one = c.pos();
    EXPECT_EQ(std::abs(one - start), c.notch(3));
    {
      WheelLines lines(1);  // the desktop set to a line a notch
      test::Wheel(-120);
      test::RunUntilIdle();
    }
    const int down = c.pos();
    EXPECT_EQ(std::abs(down - one), c.notch(1));
    EXPECT_EQ(::GetFocus(), edit_);
    test::Wheel(120);  // and one back up
    test::RunUntilIdle();
    const int up = c.pos();
    EXPECT_EQ(std::abs(up - start), c.notch(1));
    EXPECT_EQ(::GetFocus(), edit_);
  }
}

}  // namespace
