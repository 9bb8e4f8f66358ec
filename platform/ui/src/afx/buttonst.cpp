// The icon button: draws itself from its parent's WM_DRAWITEM, follows the
// pointer for its hover colours, its tooltip and its hover owner, and drops
// its menu on a click.
#include <algorithm>

#include "BtnST.h"

// Paints an owner-drawn button from a colour pair, a bitmap or icon, and its window text.
// DefWindowProc turns pointer messages into the hover state, which picks the colours and picture,
// shows or hides the tooltip and informs the hover owner. SetMenu loads a menu and hands its items
// to the button for drawing; a click then runs DropMenu, whose popup sends its measure and draw
// messages back to this same window. The button owns its pictures, menu and menu entries, and
// frees them when they are replaced or when it is destroyed.
IMPLEMENT_DYNAMIC(CButtonST, CWnd)  // the button class has no run-time class of its own

BEGIN_MESSAGE_MAP(CButtonST, CButton)
ON_CONTROL_REFLECT_EX(BN_CLICKED, OnClicked)
END_MESSAGE_MAP()

namespace {
constexpr int kTipBelowPointer = 20;  // clear of the arrow's tail
constexpr int kMenuRowPad = 3;        // above and below a row's image
constexpr int kMenuTextGap = 8;       // image column to text, and after the text
constexpr COLORREF kMenuImageColumn = RGB(233, 236, 238);
constexpr COLORREF kMenuHotFill = RGB(193, 210, 238);
constexpr COLORREF kMenuHotFrame = RGB(49, 106, 197);
}  // namespace

CButtonST::CButtonST() {
  COLORREF face = GetSysColor(COLOR_BTNFACE), text = GetSysColor(COLOR_BTNTEXT);
  // Even slots are backgrounds and odd ones text; DrawItem relies on this when it takes colors_[bk
  // + 1] as the text colour.
  for (int i = 0; i < BTNST_MAX_COLORS; ++i) colors_[i] = (i % 2) ? text : face;
}

CButtonST::~CButtonST() {
  FreeIcons();
  if (bitmapIn_) DeleteObject(bitmapIn_);
  // Both states may share one handle, which must be deleted only once.
  if (bitmapOut_ && bitmapOut_ != bitmapIn_) DeleteObject(bitmapOut_);
  if (menuBar_) DestroyMenu(menuBar_);
  if (menuImages_) DeleteObject(menuImages_);
}

BOOL CButtonST::Create(LPCWSTR caption, DWORD style, const RECT& r, CWnd* parent, UINT id) {
  // The type bits are replaced by BS_OWNERDRAW, whatever the caller asked for, because that style
  // is what makes the system ask for DrawItem.
  return CButton::Create(caption, (style & ~BS_TYPEMASK) | BS_OWNERDRAW, r, parent, id);
}

DWORD CButtonST::SetColor(BYTE which, COLORREF color, BOOL repaint) {
  if (which >= BTNST_MAX_COLORS) return 1;
  colors_[which] = color;
  if (repaint && m_hWnd) Invalidate();
  return 0;
}

DWORD CButtonST::SetBitmaps(UINT in, COLORREF transparentIn, UINT out, COLORREF transparentOut) {
  auto load = [](UINT id) {
    return id ? LoadBitmapW(AfxGetResourceHandle(), MAKEINTRESOURCEW(id)) : nullptr;
  };
  HBITMAP bin = load(in);
  // Fails before anything changes, so the present pictures stay. A missing out bitmap is no error:
  // DrawItem then uses the pointer-in one.
  if (in && !bin) return 1;
  return SetBitmaps(bin, transparentIn, load(out), transparentOut);
}

// Takes ownership of both handles. Old ones are deleted unless passed in again, so setting the
// same bitmap twice keeps it alive. The pointer-in transparent colour serves both pictures.
DWORD CButtonST::SetBitmaps(HBITMAP in, COLORREF transparentIn, HBITMAP out, COLORREF) {
  for (HBITMAP old : {bitmapIn_, bitmapOut_ != bitmapIn_ ? bitmapOut_ : nullptr})
    if (old && old != in && old != out) DeleteObject(old);
  bitmapIn_ = in, bitmapOut_ = out;
  transparent_ = transparentIn;
  // Bitmaps replace icons. With two nulls the icons stay, which is why SetIcon frees them itself
  // after calling here.
  if (in || out) FreeIcons();
  if (m_hWnd) Invalidate();
  return 0;
}

