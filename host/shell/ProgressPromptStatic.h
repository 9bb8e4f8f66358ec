#pragma once
// A one-line label that draws its text centred over a flat colour, double
// buffered. Its text may be set from any thread: it is stored and the label
// marked for painting; the paint happens on the label's own thread.
#include <mutex>

#include "afxwin.h"

class CProgressPromptStatic : public CStatic {
 public:
  CProgressPromptStatic();
  void SetText(const CString& text);
  CString GetText() const;
  void SetTextColor(COLORREF colour);
  void SetBkColor(COLORREF colour);

 protected:
  void OnPaint();
  BOOL OnEraseBkgnd(CDC*) { return TRUE; }
  DECLARE_MESSAGE_MAP()

 private:
  mutable std::mutex m_mutex;
  CString m_text;
  CFont m_font;
  COLORREF m_textColor = RGB(0, 0, 0);
  COLORREF m_bkColor = RGB(255, 255, 255);
};
