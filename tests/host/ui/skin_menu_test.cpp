// The skinned popup menu: the sizes it measures, what it paints for selected
// and grayed items, that it only ever reads records of its own, and a
// picture of it open with the program's artwork: skinmenu.png.
#include <gtest/gtest.h>

#include "SkinMenu.h"
#include "program_skin.h"
#include "ui_files.h"

namespace {

MENUITEMINFOW ItemInfo(HMENU menu, int pos) {
  MENUITEMINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = MIIM_FTYPE | MIIM_DATA;
  GetMenuItemInfoW(menu, UINT(pos), TRUE, &info);
  return info;
}

void SetData(HMENU menu, int pos, ULONG_PTR data) {
  MENUITEMINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = MIIM_DATA;
  info.dwItemData = data;
  SetMenuItemInfoW(menu, UINT(pos), TRUE, &info);
}

class SkinMenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::InitOptions o;
    o.fixedFont = {10, 16, 16};  // "Abcdef" measures 60 x 16
    test::Init(o);
    ASSERT_TRUE(menu.CreateMenu());
    m = menu.GetMenu();
    EXPECT_TRUE(menu.SetBgImages(L"Menu\\menu_left_bg.png", L"Menu\\menu_right_bg.png"));
    EXPECT_TRUE(menu.SetSelectedImage(L"Menu\\menu_selected.png"));
    EXPECT_TRUE(menu.SetCheckImage(L"Menu\\menu_check.png"));
    sub = CreatePopupMenu();
    AppendMenuW(sub, MF_STRING, 21, L"x");
    AppendMenuW(m, MF_STRING, 11, L"Abcdef");
    AppendMenuW(m, MF_POPUP, UINT_PTR(sub), L"Abcdef");
    AppendMenuW(m, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(m, MF_STRING | MF_GRAYED, 12, L"Abcdef");
  }
  void TearDown() override {
    menu.Destroy();
    test::Init();
  }
  // Width and height, or (-1, -1) when the menu left the item alone.
  std::pair<int, int> Measure(HMENU in, int pos) {
    MEASUREITEMSTRUCT mi{ODT_MENU, 0, 0, UINT(-1), UINT(-1), ItemInfo(in, pos).dwItemData};
    menu.MeasureItem(0, &mi);
    return {int(mi.itemWidth), int(mi.itemHeight)};
  }
  // Draws item `pos` into a 200 x 26 picture first filled with magenta.
  void Draw(HMENU in, int pos, UINT state, CImage* out) {
    ASSERT_TRUE(out->Create(200, -26, 32));
    HDC dc = out->GetDC();
    CDC::FromHandle(dc)->FillSolidRect(0, 0, 200, 26, kMagenta);
    DRAWITEMSTRUCT di{ODT_MENU,
                      0,
                      0,
                      ODA_DRAWENTIRE,
                      state,
                      nullptr,
                      dc,
                      RECT{0, 0, 200, 26},
                      ItemInfo(in, pos).dwItemData};
    menu.DrawItem(0, &di);
    out->ReleaseDC();
  }
  static int CountColour(const CImage& img, COLORREF c) {
    int n = 0;
    for (int y = 0; y < img.GetHeight(); ++y)
      for (int x = 0; x < img.GetWidth(); ++x) n += img.GetPixel(x, y) == c;
    return n;
  }
  static constexpr COLORREF kMagenta = RGB(255, 0, 255);
  uitest::ProgramSkin skin;
  CSkinMenu menu;
  HMENU m = nullptr;
  HMENU sub = nullptr;
};

TEST_F(SkinMenuTest, MeasuresTextColumnAndArrow) {
  menu.MakeOwnerDraw(m, TRUE);
  EXPECT_EQ(Measure(m, 0), std::make_pair(104, 26));
  EXPECT_EQ(Measure(m, 1), std::make_pair(117, 26));         // no arrow image: 13 more
  EXPECT_EQ(Measure(m, 2), std::make_pair(0, 3));            // separator without image
  EXPECT_TRUE(menu.SetArrowImage(L"Menu\\menu_arrow.png"));  // 7 wide
  EXPECT_EQ(Measure(m, 1), std::make_pair(119, 26));
  EXPECT_TRUE(menu.SetSeparatorImage(L"Menu\\menu_separtor.png"));
  EXPECT_EQ(Measure(m, 2).second, 3);
  EXPECT_EQ(Measure(sub, 0).second, 26);  // submenus are converted too
}

