/*
 * Builds the frame around one client view and then reacts to timers, system commands and messages.
 * The panes are not held here: handlers fetch them from CQNWndMgr when needed and cope with a null
 * one. Stopping a live takes two steps: CloseMainFrame asks the service to stop and returns, and
 * the clean-up is done in OnStopWebCastResult, chosen by the index in its message. A new room is
 * likewise requested by NewRoomAfterStop and taken later by TakeNewRoom. The paths that end the
 * run stop the video and the recording before they call loginlink::CloseLogin.
 */
#include "MainFrame.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "LoginLink.h"
#include "MediaFileList.h"
#include "Ostrel.h"
#include "PathFunctions.h"
#include "QNActorView.h"
#include "QNChatView.h"
#include "QNDocContentView.h"
#include "QNDocListView.h"
#include "QNDocViewMgr.h"
#include "QNShareDocMgr.h"
#include "QNDocPanes.h"
#include "QNNavigationBarView.h"
#include "QNTitleView.h"
#include "QNVideoView.h"
#include "QNWndMgr.h"
#include "TalvenorApp.h"
#include "TipCreateDlg.h"
#include "TipInfoDlg.h"
#include "ToolsFunction.h"
#include "WndMessages.h"

namespace {

constexpr char kTag[] = "CMainFrame";
constexpr wchar_t kCaption[] = L"维墨直播客户端";
constexpr UINT_PTR kOnlineTimer = 1;
constexpr UINT_PTR kResumeTimer = 2;
constexpr UINT_PTR kDeferredTimer = 3;
// After the frame has painted: long enough that the panes' first paints,
// which come after the frame's own, are done, and the user's first input is
// not held up by this work.
constexpr UINT kDeferredDelayMs = 500;
// Answers to a new room after a stop: wParam 1 when one was got.
constexpr UINT kNewRoomResettingMessage = WM_APP + 321;
constexpr UINT kNewRoomKeepingMessage = WM_APP + 322;

CQNWndMgr* Mgr() { return CQNWndMgr::GetInstance(); }

// True for a room launch or a LoginKind of 2. Such a run tries to resume when the frame is
// created, is not asked about replay on closing, and after a stop with index 0 runs the base init
// again where other runs request a new room.
bool RoomLaunchOrSafeLogin() {
  CTalvenorApp* app = TheApp();
  return app && (app->RoomLaunchMode || app->LoginKind == 2);
}

bool RoomLaunch() {
  CTalvenorApp* app = TheApp();
  return app && app->RoomLaunchMode;
}

// Null or non-numeric text gives 0, which the callers take as no broadcast to resume.
int CountTimeSeconds() {
  const char* text = COstrel::getCountTime();
  return text ? std::atoi(text) : 0;
}

}  // namespace

BEGIN_MESSAGE_MAP(CMainFrame, CFrameWnd)
ON_WM_CREATE()
ON_WM_SETFOCUS()
ON_WM_TIMER()
ON_WM_SYSCOMMAND()
ON_WM_SIZE()
ON_WM_GETMINMAXINFO()
ON_MESSAGE(WM_FORCED_EXIT, OnForcedExit)
ON_MESSAGE(WM_UPDATE_ROOM_TOPIC, OnUpdateRoomTopic)
ON_MESSAGE(WM_STOP_WEBCAST, OnStopWebCastResult)
ON_MESSAGE(kNewRoomResettingMessage, OnNewRoomResetting)
ON_MESSAGE(kNewRoomKeepingMessage, OnNewRoomKeeping)
END_MESSAGE_MAP()

CMainFrame::CMainFrame()
    : m_hIcon(::LoadIconW(AfxGetResourceHandle(), MAKEINTRESOURCEW(IDI_MAIN_FRAME))) {}

// PostNcDestroy is empty, so destroying the window does not delete this object, and the destructor
// has to take down whatever windows are left. The dialog and the client view go before the frame,
// while the members behind them are still whole.
CMainFrame::~CMainFrame() {
  if (m_hWnd) KillTimer(kOnlineTimer);
  CQNWndMgr::ReleaseInstance();
  CQNDocViewMgr::ReleaseInstance();
  CQNShareDocMgr::ReleaseInstance();
  if (m_createDlg.m_hWnd) m_createDlg.DestroyWindow();
  if (m_wndView.m_hWnd) m_wndView.DestroyWindow();
  if (m_hWnd) DestroyWindow();
}

