/*
 * Hosts the preview surface with its source and start buttons and drives the capture engine behind
 * them. Creating the window starts the engine, its callback and the CPU sampler, then ties the
 * engine's display to the surface; destroying it stops them again. The source menu leads to a
 * dialog, for which the main frame is disabled, or to a screen share. SwitchVideo carries out a
 * change of source and returns the description it really applied, which can differ from the one
 * asked for; recording that in m_liveSrcInfo is left to its caller.
 */
#include "QNVideoView.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "PathFunctions.h"
#include "QNVideoViewInternal.h"
#include "TextMenu.h"
#include "ToolsFunction.h"
#include "WndMessages.h"

// The pane: its children and layout, the source menu and dialogs, and the
// capture source. The overlay, the broadcast with the engine's events and
// the CPU sampler have files of their own (QNVideoShadeDlg.cpp,
// QNVideoViewBroadcast.cpp, QNVideoViewCpuSampler.cpp).

using namespace videoview;

namespace {

constexpr size_t kImagePathSize = 10240;
constexpr int kSurfaceHeight = 140;
// 140 + 13 = 153, the same top the buttons are created with in OnCreate.
constexpr int kButtonTop = kSurfaceHeight + 13;
constexpr int kButtonWidth = 97;
constexpr int kButtonHeight = 32;
// Set while the program starts (GUI thread only).
bool g_shareAppletDeferred = false;

}  // namespace

std::atomic<bool> CQNVideoView::m_bRtmpShadeTime{false};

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
  // The relative path is appended without a separator, so the directory has to end with a
  // backslash.
  std::wstring dir = GetExeDirectory();
  char* ansi = CStringToAnsi((dir + L"res\\picture\\video_default_img.jpg").c_str(),
                             int(kImagePathSize - 1));
  if (ansi) {
    // The buffer starts zeroed and at most size - 1 characters are copied, so the path stays
    // terminated even when it is cut. If the conversion gives null, the path stays empty.
    std::strncpy(m_defaultVideoImage, ansi, kImagePathSize - 1);
    delete[] ansi;
  }
  m_strIdleImage = (dir + L"res\\picture\\video_default.bmp").c_str();
  m_strNoDirectXImage = (dir + L"res\\picture\\video_screen_nodirect.bmp").c_str();
}

CQNVideoView::~CQNVideoView() {
  // OnDestroy runs from here while the members still exist. It clears m_cloudInit, so the engine
  // block below acts only when the window's own teardown has not done the work.
  if (m_hWnd) DestroyWindow();
  StopCPUUsageThread();
  if (m_cloudInit) {
    CSaldenna::SetLiveWebcastCallBack(nullptr);
    CSaldenna::UnInit();
  }
  // Freed last, because the engine and the picture source were handed this very pointer.
  delete[] m_defaultVideoImage;
}

BOOL CQNVideoView::CreatePane(CWnd* parent, UINT id, const RECT& rect, DWORD style) {
  return CreateEx(0, AfxRegisterWndClass(0, LoadCursorW(nullptr, IDC_ARROW)), L"", style, rect,
                  parent, id);
}

int CQNVideoView::OnCreate(LPCREATESTRUCT cs) {
  if (CWnd::OnCreate(cs) == -1) return -1;
  // Removes all extended styles the window was created with.
  ModifyStyleEx(GetExStyle(), 0);
  // A switch posted to a view that went before handling it is not pending here.
  g_switchPicturePending = false;
  CQNWndMgr::GetInstance()->SetVideoView(this);
  // The engine comes up before the children; the display call at the end of this method needs both
  // the engine and the surface's window.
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
  // The source dialogs create their own windows when they open; the shade
  // overlay and the camera dialog are this view's.
  if (CMainFrame* frame = MainFrame()) {
    if (!m_videoShadeDlg.m_hWnd) m_videoShadeDlg.Create(IDD_VIDEO_SHADE_DLG, frame);
    if (!m_videoCameraDlg.m_hWnd) m_videoCameraDlg.Create(CVideoCameraDlg::IDD, frame);
  }
  // When deferred, the applet is made by a later CreateShareApplet, at the latest when a share is
  // opened.
  if (!g_shareAppletDeferred) CreateShareApplet();

  int rc = CSaldenna::SetLiveWebcastDisplay(m_videoStatic.m_hWnd, false);
  ZephalDebugLog(ZEPHAL_LOG_INFO, kTag, "OnCreate SetLiveWebcastDisplay ret = %d", rc);
  return 0;
}

