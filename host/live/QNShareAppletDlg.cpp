/*
 * Runs the small floating window that controls a screen share: it switches the capture to the
 * desktop, offers drawing tools on a board over the screen, slides out of sight at a screen edge
 * and keeps the share alive with the service. ShowAreaSelectDlg begins a share and posts the
 * message on which OnStartScreen switches the capture; StartScreenShare starts the announcement
 * and the keep-alive timer. Those requests run on detached threads and answer with a posted
 * message, which OnKeepLiveResult handles on the window's thread. A serial raised for each share
 * tells late answers from current ones. The stop button, a stop from the keep-alive and the
 * window's destruction all go through OnBnClickedButtonStopSharing.
 */
#include "QNShareAppletDlg.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Drastelle.h"
#include "MainFrame.h"
#include "Ostrel.h"
#include "QNDocContentView.h"
#include "QNTitleView.h"
#include "QNVideoView.h"
#include "QNWndMgr.h"
#include "Saldenna.h"
#include "ShareAppletTemplate.h"
#include "TipInfoDlg.h"
#include "ToolsFunction.h"
#include "WndMessages.h"
#include "winbase/codepage.h"

namespace {

constexpr const char* kTag = "CQNShareAppletDlg";
constexpr int kEdgeMargin = 30;  // from the screen's right edge, at the first placement
constexpr int kLeaveSlack = 10;  // the pointer may stray this far before the applet hides
constexpr size_t kKeepLiveReplySize = 10240;
constexpr size_t kStatusChars = 7;

// The colour of each command of the colour menu, red to black.
constexpr COLORREF kMenuColours[] = {RGB(255, 0, 0),   RGB(0, 255, 0),   RGB(0, 0, 255),
                                     RGB(255, 156, 0), RGB(255, 255, 0), RGB(0, 255, 255),
                                     RGB(255, 0, 255), RGB(0, 0, 0)};
// A colour is found as command id minus ID_SHARE_COLOR_RED, so the ids must be consecutive and in
// the order of the array. The assertion checks only the count, not the order.
static_assert(sizeof kMenuColours / sizeof kMenuColours[0] ==
              ID_SHARE_COLOR_BLACK - ID_SHARE_COLOR_RED + 1);

// What the request workers post: the share they ran for, and what they
// asked: the keep-alive (and whether it stops the share), the announcement,
// or the close.
constexpr LPARAM kResultStop = 1;
constexpr LPARAM kResultAnnounce = 2;
constexpr LPARAM kResultClose = 4;
// The three low bits are flags and the serial sits above them: serial 5 with stop set gives 5 * 8
// + 1 = 41, and SerialOf(41) gives 5 again. Serial and flags need 35 bits, so the whole serial
// fits only in a 64-bit LPARAM.
LPARAM PackResult(uint32_t serial, bool stop, bool announce, bool close = false) {
  return LPARAM(uint64_t(serial) << 3) | (stop ? kResultStop : 0) |
         (announce ? kResultAnnounce : 0) | (close ? kResultClose : 0);
}
uint32_t SerialOf(LPARAM packed) { return uint32_t(uint64_t(packed) >> 3); }

// May be null, so callers test the result before using it.
CQNVideoView* VideoView() { return CQNWndMgr::GetInstance()->GetVideoView(); }

// Takes a plain number because SelectTool hands its button index, 0 to 3, straight through as the
// library's tool type.
int ToolCall(int tool, unsigned long colour, const char* what) {
  int rc = CDrastelle::SetUseToolsType(WBToolsType(tool), colour);
  ZephalDebugLog(ZEPHAL_LOG_INFO, kTag, "%s SetUseToolsType(%d) ret = %d", what, tool, rc);
  return rc;
}

// A status is a whole decimal number; anything else is no status.
bool StatusIsZero(const char* status) {
  size_t n = std::strlen(status);
  int value = -1;
  // from_chars skips no leading space, takes no plus sign and stops at the first foreign
  // character. So "0" and "00" count as zero, while "", " 0", "+0" and "0x" do not.
  auto [end, ec] = std::from_chars(status, status + n, value);
  return n > 0 && ec == std::errc() && end == status + n && value == 0;
}

// One keep-alive tick on its own thread: the announcement while the service
// has not taken it, else the keep-alive request. It knows the applet only by
// its window, and a failed post (the applet went) just ends it.
void KeepLiveWorker(HWND applet, uint32_t serial, bool announce) {
  if (announce) {
    int rc = COstrel::startScreenShare();
    ZephalDebugLog(ZEPHAL_LOG_INFO, kTag, "StartScreenSharingKeepLiveThread startScreenShare = %d",
                   rc);
    ::PostMessageW(applet, WM_SHARE_KEEPLIVE_STOP, WPARAM(rc), PackResult(serial, false, true));
    return;
  }
  ZephalDebugLog(ZEPHAL_LOG_INFO, kTag, "StartScreenSharingKeepLiveThread()");
  std::vector<char> reply(kKeepLiveReplySize, 0);
  int code = COstrel::screenShareKeeplive(reply.data());
  // Ends the text inside the buffer even if it was filled to the last byte, since DecideKeepLive
  // reads it as a C string.
  reply.back() = 0;
  ZephalDebugLog(ZEPHAL_LOG_INFO, kTag, "StartScreenSharingKeepLiveThread screenShareKeeplive = %d",
                 code);
  // Only the code and the stop flag travel to the window. The text is looked up there again from
  // the code, which gives the same message because a stop with code 0 uses KeepLiveMessage(0) in
  // both places.
  KeepLiveDecision d = DecideKeepLive(code, reply.data());
  ZephalDebugLog(ZEPHAL_LOG_INFO, kTag, "bExitApplication = %d, strExitApplication = %s",
                 d.stop ? 1 : 0, d.message);
  ::PostMessageW(applet, WM_SHARE_KEEPLIVE_STOP, WPARAM(code), PackResult(serial, d.stop, false));
}

// The close of a share, on its own thread: the applet hears of a refusal
// (and sends it once more later); a failed post (the applet went) just ends it.
void CloseWorker(HWND applet, uint32_t serial) {
  int rc = COstrel::stopScreenShare();
  ZephalDebugLog(ZEPHAL_LOG_INFO, kTag, "OnBnClickedButtonStopSharing stopScreenShare = %d", rc);
  ::PostMessageW(applet, WM_SHARE_KEEPLIVE_STOP, WPARAM(rc),
                 PackResult(serial, false, false, true));
}

}  // namespace

