/*
 * Works on state that the calling button owns and passes in: its strip, frame size, tooltip
 * pointer and tip text. DrawFrame shows nothing until LoadStrip has filled the strip, and
 * PreTranslate relays messages only once SetTip has made the tooltip.
 */
#include "ImageButtonParts.h"

namespace imagebutton {

void LoadStrip(CWnd* button, UINT id, CBitmap& strip, CSize& frame) {
  strip.DeleteObject();
  HANDLE h = ::LoadImageW(AfxGetResourceHandle(), MAKEINTRESOURCEW(id), IMAGE_BITMAP, 0, 0,
                          LR_LOADMAP3DCOLORS);
  if (!h || !strip.Attach(h)) return;
  BITMAP bm{};
  strip.GetBitmap(&bm);
  // The strip holds two frames side by side: one of 64 x 20 gives a frame of 32 x 20, and
  // DrawFrame copies frame 1 from x = 32.
  frame = CSize(bm.bmWidth / 2, bm.bmHeight);
  button->SetWindowPos(nullptr, 0, 0, frame.cx, frame.cy, SWP_NOMOVE | SWP_NOOWNERZORDER);
  button->Invalidate(TRUE);
}

void DrawFrame(LPDRAWITEMSTRUCT item, CBitmap& strip, const CSize& frame, int index) {
  if (!item || !strip.GetSafeHandle()) return;
  CDC* dc = CDC::FromHandle(item->hDC);
  CDC mem;
  mem.CreateCompatibleDC(dc);
  CBitmap* old = mem.SelectObject(&strip);
  dc->BitBlt(0, 0, frame.cx, frame.cy, &mem, index * frame.cx, 0, SRCCOPY);
  mem.SelectObject(old);
}

void SetTip(CWnd* button, CToolTipCtrl*& tip, CString& stored, const CString& text, BOOL activate) {
  if (text.IsEmpty()) return;
  // The new tooltip is handed to the caller through the pointer reference; nothing here deletes
  // it.
  if (!tip) {
    tip = new CToolTipCtrl;
    tip->Create(button, 0);
    tip->Activate(TRUE);
  }
  stored = text;
  if (tip->GetToolCount() == 0) {
    CRect rc;
    button->GetClientRect(&rc);
    tip->AddTool(button, text, &rc, 1);
  }
  tip->UpdateTipText(text, button, 1);
  tip->SetDelayTime(TTDT_AUTOMATIC, 200);
  tip->Activate(activate);
}

void PreTranslate(CToolTipCtrl* tip, MSG* msg) {
  if (msg->message == WM_LBUTTONDBLCLK) msg->message = WM_LBUTTONDOWN;
  if (tip && ::IsWindow(tip->m_hWnd)) tip->RelayEvent(msg);
}

BOOL HandCursor() {
  ::SetCursor(::LoadCursorW(nullptr, IDC_HAND));
  return TRUE;
}

}  // namespace imagebutton
