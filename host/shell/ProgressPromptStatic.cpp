/*
 * Keeps a text and two colours under one mutex and draws them on one line. SetText stores the text
 * and then marks the label for painting; the colour setters only store, so a new colour shows at
 * the next paint. OnPaint copies all three under the lock and draws after releasing it, so a
 * setter on another thread waits for the copy and not for the drawing.
 */
#include "ProgressPromptStatic.h"

BEGIN_MESSAGE_MAP(CProgressPromptStatic, CStatic)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

CProgressPromptStatic::CProgressPromptStatic() {
  m_font.CreateFont(22, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                    OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FF_SWISS,
                    L"微软雅黑");
}

void CProgressPromptStatic::SetText(const CString& text) {
  {
    std::lock_guard<std::mutex> lk(m_mutex);
    m_text = text;
  }
  HWND self = GetSafeHwnd();
  HWND parent = self ? ::GetParent(self) : nullptr;
  // Without a window or a parent the text is only stored, and a later paint picks it up.
  if (!parent) return;
  // The rectangle arrives in screen coordinates; its two corners are converted separately, each
  // pair of members read as a POINT.
  CRect r;
  ::GetWindowRect(self, &r);
  ::ScreenToClient(parent, reinterpret_cast<POINT*>(&r.left));
  ::ScreenToClient(parent, reinterpret_cast<POINT*>(&r.right));
  ::InvalidateRect(parent, &r, TRUE);
  ::InvalidateRect(self, nullptr, TRUE);
}

CString CProgressPromptStatic::GetText() const {
  std::lock_guard<std::mutex> lk(m_mutex);
  return m_text;
}

void CProgressPromptStatic::SetTextColor(COLORREF colour) {
  std::lock_guard<std::mutex> lk(m_mutex);
  m_textColor = colour;
}

void CProgressPromptStatic::SetBkColor(COLORREF colour) {
  std::lock_guard<std::mutex> lk(m_mutex);
  m_bkColor = colour;
}

void CProgressPromptStatic::OnPaint() {
  CPaintDC dc(this);
  CRect client;
  GetClientRect(&client);
  CString text;
  COLORREF fore, back;
  {
    std::lock_guard<std::mutex> lk(m_mutex);
    text = m_text;
    fore = m_textColor;
    back = m_bkColor;
  }
  CMemDC mem(dc, client);
  mem.FillSolidRect(&client, back);
  mem.SetBkMode(TRANSPARENT);
  mem.SetTextColor(fore);
  CFont* old = mem.SelectObject(&m_font);
  mem.DrawText(text, &client, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  // Puts the earlier font back, so that m_font is not left selected in the DC.
  mem.SelectObject(old);
}
