#include <condition_variable>
#include <iterator>
#include <mutex>
#include <thread>

#include "DuiApp.h"
#include "LoginDialogInternal.h"
#include "MainFrame.h"
#include "PathFunctions.h"
#include "QNChatMessage.h"
#include "QNTitleView.h"
#include "QNVideoView.h"
#include "QNWndMgr.h"
#include "TalvenorApp.h"
#include "TextServices.h"
#include "TipInfoDlg.h"
#include "WndMessages.h"
#include "commctrl.h"
#include "shobjidl.h"
#include "winbase/clock.h"
#include "winbase/codepage.h"
#include "winbase/lazy_imports.h"

using namespace logindlg;

namespace {
constexpr int kDialogWidth = 490;
constexpr int kDialogHeight = 306;
constexpr int kTopButtonWidth = 27;
constexpr int kTopButtonHeight = 26;

// init reports on the thread that called it. On the dialog's init worker the
// outcome is kept here and handed back with the worker's result.
struct InitOutcome {
  bool running = false;
  bool reported = false;
  bool ok = false;
};
thread_local InitOutcome t_init;

// The open login dialog's link, for the service core's callbacks.
std::mutex g_dialogLock;
std::shared_ptr<WindowLink> g_dialogLink;

void CreateLoginFont(CFont& font, int height, int weight) {
  font.CreateFont(height, 0, 0, 0, weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                  CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, L"微软雅黑");
}
}  // namespace

namespace logindlg {

std::string Ansi(const CString& text) {
  char* buffer = CStringToAnsi(text, kTextCapacity);
  std::string out = buffer ? buffer : "";
  delete[] buffer;
  return out;
}

CString Wide(const std::string& text) {
  wchar_t* buffer = AnsiToWide(text.c_str());
  CString out = buffer ? buffer : L"";
  delete[] buffer;
  return out;
}

std::string Value(FlatMap& map, const char* name) {
  auto it = map.find(name);
  return it == map.end() ? std::string() : it->second;
}

bool PostToDialog(Task task) {
  std::shared_ptr<WindowLink> link;
  {
    std::lock_guard<std::mutex> lk(g_dialogLock);
    link = g_dialogLink;
  }
  return link && link->Post(kDialogTaskMessage, 0, std::make_unique<Task>(std::move(task)));
}

}  // namespace logindlg

BEGIN_MESSAGE_MAP(CQNLoginDlg, CDialogEx)
ON_WM_TIMER()
ON_WM_LBUTTONDOWN()
ON_WM_PAINT()
ON_WM_CTLCOLOR()
ON_BN_CLICKED(IDC_LOGIN_BUTTON, OnBnClickedLogin)
ON_BN_CLICKED(IDC_LOGIN_CLOSE, CloseLogin)
ON_BN_CLICKED(IDC_LOGIN_MINIMIZE, OnMinimize)
ON_STN_CLICKED(IDC_LOGIN_SAFE_LINK, OnClickedSafeLogin)
ON_STN_CLICKED(IDC_LOGIN_EMERGENCY_LINK, OnClickedEmergencyLogin)
ON_STN_CLICKED(IDC_LOGIN_ACCOUNT_LINK, OnClickedAccountLogin)
ON_STN_CLICKED(IDC_LOGIN_QRCODE, OnBnClickedQRcode)
ON_MESSAGE(WM_LOGIN_BUSY_TICK, OnBusyDotsTick)
ON_MESSAGE(WM_LOGIN_FAILED, RestoreLoginPage)
ON_MESSAGE(kDialogTaskMessage, OnDialogTask)
ON_WM_DESTROY()
END_MESSAGE_MAP()

CQNLoginDlg::CQNLoginDlg(CWnd* parent) : CDialogEx((RegisterLoginDialogTemplate(), IDD), parent) {
  m_hIcon = ::LoadIconW(AfxGetResourceHandle(), MAKEINTRESOURCEW(128));
  CreateLoginFont(m_font18, 18, FW_NORMAL);
  CreateLoginFont(m_font20, 20, FW_NORMAL);
  CreateLoginFont(m_font24, 24, FW_NORMAL);
  CreateLoginFont(m_font40, 40, FW_BOLD);
  SetShareLinkSource(this);
}

CQNLoginDlg::~CQNLoginDlg() {
  if (GetShareLinkSource() == this) SetShareLinkSource(nullptr);
  StopBusyDots();
  // Workers still on the wire hold only the link: closed, it drops what they
  // bring, so nothing waits for them.
  CloseLink();
  if (CMainFrame* frame = m_pMainFrame.exchange(nullptr)) {
    if (CQNWndMgr::GetInstance()->GetMainFrame() == frame)
      CQNWndMgr::GetInstance()->SetMainFrame(nullptr);
    // The window goes first, then the object, once: the frame does not
    // delete itself with its window.
    if (::IsWindow(frame->m_hWnd)) frame->DestroyWindow();
    delete frame;
  }
  CQNWndMgr::ReleaseInstance();
  m_brushWhite.DeleteObject();
  COstrel::unInit();
  if (CTalvenorApp* app = TheApp()) {
    delete app->m_pSouiApp;
    app->m_pSouiApp = nullptr;
  }
}

