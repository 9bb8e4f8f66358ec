#include "ChildView.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>

#include "ActorRoles.h"
#include "BFIniFileReader.h"
#include "MainFrame.h"
#include "Ostrel.h"
#include "PathFunctions.h"
#include "PostCall.h"
#include "QNActorView.h"
#include "QNChatView.h"
#include "QNDocContentView.h"
#include "QNDocListView.h"
#include "QNDocViewMgr.h"
#include "QNShareDocMgr.h"
#include "QNVideoView.h"
#include "QNWndMgr.h"
#include "RoomGate.h"
#include "TalvenorApp.h"
#include "ToolsFunction.h"
#include "WndMessages.h"

namespace {

constexpr char kTag[] = "CChildView";
constexpr UINT_PTR kDeviceTimer = 1;
// Looks once a second whether a request has waited past the threshold: a
// service that stopped answering gives no slow reply to count.
constexpr UINT_PTR kServiceTimer = 2;
constexpr UINT kServiceCheckMs = 1000;
constexpr int kDefaultSlowThreshold = 3000;
constexpr int kMaxSlowThreshold = 10 * 60 * 1000;
constexpr size_t kLoggedReplyBytes = 4096;

CQNWndMgr* Mgr() { return CQNWndMgr::GetInstance(); }

// The long push's outage as the status bar is told it: the reconnect
// attempts since it went down, -1 while it is up. Reports come from the
// client's loop and probe threads.
std::mutex g_lpsMutex;
int g_lpsAttempts = -1;
// The session has ended (the broker refused its login): the long push tries
// no more, and nothing says it does.
bool g_lpsEnded = false;

// The messages that carry a reply copy, and which parameter holds it.
struct ReplyMessage {
  UINT message;
  bool inWParam;
};
constexpr ReplyMessage kReplyMessages[] = {
    {WM_ACTORS_LIST_RESULT, true},     {WM_DOC_MARKS_RESULT, false},
    {WM_DOC_TURN_RESULT, false},       {WM_DOC_UPLOAD_RESULT_PICTURE, false},
    {WM_DOC_UPLOAD_RESULT_DOC, false}, {WM_UPDATE_ANSWER_ACTOR_NUM, false},
    {WM_GET_ANSWERS_RESULT, false},    {WM_RECORD_LIST_RESULT, false},
};

bool CarriedInWParam(UINT message) {
  for (const ReplyMessage& m : kReplyMessages)
    if (m.message == message) return m.inWParam;
  return false;
}

// Posts `message` to `to` with a copy of the whole reply; the other
// parameter is `value`. The copy is handed over only when the post went.
void PostReply(CWnd* to, UINT message, WPARAM value, const char* text) {
  const size_t size = std::strlen(text) + 1;
  std::unique_ptr<char[]> copy(new char[size]);
  std::memcpy(copy.get(), text, size);
  const bool inWParam = CarriedInWParam(message);
  LPARAM payload = LPARAM(copy.get());
  BOOL ok = inWParam ? to->PostMessage(message, WPARAM(payload), LPARAM(value))
                     : to->PostMessage(message, value, payload);
  if (ok) copy.release();
}

}  // namespace

namespace {
std::atomic<size_t> g_droppedReplies{0};
}  // namespace

void DropQueuedReplies(CWnd* wnd) {
  for (const ReplyMessage& m : kReplyMessages) {
    MSG msg;
    while (wnd->m_hWnd && ::PeekMessageW(&msg, wnd->m_hWnd, m.message, m.message, PM_REMOVE)) {
      delete[] reinterpret_cast<char*>(m.inWParam ? msg.wParam : msg.lParam);
      ++g_droppedReplies;
    }
  }
}

size_t DroppedReplyCount() { return g_droppedReplies.load(); }