void CQNVideoView::InitCloudAV() {
  CSaldenna::Init();
  // Tells OnDestroy and the destructor that an UnInit is owed; whichever runs first settles it.
  m_cloudInit = true;
  CSaldenna::SetDefaultVideoJpegPath(m_defaultVideoImage);
  CSaldenna::SetLiveWebcastCallBack(CallbackLiveWebCast);
  m_isStartVideo = false;
  CreateCPUUsageThread();
}

void CQNVideoView::OnSize(UINT, int cx, int) {
  // Only the surface follows the pane's width; the buttons keep their place and size. The handle
  // tests cover a size message that comes before the children.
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
  // These windows belong to the main frame or to nobody, so they would not go with the view as its
  // children do.
  for (CWnd* w : std::initializer_list<CWnd*>{&m_shareAppletDlg, &m_videoShadeDlg,
                                              &m_videoCameraDlg, &m_videoImageDlg, &m_videoDocDlg})
    if (HasWindow(*w)) w->DestroyWindow();
  // WM_DESTROY reaches a parent before its children are destroyed, so the engine stops while the
  // surface it draws on still exists. Clearing the flag keeps the destructor from doing this
  // twice.
  if (m_cloudInit) {
    CSaldenna::StopLiveWebcast();
    CSaldenna::StopLiveMediaStream();
    CSaldenna::UnInit();
    m_cloudInit = false;
  }
  m_bRtmpShadeTime = false;
  CWnd::OnDestroy();
}

// ---- capture source ----

_live_captureSrc_info CQNVideoView::PictureSource() const {
  // The braces zero the fields not set here. Of the source types, 1 is the camera, 2 a video file
  // and 3 a picture. filePath points into the view's own buffer and is not a copy.
  _live_captureSrc_info info{};
  info.srcType = 3;
  info.filePath = m_defaultVideoImage;
  return info;
}

void CQNVideoView::SetDefaultModeUnVideo(_live_captureSrc_info& liveInfo) {
  // Acts only on a camera request while no camera is counted: type 1 becomes 3 with the default
  // picture. The change is made in the caller's structure.
  if (liveInfo.srcType != 1 || CountSources(LiveCaptureSrc_Camera) > 0) return;
  liveInfo.srcType = 3;
  liveInfo.filePath = m_defaultVideoImage;
  // The button keeps naming the camera the teacher chose; the engine shows
  // the picture until one is plugged in.
  SetSourceBtnImage(IDB_SOURCE_CAMERA);
  ZephalDebugLog(ZEPHAL_LOG_INFO, kTag, "SetDefaultModeUnVideo no camera, picture = %s",
                 m_defaultVideoImage);
}