BOOL CMainFrame::PreCreateWindow(CREATESTRUCT& cs) {
  if (!CFrameWnd::PreCreateWindow(cs)) return FALSE;
  // Of the style asked for, only the visible bit is kept.
  cs.style = WS_CAPTION | FWS_ADDTOTITLE | (cs.style & WS_VISIBLE);
  cs.dwExStyle &= ~WS_EX_CLIENTEDGE;
  cs.lpszClass = AfxRegisterWndClass(0);
  cs.hMenu = nullptr;
  cs.lpszName = kCaption;
  // Only a default width brings in the base rectangle; a caller that gives its own width keeps its
  // own position and size.
  if (cs.cx == CW_USEDEFAULT) {
    // Made where it shows, at its base size: its panes are laid out once.
    const CRect base = CQNTitleView::BaseFrameRect();
    cs.x = base.left;
    cs.y = base.top;
    cs.cx = base.Width();
    cs.cy = base.Height();
  }
  return TRUE;
}

int CMainFrame::OnCreate(LPCREATESTRUCT cs) {
  SetWindowText(kCaption);
  if (CFrameWnd::OnCreate(cs) == -1) return -1;
  ModifyStyle(0, WS_SYSMENU | WS_MINIMIZEBOX);
  // Registered before the client view is created, so code run by that creation can already find
  // the frame through the manager.
  Mgr()->SetMainFrame(this);
  if (m_hIcon) {
    SetIcon(m_hIcon, TRUE);
    SetIcon(m_hIcon, FALSE);
  }
  CRect client;
  GetClientRect(&client);
  if (!m_wndView.Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE | WS_BORDER, client, this,
                        kFirstPaneId))
    return -1;
  // The title view draws the title bar: no caption, border or system menu.
  SetWindowLongW(m_hWnd, GWL_STYLE, 0);
  SetWindowLongW(m_hWnd, GWL_EXSTYLE, 0);
  // Windows applies changed style bits to the frame only with SWP_FRAMECHANGED; the other flags
  // leave position, size, z-order and activation alone.
  SetWindowPos(nullptr, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  {
    CQNWndMgr::ReaderScope scope;
    if (CQNVideoView* video = Mgr()->GetVideoView()) video->InitVideoLive();
  }
  if (CQNShareDocMgr* docs = CQNShareDocMgr::GetInstance()) docs->ShowSharingDocInfo();
  // A one-shot timer, killed at its first tick in OnTimer. Going through the timer lets the rest
  // of the creation finish before the video starts.
  if (RoomLaunchOrSafeLogin()) SetTimer(kResumeTimer, 1, nullptr);
  // Online time is counted every 30 seconds until a forced exit or the destructor kills the timer.
  SetTimer(kOnlineTimer, 30000, nullptr);
  m_createDlg.Create(CCreateWebCastDlg::IDD, this);
  return 0;
}

BOOL CMainFrame::OnCmdMsg(UINT id, int code, WPARAM wp, LPARAM lp, LRESULT* result) {
  // The client view has first call on a command; the frame sees only what it leaves unhandled.
  if (m_wndView.m_hWnd && m_wndView.OnCmdMsg(id, code, wp, lp, result)) return TRUE;
  return CFrameWnd::OnCmdMsg(id, code, wp, lp, result);
}

void CMainFrame::OnSize(UINT type, int cx, int cy) {
  CFrameWnd::OnSize(type, cx, cy);
  // The client view covers the whole client area, whatever the frame's
  // border became.
  if (m_wndView.m_hWnd) m_wndView.MoveWindow(0, 0, cx, cy, TRUE);
}

// The frame is no smaller than the least size of its client view's layout
// (and of its border, whatever that is): the desktop is told so, and sizes
// below it are refused.
void CMainFrame::OnGetMinMaxInfo(MINMAXINFO* info) {
  CFrameWnd::OnGetMinMaxInfo(info);
  // Windows also sends this message before OnCreate has made the client view; the default limits
  // stand then.
  if (!info || !m_wndView.m_hWnd) return;
  CRect window, client;
  GetWindowRect(&window);
  GetClientRect(&client);
  const CSize least = m_wndView.LeastClientSize();
  // Window size less client size is the border. With a least client width of 1000, a window 1216
  // wide and a client 1200 wide, the limit is 1016; without a border it is 1000 itself.
  info->ptMinTrackSize.x = least.cx + window.Width() - client.Width();
  info->ptMinTrackSize.y = least.cy + window.Height() - client.Height();
}

