// The framework's finer points the program's kits lean on: reflections a
// control may share with its parent, owner-drawn menu items, the icon
// button's tooltip and menu, the balloon tip, and window scroll bars.
#include <set>
#include <string>
#include <vector>

#include "BtnST.h"
#include "PPToolTip.h"
#include "afxwin.h"
#include "commctrl.h"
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
  MENUITEMINFOW mi{sizeof mi};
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
  MENUITEMINFOW back{sizeof back};
  back.fMask = MIIM_DATA | MIIM_STRING;
  ASSERT_TRUE(colours->GetMenuItemInfo(32795, &back));
  EXPECT_EQ(back.dwItemData, 77u);
  EXPECT_EQ(back.cch, 2u);  // no buffer: the length
  mi.fMask = MIIM_ID;
  EXPECT_FALSE(colours->GetMenuItemInfo(40000, &mi));
  EXPECT_FALSE(colours->GetMenuItemInfo(3, &mi, TRUE));
}

}  // namespace
