// Pop-up menus: menu objects with items, and TrackPopupMenu as a nested
// loop over a top-most window that draws the items.
#include <algorithm>
#include <cwchar>
#include <map>
#include <memory>
#include <mutex>

#include "controls/controls_internal.h"
#include "winui/layer.h"
#include "winui/resources.h"

namespace {

// The MF_POPUP bit decides how `id` is read: a command id without it, a submenu handle with it.
// Code that changes one must keep the other in step.
struct MenuItem {
  UINT flags = 0;
  UINT_PTR id = 0;  // the submenu for MF_POPUP
  std::wstring text;
  ULONG_PTR data = 0;  // the owner's, handed back when it measures and draws
};

// An item as InsertMenu, AppendMenu and ModifyMenu make it: an owner-drawn
// item's "text" is its data.
MenuItem NewItem(UINT flags, UINT_PTR id, LPCWSTR text) {
  // MF_BYPOSITION only says how the caller addressed an item, so it is stripped here and never
  // shows up in the state GetMenuState returns.
  MenuItem it{UINT(flags & ~MF_BYPOSITION), id, L"", 0};
  if (flags & MF_OWNERDRAW)
    it.data = reinterpret_cast<ULONG_PTR>(text);
  else if (!(flags & MF_SEPARATOR) && text)
    it.text = text;
  return it;
}
struct Menu {
  std::vector<MenuItem> items;
};

struct Menus {
  // Guards the map and also the items inside each menu. It is not recursive, so code holding it
  // must not call Find or another menu function that locks.
  std::mutex m;
  std::map<uintptr_t, std::shared_ptr<Menu>> all;
  uintptr_t next = 0x100;
};
Menus& M() {
  // Allocated once and never deleted, so menu calls made while statics are being destroyed still
  // find a live registry.
  static auto* m = new Menus();
  return *m;
}

// Takes and releases the lock itself, which is why callers call it first and lock again
// afterwards. The shared_ptr keeps the menu's items alive even if DestroyMenu removes the handle
// in between.
std::shared_ptr<Menu> Find(HMENU h) {
  std::lock_guard<std::mutex> g(M().m);
  auto it = M().all.find(reinterpret_cast<uintptr_t>(h));
  return it == M().all.end() ? nullptr : it->second;
}

HMENU Make() {
  std::lock_guard<std::mutex> g(M().m);
  uintptr_t h = M().next++;  // never reused: a destroyed menu stays invalid
  M().all[h] = std::make_shared<Menu>();
  return reinterpret_cast<HMENU>(h);
}

// The item `pos` names (by command or by position); null when none.
MenuItem* ItemOf(Menu& m, UINT pos, UINT flags, size_t* index = nullptr) {
  // MF_BYCOMMAND is zero, so the absence of MF_BYPOSITION means lookup by command. The pointer and
  // index hold only while the lock is held and the vector is unchanged.
  if (flags & MF_BYPOSITION) {
    if (pos >= m.items.size()) return nullptr;
    if (index) *index = pos;
    return &m.items[pos];
  }
  // Submenu rows are skipped because their `id` is a handle, which could equal a command id by
  // chance. The first match wins on duplicates, and submenus are not descended into.
  for (size_t i = 0; i < m.items.size(); ++i)
    if (!(m.items[i].flags & MF_POPUP) && m.items[i].id == pos) {
      if (index) *index = i;
      return &m.items[i];
    }
  return nullptr;
}

constexpr int kRowHeight = 20;
constexpr int kSeparatorHeight = 7;
constexpr int kMenuWidth = 180;
constexpr int kBorder = 2;
// What an owner may ask for one item; more is cut to this.
constexpr UINT kMaxItemSize = 2000;

int RowHeight(const MenuItem& it) {
  return (it.flags & MF_SEPARATOR) ? kSeparatorHeight : kRowHeight;
}

// What one menu window paints from and is hit-tested against. `heights` runs parallel to `items`,
// and Measure must fill it before RowTop, ItemAt or painting use it.
struct Tracking {
  HMENU menu = nullptr;
  HWND owner = nullptr;
  std::vector<MenuItem> items;
  std::vector<int> heights;  // per item, owner-drawn ones as measured
  int width = kMenuWidth;
  // The row under the pointer or reached by key, -1 for none. The mouse can put it on a separator
  // or grayed row, so painting checks Selectable or Opens before highlighting.
  int hot = -1;
  // Passing the item count gives the bottom of the last row. With heights 20, 7 and 20, RowTop(2)
  // is 2 + 20 + 7 = 29 and RowTop(3) is 49.
  int RowTop(size_t i) const {
    int top = kBorder;
    for (size_t k = 0; k < i; ++k) top += heights[k];
    return top;
  }
};

// Looks only at y, so the caller must already know the point is inside the window. Rows are
// half-open: with a first row of 20, y = 21 is row 0 and y = 22 is row 1. The borders give -1.
int ItemAt(const Tracking& t, int y) {
  for (size_t i = 0; i < t.items.size(); ++i) {
    int top = t.RowTop(i);
    if (y >= top && y < top + t.heights[i]) return int(i);
  }
  return -1;
}

// True for rows that can end the tracking with a command. Submenu rows are excluded, so Enter or a
// click on one never returns its handle as a command id.
bool Selectable(const MenuItem& it) {
  return !(it.flags & (MF_SEPARATOR | MF_GRAYED | MF_DISABLED | MF_POPUP));
}
// A row that opens its submenu.
bool Opens(const MenuItem& it) {
  return (it.flags & MF_POPUP) && !(it.flags & (MF_GRAYED | MF_DISABLED));
}

LRESULT MenuWndProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  // Null until OpenLevel stores the pointer. Messages that arrive during window creation therefore
  // go to the default procedure.
  auto* t = reinterpret_cast<Tracking*>(GetWindowLongPtrW(h, GWLP_USERDATA));
  if (msg == WM_PAINT && t) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(h, &ps);
    RECT rc;
    GetClientRect(h, &rc);
    winui::controls::Fill(dc, rc, GetSysColor(COLOR_MENU));
    winui::controls::Frame(dc, rc, GetSysColor(COLOR_BTNSHADOW));
    HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    SetBkMode(dc, TRANSPARENT);
    int top = kBorder;
    for (size_t i = 0; i < t->items.size(); ++i) {
      const MenuItem& it = t->items[i];
      int rh = t->heights[i];
      if (it.flags & MF_OWNERDRAW) {
        if (t->owner) {
          UINT state = (int(i) == t->hot && (Selectable(it) || Opens(it)) ? ODS_SELECTED : 0) |
                       (it.flags & MF_GRAYED ? ODS_GRAYED : 0) |
                       (it.flags & MF_DISABLED ? ODS_DISABLED : 0) |
                       (it.flags & MF_CHECKED ? ODS_CHECKED : 0);
          // For menus the control id is 0 and hwndItem carries the menu handle rather than a
          // window, as WM_DRAWITEM defines it.
          DRAWITEMSTRUCT di{ODT_MENU,    0,
                            UINT(it.id), ODA_DRAWENTIRE,
                            state,       reinterpret_cast<HWND>(t->menu),
                            dc,          RECT{kBorder, top, rc.right - kBorder, top + rh},
                            it.data};
          // The owner may change the font, colours or clipping while drawing. Restoring the DC
          // keeps that from leaking into the rows painted after it.
          int saved = SaveDC(dc);
          SendMessageW(t->owner, WM_DRAWITEM, 0, reinterpret_cast<LPARAM>(&di));
          RestoreDC(dc, saved);
        }
      } else if (it.flags & MF_SEPARATOR) {
        winui::controls::Fill(dc, RECT{4, top + 3, rc.right - 4, top + 4},
                              GetSysColor(COLOR_BTNSHADOW));
      } else {
        bool hot = int(i) == t->hot && (Selectable(it) || Opens(it));
        if (hot)
          winui::controls::Fill(dc, RECT{2, top, rc.right - 2, top + rh},
                                GetSysColor(COLOR_HIGHLIGHT));
        SetTextColor(dc, GetSysColor(!Selectable(it) && !(it.flags & MF_POPUP) ? COLOR_GRAYTEXT
                                     : hot                                     ? COLOR_HIGHLIGHTTEXT
                                                                               : COLOR_MENUTEXT));
        if (it.flags & MF_CHECKED) TextOutW(dc, 6, top + 3, L"\x2713", 1);
        RECT tr{22, top, rc.right - 8, top + rh};
        DrawTextW(dc, it.text.c_str(), int(it.text.size()), &tr,
                  DT_LEFT | DT_VCENTER | DT_SINGLELINE);
        if (it.flags & MF_POPUP) TextOutW(dc, rc.right - 14, top + 3, L">", 1);
      }
      top += rh;
    }
    SelectObject(dc, old);
    EndPaint(h, &ps);
    return 0;
  }
  // Clicking a row must not activate the popup, or the owner would lose its activation while the
  // menu is open.
  if (msg == WM_MOUSEACTIVATE) return MA_NOACTIVATE;
  return DefWindowProcW(h, msg, wp, lp);
}

