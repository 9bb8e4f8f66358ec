/*
 * Turns the items of a popup menu and its submenus into owner-drawn ones and paints them with skin
 * images. MakeOwnerDraw hangs a heap record with the item's text, type and state on each item it
 * converts; the measure and draw handlers get that record back as item data and ignore items whose
 * data is not in the menu's own set of records. The images are borrowed from the skin cache and
 * given back when replaced or on Destroy. The window that shows the menu has to forward its
 * measure and draw messages here.
 */
#include "SkinMenu.h"

#include <cwchar>
#include <iterator>

#include "SkinManager.h"
#include "commctrl.h"

namespace {

constexpr int kTextLeft = 36;     // text start, past the left column and a gap
constexpr int kRightMargin = 8;   // right of the text and of the submenu arrow
constexpr int kTextPadding = 16;  // width beyond the column and the text
constexpr int kNoArrowSpace = 13;

// Every image is optional: a null or empty one is skipped or replaced by a fixed size, so a menu
// with no skin still measures and draws its text.
bool Usable(const CImageEx* img) { return img && !img->IsNull(); }

void DrawStretched(CImageEx* img, HDC dc, const RECT& r) {
  if (Usable(img) && r.right > r.left && r.bottom > r.top) img->CImage::Draw(dc, r);
}

}  // namespace

CSkinMenu::CSkinMenu()
    : m_hMenu(nullptr),
      m_pLeftBg(nullptr),
      m_pRightBg(nullptr),
      m_pSelected(nullptr),
      m_pSeparator(nullptr),
      m_pArrow(nullptr),
      m_pCheck(nullptr),
      m_clrText(RGB(0, 0, 0)),
      m_clrSelectedText(RGB(255, 255, 255)),
      m_clrGrayedText(RGB(0x83, 0x88, 0x8C)),
      m_nLeftWidth(28) {
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  LOGFONTW font{};
  // If the query fails the font description stays all zero, and the system picks a default face
  // and size.
  if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0))
    font = metrics.lfMenuFont;
  m_font.CreateFontIndirect(&font);
}

CSkinMenu::~CSkinMenu() {
  // Goes first because it takes our own menu's records out of the set as it frees them; the loop
  // below then deletes just the remaining ones, none twice.
  Destroy();
  // Records hung on menus other than our own go with us; their items are
  // never read through them again, as only members of the set are.
  for (SkinMenuItemData* record : m_records) delete record;
  m_records.clear();
}

BOOL CSkinMenu::CreateMenu() {
  if (m_hMenu) {
    // Records are found by walking the items, so they must be freed while the menu handle still
    // exists.
    MakeOwnerDraw(m_hMenu, FALSE);
    ::DestroyMenu(m_hMenu);
    m_hMenu = nullptr;
  }
  m_hMenu = ::CreatePopupMenu();
  return m_hMenu != nullptr;
}

BOOL CSkinMenu::TakeImage(CImageEx** slot, LPCWSTR name) {
  // The old image goes back before the new one is asked for, so a null or unknown name leaves the
  // slot empty and returns FALSE.
  ReleaseSkinImage(slot);
  CSkinManager* skin = GetSkinManager();
  *slot = skin && name ? skin->GetImage(name) : nullptr;
  return *slot != nullptr;
}

BOOL CSkinMenu::SetBgImages(LPCWSTR left, LPCWSTR right) {
  // Two separate statements, so a left image that fails to load does not keep the right one from
  // being tried.
  const BOOL l = TakeImage(&m_pLeftBg, left);
  const BOOL r = TakeImage(&m_pRightBg, right);
  return l && r;
}

BOOL CSkinMenu::SetSelectedImage(LPCWSTR name) { return TakeImage(&m_pSelected, name); }
BOOL CSkinMenu::SetSeparatorImage(LPCWSTR name) { return TakeImage(&m_pSeparator, name); }
BOOL CSkinMenu::SetArrowImage(LPCWSTR name) { return TakeImage(&m_pArrow, name); }
BOOL CSkinMenu::SetCheckImage(LPCWSTR name) { return TakeImage(&m_pCheck, name); }

