// Window classes: the system classes every window may name, and the program's
// own registrations with their class-wide values.
#include <algorithm>
#include <cwchar>
#include <cwctype>

#include "controls/controls_internal.h"
#include "wm_internal.h"

namespace winui {

// Keeps the window manager's class table, which callers search by name or atom, and fills it on
// first need with the system classes and the desktop window. System classes go to the back of the
// table and a program's registrations to the front, so a search from the front meets the program's
// own class first. Windows share ownership of their class record: a class value set through one
// window shows in the others of that class, and a record outlives its unregistration while a
// window holds it. The exported functions take the window-manager lock before they touch the
// table.
bool SameName(const std::wstring& a, LPCWSTR b) {
  if (!b) return false;
  size_t n = std::wcslen(b);
  if (n != a.size()) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::towlower(a[i]) != std::towlower(b[i])) return false;
  return true;
}

// A null `inst` matches any owner, and so does a class registered without an instance. The first
// match wins, so among equal names the latest registration is found.
std::shared_ptr<WndClass> FindClass(LPCWSTR name, HINSTANCE inst) {
  for (auto& c : WM().classes) {
    bool match = IS_INTRESOURCE(name)
                     ? c->atom == static_cast<ATOM>(reinterpret_cast<ULONG_PTR>(name))
                     : SameName(c->name, name);
    if (match && (c->system || !inst || !c->inst || c->inst == inst)) return c;
  }
  return nullptr;
}

void EnsureSystemClasses() {
  auto& wm = WM();
  // The desktop handle doubles as the "already done" mark, which makes repeated calls cheap.
  if (wm.desktop) return;
  auto add = [&](const wchar_t* name, UINT style) {
    auto c = std::make_shared<WndClass>();
    c->name = name;
    c->atom = wm.nextAtom++;
    c->style = style;
    c->proc = DefWindowProcW;
    c->system = true;
    c->cursor = SystemCursor(32512);
    wm.classes.push_back(c);
    return c;
  };
  auto desk = add(L"#32769", 0);
  add(L"#32770", CS_DBLCLKS | CS_SAVEBITS);
  std::vector<controls::ClassSpec> standard;
  controls::Register(&standard);
  for (const auto& spec : standard) {
    auto c = add(spec.name, spec.style | CS_GLOBALCLASS);
    // Replaces the default procedure that `add` gave the class.
    c->proc = spec.proc;
    c->wndExtra = controls::kExtraBytes;
  }
  auto d = std::make_unique<Window>();
  d->cls = desk;
  d->proc = DefWindowProcW;
  d->style = WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN;
  d->rect = wm.monitors[0].monitor;
  d->client = RECT{0, 0, d->rect.right - d->rect.left, d->rect.bottom - d->rect.top};
  // The handle exists only once the table has taken the window, so this pointer is kept to fill in
  // `self` afterwards; the move hands over ownership and leaves the object where it is.
  Window* raw = d.get();
  wm.desktop = ToHwnd(wm.windows.Add(std::move(d)));
  raw->self = wm.desktop;
}

}  // namespace winui

using namespace winui;

// ---------------------------------------------------------------- classes

ATOM RegisterClassExW(const WNDCLASSEXW* wc) {
  if (!wc || !wc->lpszClassName || !wc->lpfnWndProc) return 0;
  auto lk = LockWm();
  EnsureSystemClasses();
  // Only the same name, case ignored, with the same instance is a duplicate. A system class's name
  // may be reused, and the new class then hides it from lookups that match its instance.
  for (auto& c : WM().classes)
    if (!c->system && SameName(c->name, wc->lpszClassName) && c->inst == wc->hInstance) return 0;
  auto c = std::make_shared<WndClass>();
  c->name = wc->lpszClassName;
  c->atom = WM().nextAtom++;
  c->style = wc->style;
  c->proc = wc->lpfnWndProc;
  // Out-of-range sizes are adjusted, not refused: -1 becomes 0 and 5000 becomes 4096.
  c->clsExtra = std::clamp(wc->cbClsExtra, 0, 4096);
  c->wndExtra = std::clamp(wc->cbWndExtra, 0, 4096);
  c->inst = wc->hInstance;
  c->icon = wc->hIcon;
  c->iconSm = wc->hIconSm;
  c->cursor = wc->hCursor;
  c->brush = wc->hbrBackground;
  WM().classes.insert(WM().classes.begin(), c);
  return c->atom;
}