const wchar_t* MenuClass() {
  static std::once_flag once;
  // A window class can be registered only once per name, and menus may be opened from several
  // threads.
  std::call_once(once, [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = CS_SAVEBITS | CS_GLOBALCLASS;
    wc.lpfnWndProc = MenuWndProc;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = L"#32768";
    RegisterClassExW(&wc);
  });
  return L"#32768";
}

}  // namespace

HMENU CreatePopupMenu() { return Make(); }
HMENU CreateMenu() { return Make(); }

BOOL DestroyMenu(HMENU h) {
  std::lock_guard<std::mutex> g(M().m);
  return M().all.erase(reinterpret_cast<uintptr_t>(h)) ? TRUE : FALSE;
}

BOOL IsMenu(HMENU h) { return Find(h) != nullptr; }

BOOL InsertMenuW(HMENU h, UINT pos, UINT flags, UINT_PTR id, LPCWSTR text) {
  auto m = Find(h);
  if (!m) return FALSE;
  std::lock_guard<std::mutex> g(M().m);
  size_t at = m->items.size();
  // Both -1 and a position or command that is not found append. With three items, position 1
  // inserts before the second, while position 7 leaves `at` at 3, the end.
  if (pos != UINT(-1)) {
    size_t idx;
    if (ItemOf(*m, pos, flags, &idx)) at = idx;
  }
  m->items.insert(m->items.begin() + ptrdiff_t(at), NewItem(flags, id, text));
  return TRUE;
}

