#include "QNVideoView.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "LiveDialogTemplates.h"
#include "MainFrame.h"
#include "Ostrel.h"
#include "PathFunctions.h"
#include "QNDocContentView.h"
#include "QNStatusBarView.h"
#include "QNWndMgr.h"
#include "TalvenorApp.h"
#include "TextMenu.h"
#include "TipInfoDlg.h"
#include "ToolsFunction.h"
#include "WndMessages.h"
#include "device_selection.h"
#include "winbase/clock.h"

namespace {

constexpr const char* kTag = "CQNVideoView";
constexpr size_t kImagePathSize = 10240;
constexpr COLORREF kPaneFill = RGB(38, 43, 48);
constexpr int kSurfaceHeight = 140;
constexpr int kButtonTop = kSurfaceHeight + 13;
constexpr int kButtonWidth = 97;
constexpr int kButtonHeight = 32;

// WM_SWITCH_PICTURE posted and not yet handled: later requests add nothing.
std::atomic<bool> g_switchPicturePending{false};

int CurrentLoginKind() {
  CTalvenorApp* app = TheApp();
  return app ? app->LoginKind : 0;
}

CMainFrame* MainFrame() { return CQNWndMgr::GetInstance()->GetMainFrame(); }

bool HasWindow(const CWnd& w) { return w.m_hWnd && ::IsWindow(w.m_hWnd); }

// The source button's bitmap and the audio capture mode of a source type;
// bitmap 0 leaves the button as it is.
struct SourceLook {
  UINT bitmap;
  int audioMode;
};
SourceLook LookOf(int srcType) {
  switch (srcType) {
    case 0:
      return {IDB_SOURCE_SCREEN, 3};
    case 1:
      return {IDB_SOURCE_CAMERA, 1};
    case 2:
      return {IDB_SOURCE_FILE, 3};
    case 3:
      return {IDB_SOURCE_PICTURE, 1};
    default:
      return {0, 1};
  }
}

size_t CountSources(int kind) {
  std::vector<CaptureSrc_Info> list;
  CSaldenna::EnumerationLiveCaptureSrc(list, _live_capturesrc_type(kind));
  return list.size();
}

}  // namespace

std::atomic<bool> CQNVideoView::m_bRtmpShadeTime{false};

// ---- the connecting overlay ----

BEGIN_MESSAGE_MAP(CQNVideoShadeDlg, CDialogEx)
ON_WM_SIZE()
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

CQNVideoShadeDlg::CQNVideoShadeDlg(CWnd* parent)
    : CDialogEx(IDD, parent), m_strText(L"正在连接服务器中...") {
  RegisterLiveDialogTemplates();
  m_font.CreateFont(22, 0, 0, 0, FW_NORMAL, FALSE, FALSE, 0, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                    CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, L"微软雅黑");
  m_brush.CreateSolidBrush(kPaneFill);
}

BOOL CQNVideoShadeDlg::OnInitDialog() {
  CDialogEx::OnInitDialog();
  ModifyStyleEx(WS_EX_APPWINDOW, WS_EX_TOOLWINDOW | WS_EX_LAYERED);
  SetLayeredWindowAttributes(0, 200, LWA_ALPHA);
  if (CWnd* text = GetDlgItem(IDC_VIDEO_SHADE_TEXT))
    text->SetFont(static_cast<HFONT>(m_font.GetSafeHandle()));
  return TRUE;
}

void CQNVideoShadeDlg::OnSize(UINT, int cx, int cy) {
  if (CWnd* text = GetDlgItem(IDC_VIDEO_SHADE_TEXT))
    text->MoveWindow(cx / 2 - 30, cy / 2 + 30, 200, 40);
}

void CQNVideoShadeDlg::OnPaint() {
  CPaintDC dc(this);
  CRect r;
  GetClientRect(&r);
  dc.FillSolidRect(&r, kPaneFill);
  if (CWnd* text = GetDlgItem(IDC_VIDEO_SHADE_TEXT)) {
    CString now;
    text->GetWindowText(now);
    if (now != m_strText) text->SetWindowText(m_strText);
  }
}

