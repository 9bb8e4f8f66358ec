// The window's own scroll bars (and the flat ones over them): shown as the
// range needs, drawn beside the client area, and followed by the mouse with
// line, page, repeat and thumb-drag codes; the scroll view scrolls by them.
#include <string>
#include <vector>

#include "afxwin.h"
#include "commctrl.h"
#include "ui_fixture.h"
#include "winbase/clock.h"

namespace {

using ScrollBarTest = UiTest;

CRect ClientOf(HWND h) {
  CRect r;
  GetClientRect(h, &r);
  return r;
}

TEST_F(ScrollBarTest, BarsShowWhileTheRangeExceedsAPageAndTakeTheirStripOffTheClient) {
  Handlers hs;
  int sizes = 0;
  hs.on[WM_SIZE] = [&](HWND, WPARAM, LPARAM) -> LRESULT { return ++sizes, 0; };
  WindowSpec spec;
  spec.style = WS_POPUP | WS_VISIBLE | WS_VSCROLL;
  HWND h = Make(spec, &hs);
  EXPECT_EQ(ClientOf(h), CRect(0, 0, 83, 100));
  sizes = 0;

  struct Case {
    int bar;
    UINT mask;
    int max;
    UINT page;
    int pos;
    CRect client;  // afterwards
    int wantPos;
  };
  const Case cases[] = {
      {SB_VERT, SIF_RANGE | SIF_PAGE | SIF_POS, 299, 100, 250, {0, 0, 83, 100}, 200},
      {SB_HORZ, SIF_RANGE | SIF_PAGE, 99, 100, 0, {0, 0, 83, 100}, 0},  // fits: stays hidden
      {SB_HORZ, SIF_RANGE | SIF_PAGE, 199, 50, 0, {0, 0, 83, 83}, 0},
      {SB_VERT, SIF_PAGE, 299, 300, 0, {0, 0, 100, 83}, 0},  // a page of all: hidden
      {SB_VERT, SIF_PAGE | SIF_DISABLENOSCROLL, 299, 300, 0, {0, 0, 83, 83}, 0},
  };
  for (const Case& c : cases) {
    SCROLLINFO si{sizeof si, c.mask, 0, c.max, c.page, c.pos, 0};
    SetScrollInfo(h, c.bar, &si, TRUE);
    EXPECT_EQ(ClientOf(h), c.client) << c.bar << " " << c.max << " " << c.page;
    EXPECT_EQ(GetScrollPos(h, c.bar), c.wantPos);
  }
  EXPECT_EQ(sizes, 3);  // each change of the client area, and only those

  SCROLLINFO back{sizeof back, SIF_ALL, 0, 0, 0, 0, 0};
  ASSERT_TRUE(GetScrollInfo(h, SB_HORZ, &back));
  EXPECT_EQ((std::vector<int>{back.nMin, back.nMax, int(back.nPage), back.nPos}),
            (std::vector<int>{0, 199, 50, 0}));
  EXPECT_EQ(SetScrollPos(h, SB_HORZ, 500, TRUE), 0);
  EXPECT_EQ(GetScrollPos(h, SB_HORZ), 150);  // the last page in view
  int mn = -1, mx = -1;
  EXPECT_TRUE(FlatSB_GetScrollRange(h, SB_HORZ, &mn, &mx));
  EXPECT_EQ(mx, 199);
  ShowScrollBar(h, SB_BOTH, FALSE);
  EXPECT_EQ(ClientOf(h), CRect(0, 0, 100, 100));
  EXPECT_FALSE(GetScrollInfo(nullptr, SB_VERT, &back));
}

// A window that moves its vertical bar as the classic owners do: a line is
// 10, a page 100, the thumb where it was dropped; it notes every code.
struct Owner {
  Handlers hs;
  std::vector<std::string> codes;
  Owner() {
    hs.on[WM_VSCROLL] = [this](HWND h, WPARAM wp, LPARAM) -> LRESULT {
      int pos = GetScrollPos(h, SB_VERT);
      switch (LOWORD(wp)) {
        case SB_LINEUP:
          pos -= 10;
          break;
        case SB_LINEDOWN:
          pos += 10;
          break;
        case SB_PAGEUP:
          pos -= 100;
          break;
        case SB_PAGEDOWN:
          pos += 100;
          break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION:
          pos = short(HIWORD(wp));
          break;
      }
      static const char* names[] = {"line up",     "line down", "page up", "page down", "thumb at",
                                    "thumb track", "top",       "bottom",  "end"};
      std::string name = names[LOWORD(wp)];
      if (LOWORD(wp) == SB_THUMBTRACK || LOWORD(wp) == SB_THUMBPOSITION)
        name += " " + std::to_string(short(HIWORD(wp)));
      codes.push_back(name);
      SetScrollPos(h, SB_VERT, pos, TRUE);
      return 0;
    };
  }
};

TEST_F(ScrollBarTest, ArrowsTrackAndThumbSendTheirCodesAndRepeatWhileHeld) {
  Owner o;
  WindowSpec spec;
  spec.style = WS_POPUP | WS_VISIBLE | WS_VSCROLL;
  HWND h = Make(spec, &o.hs);
  SCROLLINFO si{sizeof si, SIF_RANGE | SIF_PAGE, 0, 299, 100, 0, 0};
  SetScrollInfo(h, SB_VERT, &si, TRUE);
  // The bar is x 83..100: arrows of 17 px at each end, a track of 66 px, a
  // thumb of 66 * 100 / 300 = 22 px that travels 44 px over positions 0..200.
  test::RunUntilIdle();
  auto shot = test::SnapshotScreen();
  EXPECT_EQ(shot.Pixel(91, 28), 0xFFC0C0C0u);  // the thumb at the top of the track
  EXPECT_EQ(shot.Pixel(91, 60), 0xFFE8E8E8u);  // the track below it

  test::Click(POINT{91, 92});  // the down arrow
  test::RunUntilIdle();
  EXPECT_EQ(o.codes, (std::vector<std::string>{"line down", "end"}));
  EXPECT_EQ(GetScrollPos(h, SB_VERT), 10);

  // Held for 450 ms at `pt`, the clock moving while the bar tracks.
  auto hold = [&](POINT pt) {
    o.codes.clear();
    test::MoveTo(pt);
    test::WhenIdle([] { winbase::Clock::Advance(400); });
    test::WhenIdle([] { winbase::Clock::Advance(50); });
    test::WhenIdle([] { test::Release(); });
    test::Press();
    test::RunUntilIdle();
  };
  // Held: once at the press, again after 400 ms, then every 50 ms.
  hold(POINT{91, 92});
  EXPECT_EQ(o.codes, (std::vector<std::string>{"line down", "line down", "line down", "end"}));
  EXPECT_EQ(GetScrollPos(h, SB_VERT), 40);

  // The track below the thumb pages down; the page that reaches past the
  // pointer's place stops the repeat.
  hold(POINT{91, 75});
  EXPECT_EQ(o.codes, (std::vector<std::string>{"page down", "page down", "end"}));
  EXPECT_EQ(GetScrollPos(h, SB_VERT), 200);

  // The thumb (now at the end: y 61..83) dragged up by 22 px: half way back.
  o.codes.clear();
  test::MoveTo(POINT{91, 70});
  test::WhenIdle([] { test::MoveTo(POINT{95, 48}); });
  test::WhenIdle([] { test::Release(); });
  test::Press();
  test::RunUntilIdle();
  EXPECT_EQ(o.codes, (std::vector<std::string>{"thumb track 100", "thumb at 100", "end"}));
  EXPECT_EQ(GetScrollPos(h, SB_VERT), 100);
}

TEST_F(ScrollBarTest, ScrollBarControlsShareTheLookAndTellTheirParent) {
  Handlers hs;
  std::vector<std::pair<UINT, LPARAM>> got;
  hs.on[WM_HSCROLL] = [&](HWND, WPARAM wp, LPARAM lp) -> LRESULT {
    got.push_back({LOWORD(wp), lp});
    return 0;
  };
  WindowSpec spec;
  spec.rect = {0, 0, 300, 100};
  HWND parent = Make(spec, &hs);
  HWND bar = CreateWindowExW(0, L"SCROLLBAR", L"", WS_CHILD | WS_VISIBLE | SBS_HORZ, 10, 10, 200,
                             17, parent, nullptr, nullptr, nullptr);
  ASSERT_NE(bar, nullptr);
  SCROLLINFO si{sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS, 0, 99, 10, 50, 0};
  EXPECT_EQ(SetScrollInfo(bar, SB_CTL, &si, TRUE), 50);
  test::Click(parent, {15, 18});   // the left arrow
  test::Click(parent, {205, 18});  // the right arrow
  test::RunUntilIdle();
  LPARAM self = reinterpret_cast<LPARAM>(bar);
  EXPECT_EQ(
      got,
      (std::vector<std::pair<UINT, LPARAM>>{
          {SB_LINELEFT, self}, {SB_ENDSCROLL, self}, {SB_LINERIGHT, self}, {SB_ENDSCROLL, self}}));
  EXPECT_EQ(GetScrollPos(bar, SB_CTL), 50);  // the parent moves it, not the bar
}

class CContentView : public CScrollView {
 public:
  void OnDraw(CDC* dc) override { dc->FillSolidRect(CRect(0, 0, 1000, 1000), RGB(0, 0, 200)); }
};

class CHolder : public CFrameWnd {};

TEST_F(ScrollBarTest, ScrollViewWithFlatBarsScrollsByThemAndMovesItsChildren) {
  auto* frame = new CHolder;
  ASSERT_TRUE(frame->LoadFrame(0, WS_POPUP | WS_VISIBLE, nullptr, L"Doc"));
  frame->ModifyStyleEx(WS_EX_CLIENTEDGE, 0, SWP_FRAMECHANGED);  // no sunken edge: exact sizes
  frame->MoveWindow(0, 0, 217, 217);
  auto* view = new CContentView;
  ASSERT_TRUE(view->CreateInFrame(frame));
  ASSERT_TRUE(InitializeFlatSB(view->m_hWnd));
  CStatic mark;
  ASSERT_TRUE(mark.Create(L"", WS_VISIBLE, CRect(50, 60, 70, 80), view));
  view->SetScrollSizes(MM_TEXT, CSize(1000, 1000), CSize(100, 100), CSize(10, 10));
  EXPECT_EQ(ClientOf(view->m_hWnd), CRect(0, 0, 200, 200));  // both bars shown
  SCROLLINFO si{sizeof si, SIF_ALL, 0, 0, 0, 0, 0};
  FlatSB_GetScrollInfo(view->m_hWnd, SB_VERT, &si);
  EXPECT_EQ((std::vector<int>{si.nMax, int(si.nPage)}), (std::vector<int>{999, 200}));

  test::Click(POINT{208, 192});  // the vertical bar's down arrow
  test::RunUntilIdle();
  EXPECT_EQ(view->GetScrollPosition(), CPoint(0, 10));
  EXPECT_EQ(GetScrollPos(view->m_hWnd, SB_VERT), 10);
  view->ScrollToPosition(CPoint(30, 500));
  EXPECT_EQ(FlatSB_GetScrollPos(view->m_hWnd, SB_HORZ), 30);
  CRect at;
  mark.GetWindowRect(&at);
  view->ScreenToClient(&at);
  EXPECT_EQ(at.TopLeft(), CPoint(20, -440));  // moved with the content

  // Content that fits: no bars, the whole client.
  view->SetScrollSizes(MM_TEXT, CSize(100, 100));
  EXPECT_EQ(ClientOf(view->m_hWnd), CRect(0, 0, 217, 217));
  EXPECT_EQ(view->GetScrollPosition(), CPoint(0, 0));
  frame->DestroyWindow();
}

}  // namespace
