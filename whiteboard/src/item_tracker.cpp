#include "item_tracker.h"

namespace drastelle {

namespace {

constexpr UINT kFrame = CRectTracker::dottedLine;
constexpr UINT kFrameWithHandles = CRectTracker::dottedLine | CRectTracker::resizeOutside;
constexpr int kHandleSize = 5;

int KindOf(const CBaseItem* item) { return item ? item->m_record.kind : 0; }

// Document rectangle to the tracker's view coordinates.
RECT ToView(RECT r, const CViewTransform* t) {
  if (!t) return r;
  const int shift = t->DocRectInView().left;
  r.left -= shift, r.right -= shift;
  r = RECT{t->Unzoom(r.left), t->Unzoom(r.top), t->Unzoom(r.right), t->Unzoom(r.bottom)};
  ::OffsetRect(&r, t->m_nScrollX, t->m_nScrollY);
  return t->RotateRect(r.left, r.top, r.right, r.bottom);
}

// The way back from the tracker's coordinates to the document.
RECT ToDoc(RECT r, const CViewTransform* t) {
  if (!t) return r;
  r = t->UnrotateRect(r.left, r.top, r.right, r.bottom);
  ::OffsetRect(&r, -t->m_nScrollX, -t->m_nScrollY);
  r = RECT{t->Zoom(r.left), t->Zoom(r.top), t->Zoom(r.right), t->Zoom(r.bottom)};
  // Added after zooming because ToView subtracted it before unzooming.
  const int shift = t->DocRectInView().left;
  r.left += shift, r.right += shift;
  return r;
}

}  // namespace

void CItemTracker::DrawFrame(CDC* dc) const {
  HDC h = dc ? dc->m_hDC : nullptr;
  if (!h) return;
  // The framework tracker's own look, drawn with plain handles: its Draw
  // selects through the typed wrappers, which hand back the wrong wrapper type.
  CRect r = m_rect;
  // A line's entry can have right less than left; ordering a copy leaves m_rect with the line's
  // direction.
  r.NormalizeRect();
  const int saved = ::SaveDC(h);
  HPEN pen = ::CreatePen((m_nStyle & dottedLine) ? PS_DOT : PS_SOLID, 1, RGB(0, 0, 0));
  if (pen && (m_nStyle & (solidLine | dottedLine))) {
    ::SelectObject(h, pen);
    ::SelectObject(h, ::GetStockObject(NULL_BRUSH));
    ::SetBkMode(h, OPAQUE);
    ::SetBkColor(h, RGB(255, 255, 255));
    ::Rectangle(h, r.left, r.top, r.right, r.bottom);
  }
  // Entries that cannot be resized get handle size 0 and so a bare frame.
  if (HandleMask() && m_nHandleSize > 0) {
    HBRUSH black = static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH));
    for (int handle = hitTopLeft; handle <= hitLeft; ++handle) {
      CRect hr;
      HandleRect(handle, &hr);
      ::FillRect(h, &hr, black);
    }
  }
  ::RestoreDC(h, saved);
  // Deleted after RestoreDC has deselected it: GDI does not delete a pen still selected into a
  // device context.
  if (pen) ::DeleteObject(pen);
}

CItemTracker::CItemTracker() {
  m_nStyle = kFrame;
  m_nHandleSize = 0;
}

void CItemTracker::AddToList(CSelectList* list, CBaseItem* item, int l, int t, int r, int b) {
  if (!list) return;
  CSingleLock lock(&m_cs, TRUE);
  const int kind = KindOf(item);
  CRect rect(l, t, r, b);
  // A line's corners are its endpoints: normalising (0,100)-(100,0) would give (0,0)-(100,100),
  // the other diagonal.
  if (kind != kKindLine) rect.NormalizeRect();
  // Pens, arrows and lines are framed without handles, and so is a null item, whose kind reads as
  // 0.
  const bool resizable = kind == kKindEllipse || kind == kKindRectangle || kind == kKindText;
  list->Add(SSELECT_ITEM{item, rect, resizable ? 1 : 0});
}