// Replaces the whole item rather than merging: check and gray bits missing from `flags` are
// cleared, and the old data is lost.
BOOL ModifyMenuW(HMENU h, UINT pos, UINT flags, UINT_PTR id, LPCWSTR text) {
  auto m = Find(h);
  if (!m) return FALSE;
  std::lock_guard<std::mutex> g(M().m);
  MenuItem* it = ItemOf(*m, pos, flags);
  if (!it) return FALSE;
  *it = NewItem(flags, id, text);
  return TRUE;
}

BOOL GetMenuItemInfoW(HMENU h, UINT item, BOOL byPosition, MENUITEMINFOW* info) {
  auto m = Find(h);
  if (!m || !info) return FALSE;
  std::lock_guard<std::mutex> g(M().m);
  const MenuItem* it = ItemOf(*m, item, byPosition ? MF_BYPOSITION : MF_BYCOMMAND);
  if (!it) return FALSE;
  bool popup = it->flags & MF_POPUP;
  if (info->fMask & (MIIM_FTYPE | MIIM_TYPE))
    info->fType = it->flags & (MF_SEPARATOR | MF_OWNERDRAW);
  if (info->fMask & MIIM_STATE) info->fState = it->flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED);
  if (info->fMask & MIIM_ID) info->wID = UINT(it->id);
  if (info->fMask & MIIM_SUBMENU)
    info->hSubMenu = popup ? reinterpret_cast<HMENU>(it->id) : nullptr;
  if (info->fMask & MIIM_DATA) info->dwItemData = it->data;
  // MIIM_TYPE is the older mask that covers type and text together, so it asks for text only when
  // the item is neither a separator nor owner-drawn.
  bool wantsText = (info->fMask & MIIM_STRING) ||
                   ((info->fMask & MIIM_TYPE) && !(it->flags & (MF_SEPARATOR | MF_OWNERDRAW)));
  if (wantsText) {
    // `cch` is the buffer size going in, terminator included, and the text length coming out. For
    // "Open" with cch = 3, two characters are copied and cch becomes 2. Without a buffer it
    // becomes 4, so a caller can size one and ask again.
    if (info->dwTypeData && info->cch > 0) {
      size_t n = std::min<size_t>(info->cch - 1, it->text.size());
      std::wmemcpy(info->dwTypeData, it->text.data(), n);
      info->dwTypeData[n] = 0;
      info->cch = UINT(n);
    } else {
      info->cch = UINT(it->text.size());
    }
  }
  return TRUE;
}

