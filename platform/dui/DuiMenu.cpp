/*
 * Shows a popup menu read from XML and runs it modally. LoadMenu fills the items and measures,
 * then TrackPopupMenu sizes the window, captures the mouse and handles input in its own loop until
 * a choice or a cancel. MenuSize and ItemRect are the shared geometry: painting and hit testing
 * both go through them, so a highlighted row is the row a click selects. The scale is a percentage
 * and must be set before any of these are called.
 */
#include "DuiMenu.h"

#include <algorithm>

#include "winui/controls.h"
#include "winui/layer.h"

namespace dui {

namespace {

constexpr wchar_t kMenuClass[] = L"TalvenorDuiMenu";
constexpr uint32_t kHoverColor = 0xFFF7E8D9;  // a light blue (#d9e8f7)

}  // namespace

SMenuEx::~SMenuEx() {
  if (hwnd_ && IsWindow(hwnd_)) DestroyWindow(hwnd_);
  if (skin_) skin_->Release();
}

BOOL SMenuEx::LoadMenu(pugi::xml_node root) {
  if (!root) return FALSE;
  const SNamedTables& tables = SNamedTables::Instance();
  auto attr = [&](pugi::xml_node n, const char* name) {
    return tables.Translate(Utf8ToWide(n.attribute(name).value()));
  };
  if (ISkinObj* s = GetSkin(attr(root, "skin"))) {
    // The new skin is referenced before the old one is released, so loading the same skin twice
    // cannot drop its last reference in between. A skin that is not found leaves the earlier one
    // in place.
    s->AddRef();
    if (skin_) skin_->Release();
    skin_ = s;
  }
  int m[4] = {0, 0, 0, 0};
  ParseIntList(attr(root, "margin"), m, 4);
  margin_ = RECT{m[0], m[1], m[2], m[3]};
  textOffset_ = ParseInt(attr(root, "textOffset"));
  // Item height and maximum width change only for a positive value; the other measures fall back
  // to 0 when their attribute is missing.
  if (int h = ParseInt(attr(root, "itemHeight")); h > 0) itemHeight_ = h;
  iconBarWidth_ = ParseInt(attr(root, "iconBarWidth"));
  minWidth_ = ParseInt(attr(root, "minWidth"));
  if (int w = ParseInt(attr(root, "maxWidth")); w > 0) maxWidth_ = w;
  trCtx_ = attr(root, "trCtx");
  FontDesc rootFont = root.attribute("font") ? ParseFontDesc(attr(root, "font")) : FontDesc{};
  items_.clear();
  for (pugi::xml_node n : root.children("menuItem")) {
    Item it;
    it.text = tables.Translate(Utf8ToWide(n.text().get()));
    it.id = UINT(ParseInt(attr(n, "id")));
    // An item without "enable" is enabled; "check" works the other way round and needs a nonzero
    // value.
    it.enabled = !n.attribute("enable") || ParseInt(attr(n, "enable")) != 0;
    it.checked = ParseInt(attr(n, "check")) != 0;
    it.font = n.attribute("font") ? ParseFontDesc(attr(n, "font")) : rootFont;
    // ParseColor writes nothing when it fails, so a missing or malformed colour keeps the item's
    // default.
    ParseColor(attr(n, "colorText"), &it.colorText);
    ParseColor(attr(n, "colorTextDisable"), &it.colorTextDisable);
    items_.push_back(std::move(it));
  }
  return TRUE;
}

SIZE SMenuEx::MenuSize() const {
  int textWidth = 0;
  SRenderTarget rt(1, 1);
  for (const Item& it : items_) {
    rt.SelectFont(SFontPool::Instance().GetFont(it.font, scale_));
    // "&" marks the access key and is not drawn.
    RECT r{0, 0, 10000, 100};
    rt.DrawText(it.text, &r, DT_CALCRECT | DT_SINGLELINE);
    textWidth = std::max(textWidth, int(r.right - r.left));
  }
  int w = margin_.left + iconBarWidth_ + textOffset_ + textWidth + textOffset_ + margin_.right;
  w = std::max(w, minWidth_);
  // The maximum is applied last and wins if it is smaller than the minimum.
  w = std::min(w, maxWidth_);
  // With margins of 4 and 4 and three items of 24 the height is 80, or 120 at a scale of 150.
  int h = margin_.top + int(items_.size()) * itemHeight_ + margin_.bottom;
  return SIZE{w * scale_ / 100, h * scale_ / 100};
}

RECT SMenuEx::ItemRect(int index) const {
  SIZE sz = MenuSize();
  // The row offset is summed first and scaled once, so rounding does not add up down the menu. Row
  // 2 with a top margin of 4 and height 24 starts at (4 + 48) * 150 / 100 = 78 at scale 150 and
  // ends at 78 + 36 = 114.
  int top = (margin_.top + index * itemHeight_) * scale_ / 100;
  return RECT{margin_.left * scale_ / 100, top, sz.cx - margin_.right * scale_ / 100,
              top + itemHeight_ * scale_ / 100};
}

int SMenuEx::ItemFromPoint(POINT pt) const {
  for (int i = 0; i < int(items_.size()); ++i) {
    RECT r = ItemRect(i);
    if (PtInRect(&r, pt)) return i;
  }
  // Points on the margins or outside the menu belong to no item.
  return -1;
}

void SMenuEx::SetHover(int index) {
  // Mouse moves within one item cause no repaint.
  if (index == hover_) return;
  hover_ = index;
  if (hwnd_) InvalidateRect(hwnd_, nullptr, FALSE);
}

void SMenuEx::Paint(HDC dc) {
  SIZE sz = MenuSize();
  // The menu is composed off screen and copied in one step, so no half-drawn state is seen.
  SRenderTarget rt(sz.cx, sz.cy);
  RECT all{0, 0, sz.cx, sz.cy};
  rt.FillSolidRect(all, 0xFFFFFFFF);
  if (skin_)
    skin_->DrawByState(&rt, all, 0);
  else
    rt.FrameRect(all, 0xFFD0D0D0);
  for (int i = 0; i < int(items_.size()); ++i) {
    const Item& it = items_[i];
    RECT r = ItemRect(i);
    // A disabled item can be under the mouse but gets no highlight.
    if (i == hover_ && it.enabled) rt.FillSolidRect(r, kHoverColor);
    HFONT old = rt.SelectFont(SFontPool::Instance().GetFont(it.font, scale_));
    rt.SetTextColor(ColorRgb(it.enabled ? it.colorText : it.colorTextDisable));
    if (it.checked) {
      RECT mark{r.left, r.top, r.left + iconBarWidth_ * scale_ / 100, r.bottom};
      rt.DrawText(L"✓", &mark, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }
    // The text starts after the icon bar and the offset: with 28 and 6 at scale 100, 34 pixels
    // into the row. The ellipsis matters when the maximum width has cut the menu short.
    RECT tr{r.left + (iconBarWidth_ + textOffset_) * scale_ / 100, r.top,
            r.right - textOffset_ * scale_ / 100, r.bottom};
    rt.DrawText(it.text, &tr, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS);
    rt.SelectFont(old);
  }
  rt.BitBltTo(dc, 0, 0, all);
}

LRESULT SMenuEx::MenuProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCCREATE)
    SetWindowLongPtrW(
        hwnd, GWLP_USERDATA,
        reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams));
  auto* self = reinterpret_cast<SMenuEx*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (self && msg == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    self->Paint(dc);
    EndPaint(hwnd, &ps);
    return 0;
  }
  if (msg == WM_ERASEBKGND) return 1;
  // A click must not activate the menu, so the owner stays the active window while it is open.
  if (msg == WM_MOUSEACTIVATE) return MA_NOACTIVATE;
  return DefWindowProcW(hwnd, msg, wp, lp);
}