namespace {

// The reply as its log line shows it: secret members blanked first (on the
// whole text, so a cut cannot leave half a secret behind), then cut at a
// character start, with the reply's own length noted when it was cut.
std::string LoggedReply(const char* msg) {
  const size_t length = std::strlen(msg);
  std::string text = OstrelRedactForLog(std::string(msg, length));
  if (text.size() <= kLoggedReplyBytes) return text;
  size_t n = kLoggedReplyBytes;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  text.resize(n);
  return text + "... (" + std::to_string(length) + " bytes)";
}

void LogReply(const char* msg, int ret, int type, int index, int interval) {
  // Redacting a large reply is work for a line nobody writes.
  if (!COstrel::getDebugMode()) return;
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag,
                 "CallBackGetResult(msg = %s, ret = %d, type = %d, index = %d, interval = %d ms)",
                 LoggedReply(msg).c_str(), ret, type, index, interval);
}

// The one-shot gate of the forced exit: the first code of the run is
// forwarded to the frame, shown there; later ones are dropped.
void ForwardForcedExit(int code) {
  CTalvenorApp* app = TheApp();
  if (!app || app->ForcedExitShown.exchange(true)) return;
  CQNWndMgr::ReaderScope scope;
  if (CMainFrame* frame = Mgr()->GetMainFrame()) frame->PostMessage(WM_FORCED_EXIT, 0, code);
}

// A slow reply is logged; the status bar's notice follows the requests
// still waiting (CChildView's service check), which also sees a service
// that gives no reply at all.
void LogSlowReply(int ret, int type, int interval, int threshold) {
  if (interval > threshold)
    ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "TimeOut Error(ret = %d, type = %d, interval = %d ms)",
                   ret, type, interval);
}

void Dispatch(char* msg, int ret, int type, int index) {
  CQNWndMgr* m = Mgr();
  switch (type) {
    case REQUEST_GET_CHAT_HIS_MESSAGE:
      // A failure too: the chat view asks for one page at a time.
      if (CQNChatView* chat = m->GetChatView()) {
        if (ret == 0)
          chat->GetRichEidtMgr()->GetChatHisMessage(msg);
        else
          chat->GetRichEidtMgr()->ChatHisMessageFailed();
      }
      break;
    case REQUEST_GET_ACTORS_LIST:
      if (ret == 0 && index == 0)
        if (CQNActorView* actors = m->GetActorView())
          PostReply(actors, WM_ACTORS_LIST_RESULT, 0, msg);
      break;
    case REQUEST_GET_SHARE_FILE_DETAILS:
      if (index == 0) {
        if (CQNShareDocMgr* docs = CQNShareDocMgr::GetInstance())
          docs->CallBackGetShareFileDetails(msg, ret);
      } else if (index == 1) {
        if (CQNDocListView* list = m->GetDocListView())
          list->CallBackGetShareFileDetailInfo(msg, ret);
      } else if (index == 2) {
        if (CQNDocListView* list = m->GetDocListView()) list->CallBackConversionState(msg, ret);
      }
      break;
    case REQUEST_GET_SHARE_FILE_MARKS:
      if (ret == 0)
        if (CQNDocContentView* page = m->GetDocContentView())
          PostReply(page, WM_DOC_MARKS_RESULT, index, msg);
      break;
    case REQUEST_START_SHARE_FILE:
      // Failures too: the list binds each reply to the request it answers.
      if (index == 1)
        if (CQNDocListView* list = m->GetDocListView()) list->CallBackStartShareFile(msg, ret);
      break;
    case REQUEST_TURN_SHARE_FILE:
      if (ret == 0)
        if (CQNDocContentView* page = m->GetDocContentView())
          PostReply(page, WM_DOC_TURN_RESULT, index, msg);
      break;
    case REQUEST_CLOSE_SHARE_FILE:
      if (CQNDocListView* list = m->GetDocListView()) list->DeleteClosedShareFile(ret);
      break;
    case REQUEST_DELETE_SHARE_FILE:
      if (CQNDocListView* list = m->GetDocListView())
        list->PostMessage(WM_DOC_DELETE_RESULT, WPARAM(ret));
      break;
    case REQUEST_UPLOAD_SHARE_FILE:
      if (index == 0 || index == 1)
        if (CQNDocListView* list = m->GetDocListView())
          PostReply(list, index == 0 ? WM_DOC_UPLOAD_RESULT_PICTURE : WM_DOC_UPLOAD_RESULT_DOC,
                    WPARAM(ret), msg);
      break;
    case REQUEST_START_WEBCAST:
      if (ret == 0)
        if (CQNVideoView* video = m->GetVideoView()) video->PostMessage(WM_START_WEBCAST_SUCCESS);
      break;
    case REQUEST_STOP_WEBCAST:
      if (ret == 0)
        if (CMainFrame* frame = m->GetMainFrame()) frame->PostMessage(WM_STOP_WEBCAST, 0, index);
      break;
    case REQUEST_GET_ANSWERS_CONTENT:
      if (ret == 0)
        if (CQNNavigationBarView* nav = m->GetNavigationBarView())
          PostReply(nav, WM_UPDATE_ANSWER_ACTOR_NUM, 0, msg);
      break;
    case REQUEST_GET_VOTE_ANSWER:
      if (CQNNavigationBarView* nav = m->GetNavigationBarView())
        PostReply(nav, WM_GET_ANSWERS_RESULT, 0, msg);
      break;
    case REQUEST_GET_ROOM_PLAYBACK:
      if (ret == 0)
        if (CQNRecordView* records = m->GetRecordView())
          PostReply(records, WM_RECORD_LIST_RESULT, 0, msg);
      break;
    default:
      break;
  }
}

}  // namespace