BOOL SetMenuItemInfoW(HMENU h, UINT item, BOOL byPosition, const MENUITEMINFOW* info) {
  auto m = Find(h);
  if (!m || !info) return FALSE;
  std::lock_guard<std::mutex> g(M().m);
  MenuItem* it = ItemOf(*m, item, byPosition ? MF_BYPOSITION : MF_BYCOMMAND);
  if (!it) return FALSE;
  // Only these bits are taken from the caller. MF_POPUP is left out because it may change only
  // together with `id`, in the submenu step below.
  constexpr UINT kType = MF_SEPARATOR | MF_OWNERDRAW, kState = MF_GRAYED | MF_DISABLED | MF_CHECKED;
  if (info->fMask & (MIIM_FTYPE | MIIM_TYPE))
    it->flags = (it->flags & ~kType) | (info->fType & kType);
  if (info->fMask & MIIM_STATE) it->flags = (it->flags & ~kState) | (info->fState & kState);
  // Must run before the id step. Removing a submenu clears MF_POPUP and the stale handle, so a
  // command id given in the same call can then be stored.
  if (info->fMask & MIIM_SUBMENU) {
    if (info->hSubMenu)
      it->flags |= MF_POPUP, it->id = reinterpret_cast<UINT_PTR>(info->hSubMenu);
    else if (it->flags & MF_POPUP)
      it->flags &= ~MF_POPUP, it->id = 0;
  }
  // On a submenu row `id` holds the handle, so a command id is ignored there instead of
  // overwriting it.
  if ((info->fMask & MIIM_ID) && !(it->flags & MF_POPUP)) it->id = info->wID;
  if (info->fMask & MIIM_DATA) it->data = info->dwItemData;
  bool setsText = (info->fMask & MIIM_STRING) ||
                  ((info->fMask & MIIM_TYPE) && !(info->fType & (MF_SEPARATOR | MF_OWNERDRAW)));
  if (setsText) it->text = info->dwTypeData ? info->dwTypeData : L"";
  return TRUE;
}

int GetMenuStringW(HMENU h, UINT item, LPWSTR out, int max, UINT flags) {
  auto m = Find(h);
  if (!m) return 0;
  std::lock_guard<std::mutex> g(M().m);
  const MenuItem* it = ItemOf(*m, item, flags);
  if (!it) return 0;
  // Without a usable buffer the full length is returned, terminator not counted. Otherwise the
  // result is the number of characters copied, so "Close" with max = 4 gives "Clo" and 3.
  if (!out || max <= 0) return int(it->text.size());
  size_t n = std::min<size_t>(size_t(max - 1), it->text.size());
  std::wmemcpy(out, it->text.data(), n);
  out[n] = 0;
  return int(n);
}