UINT SMenuEx::TrackPopupMenu(UINT flags, int x, int y, HWND owner, int scale) {
  scale_ = scale > 0 ? scale : 100;
  static bool registered = false;
  if (!registered) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = &SMenuEx::MenuProc;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = kMenuClass;
    // Set only on success, so a failed registration is tried again at the next menu.
    registered = RegisterClassExW(&wc) != 0;
  }
  SIZE sz = MenuSize();
  // Keep the menu on the monitor's work area.
  MONITORINFO mi{};
  mi.cbSize = sizeof(mi);
  if (GetMonitorInfoW(MonitorFromPoint(POINT{x, y}, MONITOR_DEFAULTTONEAREST), &mi)) {
    // A menu that would cross the edge opens to the other side of the point: at x = 1900, 200
    // wide, on a work area ending at 1920, it moves to 1700. It is not pushed past the left or top
    // edge.
    if (x + sz.cx > mi.rcWork.right) x = std::max(int(mi.rcWork.left), x - sz.cx);
    if (y + sz.cy > mi.rcWork.bottom) y = std::max(int(mi.rcWork.top), y - sz.cy);
  }
  hwnd_ = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, kMenuClass, L"",
                          WS_POPUP | WS_VISIBLE, x, y, sz.cx, sz.cy, owner, nullptr, nullptr, this);
  if (!hwnd_) return 0;
  hover_ = -1;
  // With the capture, mouse presses outside the menu arrive here too and can close it.
  SetCapture(hwnd_);
  UINT chosen = 0;
  HWND menu = hwnd_;
  winui::RunTrackingLoop([&](MSG& m) {
    if (!IsWindow(menu)) return winui::TrackStep::End;
    if (m.message >= WM_MOUSEFIRST && m.message <= WM_MOUSELAST) {
      POINT pt{GET_X_LPARAM(m.lParam), GET_Y_LPARAM(m.lParam)};
      // Points of messages meant for another window are converted, since hit testing works in the
      // menu's client coordinates.
      if (m.hwnd != menu) {
        ClientToScreen(m.hwnd, &pt);
        ScreenToClient(menu, &pt);
      }
      int index = ItemFromPoint(pt);
      RECT client{0, 0, sz.cx, sz.cy};
      switch (m.message) {
        case WM_MOUSEMOVE:
          SetHover(index);
          return winui::TrackStep::Drop;
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
          return PtInRect(&client, pt) ? winui::TrackStep::Drop : winui::TrackStep::End;
        case WM_LBUTTONUP:
        case WM_RBUTTONUP:
          // The choice is made on release. A release on no item, or on a disabled one, leaves the
          // menu open, so letting go of the button that opened it need not close it.
          if (index >= 0 && items_[index].enabled) {
            chosen = items_[index].id;
            return winui::TrackStep::End;
          }
          return winui::TrackStep::Drop;
        default:
          return winui::TrackStep::Drop;
      }
    }
    if (m.message == WM_KEYDOWN) {
      int n = int(items_.size());
      switch (m.wParam) {
        case VK_ESCAPE:
          return winui::TrackStep::End;
        case VK_RETURN:
          if (hover_ >= 0 && items_[hover_].enabled) chosen = items_[hover_].id;
          return hover_ >= 0 && items_[hover_].enabled ? winui::TrackStep::End
                                                       : winui::TrackStep::Drop;
        case VK_DOWN:
        case VK_UP: {
          int step = m.wParam == VK_DOWN ? 1 : -1;
          for (int i = 1; i <= n; ++i) {
            // Walks at most once round the list to the next enabled item. With nothing hovered,
            // Down starts from -1 and reaches 0, Up starts from n and reaches n - 1. Adding n * 2
            // keeps the sum from going negative: Up from item 0 of 5 gives (0 - 1 + 10) % 5 = 4.
            // If no item is enabled, the hover stays as it was.
            int k =
                ((hover_ < 0 ? (step > 0 ? -1 : n) : hover_) + step * i + n * 2) % std::max(n, 1);
            if (items_[k].enabled) {
              SetHover(k);
              break;
            }
          }
          return winui::TrackStep::Drop;
        }
        default:
          return winui::TrackStep::Drop;
      }
    }
    // The menu window is not activated, so these keys are aimed at whatever has the focus;
    // dropping them keeps typing out of it.
    if (m.message == WM_KEYUP || m.message == WM_CHAR) return winui::TrackStep::Drop;
    return winui::TrackStep::Dispatch;
  });
  if (GetCapture() == menu) ReleaseCapture();
  if (IsWindow(menu)) DestroyWindow(menu);
  hwnd_ = nullptr;
  if (flags & TPM_RETURNCMD) return chosen;
  // Posted, so the owner handles the command from its message queue and not inside this call. An
  // item with id 0 cannot be told from no choice.
  if (chosen && owner) PostMessageW(owner, WM_COMMAND, chosen, 0);
  return chosen != 0;
}

}  // namespace dui
