// Controls through the framework: owner drawing, reflection, lists, combo
// boxes, menus, balloon tips, icon buttons and the rectangle tracker.
#include "afx_fixture.h"

namespace {

TEST_F(AfxTest, RectTrackerHitTestsTracksAndRubberBands) {
  CBoard board;
  ASSERT_TRUE(board.Make());
  CRectTracker t(CRect(50, 50, 150, 120), CRectTracker::dottedLine | CRectTracker::resizeOutside);
  t.m_nHandleSize = 5;
  struct Hit {
    CPoint pt;
    int hit;
  };
  for (Hit c :
       {Hit{{47, 47}, CRectTracker::hitTopLeft}, Hit{{152, 122}, CRectTracker::hitBottomRight},
        Hit{{97, 47}, CRectTracker::hitTop}, Hit{{100, 80}, CRectTracker::hitMiddle},
        Hit{{44, 80}, CRectTracker::hitNothing}, Hit{{150, 80}, CRectTracker::hitNothing}})
    EXPECT_EQ(t.HitTest(c.pt), c.hit) << c.pt.x << "," << c.pt.y;
  CRect truth;
  t.GetTrueRect(&truth);
  EXPECT_EQ(truth, CRect(45, 45, 155, 125));

  // Move by (30, 20) with the mouse, then the same drag cancelled by Escape.
  test::MoveTo(board.m_hWnd, {100, 80});
  test::WhenIdle([&] { test::MoveTo(board.m_hWnd, {130, 100}); });
  test::WhenIdle([&] { test::Release(); });
  test::Press();
  EXPECT_TRUE(t.Track(&board, CPoint(100, 80)));
  EXPECT_EQ(t.m_rect, CRect(80, 70, 180, 140));
  test::WhenIdle([&] { test::MoveTo(board.m_hWnd, {10, 10}); });
  test::WhenIdle([&] { test::Key(VK_ESCAPE); });
  EXPECT_FALSE(t.Track(&board, CPoint(100, 80)));
  EXPECT_EQ(t.m_rect, CRect(80, 70, 180, 140));
  EXPECT_EQ(GetCapture(), nullptr);

  // A band dragged up and to the left comes back normalised.
  test::WhenIdle([&] { test::MoveTo(board.m_hWnd, {20, 30}); });
  test::WhenIdle([&] { test::Release(); });
  test::MoveTo(board.m_hWnd, {250, 150});  // clear of the controls, which take the press
  test::Press();
  CRectTracker band;
  EXPECT_TRUE(band.TrackRubberBand(&board, CPoint(60, 70), FALSE));
  EXPECT_EQ(band.m_rect, CRect(20, 30, 60, 70));
}

// An owner-drawn button that draws itself when its parent leaves WM_DRAWITEM
// alone, and a parent that colours one static.
class CSelfDrawn : public CButton {
 public:
  std::vector<UINT> states;
  BOOL OnChildNotify(UINT msg, WPARAM, LPARAM lp, LRESULT* r) override {
    if (msg != WM_DRAWITEM) return FALSE;
    auto* di = reinterpret_cast<LPDRAWITEMSTRUCT>(lp);
    states.push_back(di->itemState & ODS_SELECTED);
    CDC::FromHandle(di->hDC)->FillSolidRect(&di->rcItem, RGB(0, 128, 0));
    return *r = TRUE, TRUE;
  }
};

class CPanel : public CWnd {
 public:
  BOOL Make(int w, int h) {
    return CreateEx(0, AfxRegisterWndClass(0), L"", WS_POPUP | WS_VISIBLE, CRect(0, 0, w, h),
                    nullptr, 0);
  }
  std::vector<std::pair<UINT, UINT>> commands;  // id, code
  BOOL OnCommand(WPARAM wp, LPARAM lp) override {
    commands.push_back({LOWORD(wp), HIWORD(wp)});
    return CWnd::OnCommand(wp, lp);
  }
};

TEST_F(AfxTest, DrawItemReflectsToTheChildAndControlsBehave) {
  CPanel panel;
  ASSERT_TRUE(panel.Make(400, 300));
  CSelfDrawn owner;
  ASSERT_TRUE(owner.Create(L"", WS_VISIBLE | BS_OWNERDRAW, CRect(0, 0, 40, 20), &panel, 1));
  CButton a, b, c;
  a.Create(L"A", WS_VISIBLE | WS_GROUP | BS_AUTORADIOBUTTON, CRect(0, 30, 80, 50), &panel, 2);
  b.Create(L"B", WS_VISIBLE | BS_AUTORADIOBUTTON, CRect(0, 50, 80, 70), &panel, 3);
  c.Create(L"C", WS_VISIBLE | WS_GROUP | BS_AUTOCHECKBOX, CRect(0, 70, 80, 90), &panel, 4);
  CStatic link;
  link.Create(L"link", WS_VISIBLE | SS_NOTIFY, CRect(100, 0, 160, 20), &panel, 5);
  CListBox list;
  list.Create(WS_VISIBLE | LBS_NOTIFY | LBS_SORT, CRect(200, 0, 300, 100), &panel, 6);
  CSliderCtrl slider;
  slider.Create(WS_VISIBLE, CRect(100, 200, 300, 220), &panel, 7);
  test::RunUntilIdle();
  EXPECT_EQ(test::SnapshotScreen().Pixel(5, 5), 0xFF008000u);  // drawn by the child object

  test::Press();  // the cursor starts at 0,0, over the owner-drawn button
  test::RunUntilIdle();
  test::Release();
  test::RunUntilIdle();  // input is routed when it comes: the capture must go first
  test::Click(a.m_hWnd, {5, 5});
  test::Click(c.m_hWnd, {5, 5});
  test::Click(b.m_hWnd, {5, 5});
  test::Click(link.m_hWnd, {5, 5});
  test::RunUntilIdle();
  EXPECT_EQ(owner.states.back(), 0u);
  EXPECT_NE(std::find(owner.states.begin(), owner.states.end(), UINT(ODS_SELECTED)),
            owner.states.end());           // drawn pressed while held
  EXPECT_EQ(a.GetCheck(), BST_UNCHECKED);  // B took the group
  EXPECT_EQ(b.GetCheck(), BST_CHECKED);
  EXPECT_EQ(c.GetCheck(), BST_CHECKED);  // another group
  using Cmd = std::pair<UINT, UINT>;
  EXPECT_EQ(
      panel.commands,
      (std::vector<Cmd>{
          {1, BN_CLICKED}, {2, BN_CLICKED}, {4, BN_CLICKED}, {3, BN_CLICKED}, {5, STN_CLICKED}}));

  panel.commands.clear();
  for (const wchar_t* s : {L"pear", L"apple", L"fig"}) list.AddString(s);
  CString first;
  list.GetText(0, first);
  EXPECT_EQ(first, L"apple");
  test::Click(list.m_hWnd, {5, 1 + 16 + 3});  // the second row
  test::RunUntilIdle();                       // the click gives it the focus
  test::Key(VK_DOWN);
  test::RunUntilIdle();
  EXPECT_EQ(list.GetCurSel(), 2);
  EXPECT_EQ(panel.commands, (std::vector<Cmd>{{6, LBN_SELCHANGE}, {6, LBN_SELCHANGE}}));

  slider.SetRange(0, 10);
  test::Spy spy(panel.m_hWnd, {WM_HSCROLL});
  test::Click(slider.m_hWnd, {101, 10});
  test::RunUntilIdle();
  EXPECT_EQ(slider.GetPos(), 5);
  EXPECT_GE(spy.Count(WM_HSCROLL), 2u);
}

TEST_F(AfxTest, ListControlKeepsRowsCellsAndSelection) {
  CPanel panel;
  ASSERT_TRUE(panel.Make(400, 300));
  CListCtrl lc;
  ASSERT_TRUE(lc.Create(WS_VISIBLE | LVS_REPORT | LVS_SINGLESEL, CRect(0, 0, 300, 200), &panel, 9));
  lc.InsertColumn(0, L"Name", LVCFMT_LEFT, 100);
  lc.InsertColumn(1, L"State", LVCFMT_LEFT, 100);
  EXPECT_EQ(lc.InsertItem(0, L"a.mp4"), 0);
  EXPECT_EQ(lc.InsertItem(1, L"b.mp4"), 1);
  EXPECT_EQ(lc.InsertItem(0, L"c.mp4"), 0);
  lc.SetItemText(2, 1, L"playing");
  lc.SetItemData(1, 42);
  EXPECT_EQ(lc.GetItemText(2, 1), L"playing");
  EXPECT_EQ(lc.GetItemText(2, 0), L"b.mp4");
  EXPECT_EQ(lc.GetItemData(1), 42u);
  EXPECT_EQ(lc.GetNextItem(-1, LVNI_SELECTED), -1);
  test::Click(lc.m_hWnd, {10, 18 + 16 * 2 + 4});
  test::RunUntilIdle();
  EXPECT_EQ(lc.GetNextItem(-1, LVNI_SELECTED), 2);
  lc.SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
  EXPECT_EQ(lc.GetNextItem(-1, LVNI_SELECTED), 0);  // single selection
  EXPECT_EQ(lc.GetNextItem(0, LVNI_SELECTED), -1);
  EXPECT_EQ(lc.GetItemCount(), 3);
}

// A control that handles its own notifications and colours.
class CSelfish : public CButton {
 public:
  std::vector<std::string> log;
  CBrush brush;
  UINT colorType = 0;  // also asked while the button paints

