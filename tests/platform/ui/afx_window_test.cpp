// The framework's windows: message maps, self-deleting objects, the
// pre-translate walk, frames with their views and scrolling views.
#include <cstdio>
#include <filesystem>

#include "afx_fixture.h"
#include "temp_home.h"

namespace {

// A derived window adds to its base's map; the base's entries still apply.
class CBoardEx : public CBoard {
 protected:
  LRESULT OnMore(WPARAM, LPARAM) { return log.push_back("more"), 1; }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CBoardEx, CBoard)
ON_MESSAGE(WM_APP + 1, OnMore)
END_MESSAGE_MAP()

using AfxTest = UiTest;

TEST_F(AfxTest, MessageMapsDispatchAndDefaultProcessingFollows) {
  CBoardEx board;
  ASSERT_TRUE(board.Make());
  EXPECT_EQ(board.log, std::vector<std::string>{"create"});
  EXPECT_STREQ(board.GetRuntimeClass()->m_lpszClassName, "CBoard");
  EXPECT_TRUE(board.IsKindOf(RUNTIME_CLASS(CWnd)));
  EXPECT_EQ(CWnd::FromHandle(board.m_hWnd), &board);
  EXPECT_EQ(board.SendMessage(WM_RELAY, 3, 4), 7);
  EXPECT_EQ(board.SendMessage(WM_APP + 1), 1);
  // Posted from a worker, handled on the window's thread.
  std::thread([h = board.m_hWnd] { PostMessageW(h, WM_RELAY, 9, 0); }).join();
  test::RunUntilIdle();
  test::Click(board.button.m_hWnd, {5, 5});
  test::Click(board.m_hWnd, {250, 150});
  test::RunUntilIdle();
  EXPECT_EQ(board.log, (std::vector<std::string>{"create", "relay 3", "more", "relay 9", "go",
                                                 "down 250,150 1"}));
  board.log.clear();
  board.edit.SetWindowText(L"x");
  EXPECT_EQ(board.log, std::vector<std::string>{"change"});
  board.logColor = true;
  board.edit.Invalidate();
  test::RunUntilIdle();
  EXPECT_EQ(board.log, (std::vector<std::string>{"change", "ctlcolor"}));
  // The window of a temporary object knows no map: default processing.
  CWnd* temp = CWnd::FromHandle(GetDlgItem(board.m_hWnd, 7));
  EXPECT_EQ(temp, &board.button);
  board.ModifyStyleEx(WS_EX_APPWINDOW, WS_EX_TOOLWINDOW);
  EXPECT_TRUE(board.GetExStyle() & WS_EX_TOOLWINDOW);
}

TEST_F(AfxTest, SelfDeletingWindowIsDeletedOnceAndAnObjectTakesItsWindowAlong) {
  CBoard::deleted = 0;
  auto* b = new CBoard;
  b->selfDeleting = true;
  ASSERT_TRUE(b->Make());
  HWND h = b->m_hWnd;
  DestroyWindow(h);
  EXPECT_EQ(CBoard::deleted, 1);
  EXPECT_EQ(CWnd::FromHandlePermanent(h), nullptr);
  test::RunUntilIdle();
  EXPECT_EQ(CBoard::deleted, 1);
  {
    CBoard kept;  // an object that outlives nothing: its window goes with it
    ASSERT_TRUE(kept.Make());
    h = kept.m_hWnd;
  }
  EXPECT_FALSE(IsWindow(h));
}

TEST_F(AfxTest, PreTranslateWalkReachesParentAndCanSwallow) {
  CBoard board;
  ASSERT_TRUE(board.Make());
  board.edit.SetFocus();
  test::Type(L"ab");
  test::Key('D');  // swallowed by the board before the edit sees it
  test::Key('E');
  test::RunUntilIdle();
  CString text;
  board.edit.GetWindowText(text);
  EXPECT_EQ(text, L"abe");
  EXPECT_EQ(board.swallowed, 1);
}

class CBoardView : public CView {
 public:
  std::vector<std::string>* log = nullptr;
  void OnDraw(CDC* dc) override {
    CRect r;
    GetClientRect(&r);
    dc->FillSolidRect(&r, RGB(0, 0, 200));
  }