HBRUSH CQNVideoShadeDlg::OnCtlColor(CDC* dc, CWnd* wnd, UINT) {
  if (wnd && wnd->GetDlgCtrlID() == IDC_VIDEO_SHADE_TEXT) {
    dc->SetTextColor(RGB(255, 255, 255));
    dc->SetBkColor(kPaneFill);
  }
  return static_cast<HBRUSH>(m_brush.GetSafeHandle());
}

// ---- the view ----

BEGIN_MESSAGE_MAP(CQNVideoView, CWnd)
ON_WM_CREATE()
ON_WM_SIZE()
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_TIMER()
ON_WM_DESTROY()
ON_BN_CLICKED(IDC_VIDEO_START_BTN, OnBnClickedStartStop)
ON_BN_CLICKED(IDC_VIDEO_SOURCE_BTN, OnBnClickedVideoSource)
ON_COMMAND(ID_VIDEO_SOURCE_CAMERA, OpenCameraDlg)
ON_COMMAND(ID_VIDEO_SOURCE_PICTURE, OpenImageDlg)
ON_COMMAND(ID_VIDEO_SOURCE_FILE, OpenVideoFileDlg)
ON_COMMAND(ID_VIDEO_SOURCE_SCREEN, OpenShareDlg)
ON_MESSAGE(WM_START_WEBCAST_SUCCESS, CallBackStartWebCast)
ON_MESSAGE(WM_RTMP_CONNECT_FAIL, OnRtmpConnectFail)
ON_MESSAGE(WM_HIDE_VIDEO_SHADE, OnHideVideoShade)
ON_MESSAGE(WM_NOT_SUPPORT_DIRECTX9, OnNotSupportDirectX9)
ON_MESSAGE(WM_SWITCH_PICTURE, OnSwitchPicture)
END_MESSAGE_MAP()

CQNVideoView::CQNVideoView() : m_defaultVideoImage(new char[kImagePathSize]()) {
  std::wstring dir = GetExeDirectory();
  char* ansi = CStringToAnsi((dir + L"res\\picture\\video_default_img.jpg").c_str(),
                             int(kImagePathSize - 1));
  if (ansi) {
    std::strncpy(m_defaultVideoImage, ansi, kImagePathSize - 1);
    delete[] ansi;
  }
  m_strIdleImage = (dir + L"res\\picture\\video_default.bmp").c_str();
  m_strNoDirectXImage = (dir + L"res\\picture\\video_screen_nodirect.bmp").c_str();
}

CQNVideoView::~CQNVideoView() {
  if (m_hWnd) DestroyWindow();
  StopCPUUsageThread();
  if (m_cloudInit) {
    CSaldenna::SetLiveWebcastCallBack(nullptr);
    CSaldenna::UnInit();
  }
  delete[] m_defaultVideoImage;
}

BOOL CQNVideoView::CreatePane(CWnd* parent, UINT id, const RECT& rect, DWORD style) {
  return CreateEx(0, AfxRegisterWndClass(0, LoadCursorW(nullptr, IDC_ARROW)), L"", style, rect,
                  parent, id);
}

