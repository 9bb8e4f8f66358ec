#pragma once
// A colour swatch of the mark toolbar: a flat square of its colour, drawn
// smaller inside a grey frame while it is the chosen colour.
#include "afxwin.h"

class CColorButton : public CButton {
 public:
  enum { kStateInitial = 257, kStateSelected = 259, kStateNormal = 260 };
  CColorButton();
  ~CColorButton() override;

  // Makes the button owner-drawn in `fill` (the other colours are kept, not
  // drawn), state normal.
  void SetColors(COLORREF fill, COLORREF border = 0, COLORREF text = 0);
  void SetSelected(bool selected);
  bool IsSelected() const { return m_nState == kStateSelected; }
  int GetButtonState() const { return m_nState; }
  COLORREF GetFillColor() const { return m_crFill; }

  void DrawItem(LPDRAWITEMSTRUCT item) override;

 protected:
  BOOL OnSetCursor(CWnd* wnd, UINT hitTest, UINT message);
  void OnMouseMove(UINT flags, CPoint point);
  DECLARE_MESSAGE_MAP()

  int m_nState = kStateInitial;
  COLORREF m_crFill = RGB(0, 0, 0);
  COLORREF m_crBorder = RGB(0, 0, 0);
  COLORREF m_crText = RGB(0, 0, 0);
  int m_nRound = 0;
  CFont m_font;
  bool m_bTracking = false;
};
