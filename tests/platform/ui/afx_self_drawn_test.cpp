// The framework's pieces for self-drawn controls: owner-drawn buttons that
// draw themselves, bitmap buttons, a control's own non-client calculation
// and the visual manager's glyphs.
#include <sys/stat.h>

#include <string>

#include "afxext.h"
#include "afxvisualmanager.h"
#include "afxwin.h"
#include "temp_home.h"
#include "ui_fixture.h"

namespace {

using SelfDrawnTest = UiTest;

class CHost : public CWnd {
 public:
  BOOL Make(CRect r = CRect(0, 0, 300, 200)) {
    return CreateEx(0, AfxRegisterWndClass(0, LoadCursorW(nullptr, IDC_ARROW)), L"host",
                    WS_POPUP | WS_VISIBLE, r, nullptr, 0);
  }
};

// Splits a 0xRRGGBB value into opaque RGBA bytes: 0x00FF00 becomes 0, 255, 0, 255 for every pixel.
// The picture is saved in the folder's "bitmap" directory under its id, which is the number
// LoadBitmaps is given later.
void WriteSolid(const std::string& folder, UINT id, int w, int h, uint32_t rgb) {
  test::Image img{w, h, std::vector<uint8_t>(size_t(w * h) * 4)};
  for (size_t i = 0; i < img.rgba.size(); i += 4) {
    img.rgba[i] = uint8_t(rgb >> 16), img.rgba[i + 1] = uint8_t(rgb >> 8);
    img.rgba[i + 2] = uint8_t(rgb), img.rgba[i + 3] = 255;
  }
  // On the second call for the same folder mkdir fails because the directory is there already; the
  // result is dropped and the save goes on.
  mkdir((folder + "/bitmap").c_str(), 0755);
  img.SavePng(folder + "/bitmap/" + std::to_string(id) + ".png");
}

TEST_F(SelfDrawnTest, BitmapButtonDrawsItsBitmapPerStateThroughTheReflectedDrawItem) {
  testsupport::TempHome home;
  WriteSolid(home.path(), 700, 24, 12, 0xFF0000);
  WriteSolid(home.path(), 701, 24, 12, 0x00FF00);
  winui::gdi::SetResourceFolder(home.path());
  CHost host;
  ASSERT_TRUE(host.Make());
  CBitmapButton button;
  ASSERT_TRUE(
      button.Create(L"", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, CRect(10, 10, 90, 50), &host, 1));
  EXPECT_FALSE(button.LoadBitmaps(799));  // no such bitmap
  ASSERT_TRUE(button.LoadBitmaps(700, 701));
  // Shrinks the 80 x 40 button to its 24 x 12 bitmap. The probe point 5,5 lies inside that smaller
  // area.
  button.SizeToContent();
  CRect r;
  button.GetClientRect(&r);
  EXPECT_EQ(r.Size(), CSize(24, 12));
  test::RunUntilIdle();
  EXPECT_EQ(test::Snapshot(button.m_hWnd).Pixel(5, 5), 0xFFFF0000u);
  // The press only queues input, so the loop has to run before the snapshot or the picture would
  // still show the released state.
  test::MoveTo(button.m_hWnd, {5, 5});
  test::Press();
  test::RunUntilIdle();
  EXPECT_EQ(test::Snapshot(button.m_hWnd).Pixel(5, 5), 0xFF00FF00u);  // pressed
  test::Release();
  test::RunUntilIdle();
  EXPECT_EQ(test::Snapshot(button.m_hWnd).Pixel(5, 5), 0xFFFF0000u);
  winui::gdi::SetResourceFolder("");
}

// An edit that keeps 6 pixels off the top and bottom of its client area.
class CInsetEdit : public CEdit {
 public:
  int calls = 0;

