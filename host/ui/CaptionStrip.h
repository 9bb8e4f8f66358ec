#pragma once
// The look of the program's flat caption strips (the main window's title bar
// and its button strip, the boxes' caption bar, the network toast's caption
// bar) and of the notices under them: one colour over the whole window, a
// line of another at its bottom where the strip has one, text statics in the
// strip's text colour on it, and image buttons that show the strip's colour
// behind their pictures in every state.
#include <optional>

#include "BtnST.h"
#include "afxwin.h"

class CCaptionStripLook {
 public:
  CCaptionStripLook(COLORREF back, COLORREF text,
                    std::optional<COLORREF> bottomLine = std::nullopt);
  CCaptionStripLook(const CCaptionStripLook&) = delete;
  CCaptionStripLook& operator=(const CCaptionStripLook&) = delete;

  COLORREF Back() const { return m_crBack; }
  // The whole of a WM_PAINT of the strip.
  void Paint(CWnd* strip) const;
  // The WM_CTLCOLOR answer for a text static on the strip.
  HBRUSH ColorText(CDC* dc) const;
  // The strip's colour behind the button, hovered, not hovered and focused.
  void DressButton(CButtonST& button) const;

 private:
  const COLORREF m_crBack;
  const COLORREF m_crText;
  const std::optional<COLORREF> m_crBottomLine;
  CBrush m_brushBack;
};