void CQNLoginDlg::OnDestroy() {
  CloseLink();
  StopBusyDots();
  CDialogEx::OnDestroy();
}

void CQNLoginDlg::CloseLink() {
  if (!m_link) return;
  {
    std::lock_guard<std::mutex> lk(g_dialogLock);
    if (g_dialogLink == m_link) g_dialogLink.reset();
  }
  m_link->Close();
  WindowLink::DropQueued<Task>(m_hWnd, kDialogTaskMessage);
}

int CQNLoginDlg::RunningWorkers() const { return m_link ? m_link->Running() : 0; }

LRESULT CQNLoginDlg::OnDialogTask(WPARAM, LPARAM task) {
  if (std::unique_ptr<Task> run = WindowLink::Take<Task>(task)) (*run)(*this);
  return 0;
}

void CQNLoginDlg::ShowItem(int id, bool show) {
  if (HWND h = ::GetDlgItem(m_hWnd, id)) ::ShowWindow(h, show ? SW_SHOW : SW_HIDE);
}

void CQNLoginDlg::SetItemText(int id, const wchar_t* text) {
  if (HWND h = ::GetDlgItem(m_hWnd, id)) ::SetWindowTextW(h, text);
}

void CQNLoginDlg::MoveItem(int id, const CRect& r) {
  if (HWND h = ::GetDlgItem(m_hWnd, id))
    ::MoveWindow(h, r.left, r.top, r.Width(), r.Height(), TRUE);
}

void CQNLoginDlg::SetCueBanners(const wchar_t* nameCue) {
  ::SendMessageW(::GetDlgItem(m_hWnd, IDC_LOGIN_NAME), EM_SETCUEBANNER, 0, LPARAM(nameCue));
  ::SendMessageW(::GetDlgItem(m_hWnd, IDC_LOGIN_PASSWORD), EM_SETCUEBANNER, 0,
                 LPARAM(L"请输入密码"));
}

void CQNLoginDlg::PostFailed() { ::PostMessageW(m_hWnd, WM_LOGIN_FAILED, 0, 0); }

void CQNLoginDlg::ShowPrompt(CWnd* parent, const CString& text) { ShowTipPrompt(parent, text); }

void CQNLoginDlg::DoDataExchange(CDataExchange* dx) {
  CDialogEx::DoDataExchange(dx);
  DDX_Text(dx, IDC_LOGIN_NAME, m_nickName);
  DDX_Text(dx, IDC_LOGIN_PASSWORD, m_roomPassword);
  DDX_Control(dx, IDC_LOGIN_BUTTON, m_btnLogin);
  DDX_Control(dx, IDC_LOGIN_CLOSE, m_btnClose);
  DDX_Control(dx, IDC_LOGIN_MINIMIZE, m_btnMinimize);
  DDX_Control(dx, IDC_LOGIN_NOTICE, m_staticNotice);
  DDX_Control(dx, IDC_LOGIN_SAFE_LINK, m_linkSafe);
  DDX_Control(dx, IDC_LOGIN_EMERGENCY_LINK, m_linkEmergency);
  DDX_Control(dx, IDC_LOGIN_ACCOUNT_LINK, m_linkAccount);
}

BOOL CQNLoginDlg::OnInitDialog() {
  CDialogEx::OnInitDialog();
  m_link = std::make_shared<WindowLink>(m_hWnd);
  {
    std::lock_guard<std::mutex> lk(g_dialogLock);
    g_dialogLink = m_link;
  }
  SetWindowText(L"维墨直播客户端");
  SetIcon(m_hIcon, TRUE);
  SetIcon(m_hIcon, FALSE);
  ModifyStyle(0, WS_MINIMIZEBOX);
  char https[] = "https";
  COstrel::setHttpType(https);
  m_clientId = L"9822206";
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "OnInitDialog");

  CTalvenorApp* app = TheApp();
  auto placeHidden = [this] {
    WINDOWPLACEMENT wp{};
    wp.length = sizeof wp;
    ::GetWindowPlacement(m_hWnd, &wp);
    wp.showCmd = SW_HIDE;
    ::SetWindowPlacement(m_hWnd, &wp);
  };
  if (app && app->LoginParams.nickName[0] && app->LoginParams.password[0]) {
    ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "OnInitDialog Start");
    placeHidden();
    StartBaseInit();
    return FALSE;
  }
  if (app && app->LoginParams.userId[0] && app->LoginParams.liveId[0]) {
    ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "OnInitDialog Start with CMD login mode");
    placeHidden();
    m_loginMode = 4;
    // After the dialog's creation, on its thread.
    m_link->Post(kDialogTaskMessage, 0, std::make_unique<Task>([](CQNLoginDlg& dlg) {
                   dlg.UpdateRoomInfo(LoginPath::Launch);
                 }));
    return FALSE;
  }
  StartVisiblePage();
  return FALSE;
}

