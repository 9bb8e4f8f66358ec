#include <functional>
#include <string>
#include <vector>

#include "region.h"
#include "ui_fixture.h"
#include "winui/toplevels.h"

namespace {

using Log = std::vector<std::string>;

TEST_F(UiTest, CreationOrderAndVisibilityComeFromTheCreationStyle) {
  Log log;
  Handlers hs;
  hs.on[WM_NCCREATE] = [&](HWND h, WPARAM w, LPARAM l) {
    log.push_back(IsWindowVisible(h) ? "nccreate visible" : "nccreate");
    return DefWindowProcW(h, WM_NCCREATE, w, l);
  };
  hs.on[WM_CREATE] = [&](HWND h, WPARAM, LPARAM) {
    log.push_back(IsWindowVisible(h) ? "create visible" : "create");
    SetWindowLongW(h, GWL_STYLE, 0);  // a view that clears its style word must still show
    return 0;
  };
  hs.on[WM_NCCALCSIZE] = [&](HWND h, WPARAM w, LPARAM l) {
    log.push_back("nccalcsize");
    return DefWindowProcW(h, WM_NCCALCSIZE, w, l);
  };
  WindowSpec s;
  s.style = WS_POPUP | WS_VISIBLE | WS_BORDER;
  HWND h = Make(s, &hs);
  ASSERT_TRUE(h);
  EXPECT_EQ(log, (Log{"nccreate", "nccalcsize", "create"}));
  EXPECT_TRUE(IsWindowVisible(h));
  RECT cr;
  GetClientRect(h, &cr);
  EXPECT_EQ(cr.right, 98);  // the one-pixel border came off at creation
}

TEST_F(UiTest, CreationHookSeesTheHandleBeforeTheFirstMessage) {
  Log log;
  Handlers hs;
  hs.on[WM_NCCREATE] = [&](HWND h, WPARAM w, LPARAM l) {
    log.push_back("nccreate");
    return DefWindowProcW(h, WM_NCCREATE, w, l);
  };
  HWND hooked = nullptr;
  winui::SetCreationHook([&](HWND h, const CREATESTRUCTW& cs) {
    hooked = h;
    log.push_back("hook " + std::to_string(cs.cx));
  });
  WindowSpec s;
  s.rect = {0, 0, 40, 10};
  HWND h = Make(s, &hs);
  winui::SetCreationHook(nullptr);
  EXPECT_EQ(hooked, h);
  EXPECT_EQ(log, (Log{"hook 40", "nccreate"}));
}

TEST_F(UiTest, CreateReturningMinusOneDestroysAndHandlesGoStale) {
  Handlers fail;
  bool destroyed = false;
  fail.on[WM_CREATE] = [](HWND, WPARAM, LPARAM) -> LRESULT { return -1; };
  fail.on[WM_DESTROY] = [&](HWND, WPARAM, LPARAM) -> LRESULT {
    destroyed = true;
    return 0;
  };
  EXPECT_EQ(Make({}, &fail), nullptr);
  EXPECT_TRUE(destroyed);

  HWND a = Make({});
  ASSERT_TRUE(IsWindow(a));
  DestroyWindow(a);
  EXPECT_FALSE(IsWindow(a));
  HWND b = Make({});  // may reuse the slot; the old handle must stay dead
  EXPECT_TRUE(IsWindow(b));
  EXPECT_FALSE(IsWindow(a));
  EXPECT_NE(a, b);
  EXPECT_FALSE(SetWindowTextW(a, L"x"));
}

TEST_F(UiTest, DestroyReachesChildrenBeforeTheParentFinishes) {
  Log log;
  Handlers hp, hc;
  hp.Note(WM_DESTROY, &log, "parent destroy");
  hp.Note(WM_NCDESTROY, &log, "parent ncdestroy");
  hc.Note(WM_DESTROY, &log, "child destroy");
  hc.Note(WM_NCDESTROY, &log, "child ncdestroy");
  HWND p = Make({}, &hp);
  HWND c = Child(p, {0, 0, 10, 10}, 5, 0, &hc);
  DestroyWindow(p);
  EXPECT_EQ(log, (Log{"parent destroy", "child destroy", "child ncdestroy", "parent ncdestroy"}));
  EXPECT_FALSE(IsWindow(c));
}

TEST_F(UiTest, TreeGeometryAndIds) {
  WindowSpec s;
  s.rect = {100, 50, 400, 350};
  s.style = WS_POPUP | WS_VISIBLE | WS_BORDER;
  HWND top = Make(s);
  HWND a = Child(top, {10, 20, 60, 40}, 91001);
  HWND b = Child(top, {0, 0, 5, 5}, 2);
  EXPECT_EQ(GetDlgItem(top, 91001), a);  // the full 32-bit id finds the control
  EXPECT_EQ(GetDlgCtrlID(a), 91001);
  EXPECT_EQ(GetParent(a), top);
  EXPECT_EQ(GetAncestor(a, GA_ROOT), top);
  EXPECT_EQ(GetWindow(top, GW_CHILD), a);  // creation order is z-order from the top
  EXPECT_EQ(GetWindow(a, GW_HWNDNEXT), b);
  RECT wr;
  GetWindowRect(a, &wr);
  EXPECT_EQ(wr.left, 100 + 1 + 10);
  EXPECT_EQ(wr.top, 50 + 1 + 20);
  POINT pt{0, 0};
  ClientToScreen(a, &pt);
  EXPECT_EQ(pt.x, 111);
  ScreenToClient(top, &pt);
  EXPECT_EQ(pt.x, 10);
  // An owned popup: GetParent gives the owner, the tree does not hold it.
  WindowSpec o;
  o.parent = a;
  HWND pop = Make(o);
  EXPECT_EQ(GetWindow(pop, GW_OWNER), top);
  EXPECT_EQ(GetAncestor(pop, GA_PARENT), GetDesktopWindow());
  MoveWindow(a, 30, 30, 20, 20, TRUE);
  GetWindowRect(a, &wr);
  EXPECT_EQ(wr.left, 131);
  EXPECT_EQ(wr.right - wr.left, 20);
}

TEST_F(UiTest, CommandFromLargeControlIdCarriesTheLowWord) {
  std::vector<WORD> ids;
  Handlers hp;
  hp.on[WM_COMMAND] = [&](HWND, WPARAM w, LPARAM) -> LRESULT {
    ids.push_back(LOWORD(w));
    return 0;
  };
  HWND top = Make({}, &hp);
  for (int id : {91001, 130002, 200001}) {
    HWND c = Child(top, {0, 0, 5, 5}, id);
    SendMessageW(top, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(c), BN_CLICKED),
                 reinterpret_cast<LPARAM>(c));
  }
  EXPECT_EQ(ids, (std::vector<WORD>{25465, 64466, 3393}));
}

