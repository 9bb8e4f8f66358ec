// The view's broadcast: start and stop, the resume, the push and its
// re-pushes, the connecting overlay's time-out and prompt, and the engine's
// events (on the engine's thread, handed over as posted messages).
#include <cstring>

#include "QNDocContentView.h"
#include "QNStatusBarView.h"
#include "QNVideoView.h"
#include "QNVideoViewInternal.h"
#include "TipInfoDlg.h"
#include "WndMessages.h"
#include "device_selection.h"

using namespace videoview;

// Runs the outgoing broadcast, with engine calls made from the view's handlers and results coming
// back as posted messages. The button only asks COstrel to start or stop; CallBackStartWebCast or
// StartSecondLiveVideo then sets the audio mode, pushes the room's URL, raises the overlay with
// its timer and marks the view live. A failed connect arms a 5-second re-push, and a success takes
// the overlay down. The live flag, the overlay flag and the reconnect count are atomics because
// the engine's thread uses them too. Messages can arrive after a stop, so the handlers test these
// flags again before acting.
void CQNVideoView::InitVideoLive() {
  if (g_nCameraIndex < 0)
    ZephalDebugLog(ZEPHAL_LOG_ERROR, kTag, "Camera ID devid ERROR id = %d", g_nCameraIndex);
  // Type 1 is the camera. The record stays in the member because CheckCameraSource and the start's
  // audio mode later go by its srcType.
  m_liveSrcInfo = {
      1,      g_nCameraIndex, false, 0, 0, 0, 0, g_nVideoWidth, g_nVideoHeight, g_nVideoFrameRate,
      nullptr};
  int rc = CSaldenna::StartLiveMediaStream(m_liveSrcInfo);
  if (HasWindow(m_videoCameraDlg))
    CSaldenna::SetLiveWebcastRender(m_videoCameraDlg.GetPreviewHwnd(), 1, false);
  if (g_nMicIndex >= 0) CSaldenna::SetAudioCaptureDevice(g_nMicIndex);
  ZephalDebugLog(ZEPHAL_LOG_INFO, kTag, "InitVideoLive StartLiveMediaStream ret = %d", rc);
}

bool CQNVideoView::IsStartVideo() {
  bool live = m_isStartVideo.load();
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "IsStartVideo m_isStartVideo = %d", live ? 1 : 0);
  return live;
}

void CQNVideoView::StartWebCast() {
  ZephalDebugLog(ZEPHAL_LOG_INFO, kTag, "StartWebCast");
  // Nothing is pushed here; the push is made in CallBackStartWebCast or StartSecondLiveVideo.
  COstrel::startWebCast(0);
}

bool CQNVideoView::CheckMicrophone() {
  // The devices are enumerated at each click, not remembered from an earlier one.
  if (CountSources(LiveCaptureSrc_Microphone) > 0) return true;
  ShowTipPrompt(MainFrame(), L"您当前没有麦克风，无法开启直播！");
  return false;
}

void CQNVideoView::CheckCameraSource() {
  // Only type 1 needs a camera, and during a share the screen is the source, so neither other case
  // enumerates devices.
  if (m_liveSrcInfo.srcType != 1 || IsScreenSharing()) return;
  if (CountSources(LiveCaptureSrc_Camera) == 0) SwitchPicture();
}

void CQNVideoView::OnBnClickedStartStop() {
  CMainFrame* frame = MainFrame();
  if (!frame) return;
  if (!m_isStartVideo) {
    if (!CheckMicrophone()) return;
    CheckCameraSource();
    // Kind 2 starts without a dialog. For other kinds ResetStopState has set m_bRestartAsNew after
    // an earlier broadcast, so the next start takes the ShowCreateWebCastDlg branch.
    if (CurrentLoginKind() == 2)
      StartWebCast();
    else if (m_bRestartAsNew)
      frame->ShowCreateWebCastDlg();
    else
      frame->OpenCreateWebCast();
    return;
  }
  if (CurrentLoginKind() == 2) {
    CTipInfoDlg tip(frame);
    tip.InitDlgInfo(L"您确定结束直播？", L"提示", 0);
    if (tip.DoModal() == IDOK) COstrel::stopWebCast(0, false);
    return;
  }
  CTipInfoDlg tip(frame);
  tip.InitDlgInfo(L"您确定结束直播，是否允许回看？", L"提示", 5);
  // This only requests the stop: m_isStartVideo stays true until ResetStopState or StopLiveVideo
  // clears it.
  if (tip.DoModal() == IDOK) COstrel::stopWebCast(0, tip.GetReplayChoice());
}