void CQNLoginDlg::StartVisiblePage() {
  InitControls();
  if (CWnd* version = GetDlgItem(IDC_LOGIN_VERSION)) {
    char fileVersion[260] = {};
    GetExeFileVersion(fileVersion, sizeof fileVersion);
    version->SetFont(m_font18);
    version->SetWindowText(CString(L"v") + Wide(fileVersion));
  }
  COstrel::setLoginResultCallBack(LoginCallBackGetResult);
  UpdateData(FALSE);
  m_controlsBuilt = true;
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "OnInitDialog");
}

void CQNLoginDlg::InitControls() {
  if (!m_brushBack.GetSafeHandle()) {
    m_bmpBack.LoadBitmap(IDB_LOGIN_BACKGROUND);
    m_brushBack.CreatePatternBrush(&m_bmpBack);
  }
  if (!m_brushWhite.GetSafeHandle()) m_brushWhite.CreateSolidBrush(RGB(255, 255, 255));
  ShowItem(IDC_LOGIN_NOTICE, false);
  for (int id : {IDC_LOGIN_NOTICE, IDC_LOGIN_SAFE_LINK, IDC_LOGIN_EMERGENCY_LINK,
                 IDC_LOGIN_ACCOUNT_LINK, IDC_LOGIN_NAME, IDC_LOGIN_PASSWORD})
    if (CWnd* item = GetDlgItem(id)) item->SetFont(m_font20);
  SetWindowPos(nullptr, 0, 0, kDialogWidth, kDialogHeight, SWP_NOZORDER);
  CenterWindow();
  m_loginMode = 0;
  RequestLoginSetting();
  CTalvenorApp* app = TheApp();
  CWnd* busy = GetDlgItem(IDC_LOGIN_BUSY);
  if (app && app->RoomLaunchMode) {
    ::SendMessageW(::GetDlgItem(m_hWnd, IDC_LOGIN_NAME), EM_SETLIMITTEXT, 10, 0);
    SetCueBanners(L"请输入名称");
    if (busy) busy->SetFont(m_font20);
    LayoutAccountPage();
    ShowItem(IDC_LOGIN_ACCOUNT_LINK, false);
  } else {
    if (busy) busy->SetFont(m_font40);
    GetQRcodeInfo();
    LayoutQRPage(false);
    SetTimer(LOGIN_QRCODE_POLL_TIMER, 1000, nullptr);
    SetTimer(LOGIN_QRCODE_REFRESH_TIMER, 240000, nullptr);
  }
  m_btnClose.SetBitmaps(IDB_LOGIN_CLOSE);
  m_btnClose.SetToolTipText(L"关闭");
  m_btnMinimize.SetBitmaps(IDB_LOGIN_MINIMIZE);
  m_btnMinimize.SetToolTipText(L"最小化");
  m_btnLogin.SetBitmaps(IDB_LOGIN_BUTTON);
  m_btnLogin.SetToolTipText(L"登录");
}

void CQNLoginDlg::RequestLoginSetting() {
  ++m_startRepliesDue;
  StartWorker([]() -> Task {
    char* reply = COstrel::getCloudGetLoginSetting();
    ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "GetLoginSettingThread roomSetting = %s",
                   reply ? reply : "");
    bool got = false, safe = false, emergency = false;
    if (reply && *reply) {
      FlatMap map;
      ParseJsonToMap(reply, &map);
      got = true;
      safe = Value(map, "safe") == "1";
      emergency = Value(map, "low") == "1";
    }
    delete[] reply;
    return [got, safe, emergency](CQNLoginDlg& dlg) { dlg.TakeLoginSetting(got, safe, emergency); };
  });
}

void CQNLoginDlg::TakeLoginSetting(bool got, bool safe, bool emergency) {
  StartupReplyTaken();
  if (got) {
    m_bSafeModeShow = safe;
    m_bEmergModeShow = emergency;
  }
  CTalvenorApp* app = TheApp();
  const bool roomLaunch = app && app->RoomLaunchMode;
  ShowItem(IDC_LOGIN_SAFE_LINK, m_bSafeModeShow && !roomLaunch);
  ShowItem(IDC_LOGIN_EMERGENCY_LINK, m_bEmergModeShow && !roomLaunch);
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag,
                 "GetLoginSettingThread m_bSafeModeShow = %d, m_bEmergModeShow = %d",
                 int(m_bSafeModeShow.load()), int(m_bEmergModeShow.load()));
}

void CQNLoginDlg::OnClickedSafeLogin() {
  if (m_loginMode == 0)
    ShowAccountPage(true);
  else
    ShowQRPageAgain();
  Invalidate();
}

void CQNLoginDlg::OnClickedAccountLogin() {
  if (m_loginMode == 0)
    ShowAccountPage(false);
  else
    ShowQRPageAgain();
  Invalidate();
}

