// The tooltip control on the virtual clock: the pointer's rest shows the tip,
// leaving, pressing and the auto-pop time take it away; Popup shows at once.
#include <cstdlib>
#include <filesystem>
#include <string>

#include "afxcmn.h"
#include "ui_fixture.h"
#include "winbase/process.h"

namespace {

// A window with a tool over (100, 100)-(140, 130) of its client area; it
// relays every message to its tooltip, as the program's lists do.
class CHost : public CWnd {
 public:
  CToolTipCtrl tip;
  BOOL Make(LPCWSTR text) {
    if (!CreateEx(0, AfxRegisterWndClass(0, LoadCursorW(nullptr, IDC_ARROW)), L"host",
                  WS_POPUP | WS_VISIBLE, CRect(0, 0, 400, 300), nullptr, 0))
      return FALSE;
    EnableToolTips(TRUE);
    if (!tip.Create(this, TTS_ALWAYSTIP)) return FALSE;
    tip.Activate(TRUE);
    CRect tool(100, 100, 140, 130);
    if (!tip.AddTool(this, text, &tool, 1)) return FALSE;
    tip.SetDelayTime(TTDT_AUTOMATIC, 200);
    return TRUE;
  }
  BOOL PreTranslateMessage(MSG* msg) override {
    if (tip.m_hWnd) tip.RelayEvent(msg);
    return CWnd::PreTranslateMessage(msg);
  }
};

class ToolTipCtrlTest : public UiTest {
 protected:
  void SetUp() override {
    test::InitOptions o;
    o.fixedFont = {8, 16, 16};
    test::Init(o);
  }
  static void Move(POINT pt) {
    test::MoveTo(pt);
    test::RunUntilIdle();
  }
};

TEST_F(ToolTipCtrlTest, RestShowsTheTipAndLeavingPressingOrTheAutoPopTakeItAway) {
  CHost host;
  ASSERT_TRUE(host.Make(L"关闭"));
  EXPECT_EQ(host.tip.GetToolCount(), 1);
  EXPECT_EQ(host.tip.GetDelayTime(TTDT_AUTOPOP), 2000);
  host.tip.SetDelayTime(TTDT_AUTOPOP, -1);  // back to the default
  EXPECT_EQ(host.tip.GetDelayTime(TTDT_AUTOPOP), 5000);
  host.tip.SetDelayTime(TTDT_AUTOMATIC, 200);
  wchar_t cls[32] = {};
  GetClassNameW(host.tip.m_hWnd, cls, 32);
  EXPECT_STREQ(cls, L"tooltips_class32");
  CWnd other;
  ASSERT_TRUE(other.CreateEx(0, AfxRegisterWndClass(0), L"other", WS_POPUP | WS_VISIBLE,
                             CRect(500, 0, 700, 200), nullptr, 0));

  enum Way { kMoveOut, kOtherWindow, kPress, kAutoPop };
  for (Way way : {kMoveOut, kOtherWindow, kPress, kAutoPop}) {
    Move({110, 110});
    test::Advance(199);
    EXPECT_FALSE(host.tip.IsShown()) << way;
    Move({112, 111});  // a move starts the wait again
    test::Advance(199);
    EXPECT_FALSE(host.tip.IsShown()) << way;
    test::Advance(1);
    ASSERT_TRUE(host.tip.IsShown()) << way;
    CRect r;
    host.tip.GetWindowRect(&r);
    EXPECT_EQ(r.TopLeft(), CPoint(112, 111 + CPPToolTip::kBelowPointer));
    EXPECT_EQ(test::SnapshotScreen().Pixel(r.left + 2, r.top + 2), 0xFFFFFFE1u);  // COLOR_INFOBK
    switch (way) {
      case kMoveOut:
        Move({50, 50});
        break;
      case kOtherWindow:
        Move({600, 100});
        test::Advance(100);
        break;
      case kPress:
        test::Press();
        test::RunUntilIdle();
        test::Release();
        break;
      case kAutoPop:
        test::Advance(1999);
        EXPECT_TRUE(host.tip.IsShown());
        test::Advance(1);
        break;
    }
    EXPECT_FALSE(host.tip.IsShown()) << way;
    if (way == kPress || way == kAutoPop) {
      // Not again while the pointer stays in the tool.
      Move({115, 115});
      test::Advance(1000);
      EXPECT_FALSE(host.tip.IsShown()) << way;
    }
    Move({50, 50});
  }
}

TEST_F(ToolTipCtrlTest, PopupShowsAtOnceAndNoTextOrInactiveShowsNothing) {
  CHost host;
  ASSERT_TRUE(host.Make(L""));
  Move({110, 110});
  test::Advance(500);
  EXPECT_FALSE(host.tip.IsShown());  // no text, no tip
  host.tip.Popup();
  EXPECT_FALSE(host.tip.IsShown());

  host.tip.UpdateTipText(L"最小化", &host, 1);
  Move({50, 50});
  host.tip.Popup();  // not over the tool
  EXPECT_FALSE(host.tip.IsShown());
  Move({110, 110});
  host.tip.Popup();
  EXPECT_TRUE(host.tip.IsShown());
  Move({50, 50});
  EXPECT_FALSE(host.tip.IsShown());

  host.tip.Activate(FALSE);
  Move({110, 110});
  test::Advance(500);
  EXPECT_FALSE(host.tip.IsShown());
  host.tip.Activate(TRUE);
  Move({111, 110});
  test::Advance(200);
  EXPECT_TRUE(host.tip.IsShown());

  // At the screen's foot the tip is pushed up under the pointer, and stays.
  Move({50, 50});
  host.SetWindowPos(nullptr, 0, 960, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  Move({110, 1075});
  test::Advance(200);
  ASSERT_TRUE(host.tip.IsShown());
  EXPECT_EQ(WindowFromPoint(POINT{110, 1075}), host.tip.m_hWnd);
  test::Advance(500);
  EXPECT_TRUE(host.tip.IsShown());
}

TEST_F(ToolTipCtrlTest, LongTextsWrapAtTheMaximumWidth) {
  test::Init();  // the real fonts, for the picture
  CHost host;
  ASSERT_TRUE(host.Make(L"short"));
  EXPECT_EQ(host.tip.SetMaxTipWidth(500), -1);
  std::wstring words;
  for (int i = 0; i < 12; ++i) words += L"直播课堂的提示文字 tip" + std::to_wstring(i) + L" ";
  host.tip.UpdateTipText(words.c_str(), &host, 1);
  Move({110, 110});
  test::Advance(200);
  ASSERT_TRUE(host.tip.IsShown());
  CRect r;
  host.tip.GetWindowRect(&r);
  EXPECT_LE(r.Width(), 500);
  EXPECT_GT(r.Width(), 400);
  EXPECT_GE(r.Height(), 3 * 14);  // several lines
  const char* env = std::getenv("TALVENOR_TEST_OUTPUT");
  std::string out = env && *env ? env : winbase::ProgramFolder() + "/../test-output";
  std::filesystem::create_directories(out);
  EXPECT_TRUE(test::Snapshot(host.tip.m_hWnd).SavePng(out + "/tooltip_wrapped.png"));
}

}  // namespace