// The texts are literals, so the pointer stays valid after a worker thread has ended. They are
// treated as UTF-8 and widened only for the prompt. An unknown code gives an empty string, not
// null.
const char* KeepLiveMessage(int code) {
  switch (code) {
    case 0:
      return "屏幕共享已停止，请单击【确定】退出";
    case 1000:
      return "系统错误，code = 1000，请单击【确定】退出";
    case 1001:
      return "参数定义或者格式错误，code = 1001，请单击【确定】退出";
    case 1002:
      return "屏幕共享已经停止，code = 1002，请单击【确定】退出";
    case 3011:
      return "屏幕共享已经停止，code = 3011，请单击【确定】退出";
    default:
      return "";
  }
}

// Weighs the return code first and the reply second. Code 1000 has a message but does not stop the
// share; 1001, 1002 and 3011 stop it without a look at the reply. With code 0 the reply decides:
// the status text "0" stops the share, while "1", a missing status or an empty reply gives the
// default decision, as does any other code.
KeepLiveDecision DecideKeepLive(int code, const char* result) {
  if (code == 1000) return {false, KeepLiveMessage(code)};
  if (code == 1001 || code == 1002 || code == 3011) return {true, KeepLiveMessage(code)};
  if (code != 0 || !result || !*result) return {};
  // Only a parsed reply has a status, and only its first characters count.
  FlatMap map;
  ParseJsonToMap(result, &map);
  // One byte longer than strncpy may fill and zeroed beforehand, so the copy is terminated even
  // when the status is cut.
  char status[kStatusChars + 1] = {};
  auto it = map.find("status");
  if (it != map.end()) std::strncpy(status, it->second.c_str(), kStatusChars);
  if (!*status) return {};
  ZephalDebugLog(ZEPHAL_LOG_INFO, kTag, "nStatus = %s", status);
  if (!StatusIsZero(status)) return {};
  ZephalDebugLog(ZEPHAL_LOG_INFO, kTag, "resultValue = %s, nStatus = %s!!!",
                 LoggableText(result).c_str(), status);
  return {true, KeepLiveMessage(0)};
}

BEGIN_MESSAGE_MAP(CQNShareAppletDlg, CDialogEx)
ON_WM_CREATE()
ON_WM_DESTROY()
ON_WM_PAINT()
ON_WM_CTLCOLOR()
ON_WM_NCHITTEST()
ON_WM_TIMER()
ON_MESSAGE(WM_MOVING, OnMovingMessage)
ON_MESSAGE(WM_START_SCREEN_SHARE, OnStartScreen)
ON_MESSAGE(WM_SHARE_MENU_CALLBACK, On_MenuCallback)
ON_MESSAGE(WM_SHARE_KEEPLIVE_STOP, OnKeepLiveResult)
ON_BN_CLICKED(IDC_SHARE_STOP_BTN, OnBnClickedButtonStopSharing)
ON_BN_CLICKED(IDC_SHARE_MOUSE_BTN, OnBnClickedMouse)
ON_BN_CLICKED(IDC_SHARE_PEN_BTN, OnBnClickedPen)
ON_BN_CLICKED(IDC_SHARE_RECT_BTN, OnBnClickedRect)
ON_BN_CLICKED(IDC_SHARE_DELETE_BTN, OnBnClickedDelete)
ON_BN_CLICKED(IDC_SHARE_CLEAR_BTN, OnBnClickedClear)
ON_BN_CLICKED(IDC_SHARE_COLOR_BTN, OnBnClickedColor)
ON_COMMAND_RANGE(ID_SHARE_COLOR_RED, ID_SHARE_COLOR_BLACK, OnColorCommand)
END_MESSAGE_MAP()