void CQNLoginDlg::ShowAccountPage(bool safe) {
  CTalvenorApp* app = TheApp();
  if (app) app->LoginKind = safe ? 2 : 1;
  m_loginMode = safe ? 1 : 3;
  SetCueBanners(L"请输入手机号");
  if (CWnd* busy = GetDlgItem(IDC_LOGIN_BUSY)) busy->SetFont(m_font20);
  LayoutAccountPage();
  for (int id : {IDC_LOGIN_NAME, IDC_LOGIN_PASSWORD, IDC_LOGIN_BUTTON, IDC_LOGIN_NAME_ICON,
                 IDC_LOGIN_PASSWORD_ICON})
    ShowItem(id, true);
  for (int id : {IDC_LOGIN_BUSY, IDC_LOGIN_QR_CAPTION, IDC_LOGIN_QRCODE, IDC_LOGIN_QR_HELP,
                 IDC_LOGIN_EMERGENCY_LINK})
    ShowItem(id, false);
  if (safe) {
    SetItemText(IDC_LOGIN_NOTICE, L"安全模式直播 （不支持回放）");
    ShowItem(IDC_LOGIN_NOTICE, true);
    ShowItem(IDC_LOGIN_ACCOUNT_LINK, false);
    SetItemText(IDC_LOGIN_SAFE_LINK, L"返回扫码");
  } else {
    ShowItem(IDC_LOGIN_SAFE_LINK, false);
    SetItemText(IDC_LOGIN_ACCOUNT_LINK, L"返回扫码");
  }
  // The keys go to the phone field at once: typed straight after the
  // click, the number is not lost.
  if (CWnd* name = GetDlgItem(IDC_LOGIN_NAME)) GotoDlgCtrl(name);
}

void CQNLoginDlg::ShowQRPageAgain() {
  if (CTalvenorApp* app = TheApp()) app->LoginKind = 1;
  m_loginMode = 0;
  if (CWnd* busy = GetDlgItem(IDC_LOGIN_BUSY)) busy->SetFont(m_font40);
  LayoutQRPage(true);
  // The help picture waits for the pointer: shown now it would cover the
  // code at its home place.
  for (int id : {IDC_LOGIN_QR_CAPTION, IDC_LOGIN_QRCODE}) ShowItem(id, true);
  ShowItem(IDC_LOGIN_QR_HELP, false);
  for (int id : {IDC_LOGIN_NAME_ICON, IDC_LOGIN_PASSWORD_ICON, IDC_LOGIN_NOTICE})
    ShowItem(id, false);
  SetItemText(IDC_LOGIN_SAFE_LINK, L"安全登录");
  SetItemText(IDC_LOGIN_EMERGENCY_LINK, L"应急登录");
  SetItemText(IDC_LOGIN_ACCOUNT_LINK, L"（账号登录）");
  ShowItem(IDC_LOGIN_SAFE_LINK, m_bSafeModeShow);
  ShowItem(IDC_LOGIN_EMERGENCY_LINK, m_bEmergModeShow);
  ShowItem(IDC_LOGIN_ACCOUNT_LINK, true);
}

void CQNLoginDlg::OnClickedEmergencyLogin() {
  if (CTalvenorApp* app = TheApp()) app->LoginKind = 2;
  m_loginMode = 2;
  StartEmergencyLogin();
  Invalidate();
}

void CQNLoginDlg::LayoutAccountPage() {
  CRect client;
  GetClientRect(&client);
  const int w = client.Width(), bottom = client.bottom;
  MoveItem(IDC_LOGIN_NOTICE, CRect(150, 95, w - 95, 119));
  m_rcNameFrame = CRect(95, 123, w - 95, 159);
  m_rcPasswordFrame = CRect(95, m_rcNameFrame.bottom + 10, w - 95, m_rcNameFrame.bottom + 46);
  struct Row {
    CStatic& icon;
    int iconId;
    UINT bitmap;
    int editId;
    const CRect& frame;
  };
  const Row rows[] = {
      {m_iconName, IDC_LOGIN_NAME_ICON, IDB_LOGIN_NAME_ICON, IDC_LOGIN_NAME, m_rcNameFrame},
      {m_iconPassword, IDC_LOGIN_PASSWORD_ICON, IDB_LOGIN_PASSWORD_ICON, IDC_LOGIN_PASSWORD,
       m_rcPasswordFrame},
  };
  for (const Row& row : rows) {
    CRect icon(row.frame.left + 10, row.frame.top + 10, row.frame.left + 26, row.frame.top + 26);
    if (!row.icon.GetSafeHwnd()) {
      row.icon.Create(L"", WS_CHILD | WS_VISIBLE | SS_BITMAP | SS_CENTERIMAGE, icon, this,
                      row.iconId);
      row.icon.SetBitmap(::LoadBitmapW(AfxGetResourceHandle(), MAKEINTRESOURCEW(row.bitmap)));
    } else {
      row.icon.MoveWindow(icon);
    }
    MoveItem(row.editId,
             CRect(icon.right + 10, row.frame.top + 8, row.frame.right - 2, row.frame.bottom - 2));
  }
  CRect button((w - 300) / 2, m_rcPasswordFrame.bottom + 23, (w + 300) / 2,
               m_rcPasswordFrame.bottom + 61);
  MoveItem(IDC_LOGIN_BUTTON, button);
  MoveItem(IDC_LOGIN_ACCOUNT_LINK,
           CRect(button.right + 5, button.top + 7, button.right + 105, button.top + 25));
  MoveItem(IDC_LOGIN_BUSY, CRect(button.CenterPoint().x - 30, button.top,
                                 button.CenterPoint().x + 30, button.bottom));
  ShowItem(IDC_LOGIN_BUSY, false);
  MoveItem(IDC_LOGIN_CLOSE, CRect(w - kTopButtonWidth, 0, w, kTopButtonHeight));
  MoveItem(IDC_LOGIN_MINIMIZE,
           CRect(w - 2 * kTopButtonWidth, 0, w - kTopButtonWidth, kTopButtonHeight));
  PlaceLinks(bottom);
}