void CallBackGetResult(char* msg, int ret, int type, int index, int interval) {
  if (!msg) return;
  LogReply(msg, ret, type, index, interval);
  if (type == REQUEST_MARKS_NOT_SENT) {
    // Found at the login, often before the chat view is made: the library
    // keeps the count, and the view takes it now or as it is made.
    delete[] msg;
    CQNChatView::TellMarksNotSent();
    return;
  }
  {
    CQNWndMgr::ReaderScope scope;
    CMainFrame* frame = Mgr()->GetMainFrame();
    if (!frame) {
      delete[] msg;
      return;
    }
    if (ret == 1002 || ret == 3011) {
      delete[] msg;
      ForwardForcedExit(ret);
      return;
    }
    if (ret == 1 || ret == 9)
      ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag,
                     "CallBackGetResult NO_NETWORK or NO_CONNECT_SERVER ret = %d", ret);
    CChildView* view = frame->GetChildView();
    CQNStatusBarView* status = Mgr()->GetStatusBarView();
    if (view && view->m_hWnd && status) {
      LogSlowReply(ret, type, interval, view->GetSlowReplyThreshold());
      Dispatch(msg, ret, type, index);
    }
  }
  delete[] msg;
}

void ReceivedCustomUserMsg(std::vector<char*>* messages) {
  if (!messages) return;
  for (char* text : *messages) {
    // The gate reads the sender from the envelope and hands on only what is
    // within the room's bounds; the panes then decide on the sender's rights.
    roomgate::CustomPush push;
    if (!roomgate::AdmitCustomPush(text, &push)) continue;
    CQNWndMgr::ReaderScope scope;
    if (push.kind == 2) {
      if (CQNDocViewMgr* docs = CQNDocViewMgr::GetInstance())
        docs->RecvCustomDocMsg(std::move(push.map), push.sender);
    } else if (push.kind == 3) {
      if (CQNDocViewMgr* docs = CQNDocViewMgr::GetInstance())
        docs->RecvCustomDrawMsg(push.content.c_str(), push.sender);
    } else if (push.kind == 4) {
      if (CQNChatView* chat = Mgr()->GetChatView())
        chat->GetRichEidtMgr()->OnCustomChatControl(std::move(push.map), push.sender);
    }
  }
}