namespace {
// Recurses depth first, filling each submenu before its handle is attached to the parent.
void Build(HMENU into, const std::vector<winui::MenuTemplateItem>& items) {
  for (const auto& it : items) {
    if (it.items.empty()) {
      // An entry without children becomes a plain command. MF_POPUP has to go, or its id would
      // later be taken for a menu handle.
      AppendMenuW(into, it.flags & ~MF_POPUP, it.id, it.text);
      continue;
    }
    HMENU sub = CreatePopupMenu();
    Build(sub, it.items);
    AppendMenuW(into, it.flags | MF_POPUP, reinterpret_cast<UINT_PTR>(sub), it.text);
  }
}
}  // namespace

HMENU LoadMenuW(HINSTANCE, LPCWSTR name) {
  // The name must be an integer id carried in the pointer value itself. String names are refused,
  // as templates are looked up by number.
  if (!IS_INTRESOURCE(name)) return nullptr;
  const winui::MenuTemplate* t = winui::FindMenuTemplate(UINT(reinterpret_cast<ULONG_PTR>(name)));
  if (!t) return nullptr;
  HMENU bar = CreateMenu();
  Build(bar, t->items);
  return bar;
}

BOOL AppendMenuW(HMENU h, UINT flags, UINT_PTR id, LPCWSTR text) {
  return InsertMenuW(h, UINT(-1), flags & ~MF_BYPOSITION, id, text);
}

BOOL DeleteMenu(HMENU h, UINT pos, UINT flags) {
  auto m = Find(h);
  if (!m) return FALSE;
  std::lock_guard<std::mutex> g(M().m);
  size_t idx;
  if (!ItemOf(*m, pos, flags, &idx)) return FALSE;
  m->items.erase(m->items.begin() + ptrdiff_t(idx));
  return TRUE;
}

namespace {
// Sets `bits` of an item to `value`; the previous state, or -1.
DWORD ChangeFlags(HMENU h, UINT item, UINT flags, UINT bits) {
  auto m = Find(h);
  if (!m) return DWORD(-1);
  std::lock_guard<std::mutex> g(M().m);
  MenuItem* it = ItemOf(*m, item, flags);
  if (!it) return DWORD(-1);
  DWORD old = it->flags & bits;
  it->flags = (it->flags & ~bits) | (flags & bits);
  return old;
}
}  // namespace

DWORD CheckMenuItem(HMENU h, UINT item, UINT check) {
  return ChangeFlags(h, item, check, MF_CHECKED);
}

BOOL EnableMenuItem(HMENU h, UINT item, UINT enable) {
  // MF_ENABLED is zero, so passing it clears both bits. The result is the previous state, or -1
  // when the menu or item does not exist, not a success flag.
  return BOOL(ChangeFlags(h, item, enable, MF_GRAYED | MF_DISABLED));
}

int GetMenuItemCount(HMENU h) {
  auto m = Find(h);
  if (!m) return -1;
  std::lock_guard<std::mutex> g(M().m);
  return int(m->items.size());
}

UINT GetMenuItemID(HMENU h, int pos) {
  auto m = Find(h);
  if (!m) return UINT(-1);
  std::lock_guard<std::mutex> g(M().m);
  // A submenu row has no command id, so it gives -1 just like a position out of range.
  if (pos < 0 || size_t(pos) >= m->items.size() || (m->items[size_t(pos)].flags & MF_POPUP))
    return UINT(-1);
  return UINT(m->items[size_t(pos)].id);
}

HMENU GetSubMenu(HMENU h, int pos) {
  auto m = Find(h);
  if (!m) return nullptr;
  std::lock_guard<std::mutex> g(M().m);
  if (pos < 0 || size_t(pos) >= m->items.size() || !(m->items[size_t(pos)].flags & MF_POPUP))
    return nullptr;
  return reinterpret_cast<HMENU>(m->items[size_t(pos)].id);
}