void CQNLoginDlg::PlaceLinks(int bottom) {
  // 80 pixels wide: four characters of the 20-pixel font stay whole, and
  // the link still ends left of the account page's frames.
  MoveItem(IDC_LOGIN_EMERGENCY_LINK, CRect(10, bottom - 29, 90, bottom - 5));
  MoveItem(IDC_LOGIN_SAFE_LINK, CRect(10, bottom - 63, 90, bottom - 39));
}

void CQNLoginDlg::OnBnClickedLogin() {
  UpdateData(TRUE);
  CTalvenorApp* app = TheApp();
  if (app && app->RoomLaunchMode) {
    OnRoomLogin();
    return;
  }
  if (m_loginMode == 1)
    OnSafeLogin();
  else if (m_loginMode == 3)
    OnAccountLogin();
}

struct CQNLoginDlg::BusyState {
  std::mutex lock;
  std::condition_variable_any wake;
  bool running = true;
  void Stop() {
    std::lock_guard<std::mutex> lk(lock);
    running = false;
    wake.notify_all();
  }
};

void CQNLoginDlg::StartBusyDots() {
  // A login that never showed the page: on a timer, after the dialog has
  // painted its busy state and after any reply that is waiting.
  if (!m_textPrepared) SetTimer(LOGIN_PREPARE_TEXT_TIMER, 1, nullptr);
  auto state = std::make_shared<BusyState>();
  {
    std::lock_guard<std::mutex> lk(m_busyLock);
    if (m_busyRunning) m_busyRunning->Stop();
    m_busyRunning = state;
    m_busyStep = 0;
  }
  HWND hwnd = m_hWnd;
  // Sent, not posted: the tick waits for the GUI thread, so ticks never pile
  // up; nothing waits for this thread in return.
  std::thread([state, hwnd] {
    std::unique_lock<std::mutex> lk(state->lock);
    while (state->running) {
      lk.unlock();
      ::SendMessageW(hwnd, WM_LOGIN_BUSY_TICK, 0, 0);
      lk.lock();
      winbase::Clock::WaitUntil(state->wake, lk, winbase::Clock::NowMs() + 500,
                                [&] { return !state->running; });
    }
  }).detach();
}

namespace {
// The rich text's faces and sizes of the chat views, then the bold captions.
struct RichFace {
  const char16_t* face;
  int points;
};
constexpr RichFace kFrameRichFaces[] = {
    {u"微软雅黑", 9}, {u"微软雅黑", 10}, {u"微软雅黑", 12}, {u"宋体", 9}, {u"MS Shell Dlg", 9}};
constexpr size_t kFrameTextSteps = std::size(kFrameRichFaces) + 1;
}  // namespace

bool CQNLoginDlg::MainFrameTextPrepared() const { return m_textPrepared >= kFrameTextSteps; }

void CQNLoginDlg::PrepareMainFrameText() {
  // The first search for a font description and its first layout cost the
  // GUI thread milliseconds each; done now, they are found when the frame is
  // built. The frame's rich text (its engine's font map with it) in the chat
  // views' faces and sizes, then its bold captions.
  if (m_textPrepared >= kFrameTextSteps) {
    KillTimer(LOGIN_PREPARE_TEXT_TIMER);
    return;
  }
  const size_t step = m_textPrepared++;
  if (step < std::size(kFrameRichFaces)) {
    winui::richtext::CharFmt f;
    f.face = kFrameRichFaces[step].face;
    f.twips = kFrameRichFaces[step].points * 20;
    winui::richtext::LoadFont(f);
    return;
  }
  HDC dc = ::CreateCompatibleDC(nullptr);
  HFONT bold = ::CreateFontW(20, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, DEFAULT_CHARSET, 0, 0, 0, 0,
                             L"微软雅黑");
  HGDIOBJ old = ::SelectObject(dc, bold);
  TEXTMETRICW tm{};
  ::GetTextMetricsW(dc, &tm);
  ::SelectObject(dc, old);
  ::DeleteObject(bold);
  ::DeleteDC(dc);
}

void CQNLoginDlg::StopBusyDots() {
  std::lock_guard<std::mutex> lk(m_busyLock);
  if (m_busyRunning) m_busyRunning->Stop();
  m_busyRunning.reset();
}

