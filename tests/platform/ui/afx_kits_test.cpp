// The framework's finer points the program's kits lean on: reflections a
// control may share with its parent, owner-drawn menu items, the icon
// button's tooltip and menu, the balloon tip, and window scroll bars.
#include <sys/stat.h>

#include <set>
#include <string>
#include <vector>

#include "BtnST.h"
#include "PPToolTip.h"
#include "afxwin.h"
#include "commctrl.h"
#include "temp_home.h"
#include "ui_fixture.h"

namespace {

using KitsTest = UiTest;

// A top-level frame for the controls under test; logs what reaches its map.
class CHost : public CWnd {
 public:
  std::vector<std::string> log;
  BOOL Make(CRect r = CRect(0, 0, 400, 300)) {
    return CreateEx(0, AfxRegisterWndClass(0, LoadCursorW(nullptr, IDC_ARROW)), L"host",
                    WS_POPUP | WS_VISIBLE, r, nullptr, 0);
  }

 protected:
  void OnOne() { log.push_back("parent clicked"); }
  void OnNotified(NMHDR*, LRESULT* r) {
    log.push_back("parent notified");
    *r = 5;
  }
  BOOL OnCommand(WPARAM wp, LPARAM lp) override {
    if (HIWORD(wp) == 0 && lp == 0) log.push_back("command " + std::to_string(LOWORD(wp)));
    return CWnd::OnCommand(wp, lp);
  }
  LRESULT OnMenuCallback(WPARAM wp, LPARAM lp) {
    log.push_back(std::string("callback ") + (IsMenu(HMENU(wp)) ? "menu " : "none ") +
                  std::to_string(lp));
    return 0;
  }
  DECLARE_MESSAGE_MAP()
};
constexpr UINT WM_MENU_CALLBACK = WM_USER + 8;
BEGIN_MESSAGE_MAP(CHost, CWnd)
ON_BN_CLICKED(1, OnOne)
ON_NOTIFY(NM_CLICK, 1, OnNotified)
ON_MESSAGE(WM_MENU_CALLBACK, OnMenuCallback)
END_MESSAGE_MAP()

// A button whose _EX handlers keep the notification or pass it on.
class CSharing : public CButton {
 public:
  std::vector<std::string>* log = nullptr;
  BOOL keep = FALSE;

 protected:
  BOOL OnClicked() {
    log->push_back("child clicked");
    return keep;
  }
  BOOL OnClick(NMHDR*, LRESULT* r) {
    log->push_back("child notified");
    *r = 9;
    return keep;
  }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CSharing, CButton)
ON_CONTROL_REFLECT_EX(BN_CLICKED, OnClicked)
ON_NOTIFY_REFLECT_EX(NM_CLICK, OnClick)
END_MESSAGE_MAP()

TEST_F(KitsTest, ExReflectionsReachTheControlFirstAndMayLetTheParentHandleThemToo) {
  struct Case {
    BOOL keep;
    std::vector<std::string> log;
    LRESULT notifyResult;
  };
  for (const Case& c :
       {Case{FALSE, {"child clicked", "parent clicked", "child notified", "parent notified"}, 5},
        Case{TRUE, {"child clicked", "child notified"}, 9}}) {
    CHost host;
    ASSERT_TRUE(host.Make());
    CSharing button;
    button.log = &host.log;
    button.keep = c.keep;
    ASSERT_TRUE(button.Create(L"b", WS_VISIBLE, CRect(10, 10, 60, 30), &host, 1));
    test::Click(button.m_hWnd, {5, 5});
    test::RunUntilIdle();
    NMHDR nm{button.m_hWnd, 1, NM_CLICK};
    EXPECT_EQ(host.SendMessage(WM_NOTIFY, 1, LPARAM(&nm)), c.notifyResult);
    EXPECT_EQ(host.log, c.log) << "keep " << c.keep;
  }
}

// An owner that measures its menu items from their data (the height) and
// paints each in a colour of its own; it notes what it was asked.
class COwner : public CHost {
 public:
  std::vector<std::string> asked;
  std::set<UINT> grayed;

