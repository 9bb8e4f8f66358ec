/*
 * Serves the document windows with the login's room id, keyboard focus for the main view and a
 * uniform thin scroll bar. Objects are looked up at each call, so a missing application, frame or
 * view gives null or no action.
 */
#include "DocWindowTools.h"

#include <string>

#include "ChildView.h"
#include "MainFrame.h"
#include "QNWndMgr.h"
#include "TalvenorApp.h"

namespace docwnd {

const char* RoomId() {
  CTalvenorApp* app = TheApp();
  return app ? app->LoginParams.roomId : nullptr;
}

void FocusMainView() {
  // A view object can exist without a window, so m_hWnd is checked too before SetFocus.
  if (CMainFrame* frame = CQNWndMgr::GetInstance()->GetMainFrame())
    if (CChildView* view = frame->GetChildView(); view && view->m_hWnd) view->SetFocus();
}

void OfferFocusToMainView() {
  if (!CChildView::FocusTakesTyping()) FocusMainView();
}

void CreateArrowlessBar(CSkinScrollBar& bar, CWnd* list, int id, const CRect& rect, UINT timer,
                        bool horizontal, const wchar_t* background, const wchar_t* thumb) {
  bar.Create(list->m_hWnd, id, &rect, timer, horizontal, FALSE);
  const std::wstring bk = std::wstring(L"ScrollBar\\") + background;
  const std::wstring th = std::wstring(L"ScrollBar\\") + thumb;
  bar.SetBkImages(bk.c_str(), bk.c_str(), bk.c_str(), bk.c_str());
  bar.ShowFirstArrow(FALSE);
  bar.ShowSecondArrow(FALSE);
  bar.SetThumbImages(th.c_str(), th.c_str(), th.c_str(), th.c_str(), nullptr);
}

}  // namespace docwnd
