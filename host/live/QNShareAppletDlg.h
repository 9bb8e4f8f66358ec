#pragma once
// The screen-sharing applet ("屏幕共享小助手"): a small window docked at a
// screen edge while the desktop is the broadcast's source. It previews what
// is sent, carries the annotation tools of the whiteboard library's screen
// board, slides out of sight when the pointer leaves it, and while the
// broadcast runs tells the service every 5 seconds that the share is alive.
// The video view owns one and creates it hidden, without an owner.
#include <cstdint>

#include "BtnST.h"
#include "ImageStatics.h"
#include "afxwin.h"

constexpr UINT IDD_SHARE_APPLET_DLG = 379;
constexpr int IDC_SHARE_STOP_BTN = 1028;
constexpr int IDC_SHARE_PREVIEW = 1029;
constexpr int IDC_SHARE_MOUSE_BTN = 1030;
constexpr int IDC_SHARE_DELETE_BTN = 1031;
constexpr int IDC_SHARE_RECT_BTN = 1032;
constexpr int IDC_SHARE_PEN_BTN = 1033;
constexpr int IDC_SHARE_COLOR_BTN = 1034;
constexpr int IDC_SHARE_CLEAR_BTN = 1035;
// The colour menu and its commands, red to black.
constexpr UINT IDR_SHARE_COLOR_MENU = 532;
constexpr UINT ID_SHARE_COLOR_RED = 32795;
constexpr UINT ID_SHARE_COLOR_BLACK = 32802;
// Bitmaps of the buttons, and the strip of the colour menu's item images.
constexpr UINT IDB_SHARE_STOP_OUT = 524;
constexpr UINT IDB_SHARE_STOP_IN = 525;
constexpr UINT IDB_SHARE_COLOR = 526;
constexpr UINT IDB_SHARE_MOUSE = 527;
constexpr UINT IDB_SHARE_CLEAR = 528;
constexpr UINT IDB_SHARE_DELETE = 529;
constexpr UINT IDB_SHARE_PEN = 530;
constexpr UINT IDB_SHARE_RECT = 531;
constexpr UINT IDB_SHARE_COLOR_ITEMS = 532;

constexpr UINT SHAREAPPLET_AUTOHIDE_TIMER = 1;
constexpr UINT SHAREAPPLET_SLIDE_TIMER = 2;
constexpr UINT SHAREAPPLET_TOPMOST_TIMER = 3;
constexpr UINT SHAREAPPLET_KEEPLIVE_TIMER = 4;
// The one repeat of a stop the service refused.
constexpr UINT SHAREAPPLET_STOP_RETRY_TIMER = 5;
constexpr UINT kShareAutoHideMs = 200;
constexpr UINT kShareFirstAutoHideMs = 5000;
constexpr UINT kShareSlideMs = 5;
constexpr UINT kShareTopMostMs = 50;
constexpr UINT kShareKeepLiveMs = 5000;
constexpr UINT kShareStopRetryMs = 5000;

constexpr COLORREF kShareAppletBack = RGB(77, 96, 130);
constexpr COLORREF kShareToolSelected = RGB(49, 67, 101);

// What one keep-alive answer asks of the applet.
struct KeepLiveDecision {
  bool stop = false;
  // The text for the presenter (UTF-8); empty when there is none.
  const char* message = "";
};
// The decision for a reply code and the reply's "result" text.
KeepLiveDecision DecideKeepLive(int code, const char* result);
// The presenter's text for a keep-alive code ("" for none).
const char* KeepLiveMessage(int code);

class CQNShareAppletDlg : public CDialogEx {
 public:
  enum { IDD = IDD_SHARE_APPLET_DLG };
  explicit CQNShareAppletDlg(CWnd* parent = nullptr);
  ~CQNShareAppletDlg() override;

  bool IsSharing() const { return m_bSharing; }
  // Starts a share locally: the desktop becomes the source at once.
  void ShowAreaSelectDlg();
  // Announces the share to the service and starts the keep-alive.
  void StartScreenShare();
  void OnBnClickedButtonStopSharing();
  void SetPreviewImage(const CString& path);

  int GetDockSide() const { return m_dockSide; }
  int GetCurrentTool() const { return m_curTool; }
  int GetLastColorCmd() const { return m_lastColorCmd; }
  int GetSharingWindowId() const { return sharingWindowId; }
  bool IsAutoHideArmed() const { return m_bAutoHideArmed; }
  bool IsColorMenuOpen() const { return m_bColorMenuOpen; }
  bool IsStoppedByKeepLive() const { return m_bStoppedByKeepLive; }
  bool IsKeepLiveBusy() const { return m_bKeepLiveBusy; }
  // A close sent from a worker whose answer has not come back yet.
  bool IsClosing() const { return m_closesInFlight > 0; }
  CVideoStatic* GetPreview() { return &m_preview; }
  CButtonST* GetToolButton(int id);

  BOOL PreTranslateMessage(MSG* msg) override;
  // Snaps a proposed window rectangle to the edge it touches.
  void DockToEdge(LPRECT rect);

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void OnOK() override {}
  void OnCancel() override {}
  int OnCreate(LPCREATESTRUCT cs);
  void OnDestroy();
  void OnPaint();
  HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor);
  LRESULT OnNcHitTest(CPoint pt);
  void OnTimer(UINT_PTR id);
  LRESULT OnMovingMessage(WPARAM side, LPARAM rect);
  void OnMoving(UINT side, LPRECT rect);
  LRESULT OnStartScreen(WPARAM, LPARAM);
  LRESULT On_MenuCallback(WPARAM menu, LPARAM lp);
  LRESULT OnKeepLiveResult(WPARAM code, LPARAM packed);
  void OnBnClickedMouse();
  void OnBnClickedPen();
  void OnBnClickedRect();
  void OnBnClickedDelete();
  void OnBnClickedClear();
  void OnBnClickedColor();
  void OnColorCommand(UINT id);
  DECLARE_MESSAGE_MAP()

 private:
  void InitUIControl();
  void EnableTools(bool enable);
  void SelectTool(int tool);
  bool OpenBoard();
  void CloseBoard();
  void StartAutoHide();
  void StartSlide(bool hiding);
  void HideDockedWindow();
  void ShowDockedWindow();
  void SlideStep();
  void StartScreenSharingKeepLiveThread();
  void ShowKeepLiveStopPrompt(const char* message);

  // In this order, as the applet's data model lists them.
  CButtonST m_btnStop;
  CVideoStatic m_preview;
  CBrush m_brushBack;
  int m_curScreenWBID = 0;
  int m_lastColorCmd = 0;
  CButtonST m_btnMouse;
  CButtonST m_btnPen;
  CButtonST m_btnRect;
  CButtonST m_btnDelete;
  CButtonST m_btnClear;
  CButtonST m_btnColor;
  int m_screenWidth = 0;
  int m_screenHeight = 0;
  int m_edgeHeight = 0;
  int m_frameWidth = 0;
  int m_dockSide = 0;
  bool m_bAutoHideArmed = false;
  bool m_bSlideDone = true;
  bool m_bSlidingIn = false;
  bool m_bColorMenuOpen = false;
  bool m_bStoppedByKeepLive = false;
  bool m_bSharing = false;
  bool m_bDestroying = false;
  int m_curTool = 0;
  int sharingWindowId = 0;

  // The keep-alive worker: one at a time, told apart by the share it
  // belongs to; the announcement is repeated by it until the service takes it.
  bool m_bKeepLiveBusy = false;
  bool m_bAnnouncePending = false;
  uint32_t m_shareSerial = 0;
  int m_closesInFlight = 0;
};
