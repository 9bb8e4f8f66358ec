// The small controls of the document pane: the colour swatch's pixels, the
// colour picker's choices and closing, the floating buttons' PNG loading,
// hover, clicks and layered paint, and the tool buttons' pressed state.
#include <cstdio>
#include <filesystem>
#include <vector>

#include "../shell/host_fixture.h"
#include "BtnST.h"
#include "ColorButton.h"
#include "FaceCtrl.h"
#include "FloatButtonDlgs.h"
#include "MainFrame.h"
#include "PathFunctions.h"
#include "QNColorSelectDlg.h"
#include "RgnButton.h"
#include "winbase/codepage.h"

namespace {

using hosttest::OutputFolder;

// The mask drops the top byte, so colours compare without alpha, with red highest: RGB(251, 56,
// 56) reads as 0xFB3838.
uint32_t Rgb(const test::Image& shot, int x, int y) { return shot.Pixel(x, y) & 0xFFFFFF; }

// A window that keeps the messages posted to it.
class Receiver : public CWnd {
 public:
  // Kept in order of arrival, so a whole vector comparison checks the order and the number of
  // messages as well as their values.
  std::vector<std::tuple<UINT, WPARAM, LPARAM>> got;
  UINT watch = 0;

 protected:
  // Posted and sent messages both pass through here. A watched message is noted and still goes on
  // to CWnd, so the window behaves as usual.
  LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp) override {
    if (msg == watch) got.emplace_back(msg, wp, lp);
    return CWnd::WindowProc(msg, wp, lp);
  }
};

class MarkControlsTest : public hosttest::HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    // The id to watch is set before the window exists, so no message to it can be missed.
    host_.watch = MarkColorSelectedMessage();
    host_.CreateEx(0, AfxRegisterWndClass(0), L"", WS_POPUP | WS_VISIBLE, CRect(100, 400, 700, 500),
                   nullptr, 0);
  }
  void TearDown() override {
    // The window goes before the base class's tear-down; the check covers a test whose window was
    // not created.
    if (host_.m_hWnd) host_.DestroyWindow();
    HostTest::TearDown();
  }
  Receiver host_;
};

TEST_F(MarkControlsTest, ColorButtonFillsOrInsetsInAGreyFrame) {
  CColorButton swatch;
  // The swatch is 24 by 24, so the pixel coordinates below run from 0 to 23.
  ASSERT_TRUE(swatch.Create(L"", WS_CHILD | WS_VISIBLE, CRect(10, 10, 34, 34), &host_, 50015));
  EXPECT_EQ(swatch.GetButtonState(), CColorButton::kStateInitial);
  swatch.SetColors(RGB(251, 56, 56));
  EXPECT_EQ(swatch.GetButtonState(), CColorButton::kStateNormal);
  test::RunUntilIdle();
  test::Image shot = test::Snapshot(swatch.m_hWnd);
  for (auto [x, y] : {std::pair{0, 0}, {12, 12}, {23, 23}, {1, 22}})
    EXPECT_EQ(Rgb(shot, x, y), 0xFB3838u) << x << "," << y;
  swatch.SetSelected(true);
  EXPECT_EQ(swatch.GetButtonState(), CColorButton::kStateSelected);
  test::RunUntilIdle();
  shot = test::Snapshot(swatch.m_hWnd);
  // Selected, the outermost ring is grey and the colour starts two pixels in, from 2 to 21. The
  // ring between, at 1 and 22, need only not be the colour.
  for (auto [x, y] : {std::pair{0, 0}, {23, 23}, {0, 12}, {23, 5}})
    EXPECT_EQ(Rgb(shot, x, y), 0x808080u) << x << "," << y;
  for (auto [x, y] : {std::pair{2, 2}, {12, 12}, {21, 21}})
    EXPECT_EQ(Rgb(shot, x, y), 0xFB3838u) << x << "," << y;
  for (auto [x, y] : {std::pair{1, 1}, {22, 22}, {1, 12}})
    EXPECT_NE(Rgb(shot, x, y), 0xFB3838u) << x << "," << y;
  swatch.SetSelected(false);
  EXPECT_EQ(swatch.GetButtonState(), CColorButton::kStateNormal);
}

