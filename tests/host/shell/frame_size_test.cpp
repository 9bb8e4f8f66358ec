// The main frame's sizes: it takes none below the least size of its layout,
// and at that size and back at its base size the panes, the title bar's
// buttons and the page toolbar's controls stand apart and the shown page
// fits its view.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "../docs/docs_fixture.h"
#include "CanvasStatic.h"
#include "ChildView.h"
#include "QNDocContentView.h"
#include "QNDocPanes.h"
#include "QNDocViewMgr.h"
#include "QNShareDocMgr.h"
#include "QNWndMgr.h"
#include "Quibrel.h"
#include "frame_fixture.h"

namespace {

using hosttest::FrameTest;
using hosttest::OutputFolder;
using hosttest::ScreenPart;

CRect ScreenRect(HWND h) {
  CRect r;
  ::GetWindowRect(h, &r);
  return r;
}

std::string Text(const CRect& r) {
  return "(" + std::to_string(r.left) + ", " + std::to_string(r.top) + ")-(" +
         std::to_string(r.right) + ", " + std::to_string(r.bottom) + ")";
}

// The visible children of `parent` of which two meet, named by their ids.
std::vector<std::string> Overlaps(HWND parent) {
  std::vector<std::pair<int, CRect>> shown;
  for (HWND c = ::GetWindow(parent, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT)) {
    CRect r = ScreenRect(c);
    if (::IsWindowVisible(c) && !r.IsRectEmpty()) shown.push_back({::GetDlgCtrlID(c), r});
  }
  std::vector<std::string> out;
  for (size_t i = 0; i < shown.size(); ++i)
    for (size_t j = i + 1; j < shown.size(); ++j) {
      CRect both;
      if (both.IntersectRect(&shown[i].second, &shown[j].second))
        out.push_back(std::to_string(shown[i].first) + " " + Text(shown[i].second) + " meets " +
                      std::to_string(shown[j].first) + " " + Text(shown[j].second));
    }
  return out;
}

class FrameSizeTest : public FrameTest {
 protected:
  void TearDown() override {
    FrameTest::TearDown();
    CQNDocViewMgr::ReleaseInstance();
    CQNShareDocMgr::ReleaseInstance();
    CQuibrel::UnInit();
  }
  CChildView* View() { return frame_->GetChildView(); }
  CQNDocContentView* Page() { return CQNWndMgr::GetInstance()->GetDocContentView(); }
  // A document of one 800 x 600 page on disk, shown as the list shows it.
  void ShowPage() {
    auto* doc = new ShareDocInfo;
    ShareDocInfo::SetText(doc->docid, "sized1");
    doc->pageCount = 1;
    CQNShareDocMgr::GetInstance()->AddDoc(doc);
    doc->pageWidths[1] = 800;
    doc->pageHeights[1] = 600;
    std::string path = GetChatPictureFilePath("u1_r1", "sized1", "1").ToUtf8();
    std::replace(path.begin(), path.end(), '\\', '/');
    docstest::WritePagePicture(path, 800, 600, 98);
    doc->currentPage = 1;
    CQNDocViewMgr::GetInstance()->PostShowDocContent("sized1", true, false, false);
    test::RunUntilIdle();
  }
  // No two controls meet, in the frame's panes, the title bar and the page
  // toolbar; the page fills its view across one way and fits the other.
  void ExpectLaidOut() {
    CQNDocMarkView* marks = CQNWndMgr::GetInstance()->GetDocMarkView();
    ASSERT_TRUE(marks);
    CQNTitleView* title = View()->GetTitleView();
    for (HWND parent : {View()->m_hWnd, title->m_hWnd, title->GetBtnView()->m_hWnd, marks->m_hWnd,
                        ::GetParent(marks->m_hWnd)})
      for (const std::string& o : Overlaps(parent)) ADD_FAILURE() << o;
    ASSERT_TRUE(Page());
    CCanvasStatic* canvas = Page()->GetCurrentCanvas();
    ASSERT_TRUE(canvas);
    CRect view, page = ScreenRect(canvas->m_hWnd);
    Page()->GetClientRect(&view);
    Page()->ClientToScreen(&view);
    CRect inside;
    inside.IntersectRect(&view, &page);
    EXPECT_EQ(inside, page) << "page " << Text(page) << ", view " << Text(view);
    EXPECT_TRUE(page.Width() == view.Width() || page.Height() == view.Height())
        << "page " << Text(page) << ", view " << Text(view);
    EXPECT_NEAR(double(page.Width()) / page.Height(), 800.0 / 600, 0.01);
  }
};

TEST_F(FrameSizeTest, NoSizeBelowTheLeastAndThereThePanesStandApartAndThePageFits) {
  MakeFrame();
  SetLoginText(app_->LoginParams.roomId, "u1_r1");
  CQuibrel::Init();
  ShowPage();
  const CSize least = View()->LeastClientSize();
  EXPECT_LE(least.cx, 1280);
  EXPECT_LE(least.cy, 740);

  // Asked for less than the least size, the frame takes the least size
  // along each side asked too small.
  struct Ask {
    int cx, cy, wantX, wantY;
  };
  for (Ask a : {Ask{1000, 700, least.cx, 700}, Ask{1260, 300, 1260, least.cy},
                Ask{200, 100, least.cx, least.cy}}) {
    frame_->MoveWindow(0, 0, a.cx, a.cy, TRUE);
    test::RunUntilIdle();
    CRect f = ScreenRect(frame_->m_hWnd);
    EXPECT_EQ(f.Size(), CSize(a.wantX, a.wantY)) << a.cx << " x " << a.cy;
    SCOPED_TRACE(std::to_string(f.Width()) + " x " + std::to_string(f.Height()));
    ExpectLaidOut();
  }
  EXPECT_TRUE(
      ScreenPart(ScreenRect(frame_->m_hWnd)).SavePng(OutputFolder() + "/frame_least_size.png"));

  // Back at the base size the page grows with its view.
  const CRect small = ScreenRect(Page()->GetCurrentCanvas()->m_hWnd);
  frame_->MoveWindow(0, 0, 1280, 740, TRUE);
  test::RunUntilIdle();
  SCOPED_TRACE("1280 x 740");
  ExpectLaidOut();
  EXPECT_GT(ScreenRect(Page()->GetCurrentCanvas()->m_hWnd).Height(), small.Height());
}

}  // namespace