int CQNVideoView::OnCreate(LPCREATESTRUCT cs) {
  if (CWnd::OnCreate(cs) == -1) return -1;
  ModifyStyleEx(GetExStyle(), 0);
  // A switch posted to a view that went before handling it is not pending here.
  g_switchPicturePending = false;
  CQNWndMgr::GetInstance()->SetVideoView(this);
  InitCloudAV();

  if (!m_videoStatic.m_hWnd) {
    m_videoStatic.SetImagePath(m_strIdleImage);
    m_videoStatic.Create(L"", WS_CHILD | WS_VISIBLE | SS_NOTIFY, CRect(0, 0, 1, 1), this,
                         IDC_VIDEO_SURFACE);
  }
  if (!m_btnVideoSource.m_hWnd) {
    m_btnVideoSource.Create(L"", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, CRect(20, 153, 117, 185),
                            this, IDC_VIDEO_SOURCE_BTN);
    m_btnVideoSource.SetBitmaps(IDB_SOURCE_CAMERA);
  }
  if (!m_btnStartStop.m_hWnd) {
    m_btnStartStop.Create(L"", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, CRect(135, 153, 232, 185),
                          this, IDC_VIDEO_START_BTN);
    m_btnStartStop.SetBitmaps(IDB_LIVE_START);
  }
  // The source dialogs of their own Parts bring their windows; the overlay
  // is this view's.
  if (CMainFrame* frame = MainFrame()) {
    if (!m_videoShadeDlg.m_hWnd) m_videoShadeDlg.Create(IDD_VIDEO_SHADE_DLG, frame);
    if (!m_videoCameraDlg.m_hWnd) m_videoCameraDlg.Create(CVideoCameraDlg::IDD, frame);
  }

  int rc = CSaldenna::SetLiveWebcastDisplay(m_videoStatic.m_hWnd, false);
  ZephalDebugLog(ZEPHAL_LOG_INFO, kTag, "OnCreate SetLiveWebcastDisplay ret = %d", rc);
  return 0;
}

void CQNVideoView::InitCloudAV() {
  CSaldenna::Init();
  m_cloudInit = true;
  CSaldenna::SetDefaultVideoJpegPath(m_defaultVideoImage);
  CSaldenna::SetLiveWebcastCallBack(CallbackLiveWebCast);
  m_isStartVideo = false;
  CreateCPUUsageThread();
}

void CQNVideoView::OnSize(UINT, int cx, int) {
  if (m_videoStatic.m_hWnd) m_videoStatic.MoveWindow(0, 0, cx, kSurfaceHeight);
  if (m_btnVideoSource.m_hWnd)
    m_btnVideoSource.MoveWindow(20, kButtonTop, kButtonWidth, kButtonHeight);
  if (m_btnStartStop.m_hWnd)
    m_btnStartStop.MoveWindow(135, kButtonTop, kButtonWidth, kButtonHeight);
}

void CQNVideoView::OnPaint() {
  CPaintDC dc(this);
  CRect r;
  GetClientRect(&r);
  dc.FillSolidRect(&r, kPaneFill);
}

// Ends everything the view started while the object is still whole: the
// engine may call back until the callback is withdrawn, and the sampler may
// post until it is joined.
void CQNVideoView::OnDestroy() {
  CQNWndMgr::Withdraw(this);
  StopCPUUsageThread();
  if (m_cloudInit) CSaldenna::SetLiveWebcastCallBack(nullptr);
  for (CWnd* w : std::initializer_list<CWnd*>{&m_shareAppletDlg, &m_videoShadeDlg,
                                              &m_videoCameraDlg, &m_videoImageDlg, &m_videoDocDlg})
    if (HasWindow(*w)) w->DestroyWindow();
  if (m_cloudInit) {
    CSaldenna::StopLiveWebcast();
    CSaldenna::StopLiveMediaStream();
    CSaldenna::UnInit();
    m_cloudInit = false;
  }
  m_bRtmpShadeTime = false;
  CWnd::OnDestroy();
}

// ---- CPU sampler ----

void CQNVideoView::CreateCPUUsageThread() {
  if (m_cpuThread.joinable()) return;
  {
    std::lock_guard<std::mutex> lk(m_cpuMutex);
    m_cpuStop = false;
  }
  m_cpuThread = std::thread([this] {
    std::unique_lock<std::mutex> lk(m_cpuMutex);
    while (!m_cpuStop) {
      lk.unlock();
      int usage = int(CSaldenna::GetCPUUsage());
      {
        CQNWndMgr::ReaderScope scope;
        CQNStatusBarView* bar = CQNWndMgr::GetInstance()->GetStatusBarView();
        HWND h = bar ? bar->m_hWnd : nullptr;
        if (h && ::IsWindow(h)) ::PostMessageW(h, WM_LIVE_CPU_USAGE, 0, usage);
      }
      lk.lock();
      winbase::Clock::WaitUntil(m_cpuWake, lk, winbase::Clock::NowMs() + 1000,
                                [this] { return m_cpuStop; });
    }
  });
}

