#pragma once
// The board's current selection: a dotted frame, with resize handles where
// the item can be resized, drawn around every selected item by loading each
// entry in turn into the framework's rectangle tracker.
#include "afxmt.h"
#include "afxwin.h"
#include "items.h"

namespace drastelle {

struct SSELECT_ITEM {
  CBaseItem* item;  // owned by the page
  RECT rect;        // normalised, except for lines, which keep their direction
  int32_t resizable;
};

using CSelectList = CArray<SSELECT_ITEM, SSELECT_ITEM>;

class CItemTracker : public CRectTracker {
 public:
  CItemTracker();
  ~CItemTracker() override = default;

  void AddToList(CSelectList* list, CBaseItem* item, int l, int t, int r, int b);
  int ClearSelection();
  int DrawSelection(CDC* dc, const CViewTransform* transform);
  int CopySelectionTo(CSelectList* out, const CViewTransform* transform);
  int AddSelection(const CSelectList* in, const CViewTransform* transform);
  int RemoveFromSelection(const CSelectList* one);
  BOOL SetCursorOver(CWnd* wnd, UINT hitTest);

  // The entry the tracker rectangle was last loaded from, or null.
  SSELECT_ITEM* GetCurrent();
  int GetCount();

  CCriticalSection m_cs;
  CSelectList m_selection;
  BOOL m_bResizeMode = FALSE;

  // The frame of the tracker rectangle as it stands, with plain GDI handles.
  void DrawFrame(CDC* dc) const;

 private:
  // An index rather than a pointer: the array moves its entries as it grows.
  INT_PTR m_current = -1;
};

}  // namespace drastelle
