#include "QNDocContentView.h"

#include "DocMessages.h"
#include "QNWndMgr.h"

BEGIN_MESSAGE_MAP(CQNDocContentView, CDocStandInPane)
ON_MESSAGE(WM_GET_SHARING_DOC_MARKS, OnGetSharingDocMarks)
ON_MESSAGE(WM_TURN_SHARE_FILE, CallBackTurnShareFile)
ON_MESSAGE(WM_DOC_SHOW_CONTENT, OnShowDocContent)
ON_MESSAGE(WM_DOC_DELETE_CONTENT, OnDeleteDocContent)
ON_MESSAGE(WM_MARK_DRAW_RECEIVED, OnShowMarkDraw)
END_MESSAGE_MAP()

CQNDocContentView::CQNDocContentView() : CDocStandInPane(RGB(255, 255, 255)) {}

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

void CQNDocContentView::ShowZoomScaleDoc(double zoom) {
  standin::Record("CQNDocContentView::ShowZoomScaleDoc " + std::to_string(zoom));
}

LRESULT CQNDocContentView::OnShowDocContent(WPARAM, LPARAM docid) {
  return RecordDocId("CQNDocContentView::OnShowDocContent", docid);
}

LRESULT CQNDocContentView::OnDeleteDocContent(WPARAM, LPARAM docid) {
  return RecordDocId("CQNDocContentView::OnDeleteDocContent", docid);
}

// Without canvases the mark goes no further than the page check.
LRESULT CQNDocContentView::OnShowMarkDraw(WPARAM, LPARAM mark) {
  std::unique_ptr<ReceivedMark> received = doccopy::TakeReceivedMark(mark);
  if (!received) return 0;
  FlatMap map;
  ParseJsonToMap(received->text.c_str(), &map);
  const bool known = CQNDocViewMgr::IsKnownMarkPage(map);
  standin::Record(std::string("CQNDocContentView::OnShowMarkDraw ") +
                  (known ? "accepted " : "refused ") + received->sender);
  return 0;
}