int CQNVideoView::PushToRoomUrl(const char* what) {
  char* url = COstrel::getPushUrl();
  if (!url || !*url) {
    ZephalDebugLog(ZEPHAL_LOG_ERROR, kTag, "%s no push address, reported as a failed connect",
                   what);
    // Posted, not called, so the failure is handled after the caller has returned and set
    // m_isStartVideo; the re-push would otherwise find the view not live.
    if (m_hWnd) PostMessage(WM_RTMP_CONNECT_FAIL);
    return -1;
  }
  return CSaldenna::StartLiveWebcast(url);
}

LRESULT CQNVideoView::CallBackStartWebCast(WPARAM, LPARAM) {
  CQNWndMgr* mgr = CQNWndMgr::GetInstance();
  if (CQNDocContentView* doc = mgr->GetDocContentView()) doc->RefreshSharingPage();
  if (CQNStatusBarView* bar = mgr->GetStatusBarView()) bar->StartLiveTime(0);
  // The audio mode is set before the push, and a running share takes precedence over the stored
  // source type.
  if (IsScreenSharing()) {
    CSaldenna::SetAudioCaptureMode(LiveAudioCaptureMode_ScreenShare);
    m_shareAppletDlg.StartScreenShare();
  } else {
    // A file (type 2) gets the same audio mode as the screen (type 0); camera and picture get the
    // default one.
    SourceLook look = LookOf(m_liveSrcInfo.srcType);
    if (look.bitmap) SetSourceBtnImage(look.bitmap);
    CSaldenna::SetAudioCaptureMode(look.audioMode);
  }
  int rc = PushToRoomUrl("CallBackStartWebCast");
  // Shown whatever rc says: a failed first push is retried under the overlay, whose timer limits
  // the wait before the prompt.
  ShowVideoShadeDlg();
  m_isStartVideo = true;
  StartScreenRecord();
  if (m_btnStartStop.m_hWnd) m_btnStartStop.SetBitmaps(IDB_LIVE_STOP);
  ZephalDebugLog(ZEPHAL_LOG_INFO, kTag, "CallBackStartWebCast StartLiveWebcast ret = %d", rc);
  return 0;
}

// The resume takes the start's audio mode and share branch, so a share that
// runs while the program restarts the push is announced as on a fresh start.
void CQNVideoView::StartSecondLiveVideo(int elapsedSeconds) {
  // The elapsed seconds go where a fresh start passes 0, so 754 means resuming at 12 minutes 34
  // seconds.
  if (CQNStatusBarView* bar = CQNWndMgr::GetInstance()->GetStatusBarView())
    bar->StartLiveTime(elapsedSeconds);
  if (IsScreenSharing()) {
    CSaldenna::SetAudioCaptureMode(LiveAudioCaptureMode_ScreenShare);
    m_shareAppletDlg.StartScreenShare();
  } else {
    // Only the audio mode is taken from the look; unlike the fresh start, the source button's
    // bitmap is left alone.
    CSaldenna::SetAudioCaptureMode(LookOf(m_liveSrcInfo.srcType).audioMode);
  }
  int rc = PushToRoomUrl("StartSecondLiveVideo");
  ShowVideoShadeDlg();
  m_isStartVideo = true;
  StartScreenRecord();
  ZephalDebugLog(ZEPHAL_LOG_INFO, kTag, "StartSecondLiveVideo elapsed = %d, ret = %d",
                 elapsedSeconds, rc);
  if (m_btnStartStop.m_hWnd) m_btnStartStop.SetBitmaps(IDB_LIVE_STOP);
}

void CQNVideoView::ResetStopState() {
  m_isStartVideo = false;
  m_bRestartAsNew = true;
  if (m_hWnd) {
    // KillTimer does not remove a WM_TIMER already queued, and a queued connect failure can even
    // arm the re-push again. Both end in RePushLiveUrl, which returns because the live flag is
    // already down.
    KillTimer(VIDEOVIEW_RTMP_REPUSH_TIMER);
    KillTimer(VIDEOVIEW_RTMP_SHADE_TIMER);
  }
  m_bRtmpShadeTime = false;
  int rc = CSaldenna::StopLiveWebcast();
  ZephalDebugLog(ZEPHAL_LOG_INFO, kTag, "ResetStopState StopLiveWebcast ret = %d", rc);
  m_rtmpAllConnectCount = 0;
  if (m_btnStartStop.m_hWnd) m_btnStartStop.SetBitmaps(IDB_LIVE_START);
  if (CQNStatusBarView* bar = CQNWndMgr::GetInstance()->GetStatusBarView()) bar->ResetStatusBar();
}