void CButtonST::FreeIcons() {
  if (iconOut_ && iconOut_ != iconIn_) DestroyIcon(iconOut_);
  if (iconIn_) DestroyIcon(iconIn_);
  iconIn_ = iconOut_ = nullptr;
}

DWORD CButtonST::SetIcon(int idIn, int idOut) {
  auto load = [](int id) {
    return id > 0 ? static_cast<HICON>(LoadImageW(AfxGetResourceHandle(), MAKEINTRESOURCEW(id),
                                                  IMAGE_ICON, 0, 0, 0))
                  : nullptr;
  };
  HICON in = load(idIn);
  // The new icon is loaded before the old pictures go, so a failure leaves the button as it was.
  if (!in) return 1;
  // Equal ids share one handle, and FreeIcons checks for that.
  HICON out = idOut == idIn ? in : load(idOut);
  SetBitmaps(HBITMAP(nullptr), 0, nullptr, 0);
  FreeIcons();
  iconIn_ = in, iconOut_ = out;
  if (m_hWnd) Invalidate();
  return 0;
}

void CButtonST::DrawItem(LPDRAWITEMSTRUCT di) {
  if (!di) return;
  CDC* dc = CDC::FromHandle(di->hDC);
  CRect r(di->rcItem);
  bool focus = (di->itemState & ODS_FOCUS) != 0;
  // Hover outranks focus. The index names the background, and the text colour sits right after it.
  int bk = hovering_ ? BTNST_COLOR_BK_IN : focus ? BTNST_COLOR_BK_FOCUS : BTNST_COLOR_BK_OUT;
  dc->FillSolidRect(&r, colors_[bk]);
  // Held down by the pointer, or set pressed by code (a chosen tool).
  const bool pressed = (di->itemState & ODS_SELECTED) || GetCheck() == BST_CHECKED;
  HBITMAP bmp = hovering_ || !bitmapOut_ ? bitmapIn_ : bitmapOut_;
  if (bmp) {
    BITMAP info{};
    GetObjectW(bmp, sizeof info, &info);
    HDC mem = CreateCompatibleDC(di->hDC);
    HGDIOBJ old = ::SelectObject(mem, bmp);
    // Centres the picture: one 32 wide in a button 100 wide starts 34 pixels from the left. A
    // picture larger than the button gets a negative offset and is not scaled.
    int x = r.left + (r.Width() - info.bmWidth) / 2, y = r.top + (r.Height() - info.bmHeight) / 2;
    if (pressed) ++x, ++y;  // pressed: the picture sinks a pixel
    TransparentBlt(di->hDC, x, y, info.bmWidth, info.bmHeight, mem, 0, 0, info.bmWidth,
                   info.bmHeight, transparent_);
    ::SelectObject(mem, old);
    DeleteDC(mem);
  }
  // A button held pressed (a selected tab) shows its pointer-in picture.
  const bool lit = hovering_ || pressed;
  if (HICON icon = lit || !iconOut_ ? iconIn_ : iconOut_) {
    ICONINFO info{};
    BITMAP bm{};
    if (GetIconInfo(icon, &info) && GetObjectW(info.hbmColor, sizeof bm, &bm)) {
      int x = r.left + (r.Width() - bm.bmWidth) / 2, y = r.top + (r.Height() - bm.bmHeight) / 2;
      if (pressed) ++x, ++y;
      DrawIconEx(di->hDC, x, y, icon, bm.bmWidth, bm.bmHeight, 0, nullptr, DI_NORMAL);
    }
  }
  CString text;
  GetWindowText(text);
  if (!text.IsEmpty()) {
    dc->SetBkMode(TRANSPARENT);
    dc->SetTextColor(colors_[bk + 1]);
    HGDIOBJ old = dc->SelectObject(reinterpret_cast<HGDIOBJ>(SendMessage(WM_GETFONT)));
    // DT_NOPREFIX draws an ampersand as itself. The text is centred on the whole button, over the
    // picture if there is one.
    dc->DrawText(text, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    if (old) dc->SelectObject(old);
  }
}

// ---- the tooltip ----

void CButtonST::SetTooltipText(LPCWSTR text, BOOL activate) {
  tooltip_ = text ? text : L"";
  tipActive_ = activate != FALSE;
  if (tooltip_.IsEmpty() || !tipActive_) HideTooltip();
}

void CButtonST::SetTooltipText(int stringId, BOOL activate) {
  CString text;
  // An unknown id leaves the text empty, and the empty text hides the tip and keeps it from
  // showing.
  text.LoadString(UINT(stringId));
  SetTooltipText(text, activate);
}

void CButtonST::ActivateTooltip(BOOL activate) {
  tipActive_ = activate != FALSE;
  if (!tipActive_) HideTooltip();
}

// Does nothing once a press has set tipDone_, until the pointer leaves. The tip window is made on
// first need; if that fails it is dropped, so the next hover tries again.
void CButtonST::ShowTooltip() {
  if (!m_hWnd || !tipActive_ || tipDone_ || tooltip_.IsEmpty()) return;
  if (!tip_) {
    tip_ = std::make_unique<CPPToolTip>();
    if (!tip_->Create(this, FALSE)) return tip_.reset();
  }
  CPoint pt;
  ::GetCursorPos(&pt);
  pt.y += kTipBelowPointer;
  tip_->ShowHelpTooltip(&pt, tooltip_);
}

void CButtonST::HideTooltip() {
  if (tip_) tip_->HideTooltip();
}

void CButtonST::SetHover(bool on) {
  // Moves within the button come here as no change, so the owner hears once on entering and once
  // on leaving.
  if (hovering_ == on) return;
  hovering_ = on;
  Invalidate();
  if (hoverOwner_ && hoverEnabled_) hoverOwner_->ShowHideQRCodeDlg(on ? SW_SHOW : SW_HIDE);
}

LRESULT CButtonST::DefWindowProc(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_MOUSEMOVE:
      if (!hovering_) {
        // Tracking ends once the leave message comes, so it is asked for again on the first move
        // after each entry. Without it neither the hover nor the leave message would arrive, and
        // the button would stay lit.
        TRACKMOUSEEVENT t{sizeof t, TME_LEAVE | TME_HOVER, m_hWnd, HOVER_DEFAULT};
        ::TrackMouseEvent(&t);
        SetHover(true);
      }
      break;
    case WM_MOUSEHOVER:
      ShowTooltip();
      return 0;
    case WM_MOUSELEAVE:
      HideTooltip();
      tipDone_ = false;
      SetHover(false);
      break;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
      HideTooltip();
      // A press silences the tip for the rest of this visit; WM_MOUSELEAVE clears the flag.
      tipDone_ = true;
      break;
    case WM_MEASUREITEM:
      // Popup items are measured and drawn here because DropMenu names this window as the menu's
      // owner. Requests for other control types go on to the base class.
      if (auto* mi = reinterpret_cast<LPMEASUREITEMSTRUCT>(lp); mi && mi->CtlType == ODT_MENU) {
        MeasureMenuItem(mi);
        return TRUE;
      }
      break;
    case WM_DRAWITEM:
      if (auto* di = reinterpret_cast<LPDRAWITEMSTRUCT>(lp); di && di->CtlType == ODT_MENU) {
        DrawMenuItem(di);
        return TRUE;
      }
      break;
    case WM_NCDESTROY:
      hovering_ = false;  // no word to the owner from a window going away
      if (tip_) tip_->DestroyWindow();
      tip_.reset();
      break;
  }
  return CButton::DefWindowProc(msg, wp, lp);
}