LRESULT CQNLoginDlg::OnBusyDotsTick(WPARAM, LPARAM) {
  CString text = L"登录中";
  switch (m_busyStep) {
    case 1:
      text += L".  ";
      break;
    case 2:
      text += L".. ";
      break;
    case 3:
      text += L"...";
      m_busyStep = 0;
      break;
    default:
      break;
  }
  ++m_busyStep;
  SetItemText(IDC_LOGIN_BUSY, text);
  return 0;
}

LRESULT CQNLoginDlg::RestoreLoginPage(WPARAM, LPARAM) {
  CTalvenorApp* app = TheApp();
  const bool roomLaunch = app && app->RoomLaunchMode;
  if (!m_controlsBuilt) {
    // A login from the launch data failed: the dialog was never built nor
    // shown. It now offers its page, so the run does not go on invisibly.
    StopBusyDots();
    m_loginMode = 0;
    StartVisiblePage();
    ShowWindow(SW_SHOW);
    return 0;
  }
  if (roomLaunch || m_loginMode == 1 || m_loginMode == 3) {
    ShowItem(IDC_LOGIN_BUTTON, true);
  } else {
    ShowItem(IDC_LOGIN_QR_CAPTION, true);
    ShowItem(IDC_LOGIN_QRCODE, true);
    if (m_qrCode.GetSafeHwnd()) m_qrCode.MoveWindow(m_rcQRHome);
    for (int id : {IDC_LOGIN_EMERGENCY_LINK, IDC_LOGIN_SAFE_LINK, IDC_LOGIN_ACCOUNT_LINK})
      ShowItem(id, true);
    // The QR login may be tried again: the claim goes, the poll restarts
    // and a fresh code replaces the one used.
    {
      std::lock_guard<std::mutex> lk(m_uidLock);
      m_uid.Empty();
    }
    SetTimer(LOGIN_QRCODE_POLL_TIMER, 1000, nullptr);
    SetTimer(LOGIN_QRCODE_REFRESH_TIMER, 240000, nullptr);
    RefreshQRCode();
  }
  if (m_loginMode == 1) ShowItem(IDC_LOGIN_SAFE_LINK, true);
  if (m_loginMode == 3) ShowItem(IDC_LOGIN_ACCOUNT_LINK, true);
  if (!m_bSafeModeShow) ShowItem(IDC_LOGIN_SAFE_LINK, false);
  if (!m_bEmergModeShow) ShowItem(IDC_LOGIN_EMERGENCY_LINK, false);
  ShowItem(IDC_LOGIN_BUSY, false);
  StopBusyDots();
  return 0;
}

void CQNLoginDlg::StartBaseInit() {
  if (CTalvenorApp* app = TheApp()) COstrel::setRootHost(app->LoginParams.apiHost);
  StartInit(false);
}

void CQNLoginDlg::LoginFirst() {
  CTalvenorApp* app = TheApp();
  if (!app) return;
  COstrel::setRootHost(app->LoginParams.apiHost);
  StartInit(true);
}

void CQNLoginDlg::StartInit(bool timed) {
  CTalvenorApp* app = TheApp();
  if (!app) return;
  const LoginParamsRecord& p = app->LoginParams;
  StartWorker([room = std::string(p.roomId), password = std::string(p.password),
               nickName = std::string(p.nickName), timed]() mutable -> Task {
    DWORD start = GetTickCount();
    t_init = InitOutcome{.running = true};
    COstrel::init(room.data(), password.data(), nickName.data(), BaseInitSuccess, BaseInitFailed);
    // Another init still fetching its profile returns without a word: that is
    // this login's failure, or its busy state would run for ever.
    if (!t_init.reported) BaseInitFailed(-1);
    const bool ok = t_init.ok;
    t_init = InitOutcome{};
    // The user is known: the chat store opens now, beside the frame's
    // making, not when the chat view is made.
    if (ok) CQNChatMessage::Init();
    if (timed)
      ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "LoginFirst init time = %2f",
                     double(GetTickCount() - start) / 1000.0);
    return [ok](CQNLoginDlg& dlg) { dlg.TakeInitOutcome(ok); };
  });
}

void CQNLoginDlg::BaseInitSuccess() {
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "BaseInitSuccess");
  if (t_init.running) {
    t_init.reported = t_init.ok = true;
    return;
  }
  PostToDialog([](CQNLoginDlg& dlg) { dlg.TakeInitOutcome(true); });
}

void CQNLoginDlg::BaseInitFailed(int errorCode) {
  ZephalDebugLog(ZEPHAL_LOG_ERROR, kTag, "BaseInitFailed(errorCode = %d)", errorCode);
  if (t_init.running) {
    t_init.reported = true;
    t_init.ok = false;
    return;
  }
  PostToDialog([](CQNLoginDlg& dlg) { dlg.TakeInitOutcome(false); });
}