void CMainFrame::OnSetFocus(CWnd*) {
  if (m_wndView.m_hWnd) m_wndView.SetFocus();
}

void CMainFrame::CreateDeferredSoon() { SetTimer(kDeferredTimer, kDeferredDelayMs, nullptr); }

void CMainFrame::OnTimer(UINT_PTR id) {
  if (id == kDeferredTimer) {
    // Killed before the work, so that a message loop run inside it cannot let the timer start it a
    // second time.
    KillTimer(kDeferredTimer);
    CQNVideoView::DeferShareApplet(false);
    CQNWndMgr::ReaderScope scope;
    if (CQNVideoView* video = Mgr()->GetVideoView()) video->CreateShareApplet();
  } else if (id == kOnlineTimer) {
    COstrel::countOnlineTime(nullptr, nullptr, 0);
  } else if (id == kResumeTimer) {
    KillTimer(kResumeTimer);
    // Read at the tick and not when the timer was set, so the video starts from the current count.
    // With 0 there is nothing to resume and the tick does no more.
    int seconds = CountTimeSeconds();
    ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "m_totalTime = %d", seconds);
    CQNWndMgr::ReaderScope scope;
    if (CQNVideoView* video = Mgr()->GetVideoView(); video && seconds > 0)
      video->StartSecondLiveVideo(seconds);
  }
  CFrameWnd::OnTimer(id);
}

void CMainFrame::OnSysCommand(UINT id, LPARAM lParam) {
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "OnSysCommand nID = 0x%x", id);
  // Windows uses the low four bits of the command for itself: 0xF012, sent when the caption is
  // dragged, becomes 0xF010, which is SC_MOVE.
  const UINT command = id & 0xFFF0;
  if (command != SC_MINIMIZE) ShowWindow(SW_RESTORE);
  // Returning here keeps the close from the default handling, which would go on to close the
  // window whatever the user answers to the questions.
  if (command == SC_CLOSE) {
    CloseMainFrame();
    return;
  }
  CFrameWnd::OnSysCommand(id, lParam);
}

// Refusing either question leaves the run going. If a live is running and the user chose to end
// it, this only asks the service to stop and returns with the frame still open. Otherwise the run
// is ended here, with no stopWebCast call.
void CMainFrame::CloseMainFrame() {
  ShowWindow(SW_RESTORE);
  CQNVideoView* video = Mgr()->GetVideoView();
  if (!video) return;
  const bool live = video->IsStartVideo();
  CTipInfoDlg ask(this);
  ask.InitDlgInfo(L"您确定退出直播间？", L"提示", live ? 4 : 0);
  if (ask.DoModal() != IDOK) return;
  if (live && ask.GetEndLiveCheck()) {
    if (RoomLaunchOrSafeLogin()) {
      COstrel::stopWebCast(2, true);
      return;
    }
    CTipInfoDlg replay(this);
    replay.InitDlgInfo(L"您即将结束直播，请确认是否允许回看？", L"提示", 5);
    if (replay.DoModal() != IDOK) return;
    COstrel::stopWebCast(2, replay.GetReplayChoice());
    return;
  }
  // The rows come from the media dialog, and SavePlaylist skips a dialog without a window, so this
  // has to precede the end of the run.
  SavePlaylist();
  ShowWindow(SW_HIDE);
  video->StopLiveVideo();
  video->StopScreenRecord();
  if (loginlink::Exists()) loginlink::CloseLogin();
}

void CMainFrame::SavePlaylist() {
  CQNVideoView* video = Mgr()->GetVideoView();
  if (!video) return;
  CVideoDocDlg* media = video->GetVideoDocDlg();
  if (!media || !media->m_hWnd) return;
  std::vector<std::string> files;
  media->GetFileList(files);
  SaveMediaFileList(files, media->GetPlaylistPath());
}

