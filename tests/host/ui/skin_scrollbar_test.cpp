// The windowless skinned scrollbar: its layout, and the presses, repeats,
// drags and hover looks it gives an owner window on the virtual clock.
#include <gtest/gtest.h>

#include <climits>

#include "SkinManager.h"
#include "SkinScrollBar.h"
#include "temp_home.h"
#include "ui_files.h"

namespace {

constexpr int kTick = USER_TIMER_MINIMUM;  // the layer's timer resolution

// An owner as the lists are: forwards everything to its bar and pages or
// steps it by the codes it gets back.
class CBarOwner : public CWnd {
 public:
  CSkinScrollBar bar;
  // A test may point this at another bar but must set it back before that bar goes out of scope,
  // since the window keeps forwarding messages until TearDown destroys it.
  CSkinScrollBar* target = &bar;  // the bar the messages go to
  int page = 100;
  BOOL Make() {
    return CreateEx(0, AfxRegisterWndClass(0), L"owner", WS_POPUP | WS_VISIBLE,
                    CRect(100, 100, 400, 400), nullptr, 0);
  }

 protected:
  void OnPaint() {
    CPaintDC dc(this);
    CRect rc;
    GetClientRect(&rc);
    dc.FillSolidRect(&rc, RGB(0, 0, 0));
    target->Draw(dc);
  }
  // OnPaint fills the whole client area itself, so there is nothing to erase first.
  BOOL OnEraseBkgnd(CDC*) { return TRUE; }
  void OnLButtonDown(UINT f, CPoint p) { target->OnLButtonDown(f, p.x, p.y); }
  void OnLButtonUp(UINT f, CPoint p) { target->OnLButtonUp(f, p.x, p.y); }
  void OnMouseMove(UINT f, CPoint p) { target->OnMouseMove(f, p.x, p.y); }
  void OnMouseLeave() { target->OnMouseLeave(); }
  void OnTimer(UINT_PTR id) { target->OnTimer(id); }
  void OnCaptureChanged(CWnd* w) { target->OnCaptureChanged(w ? w->m_hWnd : nullptr); }
  LRESULT OnCancelMode(WPARAM, LPARAM) {
    target->OnCancelMode();
    return 0;
  }
  // Acts on the page codes alone. Line codes are ignored, so an arrow press is only counted by the
  // tests, and a drag needs no answer because the bar sets its own position while it is dragged.
  LRESULT OnScroll(WPARAM code, LPARAM) {
    if (code == SB_PAGEUP) target->SetPos(target->GetPos() - page);
    if (code == SB_PAGEDOWN) target->SetPos(target->GetPos() + page);
    return 0;
  }
  DECLARE_MESSAGE_MAP()
};
// The scroll messages are mapped with ON_MESSAGE to get the raw parameters. ON_WM_VSCROLL would
// treat lParam as the handle of a scrollbar window, but here it carries the bar's id.
BEGIN_MESSAGE_MAP(CBarOwner, CWnd)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_MOUSEMOVE()
ON_WM_MOUSELEAVE()
ON_WM_TIMER()
ON_WM_CAPTURECHANGED()
ON_MESSAGE(WM_CANCELMODE, OnCancelMode)
ON_MESSAGE(WM_VSCROLL, OnScroll)
ON_MESSAGE(WM_HSCROLL, OnScroll)
END_MESSAGE_MAP()

struct Layout {
  const char* what;
  int length;
  bool arrows;
  int range, pos;
  int thumbTop, thumbBottom;  // all four coordinates 0 when both are 0
};

// The thumb is bar length * track / (bar length + range), at least 14. For 200 and 300 that is 200
// * 200 / 500 = 80; with two arrows of 14 the track is 172 and the thumb 200 * 172 / 500 = 68,
// from 14 to 82. Its offset is the spare track * pos / range: in the huge middle case 99986 *
// 1000000000 / 2000000000 = 49993.
TEST(SkinScrollBarLayout, PartsAlongAVerticalBar) {
  const Layout cases[] = {
      {"range 300 at 0", 200, false, 300, 0, 0, 80},
      {"range 300 at the end", 200, false, 300, 300, 120, 200},
      {"large range keeps the minimum", 200, false, 5000, 0, 0, 14},
      {"arrows shorten the track", 200, true, 300, 0, 14, 82},
      {"range 0 fills the track", 200, false, 0, 0, 0, 200},
      {"range 0 between arrows", 200, true, 0, 0, 14, 186},
      {"too short for a thumb", 20, true, 300, 0, 0, 0},
      // Lb * L and (L - g) * pos pass 32 bits here.
      {"huge range, middle", 100000, false, 2000000000, 1000000000, 49993, 50007},
      {"huge range, end", 100000, false, 2000000000, 2000000000, 99986, 100000},
      {"long bar, range of its length", 100000, false, 100000, 100000, 50000, 100000},
  };
  for (const Layout& c : cases) {
    CSkinScrollBar bar;
    bar.Create(nullptr, 1, CRect(0, 0, 14, c.length), 1, FALSE, TRUE);
    bar.ShowFirstArrow(c.arrows);
    bar.ShowSecondArrow(c.arrows);
    bar.SetRange(c.range);
    // The position goes in last because it is bounded by the range.
    bar.SetPos(c.pos);
    const CRect t = bar.GetThumbRect();
    if (c.thumbBottom == 0) {
      EXPECT_TRUE(t.IsRectNull()) << c.what;
    } else {
      EXPECT_EQ(t, CRect(0, c.thumbTop, 14, c.thumbBottom)) << c.what;
    }
  }
}

// Two arrows of 14 do not fit into 20, so each gets half and no track is left. SetRect with null
// keeps the rectangle given to Create.
TEST(SkinScrollBarLayout, ShortBarSplitsBetweenItsArrows) {
  CSkinScrollBar bar;
  bar.Create(nullptr, 1, CRect(0, 0, 14, 20), 1, FALSE, TRUE);
  bar.SetRect(nullptr);
  EXPECT_EQ(bar.GetFirstArrowRect(), CRect(0, 0, 14, 10));
  EXPECT_EQ(bar.GetSecondArrowRect(), CRect(0, 10, 14, 20));
}

TEST(SkinScrollBarLayout, RangeAndPositionBounds) {
  CSkinScrollBar bar;
  bar.Create(nullptr, 1, CRect(0, 0, 14, 200), 1, FALSE, TRUE);
  bar.ShowFirstArrow(FALSE);
  bar.ShowSecondArrow(FALSE);
  bar.SetRange(300);
  bar.SetPos(250);
  bar.SetRange(100);  // pulls the position down
  EXPECT_EQ(bar.GetPos(), 100);
  bar.SetPos(-5);
  EXPECT_EQ(bar.GetPos(), 0);
  bar.SetPosUnclamped(1000);  // kept, thumb pinned to the end
  EXPECT_EQ(bar.GetPos(), 1000);
  EXPECT_EQ(bar.GetThumbRect().bottom, 200);
  // A negative range leaves 0 as the only position, and even the unclamped 1000 is dropped for it.
  bar.SetRange(-4);
  EXPECT_EQ(bar.GetPos(), 0);
}

// With no window to send codes to, the bar applies the step itself: 8 for an arrow, and its full
// length of 200 for the track, arrows included. The position goes 0, 8, 208 and back to 200.
TEST(SkinScrollBarLayout, WithoutOwnerWindowTheBarMovesItself) {
  CSkinScrollBar bar;
  bar.Create(nullptr, 1, CRect(0, 0, 14, 200), 1, FALSE, TRUE);
  bar.SetRange(1000);
  bar.OnLButtonDown(0, 7, 190);  // second arrow
  EXPECT_EQ(bar.GetPos(), 8);
  bar.OnLButtonUp(0, 7, 190);
  bar.OnLButtonDown(0, 7, 150);  // track after the thumb: one bar length
  EXPECT_EQ(bar.GetPos(), 208);
  bar.OnLButtonUp(0, 7, 150);
  bar.OnLButtonDown(0, 7, 5);  // first arrow
  EXPECT_EQ(bar.GetPos(), 200);
  bar.OnLButtonUp(0, 7, 5);
}

class SkinScrollBarInput : public ::testing::Test {
 protected:
  void SetUp() override {
    test::Init();
    ASSERT_TRUE(owner.Make());
    Setup(owner.bar, FALSE, CRect(0, 0, 14, 200), true, 1000);
  }
  void TearDown() override {
    owner.DestroyWindow();
    test::Init();
  }
  // Every bar made here has id 1, the value that comes back as lParam of its scroll messages. The
  // rectangle is in the owner's client coordinates, like the points that are forwarded.
  void Setup(CSkinScrollBar& bar, BOOL horizontal, CRect r, bool arrows, int range) {
    bar.Create(owner.m_hWnd, 1, &r, 7, horizontal, TRUE);
    bar.ShowFirstArrow(arrows);
    bar.ShowSecondArrow(arrows);
    bar.SetRange(range);
  }
  // The pointer is moved first so that the press lands on p. The button stays down until the test
  // calls Release, which lets the repeats be watched in between.
  void PressAt(POINT p) {
    test::MoveTo(owner.m_hWnd, p);
    test::Press();
    test::RunUntilIdle();
  }
  // Goes forward one timer period at a time, so that a count of ticks can be compared with a count
  // of messages.
  void Ticks(int n) {
    for (int i = 0; i < n; ++i) test::Advance(kTick);
  }
  // The codes the owner got, in order.
  std::vector<int> Codes(const test::Spy& spy) {
    std::vector<int> out;
    for (const MSG& m : spy.Messages()) out.push_back(int(m.wParam));
    return out;
  }
  CBarOwner owner;
};

// The press sends one code at once, five ticks pass in silence, and the sixth, seventh and eighth
// send one each, which makes four. Code 0 is SB_LINEUP. After the release ten more ticks must add
// nothing.
TEST_F(SkinScrollBarInput, HeldArrowRepeatsFromTheSixthTick) {
  test::Spy spy(owner.m_hWnd, {WM_VSCROLL});
  PressAt({7, 7});
  EXPECT_EQ(spy.Count(WM_VSCROLL), 1u);
  EXPECT_EQ(spy.Messages()[0].lParam, 1);  // the bar id
  EXPECT_EQ(CWnd::GetCapture(), &owner);
  Ticks(5);
  EXPECT_EQ(spy.Count(WM_VSCROLL), 1u);
  Ticks(3);
  EXPECT_EQ(Codes(spy), (std::vector<int>{0, 0, 0, 0}));
  test::Release();
  test::RunUntilIdle();
  Ticks(10);
  EXPECT_EQ(spy.Count(WM_VSCROLL), 4u);
}

// Range 1000 gives a thumb of 200 * 200 / 1200 = 33 and 167 spare pixels. The owner pages by 100:
// at 700 the thumb covers 116 to 149 and misses 150, at 800 it covers 133 to 166 and holds it.
// That takes eight codes, well within the 30 ticks.
TEST_F(SkinScrollBarInput, TrackPressPagesUntilTheThumbReachesThePointer) {
  owner.bar.ShowFirstArrow(FALSE);
  owner.bar.ShowSecondArrow(FALSE);
  test::Spy spy(owner.m_hWnd, {WM_VSCROLL});
  PressAt({7, 150});
  EXPECT_EQ(Codes(spy), std::vector<int>{SB_PAGEDOWN});
  Ticks(30);
  const CRect t = owner.bar.GetThumbRect();
  EXPECT_TRUE(t.top <= 150 && 150 < t.bottom) << t.top << ".." << t.bottom;
  const size_t sent = spy.Count(WM_VSCROLL);
  EXPECT_GT(sent, 2u);
  Ticks(5);
  // The button is still down here, so it is the thumb's arrival under the pointer that ends the
  // paging, not a release.
  EXPECT_EQ(spy.Count(WM_VSCROLL), sent);
  for (int code : Codes(spy)) EXPECT_EQ(code, SB_PAGEDOWN);
  test::Release();
  test::RunUntilIdle();
}

// A press that is not for the bar must leave no trace: no capture, no timer and no code. A capture
// taken here would keep the mouse from the rest of the owner.
TEST_F(SkinScrollBarInput, HiddenBarOrPointOutsideTakesNothing) {
  test::Spy spy(owner.m_hWnd, {WM_VSCROLL, WM_TIMER});
  PressAt({100, 100});  // outside the bar
  test::Release();
  owner.bar.SetVisible(FALSE);
  PressAt({7, 7});
  EXPECT_EQ(CWnd::GetCapture(), nullptr);
  Ticks(8);
  EXPECT_EQ(spy.Count(WM_TIMER), 0u);
  EXPECT_EQ(spy.Count(WM_VSCROLL), 0u);
  test::Release();
  test::RunUntilIdle();
}

TEST_F(SkinScrollBarInput, LostCaptureOrCancelStopsTheRepeats) {
  CWnd other;
  ASSERT_TRUE(other.CreateEx(0, AfxRegisterWndClass(0), L"box", WS_POPUP | WS_VISIBLE,
                             CRect(500, 500, 600, 600), nullptr, 0));
  for (bool cancel : {false, true}) {
    test::Spy spy(owner.m_hWnd, {WM_VSCROLL});
    // The second arrow spans 186 to 200. The press must have sent its first code, or the silence
    // checked below would prove nothing.
    PressAt({7, 193});
    ASSERT_EQ(spy.Count(WM_VSCROLL), 1u);
    if (cancel)
      owner.SendMessage(WM_CANCELMODE);
    else
      other.SetCapture();  // a modal box or a menu takes the mouse
    test::RunUntilIdle();
    EXPECT_NE(CWnd::GetCapture(), &owner) << cancel;
    Ticks(10);
    EXPECT_EQ(spy.Count(WM_VSCROLL), 1u) << cancel;
    // In the first round the other window still holds the capture and in both the button is still
    // down. Both are undone so that the second round starts with a free mouse.
    ReleaseCapture();
    test::Release();
    test::RunUntilIdle();
  }
  other.DestroyWindow();
}

// Unlike an arrow, a held thumb reports from the first tick, moved or not. Moving 40 of the 120
// spare pixels over a range of 300 gives 40 * 300 / 120 = 100. The horizontal bar makes the same
// move but sends no message, so its owner has to read GetPos.
TEST_F(SkinScrollBarInput, VerticalDragTracksEveryTickHorizontalSilently) {
  owner.bar.ShowFirstArrow(FALSE);
  owner.bar.ShowSecondArrow(FALSE);
  owner.bar.SetRange(300);  // thumb 0..80, 120 pixels to spare
  test::Spy spy(owner.m_hWnd, {WM_VSCROLL, WM_HSCROLL});
  PressAt({7, 20});
  EXPECT_EQ(spy.Count(WM_VSCROLL), 0u);
  Ticks(2);  // unmoved: code 5 all the same
  EXPECT_EQ(Codes(spy), (std::vector<int>{SB_THUMBTRACK, SB_THUMBTRACK}));
  test::MoveTo(owner.m_hWnd, {7, 60});
  test::RunUntilIdle();
  // The new position is checked only after a tick, because the timer drives the reports of a drag.
  Ticks(1);
  EXPECT_EQ(owner.bar.GetPos(), 100);
  EXPECT_EQ(owner.bar.GetThumbRect().top, 40);
  test::Release();
  test::RunUntilIdle();
  EXPECT_EQ(owner.bar.GetThumbFlags() & (CSkinScrollBar::kDragging | CSkinScrollBar::kPressed), 0u);

  CSkinScrollBar horz;
  Setup(horz, TRUE, CRect(0, 250, 200, 264), false, 300);
  owner.target = &horz;
  spy.Clear();
  PressAt({20, 257});
  test::MoveTo(owner.m_hWnd, {60, 257});
  test::RunUntilIdle();
  Ticks(3);
  EXPECT_EQ(horz.GetPos(), 100);
  EXPECT_EQ(spy.Count(WM_HSCROLL) + spy.Count(WM_VSCROLL), 0u);
  test::Release();
  test::RunUntilIdle();
  // horz ends with this function while the owner window lives on until TearDown, so the target
  // must not be left pointing at it.
  owner.target = &owner.bar;
}

TEST_F(SkinScrollBarInput, DragOverAHugeRangeStaysInside) {
  owner.bar.ShowFirstArrow(FALSE);
  owner.bar.ShowSecondArrow(FALSE);
  owner.bar.SetRange(INT_MAX);
  PressAt({7, 3});
  test::MoveTo(owner.m_hWnd, {7, 103});  // half of the 186 spare pixels and more
  test::RunUntilIdle();
  Ticks(1);
  // The pointer moved 100 of 186 pixels, about 0.54 of the range. The product 100 * INT_MAX needs
  // more than 32 bits, and a wrapped result would land far from there or below zero.
  EXPECT_GT(owner.bar.GetPos(), INT_MAX / 2);
  test::MoveTo(owner.m_hWnd, {7, 299});  // far past the end
  test::RunUntilIdle();
  Ticks(1);
  EXPECT_EQ(owner.bar.GetPos(), INT_MAX);
  test::Release();
  test::RunUntilIdle();
}

// Hover and press looks, from images of one colour each.
class SkinScrollBarLooks : public SkinScrollBarInput {
 protected:
  // The skin has to be loaded before any Set...Images call, since the names are looked up in the
  // current skin. The base SetUp runs in between because it creates the bar that receives the
  // images.
  void SetUp() override {
    const std::string skins = home_.path() + "/skins/";
    struct Solid {
      const char* name;
      BYTE r, g, b;
    };
    const Solid solids[] = {{"bk_n", 10, 10, 10},  {"bk_h", 20, 20, 20},  {"bk_p", 30, 30, 30},
                            {"bk_d", 40, 40, 40},  {"th_n", 200, 0, 0},   {"th_h", 0, 200, 0},
                            {"th_p", 0, 0, 200},   {"th_d", 90, 90, 90},  {"ar_n", 100, 100, 0},
                            {"ar_h", 100, 0, 100}, {"ar_p", 0, 100, 100}, {"ar_d", 60, 60, 60}};
    for (const Solid& s : solids)
      ASSERT_TRUE(
          uitest::WriteSolidPng(skins + "default/" + s.name + ".png", 14, 14, s.r, s.g, s.b));
    uitest::WriteText(skins + "SkinConfig.xml",
                      "<SkinList><Skin><SkinID>1</SkinID><SkinName>default</SkinName>"
                      "<SkinPath>default\\</SkinPath></Skin><CurSkinID>1</CurSkinID></SkinList>");
    ASSERT_EQ(CreateSkinManager(), 1);
    GetSkinManager()->SetSkinFolder(CString(skins.c_str()));
    ASSERT_EQ(GetSkinManager()->LoadSkinConfig(), 1);
    SkinScrollBarInput::SetUp();
    CSkinScrollBar& bar = owner.bar;
    EXPECT_TRUE(bar.SetBkImages(L"bk_n.png", L"bk_h.png", L"bk_p.png", L"bk_d.png"));
    EXPECT_TRUE(bar.SetFirstArrowImages(L"ar_n.png", L"ar_h.png", L"ar_p.png", L"ar_d.png"));
    EXPECT_TRUE(bar.SetSecondArrowImages(L"ar_n.png", L"ar_h.png", L"ar_p.png", L"ar_d.png"));
    const RECT margins{0, 1, 0, 1};
    // One missing picture makes the call return FALSE, but the ones that were found stay in use:
    // the test below still sees the normal and hover thumbs.
    EXPECT_FALSE(
        bar.SetThumbImages(L"th_n.png", L"th_h.png", L"th_p.png", L"missing.png", &margins));
    bar.SetRange(300);
  }
  // The window goes first so that nothing paints or forwards to the bar any more, then the bar,
  // and the manager that supplied its images last.
  void TearDown() override {
    SkinScrollBarInput::TearDown();
    owner.bar.Destroy();
    DestroySkinManager();
  }
  // Forces a repaint and lets it finish before the snapshot, so the pixel shows the present state.
  // Alpha is masked off, which leaves 0xRRGGBB: the normal thumb of 200, 0, 0 reads as 0xC80000.
  uint32_t At(int x, int y) {
    owner.Invalidate();
    test::RunUntilIdle();
    return test::Snapshot(owner.m_hWnd).Pixel(x, y) & 0xFFFFFF;
  }
  testsupport::TempHome home_;
};

TEST_F(SkinScrollBarLooks, HoverAndPressShowTheirImages) {
  // Thumb 14..82 between the arrows; the track below it shows the background.
  EXPECT_EQ(At(7, 40), 0xC80000u);
  EXPECT_EQ(At(7, 120), 0x0A0A0Au);
  EXPECT_EQ(At(7, 5), 0x646400u);
  test::MoveTo(owner.m_hWnd, {7, 40});
  test::RunUntilIdle();
  EXPECT_EQ(At(7, 40), 0x00C800u);   // hovered thumb
  EXPECT_EQ(At(7, 120), 0x141414u);  // the background follows the thumb
  EXPECT_EQ(At(7, 5), 0x646400u);    // the arrow is not hot
  // Only one part is hot at a time: as the arrow takes its hover image, the thumb has to fall back
  // to the normal one.
  test::MoveTo(owner.m_hWnd, {7, 5});
  test::RunUntilIdle();
  EXPECT_EQ(At(7, 5), 0x640064u);
  EXPECT_EQ(At(7, 40), 0xC80000u);
  test::Press();
  test::RunUntilIdle();
  EXPECT_EQ(At(7, 5), 0x006464u);
  test::Release();
  test::RunUntilIdle();
  // This point is still inside the owner, so the hover look has to end through an ordinary mouse
  // move and not by the pointer leaving the window.
  test::MoveTo(owner.m_hWnd, {150, 150});  // off the bar: nothing hot
  test::RunUntilIdle();
  EXPECT_EQ(At(7, 5), 0x646400u);
  EXPECT_EQ(At(7, 40), 0xC80000u);
}

}  // namespace