TEST_F(UiTest, TextStylesAndProps) {
  HWND h = Make({});
  SetWindowTextW(h, L"标题 caption");
  wchar_t buf[6];
  EXPECT_EQ(GetWindowTextW(h, buf, 6), 5);  // cut to fit, terminated
  EXPECT_EQ(std::wstring(buf), L"标题 ca");
  EXPECT_EQ(GetWindowTextLengthW(h), 10);
  LONG ex = GetWindowLongW(h, GWL_EXSTYLE);
  SetWindowLongW(h, GWL_EXSTYLE, (ex & ~WS_EX_APPWINDOW) | WS_EX_TOOLWINDOW | WS_EX_TRANSPARENT);
  EXPECT_EQ(GetWindowLongW(h, GWL_EXSTYLE) & WS_EX_TRANSPARENT, 0x20);
  SetPropW(h, L"k", reinterpret_cast<HANDLE>(7));
  EXPECT_EQ(GetPropW(h, L"k"), reinterpret_cast<HANDLE>(7));
  EXPECT_EQ(RemovePropW(h, L"k"), reinterpret_cast<HANDLE>(7));
  EXPECT_EQ(GetPropW(h, L"k"), nullptr);
}

TEST_F(UiTest, TopMostBandFocusActivationAndCapture) {
  Log log;
  Handlers ha, hb;
  ha.on[WM_ACTIVATE] = [&](HWND h, WPARAM w, LPARAM l) {
    log.push_back(LOWORD(w) ? "a active" : "a inactive");
    return DefWindowProcW(h, WM_ACTIVATE, w, l);
  };
  ha.Note(WM_CAPTURECHANGED, &log, "a lost capture");
  WindowSpec ts;
  ts.exStyle = WS_EX_TOPMOST | WS_EX_TOOLWINDOW;
  HWND topmost = Make(ts);
  HWND a = Make({}, &ha);
  HWND b = Make({}, &hb);
  EXPECT_EQ(GetTopWindow(nullptr), topmost);  // normal windows stay below the band
  EXPECT_EQ(GetActiveWindow(), b);
  EXPECT_EQ(GetWindow(topmost, GW_HWNDNEXT), b);
  SetActiveWindow(a);
  EXPECT_EQ(GetFocus(), a);
  SetCapture(a);
  SetCapture(b);
  EXPECT_EQ(GetCapture(), b);
  SetActiveWindow(b);
  EXPECT_EQ(log, (Log{"a active", "a inactive", "a active", "a lost capture", "a inactive"}));
  SetWindowPos(a, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  EXPECT_EQ(GetTopWindow(nullptr), a);
  EXPECT_EQ(GetWindow(a, GW_HWNDNEXT), topmost);
}

TEST_F(UiTest, ShowHideRestoreAndEnable) {
  WindowSpec s;
  s.style = WS_POPUP;
  HWND h = Make(s);
  EXPECT_FALSE(IsWindowVisible(h));
  EXPECT_FALSE(ShowWindow(h, SW_RESTORE));  // restore also shows and activates a hidden window
  EXPECT_TRUE(IsWindowVisible(h));
  EXPECT_EQ(GetActiveWindow(), h);
  ShowWindow(h, SW_MINIMIZE);
  EXPECT_TRUE(IsIconic(h));
  ShowWindow(h, SW_HIDE);
  EXPECT_FALSE(IsWindowVisible(h));
  EXPECT_FALSE(EnableWindow(h, FALSE));
  EXPECT_FALSE(IsWindowEnabled(h));
  EXPECT_TRUE(EnableWindow(h, TRUE));
}

// A maximised window goes back to the place it had when restored, and hears
// of each state in WM_SIZE, also when it already had the size (the desktop
// sized it before it was told it is maximised); its placement keeps the
// place to go back to.
TEST_F(UiTest, AMaximisedWindowIsRestoredToItsPlaceAndHearsEachState) {
  WindowSpec s;
  s.rect = RECT{50, 60, 450, 360};
  HWND h = Make(s);
  test::Spy sizes(h, {WM_SIZE});
  MONITORINFO mi{sizeof mi, {}, {}, 0};
  GetMonitorInfoW(MonitorFromWindow(h, MONITOR_DEFAULTTONEAREST), &mi);
  const RECT work = mi.rcWork;
  auto lastSize = [&] {
    auto heard = sizes.Messages();
    return heard.empty() ? MSG{} : heard.back();
  };
  struct Step {
    const char* what;
    bool sizedFirst;  // the desktop gave it the maximised size first
  };
  for (Step step : {Step{"maximised", false}, Step{"sized by the desktop, then maximised", true}}) {
    SCOPED_TRACE(step.what);
    if (step.sizedFirst)
      SetWindowPos(h, nullptr, work.left, work.top, work.right - work.left, work.bottom - work.top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
    ShowWindow(h, SW_MAXIMIZE);
    EXPECT_TRUE(IsZoomed(h));
    RECT r{};
    GetWindowRect(h, &r);
    EXPECT_TRUE(EqualRect(&r, &work));
    EXPECT_EQ(lastSize().wParam, WPARAM(SIZE_MAXIMIZED));
    EXPECT_EQ(LOWORD(lastSize().lParam), work.right - work.left);
    WINDOWPLACEMENT wp{};
    GetWindowPlacement(h, &wp);
    EXPECT_EQ(wp.showCmd, UINT(SW_SHOWMAXIMIZED));
    const RECT back = step.sizedFirst ? work : s.rect;
    EXPECT_TRUE(EqualRect(&wp.rcNormalPosition, &back));
    ShowWindow(h, SW_RESTORE);
    EXPECT_FALSE(IsZoomed(h));
    GetWindowRect(h, &r);
    EXPECT_TRUE(EqualRect(&r, &back));
    EXPECT_EQ(lastSize().wParam, WPARAM(SIZE_RESTORED));
    EXPECT_EQ(LOWORD(lastSize().lParam), back.right - back.left);
  }
}

// A frame that names its least size is never sized below it, and the
// display learns it; windows that name none, and popups without a sizing
// border, take any size as before.
TEST_F(UiTest, AFrameIsNeverSizedBelowTheLeastSizeItNames) {
  Handlers hs;
  int asked = 0;
  hs.on[WM_GETMINMAXINFO] = [&](HWND, WPARAM, LPARAM l) {
    ++asked;
    auto* mm = reinterpret_cast<MINMAXINFO*>(l);
    mm->ptMinTrackSize = POINT{300, 200};
    return 0;
  };
  struct Case {
    const char* name;
    DWORD style;
    bool bounded;
  };
  const Case cases[] = {
      {"overlapped", 0, true},
      {"popup with a sizing border", WS_POPUP | WS_THICKFRAME, true},
      {"plain popup", WS_POPUP, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    asked = 0;
    WindowSpec s;
    s.rect = RECT{10, 20, 510, 420};
    s.style = c.style | WS_VISIBLE;
    HWND h = Make(s, &hs);
    ASSERT_TRUE(h);
    struct Size {
      int cx, cy, wantX, wantY;
    };
    for (Size z : {Size{100, 100, 300, 200}, Size{250, 600, 300, 600}, Size{400, 150, 400, 200},
                   Size{320, 240, 320, 240}}) {
      SetWindowPos(h, nullptr, 10, 20, z.cx, z.cy, SWP_NOZORDER | SWP_NOACTIVATE);
      RECT r{};
      GetWindowRect(h, &r);
      EXPECT_EQ(r.right - r.left, c.bounded ? z.wantX : z.cx) << z.cx << " x " << z.cy;
      EXPECT_EQ(r.bottom - r.top, c.bounded ? z.wantY : z.cy) << z.cx << " x " << z.cy;
    }
    // A move alone asks nothing.
    int before = asked;
    SetWindowPos(h, nullptr, 40, 50, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    EXPECT_EQ(asked, before);
    SIZE least{};
    for (const auto& t : winui::TopLevelStates())
      if (t.hwnd == h) least = t.minSize;
    EXPECT_EQ(least.cx, c.bounded ? 300 : 0);
    EXPECT_EQ(least.cy, c.bounded ? 200 : 0);
    DestroyWindow(h);
  }
  // A frame that names no least size takes any.
  WindowSpec plain;
  plain.style = WS_VISIBLE;
  HWND h = Make(plain);
  SetWindowPos(h, nullptr, 0, 0, 5, 4, SWP_NOZORDER | SWP_NOACTIVATE);
  RECT r{};
  GetWindowRect(h, &r);
  EXPECT_EQ(r.right - r.left, 5);
  EXPECT_EQ(r.bottom - r.top, 4);
}

TEST_F(UiTest, PreTranslateWalkVisitsTargetThenParentsAndMayRewrite) {
  HWND top = Make({});
  HWND mid = Child(top, {0, 0, 50, 50});
  HWND leaf = Child(mid, {0, 0, 10, 10});
  Log seen;
  struct Ctx {
    Log* log;
    std::string name;
    bool swallow;
    bool rewrite;
  };
  Ctx cl{&seen, "leaf", false, true}, cm{&seen, "mid", false, false}, ct{&seen, "top", true, false};
  auto proc = [](HWND, MSG* m, void* p) -> BOOL {
    auto* c = static_cast<Ctx*>(p);
    c->log->push_back(c->name + ":" + std::to_string(m->message));
    if (c->rewrite && m->message == WM_LBUTTONDBLCLK) m->message = WM_LBUTTONDOWN;
    return c->swallow;
  };
  winui::SetPreTranslateHandler(leaf, proc, &cl);
  winui::SetPreTranslateHandler(mid, proc, &cm);
  winui::SetPreTranslateHandler(top, proc, &ct);
  MSG m{leaf, WM_LBUTTONDBLCLK, 0, 0, 0, {}};
  EXPECT_TRUE(winui::WalkPreTranslateTree(nullptr, &m));
  EXPECT_EQ(seen, (Log{"leaf:515", "mid:513", "top:513"}));
  seen.clear();
  ct.swallow = false;
  test::Spy spy(leaf, {WM_LBUTTONDOWN, WM_LBUTTONDBLCLK});
  PostMessageW(leaf, WM_LBUTTONDBLCLK, 0, 0);
  test::RunUntilIdle();
  EXPECT_EQ(spy.Ids(), (std::vector<UINT>{WM_LBUTTONDOWN}));  // the rewritten message is dispatched
}

TEST_F(UiTest, DialogKeysEnterEscapeAndTab) {
  std::vector<WORD> cmds;
  Handlers hd;
  hd.on[WM_COMMAND] = [&](HWND, WPARAM w, LPARAM) -> LRESULT {
    cmds.push_back(LOWORD(w));
    return 0;
  };
  HWND dlg = Make({}, &hd);
  HWND e1 = Child(dlg, {0, 0, 10, 10}, 1001, WS_TABSTOP);
  HWND skip = Child(dlg, {0, 0, 10, 10}, 1002);  // no tab stop
  HWND e2 = Child(dlg, {0, 0, 10, 10}, 1003, WS_TABSTOP);
  (void)skip;
  SetFocus(e1);
  auto key = [&](UINT vk) {
    MSG m{GetFocus(), WM_KEYDOWN, vk, 1, 0, {}};
    return IsDialogMessageW(dlg, &m);
  };
  EXPECT_TRUE(key(VK_TAB));
  EXPECT_EQ(GetFocus(), e2);
  EXPECT_TRUE(key(VK_TAB));
  EXPECT_EQ(GetFocus(), e1);  // wraps
  EXPECT_TRUE(key(VK_RETURN));
  EXPECT_TRUE(key(VK_ESCAPE));
  EXPECT_EQ(cmds, (std::vector<WORD>{IDOK, IDCANCEL}));
  HWND other = Make({});
  MSG foreign{other, WM_KEYDOWN, VK_RETURN, 1, 0, {}};
  EXPECT_FALSE(IsDialogMessageW(dlg, &foreign));
}

TEST_F(UiTest, RegionsCombineAndRoundCornersExcludeCornerPixels) {
  HRGN a = CreateRectRgn(0, 0, 10, 10);
  HRGN b = CreateRectRgn(5, 5, 15, 15);
  HRGN r = CreateRectRgn(0, 0, 0, 0);
  struct Case {
    int mode;
    int complexity;
    POINT in, out;
  } cases[] = {
      {RGN_AND, SIMPLEREGION, {7, 7}, {2, 2}},
      {RGN_OR, COMPLEXREGION, {12, 12}, {12, 2}},
      {RGN_XOR, COMPLEXREGION, {2, 2}, {7, 7}},
      {RGN_DIFF, COMPLEXREGION, {2, 7}, {7, 7}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.mode);
    EXPECT_EQ(CombineRgn(r, a, b, c.mode), c.complexity);
    EXPECT_TRUE(PtInRegion(r, c.in.x, c.in.y));
    EXPECT_FALSE(PtInRegion(r, c.out.x, c.out.y));
  }
  RECT box;
  CombineRgn(r, a, b, RGN_OR);
  EXPECT_EQ(GetRgnBox(r, &box), COMPLEXREGION);
  EXPECT_EQ(box.right, 15);
  HRGN round = CreateRoundRectRgn(0, 0, 100, 40, 4, 4);
  EXPECT_FALSE(PtInRegion(round, 0, 0));
  EXPECT_FALSE(PtInRegion(round, 99, 39));
  EXPECT_TRUE(PtInRegion(round, 2, 0));
  EXPECT_TRUE(PtInRegion(round, 0, 20));
  EXPECT_TRUE(PtInRegion(round, 99, 20));
  EXPECT_FALSE(PtInRegion(round, 100, 20));
  for (HRGN h : {a, b, r, round}) EXPECT_TRUE(winui::DeleteRegion(h));
  EXPECT_FALSE(PtInRegion(a, 1, 1));  // stale handle
}

TEST_F(UiTest, InvalidationPaintsLaterAndAfterPostedMessages) {
  Log log;
  Handlers hs;
  hs.on[WM_PAINT] = [&](HWND h, WPARAM w, LPARAM l) {
    RECT u;
    GetUpdateRect(h, &u, FALSE);
    log.push_back("paint " + std::to_string(u.left) + "," + std::to_string(u.right));
    return DefWindowProcW(h, WM_PAINT, w, l);  // validates
  };
  hs.Note(WM_USER, &log, "user");
  HWND h = Make({}, &hs);
  test::RunUntilIdle();
  log.clear();
  RECT r1{10, 10, 20, 20}, r2{30, 0, 40, 5};
  InvalidateRect(h, &r1, TRUE);
  InvalidateRect(h, &r2, FALSE);
  PostMessageW(h, WM_USER, 0, 0);
  test::RunUntilIdle();
  EXPECT_EQ(log, (Log{"user", "paint 10,40"}));  // one paint, for the accumulated area
}

}  // namespace

namespace {

TEST_F(UiTest, RedrawUpdateNowPaintsTheWindowAndItsChildrenAtOnce) {
  Log log;
  Handlers hp, hc;
  auto paint = [&log](const char* who) {
    return [&log, who](HWND h, WPARAM w, LPARAM l) {
      log.push_back(who);
      return DefWindowProcW(h, WM_PAINT, w, l);
    };
  };
  hp.on[WM_PAINT] = paint("parent");
  hc.on[WM_PAINT] = paint("child");
  // Free two slots so the child lands in the earlier one: paint order must not
  // follow the handle table.
  HWND x = Make({}), y = Make({});
  DestroyWindow(x);
  DestroyWindow(y);
  HWND p = Make({}, &hp);
  Child(p, {0, 0, 10, 10}, 1, 0, &hc);
  test::RunUntilIdle();
  log.clear();
  RedrawWindow(p, nullptr, nullptr, 0x185);  // invalidate, erase, update now, all children
  EXPECT_EQ(log, (Log{"parent", "child"}));  // synchronous: no pumping needed
  test::RunUntilIdle();
  EXPECT_EQ(log.size(), 2u);         // and nothing left to paint
  InvalidateRect(p, nullptr, TRUE);  // reaches the child too (no WS_CLIPCHILDREN)
  test::RunUntilIdle();
  EXPECT_EQ(log, (Log{"parent", "child", "parent", "child"}));
}

TEST_F(UiTest, AClickElsewhereDeactivatesThePopup) {
  Log log;
  Handlers hpop;
  hpop.on[WM_ACTIVATE] = [&](HWND h, WPARAM w, LPARAM l) {
    log.push_back(LOWORD(w) == WA_INACTIVE ? "inactive" : "active");
    return DefWindowProcW(h, WM_ACTIVATE, w, l);
  };
  WindowSpec s;
  s.rect = {0, 0, 100, 100};
  HWND main = Make(s);
  s.rect = {300, 300, 400, 400};
  HWND pop = Make(s, &hpop);
  EXPECT_EQ(GetActiveWindow(), pop);
  test::Click(POINT{50, 50});
  test::RunUntilIdle();
  EXPECT_EQ(GetActiveWindow(), main);
  EXPECT_EQ(log, (Log{"active", "inactive"}));
  // A window may refuse activation by click and eat the click as well.
  hpop.on[WM_MOUSEACTIVATE] = [](HWND, WPARAM, LPARAM) -> LRESULT { return MA_NOACTIVATEANDEAT; };
  hpop.Note(WM_LBUTTONDOWN, &log, "down");
  test::Click(POINT{350, 350});
  test::RunUntilIdle();
  EXPECT_EQ(GetActiveWindow(), main);
  EXPECT_EQ(log, (Log{"active", "inactive"}));
  hpop.on[WM_MOUSEACTIVATE] = [](HWND, WPARAM, LPARAM) -> LRESULT { return MA_ACTIVATE; };
  test::Click(POINT{350, 350});
  test::RunUntilIdle();
  EXPECT_EQ(log, (Log{"active", "inactive", "active", "down"}));

  WINDOWPLACEMENT wp{sizeof wp, 0, SW_HIDE, {}, {}, {10, 20, 110, 220}};
  ASSERT_TRUE(SetWindowPlacement(pop, &wp));
  EXPECT_FALSE(IsWindowVisible(pop));
  WINDOWPLACEMENT got{sizeof got, 0, 0, {}, {}, {}};
  GetWindowPlacement(pop, &got);
  EXPECT_EQ(got.showCmd, static_cast<UINT>(SW_HIDE));
  EXPECT_EQ(got.rcNormalPosition.bottom, 220);
}

// A frame whose own focus goes to a pane (as a main frame hands it to its
// view), with an input below the pane that has the keyboard.
class FocusTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    frameHandlers_.on[WM_SETFOCUS] = [this](HWND, WPARAM, LPARAM) -> LRESULT {
      SetFocus(pane_);
      return 0;
    };
    inputHandlers_.Note(WM_SETFOCUS, &log_, "input set");
    inputHandlers_.Note(WM_KILLFOCUS, &log_, "input kill");
    inputHandlers_.on[WM_CHAR] = [this](HWND, WPARAM c, LPARAM) -> LRESULT {
      log_.push_back(std::string("char ") + char(c));
      return 0;
    };
    WindowSpec s;
    s.rect = {0, 0, 400, 300};
    frame_ = Make(s, &frameHandlers_);
    pane_ = Child(frame_, RECT{0, 0, 400, 200});
    input_ = Child(frame_, RECT{0, 200, 400, 300}, 0, 0, &inputHandlers_);
    SetFocus(input_);
    log_.clear();
  }
  // A small window owned by the frame over its input.
  HWND Popup(DWORD style, DWORD exStyle = 0) {
    WindowSpec s;
    s.rect = {100, 250, 200, 275};
    s.style = WS_POPUP | style;
    s.exStyle = exStyle;
    s.parent = frame_;
    return Make(s);
  }
  Log log_;
  Handlers frameHandlers_, inputHandlers_;
  HWND frame_ = nullptr, pane_ = nullptr, input_ = nullptr;
};

// What the program shows by itself (a tip as a line arrives, a notice, a
// page's button) takes neither the activation nor the keyboard, whichever
// way it is shown; what is typed meanwhile lands where the focus was.
TEST_F(FocusTest, AWindowShownWithoutActivationLeavesTheKeyboardWhereItIs) {
  struct Way {
    const char* name;
    DWORD exStyle;
    bool createdVisible;
    std::function<void(HWND)> show;
  };
  const Way ways[] = {
      {"SW_SHOWNOACTIVATE", 0, false, [](HWND h) { ShowWindow(h, SW_SHOWNOACTIVATE); }},
      {"SW_SHOWNA", 0, false, [](HWND h) { ShowWindow(h, SW_SHOWNA); }},
      {"SWP_NOACTIVATE", 0, false,
       [](HWND h) {
         SetWindowPos(h, HWND_TOP, 0, 0, 0, 0,
                      SWP_SHOWWINDOW | SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE);
       }},
      {"WS_EX_NOACTIVATE shown", WS_EX_NOACTIVATE, false, [](HWND h) { ShowWindow(h, SW_SHOW); }},
      {"WS_EX_NOACTIVATE created visible", WS_EX_NOACTIVATE, true, [](HWND) {}},
  };
  wchar_t typed = L'a';
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    log_.clear();
    HWND tip = Popup(way.createdVisible ? WS_VISIBLE : 0, WS_EX_TOOLWINDOW | way.exStyle);
    way.show(tip);
    EXPECT_TRUE(IsWindowVisible(tip));
    EXPECT_EQ(GetActiveWindow(), frame_);
    EXPECT_EQ(GetFocus(), input_);
    test::Type(std::wstring(1, typed));
    test::RunUntilIdle();
    ShowWindow(tip, SW_HIDE);
    DestroyWindow(tip);
    EXPECT_EQ(GetFocus(), input_);
    EXPECT_EQ(log_, (Log{std::string("char ") + char(typed)}));
    ++typed;
  }
}

// A window that took the keyboard and goes (hidden or destroyed) gives it
// back to where it was before, not to whatever its owner would focus; the
// window that lost it hears so in between.
TEST_F(FocusTest, AWindowThatTookTheKeyboardGivesItBackWhenItGoes) {
  for (bool destroy : {false, true}) {
    SCOPED_TRACE(destroy ? "destroyed" : "hidden");
    log_.clear();
    HWND popup = Popup(0);
    ShowWindow(popup, SW_SHOW);
    EXPECT_EQ(GetActiveWindow(), popup);
    EXPECT_EQ(GetFocus(), popup);
    if (destroy)
      DestroyWindow(popup);
    else
      ShowWindow(popup, SW_HIDE);
    EXPECT_EQ(GetActiveWindow(), frame_);
    EXPECT_EQ(GetFocus(), input_);
    test::Type(L"q");
    test::RunUntilIdle();
    EXPECT_EQ(log_, (Log{"input kill", "input set", "char q"}));
    DestroyWindow(popup);
  }
  // The input hidden meanwhile: the frame takes the keyboard its own way.
  HWND popup = Popup(WS_VISIBLE);
  ASSERT_EQ(GetActiveWindow(), popup);
  ShowWindow(input_, SW_HIDE);
  DestroyWindow(popup);
  EXPECT_EQ(GetFocus(), pane_);
}

// The desktop gives the keyboard to another program: the active window gives
// up the activation and its field the keys (its caret goes); active again,
// the field has them back.
TEST_F(FocusTest, AnInactiveProgramHasNoFieldWithTheKeys) {
  ASSERT_EQ(GetActiveWindow(), frame_);
  SetActiveWindow(nullptr);
  test::RunUntilIdle();
  EXPECT_EQ(GetActiveWindow(), nullptr);
  EXPECT_EQ(GetFocus(), nullptr);
  EXPECT_EQ(log_, (Log{"input kill"}));
  SetActiveWindow(frame_);
  test::RunUntilIdle();
  EXPECT_EQ(GetFocus(), input_);
  test::Type(L"k");
  test::RunUntilIdle();
  EXPECT_EQ(log_, (Log{"input kill", "input set", "char k"}));
}

// A hidden child that has the keyboard gives it to its parent: what is
// typed next is not lost.
TEST_F(FocusTest, AHiddenChildGivesTheKeyboardToItsParent) {
  ShowWindow(input_, SW_HIDE);
  EXPECT_EQ(GetFocus(), pane_);  // the frame hands it on to its pane
  EXPECT_EQ(log_, (Log{"input kill"}));
}

}  // namespace

namespace {

TEST_F(UiTest, HandlesSurviveARoundTripThroughA32BitLong) {
  // Code written for 32-bit handles stores them in LONG fields and back.
  std::vector<HWND> made;
  WindowSpec tiny;
  tiny.rect = {0, 0, 1, 1};
  tiny.style = WS_POPUP;
  for (int i = 0; i < 2100; ++i) {  // enough reuse to wrap a slot's generation
    HWND h = Make(tiny);
    ASSERT_TRUE(h);
    LONG stored = static_cast<LONG>(reinterpret_cast<intptr_t>(h));
    EXPECT_EQ(reinterpret_cast<HWND>(static_cast<intptr_t>(stored)), h);
    DestroyWindow(h);
    if (i % 1000 == 0) made.push_back(h);
  }
  for (HWND h : made) EXPECT_FALSE(IsWindow(h));
}

}  // namespace
