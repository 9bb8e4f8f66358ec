// The bitmap button: a bitmap per state, copied onto the item as it is.
#include "afxext.h"

// Loads up to four bitmaps by resource id, can size the window to the first, and paints the one
// that fits the item's state.
IMPLEMENT_DYNAMIC(CBitmapButton, CWnd)  // the button class has no run-time class of its own

BOOL CBitmapButton::LoadBitmaps(UINT up, UINT down, UINT focus, UINT disabled) {
  const UINT ids[] = {up, down, focus, disabled};
  CBitmap* slots[] = {&m_bitmap, &m_bitmapSel, &m_bitmapFocus, &m_bitmapDisabled};
  for (int i = 0; i < 4; ++i) {
    slots[i]->DeleteObject();
    if (ids[i]) slots[i]->LoadBitmap(ids[i]);
  }
  // Only the up picture is required; DrawItem passes over the others when absent.
  return m_bitmap.GetSafeHandle() != nullptr;
}

void CBitmapButton::SizeToContent() {
  BITMAP bm{};
  if (!m_bitmap.GetSafeHandle() || !m_bitmap.GetBitmap(&bm)) return;
  SetWindowPos(nullptr, 0, 0, bm.bmWidth, bm.bmHeight, SWP_NOMOVE | SWP_NOZORDER);
}

void CBitmapButton::DrawItem(LPDRAWITEMSTRUCT di) {
  if (!di) return;
  // Selected wins over focused, and focused over disabled. A state without its bitmap falls to the
  // next test and at last to the up picture.
  CBitmap* use = &m_bitmap;
  if ((di->itemState & ODS_SELECTED) && m_bitmapSel.GetSafeHandle())
    use = &m_bitmapSel;
  else if ((di->itemState & ODS_FOCUS) && m_bitmapFocus.GetSafeHandle())
    use = &m_bitmapFocus;
  else if ((di->itemState & ODS_DISABLED) && m_bitmapDisabled.GetSafeHandle())
    use = &m_bitmapDisabled;
  if (!use->GetSafeHandle()) return;
  CDC* dc = CDC::FromHandle(di->hDC);
  CDC mem;
  mem.CreateCompatibleDC(dc);
  CGdiObject* old = mem.SelectObject(use);
  CRect r(di->rcItem);
  dc->BitBlt(r.left, r.top, r.Width(), r.Height(), &mem, 0, 0, SRCCOPY);
  // The bitmap must leave the memory DC, since a bitmap can be selected into only one DC at a
  // time.
  mem.SelectObject(old);
}