std::vector<CString> PickerItems() {
  std::vector<CString> items;
  const std::wstring dir = GetExeDirectory();
  // The order is the grid's, not the numbers': colour n from 1 to 16 stands at index n + 2, so
  // colour 13 is at index 15. The picker's message is expected to carry 13, the number in the file
  // name.
  for (int n : {17, 18, 19, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}) {
    CString path;
    // No separator is put after the directory, so GetExeDirectory has to return it with one at the
    // end.
    path.Format(L"%lscolor/color_%d.bmp", dir.c_str(), n);
    items.push_back(path);
  }
  return items;
}

TEST_F(MarkControlsTest, PickerPostsChoicesAndClosesOnceLeftAndDeactivated) {
  CQNColorSelectDlg picker;
  picker.SetMode(0);
  ASSERT_TRUE(picker.CreatePicker(&host_));
  picker.SetItems(PickerItems());
  picker.SetCurSel(13, 1);
  picker.MoveWindow(112, 363, 246, 37);
  picker.ShowWindow(SW_SHOW);
  picker.SetActiveWindow();
  test::RunUntilIdle();
  CRect r;
  picker.GetWindowRect(&r);
  EXPECT_TRUE(test::Snapshot(picker.m_hWnd).SavePng(OutputFolder() + "/color_picker.png"));

  // Colour 13 (red) and the 4-pixel pen, clicked on the grid.
  CWnd* grid = picker.GetDlgItem(CQNColorSelectDlg::IDC_GRID);
  ASSERT_TRUE(grid);
  test::Click(grid->m_hWnd, {156, 24});
  test::Click(grid->m_hWnd, {5 + 25 + 12, 17});
  test::RunUntilIdle();
  // A font size from the text picker's list is no cell and still goes.
  picker.SendMessage(WM_FACECTRL_SELECT, 2, 24);
  picker.SendMessage(WM_FACECTRL_SELECT, 0, 40);  // no such cell
  test::RunUntilIdle();
  using Msg = std::tuple<UINT, WPARAM, LPARAM>;
  const UINT m = MarkColorSelectedMessage();
  // The first value is 0 for both grid clicks and 2 for the font size; the second is the colour,
  // the pen or the size. Comparing the whole list also proves that the 40 posted nothing and that
  // no click posted twice.
  EXPECT_EQ(host_.got, (std::vector<Msg>{{m, 0, 13}, {m, 0, 1}, {m, 2, 24}}));

  // A choice keeps it open when another window comes to the front.
  host_.SetActiveWindow();
  test::RunUntilIdle();
  ASSERT_TRUE(::IsWindow(picker.m_hWnd));
  // Once the pointer has left, losing the activation closes it.
  picker.SendMessage(WM_FACECTRL_LEAVE);
  test::RunUntilIdle();
  EXPECT_TRUE(picker.MouseHasLeft());
  host_.SetActiveWindow();
  test::RunUntilIdle();
  // The picker lives on the test's stack, so closing may destroy its window but must not delete
  // the object. MFC clears m_hWnd when the window is gone.
  EXPECT_EQ(picker.m_hWnd, nullptr);
}

// Writes a 2 by 1 PNG: an opaque pixel and a half-transparent one.
std::string WritePng(const std::string& dir) {
  std::filesystem::create_directories(dir);
  const std::string path = dir + "/half.png";
  // The bytes are red, green, blue, alpha for each pixel. EXPECT is used because ASSERT cannot
  // stand in a function that returns a value.
  EXPECT_TRUE(test::Image(2, 1, {10, 20, 30, 255, 200, 100, 50, 128}).SavePng(path));
  return path;
}