SkinMenuItemData* CSkinMenu::OwnRecord(ULONG_PTR data) const {
  auto* record = reinterpret_cast<SkinMenuItemData*>(data);
  // The set lookup comes before the tag is read: item data may belong to someone else, and a
  // pointer not in the set must not be dereferenced.
  return record && m_records.count(record) && record->dwTag == kSkinMenuItemTag ? record : nullptr;
}

void CSkinMenu::FreeRecord(SkinMenuItemData* record) {
  m_records.erase(record);
  delete record;
}

// With `on` set, converts the items that are not yet owner-drawn, so it can be called again after
// more are added. With it clear, frees our records and zeroes their item data, leaving data set by
// others alone.
void CSkinMenu::MakeOwnerDraw(HMENU menu, BOOL on) {
  if (!menu) return;
  const int count = ::GetMenuItemCount(menu);
  for (int pos = 0; pos < count; ++pos) {
    WCHAR text[256] = {};
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_ID | MIIM_SUBMENU | MIIM_DATA | MIIM_STRING;
    // Holds 255 characters and the terminator; a longer label is cut. The buffer pointer and
    // length are set anew for each item because the call overwrites the length.
    info.dwTypeData = text;
    info.cch = UINT(std::size(text));
    if (!::GetMenuItemInfoW(menu, UINT(pos), TRUE, &info)) continue;
    if (info.hSubMenu) MakeOwnerDraw(info.hSubMenu, on);
    SkinMenuItemData* held = OwnRecord(info.dwItemData);
    if (!on) {
      if (held) {
        FreeRecord(held);
        MENUITEMINFOW clear{};
        clear.cbSize = sizeof clear;
        clear.fMask = MIIM_DATA;
        ::SetMenuItemInfoW(menu, UINT(pos), TRUE, &clear);
      }
      continue;
    }
    if (info.fType & MFT_OWNERDRAW) continue;
    // An item that carries our record but is no longer owner-drawn gets a fresh one, since its
    // text or state may have changed.
    if (held) FreeRecord(held);
    auto* record = new SkinMenuItemData;
    record->nID = info.wID;
    record->nState = info.fState;
    record->nType = info.fType;
    record->hSubMenu = info.hSubMenu;
    if (text[0]) wcsncpy(record->szText, text, std::size(record->szText) - 1);
    m_records.insert(record);
    MENUITEMINFOW set{};
    set.cbSize = sizeof set;
    set.fMask = MIIM_FTYPE | MIIM_DATA;
    set.fType = info.fType | MFT_OWNERDRAW;
    // Type and record are set in one call, so the item is not owner-drawn without its record.
    set.dwItemData = reinterpret_cast<ULONG_PTR>(record);
    ::SetMenuItemInfoW(menu, UINT(pos), TRUE, &set);
  }
}

// Room kept right of the text for the submenu arrow. A 9-pixel arrow takes 17, and MeasureItem and
// DrawItem both use this value so that they agree.
int CSkinMenu::ArrowSpace() const {
  return Usable(m_pArrow) ? m_pArrow->GetWidth() + kRightMargin : kNoArrowSpace;
}

void CSkinMenu::MeasureItem(int, LPMEASUREITEMSTRUCT item) {
  if (!item || item->CtlType != ODT_MENU) return;
  const SkinMenuItemData* record = OwnRecord(item->itemData);
  if (!record) return;
  if (record->nType & MFT_SEPARATOR) {
    item->itemWidth = 0;
    item->itemHeight = Usable(m_pSeparator) ? m_pSeparator->GetHeight() : 3;
    return;
  }
  // A measure request brings no device context, so the text is measured on the screen's with the
  // menu font selected.
  HDC screen = ::GetDC(nullptr);
  HGDIOBJ old = ::SelectObject(screen, m_font.GetSafeHandle());
  RECT r{0, 0, 0, 0};
  ::DrawTextW(screen, record->szText, -1, &r, DT_SINGLELINE | DT_CALCRECT);
  ::SelectObject(screen, old);
  ::ReleaseDC(nullptr, screen);
  // With the left column at 28, a 100-pixel text gives 28 + 100 + 16 = 144. DrawItem then has from
  // 36 to 144 - 8 = 136, exactly the 100 needed.
  int width = m_nLeftWidth + (r.right - r.left) + kTextPadding;
  if (record->hSubMenu) width += ArrowSpace();
  item->itemWidth = UINT(width);
  item->itemHeight = UINT((r.bottom - r.top) + 10);
}