void CQNVideoView::StopLiveVideo() {
  if (m_hWnd) {
    KillTimer(VIDEOVIEW_RTMP_REPUSH_TIMER);
    KillTimer(VIDEOVIEW_RTMP_SHADE_TIMER);
  }
  m_bRtmpShadeTime = false;
  // Goes further than ResetStopState: the push ends first, then the media stream behind it. The
  // start button, the status bar and m_bRestartAsNew are not touched here.
  int push = CSaldenna::StopLiveWebcast();
  int media = CSaldenna::StopLiveMediaStream();
  ZephalDebugLog(ZEPHAL_LOG_INFO, kTag,
                 "StopLiveVideo StopLiveWebcast ret = %d, StopLiveMediaStream ret = %d", push,
                 media);
  ShowIdlePicture();
  m_rtmpAllConnectCount = 0;
  m_isStartVideo = false;
  if (m_hWnd) Invalidate();
}

void CQNVideoView::ShowIdlePicture() {
  m_videoStatic.SetImagePath(m_bNotSupportDX9 ? m_strNoDirectXImage : m_strIdleImage);
  if (m_videoStatic.m_hWnd) m_videoStatic.Invalidate();
}

void CQNVideoView::ShowVideoShadeDlg() {
  CMainFrame* frame = MainFrame();
  if (!frame) return;
  // The timer and the flag go with the overlay window; without that window no retry prompt
  // follows.
  if (HasWindow(m_videoShadeDlg)) {
    CRect r;
    frame->GetWindowRect(&r);
    // The frame's rectangle is read at each showing, so the overlay fits a frame moved or resized
    // since. The null second argument is HWND_TOP, which raises it without taking the focus.
    m_videoShadeDlg.SetWindowPos(nullptr, r.left, r.top, r.Width(), r.Height(),
                                 SWP_SHOWWINDOW | SWP_NOACTIVATE);
    // Setting a timer id that is already running restarts it, so each showing gets the full 40
    // seconds.
    if (m_hWnd) SetTimer(VIDEOVIEW_RTMP_SHADE_TIMER, kRtmpShadeMs, nullptr);
    m_bRtmpShadeTime = true;
  }
  ZephalDebugLog(ZEPHAL_LOG_INFO, kTag, "ShowVideoShadeDlg m_bRtmpShadeTime = %d",
                 m_bRtmpShadeTime ? 1 : 0);
}

void CQNVideoView::HideVideoShadeDlg() {
  // Cleared first, so a time-out message already queued is ignored by OnShadeTimeOut.
  m_bRtmpShadeTime = false;
  BOOL killed = m_hWnd ? KillTimer(VIDEOVIEW_RTMP_SHADE_TIMER) : FALSE;
  ZephalDebugLog(ZEPHAL_LOG_INFO, kTag, "HideVideoShadeDlg KillTimer = %d", killed ? 1 : 0);
  if (HasWindow(m_videoShadeDlg)) m_videoShadeDlg.ShowWindow(SW_HIDE);
}

// A success also cancels a pending re-push: the stream it would restart is
// already up.
LRESULT CQNVideoView::OnHideVideoShade(WPARAM, LPARAM) {
  KillTimer(VIDEOVIEW_RTMP_REPUSH_TIMER);
  HideVideoShadeDlg();
  return 0;
}

LRESULT CQNVideoView::OnRtmpConnectFail(WPARAM, LPARAM) {
  // Repeated failures share one timer and restart it: reports at 0 and 2 seconds give a single
  // re-push at 7 seconds.
  SetTimer(VIDEOVIEW_RTMP_REPUSH_TIMER, kRtmpRepushMs, nullptr);
  return 0;
}

