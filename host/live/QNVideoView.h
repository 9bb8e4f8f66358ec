#pragma once
// The presenter's live video pane and the controller of the outgoing stream:
// the local preview of the current capture source, the source and start/stop
// buttons, the connecting overlay, the source dialogs and the screen-sharing
// applet, and the broadcast itself (service start and stop, the push, its
// re-pushes and the 40-second connect prompt). Engine events arrive on the
// engine's thread and are handed over as posted messages.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "DoubleStateButton.h"
#include "ImageStatics.h"
#include "QNShareAppletDlg.h"
#include "Saldenna.h"
#include "VideoDocDlg.h"
#include "VideoImageDlg.h"
#include "afxwin.h"

class CTextMenu;

constexpr UINT IDD_VIDEO_SHADE_DLG = 445;
constexpr int IDC_VIDEO_SHADE_TEXT = 1055;
constexpr UINT IDC_VIDEO_VIEW = 20001;
constexpr UINT IDC_VIDEO_SURFACE = 60002;
constexpr UINT IDC_VIDEO_SOURCE_BTN = 60003;
constexpr UINT IDC_VIDEO_START_BTN = 60004;
constexpr UINT VIDEOVIEW_RTMP_REPUSH_TIMER = 1;
constexpr UINT VIDEOVIEW_RTMP_SHADE_TIMER = 2;
constexpr UINT kRtmpRepushMs = 5000;
constexpr UINT kRtmpShadeMs = 40000;
// The source menu's commands.
constexpr UINT ID_VIDEO_SOURCE_CAMERA = 10100;
constexpr UINT ID_VIDEO_SOURCE_PICTURE = 10101;
constexpr UINT ID_VIDEO_SOURCE_FILE = 10102;
constexpr UINT ID_VIDEO_SOURCE_SCREEN = 10103;
// Bitmaps of the two buttons.
constexpr UINT IDB_LIVE_START = 482;
constexpr UINT IDB_LIVE_STOP = 561;
constexpr UINT IDB_SOURCE_CAMERA = 483;
constexpr UINT IDB_SOURCE_FILE = 563;
constexpr UINT IDB_SOURCE_PICTURE = 564;
constexpr UINT IDB_SOURCE_SCREEN = 565;

// The connecting overlay: translucent, over the whole main frame, with one
// line of white text.
class CQNVideoShadeDlg : public CDialogEx {
 public:
  enum { IDD = IDD_VIDEO_SHADE_DLG };
  explicit CQNVideoShadeDlg(CWnd* parent = nullptr);
  BOOL OnInitDialog() override;

 protected:
  void OnSize(UINT type, int cx, int cy);
  void OnPaint();
  BOOL OnEraseBkgnd(CDC*) { return TRUE; }
  HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor);
  DECLARE_MESSAGE_MAP()

  CString m_strText;
  CFont m_font;
  CBrush m_brush;
};

class CQNVideoView : public CWnd {
 public:
  CQNVideoView();
  ~CQNVideoView() override;

  // Creates the view's window (the left column passes id 20001).
  BOOL CreatePane(CWnd* parent, UINT id, const RECT& rect, DWORD style = WS_CHILD | WS_VISIBLE);

  // Broadcast control.
  void InitVideoLive();
  bool IsStartVideo();
  void StartWebCast();
  void StartSecondLiveVideo(int elapsedSeconds);
  void StopLiveVideo();
  void ResetStopState();
  void StopScreenRecord() {}
  void StartScreenRecord() {}
  static void CallbackLiveWebCast(_live_webcast_event_type event, void* payload);
  void ShowVideoShadeDlg();
  void HideVideoShadeDlg();
  // The next start shows the live-room dialog directly.
  void SetNewRoomFlag(bool flag) { m_bRestartAsNew = flag; }
  bool GetNewRoomFlag() const { return m_bRestartAsNew; }
  // Posts WM_SWITCH_PICTURE to the registered view; posts pending at once
  // collapse into one.
  static void PostSwitchPicture();

  // Capture source.
  // Makes `liveInfo` the engine's source and returns the record handed to
  // the engine (the picture in place of a camera source without cameras);
  // callers store that record with SetLiveSrcInfo.
  _live_captureSrc_info SwitchVideo(_live_captureSrc_info liveInfo, bool isDestop);
  _live_captureSrc_info GetLiveSrcInfo() const { return m_liveSrcInfo; }
  void SetLiveSrcInfo(int srcType, int srcId, bool srcFlag, int x, int y, int w, int h,
                      int videoWidth, int videoHeight, int frameRate, char* filePath);
  void SetSourceBtnImage(UINT bitmapId);
  void SwitchPicture();
  void EnableScreenBtn();
  bool IsScreenSharing();
  void ShowScreenSharingImage();

