// The text menu and the volume popup, and the pictures of the video view.
#include "MicroProgressDlg.h"
#include "TextMenu.h"
#include "live_fixture.h"

namespace livetest {
namespace {

// Draws one item through DrawItem into a 100 by 40 memory bitmap and returns the colour at (x, y).
// The bitmap starts black, so a pixel that the item leaves alone reads RGB(0, 0, 0).
COLORREF DrawnAt(CTextMenu& menu, int position, UINT state, int x, int y) {
  CDC dc;
  dc.CreateCompatibleDC(nullptr);
  CBitmap bmp;
  CClientDC screen(nullptr);
  // Made from the screen DC: a fresh memory DC holds a monochrome bitmap, and one compatible with
  // it would lose the colours.
  bmp.CreateCompatibleBitmap(&screen, 100, 40);
  CBitmap* old = dc.SelectObject(&bmp);
  dc.FillSolidRect(0, 0, 100, 40, RGB(0, 0, 0));
  MENUITEMINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = MIIM_DATA | MIIM_ID;
  // TRUE looks the item up by position, which also reaches the separator; its id and item data
  // then go into the draw request.
  menu.GetMenuItemInfo(UINT(position), &info, TRUE);
  DRAWITEMSTRUCT di{ODT_MENU,       0,       info.wID,        ODA_DRAWENTIRE,
                    state,          nullptr, dc.GetSafeHdc(), RECT{0, 0, 100, 28},
                    info.dwItemData};
  menu.DrawItem(&di);
  COLORREF c = dc.GetPixel(x, y);
  // bmp is destroyed before dc, so it must be out of the DC by then.
  dc.SelectObject(old);
  return c;
}

TEST(TextMenu, ThirtyItemsMeasuredAndDrawn) {
  CTextMenu menu;
  ASSERT_TRUE(menu.CreatePopupMenu());
  menu.SetItemWidth(76);
  // 31 appends with ids from 6000, position 2 being the separator with id 0. The menu holds
  // thirty, so the last one, 6030, is dropped.
  for (int i = 0; i < 31; ++i) menu.AppendItem(i == 2 ? 0 : 6000 + i);
  EXPECT_EQ(menu.GetMenuItemCount(), 30);
  // Indexes 30 and 31, and -1 below, have no entry; the ids checked next must come through
  // unchanged.
  for (int i = 0; i < 32; ++i) menu.SetItemText(i, L"640x480");
  menu.SetItemText(-1, L"x");
  EXPECT_EQ(menu.GetEntry(0).id, 6000u);
  EXPECT_EQ(menu.GetEntry(29).id, 6029u);
  EXPECT_EQ(menu.GetEntry(2).id, 0u);

  MEASUREITEMSTRUCT mi{ODT_MENU, 0, 6000, 0, 0, 0};
  menu.MeasureItem(&mi);
  EXPECT_EQ(mi.itemWidth, 76u);
  EXPECT_EQ(mi.itemHeight, 28u);
  // Id 0 picks the separator, one pixel high against 28 for a text item.
  MEASUREITEMSTRUCT sep{ODT_MENU, 0, 0, 0, 0, 0};
  menu.MeasureItem(&sep);
  EXPECT_EQ(sep.itemHeight, 1u);

  // Fills by state, away from the text; the separator is one line on top.
  EXPECT_EQ(DrawnAt(menu, 0, 0, 90, 2), RGB(255, 255, 255));
  EXPECT_EQ(DrawnAt(menu, 0, ODS_SELECTED, 90, 2), RGB(240, 238, 225));
  // Grayed wins over selected: the fill differs from that of the selected item above.
  EXPECT_EQ(DrawnAt(menu, 0, ODS_GRAYED | ODS_SELECTED, 90, 2), RGB(186, 211, 252));
  EXPECT_EQ(DrawnAt(menu, 2, 0, 50, 0), RGB(230, 231, 235));
  EXPECT_EQ(DrawnAt(menu, 2, 0, 50, 1), RGB(0, 0, 0));
}

using VolumePopupTest = LiveTest;

TEST_F(VolumePopupTest, OpensAboveTheButtonAndSetsThePlaybackVolume) {
  CSaldenna::Init();
  CWnd bar;
  ASSERT_TRUE(bar.CreateEx(0, AfxRegisterWndClass(0), L"", WS_POPUP | WS_VISIBLE,
                           CRect(300, 10, 700, 40), nullptr, 0));
  CMicroProgressDlg popup(&bar);
  ASSERT_TRUE(popup.Create(CMicroProgressDlg::IDD, &bar));
  // The second anchor is at the top of the screen: the popup goes off it.
  for (CRect anchor : {CRect(400, 500, 424, 524), CRect(400, 10, 424, 34)}) {
    popup.SetAnchor(anchor.left, anchor.top, anchor.right, anchor.bottom);
    popup.ShowAt();
    test::RunUntilIdle();
    CRect r;
    popup.GetWindowRect(&r);
    // The popup is 110 by 20 and ends 15 above the anchor: the first anchor gives (397, 465, 507,
    // 485), the second (397, -25, 507, -5), not pushed back on screen.
    EXPECT_EQ(r, CRect(anchor.left - 3, anchor.top - 35, anchor.left + 107, anchor.top - 15));
    EXPECT_TRUE(popup.IsWindowVisible());
  }
  EXPECT_TRUE(popup.GetExStyle() & WS_EX_TOOLWINDOW);
  CRect slider;
  popup.GetSlider()->GetWindowRect(&slider);
  popup.ScreenToClient(&slider);
  EXPECT_EQ(slider, CRect(5, 2, 105, 16));
  EXPECT_EQ(popup.GetSlider()->GetPos(), 100);

  // Drops the calls recorded so far, so that the count below is the click's alone.
  ctl::ClearJournal();
  test::Click(popup.GetSlider()->m_hWnd, POINT{52, 7});  // the thumb centred on 50
  test::RunUntilIdle();
  EXPECT_EQ(CountCalls("zvlive_adjusting_audio_output"), 1u);
  // Position 50 of 100 arrives as a fraction; only the first three characters are compared,
  // whatever digits follow.
  EXPECT_EQ(ArgsOf("zvlive_adjusting_audio_output").substr(0, 3), "0.5");
  popup.DestroyWindow();
  bar.DestroyWindow();
  CSaldenna::UnInit();
}

using VideoViewPictureTest = LiveTest;

// The main frame with the view in its place showing the camera's frames,
// then connecting.
TEST_F(VideoViewPictureTest, CameraPreviewThenConnecting) {
  ASSERT_TRUE(LogIn());
  CreateView();
  ctl::QueuePushOutcome(0, 1000000000);
  ctl::Settle();
  test::RunUntilIdle();
  CRect frame;
  frame_->frame->GetWindowRect(&frame);
  // The window rectangle is in screen coordinates, so it crops the screen snapshot directly, and
  // the second picture reuses it.
  ASSERT_TRUE(uitest::Crop(test::SnapshotScreen(), frame)
                  .SavePng(uitest::OutputFolder() + "/video_view_camera.png"));
  StartResult();
  test::RunUntilIdle();
  // Checked before the picture is saved, so the connecting picture is never one without the shade.
  ASSERT_TRUE(ShadeShown());
  ASSERT_TRUE(uitest::Crop(test::SnapshotScreen(), frame)
                  .SavePng(uitest::OutputFolder() + "/video_view_connecting.png"));
}

}  // namespace
}  // namespace livetest