 protected:
  void OnClicked() { log.push_back("clicked"); }
  void OnClick(NMHDR* nm, LRESULT* r) {
    log.push_back("notify " + std::to_string(nm->idFrom));
    *r = 7;
  }
  HBRUSH CtlColor(CDC*, UINT type) {
    colorType = type;
    return HBRUSH(brush);
  }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CSelfish, CButton)
ON_CONTROL_REFLECT(BN_CLICKED, OnClicked)
ON_NOTIFY_REFLECT(NM_CLICK, OnClick)
ON_WM_CTLCOLOR_REFLECT()
END_MESSAGE_MAP()

// A parent that maps the clicks of control 2 too: the control's own
// reflection entry gets them first and eats them.
class CKeeper : public CWnd {
 public:
  int kept = 0;

 protected:
  void OnTwo() { ++kept; }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CKeeper, CWnd)
ON_BN_CLICKED(2, OnTwo)
END_MESSAGE_MAP()

TEST_F(AfxTest, ControlsTakeTheirNotificationsBeforeTheParentThroughReflection) {
  CKeeper parent;
  ASSERT_TRUE(parent.CreateEx(0, AfxRegisterWndClass(0), L"", WS_POPUP | WS_VISIBLE,
                              CRect(0, 0, 200, 100), nullptr, 0));
  CSelfish one, two;
  two.brush.CreateSolidBrush(RGB(1, 2, 3));
  ASSERT_TRUE(one.Create(L"1", WS_VISIBLE, CRect(0, 0, 50, 20), &parent, 1));
  ASSERT_TRUE(two.Create(L"2", WS_VISIBLE, CRect(0, 30, 50, 50), &parent, 2));
  test::Click(one.m_hWnd, {5, 5});
  test::Click(two.m_hWnd, {5, 5});
  test::RunUntilIdle();
  EXPECT_EQ(parent.kept, 0);
  EXPECT_EQ(two.log, (std::vector<std::string>{"clicked"}));

  NMHDR nm{one.m_hWnd, 1, NM_CLICK};
  EXPECT_EQ(parent.SendMessage(WM_NOTIFY, 1, LPARAM(&nm)), 7);
  nm.code = NM_DBLCLK;  // not in the control's map
  EXPECT_EQ(parent.SendMessage(WM_NOTIFY, 1, LPARAM(&nm)), 0);
  CClientDC dc(&two);
  two.colorType = 0;
  EXPECT_EQ(parent.SendMessage(WM_CTLCOLORBTN, WPARAM(dc.m_hDC), LPARAM(two.m_hWnd)),
            LRESULT(HBRUSH(two.brush)));
  EXPECT_EQ(two.colorType, UINT(CTLCOLOR_BTN));
  EXPECT_EQ(one.log, (std::vector<std::string>{"clicked", "notify 1"}));
}

TEST_F(AfxTest, ChecksRadioGroupsAndComboIndexExchangeWithTheirControls) {
  CWnd form;
  ASSERT_TRUE(form.CreateEx(0, AfxRegisterWndClass(0), L"", WS_POPUP | WS_VISIBLE,
                            CRect(0, 0, 200, 200), nullptr, 0));
  CButton other, r0, r1, r2, check;
  other.Create(L"o", WS_VISIBLE | WS_GROUP | BS_AUTORADIOBUTTON, CRect(0, 0, 9, 9), &form, 9);
  r0.Create(L"0", WS_VISIBLE | WS_GROUP | BS_AUTORADIOBUTTON, CRect(0, 10, 9, 19), &form, 10);
  r1.Create(L"1", WS_VISIBLE | BS_AUTORADIOBUTTON, CRect(0, 20, 9, 29), &form, 11);
  r2.Create(L"2", WS_VISIBLE | BS_AUTORADIOBUTTON, CRect(0, 30, 9, 39), &form, 12);
  check.Create(L"c", WS_VISIBLE | WS_GROUP | BS_AUTOCHECKBOX, CRect(0, 40, 9, 49), &form, 13);
  CComboBox combo;
  combo.Create(WS_VISIBLE | CBS_DROPDOWNLIST, CRect(20, 0, 120, 100), &form, 14);
  for (LPCWSTR s : {L"a", L"b", L"c"}) combo.AddString(s);
  other.SetCheck(BST_CHECKED);

  auto exchange = [&](bool save, int radio, int checked, int index) {
    CDataExchange dx(&form, save);
    DDX_Radio(&dx, 10, radio);
    DDX_Check(&dx, 13, checked);
    DDX_CBIndex(&dx, 14, index);
    return std::vector<int>{radio, checked, index};
  };
  exchange(false, 2, BST_CHECKED, 1);
  EXPECT_EQ((std::vector<int>{r0.GetCheck(), r1.GetCheck(), r2.GetCheck(), check.GetCheck(),
                              combo.GetCurSel()}),
            (std::vector<int>{0, 0, 1, 1, 1}));
  EXPECT_EQ(other.GetCheck(), BST_CHECKED);  // another group
  test::Click(r1.m_hWnd, {2, 2});
  test::Click(check.m_hWnd, {2, 2});
  combo.SetCurSel(2);
  test::RunUntilIdle();
  EXPECT_EQ(exchange(true, 99, 99, 99), (std::vector<int>{1, BST_UNCHECKED, 2}));
  exchange(false, -1, BST_UNCHECKED, -1);
  EXPECT_EQ(exchange(true, 99, 99, 99), (std::vector<int>{-1, BST_UNCHECKED, -1}));
  // A group entered past its first button counts from there.
  r2.SetCheck(BST_CHECKED);
  CDataExchange dx(&form, TRUE);
  int from11 = 99;
  DDX_Radio(&dx, 11, from11);
  EXPECT_EQ(from11, 1);
}

TEST_F(AfxTest, BalloonTipShowsAtItsPointOnTheScreenAndGoesAway) {
  CBoard board;
  ASSERT_TRUE(board.Make());
  CPPToolTip tip;
  ASSERT_TRUE(tip.Create(&board));
  EXPECT_FALSE(tip.IsShown());
  HWND focus = ::GetFocus();
  CPoint at(100, 60);
  tip.ShowHelpTooltip(&at, L"输入内容不能为空！");
  test::RunUntilIdle();
  ASSERT_TRUE(tip.IsShown());
  EXPECT_EQ(::GetFocus(), focus);  // typing goes on where it was
  CRect r;
  tip.GetWindowRect(&r);
  EXPECT_EQ(r.TopLeft(), CPoint(88, 60));
  EXPECT_GT(r.Width(), 40);
  EXPECT_EQ(test::SnapshotScreen().Pixel(r.right - 2, r.top + 2), 0xFFFFFFE1u);  // over the board

  test::Advance(4999);
  test::RunUntilIdle();
  EXPECT_TRUE(tip.IsShown());
  test::Advance(1);
  test::RunUntilIdle();
  EXPECT_FALSE(tip.IsShown());

  // Near the screen's corner the tip moves in; shown until hidden.
  tip.SetDelayTime(TTDT_AUTOPOP, 0);
  CPoint corner(GetSystemMetrics(SM_CXSCREEN) - 1, GetSystemMetrics(SM_CYSCREEN) - 1);
  tip.ShowHelpTooltip(&corner, L"文字长度不应超过255！");
  tip.GetWindowRect(&r);
  EXPECT_EQ(r.BottomRight(), CPoint(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)));
  test::Advance(60000);
  test::RunUntilIdle();
  EXPECT_TRUE(tip.IsShown());
  tip.HideTooltip();
  EXPECT_FALSE(tip.IsShown());
  tip.ShowHelpTooltip(&at, L"x");
  board.DestroyWindow();  // the tip goes with its parent
  EXPECT_EQ(tip.m_hWnd, nullptr);
}

