/*
 * Registers the templates of the two answer dialogs and draws their common look. Registration
 * comes first, since the dialogs' constructors pass a template number on to MFC. Once a window
 * exists it is sized and centred, then cut to a rounded region taken from the size it has at that
 * moment. Painting fills the client area and draws the outline.
 */
#include "AnswerDialogs.h"

#include <algorithm>

#include "DocPopupTemplate.h"
#include "MainFrame.h"
#include "QNWndMgr.h"
#include "RoundShapes.h"

void RegisterAnswerTemplates() {
  static const bool done = [] {
    // The sheet's publish button and the statistics' stop and close buttons
    // come with the templates; the rest is made by the dialogs.
    RegisterDocPopupTemplate(446, 245, 170,
                             {{L"BUTTON", L"", BS_OWNERDRAW | WS_TABSTOP, 97, 144, 55, 16, 1040}});
    RegisterDocPopupTemplate(447, 245, 165,
                             {{L"BUTTON", L"", BS_OWNERDRAW | WS_TABSTOP, 179, 139, 55, 16, 1040},
                              {L"BUTTON", L"", BS_OWNERDRAW | WS_TABSTOP, 179, 139, 55, 16, 1004}});
    return true;
  }();
  (void)done;
}

void PaintAnswerDialog(CWnd* dlg) {
  CPaintDC dc(dlg);
  CRect rc;
  dlg->GetClientRect(&rc);
  dc.FillSolidRect(&rc, kAnswerBack);
  DrawRoundRectangle(dc.m_hDC, 0, 0, rc.Width() - 1, rc.Height() - 1, 4, 4,
                     Gdiplus::Color(255, 65, 70, 80), 1.0f);
}

void RoundAnswerDialog(CWnd* dlg) {
  CRect rc;
  dlg->GetWindowRect(&rc);
  CRgn rgn;
  // The right and bottom edges of a region are exclusive, hence the added 1. Windows owns the
  // region after SetWindowRgn, so it is detached from the CRgn.
  rgn.CreateRoundRectRgn(0, 0, rc.Width() + 1, rc.Height() + 1, 4, 4);
  dlg->SetWindowRgn(HRGN(rgn.Detach()), TRUE);
}

void CentreAnswerDialog(CWnd* dlg, int cx, int cy) {
  CRect area;
  CMainFrame* frame = CQNWndMgr::GetInstance()->GetMainFrame();
  if (frame && frame->m_hWnd)
    frame->GetWindowRect(&area);
  else
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
  dlg->SetWindowPos(nullptr, area.left + (area.Width() - cx) / 2,
                    area.top + (area.Height() - cy) / 2, cx, cy, SWP_NOZORDER | SWP_NOACTIVATE);
}

void CreateAnswerLabel(CStatic& label, CWnd* parent, LPCWSTR text, CRect r, UINT id, CFont& font,
                       DWORD align) {
  if (label.m_hWnd) return;
  CClientDC dc(parent);
  CFont* old = dc.SelectObject(&font);
  const int need = dc.GetTextExtent(text).cx + 2;
  dc.SelectObject(old);
  // A centred label grows on both sides: a box 30 wide whose text needs 45 gains 8 on each and
  // ends 46 wide.
  if (need > r.Width()) {
    if (align == SS_CENTER)
      r.InflateRect((need - r.Width() + 1) / 2, 0);
    else
      r.right = r.left + need;
  }
  label.Create(text, WS_CHILD | WS_VISIBLE | align, r, parent, id);
  label.SetFont(font);
}
