/*
 * Draws buttons from one bitmap that holds two frames side by side. SetBitmaps loads the strip and
 * works out the frame size, which DrawStripFrame then uses to copy one frame, so nothing is drawn
 * until a strip has loaded. The tooltip is made by the first text that is not empty and gets its
 * mouse messages through PreTranslateMessage.
 */
#include "StripImageButton.h"

BEGIN_MESSAGE_MAP(CStripImageButton, CBitmapButton)
ON_WM_SETCURSOR()
END_MESSAGE_MAP()

CStripImageButton::~CStripImageButton() { delete m_pToolTip; }

BOOL CStripImageButton::SetBitmaps(UINT bitmapId) {
  m_nBitmapId = bitmapId;
  m_bmpStrip.DeleteObject();
  HANDLE h = ::LoadImageW(AfxGetResourceHandle(), MAKEINTRESOURCEW(bitmapId), IMAGE_BITMAP, 0, 0,
                          LR_LOADMAP3DCOLORS);
  // Attach makes m_bmpStrip the owner of the handle, so it must be empty by now; the DeleteObject
  // above sees to that.
  if (!h || !m_bmpStrip.Attach(h)) return TRUE;
  BITMAP bm{};
  m_bmpStrip.GetBitmap(&bm);
  // A strip of 200 x 30 gives frames of 100 x 30, and frame 1 is then copied from x = 100.
  m_sizeFrame = CSize(bm.bmWidth / 2, bm.bmHeight);
  SetWindowPos(nullptr, 0, 0, m_sizeFrame.cx, m_sizeFrame.cy, SWP_NOMOVE | SWP_NOOWNERZORDER);
  Invalidate(TRUE);
  return TRUE;
}

void CStripImageButton::DrawStripFrame(LPDRAWITEMSTRUCT item, int index) {
  if (!item || !m_bmpStrip.GetSafeHandle()) return;
  CDC* dc = CDC::FromHandle(item->hDC);
  CDC mem;
  mem.CreateCompatibleDC(dc);
  CBitmap* old = mem.SelectObject(&m_bmpStrip);
  dc->BitBlt(0, 0, m_sizeFrame.cx, m_sizeFrame.cy, &mem, index * m_sizeFrame.cx, 0, SRCCOPY);
  mem.SelectObject(old);
}

void CStripImageButton::SetToolTipText(CString text, BOOL activate) {
  if (text.IsEmpty()) return;
  if (!m_pToolTip) {
    m_pToolTip = new CToolTipCtrl;
    m_pToolTip->Create(this, 0);
    m_pToolTip->Activate(TRUE);
  }
  m_strToolTip = text;
  // The tool's rectangle is the client area at this first call and later calls leave it alone, so
  // the button needs its size before its first text.
  if (m_pToolTip->GetToolCount() == 0) {
    CRect rc;
    GetClientRect(&rc);
    m_pToolTip->AddTool(this, text, &rc, 1);
  }
  m_pToolTip->UpdateTipText(text, this, 1);
  m_pToolTip->SetDelayTime(TTDT_AUTOMATIC, 200);
  m_pToolTip->Activate(activate);
}

BOOL CStripImageButton::PreTranslateMessage(MSG* msg) {
  // A double click counts as a second press; the tooltip sees the mouse.
  if (msg->message == WM_LBUTTONDBLCLK) msg->message = WM_LBUTTONDOWN;
  if (m_pToolTip && ::IsWindow(m_pToolTip->m_hWnd)) m_pToolTip->RelayEvent(msg);
  return CBitmapButton::PreTranslateMessage(msg);
}

BOOL CStripImageButton::OnSetCursor(CWnd*, UINT, UINT) {
  ::SetCursor(::LoadCursorW(nullptr, IDC_HAND));
  return TRUE;
}