struct CQrOwner : CButtonSTHoverOwner {
  std::vector<int> shows;
  void ShowHideQRCodeDlg(int cmd) override { shows.push_back(cmd); }
};

TEST_F(AfxTest, IconButtonPaintsItsHoverColoursAndTellsItsHoverOwner) {
  CBoard board;
  ASSERT_TRUE(board.Make());
  CButtonST wechat, plain;
  ASSERT_TRUE(wechat.Create(L"", WS_VISIBLE | BS_PUSHBUTTON, CRect(100, 100, 140, 130), &board, 1));
  ASSERT_TRUE(plain.Create(L"", WS_VISIBLE, CRect(150, 100, 190, 130), &board, 2));
  for (CButtonST* b : {&wechat, &plain}) {
    b->SetColor(CButtonST::BTNST_COLOR_BK_OUT, RGB(0, 0, 200));
    b->SetColor(CButtonST::BTNST_COLOR_BK_IN, RGB(0, 200, 0));
  }
  CQrOwner owner;
  wechat.SetHoverOwner(&owner, true);
  HBITMAP dot = CreateBitmap(2, 2, 1, 32, nullptr);  // black, drawn in the middle
  wechat.SetBitmaps(dot, RGB(255, 0, 255), dot, RGB(255, 0, 255));
  // The pointer is where the test put it when a move is handled: one at a time.
  auto move = [&](int x, int y) {
    test::MoveTo(board.m_hWnd, {x, y});
    test::RunUntilIdle();
  };
  move(5, 150);
  auto shot = test::SnapshotScreen();
  EXPECT_EQ(shot.Pixel(102, 102), 0xFF0000C8u);
  EXPECT_EQ(shot.Pixel(120, 115), 0xFF000000u);

  move(110, 110);
  EXPECT_TRUE(wechat.IsHovering());
  EXPECT_EQ(test::SnapshotScreen().Pixel(102, 102), 0xFF00C800u);
  move(112, 112);  // still over it: no second word
  move(160, 110);  // onto the button without an owner
  EXPECT_FALSE(wechat.IsHovering());
  EXPECT_TRUE(plain.IsHovering());
  move(5, 5);
  EXPECT_EQ(owner.shows, (std::vector<int>{SW_SHOW, SW_HIDE}));
  wechat.SetHoverOwner(&owner, false);
  move(110, 110);
  EXPECT_EQ(owner.shows.size(), 2u);
}