TEST_F(SkinMenuTest, SecondConversionKeepsOneRecordPerItem) {
  menu.MakeOwnerDraw(m, TRUE);
  const ULONG_PTR first = ItemInfo(m, 0).dwItemData;
  EXPECT_TRUE(ItemInfo(m, 0).fType & MFT_OWNERDRAW);
  menu.MakeOwnerDraw(m, TRUE);
  EXPECT_EQ(ItemInfo(m, 0).dwItemData, first);
  // Off frees the records and leaves the items owner-drawn; on then skips
  // them, so they are no longer measured.
  menu.MakeOwnerDraw(m, FALSE);
  EXPECT_EQ(ItemInfo(m, 0).dwItemData, 0u);
  EXPECT_TRUE(ItemInfo(m, 0).fType & MFT_OWNERDRAW);
  menu.MakeOwnerDraw(m, TRUE);
  EXPECT_EQ(Measure(m, 0), std::make_pair(-1, -1));
}

TEST_F(SkinMenuTest, DataOfOthersIsNeverRead) {
  // Another owner's record that happens to carry the tag, a bare integer on
  // an owner-drawn item and a small integer on a plain one (read through, it
  // would be a wild read).
  SkinMenuItemData theirs;
  HMENU other = CreatePopupMenu();
  AppendMenuW(other, MF_OWNERDRAW, 31, reinterpret_cast<LPCWSTR>(&theirs));
  AppendMenuW(other, MF_OWNERDRAW, 32, reinterpret_cast<LPCWSTR>(uintptr_t(12345)));
  AppendMenuW(other, MF_STRING, 33, L"Abcdef");
  SetData(other, 2, 8);

  menu.MakeOwnerDraw(other, TRUE);
  for (int pos : {0, 1}) {
    EXPECT_EQ(Measure(other, pos), std::make_pair(-1, -1)) << pos;
    CImage img;
    Draw(other, pos, ODS_SELECTED, &img);
    EXPECT_EQ(CountColour(img, kMagenta), 200 * 26) << pos;
  }
  EXPECT_EQ(Measure(other, 2), std::make_pair(104, 26));  // converted afresh

  menu.MakeOwnerDraw(other, FALSE);
  EXPECT_EQ(ItemInfo(other, 0).dwItemData, reinterpret_cast<ULONG_PTR>(&theirs));
  EXPECT_EQ(ItemInfo(other, 1).dwItemData, 12345u);
  EXPECT_EQ(ItemInfo(other, 2).dwItemData, 0u);
  DestroyMenu(other);
}

TEST_F(SkinMenuTest, SelectedAndGrayedLooks) {
  menu.SetTextColor(RGB(0x00, 0x14, 0x23));
  menu.SetSelectedTextColor(RGB(0xFE, 0xFE, 0xFE));
  menu.MakeOwnerDraw(m, TRUE);
  CImage right, selection;
  ASSERT_TRUE(
      SUCCEEDED(right.Load((GetExeDirectory() + L"skins/default/Menu/menu_right_bg.png").c_str())));
  ASSERT_TRUE(SUCCEEDED(
      selection.Load((GetExeDirectory() + L"skins/default/Menu/menu_selected.png").c_str())));
  const COLORREF rightColour = right.GetPixel(0, 0);
  const COLORREF selectedColour = selection.GetPixel(0, 0);
  const COLORREF grey = RGB(0x83, 0x88, 0x8C);

  struct Case {
    int pos;
    UINT state;
    COLORREF background, text;
  };
  const Case cases[] = {
      {0, 0, rightColour, RGB(0x00, 0x14, 0x23)},
      {0, ODS_SELECTED, selectedColour, RGB(0xFE, 0xFE, 0xFE)},
      {3, ODS_SELECTED | ODS_GRAYED, rightColour, grey},  // grayed under the mouse
  };
  for (const Case& c : cases) {
    CImage img;
    Draw(m, c.pos, c.state, &img);
    EXPECT_EQ(img.GetPixel(150, 2), c.background) << c.pos << " " << c.state;
    EXPECT_GT(CountColour(img, c.text), 20) << c.pos << " " << c.state;
    EXPECT_EQ(CountColour(img, kMagenta), 0);
  }
}

