#pragma once
// The media-file list of the live video's playlist dialog: the toolkit's
// skinned list with its own look and hooks.
#include <list>

#include "SkinListCtrl.h"

class CVideoDocDlg;

// The media files the presenter can play into the broadcast: numbered file
// names with the path as data, a delete icon on the hovered row and one
// playing row.
class CSkinListFileCtrl : public CSkinListCtrl {
 public:
  CSkinListFileCtrl();

  void SetOwnerDialog(CVideoDocDlg* dialog) { m_pOwnerDlg = dialog; }
  int AddItem(LPCWSTR label, LPCWSTR imagePath, BOOL grey, int format, const char* data);
  // -1, and nothing kept, below two columns or for an index outside 0..count.
  int InsertItem(int index, LPCWSTR label, LPCWSTR imagePath, BOOL grey, int format,
                 const char* data);
  BOOL DeleteItem(int row);
  const char* GetPlayingItemText() const;
  const char* GetNextItemText();
  bool FindItemText(const CString& path) const;
  void SetPlayingFromSelection(int how);
  void SelectPlayingItem();
  // Selects `row` (scrolled into view) as a click would, without playing it.
  void SelectItem(int row);
  int GetPlayingItem() const { return m_nPlayingItem; }
  void ScrollToBottom();
  void RenumberItems();
  // Appends the path of every row, in row order.
  void GetAllItemTexts(std::list<CString>& out) const;

 protected:
  const SkinListLook& Look() const override;
  void DrawCells(CDC& dc, Gdiplus::Graphics& g, int row, const CRect& rc) override;
  void OnRowsLButtonDown(CPoint pt) override;
  void OnRowsRButtonDown(CPoint) override {}
  void OnRowsDoubleClick(CPoint) override {}
  void OnListKey(UINT) override {}
  bool WantsHand(int row, int column) const override;

 private:
  int m_nPlayingItem;
  CVideoDocDlg* m_pOwnerDlg;
};