 protected:
  void OnMeasureItem(int, LPMEASUREITEMSTRUCT mi) {
    asked.push_back("measure " + std::to_string(mi->itemID));
    mi->itemWidth = 100;
    mi->itemHeight = UINT(mi->itemData);
  }
  void OnDrawItem(int, LPDRAWITEMSTRUCT di) {
    if (di->CtlType != ODT_MENU) return;
    if (di->itemState & ODS_SELECTED) asked.push_back("draw " + std::to_string(di->itemID));
    if (di->itemState & ODS_GRAYED) grayed.insert(di->itemID);
    CDC* dc = CDC::FromHandle(di->hDC);
    dc->FillSolidRect(&di->rcItem, di->itemState & ODS_SELECTED ? RGB(0, 0, 255) : RGB(0, 255, 0));
  }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(COwner, CHost)
ON_WM_MEASUREITEM()
ON_WM_DRAWITEM()
END_MESSAGE_MAP()

TEST_F(KitsTest, OwnerDrawnMenuItemsAreMeasuredAndDrawnByTheOwner) {
  COwner owner;
  ASSERT_TRUE(owner.Make());
  CMenu menu;
  menu.CreatePopupMenu();
  // Heights 30, 10 and 40 px from y 2; the middle one greyed.
  menu.AppendMenu(MF_OWNERDRAW, 31, reinterpret_cast<LPCWSTR>(30));
  menu.AppendMenu(MF_OWNERDRAW | MF_GRAYED, 32, reinterpret_cast<LPCWSTR>(10));
  menu.AppendMenu(MF_STRING, 33, L"later");
  menu.ModifyMenu(2, MF_BYPOSITION | MF_OWNERDRAW, 33, reinterpret_cast<LPCWSTR>(40));
  uint32_t hotPixel = 0, coldPixel = 0;
  CRect box;
  test::WhenIdle([&] { test::MoveTo(POINT{150, 160}); });  // over the third
  test::WhenIdle([&] {
    auto shot = test::SnapshotScreen();
    hotPixel = shot.Pixel(150, 160);
    coldPixel = shot.Pixel(150, 110);
    ::GetWindowRect(::WindowFromPoint(POINT{150, 160}), &box);
  });
  test::WhenIdle([] { test::Click(POINT{150, 160}); });
  EXPECT_EQ(menu.TrackPopupMenu(TPM_RETURNCMD, 100, 100, &owner), 33);
  EXPECT_EQ(box, CRect(100, 100, 204, 184));  // 100 wide plus the frame; 80 high plus it
  EXPECT_EQ(hotPixel, 0xFF0000FFu);
  EXPECT_EQ(coldPixel, 0xFF00FF00u);
  EXPECT_EQ(owner.asked,
            (std::vector<std::string>{"measure 31", "measure 32", "measure 33", "draw 33"}));
  EXPECT_EQ(owner.grayed, std::set<UINT>{32});
}

TEST_F(KitsTest, MenuItemInfoReadsAndChangesItemsAndMenusLoadFromTemplates) {
  winui::RegisterMenuTemplate({532,
                               {{0,
                                 0,
                                 L"颜色选择",
                                 {{MF_STRING, 32795, L"红色"},
                                  {MF_SEPARATOR, 0, L""},
                                  {MF_STRING | MF_CHECKED, 32796, L"绿色"}}}}});
  CMenu bar;
  ASSERT_TRUE(bar.LoadMenu(532));
  EXPECT_FALSE(CMenu().LoadMenu(533));
  CMenu* colours = bar.GetSubMenu(0);
  ASSERT_NE(colours, nullptr);
  ASSERT_EQ(colours->GetMenuItemCount(), 3);
  wchar_t text[8];
  MENUITEMINFOW mi{};
  mi.cbSize = sizeof mi;
  mi.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_ID | MIIM_STRING | MIIM_SUBMENU | MIIM_DATA;
  mi.dwTypeData = text;
  mi.cch = 8;
  ASSERT_TRUE(colours->GetMenuItemInfo(2, &mi, TRUE));
  EXPECT_EQ(std::wstring(text), L"绿色");
  EXPECT_EQ(mi.cch, 2u);
  EXPECT_EQ(mi.wID, 32796u);
  EXPECT_EQ(mi.fState, UINT(MFS_CHECKED));
  EXPECT_EQ(mi.hSubMenu, nullptr);
  mi.fMask = MIIM_FTYPE;
  ASSERT_TRUE(colours->GetMenuItemInfo(1, &mi, TRUE));
  EXPECT_EQ(mi.fType, UINT(MFT_SEPARATOR));

  // Owner-drawn with data by command; the text stays for the owner to read.
  mi.fMask = MIIM_FTYPE | MIIM_DATA | MIIM_STATE;
  mi.fType = MFT_OWNERDRAW;
  mi.fState = MFS_GRAYED;
  mi.dwItemData = 77;
  ASSERT_TRUE(colours->SetMenuItemInfo(32795, &mi));
  EXPECT_EQ(GetMenuState(*colours, 32795, MF_BYCOMMAND) & (MF_OWNERDRAW | MF_GRAYED),
            UINT(MF_OWNERDRAW | MF_GRAYED));
  MENUITEMINFOW back{};
  back.cbSize = sizeof back;
  back.fMask = MIIM_DATA | MIIM_STRING;
  ASSERT_TRUE(colours->GetMenuItemInfo(32795, &back));
  EXPECT_EQ(back.dwItemData, 77u);
  EXPECT_EQ(back.cch, 2u);  // no buffer: the length
  mi.fMask = MIIM_ID;
  EXPECT_FALSE(colours->GetMenuItemInfo(40000, &mi));
  EXPECT_FALSE(colours->GetMenuItemInfo(3, &mi, TRUE));
}

// Every character 8 px wide and 16 px high, so text positions are known.
void UseFixedFont() {
  test::InitOptions o;
  o.fixedFont = {8, 16, 16};
  test::Init(o);
}

// The top-level window under a screen point, and whether it is a tip.
HWND TopAt(POINT pt) { return GetAncestor(WindowFromPoint(pt), GA_ROOT); }

TEST_F(KitsTest, IconButtonTooltipComesWhenThePointerRestsAndGoesWhenItLeavesOrPresses) {
  CHost host;
  ASSERT_TRUE(host.Make());
  CButtonST button;
  ASSERT_TRUE(button.Create(L"", WS_VISIBLE, CRect(100, 100, 140, 130), &host, 1));
  button.SetTooltipText(L"设置颜色");
  auto move = [](POINT pt) {
    test::MoveTo(pt);
    test::RunUntilIdle();
  };
  auto rest = [] { test::Advance(1000); };

  move({110, 110});
  EXPECT_FALSE(button.IsTooltipShown());  // not while the pointer passes
  rest();
  ASSERT_TRUE(button.IsTooltipShown());
  HWND tip = TopAt({112, 132});  // just under the pointer
  EXPECT_NE(tip, host.m_hWnd);
  EXPECT_NE(GetWindowLongW(tip, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
  move({5, 5});
  EXPECT_FALSE(button.IsTooltipShown());

  move({110, 110});
  rest();
  ASSERT_TRUE(button.IsTooltipShown());
  test::Press();
  test::RunUntilIdle();
  EXPECT_FALSE(button.IsTooltipShown());
  test::Release();
  move({5, 5});

  struct Case {
    const wchar_t* text;
    BOOL activate;
  };
  for (Case c : {Case{L"", TRUE}, Case{L"设置颜色", FALSE}}) {
    button.SetTooltipText(c.text, c.activate);
    move({110, 110});
    rest();
    EXPECT_FALSE(button.IsTooltipShown()) << c.activate;
    move({5, 5});
  }
  button.ActivateTooltip();
  move({110, 110});
  rest();
  EXPECT_TRUE(button.IsTooltipShown());
  button.DestroyWindow();  // the tip goes with the button
  EXPECT_EQ(TopAt({112, 132}), host.m_hWnd);
}

TEST_F(KitsTest, IconButtonTooltipKeepsOffWhatItsPressOpenedAndGoesWithItsWindow) {
  CHost host, popup;
  ASSERT_TRUE(host.Make());
  CButtonST button;
  ASSERT_TRUE(button.Create(L"", WS_VISIBLE, CRect(100, 100, 140, 130), &host, 1));
  button.SetTooltipText(L"共享");
  auto move = [](POINT pt) {
    test::MoveTo(pt);
    test::RunUntilIdle();
  };
  auto rest = [] { test::Advance(1000); };

  // Clicked before the pointer has rested: the click opens a popup right
  // under the button, where the tip would go; the rest that follows brings
  // no tip over it.
  move({110, 110});
  test::Click(POINT{110, 110});
  test::RunUntilIdle();
  ASSERT_TRUE(popup.Make(CRect(90, 130, 300, 260)));
  rest();
  EXPECT_FALSE(button.IsTooltipShown());
  EXPECT_EQ(TopAt({112, 140}), popup.m_hWnd);
  popup.DestroyWindow();
  // Once the pointer has left and come back, the tip comes again.
  move({5, 5});
  move({110, 110});
  rest();
  ASSERT_TRUE(button.IsTooltipShown());

  // The tool's window hidden, or gone, under a pointer that stays put: the
  // tip goes with it.
  host.ShowWindow(SW_HIDE);
  test::RunUntilIdle();
  EXPECT_FALSE(button.IsTooltipShown());
  host.ShowWindow(SW_SHOW);
  move({5, 5});
  move({110, 110});
  rest();
  ASSERT_TRUE(button.IsTooltipShown());
  CPPToolTip balloon;
  ASSERT_TRUE(balloon.Create(&button));
  CPoint at(300, 20);
  balloon.ShowHelpTooltip(&at, L"停止共享");
  test::RunUntilIdle();
  ASSERT_TRUE(balloon.IsShown());
  button.ShowWindow(SW_HIDE);
  test::RunUntilIdle();
  EXPECT_FALSE(balloon.IsShown());
  EXPECT_FALSE(button.IsTooltipShown());
}

TEST_F(KitsTest, BalloonGoesOnAPressAnywhereAndShowsItsIcon) {
  testsupport::TempHome home;
  CHost host, other;
  ASSERT_TRUE(host.Make());
  ASSERT_TRUE(other.Make(CRect(500, 0, 700, 200)));
  CPPToolTip tip;
  ASSERT_TRUE(tip.Create(&host));
  CPoint at(100, 60);
  // Presses elsewhere, on the tip itself, or relayed by a window's
  // pre-translate step all dismiss it.
  std::vector<std::function<void()>> presses = {
      [] {
        test::Click(POINT{600, 100});
      },
      [] {
        test::Click(POINT{100, 70});
      },
      [&] {
        MSG m{host.m_hWnd, WM_RBUTTONDOWN, 0, 0, 0, {}};
        tip.RelayEvent(&m);
      },
  };
  for (size_t i = 0; i < presses.size(); ++i) {
    tip.ShowHelpTooltip(&at, L"请设置正确答案！");
    test::RunUntilIdle();
    ASSERT_TRUE(tip.IsShown());
    presses[i]();
    test::RunUntilIdle();
    EXPECT_FALSE(tip.IsShown()) << i;
  }

  // A 16 x 16 icon to the left of the text, the text moved along.
  test::Image red{16, 16, std::vector<uint8_t>(16 * 16 * 4)};
  for (size_t p = 0; p < red.rgba.size(); p += 4) red.rgba[p] = 255, red.rgba[p + 3] = 255;
  std::string path = home.path() + "/warn.png";
  ASSERT_TRUE(red.SavePng(path));
  auto icon =
      static_cast<HICON>(LoadImageA(nullptr, path.c_str(), IMAGE_ICON, 0, 0, LR_LOADFROMFILE));
  ASSERT_NE(icon, nullptr);
  CRect plain, withIcon;
  tip.ShowHelpTooltip(&at, L"x");
  tip.GetWindowRect(&plain);
  tip.ShowHelpTooltip(&at, L"x", icon);
  test::RunUntilIdle();
  tip.GetWindowRect(&withIcon);
  EXPECT_EQ(withIcon.Width(), plain.Width() + 16 + 6);
  EXPECT_GE(withIcon.Height(), 16 + 12);
  EXPECT_EQ(test::SnapshotScreen().Pixel(withIcon.left + 6 + 8, withIcon.top + 6 + 8), 0xFFFF0000u);
  tip.HideTooltip();
  DestroyIcon(icon);
}

// A strip of three 16 x 16 images: red, green, blue, each with a magenta
// corner pixel that must not show.
void WriteColourStrip(const std::string& folder, UINT id) {
  test::Image strip{48, 16, std::vector<uint8_t>(48 * 16 * 4)};
  const uint8_t colours[3][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 48; ++x) {
      uint8_t* px = &strip.rgba[size_t(y * 48 + x) * 4];
      const uint8_t* c = colours[x / 16];
      bool corner = x % 16 == 0 && y == 0;
      px[0] = corner ? 255 : c[0], px[1] = corner ? 0 : c[1], px[2] = corner ? 255 : c[2];
      px[3] = 255;
    }
  mkdir((folder + "/bitmap").c_str(), 0755);
  strip.SavePng(folder + "/bitmap/" + std::to_string(id) + ".png");
}

// A 12 x 12 icon of one colour whose left half is fully transparent.
void WriteHalfIcon(const std::string& folder, UINT id, uint8_t r, uint8_t g, uint8_t b) {
  test::Image icon{12, 12, std::vector<uint8_t>(12 * 12 * 4)};
  for (int i = 0; i < 12 * 12; ++i) {
    uint8_t* px = &icon.rgba[size_t(i) * 4];
    px[0] = r, px[1] = g, px[2] = b, px[3] = (i % 12) < 6 ? 0 : 255;
  }
  mkdir((folder + "/icon").c_str(), 0755);
  icon.SavePng(folder + "/icon/" + std::to_string(id) + ".png");
}

TEST_F(KitsTest, IconButtonDrawsItsIconsCentredWithAlphaTheInOneWhileHovered) {
  testsupport::TempHome home;
  WriteHalfIcon(home.path(), 31, 255, 0, 0);
  WriteHalfIcon(home.path(), 32, 0, 255, 0);
  winui::gdi::SetResourceFolder(home.path());
  CHost host;
  ASSERT_TRUE(host.Make());
  CButtonST button;
  ASSERT_TRUE(button.Create(L"关闭", WS_VISIBLE, CRect(100, 100, 140, 130), &host, 1));
  EXPECT_EQ(button.SetIcon(33, 33), 1u);  // no such file
  ASSERT_EQ(button.SetIcon(31, 32), 0u);
  button.SetColor(CButtonST::BTNST_COLOR_BK_OUT, RGB(0, 0, 255));
  button.SetColor(CButtonST::BTNST_COLOR_BK_IN, RGB(0, 0, 255));
  button.SetWindowText(L"");
  test::RunUntilIdle();
  // The icon covers (114, 109)-(126, 121): its right half opaque, its left
  // half lets the background through.
  auto at = [](int x, int y) { return test::SnapshotScreen().Pixel(x, y); };
  EXPECT_EQ(at(123, 115), 0xFF00FF00u);
  EXPECT_EQ(at(116, 115), 0xFF0000FFu);
  test::MoveTo(POINT{110, 110});
  test::RunUntilIdle();
  EXPECT_EQ(at(123, 115), 0xFFFF0000u);
  ASSERT_EQ(button.SetIcon(32), 0u);  // one icon for both states
  test::RunUntilIdle();
  EXPECT_EQ(at(123, 115), 0xFF00FF00u);
  winui::gdi::SetResourceFolder("");
}

TEST_F(KitsTest, IconButtonMenuCallsBackTracksDrawsItsImagesAndThenReportsTheClick) {
  UseFixedFont();
  testsupport::TempHome home;
  WriteColourStrip(home.path(), 640);
  winui::gdi::SetResourceFolder(home.path());
  winui::RegisterMenuTemplate({600,
                               {{0,
                                 0,
                                 L"colours",
                                 {{MF_STRING, 41, L"Red"},
                                  {MF_SEPARATOR, 0, L""},
                                  {MF_STRING, 42, L"Green"},
                                  {MF_STRING, 43, L"Blue"}}}}});
  CHost host;
  ASSERT_TRUE(host.Make());
  CButtonST button;
  ASSERT_TRUE(button.Create(L"", WS_VISIBLE, CRect(100, 100, 140, 130), &host, 1));
  EXPECT_EQ(button.SetMenu(601, host.m_hWnd), 1u);
  ASSERT_EQ(button.SetMenu(600, host.m_hWnd, TRUE, 640), 0u);
  button.SetMenuCallback(host.m_hWnd, WM_MENU_CALLBACK, 7);

  // Rows of 22 px from y 2 under the button (screen 130): Red 132..154,
  // the separator to 161, Green 161..183, Blue 183..205. Images sit 5 px in
  // from the menu's left edge and 3 px down in their row.
  uint32_t red = 0, green = 0, blue = 0, corner = 0, magenta = 0xFFFF00FF;
  test::WhenIdle([&] {
    auto shot = test::SnapshotScreen();
    red = shot.Pixel(100 + 5 + 8, 132 + 3 + 8);
    green = shot.Pixel(100 + 5 + 8, 161 + 3 + 8);
    blue = shot.Pixel(100 + 5 + 8, 183 + 3 + 8);
    corner = shot.Pixel(100 + 5, 132 + 3);
  });
  test::WhenIdle([] { test::Click(POINT{150, 195}); });  // "Blue"
  test::Click(button.m_hWnd, {5, 5});
  test::RunUntilIdle();
  EXPECT_EQ(host.log,
            (std::vector<std::string>{"callback menu 7", "command 43", "parent clicked"}));
  EXPECT_EQ(red, 0xFFFF0000u);
  EXPECT_EQ(green, 0xFF00FF00u);
  EXPECT_EQ(blue, 0xFF0000FFu);
  EXPECT_NE(corner, magenta);

  // Dismissed: no command, the click still reaches the parent.
  host.log.clear();
  test::WhenIdle([] { test::Key(VK_ESCAPE); });
  test::Click(button.m_hWnd, {5, 5});
  test::RunUntilIdle();
  EXPECT_EQ(host.log, (std::vector<std::string>{"callback menu 7", "parent clicked"}));

  // Without a menu the button is a plain button.
  button.SetMenu(0, nullptr);
  host.log.clear();
  test::Click(button.m_hWnd, {5, 5});
  test::RunUntilIdle();
  EXPECT_EQ(host.log, (std::vector<std::string>{"parent clicked"}));
  winui::gdi::SetResourceFolder("");
}

TEST_F(KitsTest, MultiLineEditWrapsAtWordsAndMovesAndSelectsByRows) {
  UseFixedFont();  // 8 px a character: 11 fit in the 95 px a 100 px box writes in
  CHost host;
  ASSERT_TRUE(host.Make());
  CEdit wrapped, wide;
  ASSERT_TRUE(wrapped.Create(WS_VISIBLE | ES_MULTILINE, CRect(0, 0, 100, 80), &host, 5));
  ASSERT_TRUE(
      wide.Create(WS_VISIBLE | ES_MULTILINE | ES_AUTOHSCROLL, CRect(0, 100, 100, 180), &host, 6));
  struct Case {
    const wchar_t* text;
    int wrappedRows, wideRows;
  };
  for (Case c : {Case{L"alpha beta gamma delta", 2, 1},      // "alpha beta " | "gamma delta"
                 Case{L"abcdefghijklmnopqrstuvwxyz", 3, 1},  // a word longer than a row breaks
                 Case{L"alpha beta\r\ngamma", 2, 2}, Case{L"", 1, 1}}) {
    wrapped.SetWindowText(c.text);
    wide.SetWindowText(c.text);
    EXPECT_EQ(wrapped.GetLineCount(), c.wrappedRows) << c.text;
    EXPECT_EQ(wide.GetLineCount(), c.wideRows) << c.text;
  }

  wrapped.SetWindowText(L"alpha beta gamma delta");
  wrapped.SetFocus();
  auto sel = [&] {
    test::RunUntilIdle();
    int a, b;
    wrapped.GetSel(a, b);
    return std::vector<int>{a, b};
  };
  struct Step {
    UINT key;
    unsigned mods;
    std::vector<int> want;
  };
  const Step steps[] = {
      {VK_END, test::kCtrl, {22, 22}},
      {VK_HOME, test::kNone, {11, 11}},  // the second row's start
      {VK_UP, test::kNone, {0, 0}},
      {VK_END, test::kNone, {10, 10}},   // before the space that wraps
      {VK_DOWN, test::kNone, {21, 21}},  // the same column a row down
      {VK_UP, test::kShift, {10, 21}},   // selecting across the wrap
      {VK_HOME, test::kShift, {0, 21}},
  };
  for (const Step& st : steps) {
    test::Key(st.key, st.mods);
    EXPECT_EQ(sel(), st.want) << st.key;
  }
  test::Advance(1000);
  test::Click(wrapped.m_hWnd, {2 + 8 * 3 + 2, 2 + 16 + 4});  // "gam|ma" on the second row
  EXPECT_EQ(sel(), (std::vector<int>{14, 14}));
  // The second row starts at the left edge: "gamma" is drawn there.
  auto shot = test::Snapshot(wrapped.m_hWnd);
  int ink = 0;
  for (int x = 2; x < 2 + 8 * 5; ++x)
    if ((shot.Pixel(x, 2 + 16 + 8) & 0xFFFFFF) == 0) ++ink;
  EXPECT_GT(ink, 20);
}

}  // namespace