// ---- the menu ----

DWORD CButtonST::SetMenu(UINT menuId, HWND parent, BOOL, UINT imagesId, CSize imageSize,
                         COLORREF transparent, BOOL repaint) {
  // Destroying the bar destroys its submenus too, popup_ among them, so popup_ is never destroyed
  // by itself. This comes before entries_ is cleared because the items hold pointers to those
  // entries.
  if (menuBar_) DestroyMenu(menuBar_);
  if (menuImages_) DeleteObject(menuImages_);
  menuBar_ = popup_ = nullptr;
  menuImages_ = nullptr;
  entries_.clear();
  menuParent_ = parent;
  if (menuId) {
    menuBar_ = LoadMenuW(nullptr, MAKEINTRESOURCEW(menuId));
    if (!menuBar_) return 1;
    HMENU first = GetSubMenu(menuBar_, 0);
    // A menu resource is commonly a bar whose first item holds the popup. If the first item has no
    // submenu, the loaded menu itself is dropped.
    popup_ = first ? first : menuBar_;
    imageSize_ = CSize(std::max(1L, long(imageSize.cx)), std::max(1L, long(imageSize.cy)));
    imageTransparent_ = transparent;
    if (imagesId) menuImages_ = LoadBitmapW(AfxGetResourceHandle(), MAKEINTRESOURCEW(imagesId));
    // One counter runs through the menu and its submenus, so the image strip is a single sequence.
    int next = 0;
    MakeOwnerDrawn(popup_, &next);
  }
  if (repaint && m_hWnd) Invalidate();
  return 0;
}

