#pragma once
// The login dialog and, for the whole run, the application's main window:
// it picks the way the presenter logs in (QR code, safe, emergency, account
// or room login, or the launch data), runs the chosen login on worker
// threads, initialises the service core with the room and hands over to the
// main frame, then stays hidden until the run ends.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "BFHoverButton.h"
#include "DoubleStateButton.h"
#include "ImageStatics.h"
#include "LoginDialogTemplate.h"
#include "ShareLinkSource.h"
#include "ToolsFunction.h"
#include "afxwin.h"

class CMainFrame;

// Timers of the dialog.
constexpr UINT_PTR LOGIN_OPEN_MAINFRAME_TIMER = 1;
constexpr UINT_PTR LOGIN_QRCODE_POLL_TIMER = 3;
constexpr UINT_PTR LOGIN_QRCODE_REFRESH_TIMER = 4;

// Which login produced the user id the room step works with.
enum class LoginPath { QRCode, Account, Launch };

class CQNLoginDlg : public CDialogEx, public CShareLinkSource {
 public:
  enum { IDD = IDD_LOGIN_DLG };
  explicit CQNLoginDlg(CWnd* parent = nullptr);
  ~CQNLoginDlg() override;

  // Ends the run (also called by the main frame).
  void CloseLogin();
  CString GetWatchUrl() const override;
  CString GetInvitationCode() const override;

  // The room request; with `newLive` an empty live id asks for a new live.
  bool RequestLiveRoom(bool newLive);
  void StartBaseInit();
  // Adds or removes the window's taskbar button; false when the taskbar
  // object cannot be had.
  static bool SetTaskbarTab(HWND hwnd, bool add);

  // Callbacks of the service core's init (plain functions, any thread).
  static void BaseInitSuccess();
  static void BaseInitFailed(int errorCode);
  // The QR-login poll's reply, on a thread of the service core.
  static void LoginCallBackGetResult(char* msg, int ret, int type);

  // Read by the live-room dialog through the application's main window.
  CString m_uid;
  bool m_isCertify = false;
  CString m_liveId;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  BOOL PreTranslateMessage(MSG* msg) override;
  void OnOK() override {}
  void OnCancel() override {}
  // The prompt of a failure: a message box of type -1, caption "提示",
  // shown modally on the calling thread.
  virtual void ShowPrompt(CWnd* parent, const CString& text);

  // Frame, pages and modes.
  void InitControls();
  void StartVisiblePage();
  static void GetLoginSettingThread(CQNLoginDlg* dlg);
  void OnClickedSafeLogin();
  void OnClickedEmergencyLogin();
  void OnClickedAccountLogin();
  void ShowAccountPage(bool safe);
  void ShowQRPageAgain();
  void LayoutAccountPage();
  void PlaceLinks(int bottom);
  void OnBnClickedLogin();
  void StartBusyDots();
  void StopBusyDots();
  LRESULT OnBusyDotsTick(WPARAM, LPARAM);
  LRESULT RestoreLoginPage(WPARAM, LPARAM);
  void BaseInitThread();
  void LoginFirst();
  // Runs init with the room of LoginParams; a return without a callback
  // (another init still running) is reported as a failure.
  void RunInit();
  void LoginMainFrame();
  void OnTimer(UINT_PTR id);
  void OnLButtonDown(UINT flags, CPoint point);
  void OnPaint();
  HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor);
  void OnMinimize();

  // QR-code login.
  void GetQRcodeInfo();
  void SetStaticQRCode();
  void RefreshQRCode();
  LRESULT OnRefreshQRCode(WPARAM, LPARAM);
  void OnBnClickedQRcode();
  void LayoutQRPage(bool keepCode);
  void PollQRLogin();
  void OnQRLoginResult(const char* reply);

  // Account and room login.
  bool CheckLoginInput(const CString& emptyText);
  void OnRoomLogin();
  void OnSafeLogin();
  void SafeLoginThread();
  void OnAccountLogin();
  bool AccountLogin();
  void StartEmergencyLogin();
  void EmergencyLoginThread();
  // The room reply of the safe or the emergency login: false (prompted,
  // page restored) when there is none.
  bool TakeServiceRoom(char* reply, const char* request, FlatMap* map);
  // The room values of such a reply; the watch link gets the app suffix.
  void StoreServiceRoom(FlatMap& map, const std::string& nickName);

  // Live room after login.
  void UpdateRoomInfo(LoginPath path);
  void ShowLoginBusy();
  bool UseLaunchAccount();

  // A worker thread on this dialog; the destructor waits (bounded) for the
  // running ones, so none touches a freed member.
  template <class Fn>
  void StartWorker(Fn fn);
  void ShowItem(int id, bool show);
  void SetItemText(int id, const wchar_t* text);
  void MoveItem(int id, const CRect& r);
  void PostFailed();
  // The edits' cue banners: the name row's as given, the password's fixed.
  void SetCueBanners(const wchar_t* nameCue);

  HICON m_hIcon = nullptr;
  CBitmap m_bmpBack;
  CFont m_font18, m_font20, m_font24, m_font40;
  CBrush m_brushBack;
  CBrush m_brushWhite;
  CBFHoverButton m_btnClose;
  CBFHoverButton m_btnMinimize;
  CDoubleStateButton m_btnLogin;
  // The busy indicator's thread keeps its state alive by its own reference,
  // so stopping never has to wait for it; a stop wakes it at once.
  struct BusyState;
  std::shared_ptr<BusyState> m_busyRunning;
  std::mutex m_busyLock;
  int m_busyStep = 0;
  CString m_roomPassword;
  CString m_nickName;
  CStatic m_iconName;
  CStatic m_iconPassword;
  CIstreamStatic m_qrCode;
  CVideoStatic m_qrHelp;
  CStatic m_qrCaption;
  CString m_clientId;
  CString m_qrContent;
  CString m_qrId;
  CString m_qrEnc;
  CRect m_rcQRHome;
  CRect m_rcNameFrame;
  CRect m_rcPasswordFrame;
  CStatic m_staticNotice;
  CStatic m_linkSafe;
  CStatic m_linkEmergency;
  CStatic m_linkAccount;
  std::atomic<int> m_loginMode{0};
  std::atomic<bool> m_bSafeModeShow{false};
  std::atomic<bool> m_bEmergModeShow{false};
  std::atomic<CMainFrame*> m_pMainFrame{nullptr};

  // Guards the claim of a QR confirmation on m_uid.
  std::mutex m_uidLock;
  bool m_controlsBuilt = false;
  // Shared with the workers, so the last one's count never outlives it.
  std::shared_ptr<std::atomic<int>> m_workers = std::make_shared<std::atomic<int>>(0);

  DECLARE_MESSAGE_MAP()
};