void CSkinMenu::DrawItem(int, LPDRAWITEMSTRUCT item) {
  if (!item || item->CtlType != ODT_MENU) return;
  const SkinMenuItemData* record = OwnRecord(item->itemData);
  if (!record) return;
  const RECT& target = item->rcItem;
  const int w = target.right - target.left, h = target.bottom - target.top;
  if (w <= 0 || h <= 0) return;

  CDC* dc = CDC::FromHandle(item->hDC);
  CDC mem;
  CBitmap bitmap;
  // The bitmap is made to match the target context; a new memory context holds a monochrome
  // bitmap, and matching that would lose the colours.
  if (!mem.CreateCompatibleDC(dc) || !bitmap.CreateCompatibleBitmap(dc, w, h)) return;
  CBitmap* oldBitmap = mem.SelectObject(&bitmap);

  DrawStretched(m_pLeftBg, mem, RECT{0, 0, m_nLeftWidth, h});
  DrawStretched(m_pRightBg, mem, RECT{m_nLeftWidth, 0, w, h});
  if (record->nType & MFT_SEPARATOR) {
    DrawStretched(m_pSeparator, mem, RECT{m_nLeftWidth, 0, w, h});
  } else {
    const bool selected = item->itemState & ODS_SELECTED;
    const bool grayed = item->itemState & ODS_GRAYED;
    // A greyed item gets no highlight under the pointer, and its grey text colour below wins over
    // the selected one.
    if (selected && !grayed) DrawStretched(m_pSelected, mem, RECT{0, 0, w, h});
    // The check mark follows the state saved in the record at conversion, while selection and
    // greying come from the draw request.
    if ((record->nState & MFS_CHECKED) && Usable(m_pCheck)) {
      const int iw = m_pCheck->GetWidth(), ih = m_pCheck->GetHeight();
      // Centred in the left column: a 16-pixel mark in 28 starts at (28 - 16 + 1) / 2 = 6.
      m_pCheck->CImage::Draw(mem, (m_nLeftWidth - iw + 1) / 2, (h - ih + 1) / 2);
    }
    RECT text{kTextLeft, 0, w - kRightMargin, h};
    if (record->hSubMenu) text.right -= ArrowSpace();
    mem.SetBkMode(TRANSPARENT);
    mem.SetTextColor(grayed ? m_clrGrayedText : selected ? m_clrSelectedText : m_clrText);
    CFont* oldFont = mem.SelectObject(&m_font);
    mem.DrawText(record->szText, -1, &text, DT_SINGLELINE | DT_VCENTER | DT_LEFT);
    mem.SelectObject(oldFont);
    if (record->hSubMenu && Usable(m_pArrow)) {
      const int iw = m_pArrow->GetWidth(), ih = m_pArrow->GetHeight();
      m_pArrow->CImage::Draw(mem, w - kRightMargin - iw, (h - ih + 1) / 2);
    }
  }

  dc->BitBlt(target.left, target.top, w, h, &mem, 0, 0, SRCCOPY);
  // The bitmap must be out of the context before both are destroyed at the end of the function.
  mem.SelectObject(oldBitmap);
  // Keeps the system from painting its own submenu arrow over ours.
  if (record->hSubMenu) dc->ExcludeClipRect(target.left, target.top, target.right, target.bottom);
}

// Can be called repeatedly, as handle and slots are nulled. The images go too, so they have to be
// set again before the menu is reused, unlike after CreateMenu, which keeps them.
BOOL CSkinMenu::Destroy() {
  if (m_hMenu) {
    MakeOwnerDraw(m_hMenu, FALSE);
    ::DestroyMenu(m_hMenu);
    m_hMenu = nullptr;
  }
  for (CImageEx** slot :
       {&m_pLeftBg, &m_pRightBg, &m_pSelected, &m_pSeparator, &m_pArrow, &m_pCheck})
    ReleaseSkinImage(slot);
  return 1;
}