TEST_F(AfxTest, ComboBoxDropsAListThatPicksWithoutTakingTheFocus) {
  CPanel panel;
  ASSERT_TRUE(panel.Make(300, 200));
  CComboBox combo;
  ASSERT_TRUE(
      combo.Create(WS_VISIBLE | WS_VSCROLL | CBS_DROPDOWNLIST, CRect(10, 10, 110, 30), &panel, 14));
  // The scroll bar is the list's: the box keeps its whole width.
  CRect client;
  combo.GetClientRect(&client);
  EXPECT_EQ(client.Width(), 100);
  for (LPCWSTR s : {L"480p", L"720p", L"1080p"}) combo.AddString(s);
  combo.SetCurSel(0);
  auto dropList = [] { return FindWindowW(L"ComboLBox", nullptr); };

  test::Click(combo.m_hWnd, {5, 5});
  test::RunUntilIdle();
  HWND list = dropList();
  ASSERT_NE(list, nullptr);
  EXPECT_TRUE(IsWindowVisible(list));
  CRect lr;
  ::GetWindowRect(list, &lr);
  EXPECT_EQ(lr.TopLeft(), CPoint(10, 30));  // under the box, as wide
  EXPECT_EQ(lr.Width(), 100);
  EXPECT_EQ(::SendMessageW(list, LB_GETCOUNT, 0, 0), 3);

  int itemH = int(::SendMessageW(list, LB_GETITEMHEIGHT, 0, 0));
  panel.commands.clear();
  test::Click(list, {5, 1 + itemH + itemH / 2});  // the second row
  test::RunUntilIdle();
  EXPECT_EQ(combo.GetCurSel(), 1);
  EXPECT_EQ(::GetFocus(), combo.m_hWnd);
  EXPECT_EQ(dropList(), nullptr);
  EXPECT_EQ(panel.commands,
            (std::vector<std::pair<UINT, UINT>>{{14, CBN_SELCHANGE}, {14, CBN_CLOSEUP}}));

  // Keys move the row in the open list; the box going closes its list.
  combo.ShowDropDown(TRUE);
  test::Key(VK_DOWN);
  test::RunUntilIdle();
  ASSERT_NE(dropList(), nullptr);
  EXPECT_EQ(::SendMessageW(dropList(), LB_GETCURSEL, 0, 0), 2);
  combo.DestroyWindow();
  EXPECT_EQ(dropList(), nullptr);
}

