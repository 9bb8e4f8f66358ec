#include "QNVideoView.h"

#include "Ostrel.h"
#include "QNWndMgr.h"
#include "WndMessages.h"

BEGIN_MESSAGE_MAP(CQNVideoView, CFlatColorPane)
ON_WM_DESTROY()
ON_MESSAGE(WM_START_WEBCAST_SUCCESS, CallBackStartWebCast)
ON_MESSAGE(WM_HIDE_VIDEO_SHADE, OnHideVideoShade)
END_MESSAGE_MAP()

CQNVideoView::CQNVideoView() : CFlatColorPane(RGB(24, 26, 29)) {}

void CQNVideoView::OnPaneCreated() { CQNWndMgr::GetInstance()->SetVideoView(this); }

void CQNVideoView::OnDestroy() {
  standin::Record("CQNVideoView::OnDestroy");
  CWnd::OnDestroy();
}

void CQNVideoView::InitVideoLive() { standin::Record("CQNVideoView::InitVideoLive"); }

void CQNVideoView::StartSecondLiveVideo(int elapsedSeconds) {
  standin::Record("CQNVideoView::StartSecondLiveVideo " + std::to_string(elapsedSeconds));
}

void CQNVideoView::StopLiveVideo() {
  standin::Record("CQNVideoView::StopLiveVideo");
  m_isStartVideo = false;
}

void CQNVideoView::ResetStopState() {
  standin::Record("CQNVideoView::ResetStopState");
  m_isStartVideo = false;
}

bool CQNVideoView::IsStartVideo() {
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, "CQNVideoView", "IsStartVideo m_isStartVideo = %d",
                 m_isStartVideo ? 1 : 0);
  return m_isStartVideo;
}

void CQNVideoView::StartWebCast() {
  standin::Record("CQNVideoView::StartWebCast");
  COstrel::startWebCast(0);
}

void CQNVideoView::SetNewRoomFlag(bool flag) { m_newRoom = flag; }

LRESULT CQNVideoView::CallBackStartWebCast(WPARAM, LPARAM) {
  standin::Record("CQNVideoView::CallBackStartWebCast");
  m_isStartVideo = true;
  return 0;
}

LRESULT CQNVideoView::OnHideVideoShade(WPARAM, LPARAM) {
  standin::Record("CQNVideoView::OnHideVideoShade");
  return 0;
}
