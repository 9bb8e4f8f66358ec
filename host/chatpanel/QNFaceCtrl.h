#pragma once
// The face picker's grid: the face pictures in rows of cells, the one under
// the mouse framed. A press on a face, and the mouse leaving the grid, are
// sent to the parent (the picker).
#include <memory>
#include <string>
#include <vector>

#include "afxwin.h"
#include "gdiplus.h"

class CQNFaceCtrl : public CWnd {
 public:
  CQNFaceCtrl();
  ~CQNFaceCtrl() override;

  void SetBkColor(COLORREF c) { m_crBack = c; }
  void SetBorderColor(COLORREF c) { m_crBorder = c; }
  void SetGridShape(int rows, int columns);
  // Cell size in pixels.
  void SetCellSize(int width, int height);
  void SetFaceList(const std::vector<std::wstring>& faces);
  // The entry, or empty when the index is outside the list.
  std::wstring GetFacePath(int index) const;
  int GetHoverIndex() const { return m_nHoverIndex; }

  // The cell of face `index` as painted and hit-tested; empty for a face the
  // walk does not reach.
  CRect CellRect(int index) const;
  // The face under a client point, or -1.
  int HitTest(CPoint pt) const;

  static constexpr int kOrigin = 10;
  static constexpr int kGap = 10;

 protected:
  void OnPaint();
  BOOL OnEraseBkgnd(CDC*) { return TRUE; }
  void OnMouseMove(UINT flags, CPoint pt);
  void OnMouseLeave();
  void OnLButtonDown(UINT flags, CPoint pt);
  BOOL OnSetCursor(CWnd* wnd, UINT hitTest, UINT message);
  void OnDestroy();
  DECLARE_MESSAGE_MAP()

 private:
  // How many faces the walk lays out: the list's, at most rows + 1 rows.
  int LaidOutCount() const;
  Gdiplus::Bitmap* Picture(int index);

  COLORREF m_crBack;
  COLORREF m_crBorder;
  int m_nRows;
  int m_nColumns;
  int m_nCellWidth;
  int m_nCellHeight;
  std::vector<std::wstring> m_faces;
  std::vector<std::unique_ptr<Gdiplus::Bitmap>> m_pictures;  // loaded on first paint
  int m_nHoverIndex;
  bool m_bTracking;
};
