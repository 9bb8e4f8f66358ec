// Frames and views: the frame routes commands to its view first and keeps
// the view over its client area; the view paints through OnDraw.
#include "afxwin.h"

IMPLEMENT_DYNAMIC(CFrameWnd, CWnd)
IMPLEMENT_DYNAMIC(CView, CWnd)

BOOL CFrameWnd::LoadFrame(UINT resId, DWORD style, CWnd* parent, LPCWSTR caption) {
  CString title;
  if (caption)
    title = caption;
  else
    title.LoadString(resId);
  LPCWSTR cls = AfxRegisterWndClass(CS_DBLCLKS, LoadCursorW(nullptr, IDC_ARROW),
                                    reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1));
  return CreateEx(0, cls, title, style, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                  parent ? parent->m_hWnd : nullptr, nullptr);
}

BOOL CFrameWnd::OnCmdMsg(UINT id, int code, WPARAM wp, LPARAM lp, LRESULT* result) {
  if (m_pViewActive && m_pViewActive->OnCmdMsg(id, code, wp, lp, result)) return TRUE;
  return CWnd::OnCmdMsg(id, code, wp, lp, result);
}

void CFrameWnd::RecalcLayout() {
  if (!m_pViewActive || !m_pViewActive->m_hWnd) return;
  CRect r;
  GetClientRect(&r);
  m_pViewActive->MoveWindow(r, TRUE);
}

LRESULT CFrameWnd::DefWindowProc(UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_SIZE) RecalcLayout();
  if (msg == WM_SETFOCUS && m_pViewActive && m_pViewActive->m_hWnd) {
    m_pViewActive->SetFocus();
    return 0;
  }
  return CWnd::DefWindowProc(msg, wp, lp);
}

BOOL CView::CreateInFrame(CFrameWnd* frame, UINT id) {
  if (!frame) return FALSE;
  CRect r;
  frame->GetClientRect(&r);
  LPCWSTR cls = AfxRegisterWndClass(CS_DBLCLKS, LoadCursorW(nullptr, IDC_ARROW),
                                    reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1));
  if (!CreateEx(0, cls, L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, r, frame,
                id))
    return FALSE;
  frame->SetActiveView(this);
  return TRUE;
}

CFrameWnd* CView::GetParentFrame() const {
  for (CWnd* p = GetParent(); p; p = p->GetParent())
    if (p->IsKindOf(RUNTIME_CLASS(CFrameWnd))) return static_cast<CFrameWnd*>(p);
  return nullptr;
}

LRESULT CView::DefWindowProc(UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_PAINT) {
    CPaintDC dc(this);
    OnDraw(&dc);
    return 0;
  }
  if (msg == WM_NCDESTROY) {
    // The frame's pointer must not outlive the view.
    if (CFrameWnd* f = GetParentFrame(); f && f->GetActiveView() == this) f->SetActiveView(nullptr);
  }
  return CWnd::DefWindowProc(msg, wp, lp);
}