 protected:
  // The base runs first so that the inset is taken from the client rectangle it leaves in rgrc[0].
  // On return that rectangle is what the window uses.
  void OnNcCalcSize(BOOL valid, NCCALCSIZE_PARAMS* p) {
    CEdit::OnNcCalcSize(valid, p);
    ++calls;
    p->rgrc[0].top += 6;
    p->rgrc[0].bottom -= 6;
  }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CInsetEdit, CEdit)
ON_WM_NCCALCSIZE()
END_MESSAGE_MAP()

TEST_F(SelfDrawnTest, AControlsOwnNonClientCalculationShapesItsClientArea) {
  CHost host;
  ASSERT_TRUE(host.Make());
  CInsetEdit edit;
  ASSERT_TRUE(edit.Create(WS_CHILD | WS_VISIBLE, CRect(10, 10, 110, 42), &host, 2));
  // Nothing moves or resizes here; SWP_FRAMECHANGED alone makes the window ask for its non-client
  // size again.
  edit.SetWindowPos(nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_FRAMECHANGED);
  EXPECT_GT(edit.calls, 0);
  CRect r;
  edit.GetClientRect(&r);
  // The edit is 100 x 32 and has no border, so the height is 32 - 6 - 6 = 20.
  EXPECT_EQ(r.Size(), CSize(100, 20));
}

TEST_F(SelfDrawnTest, VisualManagerDrawsPlainCheckAndRadioGlyphs) {
  CHost host;
  ASSERT_TRUE(host.Make());
  CMFCVisualManager* vm = CMFCVisualManager::GetInstance();
  ASSERT_EQ(vm, CMFCVisualManager::GetInstance());
  struct Case {
    bool radio;
    int state;
    bool markAtCentre;
  };
  // The check box also has a third state, 2, which must leave a mark in the centre as state 1
  // does.
  const Case cases[] = {
      {false, 0, false}, {false, 1, true}, {false, 2, true}, {true, 0, false}, {true, 1, true}};
  for (const Case& c : cases) {
    CClientDC dc(&host);
    CRect glyph(0, 0, 20, 30);  // a 20-pixel column, as the colour check box gives
    // A background that is neither white nor very dark lets the probes tell untouched pixels from
    // the glyph's fill and edge.
    dc.FillSolidRect(&glyph, RGB(54, 59, 65));
    if (c.radio)
      vm->OnDrawRadioButton(&dc, glyph, c.state, FALSE, FALSE, TRUE);
    else
      vm->OnDrawCheckBox(&dc, glyph, FALSE, c.state, TRUE, FALSE);
    COLORREF centre = dc.GetPixel(10, 15), corner = dc.GetPixel(0, 0);
    EXPECT_EQ(corner, RGB(54, 59, 65)) << "outside the glyph untouched";
    EXPECT_NE(dc.GetPixel(4, 15), RGB(54, 59, 65)) << "the glyph's left edge";
    // A mark only has to be dark at the middle of the column, 10,15, while an empty glyph must be
    // exactly white there.
    if (c.markAtCentre)
      EXPECT_LT(GetRValue(centre), 100) << c.radio << c.state;
    else
      EXPECT_EQ(centre, RGB(255, 255, 255)) << c.radio << c.state;
  }
}

}  // namespace

namespace {

TEST_F(SelfDrawnTest, AListBoxShowsItsRowsOnItsScrollBarOnlyWhileTheyDoNotFit) {
  CHost host;
  ASSERT_TRUE(host.Make());
  CListBox list;
  ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE | WS_VSCROLL, CRect(10, 10, 110, 92), &host, 3));
  auto clientWidth = [&] {
    CRect r;
    list.GetClientRect(&r);
    return r.Width();
  };
  for (int i = 0; i < 3; ++i) list.AddString(L"row");
  EXPECT_EQ(clientWidth(), 100);  // 5 rows fit: no bar
  for (int i = 0; i < 17; ++i) list.AddString(L"row");
  EXPECT_LT(clientWidth(), 100);
  SCROLLINFO si{sizeof si, SIF_ALL, 0, 0, 0, 0, 0};
  list.GetScrollInfo(SB_VERT, &si);
  // 20 rows have indexes 0 to 19, and nMax is the last index, not the count. The 82 pixel height
  // holds five whole rows, hence the page.
  EXPECT_EQ(si.nMax, 19);
  EXPECT_EQ(si.nPage, 5u);
  list.SendMessage(WM_VSCROLL, SB_PAGEDOWN);
  list.SendMessage(WM_VSCROLL, SB_LINEDOWN);
  list.GetScrollInfo(SB_VERT, &si);
  // A page of 5 and a line of 1 from the top give 6.
  EXPECT_EQ(si.nPos, 6);
  // Asks for row 40; the furthest top row is 19 - 5 + 1 = 15.
  list.SendMessage(WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 40));
  list.GetScrollInfo(SB_VERT, &si);
  EXPECT_EQ(si.nPos, 15);  // no further than the last page
  list.ResetContent();
  EXPECT_EQ(clientWidth(), 100);
}

}  // namespace