UINT GetMenuState(HMENU h, UINT item, UINT flags) {
  auto m = Find(h);
  if (!m) return UINT(-1);
  std::lock_guard<std::mutex> g(M().m);
  MenuItem* it = ItemOf(*m, item, flags);
  return it ? it->flags : UINT(-1);
}

namespace {
// One open menu of a tracking: the top one and the submenus opened from it.
struct Level {
  Tracking t;
  HWND popup = nullptr;
  int RowTop(int i) const { return t.RowTop(size_t(i)); }
};

// Row heights and the menu's width: owner-drawn items as their owner
// measures them, the rest fixed.
void Measure(Tracking* t) {
  // Set once any row is not measured by an owner. Such rows need the fixed menu width, whereas a
  // purely owner-drawn menu may be narrower: a widest item of 150 gives 154 alone, but 180 next to
  // a plain row.
  bool plain = false;
  int widest = 0;
  for (const MenuItem& it : t->items) {
    if (!(it.flags & MF_OWNERDRAW) || !t->owner) {
      plain = true;
      t->heights.push_back(RowHeight(it));
      continue;
    }
    MEASUREITEMSTRUCT mi{ODT_MENU, 0, UINT(it.id), 0, 0, it.data};
    SendMessageW(t->owner, WM_MEASUREITEM, 0, reinterpret_cast<LPARAM>(&mi));
    // Cut down while still unsigned, since a huge value converted to int first could turn negative
    // and upset the row positions.
    t->heights.push_back(int(std::min(mi.itemHeight, kMaxItemSize)));
    widest = std::max(widest, int(std::min(mi.itemWidth, kMaxItemSize)));
  }
  t->width = std::max(plain ? kMenuWidth : 0, widest + 2 * kBorder);
}

// A snapshot of the menu (it may change while shown) in a window at x, y
// kept inside the work area; nullptr for a menu that is gone or empty.
std::unique_ptr<Level> OpenLevel(HMENU h, UINT flags, int x, int y, HWND owner) {
  auto menu = Find(h);
  if (!menu) return nullptr;
  auto lv = std::make_unique<Level>();
  {
    // The lock covers only the copy. Measure and the window calls below send messages to the
    // owner, whose handlers may call menu functions that take the same mutex and would deadlock.
    std::lock_guard<std::mutex> g(M().m);
    lv->t.items = menu->items;
  }
  if (lv->t.items.empty()) return nullptr;
  lv->t.menu = h;
  lv->t.owner = owner;
  Measure(&lv->t);
  int width = lv->t.width, height = lv->t.RowTop(lv->t.items.size()) + kBorder;
  // Aligned as asked, then kept inside the work area of its monitor.
  if (flags & TPM_RIGHTALIGN) x -= width;
  if (flags & TPM_CENTERALIGN) x -= width / 2;
  if (flags & TPM_BOTTOMALIGN) y -= height;
  MONITORINFO mi{sizeof mi, {}, {}, 0};
  GetMonitorInfoW(MonitorFromPoint(POINT{x, y}, MONITOR_DEFAULTTONEAREST), &mi);
  // The inner max keeps the upper bound from falling below the lower one, which std::clamp
  // requires. In a work area from 0 to 1000, a width of 180 moves x = 950 to 820. A menu wider
  // than the area is pinned to its left edge.
  x = std::clamp<int>(x, mi.rcWork.left, std::max<int>(mi.rcWork.left, mi.rcWork.right - width));
  y = std::clamp<int>(y, mi.rcWork.top, std::max<int>(mi.rcWork.top, mi.rcWork.bottom - height));
  lv->popup = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, MenuClass(), L"",
                              WS_POPUP, x, y, width, height, owner, nullptr, nullptr, nullptr);
  if (!lv->popup) return nullptr;
  // Must come before the window is shown, because the forced first paint reads the rows through
  // this pointer.
  SetWindowLongPtrW(lv->popup, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&lv->t));
  ShowWindow(lv->popup, SW_SHOWNA);
  UpdateWindow(lv->popup);
  return lv;
}
}  // namespace