DWORD CButtonST::SetMenuCallback(HWND hwnd, UINT msg, LPARAM lp) {
  callbackWnd_ = hwnd, callbackMsg_ = msg, callbackLp_ = lp;
  return 0;
}

// Every item but the separators becomes the button's to measure and draw;
// its text, state and command stay as they were.
void CButtonST::MakeOwnerDrawn(HMENU menu, int* nextImage) {
  int n = GetMenuItemCount(menu);
  for (int i = 0; i < n; ++i) {
    MENUITEMINFOW mi{};
    mi.cbSize = sizeof mi;
    wchar_t text[256] = L"";
    mi.fMask = MIIM_FTYPE | MIIM_SUBMENU | MIIM_STRING;
    mi.dwTypeData = text;
    mi.cch = 256;
    if (!GetMenuItemInfoW(menu, UINT(i), TRUE, &mi) || (mi.fType & MFT_SEPARATOR)) continue;
    // Only items that are not submenu headings take an image number, in depth-first order. For
    // Open, Recent (A, B), Exit the numbers are Open 0, A 1, B 2, Exit 3; separators are skipped
    // and use none.
    auto entry = std::make_unique<MenuEntry>();
    entry->text = text;
    if (mi.hSubMenu)
      MakeOwnerDrawn(mi.hSubMenu, nextImage);
    else
      entry->image = (*nextImage)++;
    mi.fMask = MIIM_FTYPE | MIIM_DATA;
    mi.fType = MFT_OWNERDRAW;
    // The item keeps the address of the heap entry, not of the vector's slot, so it stays good
    // while entries_ grows.
    mi.dwItemData = reinterpret_cast<ULONG_PTR>(entry.get());
    SetMenuItemInfoW(menu, UINT(i), TRUE, &mi);
    entries_.push_back(std::move(entry));
  }
}

const CButtonST::MenuEntry* CButtonST::EntryOf(ULONG_PTR data) const {
  // Items the callback added carry data of their own: only ours are read.
  for (const auto& e : entries_)
    if (reinterpret_cast<ULONG_PTR>(e.get()) == data) return e.get();
  return nullptr;
}

void CButtonST::MeasureMenuItem(LPMEASUREITEMSTRUCT mi) {
  const MenuEntry* e = EntryOf(mi->itemData);
  if (!e) return;
  CSize text(0, 0);
  if (HDC dc = ::GetDC(m_hWnd)) {
    // The same font as in DrawMenuItem, so the measured width fits the drawn text.
    HGDIOBJ old = ::SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    SIZE sz{0, 0};
    ::GetTextExtentPoint32W(dc, e->text, e->text.GetLength(), &sz);
    text = sz;
    ::SelectObject(dc, old);
    ::ReleaseDC(m_hWnd, dc);
  }
  mi->itemHeight = UINT(std::max<long>(imageSize_.cy + 2 * kMenuRowPad, text.cy + 2 * kMenuRowPad));
  // Image column, a gap on both sides of the text, and the text: an image 16 wide and text 50 wide
  // give 16 + 6 + 16 + 50 = 88.
  mi->itemWidth = UINT(imageSize_.cx + 2 * kMenuRowPad + 2 * kMenuTextGap + text.cx);
}