  CVideoDocDlg* GetVideoDocDlg() { return &m_videoDocDlg; }
  CVideoCameraDlg* GetVideoCameraDlg() { return &m_videoCameraDlg; }
  CVideoImageDlg* GetVideoImageDlg() { return &m_videoImageDlg; }
  CQNShareAppletDlg* GetShareApplet() { return &m_shareAppletDlg; }
  // The screen-sharing applet, with the annotation overlay it brings, is the
  // costliest window the view makes. While the program starts, the views
  // made leave it until the main frame has painted (DeferShareApplet(true)
  // before the frame, false after); CreateShareApplet then makes it, as does
  // any use of the applet before.
  static void DeferShareApplet(bool defer);
  void CreateShareApplet();
  CQNVideoShadeDlg* GetShadeDlg() { return &m_videoShadeDlg; }
  CVideoStatic* GetSurface() { return &m_videoStatic; }
  CDoubleStateButton* GetSourceButton() { return &m_btnVideoSource; }
  CDoubleStateButton* GetStartButton() { return &m_btnStartStop; }
  int GetReconnectCount() const { return m_rtmpAllConnectCount.load(); }
  const char* GetDefaultVideoImage() const { return m_defaultVideoImage; }

  static std::atomic<bool> m_bRtmpShadeTime;

 protected:
  int OnCreate(LPCREATESTRUCT cs);
  void OnSize(UINT type, int cx, int cy);
  void OnPaint();
  BOOL OnEraseBkgnd(CDC*) { return TRUE; }
  void OnTimer(UINT_PTR id);
  void OnDestroy();
  void OnBnClickedStartStop();
  void OnBnClickedVideoSource();
  void OpenCameraDlg();
  void OpenImageDlg();
  void OpenVideoFileDlg();
  void OpenShareDlg();
  LRESULT CallBackStartWebCast(WPARAM, LPARAM);
  LRESULT OnRtmpConnectFail(WPARAM, LPARAM);
  LRESULT OnHideVideoShade(WPARAM, LPARAM);
  LRESULT OnNotSupportDirectX9(WPARAM, LPARAM);
  LRESULT OnSwitchPicture(WPARAM, LPARAM);
  // The source menu's items are measured and drawn here while it is open.
  BOOL OnWndMsg(UINT msg, WPARAM wp, LPARAM lp, LRESULT* result) override;
  DECLARE_MESSAGE_MAP()

 private:
  void InitCloudAV();
  void CreateCPUUsageThread();
  void StopCPUUsageThread();
  bool CheckMicrophone();
  void CheckCameraSource();
  void RePushLiveUrl();
  // Hands the room's push URL to the engine; a missing URL is logged and
  // reported as a failed connect, so the re-push and the prompt still run.
  int PushToRoomUrl(const char* what);
  void OnShadeTimeOut();
  void AskEndBroadcast();
  void SetDefaultModeUnVideo(_live_captureSrc_info& liveInfo);
  void SetRenderDlg(int srcType, bool isDestop);
  void ShowIdlePicture();
  _live_captureSrc_info PictureSource() const;

  // In this order, as the view's data model lists them.
  char* m_defaultVideoImage;
  CString m_strIdleImage;
  CString m_strNoDirectXImage;
  std::atomic<bool> m_isStartVideo{false};
  CVideoStatic m_videoStatic;
  CDoubleStateButton m_btnStartStop;
  CDoubleStateButton m_btnVideoSource;
  CQNShareAppletDlg m_shareAppletDlg;
  _live_captureSrc_info m_liveSrcInfo{};
  CVideoImageDlg m_videoImageDlg;
  bool m_bRestartAsNew = false;
  std::atomic<int> m_rtmpAllConnectCount{0};
  CQNVideoShadeDlg m_videoShadeDlg;
  bool m_bNotSupportDX9 = false;
  CVideoCameraDlg m_videoCameraDlg;
  CVideoDocDlg m_videoDocDlg;

  // The CPU sampler and its stop signal (on the platform clock).
  std::thread m_cpuThread;
  std::mutex m_cpuMutex;
  std::condition_variable_any m_cpuWake;
  bool m_cpuStop = false;
  bool m_cloudInit = false;
  CTextMenu* m_pSourceMenu = nullptr;
};
