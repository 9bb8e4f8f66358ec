/*
 * Draws and places what the source dialogs have in common. These are free functions without state
 * of their own; those that need the main frame ask CQNWndMgr for it and cope when there is none.
 */
#include "SourceDlgLook.h"

#include "MainFrame.h"
#include "QNWndMgr.h"

namespace sourcedlg {

void PaintPage(CDC& dc, const CRect& client, std::initializer_list<CRect> fields) {
  dc.FillSolidRect(&client, kPage);
  CPen border(PS_SOLID, 1, kBorder);
  CPen outline(PS_SOLID, 1, kOutline);
  CGdiObject* oldPen = dc.SelectObject(&border);
  // The null brush keeps Rectangle and RoundRect from filling over the page.
  CGdiObject* oldBrush = dc.SelectStockObject(NULL_BRUSH);
  dc.Rectangle(&client);
  dc.SelectObject(&outline);
  for (const CRect& r : fields) dc.RoundRect(r.left, r.top, r.right, r.bottom, 6, 6);
  // The pens are local and must be out of the DC before they are destroyed.
  dc.SelectObject(oldPen);
  dc.SelectObject(oldBrush);
}

void CentreOnMainFrame(CWnd* dlg, int width, int height) {
  CRect area;
  CMainFrame* frame = CQNWndMgr::GetInstance()->GetMainFrame();
  if (frame && frame->m_hWnd)
    frame->GetWindowRect(&area);
  else
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
  // A frame at left 100 and 1000 wide puts a 400-wide dialog at 100 + 300 = 400; a dialog wider
  // than the frame starts left of it.
  const int x = area.left + (area.Width() - width) / 2;
  const int y = area.top + (area.Height() - height) / 2;
  dlg->SetWindowPos(nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

void EnableMainFrame() {
  CMainFrame* frame = CQNWndMgr::GetInstance()->GetMainFrame();
  if (frame && frame->m_hWnd) frame->EnableWindow(TRUE);
}

void SetAsPopup(CDialog* dlg) {
  if (CMainFrame* frame = CQNWndMgr::GetInstance()->GetMainFrame()) frame->SetPopupDialog(dlg);
}

void SetButtonBack(CButtonST& button, COLORREF back) {
  for (BYTE which : {CButtonST::BTNST_COLOR_BK_IN, CButtonST::BTNST_COLOR_BK_OUT,
                     CButtonST::BTNST_COLOR_BK_FOCUS})
    button.SetColor(which, back);
}

CRect OkButtonRect(int width, int height) {
  const int left = (width - kOkWidth) / 2, top = height - kOkHeight - 24;
  return CRect(left, top, left + kOkWidth, top + kOkHeight);
}

}  // namespace sourcedlg