void CQNLoginDlg::TakeInitOutcome(bool ok) {
  if (ok) {
    if (!m_pMainFrame.load())
      SetTimer(LOGIN_OPEN_MAINFRAME_TIMER, 1, nullptr);
    else if (CMainFrame* frame = CQNWndMgr::GetInstance()->GetMainFrame())
      ::PostMessageW(frame->m_hWnd, WM_UPDATE_ROOM_TOPIC, 0, 0);
    return;
  }
  CWnd* parent = nullptr;
  if (CMainFrame* frame = m_pMainFrame.load()) {
    // A new room's session did not start: the live-room dialog that asked
    // for it would stay busy for good. It takes input again, and the prompt
    // stands over it while it is shown.
    CCreateWebCastDlg* create = frame->GetCreateWebCastDlg();
    if (create && create->m_hWnd) {
      create->ResetCreateBusy();
      if (create->IsWindowVisible()) parent = create;
    }
  } else {
    PostFailed();
    parent = this;
  }
  ShowPrompt(parent, L"登录失败！");
}

bool CQNLoginDlg::SetTaskbarTab(HWND hwnd, bool add) {
  ITaskbarList* list = nullptr;
  if (FAILED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList,
                              reinterpret_cast<void**>(&list))) ||
      !list)
    return false;
  HRESULT hr = list->HrInit();
  if (SUCCEEDED(hr)) hr = add ? list->AddTab(hwnd) : list->DeleteTab(hwnd);
  list->Release();
  return SUCCEEDED(hr);
}

void CQNLoginDlg::LoginMainFrame() {
  KillTimer(LOGIN_QRCODE_POLL_TIMER);
  KillTimer(LOGIN_QRCODE_REFRESH_TIMER);
  KillTimer(LOGIN_PREPARE_TEXT_TIMER);  // the frame finds what is left
  KillTimer(LOGIN_MEDIA_LOAD_TIMER);
  StartMediaLoad();  // not yet begun: the frame's first call would wait for all of it
  StopBusyDots();
  bool ret = SetTaskbarTab(m_hWnd, false);
  ShowWindow(SW_HIDE);
  if (!ret) ModifyStyleEx(WS_EX_APPWINDOW, 0);
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "LoginMainFrame ret = %d", ret ? 1 : 0);
  auto* frame = new CMainFrame;
  m_pMainFrame = frame;
  // The frame shows sooner without the screen-sharing applet: it comes once
  // the frame has painted.
  CQNVideoView::DeferShareApplet(true);
  if (!frame->LoadFrame(IDI_MAIN_FRAME, WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE, nullptr, nullptr)) {
    CQNVideoView::DeferShareApplet(false);
    ZephalDebugLog(ZEPHAL_LOG_ERROR, kTag, "LoginMainFrame LoadFrame failed");
    return;
  }
  {
    CQNWndMgr::ReaderScope scope;
    if (CQNTitleView* title = CQNWndMgr::GetInstance()->GetTitleView())
      title->MainFrameWindowShow();
  }
  frame->ShowWindow(SW_SHOW);
  frame->UpdateWindow();
  frame->CreateDeferredSoon();
}

void CQNLoginDlg::CloseLogin() {
  PostMessage(WM_CLOSE);
  EndDialog(IDOK);
}

void CQNLoginDlg::OnMinimize() { ShowWindow(SW_MINIMIZE); }

void CQNLoginDlg::OnTimer(UINT_PTR id) {
  switch (id) {
    case LOGIN_OPEN_MAINFRAME_TIMER:
      KillTimer(LOGIN_OPEN_MAINFRAME_TIMER);
      if (!m_pMainFrame.load()) LoginMainFrame();
      break;
    case LOGIN_QRCODE_POLL_TIMER:
      PollQRLogin();
      break;
    case LOGIN_QRCODE_REFRESH_TIMER:
      RefreshQRCode();
      break;
    case LOGIN_PREPARE_TEXT_TIMER:
      PrepareMainFrameText();
      break;
    case LOGIN_MEDIA_LOAD_TIMER:
      KillTimer(LOGIN_MEDIA_LOAD_TIMER);
      StartMediaLoad();
      break;
    default:
      CDialogEx::OnTimer(id);
  }
}

// The media libraries (FFmpeg and all it links) are opened on their first
// call, which the main frame's video view makes; opened on a worker while the
// dialog shows, the frame finds them ready. Not before the dialog is painted
// and its own requests answered: the loader holds its lock for the whole
// opening (a few hundred milliseconds), and every thread that meanwhile starts
// a thread, opens a library or first touches a thread-local object with a
// destructor (the request workers' reply parsing, the painting's GDI cache)
// waits for it. A timer comes after the paints that are due.
void CQNLoginDlg::ScheduleMediaLoad() {
  if (m_mediaLoadStarted || !m_mediaLoadDue) return;
  // A reply that is late does not keep them waiting for long.
  constexpr UINT kLatestMs = 2000;
  SetTimer(LOGIN_MEDIA_LOAD_TIMER, m_startRepliesDue > 0 ? kLatestMs : 1, nullptr);
}

void CQNLoginDlg::StartupReplyTaken() {
  if (m_startRepliesDue > 0) --m_startRepliesDue;
  if (m_startRepliesDue == 0) ScheduleMediaLoad();
}

void CQNLoginDlg::StartMediaLoad() {
  if (m_mediaLoadStarted) return;
  m_mediaLoadStarted = true;
  winbase::BindLazyImportsInBackground();
}

