/*
 * Creates a child pane and fills its client area with one stored colour.
 */
#include "FlatColorPane.h"

BEGIN_MESSAGE_MAP(CFlatColorPane, CWnd)
ON_WM_CREATE()
ON_WM_PAINT()
ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

BOOL CFlatColorPane::CreatePane(CWnd* parent, UINT id, const RECT& rect, DWORD style) {
  return CWnd::CreateEx(0, AfxRegisterWndClass(0), L"", style, rect, parent, id);
}

// If the base handler fails, -1 stops the creation before OnPaneCreated runs.
int CFlatColorPane::OnCreate(LPCREATESTRUCT cs) {
  if (CWnd::OnCreate(cs) == -1) return -1;
  OnPaneCreated();
  return 0;
}

void CFlatColorPane::OnPaint() {
  CPaintDC dc(this);
  CRect r;
  GetClientRect(&r);
  dc.FillSolidRect(&r, colour_);
}