TEST_F(MarkControlsTest, PngLoadsPremultipliedAndBadFilesLoadNothing) {
  const std::string dir = home_.documents() + "/png";
  HBITMAP bitmap = LoadPremultipliedPng(winbase::Utf8ToWide(WritePng(dir)));
  ASSERT_TRUE(bitmap);
  DIBSECTION dib{};
  // GetObject fills a whole DIBSECTION only for a DIB section; for another bitmap it returns a
  // smaller size. The size check thus comes before the bits are read.
  ASSERT_EQ(::GetObjectW(bitmap, sizeof dib, &dib), int(sizeof dib));
  EXPECT_EQ(dib.dsBm.bmBitsPixel, 32);
  ASSERT_TRUE(dib.dsBm.bmBits);
  // The bits belong to the bitmap, so this pointer is good only until DeleteObject.
  const auto* px = static_cast<const uint32_t*>(dib.dsBm.bmBits);
  EXPECT_EQ(px[0], 0xFF0A141Eu);  // opaque: the colour as it is, in B, G, R order
  // Each channel is scaled by alpha: 200 * 128 / 255 is 100 (0x64), 100 gives 50 (0x32) and 50
  // gives 25 (0x19), under alpha 0x80.
  EXPECT_EQ(px[1], 0x80643219u);  // (200, 100, 50) at 128: B 25, G 50, R 100
  ::DeleteObject(bitmap);
  // The key colour becomes transparent.
  bitmap = LoadPremultipliedPng(winbase::Utf8ToWide(dir + "/half.png"), 0xFF0A141Eu);
  ASSERT_TRUE(bitmap);
  ::GetObjectW(bitmap, sizeof dib, &dib);
  // The key names the first pixel's full ARGB value; a match clears alpha and colour alike.
  EXPECT_EQ(static_cast<const uint32_t*>(dib.dsBm.bmBits)[0], 0u);
  ::DeleteObject(bitmap);

  FILE* f = std::fopen((dir + "/bad.png").c_str(), "wb");
  std::fputs("not a picture", f);
  std::fclose(f);
  // Two ways to fail: a file that exists but holds no PNG, and no file at all. Both must give a
  // null handle.
  for (const std::string& name : {dir + "/bad.png", dir + "/missing.png"})
    EXPECT_EQ(LoadPremultipliedPng(winbase::Utf8ToWide(name)), nullptr) << name;
}

TEST_F(MarkControlsTest, PageButtonsLightOnHoverAndComposeWithAlpha) {
  CIndentBtnDlg prev(&host_);
  ASSERT_TRUE(prev.Create(CIndentBtnDlg::IDD, &host_));
  prev.SetFirstShown(true);
  prev.ShowSideButton(true);
  // This lies within the host, which covers (100, 400) to (700, 500), so what shows through is the
  // host's white.
  prev.MoveWindow(120, 420, 50, 50);
  prev.ShowWindow(SW_SHOW);
  test::RunUntilIdle();
  EXPECT_TRUE(prev.GetExStyle() & WS_EX_LAYERED);
  EXPECT_EQ(prev.ConstantAlpha(), 255);
  // The disc's edge blends into the host's white; its middle is the chevron's
  // dark ground; the corners show the host alone.
  test::Fill(host_.m_hWnd, 0xFFFFFFFF);
  prev.Invalidate();
  test::RunUntilIdle();
  // The whole screen is taken, since the blend with the window beneath exists only there.
  test::Image screen = test::SnapshotScreen();
  EXPECT_EQ(screen.Pixel(121, 421) & 0xFFFFFF, 0xFFFFFFu);
  // Top middle of the 50 by 50 button, two rows down. A blue value strictly between dark and white
  // shows partial alpha, not a hard edge.
  const uint32_t edge = screen.Pixel(120 + 25, 420 + 2) & 0xFF;
  EXPECT_GT(edge, 0x20u);
  EXPECT_LT(edge, 0xF0u);
  EXPECT_TRUE(hosttest::ScreenPart(CRect(110, 410, 180, 480))
                  .SavePng(OutputFolder() + "/floating_page_button.png"));

  CRgnButton& button = prev.FirstButton();
  test::MoveTo(button.m_hWnd, {20, 20});
  test::MoveTo(button.m_hWnd, {22, 22});
  test::RunUntilIdle();
  test::Advance(20);
  test::RunUntilIdle();
  EXPECT_EQ(button.GetImage(), L"res\\png\\doclist\\indent_left_btn_in.png");
  // A screen point above the host's top at 400, so the pointer is off the button and the plain
  // picture must return.
  test::MoveTo(POINT{600, 300});
  test::RunUntilIdle();
  test::Advance(20);
  test::RunUntilIdle();
  EXPECT_EQ(button.GetImage(), L"res\\png\\doclist\\indent_left_btn.png");

  prev.ResetNextButton();
  EXPECT_FALSE(prev.IsFirstShown());
  prev.ResetPrevButton();
  EXPECT_TRUE(prev.IsFirstShown());
  prev.ShowSideButton(false);
  EXPECT_FALSE(prev.FirstButton().IsWindowVisible());
  // IsWindowVisible asks the parents too, so this also shows that the dialog itself stayed up
  // while its buttons changed places.
  EXPECT_TRUE(prev.SecondButton().IsWindowVisible());
}

