// The UI layer's host window on the virtual screen: layouts, positions, the
// window procedure a pane extends, mouse routing, events, the timeline, the
// render target and the picture of a fixture layout.
#include <gtest/gtest.h>

#include "DuiWidgets.h"
#include "dui_fixture.h"

namespace {

using namespace dui;

// In `pos`, a plain number counts from the parent's near edge and a negative one from its far
// edge. `[n` starts n pixels past the previous sibling, `{n` lines up with that sibling's own near
// edge, and `@n` is a size. So send spans x 12 to 84, send2 starts at 94, and the strip's four
// pictures end at x 196. Only send has `animate`, only send3 is disabled, and tests below depend
// on both.
constexpr char kFixture[] = R"(<SOUI size="360,170" appWnd="0" title="fixture">
  <root colorBkgnd="#ffffff">
    <text name="title" pos="12,10" font="size:14,bold:1" colorText="#333333">聊天面板</text>
    <link name="more" pos="12,[8" font="size:12">查看更多消息</link>
    <imgbtn name="send" pos="12,[12,@72,@28" skin="btn" colorText="#ffffff" animate="1" tip="发送消息">发送</imgbtn>
    <imgbtn name="send2" pos="[10,{0,@72,@28" skin="btn" colorText="#ffffff">发送</imgbtn>
    <imgbtn name="send3" pos="[10,{0,@72,@28" skin="btn" colorText="#ffffff" enable="0">发送</imgbtn>
    <window name="strip" pos="12,[12,-12,@26">
      <img name="s0" pos="0,0,@40,@26" skin="btn" iconIndex="0"/>
      <img name="s1" pos="[8,{0,@40,@26" skin="btn" iconIndex="1"/>
      <img name="s2" pos="[8,{0,@40,@26" skin="btn" iconIndex="2"/>
      <img name="s3" pos="[8,{0,@40,@26" skin="btn" iconIndex="3"/>
    </window>
  </root>
</SOUI>)";

// The skin goes in before any layout that names it, and the fixture layout is only written to the
// folder here; each test builds its own host from it.
class DuiHostTest : public duitest::DuiTest {
 protected:
  void SetUp() override {
    DuiTest::SetUp();
    // The order of the colours is the order of the button states: at rest, hovered, pressed,
    // disabled. FixtureLayoutPicture compares pixels with these values, so change both together.
    PutStrip("btn", 72, 28, {0xFF1E8AFD, 0xFF4AA3FF, 0xFF156FD0, 0xFFC0C0C0});
    Put("uidef", "init.xml",
        R"(<uidef><skin><imglist name="btn" src="IMG:btn" states="4"/></skin></uidef>)");
    ASSERT_TRUE(app_->LoadUiDef(L"uidef:init"));
    Put("layout", "fixture.xml", kFixture);
  }
  // The result is in the host's client coordinates, so it can be passed to the mouse helpers
  // together with the host's handle. For send the x is (12 + 84) / 2 = 48.
  POINT Center(SWindow* w) {
    RECT r = w->GetWindowRect();
    return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  }
};

// A pane's host window: sees WM_INITDIALOG and WM_TIMER before the host.
class PaneHost : public SHostWnd {
 public:
  PaneHost() : SHostWnd(L"LAYOUT:fixture") {}
  // WM_INITDIALOG ends here with result 0, while WM_TIMER is only noted and still goes on to the
  // host, whose timeline ticks depend on it.
  BOOL ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) override {
    if (msg == WM_INITDIALOG) {
      seen.push_back("init, root " + std::string(GetRoot() ? "built" : "missing"));
      result = 0;
      return TRUE;
    }
    if (msg == WM_TIMER) seen.push_back("timer " + std::to_string(wp));
    return SHostWnd::ProcessWindowMessage(hwnd, msg, wp, lp, result);
  }
  std::vector<std::string> seen;
};

// Counts its ticks; can stop itself.
// The virtual clock, 10 ms at a time (a late timer fires once, as on the
// platform).
void AdvanceFrames(int frames) {
  // Stepping matters: a single advance of 50 ms would fire the timer once and give one tick, where
  // five steps of 10 ms give five.
  for (int i = 0; i < frames; ++i) test::Advance(10);
}

struct Ticker : ITimelineHandler {
  void OnNextFrame() override { ++ticks; }
  int ticks = 0;
};

