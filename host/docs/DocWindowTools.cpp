#include "DocWindowTools.h"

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
  if (CMainFrame* frame = CQNWndMgr::GetInstance()->GetMainFrame())
    if (CChildView* view = frame->GetChildView(); view && view->m_hWnd) view->SetFocus();
}

}  // namespace docwnd
