#include "QNActorView.h"

#include "QNWndMgr.h"
#include "WndMessages.h"
#include "winbase/codepage.h"

BEGIN_MESSAGE_MAP(CQNActorView, CFlatColorPane)
ON_MESSAGE(WM_ACTORS_LIST_RESULT, CallBackGetActorsList)
END_MESSAGE_MAP()

CQNActorView::CQNActorView() : CFlatColorPane(RGB(248, 249, 250)) {}

void CQNActorView::OnPaneCreated() { CQNWndMgr::GetInstance()->SetActorView(this); }

void CQNActorView::OprateActor(const char* uid, int column) {
  standin::Record("CQNActorView::OprateActor " + std::string(uid ? uid : "") + " " +
                  std::to_string(column));
}

void CQNActorView::UpdateActorMuteState(const std::wstring& uid, bool muted) {
  standin::Record("CQNActorView::UpdateActorMuteState " + winbase::WideToUtf8(uid) + " " +
                  (muted ? "1" : "0"));
  m_muted[uid] = muted;
}

bool CQNActorView::IsActorMuted(const std::wstring& uid) const {
  auto it = m_muted.find(uid);
  return it != m_muted.end() && it->second;
}

void CQNActorView::StartActorsListRefresh() {
  standin::Record("CQNActorView::StartActorsListRefresh");
}

void CQNActorView::StopActorsListRefresh() {
  standin::Record("CQNActorView::StopActorsListRefresh");
}

LRESULT CQNActorView::CallBackGetActorsList(WPARAM reply, LPARAM) {
  standin::Record("CQNActorView::CallBackGetActorsList");
  delete[] reinterpret_cast<char*>(reply);
  return 0;
}