// What the pushes carried while they were away is fetched from the
// service's own queries: the broker keeps it for a while only, and a
// restarted broker has none of it. The room's lines (received lines show
// only while live, and so do those caught up with), the members and their
// count, the conversion of a document uploaded here, the marks of the page
// shown.
void RefetchAfterPushGap() {
  CQNWndMgr* m = Mgr();
  CQNVideoView* video = m->GetVideoView();
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "RefetchAfterPushGap");
  if (video && video->IsStartVideo())
    if (CQNChatView* chat = m->GetChatView()) chat->PostMessage(WM_CHAT_HISTORY_REQUEST, 1);
  if (m->GetActorView()) COstrel::getActorsList(0);
  if (CQNDocListView* list = m->GetDocListView())
    PostCall(list->GetSafeHwnd(), [] {
      if (CQNDocListView* l = Mgr()->GetDocListView()) l->AskConversionState();
    });
  if (CQNDocContentView* page = m->GetDocContentView())
    PostCall(page->GetSafeHwnd(), [] {
      if (CQNDocContentView* p = Mgr()->GetDocContentView()) p->FetchShownPageMarksAgain();
    });
}

void ZephalFatalException(int code) {
  ZephalDebugLog(ZEPHAL_LOG_ERROR, kTag, "ZephalFatalException code = %d", code);
  if (code == 1) {
    std::lock_guard<std::mutex> lock(g_lpsMutex);
    g_lpsEnded = true;
    g_lpsAttempts = -1;
    CQNWndMgr::ReaderScope scope;
    if (CQNStatusBarView* bar = Mgr()->GetStatusBarView())
      bar->PostMessage(WM_LINK_STATE, CQNStatusBarView::kLinkPush, -1);
  }
  if (code == 1 || code == 2) ForwardForcedExit(code == 1 ? 1011 : 1999);
}

void ZephalLPSChangeStatus(int status) {
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "ZephalLPSChangeStatus status = %d", status);
  int attempts = -1;
  bool back = false;
  // 2 comes at the drop and again at each reconnect attempt; 1 once the
  // room's pushes flow again. Posted under the lock: a report racing the
  // session's end never lands after it.
  std::unique_lock<std::mutex> lock(g_lpsMutex);
  if (g_lpsEnded) return;
  if (status == 2) {
    attempts = g_lpsAttempts = g_lpsAttempts < 0 ? 0 : g_lpsAttempts + 1;
  } else if (status == 1) {
    back = g_lpsAttempts >= 0;
    g_lpsAttempts = -1;
    if (!back) return;
  } else {
    return;
  }
  CQNWndMgr::ReaderScope scope;
  if (CQNStatusBarView* bar = Mgr()->GetStatusBarView())
    bar->PostMessage(WM_LINK_STATE, CQNStatusBarView::kLinkPush, back ? -1 : attempts);
  lock.unlock();
  if (back) RefetchAfterPushGap();
}

BEGIN_MESSAGE_MAP(CChildView, CWnd)
ON_WM_CREATE()
ON_WM_SIZE()
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_TIMER()
ON_WM_DESTROY()
END_MESSAGE_MAP()

CChildView::CChildView()
    : m_pDocContentView(nullptr),
      m_hDevNotify(nullptr),
      m_leftShown(true),
      m_rightShown(true),
      m_sideWidth(300),
      m_slowThreshold(kDefaultSlowThreshold),
      m_serviceFault(SERVICE_LINK_UP) {}

CChildView::~CChildView() {
  if (m_hDevNotify) UnregisterDeviceNotification(m_hDevNotify);
  OnDestroyPageView();
  for (CWnd* pane : {static_cast<CWnd*>(&m_sideView), static_cast<CWnd*>(&m_thumbnailView),
                     static_cast<CWnd*>(&m_navigationBar), static_cast<CWnd*>(&m_statusBar),
                     static_cast<CWnd*>(&m_videoDocView), static_cast<CWnd*>(&m_titleView)})
    if (pane->m_hWnd) pane->DestroyWindow();
  if (m_hWnd) DestroyWindow();
}