CString CQNLoginDlg::GetWatchUrl() const {
  CTalvenorApp* app = TheApp();
  return app ? CString(app->LoginParams.watchUrl.c_str()) : CString();
}

CString CQNLoginDlg::GetInvitationCode() const {
  CTalvenorApp* app = TheApp();
  CString code = app ? CString(app->LoginParams.invitationCode.c_str()) : CString();
  code.MakeUpper();
  return code;
}

void CQNLoginDlg::OnLButtonDown(UINT flags, CPoint point) {
  PostMessage(WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(point.x, point.y));
  CDialogEx::OnLButtonDown(flags, point);
}

void CQNLoginDlg::OnPaint() {
  if (!m_mediaLoadDue) {
    m_mediaLoadDue = true;
    ScheduleMediaLoad();
    // The main frame's fonts are found while the presenter fills in the
    // page, one a timer tick after the paints that are due: the key finds
    // them ready.
    if (!m_textPrepared) SetTimer(LOGIN_PREPARE_TEXT_TIMER, 1, nullptr);
  }
  CPaintDC dc(this);
  CRect client;
  GetClientRect(&client);
  if (m_brushBack.GetSafeHandle()) dc.FillRect(&client, &m_brushBack);
  CTalvenorApp* app = TheApp();
  const int mode = m_loginMode;
  if ((app && app->RoomLaunchMode) || mode == 1 || mode == 3) {
    for (const CRect& r : {m_rcNameFrame, m_rcPasswordFrame})
      DrawRoundRectangle(dc.GetSafeHdc(), r.left, r.top, r.Width(), r.Height(), 4, 4,
                         Gdiplus::Color(219, 219, 219), 1.0f);
  }
}

HBRUSH CQNLoginDlg::OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor) {
  HBRUSH brush = CDialogEx::OnCtlColor(dc, wnd, ctlColor);
  if (ctlColor == CTLCOLOR_DLG && m_brushBack.GetSafeHandle()) return m_brushBack;
  const int id = wnd ? wnd->GetDlgCtrlID() : 0;
  switch (id) {
    case IDC_LOGIN_BUSY:
      dc->SetTextColor(RGB(21, 108, 175));
      dc->SetBkMode(TRANSPARENT);
      return m_brushWhite;
    case IDC_LOGIN_VERSION: {
      // The pattern is laid from the dialog's corner, so the label shows the
      // band just as the dialog around it does.
      CRect r;
      wnd->GetWindowRect(&r);
      ScreenToClient(&r);
      ::SetBrushOrgEx(dc->GetSafeHdc(), -r.left, -r.top, nullptr);
      dc->SetTextColor(RGB(255, 255, 255));
      dc->SetBkMode(TRANSPARENT);
      return m_brushBack;
    }
    case IDC_LOGIN_NAME:
    case IDC_LOGIN_PASSWORD:
    case IDC_LOGIN_QR_CAPTION:
      dc->SetTextColor(RGB(51, 51, 51));
      dc->SetBkColor(RGB(255, 255, 255));
      return m_brushWhite;
    case IDC_LOGIN_NOTICE:
      dc->SetTextColor(RGB(235, 0, 0));
      dc->SetBkColor(RGB(255, 255, 255));
      return m_brushWhite;
    case IDC_LOGIN_SAFE_LINK:
    case IDC_LOGIN_EMERGENCY_LINK:
    case IDC_LOGIN_ACCOUNT_LINK:
      dc->SetTextColor(RGB(0, 0, 235));
      dc->SetBkColor(RGB(255, 255, 255));
      return m_brushWhite;
    default:
      return brush;
  }
}

BOOL CQNLoginDlg::PreTranslateMessage(MSG* msg) {
  if (msg->message == WM_KEYDOWN) {
    if (msg->wParam == VK_RETURN && !m_pMainFrame.load()) {
      OnBnClickedLogin();
      return TRUE;
    }
    if (msg->wParam == VK_ESCAPE) return TRUE;
  }
  CTalvenorApp* app = TheApp();
  if (msg->message == WM_MOUSEMOVE && !(app && app->RoomLaunchMode) && m_qrCode.GetSafeHwnd() &&
      m_qrCode.IsWindowVisible()) {
    CPoint pt;
    ::GetCursorPos(&pt);
    ScreenToClient(&pt);
    CRect code;
    m_qrCode.GetWindowRect(&code);
    ScreenToClient(&code);
    CRect help;
    m_qrHelp.GetWindowRect(&help);
    ScreenToClient(&help);
    CRect client;
    GetClientRect(&client);
    if (code == m_rcQRHome && code.PtInRect(pt)) {
      const int right = client.Width() / 2 - 15;
      m_qrCode.MoveWindow(CRect(right - code.Width(), code.top, right, code.bottom));
      m_qrHelp.ShowWindow(SW_SHOW);
    } else if (m_qrHelp.IsWindowVisible() && !help.PtInRect(pt)) {
      m_qrCode.MoveWindow(m_rcQRHome);
      m_qrHelp.ShowWindow(SW_HIDE);
    }
  }
  return CDialogEx::PreTranslateMessage(msg);
}