void CQNVideoView::RePushLiveUrl() {
  if (!m_isStartVideo) {
    ZephalDebugLog(ZEPHAL_LOG_INFO, kTag, "RePushLiveUrl not live, nothing pushed");
    return;
  }
  int stop = CSaldenna::StopLiveWebcast();
  // With no URL this posts another failure, which arms the timer again, so attempts go on about
  // every 5 seconds until one connects or the broadcast stops.
  int rc = PushToRoomUrl("RePushLiveUrl");
  // Each re-push is an attempt the presenter is told of as it is made: the
  // engine reports only the reconnects of a link that was up.
  int count = ++m_rtmpAllConnectCount;
  if (CQNStatusBarView* bar = CQNWndMgr::GetInstance()->GetStatusBarView())
    bar->PostMessage(WM_RTMP_RECONNECT_COUNT, 0, count);
  ZephalDebugLog(ZEPHAL_LOG_INFO, kTag, "RePushLiveUrl stop ret = %d, ret = %d, count = %d", stop,
                 rc, count);
}

void CQNVideoView::OnTimer(UINT_PTR id) {
  if (id == VIDEOVIEW_RTMP_REPUSH_TIMER) {
    // Windows timers repeat; killing this one makes each reported failure cause one re-push.
    KillTimer(VIDEOVIEW_RTMP_REPUSH_TIMER);
    RePushLiveUrl();
  } else if (id == VIDEOVIEW_RTMP_SHADE_TIMER) {
    OnShadeTimeOut();
  }
}

// One prompt at a time: the time-out stops while the presenter decides and
// is armed again by the answer that keeps connecting.
void CQNVideoView::OnShadeTimeOut() {
  KillTimer(VIDEOVIEW_RTMP_SHADE_TIMER);
  // The stream may have connected while this timer message was waiting, and then there is nothing
  // to ask.
  if (!m_bRtmpShadeTime) return;
  CTipInfoDlg tip(this);
  tip.InitDlgInfo(L"您当前网络不佳，连接服务器失败，是否重试？", L"提示", 6);
  tip.DoModal();
  int answer = tip.GetResult();
  ZephalDebugLog(ZEPHAL_LOG_INFO, kTag, "OnTimer retry prompt answer = %d", answer);
  // DoModal keeps dispatching messages, so by the time of the answer the window may be gone, the
  // broadcast stopped or the stream connected. Window, live flag and overlay flag are therefore
  // tested again.
  if (!m_hWnd) return;
  if (answer == 1) {
    AskEndBroadcast();
    return;
  }
  if (!m_isStartVideo || !m_bRtmpShadeTime) return;
  HideVideoShadeDlg();
  // Starts a new round: the count goes to 0, RePushLiveUrl makes it 1, and ShowVideoShadeDlg sets
  // the overlay flag again and arms a fresh 40 seconds.
  m_rtmpAllConnectCount = 0;
  RePushLiveUrl();
  ShowVideoShadeDlg();
}

// The retry prompt's "end": the same question as the stop button; a
// cancelled question keeps connecting and asks again after the time-out.
void CQNVideoView::AskEndBroadcast() {
  // Kind 2 has no replay choice, so the answer to the retry prompt is enough and no second
  // question follows.
  if (CurrentLoginKind() == 2) {
    COstrel::stopWebCast(0, false);
    return;
  }
  CTipInfoDlg tip(MainFrame());
  tip.InitDlgInfo(L"您确定结束直播，是否允许回看？", L"提示", 5);
  if (tip.DoModal() == IDOK) {
    COstrel::stopWebCast(0, tip.GetReplayChoice());
  } else if (m_hWnd && m_bRtmpShadeTime) {
    SetTimer(VIDEOVIEW_RTMP_SHADE_TIMER, kRtmpShadeMs, nullptr);
  }
}

// ---- engine events (engine thread) ----