void CChildView::OnDestroy() {
  // The panes inside this view go with it. Those that receive replies leave
  // the registry first, so the hub posts them nothing more, and the replies
  // already queued for them are freed.
  CQNWndMgr* m = Mgr();
  for (CWnd* pane :
       std::initializer_list<CWnd*>{m->GetActorView(), m->GetDocContentView(), m->GetDocListView(),
                                    m->GetNavigationBarView(), m->GetRecordView()}) {
    if (!pane || !pane->m_hWnd || !::IsChild(m_hWnd, pane->m_hWnd)) continue;
    CQNWndMgr::Withdraw(pane);
    DropQueuedReplies(pane);
  }
  // The page view goes before the other children: it deletes itself with
  // its window, and the pointer must not outlive it.
  OnDestroyPageView();
  CWnd::OnDestroy();
}

void CChildView::OnDestroyPageView() {
  CQNDocContentView* page = m_pDocContentView;
  m_pDocContentView = nullptr;
  if (!page) return;
  if (page->m_hWnd)
    page->DestroyWindow();  // deletes it
  else
    delete page;  // its window was never made
}

BOOL CChildView::PreCreateWindow(CREATESTRUCT& cs) {
  if (!CWnd::PreCreateWindow(cs)) return FALSE;
  cs.dwExStyle |= WS_EX_CLIENTEDGE;
  cs.style &= ~WS_BORDER;
  cs.lpszClass =
      AfxRegisterWndClass(CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS, ::LoadCursorW(nullptr, IDC_ARROW),
                          reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1), nullptr);
  return TRUE;
}

int CChildView::OnCreate(LPCREATESTRUCT cs) {
  if (CWnd::OnCreate(cs) == -1) return -1;
  SetWindowLongW(m_hWnd, GWL_EXSTYLE, 0);
  m_sideWidth = 300;
  {
    std::lock_guard<std::mutex> lock(g_lpsMutex);
    g_lpsAttempts = -1;
    g_lpsEnded = false;
  }
  CreatePanes();
  ReadSlowReplyThreshold((GetExeDirectory() + L"config\\config.ini").c_str());
  SetTimer(kServiceTimer, kServiceCheckMs, nullptr);
  return 0;
}

void CChildView::ReadSlowReplyThreshold(const CString& iniPath) {
  // Up to ten minutes: a request the service has not answered by then is
  // more than slow.
  m_slowThreshold = CBFIniFileReader(iniPath).ReadInt(L"MsgRecvTimeOut", L"MsgTimeOut",
                                                      kDefaultSlowThreshold, 0, kMaxSlowThreshold);
}