TEST_F(MarkControlsTest, ShrinkButtonsToggleThePanelsAndKeepTheirPictureOnHover) {
  auto* frame = new CMainFrame;  // destroyed, then deleted, below
  frame->CreateEx(0, AfxRegisterWndClass(0), L"维墨直播客户端", WS_POPUP | WS_VISIBLE,
                  CRect(0, 0, 1280, 740), nullptr, 0);
  CQNWndMgr::GetInstance()->SetMainFrame(frame);
  ::KillTimer(frame->m_hWnd, 1);
  {
    // The inner scope ends the button dialog while its parent frame still exists.
    CShrinkBtnDlg left(frame);
    ASSERT_TRUE(left.Create(CShrinkBtnDlg::IDD, frame));
    left.MoveWindow(300, 100, 20, 56);
    left.ShowWindow(SW_SHOW);
    test::RunUntilIdle();
    EXPECT_EQ(left.ConstantAlpha(), 200);
    CRgnButton& button = left.FirstButton();
    test::MoveTo(button.m_hWnd, {10, 20});
    test::MoveTo(button.m_hWnd, {10, 22});
    test::RunUntilIdle();
    test::Advance(20);
    test::RunUntilIdle();
    // Unlike the page buttons, hover leaves this picture alone: it tells the panel's state, "hide"
    // while the panel shows and "show" once it is hidden.
    EXPECT_EQ(button.GetImage(), L"res\\png\\doccontent\\shrink_left_btn_hide.png");

    CWnd* column = CQNWndMgr::GetInstance()->GetVideoDocListView();
    test::Click(button.m_hWnd, {10, 20});
    test::RunUntilIdle();
    EXPECT_FALSE(left.IsLeftShown());
    // The window manager may have no column here; the dialog's own flag and picture are checked
    // either way.
    if (column) {
      EXPECT_FALSE(column->IsWindowVisible());
    }
    EXPECT_EQ(button.GetImage(), L"res\\png\\doccontent\\shrink_left_btn_show.png");
    test::Click(button.m_hWnd, {10, 20});
    test::RunUntilIdle();
    EXPECT_TRUE(left.IsLeftShown());
    if (column) {
      EXPECT_TRUE(column->IsWindowVisible());
    }
    EXPECT_EQ(button.GetImage(), L"res\\png\\doccontent\\shrink_left_btn_hide.png");
    EXPECT_TRUE(left.IsRightShown());
  }
  // The window manager's instance outlives the test, so it must let go of the frame before the
  // frame is destroyed.
  CQNWndMgr::GetInstance()->SetMainFrame(nullptr);
  frame->DestroyWindow();
  // This needs a frame that does not delete itself when its window is destroyed.
  delete frame;
}

TEST_F(MarkControlsTest, ButtonSTSetPressedByCode) {
  CButtonST tool;
  ASSERT_TRUE(tool.Create(L"", WS_CHILD | WS_VISIBLE, CRect(10, 10, 34, 34), &host_, 50001));
  tool.SetColor(CButtonST::BTNST_COLOR_BK_OUT, RGB(38, 43, 48));
  tool.SetIcon(602, 602);
  test::RunUntilIdle();
  const test::Image out = test::Snapshot(tool.m_hWnd);
  tool.SetCheck(BST_CHECKED);
  EXPECT_EQ(tool.GetCheck(), BST_CHECKED);
  test::RunUntilIdle();
  const test::Image pressed = test::Snapshot(tool.m_hWnd);
  // The picture sinks one pixel, as under a held press.
  int moved = 0;
  // Each pressed pixel is compared with the one up and left of it in the unpressed shot; of the 22
  // * 22 = 484 compared, at most 5 may differ.
  for (int y = 1; y < 23; ++y)
    for (int x = 1; x < 23; ++x) moved += pressed.Pixel(x + 1, y + 1) == out.Pixel(x, y) ? 0 : 1;
  EXPECT_LT(moved, 6);
  // An evenly coloured button would match its own shifted copy, so the two shots must also differ
  // somewhere in place.
  bool differs = false;
  for (int y = 0; y < 24 && !differs; ++y)
    for (int x = 0; x < 24 && !differs; ++x) differs = pressed.Pixel(x, y) != out.Pixel(x, y);
  EXPECT_TRUE(differs);
  tool.SetCheck(BST_UNCHECKED);
  test::RunUntilIdle();
  const test::Image back = test::Snapshot(tool.m_hWnd);
  // Unchecking must restore the first picture exactly; ASSERT stops at the first wrong pixel
  // instead of reporting up to 576.
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 24; ++x) ASSERT_EQ(back.Pixel(x, y), out.Pixel(x, y)) << x << "," << y;
}

}  // namespace