void CQNVideoView::StopCPUUsageThread() {
  {
    std::lock_guard<std::mutex> lk(m_cpuMutex);
    m_cpuStop = true;
  }
  m_cpuWake.notify_all();
  if (m_cpuThread.joinable()) m_cpuThread.join();
}

// ---- broadcast control ----

void CQNVideoView::InitVideoLive() {
  if (g_nCameraIndex < 0)
    ZephalDebugLog(ZEPHAL_LOG_ERROR, kTag, "Camera ID devid ERROR id = %d", g_nCameraIndex);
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
  COstrel::startWebCast(0);
}

bool CQNVideoView::CheckMicrophone() {
  if (CountSources(LiveCaptureSrc_Microphone) > 0) return true;
  CTipInfoDlg tip(MainFrame());
  tip.InitDlgInfo(L"您当前没有麦克风，无法开启直播！", L"提示", -1);
  tip.DoModal();
  return false;
}

void CQNVideoView::CheckCameraSource() {
  if (m_liveSrcInfo.srcType != 1 || IsScreenSharing()) return;
  if (CountSources(LiveCaptureSrc_Camera) == 0) SwitchPicture();
}

void CQNVideoView::OnBnClickedStartStop() {
  CMainFrame* frame = MainFrame();
  if (!frame) return;
  if (!m_isStartVideo) {
    if (!CheckMicrophone()) return;
    CheckCameraSource();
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
  if (tip.DoModal() == IDOK) COstrel::stopWebCast(0, tip.GetReplayChoice());
}

int CQNVideoView::PushToRoomUrl(const char* what) {
  char* url = COstrel::getPushUrl();
  if (!url || !*url) {
    ZephalDebugLog(ZEPHAL_LOG_ERROR, kTag, "%s no push address, reported as a failed connect",
                   what);
    if (m_hWnd) PostMessage(WM_RTMP_CONNECT_FAIL);
    return -1;
  }
  return CSaldenna::StartLiveWebcast(url);
}

LRESULT CQNVideoView::CallBackStartWebCast(WPARAM, LPARAM) {
  CQNWndMgr* mgr = CQNWndMgr::GetInstance();
  if (CQNDocContentView* doc = mgr->GetDocContentView()) doc->RefreshSharingPage();
  if (CQNStatusBarView* bar = mgr->GetStatusBarView()) bar->StartLiveTime(0);
  if (IsScreenSharing()) {
    CSaldenna::SetAudioCaptureMode(_live_audio_capture_mode(3));
    m_shareAppletDlg.StartScreenShare();
  } else {
    SourceLook look = LookOf(m_liveSrcInfo.srcType);
    if (look.bitmap) SetSourceBtnImage(look.bitmap);
    CSaldenna::SetAudioCaptureMode(_live_audio_capture_mode(look.audioMode));
  }
  int rc = PushToRoomUrl("CallBackStartWebCast");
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
  if (CQNStatusBarView* bar = CQNWndMgr::GetInstance()->GetStatusBarView())
    bar->StartLiveTime(elapsedSeconds);
  if (IsScreenSharing()) {
    CSaldenna::SetAudioCaptureMode(_live_audio_capture_mode(3));
    m_shareAppletDlg.StartScreenShare();
  } else {
    CSaldenna::SetAudioCaptureMode(
        _live_audio_capture_mode(LookOf(m_liveSrcInfo.srcType).audioMode));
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
  if (HasWindow(m_videoShadeDlg)) {
    CRect r;
    frame->GetWindowRect(&r);
    m_videoShadeDlg.SetWindowPos(nullptr, r.left, r.top, r.Width(), r.Height(),
                                 SWP_SHOWWINDOW | SWP_NOACTIVATE);
    if (m_hWnd) SetTimer(VIDEOVIEW_RTMP_SHADE_TIMER, kRtmpShadeMs, nullptr);
    m_bRtmpShadeTime = true;
  }
  ZephalDebugLog(ZEPHAL_LOG_INFO, kTag, "ShowVideoShadeDlg m_bRtmpShadeTime = %d",
                 m_bRtmpShadeTime ? 1 : 0);
}

void CQNVideoView::HideVideoShadeDlg() {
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
  SetTimer(VIDEOVIEW_RTMP_REPUSH_TIMER, kRtmpRepushMs, nullptr);
  return 0;
}

void CQNVideoView::RePushLiveUrl() {
  if (!m_isStartVideo) {
    ZephalDebugLog(ZEPHAL_LOG_INFO, kTag, "RePushLiveUrl not live, nothing pushed");
    return;
  }
  int stop = CSaldenna::StopLiveWebcast();
  int rc = PushToRoomUrl("RePushLiveUrl");
  int count = ++m_rtmpAllConnectCount;
  ZephalDebugLog(ZEPHAL_LOG_INFO, kTag, "RePushLiveUrl stop ret = %d, ret = %d, count = %d", stop,
                 rc, count);
}

void CQNVideoView::OnTimer(UINT_PTR id) {
  if (id == VIDEOVIEW_RTMP_REPUSH_TIMER) {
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
  if (!m_bRtmpShadeTime) return;
  CTipInfoDlg tip(this);
  tip.InitDlgInfo(L"您当前网络不佳，连接服务器失败，是否重试？", L"提示", 6);
  tip.DoModal();
  int answer = tip.GetResult();
  ZephalDebugLog(ZEPHAL_LOG_INFO, kTag, "OnTimer retry prompt answer = %d", answer);
  if (!m_hWnd) return;
  if (answer == 1) {
    AskEndBroadcast();
    return;
  }
  if (!m_isStartVideo || !m_bRtmpShadeTime) return;
  HideVideoShadeDlg();
  m_rtmpAllConnectCount = 0;
  RePushLiveUrl();
  ShowVideoShadeDlg();
}

// The retry prompt's "end": the same question as the stop button; a
// cancelled question keeps connecting and asks again after the time-out.
void CQNVideoView::AskEndBroadcast() {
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
  CQNWndMgr::ReaderScope scope;
  CQNWndMgr* mgr = CQNWndMgr::GetInstance();
  CQNVideoView* view = mgr->GetVideoView();
  CQNStatusBarView* bar = mgr->GetStatusBarView();
  if (!view || !view->m_hWnd || !::IsWindow(view->m_hWnd) || !bar) return;
  HWND barWnd = bar->m_hWnd;
  switch (int(event)) {
    case 0:
      view->m_rtmpAllConnectCount = 0;
      m_bRtmpShadeTime = false;
      ::PostMessageW(view->m_hWnd, WM_HIDE_VIDEO_SHADE, 0, 0);
      ::PostMessageW(barWnd, WM_RTMP_RECONNECT_COUNT, 0, 0);
      ZephalDebugLog(ZEPHAL_LOG_INFO, kTag, "CallbackLiveWebCast RTMP Connect Success");
      break;
    case 1:
      ::PostMessageW(view->m_hWnd, WM_RTMP_CONNECT_FAIL, 0, 0);
      ZephalDebugLog(ZEPHAL_LOG_WARNING, kTag, "CallbackLiveWebCast RTMP Connect Fail code = %d",
                     payload ? *static_cast<int*>(payload) : 0);
      break;
    case 2:
      ZephalDebugLog(ZEPHAL_LOG_INFO, kTag, "CallbackLiveWebCast RTMP Close");
      break;
    case 3: {
      int count = ++view->m_rtmpAllConnectCount;
      ::PostMessageW(barWnd, WM_RTMP_RECONNECT_COUNT, 0, count);
      ZephalDebugLog(ZEPHAL_LOG_WARNING, kTag,
                     "CallbackLiveWebCast RTMP Reconnect count = %d, code = %d", count,
                     payload ? *static_cast<int*>(payload) : 0);
      break;
    }
    case 5:
      if (payload) ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "%s", static_cast<const char*>(payload));
      break;
    case 6: {
      const char* name = static_cast<const char*>(payload);
      if (!name || !*name) break;
      ZephalDebugLog(ZEPHAL_LOG_INFO, kTag, "CallbackLiveWebCast play end file = %s", name);
      HWND dlg = view->m_videoDocDlg.m_hWnd;
      if (dlg && ::IsWindow(dlg)) {
        size_t n = std::strlen(name);
        char* copy = new char[n + 1];
        std::memcpy(copy, name, n + 1);
        if (!::PostMessageW(dlg, WM_MEDIA_FILE_PLAY_END, 0, reinterpret_cast<LPARAM>(copy)))
          delete[] copy;
      }
      break;
    }
    case 7:
      if (view->m_isStartVideo && payload) {
        const int* band = static_cast<const int*>(payload);
        ::PostMessageW(barWnd, WM_LIVE_NET_BAND, WPARAM(band[1]), LPARAM(band[0]));
      }
      break;
    case 8:
      ZephalDebugLog(ZEPHAL_LOG_WARNING, kTag, "CallbackLiveWebCast no video capture device");
      CreateSwitchPictureThread();
      break;
    case 9:
      ZephalDebugLog(ZEPHAL_LOG_WARNING, kTag, "CallbackLiveWebCast no DirectX 9");
      ::PostMessageW(view->m_hWnd, WM_NOT_SUPPORT_DIRECTX9, 0, 0);
      break;
    case 10:
      ZephalDebugLog(ZEPHAL_LOG_WARNING, kTag, "CallbackLiveWebCast source delivers no data");
      CreateSwitchPictureThread();
      break;
    default:
      break;
  }
}

void CQNVideoView::CreateSwitchPictureThread() {
  if (g_switchPicturePending.exchange(true)) return;
  CQNWndMgr::ReaderScope scope;
  CQNVideoView* view = CQNWndMgr::GetInstance()->GetVideoView();
  HWND h = view ? view->m_hWnd : nullptr;
  if (!h || !::IsWindow(h) || !::PostMessageW(h, WM_SWITCH_PICTURE, 0, 0))
    g_switchPicturePending = false;
}

// ---- capture source ----

_live_captureSrc_info CQNVideoView::PictureSource() const {
  _live_captureSrc_info info{};
  info.srcType = 3;
  info.filePath = m_defaultVideoImage;
  return info;
}

void CQNVideoView::SetDefaultModeUnVideo(_live_captureSrc_info& liveInfo) {
  if (liveInfo.srcType != 1 || CountSources(LiveCaptureSrc_Camera) > 0) return;
  liveInfo.srcType = 3;
  liveInfo.filePath = m_defaultVideoImage;
  SetSourceBtnImage(IDB_SOURCE_PICTURE);
  ZephalDebugLog(ZEPHAL_LOG_INFO, kTag, "SetDefaultModeUnVideo no camera, picture = %s",
                 m_defaultVideoImage);
}

_live_captureSrc_info CQNVideoView::SwitchVideo(_live_captureSrc_info liveInfo, bool isDestop) {
  ZephalDebugLog(ZEPHAL_LOG_INFO, kTag, "SwitchVideo liveInfo.srcType = %d, isDestop = %d",
                 liveInfo.srcType, isDestop ? 1 : 0);
  SourceLook look = LookOf(liveInfo.srcType);
  if (look.bitmap) SetSourceBtnImage(look.bitmap);
  SetDefaultModeUnVideo(liveInfo);
  if (liveInfo.srcType != 2 && HasWindow(m_videoDocDlg)) m_videoDocDlg.ResetPlayProgress(false, "");
  CSaldenna::SetAudioCaptureMode(_live_audio_capture_mode(look.audioMode));
  CSaldenna::SetLiveWebcastCallBack(CallbackLiveWebCast);
  if (isDestop) {
    ShowIdlePicture();
    int rc = CSaldenna::SetLiveWebcastDisplay(m_videoStatic.m_hWnd, true);
    ZephalDebugLog(ZEPHAL_LOG_INFO, kTag, "SwitchVideo SetLiveWebcastDisplay ret = %d", rc);
    if (liveInfo.srcType == 2 && HasWindow(m_videoDocDlg))
      m_videoDocDlg.ResetPlayProgress(true, liveInfo.filePath);
  }
  int rc = CSaldenna::SwitchLiveWebcastCaptureSrc(liveInfo);
  ZephalDebugLog(ZEPHAL_LOG_INFO, kTag, "SwitchVideo SwitchLiveWebcastCaptureSrc ret = %d", rc);
  SetRenderDlg(liveInfo.srcType, isDestop);
  return liveInfo;
}

void CQNVideoView::SetRenderDlg(int srcType, bool isDestop) {
  HWND window = nullptr;
  if (srcType == 1 && HasWindow(m_videoCameraDlg))
    window = m_videoCameraDlg.GetPreviewHwnd();
  else if (srcType == 2 && HasWindow(m_videoDocDlg) && (m_liveSrcInfo.srcType != 2 || isDestop))
    window = m_videoDocDlg.GetPreviewHwnd();
  if (!window) return;
  ZephalDebugLog(ZEPHAL_LOG_INFO, kTag, "SetRenderDlg srcType = %d", srcType);
  CSaldenna::SetLiveWebcastRender(window, srcType, !(srcType == 1 && isDestop));
}

void CQNVideoView::SetLiveSrcInfo(int srcType, int srcId, bool srcFlag, int x, int y, int w, int h,
                                  int videoWidth, int videoHeight, int frameRate, char* filePath) {
  m_liveSrcInfo = {srcType, srcId,      srcFlag,     x,         y,       w,
                   h,       videoWidth, videoHeight, frameRate, filePath};
}

void CQNVideoView::SetSourceBtnImage(UINT bitmapId) {
  if (m_btnVideoSource.m_hWnd) m_btnVideoSource.SetBitmaps(bitmapId);
}

void CQNVideoView::SwitchPicture() {
  ZephalDebugLog(ZEPHAL_LOG_INFO, kTag, "SwitchPicture");
  _live_captureSrc_info p = SwitchVideo(PictureSource(), false);
  SetLiveSrcInfo(p.srcType, p.srcId, p.srcFlag, p.x, p.y, p.w, p.h, p.videoWidth, p.videoHeight,
                 p.frameRate, p.filePath);
  SetSourceBtnImage(IDB_SOURCE_PICTURE);
}

void CQNVideoView::EnableScreenBtn() {
  ZephalDebugLog(ZEPHAL_LOG_INFO, kTag, "EnableScreenBtn");
  if (m_btnVideoSource.m_hWnd) m_btnVideoSource.EnableWindow(TRUE);
}

bool CQNVideoView::IsScreenSharing() {
  return HasWindow(m_shareAppletDlg) && m_shareAppletDlg.IsSharing();
}

void CQNVideoView::ShowScreenSharingImage() {
  m_videoStatic.SetImagePath(
      (GetExeDirectory() + L"res\\picture\\video_creen_sharing.bmp").c_str());
  if (m_videoStatic.m_hWnd) m_videoStatic.Invalidate();
}

// Only a camera that failed gives way to the picture: a picture, a file or a
// running share stays as the presenter chose it.
LRESULT CQNVideoView::OnSwitchPicture(WPARAM, LPARAM) {
  g_switchPicturePending = false;
  if (m_liveSrcInfo.srcType != 1 || IsScreenSharing()) {
    ZephalDebugLog(ZEPHAL_LOG_INFO, kTag, "OnSwitchPicture source %d kept", m_liveSrcInfo.srcType);
    return 0;
  }
  SwitchPicture();
  return 0;
}

LRESULT CQNVideoView::OnNotSupportDirectX9(WPARAM, LPARAM) {
  m_videoStatic.SetImagePath(m_strNoDirectXImage);
  if (m_videoStatic.m_hWnd) m_videoStatic.Invalidate();
  m_bNotSupportDX9 = true;
  if (HasWindow(m_shareAppletDlg)) m_shareAppletDlg.SetPreviewImage(m_strNoDirectXImage);
  ZephalDebugLog(ZEPHAL_LOG_WARNING, kTag, "OnNotSupportDirectX9");
  return 0;
}

void CQNVideoView::OnBnClickedVideoSource() {
  CTextMenu menu;
  menu.CreatePopupMenu();
  menu.SetItemWidth(76);
  const std::pair<UINT, const wchar_t*> items[] = {{ID_VIDEO_SOURCE_CAMERA, L"摄像头"},
                                                   {ID_VIDEO_SOURCE_PICTURE, L"图片"},
                                                   {ID_VIDEO_SOURCE_FILE, L"视频文件"},
                                                   {ID_VIDEO_SOURCE_SCREEN, L"屏幕共享"}};
  for (const auto& [id, text] : items) menu.AppendItem(id);
  for (int i = 0; i < 4; ++i) menu.SetItemText(i, items[i].second);
  CRect btn;
  m_btnVideoSource.GetWindowRect(&btn);
  m_pSourceMenu = &menu;
  menu.TrackPopupMenu(TPM_LEFTALIGN | TPM_TOPALIGN, btn.left, btn.bottom + 1, this);
  m_pSourceMenu = nullptr;
  ::SetCursor(::LoadCursorW(nullptr, IDC_HAND));
  menu.DestroyMenu();
}

BOOL CQNVideoView::OnWndMsg(UINT msg, WPARAM wp, LPARAM lp, LRESULT* result) {
  if (m_pSourceMenu && (msg == WM_MEASUREITEM || msg == WM_DRAWITEM)) {
    if (msg == WM_MEASUREITEM) {
      auto* mi = reinterpret_cast<LPMEASUREITEMSTRUCT>(lp);
      if (mi && mi->CtlType == ODT_MENU) {
        m_pSourceMenu->MeasureItem(mi);
        *result = TRUE;
        return TRUE;
      }
    } else {
      auto* di = reinterpret_cast<LPDRAWITEMSTRUCT>(lp);
      if (di && di->CtlType == ODT_MENU) {
        m_pSourceMenu->DrawItem(di);
        *result = TRUE;
        return TRUE;
      }
    }
  }
  return CWnd::OnWndMsg(msg, wp, lp, result);
}

void CQNVideoView::OpenCameraDlg() {
  ZephalDebugLog(ZEPHAL_LOG_INFO, kTag, "OpenCameraDlg");
  CMainFrame* frame = MainFrame();
  if (!frame || !HasWindow(m_videoCameraDlg)) return;
  frame->EnableWindow(FALSE);
  m_videoCameraDlg.ShowDialog(m_liveSrcInfo.srcType);
  m_videoCameraDlg.ShowWindow(SW_SHOW);
}

void CQNVideoView::OpenImageDlg() {
  ZephalDebugLog(ZEPHAL_LOG_INFO, kTag, "OpenImageDlg");
  CMainFrame* frame = MainFrame();
  if (!frame) return;
  if (!HasWindow(m_videoImageDlg)) m_videoImageDlg.Create(CVideoImageDlg::IDD, frame);
  if (!HasWindow(m_videoImageDlg)) return;
  frame->EnableWindow(FALSE);
  m_videoImageDlg.ShowDialog();
  m_videoImageDlg.ShowWindow(SW_SHOW);
}

void CQNVideoView::OpenVideoFileDlg() {
  ZephalDebugLog(ZEPHAL_LOG_INFO, kTag, "OpenVideoFileDlg");
  CMainFrame* frame = MainFrame();
  if (!frame) return;
  if (!HasWindow(m_videoDocDlg)) m_videoDocDlg.Create(CVideoDocDlg::IDD, frame);
  if (!HasWindow(m_videoDocDlg)) return;
  frame->EnableWindow(FALSE);
  m_videoDocDlg.ShowDialog(m_liveSrcInfo.srcType);
  m_videoDocDlg.ShowWindow(SW_SHOW);
}

void CQNVideoView::OpenShareDlg() {
  if (m_btnVideoSource.m_hWnd) {
    m_btnVideoSource.EnableWindow(FALSE);
    m_btnVideoSource.SetBitmaps(IDB_SOURCE_SCREEN);
  }
  m_shareAppletDlg.ShowAreaSelectDlg();
  if (IsStartVideo()) m_shareAppletDlg.StartScreenShare();
  ZephalDebugLog(ZEPHAL_LOG_INFO, kTag, "OpenShareDlg");
}