TEST_F(AfxTest, SubmenusOpenBesideTheirRowByPointerAndKeys) {
  CBoard main;
  ASSERT_TRUE(main.Make());
  CMenu menu, widths;
  menu.CreatePopupMenu();
  widths.CreatePopupMenu();
  widths.AppendMenu(MF_STRING, 21, L"Thin");
  widths.AppendMenu(MF_STRING, 22, L"Thick");
  menu.AppendMenu(MF_STRING, 11, L"Pen");
  menu.AppendMenu(MF_POPUP, UINT_PTR(widths.m_hMenu), L"Width");
  menu.AppendMenu(MF_STRING, 13, L"Clear");
  // A menu window under the screen point.
  auto menuAt = [](POINT pt) {
    wchar_t cls[16] = L"";
    GetClassNameW(WindowFromPoint(pt), cls, 16);
    return std::wstring(cls) == L"#32768";
  };
  // Rows are 20 px from y 2: "Width" at menu y 22..42; its submenu opens
  // to the right, its first row level with "Width".
  bool shown = false;
  test::WhenIdle([] { test::MoveTo(POINT{110, 130}); });
  test::WhenIdle([&] {
    shown = menuAt(POINT{290, 152});
    test::MoveTo(POINT{290, 152});
  });
  test::WhenIdle([] { test::Click(POINT{290, 152}); });  // "Thick"
  EXPECT_EQ(menu.TrackPopupMenu(TPM_RETURNCMD, 100, 100, &main), 22);
  EXPECT_TRUE(shown);
  EXPECT_FALSE(menuAt(POINT{290, 152}));

  // Right opens, Left closes, Escape leaves the top menu open.
  for (UINT k : {VK_DOWN, VK_DOWN, VK_RIGHT, VK_LEFT, VK_RIGHT, VK_ESCAPE, VK_DOWN, VK_RETURN})
    test::WhenIdle([k] { test::Key(k); });
  EXPECT_EQ(menu.TrackPopupMenu(TPM_RETURNCMD, 100, 100, &main), 13);
  test::WhenIdle([] { test::Key(VK_DOWN); });
  test::WhenIdle([] { test::Key(VK_DOWN); });
  test::WhenIdle([] { test::Key(VK_RETURN); });  // opens, first row hot
  test::WhenIdle([] { test::Key(VK_RETURN); });
  EXPECT_EQ(menu.TrackPopupMenu(TPM_RETURNCMD, 100, 100, &main), 21);
}