void CChildView::RegisterDeviceNotification() {
  DEV_BROADCAST_DEVICEINTERFACE filter{};
  filter.dbcc_size = sizeof filter;
  filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
  filter.dbcc_classguid = GUID_DEVINTERFACE_USB_DEVICE;
  m_hDevNotify = ::RegisterDeviceNotification(m_hWnd, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
}

void CChildView::CreatePanes() {
  RegisterDeviceNotification();
  // The room's assistants are those its participant list names as such,
  // never whoever a pushed message claims to be; the list is the current
  // room's, also after a change of room.
  SetRoomAssistantQuery(
      [](const std::string& uid) { return QueryActorRole(uid) == kActorRoleAssistant; });
  COstrel::SetReceivedCustomUserMsg(ReceivedCustomUserMsg);
  COstrel::setGetResultCallBack(CallBackGetResult);
  COstrel::SetZephalFatalException(ZephalFatalException);
  COstrel::SetZephalLPSChangeStatus(ZephalLPSChangeStatus);
  // A session reset before the panes came (its user gone) ends the run
  // the same way as a fatal push failure.
  if (const char* user = COstrel::getUserName(); !user || !*user) ForwardForcedExit(1999);

  const DWORD style = WS_CHILD | WS_VISIBLE | WS_BORDER;
  struct Pane {
    CWnd* wnd;
    UINT id;
  };
  for (Pane p :
       {Pane{&m_sideView, IDC_PANE_SIDE}, Pane{&m_videoDocView, IDC_PANE_VIDEO_DOC},
        Pane{&m_titleView, IDC_PANE_TITLE}, Pane{&m_statusBar, IDC_PANE_STATUS},
        Pane{&m_navigationBar, IDC_PANE_NAVIGATION}, Pane{&m_thumbnailView, IDC_PANE_THUMBNAIL}}) {
    BOOL ok;
    if (p.id == IDC_PANE_TITLE)
      ok = m_titleView.Create(AfxRegisterWndClass(CS_DBLCLKS), L"", style, CRect(), this, p.id);
    else if (p.id == IDC_PANE_NAVIGATION)
      ok = m_navigationBar.Create(AfxRegisterWndClass(0, ::LoadCursorW(nullptr, IDC_ARROW)), L"",
                                  style, CRect(), this, p.id);
    else if (p.id == IDC_PANE_STATUS)
      ok = m_statusBar.CreatePane(this, p.id, CRect(), style);
    else if (p.id == IDC_PANE_SIDE)
      ok = m_sideView.CreatePane(this, p.id, CRect(), style);
    else if (p.id == IDC_PANE_THUMBNAIL)
      ok = m_thumbnailView.CreatePane(this, p.id, CRect(), style);
    else
      ok = static_cast<CFlatColorPane*>(p.wnd)->CreatePane(this, p.id, CRect(), style);
    if (!ok) return;
  }
  m_pDocContentView = new CQNDocContentView;
  if (m_pDocContentView->CreatePane(this, IDC_PANE_PAGE, CRect(), style))
    m_pDocContentView->CreateScrollBars();
  else
    OnDestroyPageView();
}

namespace {
// The title bar on top, the status bar's band below, the left column's
// width and the thumbnail panel's gaps beside the columns.
constexpr int kTitleHeight = 50, kStatusBand = 40, kLeftColumn = 250, kThumbnailGap = 3;
}  // namespace

CRect CChildView::PageRect(const CRect& c) const {
  return CRect(m_leftShown ? c.left + kLeftColumn : c.left, c.top + kTitleHeight,
               m_rightShown ? c.right - m_sideWidth : c.right, c.bottom - 231);
}

CRect CChildView::ThumbnailRect(const CRect& c) const {
  return CRect(m_leftShown ? c.left + kLeftColumn + kThumbnailGap : c.left, c.bottom - 231,
               m_rightShown ? c.right - kThumbnailGap - m_sideWidth : c.right,
               c.bottom - kStatusBand);
}

CSize CChildView::LeastClientSize() const {
  return CSize(
      kLeftColumn + kThumbnailGap + CQNThumbnailView::LeastWidth() + kThumbnailGap + m_sideWidth,
      kTitleHeight + CQNVideoDocListView::LeastHeight() + kStatusBand);
}

void CChildView::OnSize(UINT type, int cx, int cy) {
  CWnd::OnSize(type, cx, cy);
  RecalcLayout();
}

void CChildView::RecalcLayout() {
  CRect c;
  GetClientRect(&c);
  auto place = [](CWnd* w, const CRect& r) {
    if (w && w->m_hWnd) w->MoveWindow(r, TRUE);
  };
  place(&m_titleView, CRect(c.left, c.top, c.right, c.top + kTitleHeight));
  place(&m_videoDocView,
        CRect(c.left, c.top + kTitleHeight, c.left + kLeftColumn, c.bottom - kStatusBand));
  place(&m_statusBar, CRect(c.left, c.bottom - 37, c.right, c.bottom));
  place(&m_navigationBar, CRect(c.right - 300, c.top + 53, c.right, c.top + 117));
  place(&m_thumbnailView, ThumbnailRect(c));
  place(&m_sideView, CRect(c.right - m_sideWidth, c.top + 120, c.right, c.bottom - kStatusBand));
  if (m_pDocContentView && m_pDocContentView->m_hWnd) {
    // The page fits the view's new size: the view's rectangle is taken
    // anew, holding no scroll-bar strip of the old size.
    m_pDocContentView->SetLayoutDirty();
    place(m_pDocContentView, PageRect(c));
    m_pDocContentView->UpdateCanvasLayout();
  }
}

void CChildView::OnPaint() {
  CPaintDC dc(this);
  CRect rc;
  GetClientRect(&rc);
  dc.FillSolidRect(&rc, RGB(25, 29, 34));
}

void CChildView::ShowLeftPanel(bool show) {
  m_leftShown = show;
  if (m_videoDocView.m_hWnd) m_videoDocView.ShowWindow(show ? SW_SHOW : SW_HIDE);
  MoveSideEdges(true);
}

void CChildView::ShowRightPanel(bool show) {
  m_rightShown = show;
  for (CWnd* pane : {static_cast<CWnd*>(&m_navigationBar), static_cast<CWnd*>(&m_sideView)})
    if (pane->m_hWnd) pane->ShowWindow(show ? SW_SHOW : SW_HIDE);
  MoveSideEdges(false);
}

void CChildView::MoveSideEdges(bool left) {
  CRect c;
  GetClientRect(&c);
  // Only the edge on the changed side moves; the other keeps its place.
  auto moved = [&](CWnd* pane, const CRect& target) {
    CRect r;
    pane->GetWindowRect(&r);
    ScreenToClient(&r);
    (left ? r.left : r.right) = left ? target.left : target.right;
    return r;
  };
  if (m_pDocContentView && m_pDocContentView->m_hWnd) {
    CRect r = moved(m_pDocContentView, PageRect(c));
    if (left)
      m_pDocContentView->ExpandRectForScrollBars(r);
    else
      m_pDocContentView->ExpandRectForHorzScrollBar(r);
    m_pDocContentView->MoveWindow(r, TRUE);
    m_pDocContentView->UpdateCanvasLayout();
  }
  if (m_thumbnailView.m_hWnd)
    m_thumbnailView.MoveWindow(moved(&m_thumbnailView, ThumbnailRect(c)), TRUE);
}

namespace {

bool KeyHeld(int key) { return (::GetKeyState(key) & 0x8000) != 0; }

}  // namespace

// Any edit control (a mark's text box on the canvas, an edit of a pane) or
// one of the chat's rich edits. The page keys then belong to the field: an
// "e" typed into a text mark must not wipe the page, an arrow must move the
// caret.
bool CChildView::FocusTakesTyping() {
  CQNChatView* chat = Mgr()->GetChatView();
  HWND focus = ::GetFocus();
  if (!focus) return false;
  if (chat) {
    CQNRichEidtMgr* edits = chat->GetRichEidtMgr();
    if (focus == edits->GetSendEditHwnd() || focus == edits->GetRecvEdit()->m_hWnd) return true;
  }
  wchar_t name[32] = {};
  ::GetClassNameW(focus, name, int(std::size(name)));
  if (::wcscasecmp(name, L"Edit") == 0 || ::wcsncasecmp(name, L"RichEdit", 8) == 0) return true;
  // Edit controls of other kinds say so the way the dialog manager asks.
  return (::SendMessageW(focus, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL) != 0;
}

BOOL CChildView::PreTranslateMessage(MSG* msg) {
  CQNChatView* chat = Mgr()->GetChatView();
  if (msg->message == WM_KEYDOWN) {
    const UINT key = UINT(msg->wParam);
    if (key == VK_ESCAPE) return TRUE;
    CQNDocMarkView* marks = Mgr()->GetDocMarkView();
    if ((key == VK_LEFT || key == VK_RIGHT || key == 'E') && marks && !KeyHeld(VK_CONTROL) &&
        !KeyHeld(VK_MENU) && !FocusTakesTyping()) {
      if (key == VK_LEFT) marks->OnPicPrevButtonClick();
      if (key == VK_RIGHT) marks->OnPicNextButtonClick();
      if (key == 'E') marks->OnPicClearButtonClick();
    }
    // A text field with the focus copies, pastes and cuts itself (the chat's
    // own edits have had the key from the chat view already); elsewhere the
    // keys serve the chat input.
    if ((key == 'C' || key == 'V' || key == 'X') && KeyHeld(VK_CONTROL) && !FocusTakesTyping()) {
      if (chat) chat->GetRichEidtMgr()->OnEditShortcut(msg);
      return TRUE;
    }
  } else if (msg->message == WM_LBUTTONDOWN) {
    // A click on the page itself is the canvas's own (it commits with the
    // text tool); a click in the open text box places the caret there.
    if (m_pDocContentView)
      if (CCanvasStatic* canvas = m_pDocContentView->GetCurrentCanvas(); canvas && canvas->m_hWnd) {
        CRect area;
        canvas->GetWindowRect(&area);
        CPoint at(GET_X_LPARAM(msg->lParam), GET_Y_LPARAM(msg->lParam));
        ::ClientToScreen(msg->hwnd, &at);
        if (!area.PtInRect(at)) canvas->EndTextInput();
      }
    m_titleView.GetBtnView()->HideShareLinkDlg();
  } else if (msg->message == WM_MOUSEMOVE && m_thumbnailView.m_hWnd) {
    CRect r;
    m_thumbnailView.GetWindowRect(&r);
    CPoint pt;
    ::GetCursorPos(&pt);
    if (!r.PtInRect(pt)) m_thumbnailView.RequestMarkViewActivation();
  }
  return CWnd::PreTranslateMessage(msg);
}

LRESULT CChildView::WindowProc(UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_DEVICECHANGE) {
    // A burst of changes leads to one re-enumeration.
    if (wp == DBT_DEVICEARRIVAL) SetTimer(kDeviceTimer, 3000, nullptr);
    if (wp == DBT_DEVICEREMOVECOMPLETE) SetTimer(kDeviceTimer, 1000, nullptr);
  }
  return CWnd::WindowProc(msg, wp, lp);
}

void CChildView::CheckServiceLink() {
  // The outcome of the last exchange tells an outage and its cause, the
  // first answer its end; a request waiting past the threshold tells a
  // service that stopped answering before any exchange has ended.
  int fault = COstrel::getServiceLinkFault();
  if (fault == SERVICE_LINK_UP && COstrel::getLongestPendingRequestMs() > m_slowThreshold)
    fault = SERVICE_LINK_TIMED_OUT;
  if (fault == m_serviceFault) return;
  m_serviceFault = fault;
  static constexpr const char* kWords[] = {"up", "cannot be reached", "certificate not trusted",
                                           "answers with errors", "does not answer in time"};
  ZephalDebugLog(fault ? ZEPHAL_LOG_WARNING : ZEPHAL_LOG_INFO, kTag, "CheckServiceLink service %s",
                 fault >= 0 && fault < int(std::size(kWords)) ? kWords[fault] : "down");
  if (fault)
    m_statusBar.SetLinkDown(CQNStatusBarView::kLinkService, fault);
  else
    m_statusBar.SetLinkUp(CQNStatusBarView::kLinkService);
}

void CChildView::OnTimer(UINT_PTR id) {
  if (id == kServiceTimer) return CheckServiceLink();
  if (id != kDeviceTimer) return CWnd::OnTimer(id);
  KillTimer(kDeviceTimer);
  if (CVideoSettingDlg* settings = m_titleView.GetBtnView()->GetVideoSettingDlg(); settings->m_hWnd)
    settings->ReInitDevice();
  if (CQNVideoView* video = Mgr()->GetVideoView())
    if (CVideoCameraDlg* camera = video->GetVideoCameraDlg(); camera->m_hWnd)
      camera->ReInitDevice();
}