// Acts on 1002, 3011, 1011 and 1999 and ignores any other code. 1011 and 1999 share the
// login-failed text. 3011 ends the run only while a live is started.
LRESULT CMainFrame::OnForcedExit(WPARAM, LPARAM code) {
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "acount online time ret = %d", int(code));
  const bool fatal = code == 1011 || code == 1999;
  if (code != 1002 && code != 3011 && !fatal) return 0;
  CQNVideoView* video = Mgr()->GetVideoView();
  if (!loginlink::Exists() || !video) return 0;
  CTalvenorApp* app = TheApp();
  if (code == 3011 && !video->IsStartVideo()) {
    // Nothing was pushed: the run goes on, and a later forced exit may
    // still end it.
    if (app) app->ForcedExitShown = false;
    return 0;
  }
  ShowWindow(SW_SHOWDEFAULT);
  // The modal box below pumps messages, so the timer and the actors' refresh are stopped first;
  // otherwise they would go on working behind it.
  KillTimer(kOnlineTimer);
  if (CQNActorView* actors = Mgr()->GetActorView()) actors->StopActorsListRefresh();
  CTipInfoDlg box(this);
  // Looked up before the box is shown, so it is the dialog already open that gets disabled and not
  // the box itself.
  if (CDialog* popup = GetPopupDialog(); popup && popup->m_hWnd && !(app && app->LoginKind == 2))
    popup->EnableWindow(FALSE);
  const wchar_t* text = code == 1002   ? L"您的账号在其他地方登录，程序退出！"
                        : code == 3011 ? L"直播已结束，程序退出！"
                                       : L"登录失败！";
  box.InitDlgInfo(text, L"提示", -1);
  box.DoModal();
  video->StopLiveVideo();
  video->StopScreenRecord();
  ShowWindow(SW_HIDE);
  loginlink::CloseLogin();
  return 0;
}

LRESULT CMainFrame::OnUpdateRoomTopic(WPARAM, LPARAM) {
  if (m_createDlg.m_hWnd) m_createDlg.CloseCreate();
  // Undoes the disabling done when the live-room dialog was opened.
  EnableWindow(TRUE);
  if (CQNActorView* actors = Mgr()->GetActorView()) actors->StartActorsListRefresh();
  if (RoomLaunch())
    if (CQNTitleView* title = Mgr()->GetTitleView()) {
      // The converted buffer belongs to this method and is freed once the title view has been
      // given the text; a null result shows as an empty topic.
      wchar_t* topic = AnsiToWide(COstrel::getRoomTopic());
      title->SetRoomTopic(topic ? topic : L"");
      delete[] topic;
    }
  if (CQNChatView* chat = Mgr()->GetChatView()) chat->ReInitChat();
  if (CQNShareDocMgr* docs = CQNShareDocMgr::GetInstance()) docs->ShowSharingDocInfo();
  return 0;
}

int CMainFrame::IsWebCastOpenning() {
  int seconds = CountTimeSeconds();
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "IsWebCastOpenning m_totalTime = %d", seconds);
  if (seconds <= 0) return 0;
  CTipCreateDlg box(this);
  box.DoModal();
  const int r = box.GetResult();
  // A box result of 0 becomes 3, because 0 from this method means that nothing is running and
  // would let OpenCreateWebCast go ahead.
  return r == 1 ? 1 : r == 2 ? 2 : 3;
}

// On 3 nothing happens and the frame stays enabled. On 0 and 1 the frame is disabled while the
// modeless dialog is up, so the user cannot work in both; OnUpdateRoomTopic enables it again. The
// flag tells the dialog whether a running live has to be ended, and is set before the dialog is
// shown.
void CMainFrame::OpenCreateWebCast() {
  int r = IsWebCastOpenning();
  if (r == 2) {
    ResumeWebCast();
    return;
  }
  if ((r == 0 || r == 1) && m_createDlg.m_hWnd) {
    EnableWindow(FALSE);
    m_createDlg.m_stopVideoFlag = r == 0 ? CCreateWebCastDlg::StartMode::NoLiveRunning
                                         : CCreateWebCastDlg::StartMode::EndRunningLive;
    m_createDlg.ShowForCreate();
  }
}

// Asks nothing about a running broadcast and leaves m_stopVideoFlag as it was last set, for
// example to NewRoomFetched by TakeNewRoom.
void CMainFrame::ShowCreateWebCastDlg() {
  if (!m_createDlg.m_hWnd) return;
  EnableWindow(FALSE);
  m_createDlg.FocusTitle();
  m_createDlg.ResetCreateBusy();
  m_createDlg.ShowForCreate();
}

void CMainFrame::ShowRoomInfoDlg() {
  if (!m_createDlg.m_hWnd) return;
  EnableWindow(FALSE);
  m_createDlg.ShowForCreate();
  m_createDlg.ShowRoomInfo();
}

// Uses the same one-shot timer as OnCreate, so both ways of resuming run the same code in OnTimer.
void CMainFrame::ResumeWebCast() {
  SetTimer(kResumeTimer, 1, nullptr);
  if (CQNActorView* actors = Mgr()->GetActorView()) actors->StartActorsListRefresh();
}