CQNShareAppletDlg::CQNShareAppletDlg(CWnd* parent) : CDialogEx(IDD, parent) {
  // The base constructor only notes the template id; the template is looked up when the window is
  // created, so registering it here is early enough.
  RegisterShareAppletTemplates();
  m_brushBack.CreateSolidBrush(kShareAppletBack);
  // The primary screen's size, read once. The first placement, the docking at the right and bottom
  // edges and the slides there all measure against these two values.
  m_screenWidth = ::GetSystemMetrics(SM_CXSCREEN);
  m_screenHeight = ::GetSystemMetrics(SM_CYSCREEN);
}

CQNShareAppletDlg::~CQNShareAppletDlg() {
  // Has to happen in this destructor: once it is left, messages no longer reach this class's map
  // and OnDestroy would not run.
  if (m_hWnd) DestroyWindow();
}

void CQNShareAppletDlg::DoDataExchange(CDataExchange* dx) {
  CDialogEx::DoDataExchange(dx);
  DDX_Control(dx, IDC_SHARE_STOP_BTN, m_btnStop);
  DDX_Control(dx, IDC_SHARE_PREVIEW, m_preview);
  DDX_Control(dx, IDC_SHARE_MOUSE_BTN, m_btnMouse);
  DDX_Control(dx, IDC_SHARE_PEN_BTN, m_btnPen);
  DDX_Control(dx, IDC_SHARE_RECT_BTN, m_btnRect);
  DDX_Control(dx, IDC_SHARE_DELETE_BTN, m_btnDelete);
  DDX_Control(dx, IDC_SHARE_CLEAR_BTN, m_btnClear);
  DDX_Control(dx, IDC_SHARE_COLOR_BTN, m_btnColor);
}

// The whiteboard library comes with the window, before the dialog
// initialises; its screen board only once a drawing tool is chosen.
int CQNShareAppletDlg::OnCreate(LPCREATESTRUCT cs) {
  if (CDialogEx::OnCreate(cs) == -1) return -1;
  // A failed start is only logged and the window still opens; a board that then cannot be created
  // is caught in OpenBoard. The matching unInit is in OnDestroy.
  int rc = CDrastelle::init();
  ZephalDebugLog(ZEPHAL_LOG_INFO, kTag, "OnCreate init = %d", rc);
  return 0;
}

// The board lies over the whole screen, above every window: it is there
// only from the first drawing tool of a share to the share's end, so that
// the desktop's stacking and input are untouched the rest of the time.
bool CQNShareAppletDlg::OpenBoard() {
  // An id above 0 means the board is open, so later tool choices in the same share reuse it.
  if (m_curScreenWBID > 0) return true;
  m_curScreenWBID = CDrastelle::CreateWhiteboard(WBTYPE_ANNOTATION, nullptr);
  ZephalDebugLog(ZEPHAL_LOG_INFO, kTag, "OpenBoard m_curScreenWBID = %d", m_curScreenWBID);
  if (m_curScreenWBID <= 0) return false;
  // The colour chosen before the board was there.
  int chosen = m_lastColorCmd ? m_lastColorCmd - int(ID_SHARE_COLOR_RED) : 0;
  // A last command of ID_SHARE_COLOR_RED + 2 gives index 2, blue. With no choice made yet the
  // index is 0, red, which is also the entry On_MenuCallback ticks.
  ToolCall(WBTOOL_COLOR, kMenuColours[chosen], "OpenBoard");
  return true;
}

void CQNShareAppletDlg::CloseBoard() {
  if (m_curScreenWBID > 0) CDrastelle::CloseWhiteboard(m_curScreenWBID);
  // Makes a second call harmless, as when OnDestroy follows a normal stop, and lets the next share
  // create a board of its own.
  m_curScreenWBID = 0;
}

BOOL CQNShareAppletDlg::OnInitDialog() {
  CDialogEx::OnInitDialog();
  // OnDestroy deletes the brush, so a window created again from the same object needs a new one.
  if (!m_brushBack.GetSafeHandle()) m_brushBack.CreateSolidBrush(kShareAppletBack);
  ModifyStyleEx(WS_EX_APPWINDOW, WS_EX_TOOLWINDOW);
  m_edgeHeight = ::GetSystemMetrics(SM_CYEDGE);
  m_frameWidth = ::GetSystemMetrics(SM_CXFRAME);
  InitUIControl();
  return TRUE;
}

