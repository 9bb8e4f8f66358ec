#pragma once
// A check box or radio button painted by itself: the glyph on the left and
// white text on the dark box background.
#include "afxwin.h"

class CColorCheckBox : public CButton {
 public:
  CColorCheckBox();
  ~CColorCheckBox() override;

  void SetTextSize(int height);
  // true draws the check-box glyph, false the radio-button glyph.
  CColorCheckBox& SetGlyphStyle(bool checkBox);
  // The text and background colours (white on the dark box background
  // unless set).
  void SetColors(COLORREF text, COLORREF back) {
    m_crText = text;
    m_crBack = back;
  }

 protected:
  void OnPaint();
  DECLARE_MESSAGE_MAP()

 private:
  COLORREF m_crText;
  COLORREF m_crBack;
  bool m_bCheckGlyph;
  CFont* m_pFont;
};
