#pragma once
// A small picker of bitmap files: three larger tool cells (mode 0) or a
// font-size list (mode 1) on the left, a preview box, and a grid of 13 x 13
// cells. Hovering a grid cell previews it; a click or a size choice is sent
// to the parent window.
#include <vector>

#include "afxwin.h"

// wParam: the mode (0, 1) and lParam the cell index; or wParam 2 and lParam
// the font size chosen.
constexpr UINT WM_FACECTRL_SELECT = WM_USER + 1;
// The picking is over (the mouse left, or a size was chosen); no parameters.
constexpr UINT WM_FACECTRL_LEAVE = WM_USER + 2;
constexpr UINT IDC_FACECTRL_FONT_SIZE = 51002;

class CFaceCtrl : public CWnd {
 public:
  CFaceCtrl();
  ~CFaceCtrl() override;

  // Before the window is created.
  void SetMode(BYTE mode) { m_nMode = mode; }
  void SetGridSize(int rows, int columns) { m_nRows = rows, m_nColumns = columns; }
  void SetItemSize(int cx, int cy) { m_nItemWidth = cx, m_nItemHeight = cy; }
  void SetBkColor(COLORREF c) { m_crBack = c; }
  void SetLineColor(COLORREF c) { m_crLine = c; }
  void SetFrameColor(COLORREF c) { m_crFrame = c; }

  // Paths of the cells' bitmaps: 0 to 2 the tool cells, 3 on the grid.
  void SetItems(const std::vector<CString>& items) { m_vecItems = items; }
  // The preview: item `index` from 3 on, else item 13. The choice: in mode
  // 0 tool `value`; in mode 1 the list entry of font size `value`.
  void SetCurSel(int index, int value);
  // Empty below 3 and past the end.
  CString GetItem(int index) const;
  // The cell under a client point, or -1.
  int HitTest(CPoint point) const;

 protected:
  int OnCreate(LPCREATESTRUCT cs);
  void OnPaint();
  BOOL OnEraseBkgnd(CDC*) { return TRUE; }
  void OnLButtonDown(UINT flags, CPoint point);
  void OnMouseMove(UINT flags, CPoint point);
  void OnMouseLeave();
  void OnDestroy();
  void OnFontSizeChange();
  DECLARE_MESSAGE_MAP()

  // The rectangle of laid-out cell `index`; empty when it is not laid out.
  CRect CellRect(int index) const;
  void DrawItemImage(CDC* dc, const CString& path, const CRect& cell);
  void DrawCellFrame(CDC* dc, const CRect& cell, int grow);
  void SendToParent(UINT msg, WPARAM wp, LPARAM lp);

  CFont m_font;
  COLORREF m_crBack;
  COLORREF m_crLine;
  COLORREF m_crFrame;
  int m_nRows;
  int m_nColumns;
  int m_nItemWidth;
  int m_nItemHeight;
  bool m_bTracking;
  int m_nHover;
  int m_nCurTool;
  std::vector<CString> m_vecItems;
  CString m_strPreview;
  BYTE m_nMode;
  CComboBox m_comboFontSize;
};