 protected:
  void OnClear() { log->push_back("view clear"); }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CBoardView, CView)
ON_COMMAND(32800, OnClear)
END_MESSAGE_MAP()

class CMainFrame : public CFrameWnd {
 public:
  std::vector<std::string> log;

 protected:
  void OnClear() { log.push_back("frame clear"); }
  void OnSave() { log.push_back("frame save"); }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CMainFrame, CFrameWnd)
ON_COMMAND(32800, OnClear)
ON_COMMAND(32801, OnSave)
END_MESSAGE_MAP()

TEST_F(AfxTest, FrameRoutesCommandsToItsViewFirstAndBothGoWithTheWindow) {
  auto* frame = new CMainFrame;  // frames and views delete themselves
  ASSERT_TRUE(frame->LoadFrame(0, WS_POPUP | WS_VISIBLE, nullptr, L"Talvenor"));
  auto* view = new CBoardView;
  view->log = &frame->log;
  ASSERT_TRUE(view->CreateInFrame(frame));
  EXPECT_EQ(view->GetParentFrame(), frame);
  frame->MoveWindow(0, 0, 200, 100);
  CRect vr, client;
  view->GetWindowRect(&vr);
  frame->GetClientRect(&client);
  frame->ClientToScreen(&client);
  EXPECT_EQ(vr, client);  // inside the frame's sunken edge
  EXPECT_EQ(client, CRect(2, 2, 198, 98));
  EXPECT_EQ(view->GetDlgCtrlID(), AFX_IDW_PANE_FIRST);
  test::RunUntilIdle();
  EXPECT_EQ(test::SnapshotScreen().Pixel(100, 50), 0xFF0000C8u);
  frame->SendMessage(WM_COMMAND, 32800);
  frame->SendMessage(WM_COMMAND, 32801);
  EXPECT_EQ(frame->log, (std::vector<std::string>{"view clear", "frame save"}));
  frame->DestroyWindow();  // ASan checks both objects went exactly once
}

// The program's main frame takes the sunken edge off after the base processing.
class CFlatFrame : public CFrameWnd {
 public:
  CREATESTRUCT seen{};

 protected:
  BOOL PreCreateWindow(CREATESTRUCT& cs) override {
    if (!CFrameWnd::PreCreateWindow(cs)) return FALSE;
    seen = cs;
    cs.dwExStyle &= ~WS_EX_CLIENTEDGE;
    return TRUE;
  }
};

TEST_F(AfxTest, FrameBaseProcessingAddsTheEdgeAndLoadFrameTakesItsIcon) {
  testsupport::TempHome home;
  winui::RgbaImage icon{32, 32, std::vector<uint8_t>(32 * 32 * 4, 0xFF)};
  std::filesystem::create_directories(home.path() + "/icon");
  std::vector<uint8_t> png = winui::EncodePng(icon);
  FILE* f = fopen((home.path() + "/icon/128.png").c_str(), "wb");
  fwrite(png.data(), 1, png.size(), f);
  fclose(f);
  winui::gdi::SetResourceFolder(home.path());

  auto* frame = new CFlatFrame;
  ASSERT_TRUE(frame->LoadFrame(128, WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE, nullptr, L"Talvenor"));
  EXPECT_NE(frame->seen.dwExStyle & WS_EX_CLIENTEDGE, 0u);  // the base added it
  EXPECT_NE(frame->seen.lpszClass, nullptr);
  EXPECT_EQ(frame->GetExStyle() & WS_EX_CLIENTEDGE, 0u);  // and the frame took it off
  EXPECT_NE(frame->GetStyle() & FWS_ADDTOTITLE, 0u);
  ASSERT_NE(frame->GetIcon(TRUE), nullptr);
  EXPECT_EQ(frame->GetIcon(FALSE), frame->GetIcon(TRUE));
  HICON previous = frame->SetIcon(nullptr, FALSE);
  EXPECT_EQ(previous, frame->GetIcon(TRUE));
  frame->DestroyWindow();

  auto* plain = new CFrameWnd;  // no icon 129: none set
  ASSERT_TRUE(plain->LoadFrame(129, WS_POPUP, nullptr, L"x"));
  EXPECT_EQ(plain->GetIcon(TRUE), nullptr);
  plain->DestroyWindow();
  winui::gdi::SetResourceFolder("");
}

// Content of 400 x 1000: blue, with a red band across at y 300..320.
class CPageView : public CScrollView {
 public:
  int moved = 0;
  void OnDraw(CDC* dc) override {
    dc->FillSolidRect(CRect(0, 0, 400, 1000), RGB(0, 0, 200));
    dc->FillSolidRect(CRect(0, 300, 400, 320), RGB(200, 0, 0));
  }

