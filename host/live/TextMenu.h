#pragma once
// The flat drop-down menu of the capture windows: white 28-pixel rows of
// text, a one-pixel line for an item with id 0. The window that tracks the
// menu forwards WM_MEASUREITEM and WM_DRAWITEM of menus to it.
#include "afxwin.h"

class CTextMenu : public CMenu {
 public:
  static constexpr int kMaxItems = 30;
  struct Entry {
    CString text;
    UINT id = 0;
  };

  CTextMenu() = default;
  void SetItemWidth(int pixels) { m_nItemWidth = pixels; }
  // Stores the text and the command id of the item at `position` in the
  // entry of the same index and makes the item owner-drawn with that entry
  // as its data. Positions outside 0..29 are ignored.
  void SetItemText(int position, const CString& text);
  // Appends an owner-drawn item unless the menu already holds 30.
  BOOL AppendItem(UINT id);
  void MeasureItem(LPMEASUREITEMSTRUCT item);
  void DrawItem(LPDRAWITEMSTRUCT item);
  const Entry& GetEntry(int index) const { return m_entries[index]; }

 private:
  Entry m_entries[kMaxItems];
  int m_nItemWidth = 80;
};