TEST_F(DuiHostTest, LayoutBuildsTheTreeAtItsPositions) {
  Put("layout", "fill.xml", R"(<SOUI size="300,200"><root>
      <window name="a" pos="0,0,-0,-0"><window name="top" pos="0,0,-0,@20"/>
        <text name="edit" pos="7,[5,}-0,-0"/></window></root></SOUI>)");
  // The same layout is asked for with and without the type prefix; both must give the same tree.
  SHostWnd typed(L"LAYOUT:fill"), bare(L"fill");
  ASSERT_NE(typed.Create(nullptr), nullptr);
  ASSERT_NE(bare.Create(nullptr), nullptr);
  RECT client;
  ::GetClientRect(typed.m_hWnd, &client);
  EXPECT_EQ(client.right, 300);
  EXPECT_EQ(client.bottom, 200);
  RECT a = typed.FindChildByName(L"a")->GetWindowRect();
  EXPECT_TRUE(EqualRect(&a, &client));
  RECT e = typed.FindChildByName(L"edit")->GetWindowRect();
  EXPECT_EQ(e.left, 7);
  // The strip above is 20 high and `[5` adds 5, so the top is 25. The right edge follows the
  // sibling's right edge through `}-0`, which is 300 here.
  EXPECT_EQ(e.top, 25);
  EXPECT_EQ(e.right, 300);
  EXPECT_EQ(e.bottom, 200);
  RECT e2 = bare.FindChildByName(L"edit")->GetWindowRect();
  EXPECT_TRUE(EqualRect(&e, &e2));
  EXPECT_NE(typed.FindChildByName2<SStatic>(L"edit"), nullptr);
  // The typed lookup gives null when the name exists but the widget is of another class.
  EXPECT_EQ(typed.FindChildByName2<SLink>(L"edit"), nullptr);
  // A size change lays the tree out again.
  ::SetWindowPos(typed.m_hWnd, nullptr, 0, 0, 400, 300, SWP_NOMOVE | SWP_NOZORDER);
  // The rectangle is a copy taken before the resize, so it has to be read again.
  e = typed.FindChildByName(L"edit")->GetWindowRect();
  EXPECT_EQ(e.right, 400);
  EXPECT_EQ(e.bottom, 300);
  SHostWnd missing(L"LAYOUT:nosuch");
  // An unknown layout makes Create fail instead of giving a window with an empty tree.
  EXPECT_EQ(missing.Create(nullptr), nullptr);
}

TEST_F(DuiHostTest, ThePartSeesInitDialogAndTimersFirst) {
  PaneHost host;
  ASSERT_NE(host.Create(nullptr, WS_POPUP | WS_VISIBLE), nullptr);
  ::SendMessageW(host.m_hWnd, WM_INITDIALOG, 0, 0);
  // Comparing the whole list also shows that Create sent no WM_INITDIALOG of its own and that no
  // timer ran before a handler was registered.
  ASSERT_EQ(host.seen, (std::vector<std::string>{"init, root built"}));
  Ticker t;
  ASSERT_TRUE(host.RegisterTimelineHandler(&t));
  test::Advance(10);
  ASSERT_GE(host.seen.size(), 2u);
  EXPECT_EQ(host.seen[1], "timer " + std::to_string(SHostWnd::kTimelineTimer));
  // The tick proves that the pane passed the timer message on after noting it.
  EXPECT_EQ(t.ticks, 1);
  // The ticker is declared after the host and so is destroyed first; the host must not keep a
  // pointer to it.
  host.UnregisterTimelineHandler(&t);
}