TEST_F(SkinMenuTest, CheckStateIsThatOfTheConversion) {
  CheckMenuItem(m, 11, MF_CHECKED);
  AppendMenuW(m, MF_STRING, 13, L"Abcdef");
  menu.MakeOwnerDraw(m, TRUE);
  CheckMenuItem(m, 13, MF_CHECKED);  // after the conversion: not shown
  CImage checked, later;
  Draw(m, 0, 0, &checked);
  Draw(m, 4, 0, &later);
  // The check image sits in the left column.
  int differ = 0;
  for (int y = 0; y < 26; ++y)
    for (int x = 0; x < 28; ++x) differ += checked.GetPixel(x, y) != later.GetPixel(x, y);
  EXPECT_GT(differ, 10);
}

// The menu open over a window, as a list would show it, for a person to see.
class CMenuOwner : public CWnd {
 public:
  CSkinMenu* menu = nullptr;

 protected:
  void OnMeasureItem(int id, LPMEASUREITEMSTRUCT mi) { menu->MeasureItem(id, mi); }
  void OnDrawItem(int id, LPDRAWITEMSTRUCT di) { menu->DrawItem(id, di); }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CMenuOwner, CWnd)
ON_WM_MEASUREITEM()
ON_WM_DRAWITEM()
END_MESSAGE_MAP()

TEST(SkinMenuPicture, OpenMenu) {
  uitest::InitSmallScreen(480, 320);
  uitest::ProgramSkin skin;
  CSkinMenu menu;
  ASSERT_TRUE(menu.CreateMenu());
  menu.SetBgImages(L"Menu\\menu_left_bg.png", L"Menu\\menu_right_bg.png");
  menu.SetSelectedImage(L"Menu\\menu_selected.png");
  menu.SetSeparatorImage(L"Menu\\menu_separtor.png");
  menu.SetArrowImage(L"Menu\\menu_arrow.png");
  menu.SetCheckImage(L"Menu\\menu_check.png");
  menu.SetTextColor(RGB(0x00, 0x14, 0x23));
  menu.SetSelectedTextColor(RGB(0xFE, 0xFE, 0xFE));
  HMENU m = menu.GetMenu();
  HMENU more = CreatePopupMenu();
  AppendMenuW(more, MF_STRING, 21, L"导出名单");
  AppendMenuW(m, MF_STRING, 11, L"禁止发言");
  AppendMenuW(m, MF_STRING, 12, L"踢出直播间");
  AppendMenuW(m, MF_STRING | MF_GRAYED, 13, L"取消禁言");
  AppendMenuW(m, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(m, MF_STRING | MF_CHECKED, 14, L"只看禁言");
  AppendMenuW(m, MF_POPUP, UINT_PTR(more), L"更多");
  menu.MakeOwnerDraw(m, TRUE);

  CMenuOwner owner;
  owner.menu = &menu;
  ASSERT_TRUE(owner.CreateEx(0, AfxRegisterWndClass(0), L"owner", WS_POPUP | WS_VISIBLE,
                             CRect(0, 0, 480, 320), nullptr, 0));
  test::Fill(owner.m_hWnd, 0xFF302B26u);
  test::Image shot;
  test::WhenIdle([] { test::MoveTo(POINT{100, 52}); });  // over the first item
  test::WhenIdle([&shot] {
    shot = test::SnapshotScreen();
    test::Key(VK_ESCAPE);
  });
  TrackPopupMenu(m, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RETURNCMD, 40, 40, 0, owner.m_hWnd, nullptr);
  ASSERT_GT(shot.width, 0);
  test::Image part;  // the menu with a margin of the window around it
  part.width = 220, part.height = 210;
  for (int y = 0; y < part.height; ++y)
    for (int x = 0; x < part.width; ++x) {
      const uint32_t p = shot.Pixel(x, y);
      part.rgba.insert(part.rgba.end(), {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p), 255});
    }
  part.SavePng(uitest::OutputFolder() + "/skinmenu.png");
  // The hot item shows the selection image, the one below it does not.
  CImage selection;
  ASSERT_TRUE(SUCCEEDED(
      selection.Load((GetExeDirectory() + L"skins/default/Menu/menu_selected.png").c_str())));
  const COLORREF sel = selection.GetPixel(0, 0);
  const uint32_t want =
      0xFF000000u | (GetRValue(sel) << 16) | (GetGValue(sel) << 8) | GetBValue(sel);
  EXPECT_EQ(shot.Pixel(74, 44), want);
  EXPECT_NE(shot.Pixel(74, 44 + 30), want);
  owner.DestroyWindow();
  menu.Destroy();
  test::Init();
}

}  // namespace