// Paints in layers: background, image column, highlight, image or tick, then text. The highlight
// covers the column as well, so it must come before the image. Items that are not ours are left
// undrawn.
void CButtonST::DrawMenuItem(LPDRAWITEMSTRUCT di) {
  const MenuEntry* e = EntryOf(di->itemData);
  if (!e) return;
  CDC* dc = CDC::FromHandle(di->hDC);
  CRect r(di->rcItem);
  bool hot = (di->itemState & ODS_SELECTED) && !(di->itemState & ODS_GRAYED);
  int column = imageSize_.cx + 2 * kMenuRowPad;
  dc->FillSolidRect(&r, GetSysColor(COLOR_MENU));
  dc->FillSolidRect(r.left, r.top, column, r.Height(), kMenuImageColumn);
  if (hot) {
    dc->FillSolidRect(&r, kMenuHotFill);
    CBrush frame(kMenuHotFrame);
    dc->FrameRect(&r, &frame);
  }
  int x = r.left + kMenuRowPad, y = r.top + (r.Height() - imageSize_.cy) / 2;
  BITMAP strip{};
  // The strip must hold the item's whole cell: image 3 at width 16 needs a strip at least 64 wide.
  // Otherwise the item is drawn without an image, and if checked gets a tick in the column.
  if (menuImages_ && e->image >= 0 && GetObjectW(menuImages_, sizeof strip, &strip) &&
      (e->image + 1) * imageSize_.cx <= strip.bmWidth) {
    HDC mem = CreateCompatibleDC(di->hDC);
    HGDIOBJ old = ::SelectObject(mem, menuImages_);
    // The cell is found by its number, so image 3 at width 16 starts at x = 48. A strip lower than
    // the image size is stretched to fill it.
    TransparentBlt(di->hDC, x, y, imageSize_.cx, imageSize_.cy, mem, e->image * imageSize_.cx, 0,
                   imageSize_.cx, std::min<int>(imageSize_.cy, strip.bmHeight), imageTransparent_);
    ::SelectObject(mem, old);
    DeleteDC(mem);
    // A checked item with an image shows the image framed.
    if (di->itemState & ODS_CHECKED) {
      CBrush frame(kMenuHotFrame);
      CRect box(x - 2, y - 2, x + imageSize_.cx + 2, y + imageSize_.cy + 2);
      dc->FrameRect(&box, &frame);
    }
  } else if (di->itemState & ODS_CHECKED) {
    dc->SetBkMode(TRANSPARENT);
    dc->SetTextColor(GetSysColor(COLOR_MENUTEXT));
    CRect mark(r.left, r.top, r.left + column, r.bottom);
    dc->DrawText(L"\x2713", 1, &mark, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  }
  HGDIOBJ old = dc->SelectObject(GetStockObject(DEFAULT_GUI_FONT));
  dc->SetBkMode(TRANSPARENT);
  dc->SetTextColor(GetSysColor(di->itemState & ODS_GRAYED ? COLOR_GRAYTEXT : COLOR_MENUTEXT));
  CRect tr(r.left + column + kMenuTextGap, r.top, r.right, r.bottom);
  dc->DrawText(e->text, &tr, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
  dc->SelectObject(old);
}

void CButtonST::DropMenu() {
  if (!popup_ || !IsMenu(popup_)) return;
  HideTooltip();
  // Handles are copied to locals because the callback and the menu loop run other code that may
  // destroy this button; members are not read again until the window is known to exist.
  HMENU popup = popup_;
  HWND parent = menuParent_, self = m_hWnd;
  // The callback gets the popup before it opens and can change its items for this showing.
  if (callbackWnd_) ::SendMessageW(callbackWnd_, callbackMsg_, WPARAM(popup), callbackLp_);
  if (!::IsWindow(self) || !IsMenu(popup)) return;  // the callback may tear things down
  CRect r;
  GetWindowRect(&r);
  // TPM_RETURNCMD gives back the chosen id instead of posting a command, and 0 when the menu is
  // dismissed. That lets the command go to menuParent_ while this window owns the popup.
  UINT chosen = UINT(::TrackPopupMenu(popup, TPM_LEFTALIGN | TPM_LEFTBUTTON | TPM_RETURNCMD, r.left,
                                      r.bottom, 0, self, nullptr));
  if (chosen && ::IsWindow(parent)) ::SendMessageW(parent, WM_COMMAND, MAKEWPARAM(chosen, 0), 0);
}

BOOL CButtonST::OnClicked() {
  DropMenu();
  return FALSE;  // the parent hears of the click as well, now the menu is closed
}