TEST_F(DuiHostTest, TimelineTicksEveryTenMillisecondsWhileRegistered) {
  SHostWnd host(L"fixture");
  ASSERT_NE(host.Create(nullptr, WS_POPUP | WS_VISIBLE), nullptr);
  Ticker a, b;
  EXPECT_TRUE(host.RegisterTimelineHandler(&a));
  // A second registration of the same handler is refused, so five frames give 5 ticks and not 10.
  EXPECT_FALSE(host.RegisterTimelineHandler(&a));
  AdvanceFrames(5);
  EXPECT_EQ(a.ticks, 5);
  EXPECT_TRUE(host.RegisterTimelineHandler(&b));
  AdvanceFrames(3);
  EXPECT_EQ(a.ticks, 8);
  EXPECT_EQ(b.ticks, 3);
  EXPECT_TRUE(host.UnregisterTimelineHandler(&a));
  EXPECT_TRUE(host.UnregisterTimelineHandler(&b));
  // Removing a handler that is no longer registered reports false and changes nothing.
  EXPECT_FALSE(host.UnregisterTimelineHandler(&b));
  AdvanceFrames(10);
  EXPECT_EQ(a.ticks, 8);
  EXPECT_EQ(b.ticks, 3);
  // No platform timer is left running for the timeline.
  EXPECT_FALSE(::KillTimer(host.m_hWnd, SHostWnd::kTimelineTimer));
}

TEST_F(DuiHostTest, PressCapturesReleaseReachesTheSameWidgetAndLeavingIsTold) {
  SHostWnd host(L"fixture");
  ASSERT_NE(host.Create(nullptr, WS_POPUP | WS_VISIBLE, 0, 100, 100), nullptr);
  test::RunUntilIdle();
  auto* send = host.FindChildByName2<SButton>(L"send");
  auto* send2 = host.FindChildByName2<SButton>(L"send2");
  ASSERT_TRUE(send && send2);
  std::vector<std::string> events;
  send->SubscribeEvent(EVT_CMD, [&](EventArgs*) {
    events.push_back("send");
    return true;
  });
  send2->SubscribeEvent(EVT_CMD, [&](EventArgs*) {
    events.push_back("send2");
    return true;
  });
  send->SubscribeEvent(EVT_MOUSE_LEAVE, [&](EventArgs*) {
    events.push_back("leave send");
    return true;
  });
  test::MoveTo(host.m_hWnd, Center(send));
  test::RunUntilIdle();
  EXPECT_EQ(host.GetHover(), send);
  test::Press();
  test::RunUntilIdle();
  EXPECT_EQ(host.GetCapture(), send);
  // Capture is held on two levels: the host remembers the widget, and the platform sends the mouse
  // to the host's window even when the pointer is outside it.
  EXPECT_EQ(::GetCapture(), host.m_hWnd);
  // Released over the other button: the pressed one gets it, and no click.
  test::MoveTo(host.m_hWnd, Center(send2));
  test::Release();
  test::RunUntilIdle();
  EXPECT_EQ(host.GetCapture(), nullptr);
  EXPECT_EQ(::GetCapture(), nullptr);
  // The whole list is compared: one leave for send, and no command from either button, since press
  // and release fell on different ones.
  EXPECT_EQ(events, (std::vector<std::string>{"leave send"}));
  EXPECT_EQ(send->GetState() & WndState_PushDown, 0u);
  // A whole click on send2; then the mouse leaves the window.
  events.clear();
  // The drag left the pointer on send2's centre already; one pixel to the side makes this a move
  // to a different point.
  test::MoveTo(host.m_hWnd, POINT{Center(send2).x + 1, Center(send2).y});
  test::Click(host.m_hWnd, Center(send2));
  test::RunUntilIdle();
  EXPECT_EQ(events, (std::vector<std::string>{"send2"}));
  EXPECT_EQ(host.GetHover(), send2);
  // These are screen coordinates, outside the host, which was created at 100,100.
  test::MoveTo(POINT{5, 5});
  test::RunUntilIdle();
  EXPECT_EQ(host.GetHover(), nullptr);
  EXPECT_EQ(send2->GetState() & WndState_Hover, 0u);
}

TEST_F(DuiHostTest, LinkFiresTheCommandWithTheHandCursorAndEventsBubbleToTheHost) {
  SHostWnd host(L"fixture");
  ASSERT_NE(host.Create(nullptr, WS_POPUP | WS_VISIBLE, 0, 100, 100), nullptr);
  test::RunUntilIdle();
  SWindow* more = host.FindChildByName(L"more");
  ASSERT_NE(more, nullptr);
  std::vector<std::wstring> byName;
  // The subscription is on the host, not on the link, so the command has to bubble up; `nameFrom`
  // still names the widget it came from.
  host.GetEventSet()->Subscribe(L"on_command", [&](EventArgs* e) {
    byName.push_back(e->nameFrom);
    return true;
  });
  test::MoveTo(host.m_hWnd, Center(more));
  test::RunUntilIdle();
  // The platform's own cursors are shared, so loading one again gives the same handle and the
  // handles can be compared.
  EXPECT_EQ(test::CurrentCursor(), LoadCursorW(nullptr, IDC_HAND));
  test::Click(host.m_hWnd, Center(more));
  test::RunUntilIdle();
  EXPECT_EQ(byName, (std::vector<std::wstring>{L"more"}));
  // The label shows the arrow.
  test::MoveTo(host.m_hWnd, Center(host.FindChildByName(L"title")));
  test::RunUntilIdle();
  EXPECT_EQ(test::CurrentCursor(), LoadCursorW(nullptr, IDC_ARROW));
}

