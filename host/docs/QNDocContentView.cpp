#include "QNDocContentView.h"

#include "QNWndMgr.h"
#include "WndMessages.h"

void CCanvasStatic::EndTextInput() { standin::Record("CCanvasStatic::EndTextInput"); }

BEGIN_MESSAGE_MAP(CQNDocContentView, CFlatColorPane)
ON_MESSAGE(WM_DOC_MARKS_RESULT, OnGetSharingDocMarks)
ON_MESSAGE(WM_DOC_TURN_RESULT, CallBackTurnShareFile)
END_MESSAGE_MAP()

CQNDocContentView::CQNDocContentView() : CFlatColorPane(RGB(255, 255, 255)) {}

void CQNDocContentView::OnPaneCreated() { CQNWndMgr::GetInstance()->SetDocContentView(this); }

void CQNDocContentView::CreateScrollBars() {
  standin::Record("CQNDocContentView::CreateScrollBars");
}

// No scroll bar is ever shown here, so both give their room back.
void CQNDocContentView::ExpandRectForScrollBars(CRect& rect) {
  m_layoutDirty = true;
  rect.right += 12;
  rect.bottom += 12;
}

void CQNDocContentView::ExpandRectForHorzScrollBar(CRect& rect) {
  m_layoutDirty = true;
  rect.bottom += 12;
}

void CQNDocContentView::UpdateCanvasLayout() {
  standin::Record("CQNDocContentView::UpdateCanvasLayout");
}

void CQNDocContentView::ResetContent() {
  standin::Record("CQNDocContentView::ResetContent");
  m_zoom = 1.0;
}

void CQNDocContentView::RepositionSideButtons() {
  standin::Record("CQNDocContentView::RepositionSideButtons");
}

LRESULT CQNDocContentView::OnGetSharingDocMarks(WPARAM page, LPARAM reply) {
  standin::Record("CQNDocContentView::OnGetSharingDocMarks " + std::to_string(page));
  delete[] reinterpret_cast<char*>(reply);
  return 0;
}

LRESULT CQNDocContentView::CallBackTurnShareFile(WPARAM page, LPARAM reply) {
  standin::Record("CQNDocContentView::CallBackTurnShareFile " + std::to_string(page));
  delete[] reinterpret_cast<char*>(reply);
  return 0;
}

void CQNDocContentView::RefreshSharingPage() {
  standin::Record("CQNDocContentView::RefreshSharingPage");
}