ATOM RegisterClassW(const WNDCLASSW* wc) {
  if (!wc) return 0;
  // The small icon, which the older structure lacks, is passed as null.
  WNDCLASSEXW ex{sizeof(WNDCLASSEXW), wc->style,        wc->lpfnWndProc,   wc->cbClsExtra,
                 wc->cbWndExtra,      wc->hInstance,    wc->hIcon,         wc->hCursor,
                 wc->hbrBackground,   wc->lpszMenuName, wc->lpszClassName, nullptr};
  return RegisterClassExW(&ex);
}

BOOL UnregisterClassW(LPCWSTR name, HINSTANCE inst) {
  auto lk = LockWm();
  auto& v = WM().classes;
  for (auto it = v.begin(); it != v.end(); ++it) {
    if ((*it)->system) continue;
    bool match = IS_INTRESOURCE(name)
                     ? (*it)->atom == static_cast<ATOM>(reinterpret_cast<ULONG_PTR>(name))
                     : SameName((*it)->name, name);
    if (match && (!inst || (*it)->inst == inst)) {
      // Drops only the table's reference, and ends the loop at once because the erase invalidates
      // `it`.
      v.erase(it);
      return TRUE;
    }
  }
  return FALSE;
}

BOOL GetClassInfoExW(HINSTANCE inst, LPCWSTR name, WNDCLASSEXW* out) {
  auto lk = LockWm();
  EnsureSystemClasses();
  auto c = FindClass(name, inst);
  if (!c || !out) return FALSE;
  *out = WNDCLASSEXW{
      sizeof(WNDCLASSEXW), c->style, c->proc, c->clsExtra,     c->wndExtra, c->inst, c->icon,
      c->cursor,           c->brush, nullptr, c->name.c_str(), c->iconSm};
  return TRUE;
}

int GetClassNameW(HWND h, LPWSTR buf, int max) {
  auto lk = LockWm();
  Window* w = W(h);
  if (!w || !buf || max <= 0) return 0;
  // Leaves room for the terminator: "Button" with `max` 4 copies "But" and returns 3.
  int n = std::min<int>(max - 1, static_cast<int>(w->cls->name.size()));
  std::wmemcpy(buf, w->cls->name.data(), n);
  buf[n] = 0;
  return n;
}

ULONG_PTR GetClassLongPtrW(HWND h, int index) {
  auto lk = LockWm();
  Window* w = W(h);
  if (!w) return 0;
  switch (index) {
    case GCL_STYLE:
      return w->cls->style;
    case GCLP_HCURSOR:
      return reinterpret_cast<ULONG_PTR>(w->cls->cursor);
    case GCLP_HBRBACKGROUND:
      return reinterpret_cast<ULONG_PTR>(w->cls->brush);
    default:
      return 0;
  }
}

ULONG_PTR SetClassLongPtrW(HWND h, int index, LONG_PTR value) {
  auto lk = LockWm();
  Window* w = W(h);
  if (!w) return 0;
  ULONG_PTR old = 0;
  switch (index) {
    case GCL_STYLE:
      old = w->cls->style;
      w->cls->style = static_cast<UINT>(value);
      break;
    case GCLP_HCURSOR:
      old = reinterpret_cast<ULONG_PTR>(w->cls->cursor);
      w->cls->cursor = reinterpret_cast<HCURSOR>(value);
      break;
    case GCLP_HBRBACKGROUND:
      old = reinterpret_cast<ULONG_PTR>(w->cls->brush);
      w->cls->brush = reinterpret_cast<HBRUSH>(value);
      break;
  }
  // For an index not handled above, this is 0 and nothing has changed.
  return old;
}