void CQNVideoView::CallbackLiveWebCast(_live_webcast_event_type event, void* payload) {
  // Opened before the views are looked up and held until return, so it covers every use of view
  // and bar below.
  CQNWndMgr::ReaderScope scope;
  CQNWndMgr* mgr = CQNWndMgr::GetInstance();
  CQNVideoView* view = mgr->GetVideoView();
  CQNStatusBarView* bar = mgr->GetStatusBarView();
  if (!view || !view->m_hWnd || !::IsWindow(view->m_hWnd) || !bar) return;
  HWND barWnd = bar->m_hWnd;
  // The payload's type depends on the event: an int code for a failure or reconnect, text for a
  // log line or an ended file, two ints for the band. Each case that reads it tests for null
  // first.
  switch (event) {
    case LiveEventType_ConnectSuccess:
      view->m_rtmpAllConnectCount = 0;
      // Cleared on this thread, ahead of the posted hide, so a time-out handled in between shows
      // no prompt.
      m_bRtmpShadeTime = false;
      ::PostMessageW(view->m_hWnd, WM_HIDE_VIDEO_SHADE, 0, 0);
      ::PostMessageW(barWnd, WM_RTMP_RECONNECT_COUNT, 0, 0);
      ZephalDebugLog(ZEPHAL_LOG_INFO, kTag, "CallbackLiveWebCast RTMP Connect Success");
      break;
    case LiveEventType_ConnectFail:
      ::PostMessageW(view->m_hWnd, WM_RTMP_CONNECT_FAIL, 0, 0);
      ZephalDebugLog(ZEPHAL_LOG_WARNING, kTag, "CallbackLiveWebCast RTMP Connect Fail code = %d",
                     payload ? *static_cast<int*>(payload) : 0);
      break;
    case LiveEventType_Close:
      ZephalDebugLog(ZEPHAL_LOG_INFO, kTag, "CallbackLiveWebCast RTMP Close");
      break;
    case LiveEventType_Reconnect: {
      // The increment's own result is posted and logged, so both show the same number even if the
      // UI thread resets the counter meanwhile.
      int count = ++view->m_rtmpAllConnectCount;
      ::PostMessageW(barWnd, WM_RTMP_RECONNECT_COUNT, 0, count);
      ZephalDebugLog(ZEPHAL_LOG_WARNING, kTag,
                     "CallbackLiveWebCast RTMP Reconnect count = %d, code = %d", count,
                     payload ? *static_cast<int*>(payload) : 0);
      break;
    }
    case LiveEventType_Log:
      if (payload) ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "%s", static_cast<const char*>(payload));
      break;
    case LiveEventType_PlayingEnded: {
      const char* name = static_cast<const char*>(payload);
      if (!name || !*name) break;
      ZephalDebugLog(ZEPHAL_LOG_INFO, kTag, "CallbackLiveWebCast play end file = %s", name);
      HWND dlg = view->m_videoDocDlg.m_hWnd;
      if (dlg && ::IsWindow(dlg)) {
        // The message is handled after this call returns, so it carries a heap copy with its
        // terminator: "a.mp4" takes 6 bytes. A successful post hands the copy to the receiver; a
        // failed one frees it here.
        size_t n = std::strlen(name);
        char* copy = new char[n + 1];
        std::memcpy(copy, name, n + 1);
        if (!::PostMessageW(dlg, WM_MEDIA_FILE_PLAY_END, 0, reinterpret_cast<LPARAM>(copy)))
          delete[] copy;
      }
      break;
    }
    case LiveEventType_NetBand:
      if (view->m_isStartVideo && payload) {
        // The order is swapped in the message: for {300, 80}, WPARAM carries 80 and LPARAM 300.
        const int* band = static_cast<const int*>(payload);
        ::PostMessageW(barWnd, WM_LIVE_NET_BAND, WPARAM(band[1]), LPARAM(band[0]));
      }
      break;
    case LiveEventType_NoVideoCaptureDevice:
      ZephalDebugLog(ZEPHAL_LOG_WARNING, kTag, "CallbackLiveWebCast no video capture device");
      // PostSwitchPicture opens its own ReaderScope inside this one, so the scope must allow
      // nesting on one thread.
      PostSwitchPicture();
      break;
    case LiveEventType_GPUNotSupportDirectX9:
      ZephalDebugLog(ZEPHAL_LOG_WARNING, kTag, "CallbackLiveWebCast no DirectX 9");
      ::PostMessageW(view->m_hWnd, WM_NOT_SUPPORT_DIRECTX9, 0, 0);
      break;
    case LiveEventType_NoData:
      ZephalDebugLog(ZEPHAL_LOG_WARNING, kTag, "CallbackLiveWebCast source delivers no data");
      PostSwitchPicture();
      break;
    default:
      break;
  }
}

void CQNVideoView::PostSwitchPicture() {
  // The exchange tests and sets in one step, so of two threads asking together only one posts.
  if (g_switchPicturePending.exchange(true)) return;
  CQNWndMgr::ReaderScope scope;
  CQNVideoView* view = CQNWndMgr::GetInstance()->GetVideoView();
  HWND h = view ? view->m_hWnd : nullptr;
  // With nothing posted no handler will run to clear the flag, and a flag left set would block all
  // later requests.
  if (!h || !::IsWindow(h) || !::PostMessageW(h, WM_SWITCH_PICTURE, 0, 0))
    g_switchPicturePending = false;
}