TEST_F(AfxTest, ListControlScrollsWholeRowsAndClicksFollowTheView) {
  CPanel panel;
  ASSERT_TRUE(panel.Make(400, 300));
  CListCtrl lc;
  // A header of 18 px and four rows of 16 px.
  ASSERT_TRUE(
      lc.Create(WS_VISIBLE | LVS_REPORT | LVS_SINGLESEL, CRect(0, 0, 300, 18 + 16 * 4), &panel, 9));
  lc.InsertColumn(0, L"Name", LVCFMT_LEFT, 100);
  for (int i = 0; i < 10; ++i) lc.InsertItem(i, std::to_wstring(i).c_str());
  EXPECT_EQ(lc.GetCountPerPage(), 4);
  EXPECT_TRUE(lc.EnsureVisible(9, FALSE));  // the last row: the last page
  EXPECT_EQ(lc.GetTopIndex(), 6);
  EXPECT_TRUE(lc.EnsureVisible(7, FALSE));  // already shown: no move
  EXPECT_EQ(lc.GetTopIndex(), 6);
  CRect r;
  lc.GetItemRect(7, &r);
  EXPECT_EQ(r.top, 18 + 16);
  test::Click(lc.m_hWnd, {10, 18 + 4});
  test::RunUntilIdle();
  EXPECT_EQ(lc.GetNextItem(-1, LVNI_SELECTED), 6);

  lc.SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), 0);  // three rows up
  EXPECT_EQ(lc.GetTopIndex(), 3);
  lc.Scroll(CSize(0, 16 * 100));
  EXPECT_EQ(lc.GetTopIndex(), 6);
  lc.EnsureVisible(1, FALSE);
  EXPECT_EQ(lc.GetTopIndex(), 1);
  lc.EnsureVisible(9, FALSE);
  for (int i = 9; i >= 3; --i) lc.DeleteItem(i);  // three rows left: all shown
  EXPECT_EQ(lc.GetTopIndex(), 0);
}

}  // namespace