TEST_F(DuiHostTest, TheWindowUnderTheMouseGivesTheTip) {
  SHostWnd host(L"fixture");
  ASSERT_NE(host.Create(nullptr, WS_POPUP | WS_VISIBLE, 0, 100, 100), nullptr);
  test::RunUntilIdle();
  ASSERT_NE(host.GetToolTipHwnd(), nullptr);
  SWindow* send = host.FindChildByName(L"send");
  test::MoveTo(host.m_hWnd, Center(send));
  test::RunUntilIdle();
  EXPECT_EQ(host.GetToolTip().swnd, send);
  EXPECT_EQ(host.GetToolTip().strTip, L"发送消息");
  // The tip's owner and text are set as soon as the mouse arrives, but its window shows only after
  // a delay; 100 frames are one second of virtual time.
  AdvanceFrames(100);
  EXPECT_TRUE(::IsWindowVisible(host.GetToolTipHwnd()));
  // A window without a tip: none shows.
  test::MoveTo(host.m_hWnd, Center(host.FindChildByName(L"title")));
  test::RunUntilIdle();
  EXPECT_EQ(host.GetToolTip().swnd, nullptr);
  // The same wait as before, so a tip that was merely late would be caught.
  AdvanceFrames(100);
  EXPECT_FALSE(::IsWindowVisible(host.GetToolTipHwnd()));
}

TEST_F(DuiHostTest, InvertingTwiceLeavesAOnePixelFrame) {
  SRenderTarget rt(20, 20);
  rt.FillSolidRect(RECT{0, 0, 20, 20}, 0xFFFFFFFF);
  rt.InvertRect(RECT{5, 5, 15, 15});
  rt.InvertRect(RECT{6, 6, 14, 14});
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) {
      // Right and bottom edges are exclusive. The outer square covers 5 to 14 and turns black; the
      // inner one covers 6 to 13 and is turned back to white, which leaves 100 - 64 = 36 black
      // pixels.
      bool frame = x >= 5 && x < 15 && y >= 5 && y < 15 && !(x >= 6 && x < 14 && y >= 6 && y < 14);
      EXPECT_EQ(rt.Pixel(x, y) & 0xFFFFFF, frame ? 0u : 0xFFFFFFu) << x << "," << y;
    }
  // A DC over the same pixels draws into the same picture.
  RECT r{0, 0, 2, 2};
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  FillRect(rt.GetDC(), &r, red);
  DeleteObject(red);
  // RGB(255, 0, 0) is 0x0000FF as a COLORREF, while Pixel gives red in the high byte; the check
  // would fail if the channels were swapped. Pixel 1,1 is the last one inside the exclusive 2 x 2
  // rectangle.
  EXPECT_EQ(rt.Pixel(1, 1) & 0xFFFFFF, 0xFF0000u);
}

TEST_F(DuiHostTest, CaretIsDrawnByTheContainer) {
  SHostWnd host(L"fixture");
  ASSERT_NE(host.Create(nullptr, WS_POPUP | WS_VISIBLE), nullptr);
  SWindow* title = host.FindChildByName(L"title");
  EXPECT_TRUE(host.OnCreateCaret(title, nullptr, 1, 16));
  // This spot lies to the right of the strip's pictures, over plain white, so the caret's pixels
  // can be told from the backdrop.
  host.OnSetCaretPos(300, 100);
  host.OnShowCaret(TRUE);
  test::RunUntilIdle();
  EXPECT_TRUE(host.GetCaret().visible);
  EXPECT_EQ(host.GetCaret().pos.x, 300);
  test::Image shot = test::Snapshot(host.m_hWnd);
  // Row 105 is within the caret's 16 rows from 100. The caret is one pixel wide, so column 301
  // must stay white.
  EXPECT_EQ(shot.Pixel(300, 105) & 0xFFFFFF, 0u);
  EXPECT_EQ(shot.Pixel(301, 105) & 0xFFFFFF, 0xFFFFFFu);
  host.OnShowCaret(FALSE);
  test::RunUntilIdle();
  EXPECT_EQ(test::Snapshot(host.m_hWnd).Pixel(300, 105) & 0xFFFFFF, 0xFFFFFFu);
}