void CQNShareAppletDlg::InitUIControl() {
  std::vector<CaptureSrc_Info> sources;
  CSaldenna::EnumerationLiveCaptureSrc(sources, LiveCaptureSrc_ScreenAndWindow);
  // The first source marked as a desktop is taken; if there is none, sharingWindowId keeps the
  // value it had.
  for (const CaptureSrc_Info& s : sources) {
    if (!s.isDesktop) continue;
    sharingWindowId = s.id;
    break;
  }
  ZephalDebugLog(ZEPHAL_LOG_INFO, kTag, "InitUIControl sources = %d, sharingWindowId = %d",
                 int(sources.size()), sharingWindowId);

  CRect window, client;
  GetWindowRect(&window);
  GetClientRect(&client);
  // Places the applet at the top edge, near the right: on a 1920 pixel wide screen with a client
  // width of 300, left becomes 1920 - 300 - 30 = 1590.
  SetWindowPos(nullptr, m_screenWidth - client.Width() - kEdgeMargin, 0, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  SetWindowRgn(::CreateRoundRectRgn(0, 0, window.Width() + 1, window.Height() + 1, 4, 4), TRUE);

  struct Look {
    CButtonST* button;
    UINT in, out;
    const wchar_t* tip;
  };
  const Look looks[] = {
      {&m_btnStop, IDB_SHARE_STOP_IN, IDB_SHARE_STOP_OUT, L"停止共享"},
      {&m_btnMouse, IDB_SHARE_MOUSE, 0, L"鼠标指针"},
      {&m_btnPen, IDB_SHARE_PEN, 0, L"画笔"},
      {&m_btnRect, IDB_SHARE_RECT, 0, L"画矩形"},
      {&m_btnDelete, IDB_SHARE_DELETE, 0, L"删除选择"},
      {&m_btnClear, IDB_SHARE_CLEAR, 0, L"全部清除"},
      {&m_btnColor, IDB_SHARE_COLOR, 0, L"设置颜色"},
  };
  for (const Look& l : looks) {
    CButtonST* b = l.button;
    for (BYTE state : {CButtonST::BTNST_COLOR_BK_IN, CButtonST::BTNST_COLOR_BK_OUT,
                       CButtonST::BTNST_COLOR_BK_FOCUS})
      b->SetColor(state, kShareAppletBack);
    b->SetWindowText(L"");
    // Magenta marks the transparent pixels of the bitmaps; an out id of 0 means the button has no
    // second bitmap.
    b->SetBitmaps(l.in, RGB(255, 0, 255), l.out, RGB(255, 0, 255));
    b->SetTooltipText(l.tip);
  }
  m_btnColor.SetMenu(IDR_SHARE_COLOR_MENU, m_hWnd, TRUE, IDB_SHARE_COLOR_ITEMS, CSize(16, 16),
                     RGB(255, 0, 255));
  // The button reports its menu before showing it, which gives On_MenuCallback the chance to set
  // the tick.
  m_btnColor.SetMenuCallback(m_hWnd, WM_SHARE_MENU_CALLBACK);
  // The tools stay disabled until OnStartScreen has switched the capture.
  EnableTools(false);
}

// Maps a control id to its button member; an id outside the applet's buttons gives null.
CButtonST* CQNShareAppletDlg::GetToolButton(int id) {
  switch (id) {
    case IDC_SHARE_STOP_BTN:
      return &m_btnStop;
    case IDC_SHARE_MOUSE_BTN:
      return &m_btnMouse;
    case IDC_SHARE_PEN_BTN:
      return &m_btnPen;
    case IDC_SHARE_RECT_BTN:
      return &m_btnRect;
    case IDC_SHARE_DELETE_BTN:
      return &m_btnDelete;
    case IDC_SHARE_CLEAR_BTN:
      return &m_btnClear;
    case IDC_SHARE_COLOR_BTN:
      return &m_btnColor;
    default:
      return nullptr;
  }
}

void CQNShareAppletDlg::EnableTools(bool enable) {
  // The stop button is left out on purpose of this list: it does not depend on the state of the
  // tools. Buttons without a window yet are skipped.
  for (CButtonST* b : {&m_btnMouse, &m_btnPen, &m_btnRect, &m_btnDelete, &m_btnClear, &m_btnColor})
    if (b->m_hWnd) b->EnableWindow(enable ? TRUE : FALSE);
}

// ---- starting ----

void CQNShareAppletDlg::ShowAreaSelectDlg() {
  // Without a window or a video view no share begins and no state changes.
  if (!m_hWnd || !VideoView()) return;
  ModifyStyleEx(WS_EX_APPWINDOW, WS_EX_TOOLWINDOW);
  m_bSharing = true;
  m_bStoppedByKeepLive = false;
  // Answers still on their way from an earlier share carry the old serial, and OnKeepLiveResult
  // ignores them.
  ++m_shareSerial;
  // Posted rather than called, so the capture is switched from the message loop after this method
  // has returned, with m_bSharing already set.
  PostMessage(WM_START_SCREEN_SHARE);
  ShowWindow(SW_SHOW);
  if (CQNVideoView* view = VideoView()) view->ShowScreenSharingImage();
  ZephalDebugLog(ZEPHAL_LOG_INFO, kTag, "ShowAreaSelectDlg Success");
}

LRESULT CQNShareAppletDlg::OnStartScreen(WPARAM, LPARAM) {
  ZephalDebugLog(ZEPHAL_LOG_INFO, kTag, "OnStartScreen sharingWindowId = %d", sharingWindowId);
  // The engine captures real pixels: the desktop's own resolution.
  HDC screen = ::GetDC(nullptr);
  // On a scaled desktop these can be larger than the cached screen size: at 150 percent a width of
  // 2880 pixels may appear as 1920 in SM_CXSCREEN.
  int width = ::GetDeviceCaps(screen, DESKTOPHORZRES);
  int height = ::GetDeviceCaps(screen, DESKTOPVERTRES);
  ::ReleaseDC(nullptr, screen);
  CSaldenna::SetAudioCaptureMode(_live_audio_capture_mode(3));
  _live_captureSrc_info info{0, sharingWindowId, false, 0, 0, width, height, 0, 0, 0, nullptr};
  // The results here are only logged; the tools are enabled and the applet docks even when a call
  // reports an error.
  int rc = CSaldenna::SwitchLiveWebcastCaptureSrc(info);
  ZephalDebugLog(ZEPHAL_LOG_INFO, kTag,
                 "OnStartScreen SwitchLiveWebcastCaptureSrc %d x %d ret = %d", width, height, rc);
  rc = CSaldenna::SetLiveWebcastDisplay(m_preview.m_hWnd, true);
  ZephalDebugLog(ZEPHAL_LOG_INFO, kTag, "OnStartScreen SetLiveWebcastDisplay ret = %d", rc);
  EnableTools(true);
  // Puts the tool buttons into their starting state. The mouse needs no board, so none is opened
  // by this.
  OnBnClickedMouse();
  StartAutoHide();
  return 0;
}

// The announcement goes out at once on the keep-alive's worker, and again
// with each tick until the service has taken it: the share itself runs
// already, whatever the service says or how long it takes to say it.
void CQNShareAppletDlg::StartScreenShare() {
  if (!m_hWnd) return;
  // Must be set before the worker starts: the flag is copied into the thread, and with false it
  // would send a keep-alive instead of the announcement.
  m_bAnnouncePending = true;
  SetTimer(SHAREAPPLET_KEEPLIVE_TIMER, kShareKeepLiveMs);
  // If a request of an earlier share is still running, this starts nothing and a later timer tick
  // makes the announcement.
  StartScreenSharingKeepLiveThread();
}

// ---- the keep-alive ----

void CQNShareAppletDlg::StartScreenSharingKeepLiveThread() {
  // A tick while the last request still runs adds none.
  if (m_bKeepLiveBusy || !m_hWnd) return;
  m_bKeepLiveBusy = true;
  // Handle, serial and flag are copied into the thread, so the worker never reads members that the
  // window's thread may be changing.
  std::thread(KeepLiveWorker, m_hWnd, m_shareSerial, m_bAnnouncePending).detach();
}

LRESULT CQNShareAppletDlg::OnKeepLiveResult(WPARAM code, LPARAM packed) {
  // Close answers are dealt with first because they must not clear m_bKeepLiveBusy, which belongs
  // to the announcement and the keep-alive.
  if (packed & kResultClose) {
    if (m_closesInFlight > 0) --m_closesInFlight;
    // A refused close is sent once more; a share started since has its own.
    if (int(code) != 0 && !m_bDestroying && SerialOf(packed) == m_shareSerial)
      SetTimer(SHAREAPPLET_STOP_RETRY_TIMER, kShareStopRetryMs);
    return 0;
  }
  // Cleared before the serial is checked: an answer from an earlier share is ignored, yet it must
  // still free the way for the next request.
  m_bKeepLiveBusy = false;
  // A tick of an earlier share has nothing to say to this one.
  if (!m_bSharing || SerialOf(packed) != m_shareSerial) return 0;
  if (packed & kResultAnnounce) {
    if (int(code) == 0) {
      // From the next tick on the worker sends the keep-alive request instead of the announcement.
      m_bAnnouncePending = false;
    } else {
      ZephalDebugLog(ZEPHAL_LOG_WARNING, kTag,
                     "StartScreenShare refused (%d), announced again with the keep-alive",
                     int(code));
    }
    return 0;
  }
  if (!(packed & kResultStop)) return 0;
  m_bStoppedByKeepLive = true;
  // The share ends before the prompt appears, because DoModal holds this method until the user has
  // closed the box.
  OnBnClickedButtonStopSharing();
  ShowKeepLiveStopPrompt(KeepLiveMessage(int(code)));
  return 0;
}

void CQNShareAppletDlg::ShowKeepLiveStopPrompt(const char* message) {
  CMainFrame* frame = CQNWndMgr::GetInstance()->GetMainFrame();
  // Belongs to the main frame, since the applet itself is already hidden by now.
  CTipInfoDlg tip(frame);
  tip.InitDlgInfo(winbase::Utf8ToWide(message).c_str(), L"提示", -1);
  tip.DoModal();
}

// ---- stopping ----

// The local stop never waits for the service: the presenter's screen leaves
// the broadcast at once, and a refused close is sent once more later.
void CQNShareAppletDlg::OnBnClickedButtonStopSharing() {
  ZephalDebugLog(ZEPHAL_LOG_INFO, kTag, "OnBnClickedButtonStopSharing");
  // Several paths lead here, and OnDestroy comes through even after a normal stop; a share that
  // has ended is not closed a second time.
  if (!m_bSharing) return;
  // The retry timer is not in this list because it serves a close that was refused, not the
  // running share.
  for (UINT t : {SHAREAPPLET_AUTOHIDE_TIMER, SHAREAPPLET_SLIDE_TIMER, SHAREAPPLET_TOPMOST_TIMER,
                 SHAREAPPLET_KEEPLIVE_TIMER})
    KillTimer(t);
  m_bAutoHideArmed = false;
  m_bAnnouncePending = false;
  EnableTools(false);
  CloseBoard();
  m_curTool = 0;
  ShowWindow(SW_HIDE);
  CQNVideoView* view = VideoView();
  // While the window is being destroyed the video view and the main frame are left alone.
  // Otherwise the broadcast goes back to the source the view reports.
  if (!m_bDestroying && view) {
    view->EnableScreenBtn();
    view->SwitchVideo(view->GetLiveSrcInfo(), true);
  }
  m_bSharing = false;
  if (!m_bDestroying)
    if (CMainFrame* frame = CQNWndMgr::GetInstance()->GetMainFrame())
      if (frame->m_hWnd) frame->ShowWindow(SW_SHOWNORMAL);

  // The service hears of it from a worker. A window that goes hands the close
  // to the service library, whose teardown accounts for its requests.
  if (m_bDestroying)
    COstrel::stopScreenShare(0);
  else if (m_hWnd) {
    // Counts closes still waiting for an answer; OnKeepLiveResult lowers it again.
    ++m_closesInFlight;
    std::thread(CloseWorker, m_hWnd, m_shareSerial).detach();
  }
  ZephalDebugLog(ZEPHAL_LOG_INFO, kTag, "OnBnClickedButtonStopSharing Success");
}

void CQNShareAppletDlg::SetPreviewImage(const CString& path) {
  m_preview.SetImagePath(path);
  if (m_preview.m_hWnd) m_preview.Invalidate();
}

// ---- tools ----

void CQNShareAppletDlg::SelectTool(int tool) {
  // The tool must be 0 to 3. It indexes these names and the button group below and is also the
  // library's tool type, so all three must keep the same order.
  static const char* const kNames[] = {"OnBnClickedMouse", "OnBnClickedPen", "OnBnClickedRect",
                                       "OnBnClickedDelete"};
  // If the board cannot be opened, the earlier tool, its highlight and the timer stay as they
  // were.
  if (tool != 0 && !OpenBoard()) return;
  if (m_curScreenWBID > 0) ToolCall(tool, 0, kNames[tool]);
  m_curTool = tool;
  // The board lies above every window, so with a drawing tool the timer keeps lifting the applet
  // back over it, or its buttons would be out of reach. Choosing the mouse ends this.
  if (tool == 0)
    KillTimer(SHAREAPPLET_TOPMOST_TIMER);
  else
    SetTimer(SHAREAPPLET_TOPMOST_TIMER, kShareTopMostMs);
  CButtonST* group[] = {&m_btnMouse, &m_btnPen, &m_btnRect, &m_btnDelete};
  for (int i = 0; i < 4; ++i) {
    if (!group[i]->m_hWnd) continue;
    if (i == tool) {
      // A button just clicked has the focus and is painted in its focus colour, so setting the out
      // colour alone would not show the mark at once.
      group[i]->SetColor(CButtonST::BTNST_COLOR_BK_OUT, kShareToolSelected);
      group[i]->SetColor(CButtonST::BTNST_COLOR_BK_FOCUS, kShareToolSelected);
    } else {
      group[i]->SetColor(CButtonST::BTNST_COLOR_BK_OUT, kShareAppletBack);
    }
  }
}

void CQNShareAppletDlg::OnBnClickedMouse() { SelectTool(0); }
void CQNShareAppletDlg::OnBnClickedPen() { SelectTool(1); }
void CQNShareAppletDlg::OnBnClickedRect() { SelectTool(2); }
void CQNShareAppletDlg::OnBnClickedDelete() { SelectTool(3); }

void CQNShareAppletDlg::OnBnClickedClear() {
  if (m_curScreenWBID > 0) ToolCall(WBTOOL_CLEAR, 0, "OnBnClickedClear");
  // The chosen tool stays in use after clearing. Setting a timer that already runs only restarts
  // its interval.
  if (m_curTool != 0) SetTimer(SHAREAPPLET_TOPMOST_TIMER, kShareTopMostMs);
}

// The counterpart of On_MenuCallback: with the flag cleared, HideDockedWindow may slide the applet
// away again.
void CQNShareAppletDlg::OnBnClickedColor() { m_bColorMenuOpen = false; }

LRESULT CQNShareAppletDlg::On_MenuCallback(WPARAM menu, LPARAM lp) {
  ZephalDebugLog(ZEPHAL_LOG_INFO, kTag, "On_MenuCallback wParam = %p, lParam = %ld",
                 reinterpret_cast<void*>(menu), long(lp));
  // Keeps HideDockedWindow from moving the applet away while its menu is open.
  m_bColorMenuOpen = true;
  HMENU popup = reinterpret_cast<HMENU>(menu);
  if (!popup) return 0;
  // Ticks set by command do not exclude each other, so all are removed before the current one is
  // set.
  for (UINT id = ID_SHARE_COLOR_RED; id <= ID_SHARE_COLOR_BLACK; ++id)
    ::CheckMenuItem(popup, id, MF_BYCOMMAND | MF_UNCHECKED);
  UINT marked = m_lastColorCmd ? UINT(m_lastColorCmd) : ID_SHARE_COLOR_RED;
  ::CheckMenuItem(popup, marked, MF_BYCOMMAND | MF_CHECKED);
  return 0;
}

void CQNShareAppletDlg::OnColorCommand(UINT id) {
  // Keeps the index into kMenuColours within the array.
  if (id < ID_SHARE_COLOR_RED || id > ID_SHARE_COLOR_BLACK) return;
  m_lastColorCmd = int(id);
  // Without a board the choice is only remembered, and OpenBoard applies it later.
  if (m_curScreenWBID > 0)
    ToolCall(WBTOOL_COLOR, kMenuColours[id - ID_SHARE_COLOR_RED], "OnColorCommand");
}

// ---- docking and sliding ----

LRESULT CQNShareAppletDlg::OnMovingMessage(WPARAM side, LPARAM rect) {
  // WM_MOVING passes a pointer to the drag rectangle. DockToEdge changes it in place, and
  // returning TRUE makes the system use the changed rectangle.
  OnMoving(UINT(side), reinterpret_cast<LPRECT>(rect));
  return TRUE;
}

void CQNShareAppletDlg::OnMoving(UINT, LPRECT rect) {
  if (rect) DockToEdge(rect);
}

// Snaps the dragged rectangle to a nearby edge, keeping its size, and records the side: 1 top, 2
// bottom, 3 left, 4 right, 0 none. The sides are tested in that order, so in the top left corner
// the top wins. With an edge height of 2, a window 40 high dragged to top 1 ends up from -2 to 38.
void CQNShareAppletDlg::DockToEdge(LPRECT r) {
  int h = r->bottom - r->top, w = r->right - r->left;
  if (r->top <= 1) {
    r->top = -m_edgeHeight;
    r->bottom = h - m_edgeHeight;
    m_dockSide = 1;
  } else if (r->bottom >= m_screenHeight - 1) {
    r->top = m_screenHeight - h;
    r->bottom = m_screenHeight;
    m_dockSide = 2;
  } else if (r->left <= 0) {
    r->left = 0;
    r->right = w;
    m_dockSide = 3;
  } else if (r->right >= m_screenWidth - 1) {
    r->left = m_screenWidth - w;
    r->right = m_screenWidth;
    m_dockSide = 4;
  } else {
    m_dockSide = 0;
    // Away from the edges there is nowhere to hide, so a waiting auto-hide is called off.
    if (m_bAutoHideArmed && KillTimer(SHAREAPPLET_AUTOHIDE_TIMER)) m_bAutoHideArmed = false;
  }
}

LRESULT CQNShareAppletDlg::OnNcHitTest(CPoint pt) {
  LRESULT hit = CDialogEx::OnNcHitTest(pt);
  // Hit tests come with the mouse moving over the window, so touching the strip left at the edge
  // brings the applet back. The flag limits this to once until the auto-hide timer has run out.
  if (m_dockSide != 0 && !m_bAutoHideArmed) {
    SetTimer(SHAREAPPLET_AUTOHIDE_TIMER, kShareAutoHideMs);
    m_bAutoHideArmed = true;
    ShowDockedWindow();
  }
  // Reporting the client area as a caption lets the user drag the applet by its background.
  return hit == HTCLIENT ? HTCAPTION : hit;
}

void CQNShareAppletDlg::StartAutoHide() {
  // Counts as docked at the top wherever the applet was left. If it stands lower, the first step
  // of the showing slide clamps it straight to the top edge.
  m_dockSide = 1;
  SetTimer(SHAREAPPLET_AUTOHIDE_TIMER, kShareFirstAutoHideMs);
  m_bAutoHideArmed = true;
  ShowDockedWindow();
}

void CQNShareAppletDlg::StartSlide(bool hiding) {
  // A slide under way can be turned round, because each step starts from the window's current
  // position and not from a stored one.
  m_bSlidingIn = hiding;
  m_bSlideDone = false;
  SetTimer(SHAREAPPLET_SLIDE_TIMER, kShareSlideMs);
}

void CQNShareAppletDlg::HideDockedWindow() {
  // When the open menu prevents the hiding, the auto-hide timer is already gone; the next hit test
  // over the applet sets it again.
  if (m_dockSide == 0 || m_bColorMenuOpen) return;
  StartSlide(true);
}

void CQNShareAppletDlg::ShowDockedWindow() {
  if (m_dockSide == 0) return;
  StartSlide(false);
}

void CQNShareAppletDlg::SlideStep() {
  CRect r;
  GetWindowRect(&r);
  const int h = r.Height(), w = r.Width();
  const bool vertical = m_dockSide == 1 || m_dockSide == 2;
  // A tenth of the size per tick, so a full slide takes about ten ticks; at least 1, or a very
  // small window would never reach its end.
  const int step = std::max(1, (vertical ? h : w) / 10);
  int x = r.left, y = r.top;
  // Each case moves towards its end and clamps there.
  auto toward = [&](int& v, int end, int delta) {
    v += delta;
    // The test follows the direction of travel, so a value that overshoots, or was past the end
    // from the start, lands exactly on it.
    if ((delta > 0 && v >= end) || (delta < 0 && v <= end)) {
      v = end;
      m_bSlideDone = true;
    }
  };
  if (m_bSlidingIn) {
    switch (m_dockSide) {
      // Hiding at the top steers the bottom edge, because m_frameWidth pixels must stay visible to
      // be touched. With height 40, frame width 4 and top -2, bottom goes 38, 34, 30 and on to 6;
      // the next value, 2, is clamped to 4, leaving y at -36.
      case 1: {
        int bottom = r.bottom;
        toward(bottom, m_frameWidth, -step);
        y = bottom - h;
        break;
      }
      case 2:
        toward(y, m_screenHeight - m_frameWidth, step);
        break;
      case 3: {
        int right = r.right;
        toward(right, m_frameWidth, -step);
        x = right - w;
        break;
      }
      case 4:
        toward(x, m_screenWidth - m_frameWidth, step);
        break;
      // Side 0 comes up when the applet is dragged off its edge during a slide; the slide then
      // ends without moving it.
      default:
        m_bSlideDone = true;
        return;
    }
  } else {
    switch (m_dockSide) {
      case 1:
        toward(y, -m_edgeHeight, step);
        break;
      case 2:
        toward(y, m_screenHeight - h, -step);
        break;
      case 3: {
        int right = r.right;
        // A right edge equal to the width means a left edge of 0, fully in view.
        toward(right, w, step);
        x = right - w;
        break;
      }
      case 4:
        toward(x, m_screenWidth - w, -step);
        break;
      default:
        m_bSlideDone = true;
        return;
    }
  }
  ::SetWindowPos(m_hWnd, HWND_TOPMOST, x, y, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
}

void CQNShareAppletDlg::OnTimer(UINT_PTR id) {
  switch (id) {
    case SHAREAPPLET_AUTOHIDE_TIMER: {
      CRect r;
      GetWindowRect(&r);
      // For an applet from row 100 to 140, pointer rows 90 to 149 still count as inside; the timer
      // then keeps running and asks again at its next tick.
      r.InflateRect(kLeaveSlack, kLeaveSlack);
      POINT pt;
      ::GetCursorPos(&pt);
      if (r.PtInRect(pt)) break;
      KillTimer(SHAREAPPLET_AUTOHIDE_TIMER);
      m_bAutoHideArmed = false;
      HideDockedWindow();
      break;
    }
    case SHAREAPPLET_SLIDE_TIMER:
      // The step that reaches the end only sets the flag; the tick after it removes the timer.
      if (m_bSlideDone)
        KillTimer(SHAREAPPLET_SLIDE_TIMER);
      else
        SlideStep();
      break;
    // Only the stacking order changes: position and size are left out, and the window being
    // presented keeps its activation.
    case SHAREAPPLET_TOPMOST_TIMER:
      ::SetWindowPos(m_hWnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
      break;
    case SHAREAPPLET_KEEPLIVE_TIMER:
      StartScreenSharingKeepLiveThread();
      break;
    case SHAREAPPLET_STOP_RETRY_TIMER:
      // Removed first, so the retry fires a single time.
      KillTimer(SHAREAPPLET_STOP_RETRY_TIMER);
      // A share started since has its own close to come.
      if (!m_bSharing)
        std::thread([] {
          // This answer is logged but not posted, so a second refusal sets no further retry.
          int rc = COstrel::stopScreenShare();
          ZephalDebugLog(ZEPHAL_LOG_INFO, kTag, "stopScreenShare repeated = %d", rc);
        }).detach();
      break;
    default:
      CDialogEx::OnTimer(id);
  }
}

// ---- keys, clicks, painting, the end ----

BOOL CQNShareAppletDlg::PreTranslateMessage(MSG* msg) {
  // Swallowed here because the dialog's own handling of Escape and Enter would cancel or confirm
  // it and so close the applet.
  if (msg->message == WM_KEYDOWN && (msg->wParam == VK_ESCAPE || msg->wParam == VK_RETURN))
    return TRUE;
  // A press on the applet also ends text entry on the document canvas and hides the share link
  // window. Any of these objects may be absent, and the click itself is still passed on.
  if (msg->message == WM_LBUTTONDOWN) {
    CQNWndMgr* mgr = CQNWndMgr::GetInstance();
    if (CQNDocContentView* page = mgr->GetDocContentView())
      if (CCanvasStatic* canvas = page->GetCurrentCanvas()) canvas->EndTextInput();
    if (CQNTitleBtnView* title = mgr->GetTitleBtnView()) title->HideShareLinkDlg();
  }
  return CDialogEx::PreTranslateMessage(msg);
}

void CQNShareAppletDlg::OnPaint() {
  CPaintDC dc(this);
  CRect r;
  GetClientRect(&r);
  dc.FillSolidRect(&r, kShareAppletBack);
}

HBRUSH CQNShareAppletDlg::OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor) {
  // Static texts are white on the applet's background, except for the preview. The brush returned
  // for all controls is a member because the system still uses it after this call.
  if (ctlColor == CTLCOLOR_STATIC && wnd && wnd->GetDlgCtrlID() != IDC_SHARE_PREVIEW) {
    dc->SetTextColor(RGB(255, 255, 255));
    dc->SetBkMode(TRANSPARENT);
  }
  return static_cast<HBRUSH>(m_brushBack.GetSafeHandle());
}

void CQNShareAppletDlg::OnDestroy() {
  ZephalDebugLog(ZEPHAL_LOG_INFO, kTag, "OnDestroy");
  CDialogEx::OnDestroy();
  // Must be set before the stop below, which then leaves the other windows alone and starts no
  // worker that would post to a vanished window.
  m_bDestroying = true;
  OnBnClickedButtonStopSharing();
  m_brushBack.DeleteObject();
  CloseBoard();
  // Comes last, once no board is open any more.
  CDrastelle::unInit();
}
