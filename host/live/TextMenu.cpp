/*
 * Keeps the texts of an owner-drawn menu and draws its rows. AppendItem makes an item without
 * data; SetItemText then ties it to its entry, and until that is done DrawItem paints nothing for
 * it, even for a line with id 0.
 */
#include "TextMenu.h"

namespace {
constexpr int kItemHeight = 28;
constexpr COLORREF kLine = RGB(230, 231, 235);
constexpr COLORREF kGrayedFill = RGB(186, 211, 252);
constexpr COLORREF kSelectedFill = RGB(240, 238, 225);
constexpr COLORREF kGrayedText = RGB(127, 127, 127);
}  // namespace

BOOL CTextMenu::AppendItem(UINT id) {
  if (GetMenuItemCount() >= kMaxItems) return FALSE;
  return AppendMenu(MF_OWNERDRAW, id, nullptr);
}

void CTextMenu::SetItemText(int position, const CString& text) {
  if (position < 0 || position >= kMaxItems) return;
  MENUITEMINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = MIIM_ID | MIIM_SUBMENU;
  if (!GetMenuItemInfo(UINT(position), &info, TRUE)) return;
  Entry& e = m_entries[position];
  e.text = text;
  // For an item with a submenu the entry's id stays as it was.
  if (!info.hSubMenu) e.id = info.wID;
  MENUITEMINFOW set{};
  set.cbSize = sizeof set;
  set.fMask = MIIM_FTYPE | MIIM_DATA;
  set.fType = MFT_OWNERDRAW;
  // The menu holds a pointer into m_entries, so this object must stay in place while the menu is
  // in use.
  set.dwItemData = reinterpret_cast<ULONG_PTR>(&e);
  SetMenuItemInfo(UINT(position), &set, TRUE);
}

void CTextMenu::MeasureItem(LPMEASUREITEMSTRUCT item) {
  if (item->itemID == 0) {
    item->itemHeight = 1;
    return;
  }
  item->itemHeight = kItemHeight;
  item->itemWidth = UINT(m_nItemWidth);
}

void CTextMenu::DrawItem(LPDRAWITEMSTRUCT item) {
  const auto* e = reinterpret_cast<const Entry*>(item->itemData);
  if (!e) return;
  CDC* dc = CDC::FromHandle(item->hDC);
  CRect r(item->rcItem);
  dc->SetBkMode(TRANSPARENT);
  if (item->itemID == 0) {
    dc->FillSolidRect(r.left, r.top, r.Width(), 1, kLine);
    return;
  }
  bool grayed = (item->itemState & ODS_GRAYED) != 0;
  bool selected = (item->itemState & ODS_SELECTED) != 0;
  // Grayed wins over selected, so a disabled row looks the same under the pointer.
  dc->FillSolidRect(&r, grayed ? kGrayedFill : selected ? kSelectedFill : RGB(255, 255, 255));
  if (grayed) dc->SetTextColor(kGrayedText);
  CRect text = r;
  text.left += 5;
  dc->DrawText(e->text, &text, DT_LEFT | DT_SINGLELINE | DT_VCENTER);
}