void CMainFrame::ResetRoomInfoDefaults() {
  CTalvenorApp* app = TheApp();
  if (!loginlink::Exists() || !app) return;
  app->LoginParams.title = L"直播标题";
  app->LoginParams.introduce = L"直播简介";
  if (CQNTitleView* title = Mgr()->GetTitleView())
    title->SetRoomTopic(app->LoginParams.title.c_str());
}

// The answer's wParam carries only success or failure, so the choice made here travels in the
// message number: each of the two messages has a handler that passes its own fixed value to
// TakeNewRoom.
void CMainFrame::NewRoomAfterStop(bool resetDefaults) {
  loginlink::RequestLiveRoom(true, m_hWnd,
                             resetDefaults ? kNewRoomResettingMessage : kNewRoomKeepingMessage);
}

LRESULT CMainFrame::OnNewRoomResetting(WPARAM ok, LPARAM) {
  TakeNewRoom(ok != 0, true);
  return 0;
}

LRESULT CMainFrame::OnNewRoomKeeping(WPARAM ok, LPARAM) {
  TakeNewRoom(ok != 0, false);
  return 0;
}

// On failure the room texts and the start mode stay as they were, but the dialog is told in either
// case. On success the mode is set first, so it is in place when the dialog takes the room.
void CMainFrame::TakeNewRoom(bool ok, bool resetDefaults) {
  if (ok) {
    if (resetDefaults) ResetRoomInfoDefaults();
    m_createDlg.m_stopVideoFlag = CCreateWebCastDlg::StartMode::NewRoomFetched;
  }
  m_createDlg.TakeNewRoom(ok);
}

// Index 2 ends the run, 1 requests a new room and keeps the room texts, and 0 brings the panes
// back to idle and prepares the next live in the same frame. Any other index only stops the screen
// recording.
LRESULT CMainFrame::OnStopWebCastResult(WPARAM, LPARAM index) {
  CQNVideoView* video = Mgr()->GetVideoView();
  if (!loginlink::Exists() || !video) return 0;
  video->StopScreenRecord();
  if (index == 2) {
    SavePlaylist();
    ShowWindow(SW_HIDE);
    if (!RoomLaunch()) ResetRoomInfoDefaults();
    video->StopLiveVideo();
    loginlink::CloseLogin();
  } else if (index == 1) {
    NewRoomAfterStop(false);
  } else if (index == 0) {
    if (CQNDocMarkView* marks = Mgr()->GetDocMarkView()) marks->ResetPageInfo();
    video->ResetStopState();
    // Posted, so the video view handles it only after this handler has gone back to the message
    // loop or something in it pumps messages.
    video->PostMessage(WM_HIDE_VIDEO_SHADE);
    if (CQNDocListView* list = Mgr()->GetDocListView()) list->ResetList();
    if (CQNActorView* actors = Mgr()->GetActorView()) actors->StopActorsListRefresh();
    if (!RoomLaunch())
      if (CQNChatView* chat = Mgr()->GetChatView()) chat->ClearMessages();
    if (CQNDocContentView* page = Mgr()->GetDocContentView()) page->ResetContent();
    // A sheet of the ended live stops and its statistics close.
    if (CQNNavigationBarView* nav = Mgr()->GetNavigationBarView()) nav->OnLiveStopped();
    if (RoomLaunchOrSafeLogin()) {
      COstrel::ResetLongPushState();
      loginlink::StartBaseInit();
    } else {
      NewRoomAfterStop(true);
    }
  }
  return 0;
}

void CMainFrame::ShowLeftPanel(bool show) { m_wndView.ShowLeftPanel(show); }

// The new-message tip is dropped whether the panel is being shown or hidden.
void CMainFrame::ShowRightPanel(bool show) {
  m_wndView.ShowRightPanel(show);
  if (CQNChatView* chat = Mgr()->GetChatView()) chat->ShowNewMessageTip(false);
}

// True means that the caller should not go on, and the user has already been told why. False
// covers a started live, but also a room launch and a frame without a video view, where no prompt
// is shown.
bool CMainFrame::CheckWebCastNotStarted() {
  CQNVideoView* video = Mgr()->GetVideoView();
  if (!video || video->IsStartVideo() || RoomLaunch()) return false;
  ShowTipPrompt(this, L"直播未开始，不可操作！");
  return true;
}