TEST_F(AfxTest, OneLineStaticEndsACutTextInAnEllipsisOnlyWhenAsked) {
  CPanel panel;
  ASSERT_TRUE(panel.Make(400, 100));
  // The last column with ink (darker than the face), -1 for none.
  auto lastInk = [](const test::Image& img) {
    int last = -1;
    for (int x = 0; x < img.width; ++x)
      for (int y = 0; y < img.height; ++y)
        if ((img.Pixel(x, y) & 0xFF) < 128) last = x;
    return last;
  };
  struct Case {
    const wchar_t* text;
    bool differs;  // the ellipsis changes the picture
  };
  for (Case c :
       {Case{L"https://live.example/watch?room=u1_r1&from=share", true}, Case{L"short", false}}) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.text)));
    CStatic plain, ellipsis;
    plain.Create(c.text, WS_VISIBLE | SS_LEFTNOWORDWRAP, CRect(0, 0, 120, 20), &panel, 1);
    ellipsis.Create(c.text, WS_VISIBLE | SS_LEFTNOWORDWRAP | SS_ENDELLIPSIS, CRect(0, 30, 120, 50),
                    &panel, 2);
    test::RunUntilIdle();
    test::Image a = test::Snapshot(plain.m_hWnd), b = test::Snapshot(ellipsis.m_hWnd);
    EXPECT_EQ(a.rgba != b.rgba, c.differs);
    EXPECT_GE(lastInk(b), 0);
    EXPECT_LT(lastInk(b), 120);
    plain.DestroyWindow();
    ellipsis.DestroyWindow();
  }
}