BOOL TrackPopupMenu(HMENU h, UINT flags, int x, int y, int, HWND owner, const RECT*) {
  if (!Find(h)) return FALSE;
  bool notify = owner && !(flags & TPM_NONOTIFY);
  // Sent before OpenLevel copies the items, so the owner can still fill, check or gray them.
  // OpenLevel looks the handle up again, as the handler may also have destroyed the menu.
  if (notify) SendMessageW(owner, WM_INITMENUPOPUP, WPARAM(h), 0);
  std::vector<std::unique_ptr<Level>> levels;
  if (auto top = OpenLevel(h, flags, x, y, owner)) levels.push_back(std::move(top));
  if (levels.empty()) return FALSE;
  // The top window holds the capture for the whole tracking, submenus included. Mouse messages
  // therefore arrive in its coordinates wherever the pointer is.
  HWND capture = levels[0]->popup;
  SetCapture(capture);
  if (owner) SendMessageW(owner, WM_ENTERMENULOOP, TRUE, 0);
  UINT_PTR chosen = 0;
  // Keeps the first `n` levels and closes the rest, deepest first. Each window is destroyed before
  // its Level is freed, because its procedure reads that Level.
  auto closeFrom = [&](size_t n) {
    while (levels.size() > n) {
      DestroyWindow(levels.back()->popup);
      levels.pop_back();
    }
  };
  // Opens the submenu of row i of level lv beside that row.
  auto openSub = [&](size_t lv, int i) {
    const MenuItem& it = levels[lv]->t.items[size_t(i)];
    if (!Opens(it)) return false;
    // Level `lv` itself stays open, so `it` remains valid for the lines below.
    closeFrom(lv + 1);
    auto sub = reinterpret_cast<HMENU>(it.id);
    if (notify) SendMessageW(owner, WM_INITMENUPOPUP, WPARAM(sub), LPARAM(i));
    RECT r;
    GetWindowRect(levels[lv]->popup, &r);
    // Overlaps the parent by 2 pixels and lines up the rows: with the parent at y = 100 and the
    // row at 22, the submenu starts at 120 and its first row, below the border, at 122.
    auto next = OpenLevel(sub, 0, r.right - 2, r.top + levels[lv]->RowTop(i) - 2, owner);
    if (!next) return false;
    levels.push_back(std::move(next));
    return true;
  };
  auto hot = [&](size_t lv, int i) {
    Level& L = *levels[lv];
    if (i == L.t.hot) return;
    L.t.hot = i;
    // The whole window is repainted, since both the old and the new row change. No erase is needed
    // because painting fills the background first.
    InvalidateRect(L.popup, nullptr, FALSE);
  };
  // Moves the highlight in the deepest open menu, wrapping around and skipping rows that can
  // neither be chosen nor opened. If no row qualifies, nothing changes.
  auto step = [&](int dir) {
    size_t lv = levels.size() - 1;
    const Tracking& t = levels[lv]->t;
    int n = int(t.items.size());
    for (int k = 1; k <= n; ++k) {
      // With no hot row, the start is just outside the list, so Down reaches row 0 and Up the last
      // one. Adding 2 * n keeps the sum from going negative: with n = 3, Down from row 2 gives (2
      // + 1 + 6) % 3 = 0.
      int i = ((t.hot < 0 ? (dir > 0 ? -1 : n) : t.hot) + dir * k + 2 * n) % n;
      const MenuItem& it = t.items[size_t(i)];
      if (Selectable(it) || Opens(it)) return hot(lv, i);
    }
  };
  winui::RunTrackingLoop([&](MSG& m) {
    // Another window taking the capture cancels the menu, with nothing chosen.
    if (GetCapture() != capture) return winui::TrackStep::End;
    switch (m.message) {
      case WM_MOUSEMOVE:
      case WM_LBUTTONUP:
      case WM_RBUTTONUP:
      case WM_LBUTTONDOWN:
      case WM_RBUTTONDOWN: {
        // The coordinates are signed: the pointer may be left of or above the capturing window.
        POINT screen{GET_X_LPARAM(m.lParam), GET_Y_LPARAM(m.lParam)};
        ClientToScreen(m.hwnd, &screen);
        // The deepest open menu under the pointer.
        int lv = int(levels.size()) - 1;
        // Submenus overlap their parents, so the search starts at the deepest level, which lies on
        // top.
        for (; lv >= 0; --lv) {
          RECT r;
          GetWindowRect(levels[size_t(lv)]->popup, &r);
          if (PtInRect(&r, screen)) break;
        }
        if (lv < 0) {
          if (m.message == WM_LBUTTONDOWN || m.message == WM_RBUTTONDOWN)
            return winui::TrackStep::End;  // a click elsewhere dismisses
          return winui::TrackStep::Drop;
        }
        Level& L = *levels[size_t(lv)];
        POINT pt = screen;
        ScreenToClient(L.popup, &pt);
        int i = ItemAt(L.t, pt.y);
        if (m.message == WM_MOUSEMOVE) {
          // Acting only on a change of row keeps an open submenu in place when the pointer returns
          // to the row that opened it. Any other row, or the border, closes the deeper levels.
          if (i != L.t.hot) {
            hot(size_t(lv), i);
            closeFrom(size_t(lv) + 1);
            if (i >= 0) openSub(size_t(lv), i);
          }
        } else if ((m.message == WM_LBUTTONUP ||
                    (m.message == WM_RBUTTONUP && (flags & TPM_RIGHTBUTTON))) &&
                   i >= 0 && Selectable(L.t.items[size_t(i)])) {
          // The choice is made on button release, so the press that opened the menu can be dragged
          // onto a row. The right button counts only with TPM_RIGHTBUTTON.
          chosen = L.t.items[size_t(i)].id;
          return winui::TrackStep::End;
        }
        return winui::TrackStep::Drop;
      }
      case WM_KEYDOWN: {
        size_t lv = levels.size() - 1;
        const Tracking& t = levels[lv]->t;
        const MenuItem* it = t.hot >= 0 ? &t.items[size_t(t.hot)] : nullptr;
        if (m.wParam == VK_ESCAPE || (m.wParam == VK_LEFT && lv > 0)) {
          if (lv == 0) return winui::TrackStep::End;
          // Frees the Level that `t` and `it` refer to. The checks below test for other keys
          // first, so neither is touched again in this pass.
          closeFrom(lv);
        }
        if (m.wParam == VK_DOWN) step(1);
        if (m.wParam == VK_UP) step(-1);
        // Once the submenu is open it is the deepest level, so the step highlights its first
        // usable row. If it is empty or gone, openSub fails and the highlight stays put.
        if ((m.wParam == VK_RIGHT || m.wParam == VK_RETURN) && it && Opens(*it) &&
            openSub(lv, t.hot))
          step(1);
        if (m.wParam == VK_RETURN && it && Selectable(*it)) {
          chosen = it->id;
          return winui::TrackStep::End;
        }
        return winui::TrackStep::Drop;
      }
      case WM_CHAR:
      case WM_KEYUP:
        return winui::TrackStep::Drop;
      default:
        return winui::TrackStep::Dispatch;
    }
  });
  // Released only while still held here. If the tracking ended because another window took the
  // capture, that window keeps it.
  if (GetCapture() == capture) ReleaseCapture();
  closeFrom(0);
  if (owner) SendMessageW(owner, WM_EXITMENULOOP, TRUE, 0);
  // The caller gets the command id itself, and no WM_COMMAND is posted. Zero means nothing was
  // chosen, so an item with id 0 cannot be told apart from a dismissed menu.
  if (flags & TPM_RETURNCMD) return BOOL(chosen);
  // Posted rather than sent, so the owner handles the command from its message queue after the
  // menu has closed. The zero high word marks it as coming from a menu.
  if (chosen && owner) PostMessageW(owner, WM_COMMAND, MAKEWPARAM(chosen, 0), 0);
  return chosen ? TRUE : FALSE;
}
