#pragma once
// The login dialog and, for the whole run, the application's main window:
// it picks the way the presenter logs in (QR code, safe, emergency, account
// or room login, or the launch data), runs the chosen login's requests on
// worker threads, initialises the service core with the room and hands over
// to the main frame, then stays hidden until the run ends. The workers only
// ask the service: what they get back is taken on the dialog's thread, which
// alone writes the dialog's values and the application's login values.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "BFHoverButton.h"
#include "DoubleStateButton.h"
#include "ImageStatics.h"
#include "LoginDialogTemplate.h"
#include "ShareLinkSource.h"
#include "ToolsFunction.h"
#include "afxwin.h"

class CMainFrame;
class WindowLink;

// Timers of the dialog.
constexpr UINT_PTR LOGIN_OPEN_MAINFRAME_TIMER = 1;
constexpr UINT_PTR LOGIN_QRCODE_POLL_TIMER = 3;
constexpr UINT_PTR LOGIN_QRCODE_REFRESH_TIMER = 4;
constexpr UINT_PTR LOGIN_PREPARE_TEXT_TIMER = 5;
constexpr UINT_PTR LOGIN_MEDIA_LOAD_TIMER = 6;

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
  // The request runs on a worker; the reply is stored on this dialog's
  // thread, then `then` runs there with true when a room was got.
  using RoomThen = std::function<void(CQNLoginDlg&, bool ok)>;
  void RequestLiveRoom(bool newLive, RoomThen then);
  // The same for another window: `message` is posted to `notify` with
  // wParam 1 when a room was got and stored, 0 when not.
  void RequestLiveRoom(bool newLive, HWND notify, UINT message);
  void StartBaseInit();
  // Adds or removes the window's taskbar button; false when the taskbar
  // object cannot be had.
  static bool SetTaskbarTab(HWND hwnd, bool add);

  // Callbacks of the service core's init (plain functions, any thread):
  // the outcome reaches the open login dialog on its thread.
  static void BaseInitSuccess();
  static void BaseInitFailed(int errorCode);
  // The QR-login poll's reply, on a thread of the service core; handed to
  // the open login dialog's thread.
  static void LoginCallBackGetResult(char* msg, int ret, int type);
  // Workers of this dialog still on the wire (they hold no reference to it).
  int RunningWorkers() const;
  // Every font of the main frame's first paint has been found.
  bool MainFrameTextPrepared() const;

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
  void OnDestroy();
  LRESULT OnDialogTask(WPARAM, LPARAM task);
  // No worker result reaches the dialog any more.
  void CloseLink();
  // The prompt of a failure: a message box of type -1, caption "提示",
  // shown modally on the calling thread.
  virtual void ShowPrompt(CWnd* parent, const CString& text);

  // Frame, pages and modes.
  void InitControls();
  void StartVisiblePage();
  void RequestLoginSetting();
  void TakeLoginSetting(bool got, bool safe, bool emergency);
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
  // Finds the fonts the main frame's first paint lays text in, while the
  // login's requests are under way: one font a timer tick, so a reply that
  // comes meanwhile waits for one at most.
  void PrepareMainFrameText();
  void ScheduleMediaLoad();
  void StartupReplyTaken();
  void StartMediaLoad();
  LRESULT OnBusyDotsTick(WPARAM, LPARAM);
  LRESULT RestoreLoginPage(WPARAM, LPARAM);
  void LoginFirst();
  // Runs init on a worker with the room of LoginParams; a return without a
  // callback (another init still running) is reported as a failure.
  void StartInit(bool timed);
  void TakeInitOutcome(bool ok);
  void LoginMainFrame();
  void OnTimer(UINT_PTR id);
  void OnLButtonDown(UINT flags, CPoint point);
  void OnPaint();
  HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor);
  void OnMinimize();

  // QR-code login. GetQRcodeInfo asks for a code on a worker; the reply of
  // the latest request is taken by TakeQRCode.
  void GetQRcodeInfo();
  void TakeQRCode(unsigned ticket, const std::optional<std::string>& reply);
  void SetStaticQRCode();
  void RefreshQRCode();
  void OnBnClickedQRcode();
  void LayoutQRPage(bool keepCode);
  void PollQRLogin();
  void OnQRLoginResult(const char* reply);

  // Account and room login.
  struct LoginReply;
  struct RoomValues;
  bool CheckLoginInput(const CString& emptyText);
  void OnRoomLogin();
  void OnSafeLogin();
  void OnAccountLogin();
  // The account login: the request on a worker, then the room step.
  void AccountLogin();
  // A login reply on this thread: false (prompted, page restored) when it
  // is no login.
  bool TakeLoginReply(const LoginReply& login);
  void StartEmergencyLogin();
  // The room of the safe or the emergency login: false (prompted, page
  // restored) when there is none.
  bool TakeServiceRoom(const std::optional<RoomValues>& room, const char* request);
  void StoreRoomValues(const RoomValues& room);
  // The reply of the room request into LoginParams and m_liveId.
  bool StoreLiveRoom(FlatMap& map);

  // Live room after login.
  void UpdateRoomInfo(LoginPath path);
  void RequestLoginRoom(LoginPath path);
  void ShowLoginBusy();
  bool UseLaunchAccount();

  // Runs `fn` on a worker thread that holds no reference to this dialog;
  // the Task it returns (if any) runs on this dialog's thread, unless the
  // dialog went meanwhile.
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
  size_t m_textPrepared = 0;        // fonts of PrepareMainFrameText found so far
  bool m_mediaLoadStarted = false;  // the media libraries are being opened
  bool m_mediaLoadDue = false;      // the first paint is done: they may be, once quiet
  int m_startRepliesDue = 0;        // the dialog's own requests not answered yet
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

  // Guards m_uid.
  std::mutex m_uidLock;
  bool m_controlsBuilt = false;
  // The latest QR-code request; an older reply is not taken.
  unsigned m_qrTicket = 0;
  // What the workers hand their results back through.
  std::shared_ptr<WindowLink> m_link;

  DECLARE_MESSAGE_MAP()
};