TEST_F(DuiHostTest, FixtureLayoutPicture) {
  test::UseFixedFont({});  // the real fonts, for the picture
  SHostWnd host(L"fixture");
  ASSERT_NE(host.Create(nullptr, WS_POPUP | WS_VISIBLE, 0, 200, 150), nullptr);
  test::RunUntilIdle();
  // The second button hovered, the first at rest, the third disabled.
  auto* send2 = host.FindChildByName2<SButton>(L"send2");
  test::MoveTo(host.m_hWnd, Center(send2));
  test::RunUntilIdle();
  // send2 has no fade, so its hover picture is there at once and the colour below is not a blend.
  ASSERT_EQ(send2->SkinState(), 1);
  test::Image shot = test::Snapshot(host.m_hWnd);
  EXPECT_TRUE(shot.SavePng(duitest::OutputFolder() + "/dui_fixture_layout.png"));
  // Each button shows its state's colour; the strip shows the four states.
  auto colorAt = [&](SWindow* w) {
    RECT r = w->GetWindowRect();
    // Three pixels in from the corner clears the strip's darker one-pixel edge and stays away from
    // the centred text.
    return shot.Pixel(r.left + 3, r.top + 3) & 0xFFFFFF;
  };
  EXPECT_EQ(colorAt(host.FindChildByName(L"send")), 0x1E8AFDu);
  EXPECT_EQ(colorAt(send2), 0x4AA3FFu);
  EXPECT_EQ(colorAt(host.FindChildByName(L"send3")), 0xC0C0C0u);
  EXPECT_EQ(colorAt(host.FindChildByName(L"s2")), 0x156FD0u);
  // The label's text is drawn in its dark grey, the link's in blue.
  auto inks = [&](SWindow* w, auto pred) {
    // Counts the pixels of the widget's rectangle that the predicate accepts, each true adding
    // one.
    RECT t = w->GetWindowRect();
    int n = 0;
    for (int y = t.top; y < t.bottom; ++y)
      for (int x = t.left; x < t.right; ++x) n += pred(shot.Pixel(x, y));
    return n;
  };
  EXPECT_GT(inks(host.FindChildByName(L"title"),
                 [](uint32_t p) { return (p & 0xFF) < 0x60 && (p >> 16 & 0xFF) < 0x60; }),
            20);
  // Blue must be high and red low. White has full red and is left out, so the backdrop does not
  // count as link text.
  EXPECT_GT(inks(host.FindChildByName(L"more"),
                 [](uint32_t p) { return (p & 0xFF) > 0xC0 && (p >> 16 & 0xFF) < 0x80; }),
            20);
}

TEST_F(DuiHostTest, HoverFadeRunsOnTheTimelineAndStops) {
  SHostWnd host(L"fixture");
  ASSERT_NE(host.Create(nullptr, WS_POPUP | WS_VISIBLE, 0, 100, 100), nullptr);
  test::RunUntilIdle();
  auto* send = host.FindChildByName2<SButton>(L"send");
  test::MoveTo(host.m_hWnd, Center(send));
  test::RunUntilIdle();
  EXPECT_TRUE(send->IsFading());
  // The fade registers itself as a timeline handler, which makes the count a way to see it start
  // and end.
  EXPECT_EQ(host.TimelineHandlerCount(), 1u);
  // The fade has to be over within 100 ms, at full alpha, and must have taken itself off the
  // timeline.
  AdvanceFrames(10);
  EXPECT_FALSE(send->IsFading());
  EXPECT_EQ(send->GetFadeAlpha(), 255);
  EXPECT_EQ(host.TimelineHandlerCount(), 0u);
}

}  // namespace
