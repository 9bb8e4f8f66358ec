// The network notices: the toast in the work area's corner with its caption
// bar, the banner over the main frame, their keys and the close button.
#include <gtest/gtest.h>

#include "MsgPopupView.h"
#include "QNStatusBarView.h"
#include "tip_fixture.h"

namespace {

using uitest::FrameHolder;

// Builds the notices on a virtual screen and checks their rectangles, texts, styles and single
// pixels. The window manager is a process-wide singleton, while the frames and bars are locals of
// the test bodies, so TearDown clears both pointers before the window system starts afresh;
// otherwise the next test could find a window that is gone.
class MsgPopupTest : public ::testing::Test {
 protected:
  void SetUp() override { test::Init(); }
  void TearDown() override {
    CQNWndMgr::GetInstance()->SetMainFrame(nullptr);
    CQNWndMgr::GetInstance()->SetStatusBarView(nullptr);
    test::Init();
  }
};

// An item's rectangle in `in`'s client coordinates.
CRect RectIn(CWnd* in, CWnd* item) {
  CRect r;
  item->GetWindowRect(&r);
  in->ScreenToClient(&r);
  return r;
}

CString TextOf(CWnd* item) {
  CString text;
  item->GetWindowText(text);
  return text;
}

TEST_F(MsgPopupTest, ToastStandsInTheWorkAreaCornerUnderItsCaptionBar) {
  CMsgPopupView toast;
  toast.SetMsgText(L"x");  // no window yet: nothing happens
  ASSERT_TRUE(toast.Create(CMsgNoticeDlg::IDD, nullptr));
  toast.ShowWindow(SW_SHOWNOACTIVATE);
  test::RunUntilIdle();
  CRect win;
  toast.GetWindowRect(&win);
  // The toast is 250 x 120 and ends at the work area's corner (1920, 1040): 1920 - 250 = 1670 and
  // 1040 - 120 = 920.
  EXPECT_EQ(win, CRect(1670, 920, 1920, 1040));
  EXPECT_EQ(toast.GetExStyle() & (WS_EX_TOOLWINDOW | WS_EX_APPWINDOW), DWORD(WS_EX_TOOLWINDOW));
  EXPECT_FALSE(toast.GetDlgItem(IDC_TIP_OK)->IsWindowVisible());
  EXPECT_FALSE(toast.GetDlgItem(IDC_TIP_CANCEL)->IsWindowVisible());
  CWnd* text = toast.GetDlgItem(IDC_TIPCREATE_TEXT);
  // Still the default text: the x set before Create left no trace.
  EXPECT_EQ(TextOf(text), CString(L"网络状态不佳！"));
  EXPECT_EQ(RectIn(&toast, text), CRect(1, 70, 249, 87));
  CWnd* bar = toast.GetDlgItem(IDC_POPUP_TITLE_VIEW);
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(RectIn(&toast, bar), CRect(0, 0, 250, 30));
  EXPECT_EQ(bar->GetStyle() & (WS_CAPTION | 0x200), 0u);

  CWnd* logo = bar->GetDlgItem(IDC_POPUP_TITLE_LOGO);
  CWnd* title = bar->GetDlgItem(IDC_POPUP_TITLE_TEXT);
  auto* close = static_cast<CButtonST*>(bar->GetDlgItem(IDC_POPUP_TITLE_CLOSE));
  ASSERT_TRUE(logo && title && close);
  // Static types are values in the low bits, not separate flags, hence the mask and the
  // comparison.
  EXPECT_EQ(logo->GetStyle() & SS_TYPEMASK, DWORD(SS_BITMAP));
  EXPECT_TRUE(logo->GetStyle() & SS_CENTERIMAGE);
  EXPECT_EQ(RectIn(bar, logo), CRect(5, 7, 20, 22));
  EXPECT_EQ(TextOf(title), CString(L"维墨客户端"));
  EXPECT_EQ(RectIn(bar, title), CRect(25, 5, 105, 22));
  CRect barClient;
  bar->GetClientRect(&barClient);
  EXPECT_EQ(RectIn(bar, close), CRect(barClient.right - 22, 8, barClient.right - 10, 20));
  EXPECT_EQ(close->GetTooltipText(), CString(L"关闭"));
  EXPECT_EQ(TextOf(close), CString());

  // The 18 x 18 logo centred in its 15-pixel slot, the bar's colours, the
  // toast's background.
  test::Image shot = test::SnapshotScreen();
  test::Image art;
  ASSERT_TRUE(test::LoadPng(winbase::ProgramFolder() + "/res/bitmap/628.png", &art));
  CRect logoOnScreen;
  logo->GetWindowRect(&logoOnScreen);
  // Centring 18 pixels in 15 leaves three over: one is cut at the left and top, two at the right
  // and bottom. So slot pixel (0, 0) shows art pixel (1, 1).
  int bad = 0;
  for (int y = 0; y < 15; ++y)
    for (int x = 0; x < 15; ++x)
      if (shot.Pixel(logoOnScreen.left + x, logoOnScreen.top + y) != art.Pixel(x + 1, y + 1)) ++bad;
  EXPECT_EQ(bad, 0);
  CRect barOnScreen;
  bar->GetWindowRect(&barOnScreen);
  // x + 150 lies between the title, which ends at 105, and the close button, so only the bar's own
  // colours show; bottom - 2 is row 28 of 30.
  EXPECT_EQ(shot.Pixel(barOnScreen.left + 150, barOnScreen.top + 12), 0xFFF5F5F5u);
  EXPECT_EQ(shot.Pixel(barOnScreen.left + 150, barOnScreen.bottom - 2), 0xFFE6E6E6u);
  EXPECT_EQ(shot.Pixel(win.left + 10, win.top + 50), 0xFF363B41u);

  toast.SetMsgText(L"网络已恢复");
  EXPECT_EQ(TextOf(text), CString(L"网络已恢复"));
  toast.SetMsgText(L"网络状态不佳！");
  test::RunUntilIdle();
  shot = test::SnapshotScreen();
  ASSERT_TRUE(uitest::Crop(shot, CRect(1520, 840, 1920, 1080))
                  .SavePng(uitest::OutputFolder() + "/toast.png"));
}

TEST_F(MsgPopupTest, KeysAndPressesLeaveTheToastWhereItIsAndTheCloseButtonHidesTheNotices) {
  FrameHolder main;
  CQNStatusBarView bar;
  ASSERT_TRUE(bar.CreatePane(main.frame, 1, CRect(0, 700, 1280, 740)));
  CMsgPopupView toast;
  // The handler holds a reference to bar, which is declared before the toast and so outlives it.
  toast.SetCloseHandler([&bar] { bar.HideNotice(); });  // as the status bar does
  ASSERT_TRUE(toast.Create(CMsgNoticeDlg::IDD, nullptr));
  toast.ShowWindow(SW_SHOW);
  toast.SetFocus();
  test::RunUntilIdle();
  // In a plain dialog Enter and Escape arrive as OK and Cancel and close it; the toast must stay.
  test::Key(VK_RETURN);
  test::Key(VK_ESCAPE);
  test::RunUntilIdle();
  EXPECT_TRUE(toast.IsWindowVisible());
  // A drag on the caption bar does not move the toast.
  CWnd* caption = toast.GetDlgItem(IDC_POPUP_TITLE_VIEW);
  test::MoveTo(caption->m_hWnd, {150, 15});
  test::Press();
  test::RunUntilIdle();
  test::MoveTo(caption->m_hWnd, {100, 5});
  test::Release();
  test::RunUntilIdle();
  CRect win;
  toast.GetWindowRect(&win);
  EXPECT_EQ(win.TopLeft(), CPoint(1670, 920));
  // The bar's own notices are up; the close button hides them.
  bar.SetLinkDown(CQNStatusBarView::kLinkStream, 1);
  test::RunUntilIdle();
  ASSERT_TRUE(bar.GetCornerNotice()->m_hWnd);
  EXPECT_TRUE(bar.GetCornerNotice()->IsWindowVisible());
  EXPECT_TRUE(bar.GetTopNotice()->IsWindowVisible());

  // This presses the local toast's button, not the one on the bar's corner notice: the click
  // reaches bar through the close handler, and HideNotice takes down both notices.
  test::Click(caption->GetDlgItem(IDC_POPUP_TITLE_CLOSE)->m_hWnd, {6, 6});
  test::RunUntilIdle();
  EXPECT_FALSE(bar.GetCornerNotice()->IsWindowVisible());
  EXPECT_FALSE(bar.GetTopNotice()->IsWindowVisible());
}

TEST_F(MsgPopupTest, BannerFollowsTheMainFrame) {
  CRect at;
  {
    // The inner scope destroys the banner and then the frame, so the last case runs without a
    // frame.
    FrameHolder main;
    uitest::HideAnnotationOverlay();
    CMsgTopPopupView banner;
    banner.SetMsgText(L"x");
    ASSERT_TRUE(banner.Create(CMsgNoticeDlg::IDD, nullptr));
    banner.ShowWindow(SW_SHOWNOACTIVATE);
    test::Fill(main.hwnd, 0xFFF0F2F5);
    test::RunUntilIdle();
    banner.GetWindowRect(&at);
    // The 250 x 40 banner is centred across the frame, 20 pixels below its top. Here the centre is
    // x = 740, and 740 - 125 = 615.
    EXPECT_EQ(at, CRect(615, 120, 865, 160));
    EXPECT_EQ(banner.GetExStyle() & (WS_EX_TOOLWINDOW | WS_EX_APPWINDOW), DWORD(WS_EX_TOOLWINDOW));
    CWnd* text = banner.GetDlgItem(IDC_TIPCREATE_TEXT);
    EXPECT_EQ(TextOf(text), CString(L"网络状态不佳！"));
    EXPECT_EQ(RectIn(&banner, text), CRect(1, 10, 249, 27));
    EXPECT_FALSE(banner.GetDlgItem(IDC_TIP_OK)->IsWindowVisible());
    test::Image shot = test::SnapshotScreen();
    EXPECT_EQ(shot.Pixel(at.left + 3, at.top + 3), 0xFFF97979u);
    ASSERT_TRUE(uitest::Crop(shot, CRect(415, 100, 1065, 260))
                    .SavePng(uitest::OutputFolder() + "/banner.png"));

    main.frame->MoveWindow(0, 0, 1300, 700);  // no smaller than the frame's least size
    banner.UpdatePosition();
    banner.GetWindowRect(&at);
    // The frame now spans 0 to 1300, so the centre is 650: 650 - 125 = 525, and the top is 0 + 20.
    EXPECT_EQ(at, CRect(525, 20, 775, 60));
  }
  // No frame: placed against an empty rectangle.
  CMsgTopPopupView banner;
  ASSERT_TRUE(banner.Create(CMsgNoticeDlg::IDD, nullptr));
  banner.GetWindowRect(&at);
  // Centre and top are both 0 now, so the banner runs from -125 to 125 with the same 20-pixel gap.
  EXPECT_EQ(at, CRect(-125, 20, 125, 60));
}

}  // namespace