 protected:
  void OnScrollPositionChanged() override { ++moved; }
};

TEST_F(AfxTest, ScrollViewPaintsItsContentAtTheScrollPosition) {
  auto* frame = new CMainFrame;
  ASSERT_TRUE(frame->LoadFrame(0, WS_POPUP | WS_VISIBLE, nullptr, L"Page"));
  frame->ModifyStyleEx(WS_EX_CLIENTEDGE, 0, SWP_FRAMECHANGED);  // no sunken edge: exact sizes
  auto* view = new CPageView;
  ASSERT_TRUE(view->CreateInFrame(frame));
  frame->MoveWindow(0, 0, 200, 100);
  view->SetScrollSizes(MM_TEXT, CSize(400, 1000), CSize(150, 100), CSize(5, 10));
  EXPECT_EQ(view->GetScrollLimit(), CSize(200, 900));

  struct Step {
    UINT msg, code;
    int thumb;
    CPoint want;
  };
  const Step steps[] = {
      {WM_VSCROLL, SB_PAGEDOWN, 0, {0, 100}},
      {WM_VSCROLL, SB_LINEDOWN, 0, {0, 110}},
      {WM_VSCROLL, SB_LINEUP, 0, {0, 100}},
      {WM_VSCROLL, SB_BOTTOM, 0, {0, 900}},
      {WM_VSCROLL, SB_PAGEDOWN, 0, {0, 900}},
      {WM_VSCROLL, SB_TOP, 0, {0, 0}},
      {WM_VSCROLL, SB_LINEUP, 0, {0, 0}},
      {WM_HSCROLL, SB_THUMBTRACK, 150, {150, 0}},
      {WM_HSCROLL, SB_THUMBPOSITION, 900, {200, 0}},
      {WM_HSCROLL, SB_PAGEUP, 0, {50, 0}},
      {WM_HSCROLL, SB_ENDSCROLL, 0, {50, 0}},
      {WM_VSCROLL, SB_THUMBTRACK, 290, {50, 290}},
  };
  for (const Step& s : steps) {
    // The view's own bar kit names itself by id, not by window.
    view->SendMessage(s.msg, MAKEWPARAM(s.code, s.thumb), 331112);
    EXPECT_EQ(view->GetScrollPosition(), s.want) << s.code << " " << s.thumb;
  }
  EXPECT_EQ(view->moved, 9);  // only real moves are told

  test::RunUntilIdle();
  auto shot = test::SnapshotScreen();
  EXPECT_EQ(shot.Pixel(10, 5), 0xFF0000C8u);   // content y 295 is blue
  EXPECT_EQ(shot.Pixel(10, 15), 0xFFC80000u);  // content y 305 is the band
  EXPECT_EQ(shot.Pixel(10, 35), 0xFF0000C8u);

  view->SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), 0);  // up three lines
  EXPECT_EQ(view->GetScrollPosition(), CPoint(50, 260));
  frame->MoveWindow(0, 0, 400, 900);  // a larger view pulls the position back
  EXPECT_EQ(view->GetScrollPosition(), CPoint(0, 100));
  frame->DestroyWindow();
}

}  // namespace