_live_captureSrc_info CQNVideoView::SwitchVideo(_live_captureSrc_info liveInfo, bool isDestop) {
  ZephalDebugLog(ZEPHAL_LOG_INFO, kTag, "SwitchVideo liveInfo.srcType = %d, isDestop = %d",
                 liveInfo.srcType, isDestop ? 1 : 0);
  // Taken from the requested type, before a missing camera is replaced. A camera request without a
  // camera therefore sends the picture but keeps the camera's button and audio mode.
  SourceLook look = LookOf(liveInfo.srcType);
  if (look.bitmap) SetSourceBtnImage(look.bitmap);
  SetDefaultModeUnVideo(liveInfo);
  // Leaving the video file puts its dialog's progress back; with type 2 and isDestop it is started
  // again below with the new path.
  if (liveInfo.srcType != 2 && HasWindow(m_videoDocDlg)) m_videoDocDlg.ResetPlayProgress(false, "");
  CSaldenna::SetAudioCaptureMode(look.audioMode);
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
  // SwitchVideo has not written m_liveSrcInfo, so SetRenderDlg can still compare the new type with
  // the recorded one.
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
  // The last argument is false only for the camera with isDestop set.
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
  // Records the returned description and not the requested one, so m_liveSrcInfo matches what the
  // engine was given.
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
  // Cleared before the test, so that a request that is turned down does not block the next one.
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

// ---- source menu and dialogs ----

void CQNVideoView::OnBnClickedVideoSource() {
  CTextMenu menu;
  menu.CreatePopupMenu();
  menu.SetItemWidth(76);
  const std::pair<UINT, const wchar_t*> items[] = {{ID_VIDEO_SOURCE_CAMERA, L"摄像头"},
                                                   {ID_VIDEO_SOURCE_PICTURE, L"图片"},
                                                   {ID_VIDEO_SOURCE_FILE, L"视频文件"},
                                                   {ID_VIDEO_SOURCE_SCREEN, L"屏幕共享"}};
  for (const auto& [id, text] : items) menu.AppendItem(id);
  // Texts are set by position, so this needs the items already appended, in the same order.
  for (int i = 0; i < 4; ++i) menu.SetItemText(i, items[i].second);
  CRect btn;
  m_btnVideoSource.GetWindowRect(&btn);
  // Set only while the menu is tracked: OnWndMsg draws through this pointer, and the menu is a
  // local that ends with this method.
  m_pSourceMenu = &menu;
  // Returns when the menu closes; the choice arrives as a WM_COMMAND to this view and is handled
  // by the message map.
  menu.TrackPopupMenu(TPM_LEFTALIGN | TPM_TOPALIGN, btn.left, btn.bottom + 1, this);
  m_pSourceMenu = nullptr;
  ::SetCursor(::LoadCursorW(nullptr, IDC_HAND));
  menu.DestroyMenu();
}

BOOL CQNVideoView::OnWndMsg(UINT msg, WPARAM wp, LPARAM lp, LRESULT* result) {
  if (m_pSourceMenu && (msg == WM_MEASUREITEM || msg == WM_DRAWITEM)) {
    if (msg == WM_MEASUREITEM) {
      auto* mi = reinterpret_cast<LPMEASUREITEMSTRUCT>(lp);
      // The owner-drawn buttons send WM_DRAWITEM to this window too; the type test passes theirs
      // on to the base class.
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
  // With the frame disabled the modeless dialog acts like a modal one. The checks come first, so
  // the frame is not locked for a dialog that cannot show.
  frame->EnableWindow(FALSE);
  m_videoCameraDlg.ShowDialog(m_liveSrcInfo.srcType);
  m_videoCameraDlg.ShowWindow(SW_SHOW);
}

void CQNVideoView::OpenImageDlg() {
  ZephalDebugLog(ZEPHAL_LOG_INFO, kTag, "OpenImageDlg");
  CMainFrame* frame = MainFrame();
  if (!frame) return;
  // Created on first use and kept for later ones; the second test catches a creation that failed.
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
  // The dialog is told the recorded source type, which may be something other than a file.
  m_videoDocDlg.ShowDialog(m_liveSrcInfo.srcType);
  m_videoDocDlg.ShowWindow(SW_SHOW);
}

// OnCreate reads the flag, so it has to be set before the view is created. Clearing it does not
// create the applet.
void CQNVideoView::DeferShareApplet(bool defer) { g_shareAppletDeferred = defer; }

void CQNVideoView::CreateShareApplet() {
  // The screen-sharing applet stays hidden, with no owner, until a share.
  if (m_hWnd && !m_shareAppletDlg.m_hWnd) m_shareAppletDlg.Create(IDD_SHARE_APPLET_DLG, nullptr);
}

void CQNVideoView::OpenShareDlg() {
  // Does nothing when the applet already has its window.
  CreateShareApplet();
  if (m_btnVideoSource.m_hWnd) {
    // Blocks a second choice of source during the share; EnableScreenBtn enables the button again.
    m_btnVideoSource.EnableWindow(FALSE);
    m_btnVideoSource.SetBitmaps(IDB_SOURCE_SCREEN);
  }
  m_shareAppletDlg.ShowAreaSelectDlg();
  // The local share comes first, and the service hears of it here only when the broadcast is
  // already running.
  if (IsStartVideo()) m_shareAppletDlg.StartScreenShare();
  ZephalDebugLog(ZEPHAL_LOG_INFO, kTag, "OpenShareDlg");
}