int CItemTracker::ClearSelection() {
  CSingleLock lock(&m_cs, TRUE);
  const int count = int(m_selection.GetSize());
  m_selection.RemoveAll();
  m_current = -1;
  return count;
}

int CItemTracker::DrawSelection(CDC* dc, const CViewTransform* transform) {
  CSingleLock lock(&m_cs, TRUE);
  const int count = int(m_selection.GetSize());
  for (int i = 0; i < count; ++i) {
    // Set before the null check, so after the loop GetCurrent answers the last entry even if its
    // frame was skipped.
    m_current = i;
    const SSELECT_ITEM& entry = m_selection[i];
    m_rect = ToView(entry.rect, transform);
    // An entry whose item has gone from the page is left at all zeros.
    if (m_rect.IsRectNull()) continue;
    if (m_bResizeMode) {
      m_nStyle = entry.resizable ? kFrameWithHandles : kFrame;
      m_nHandleSize = entry.resizable ? kHandleSize : 0;
    }
    DrawFrame(dc);
  }
  return count;
}

int CItemTracker::CopySelectionTo(CSelectList* out, const CViewTransform* transform) {
  CSingleLock lock(&m_cs, TRUE);
  const int count = int(m_selection.GetSize());
  if (!out) return count;
  for (int i = 0; i < count; ++i) {
    SSELECT_ITEM entry = m_selection[i];
    entry.rect = ToView(entry.rect, transform);
    out->Add(entry);
  }
  return count;
}

int CItemTracker::AddSelection(const CSelectList* in, const CViewTransform* transform) {
  CSingleLock lock(&m_cs, TRUE);
  if (!in) return 0;
  const int count = int(in->GetSize());
  for (int i = 0; i < count; ++i) {
    SSELECT_ITEM entry = in->GetAt(i);
    entry.rect = ToDoc(entry.rect, transform);
    m_selection.Add(entry);
  }
  if (!m_selection.IsEmpty()) {
    m_current = m_selection.GetUpperBound();
    m_rect = m_selection[m_current].rect;
  }
  return count;
}

int CItemTracker::RemoveFromSelection(const CSelectList* one) {
  CSingleLock lock(&m_cs, TRUE);
  const int count = int(m_selection.GetSize());
  if (!one || one->IsEmpty() || !one->GetAt(0).item) return count;
  // Matched by stored id, not by pointer, so a different object with the same id finds the entry
  // too.
  const int32_t id = one->GetAt(0).item->m_record.ids[0];
  for (int i = 0; i < count; ++i) {
    const CBaseItem* item = m_selection[i].item;
    if (item && item->m_record.ids[0] == id) {
      m_selection.RemoveAt(i);
      m_current = -1;
      // An index is below the count taken before removal: with 3 entries, removing the second
      // returns 1 and a miss returns 3.
      return i;
    }
  }
  return count;
}

BOOL CItemTracker::SetCursorOver(CWnd* wnd, UINT hitTest) {
  CSingleLock lock(&m_cs, TRUE);
  if (!m_bResizeMode) return FALSE;
  for (INT_PTR i = 0; i < m_selection.GetSize(); ++i) {
    m_rect = m_selection[i].rect;
    if (CRectTracker::SetCursor(wnd, hitTest)) return TRUE;
  }
  return FALSE;
}

SSELECT_ITEM* CItemTracker::GetCurrent() {
  CSingleLock lock(&m_cs, TRUE);
  // The pointer leads into the array's storage and holds until the selection next changes.
  return m_current >= 0 && m_current < m_selection.GetSize() ? &m_selection[m_current] : nullptr;
}

int CItemTracker::GetCount() {
  CSingleLock lock(&m_cs, TRUE);
  return int(m_selection.GetSize());
}

}  // namespace drastelle
