#include "QNChatView.h"

#include <cstring>
#include <memory>

#include "ActorRoles.h"
#include "MainFrame.h"
#include "Ostrel.h"
#include "PathFunctions.h"
#include "QNActorView.h"
#include "QNFaceSelDlg.h"
#include "QNWndMgr.h"
#include "RoomBounds.h"
#include "ToolsFunction.h"
#include "UiFont.h"
#include "WndMessages.h"
#include "winbase/clock.h"
#include "winbase/codepage.h"

namespace {

constexpr char kTag[] = "CQNChatView";
const COLORREF kBackground = RGB(0x26, 0x2B, 0x30);
const COLORREF kBand = RGB(0x19, 0x1D, 0x22);
constexpr size_t kMaxSendUnits = size_t(PushLimit(PushKind::ChatLine, PushField::Characters));
constexpr size_t kTextTypeBytes = 255;
constexpr wchar_t kSendFailed[] = L"消息发送失败";

size_t Utf16Units(const std::wstring& text) {
  size_t n = 0;
  for (wchar_t c : text) n += static_cast<uint32_t>(c) > 0xFFFF ? 2 : 1;
  return n;
}

// True when the main frame refused the action because the broadcast is not
// live (it shows its dialog itself).
bool RefusedNotLive() {
  CMainFrame* frame = CQNWndMgr::GetInstance()->GetMainFrame();
  return frame && frame->CheckWebCastNotStarted();
}

}  // namespace

BEGIN_MESSAGE_MAP(CQNChatView, CWnd)
ON_WM_CREATE()
ON_WM_SIZE()
ON_WM_SHOWWINDOW()
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_DESTROY()
ON_WM_TIMER()
ON_MESSAGE(WM_CHAT_SHOW_MESSAGE, OnShowRecvMessage)
ON_MESSAGE(WM_CHAT_LOAD_DATA_FINISH, OnLoadDataFinish)
ON_MESSAGE(WM_FACE_DLG_SEL, OnFaceDlgSel)
ON_MESSAGE(WM_CHAT_MUTE_STATE, OnMuteStateNotice)
ON_MESSAGE(WM_CHAT_HISTORY_REPLY, OnHistoryReply)
ON_MESSAGE(WM_CHAT_HISTORY_REQUEST, OnHistoryRequest)
ON_MESSAGE(WM_CHAT_SEND_FAILED, OnSendFailed)
ON_MESSAGE(WM_CHAT_SEND_STATE, OnSendState)
ON_MESSAGE(WM_CHAT_MARKS_NOT_SENT, OnMarksNotSent)
ON_MESSAGE(WM_CHAT_DELETE_MESSAGE, OnChatDeleteMessage)
ON_MESSAGE(WM_CHAT_USER_MUTE, OnChatUserMute)
ON_MESSAGE(WM_CHAT_USER_KICK, OnChatUserKick)
ON_BN_CLICKED(IDC_CHAT_SEND_BUTTON & 0xFFFF, OnSendButtonClick)
ON_BN_CLICKED(IDC_CHAT_MUTE_BUTTON & 0xFFFF, OnMuteButtonClick)
END_MESSAGE_MAP()

CQNChatView::CQNChatView() : m_tipDlg(nullptr) {}

CQNChatView::~CQNChatView() {
  if (m_hWnd) DestroyWindow();
}

BOOL CQNChatView::PreCreateWindow(CREATESTRUCT& cs) {
  if (!CWnd::PreCreateWindow(cs)) return FALSE;
  if (!cs.lpszClass)
    cs.lpszClass = AfxRegisterWndClass(CS_DBLCLKS, ::LoadCursorW(nullptr, IDC_ARROW));
  return TRUE;
}

int CQNChatView::OnCreate(LPCREATESTRUCT cs) {
  if (CWnd::OnCreate(cs) == -1) return -1;
  SetWindowLongW(m_hWnd, GWL_EXSTYLE, 0);
  CQNWndMgr::GetInstance()->SetChatView(this);
  m_brush.CreateSolidBrush(kBackground);
  CreateUiFont(m_font, 20);
  // The chat library opens its store on a thread of its own while the
  // controls are made; the room's session, below, is its first use.
  m_chatMessage.Init();
  m_chatStarted = true;

  m_chatBtnView.Create(AfxRegisterWndClass(0, ::LoadCursorW(nullptr, IDC_ARROW)), L"",
                       WS_CHILD | WS_VISIBLE | WS_BORDER, CRect(), this, IDC_CHAT_BTN_VIEW);
  m_btnSend.Create(L"发送", WS_CHILD | WS_VISIBLE, CRect(), this, IDC_CHAT_SEND_BUTTON);
  m_btnSend.SetFont(m_font);
  m_btnSend.SetIcon(IDI_CHAT_SEND_HOVER, IDI_CHAT_SEND_NORMAL);
  for (BYTE which : {CButtonST::BTNST_COLOR_BK_IN, CButtonST::BTNST_COLOR_BK_OUT,
                     CButtonST::BTNST_COLOR_BK_FOCUS})
    m_btnSend.SetColor(which, kBackground);
  for (BYTE which : {CButtonST::BTNST_COLOR_FG_IN, CButtonST::BTNST_COLOR_FG_OUT,
                     CButtonST::BTNST_COLOR_FG_FOCUS})
    m_btnSend.SetColor(which, RGB(255, 255, 255));
  m_btnMute.Create(L"", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, CRect(), this, IDC_CHAT_MUTE_BUTTON);
  m_btnMute.SetBitmaps(IDB_CHAT_MUTE_OFF);
  if (m_tipDlg.Create(IDD_CHAT_TIP_MSG_DLG, this)) m_tipDlg.ShowWindow(SW_HIDE);
  m_richEditMgr.CreateEdits(this);
  m_balloon.Create(this);
  m_chatMessage.CreateBridge(this);
  m_chatMessage.InitGroupChat(COstrel::getUserRoomID());
  // The room's chat is there: what was said before the presenter came is
  // asked for once the panes that take the service's replies are all made.
  PostMessage(WM_CHAT_HISTORY_REQUEST);
  // What was told of marks before the view was there.
  PostMessage(WM_CHAT_MARKS_NOT_SENT);
  return 0;
}

void CQNChatView::OnDestroy() {
  // The bridge's library goes first: nothing arrives for a view that goes.
  if (m_chatStarted) {
    m_chatStarted = false;
    m_chatMessage.UnInit();
  }
  CQNWndMgr::Withdraw(this);
  // What was posted and not taken yet is freed with the view.
  MSG msg;
  while (::PeekMessageW(&msg, m_hWnd, WM_CHAT_SHOW_MESSAGE, WM_CHAT_SHOW_MESSAGE, PM_REMOVE))
    delete reinterpret_cast<ChatMsgInfo*>(msg.lParam);
  while (::PeekMessageW(&msg, m_hWnd, WM_CHAT_MUTE_STATE, WM_CHAT_MUTE_STATE, PM_REMOVE))
    delete reinterpret_cast<ChatMuteNotice*>(msg.lParam);
  while (::PeekMessageW(&msg, m_hWnd, WM_CHAT_HISTORY_REPLY, WM_CHAT_HISTORY_REPLY, PM_REMOVE))
    delete[] reinterpret_cast<char*>(msg.lParam);
  while (::PeekMessageW(&msg, m_hWnd, WM_CHAT_SEND_STATE, WM_CHAT_SEND_STATE, PM_REMOVE))
    delete reinterpret_cast<ChatSendState*>(msg.lParam);
  for (UINT action :
       {UINT(WM_CHAT_DELETE_MESSAGE), UINT(WM_CHAT_USER_MUTE), UINT(WM_CHAT_USER_KICK)})
    while (::PeekMessageW(&msg, m_hWnd, action, action, PM_REMOVE)) {
      delete[] reinterpret_cast<char*>(msg.wParam);
      delete[] reinterpret_cast<char*>(msg.lParam);
    }
  if (m_tipDlg.m_hWnd) m_tipDlg.DestroyWindow();
  CWnd::OnDestroy();
}

void CQNChatView::OnSize(UINT type, int cx, int cy) {
  CWnd::OnSize(type, cx, cy);
  CRect c;
  GetClientRect(&c);
  const CRect input = m_richEditMgr.Layout(c);
  if (m_btnMute.m_hWnd) m_btnMute.MoveWindow(input.left + 5, input.bottom + 19, 66, 12);
  if (m_btnSend.m_hWnd) m_btnSend.MoveWindow(c.right - 82, input.bottom + 13, 72, 31);
  if (m_chatBtnView.m_hWnd) m_chatBtnView.MoveWindow(c.left + 10, c.bottom - 188, 25, 45);
  MoveNewMessageTip();
  if (m_btnSend.m_hWnd) m_btnSend.SetWindowText(L"发送");
}

void CQNChatView::OnPaint() {
  CPaintDC dc(this);
  CRect c;
  GetClientRect(&c);
  dc.FillSolidRect(&c, kBackground);
  CRect band(c.left, c.bottom - 194, c.right, c.bottom - 191);
  dc.FillSolidRect(&band, kBand);
}

BOOL CQNChatView::PreTranslateMessage(MSG* msg) {
  // A press in the input box gives it the keys (the host window of the UI
  // layer moves only its own inner focus).
  if (msg->message == WM_LBUTTONDOWN && msg->hwnd == m_richEditMgr.GetSendEditHwnd() &&
      ::GetFocus() != msg->hwnd)
    ::SetFocus(msg->hwnd);
  if (msg->message == WM_KEYDOWN) {
    const UINT key = UINT(msg->wParam);
    if (key == VK_RETURN) {
      OnSendButtonClick();
      return TRUE;
    }
    if (key == VK_ESCAPE) return TRUE;
    if (::GetKeyState(VK_CONTROL) & 0x8000) {
      if (key == 'C' || key == 'V' || key == 'X') {
        m_richEditMgr.OnEditShortcut(msg);
        return TRUE;
      }
      if (key == 'A' || key == 'F' || key == 'Y' || key == 'Z') return TRUE;
    }
  }
  return CWnd::PreTranslateMessage(msg);
}

void CQNChatView::ShowBalloon(const wchar_t* text) {
  if (!m_balloon.m_hWnd || !m_btnSend.m_hWnd) return;
  CRect r;
  m_btnSend.GetWindowRect(&r);
  CPoint pt = r.CenterPoint();
  m_balloon.ShowHelpTooltip(&pt, text);
}

void CQNChatView::OnSendButtonClick() {
  if (RefusedNotLive()) return;
  const std::wstring text = m_richEditMgr.GetSendText();
  if (text.empty()) return ShowBalloon(L"请输入消息内容");
  if (Utf16Units(text) > kMaxSendUnits) return ShowBalloon(L"文字长度不应超过255！");
  m_richEditMgr.ClearInput();
  // The face picker, still open, would cover the line now sent.
  if (CQNFaceSelDlg* faces = m_chatBtnView.GetFaceDlg()) faces->Close();
  // The line shows as waiting until the service has taken it.
  PostSendText(text, "", ShowOwnMessage(1, text, ChatMsgInfo::kSendWaiting));
  m_richEditMgr.SetInputFocus();
}

void CQNChatView::PostSendText(const std::wstring& text, const char* textType,
                               const std::wstring& msgId) {
  if (!m_chatMessage.m_hWnd) return;
  auto order = std::make_unique<ChatSendOrder>();
  order->text = winbase::WideToUtf8(text);
  order->textType = std::string(textType ? textType : "").substr(0, kTextTypeBytes - 1);
  order->msgId = winbase::WideToUtf8(msgId);
  if (m_chatMessage.PostMessage(WM_CHAT_SEND_TEXT, 0, LPARAM(order.get()))) order.release();
}

void CQNChatView::PostResendLine(const std::wstring& msgId) {
  if (!m_chatMessage.m_hWnd || msgId.empty()) return;
  auto order = std::make_unique<ChatSendOrder>();
  order->msgId = winbase::WideToUtf8(msgId);
  order->resend = true;
  if (m_chatMessage.PostMessage(WM_CHAT_SEND_TEXT, 0, LPARAM(order.get()))) order.release();
}

std::wstring CQNChatView::ShowOwnMessage(int msgType, const std::wstring& text, int sendState,
                                         const std::wstring& msgId) {
  if (text.empty()) return std::wstring();
  auto info = std::make_unique<ChatMsgInfo>();
  const char* name = COstrel::getUserName();
  const char* uid = COstrel::getUid();
  info->nickname = winbase::Utf8ToWide(name ? name : "");
  info->uid = winbase::Utf8ToWide(uid ? uid : "");
  info->role = 1;
  info->msgType = msgType;
  info->text = text;
  if (msgId.empty()) {
    std::vector<char> id(10240);
    MakeUniqueId(uid ? uid : "", id.data(), id.size());
    info->msgId = winbase::Utf8ToWide(id.data());
  } else {
    info->msgId = msgId;
  }
  info->time = ChatLineTimeNow();
  info->sendState = sendState;
  std::wstring shownId = info->msgId;
  if (PostMessage(WM_CHAT_SHOW_MESSAGE, 0, LPARAM(info.get()))) info.release();
  return shownId;
}

void CQNChatView::QueueReceivedLine(std::unique_ptr<ChatMsgInfo> line) {
  // No record rides on the wake-up: the view takes what waits.
  // A queue full of others' posts refuses the wake-up: the timer, which is
  // no post, wakes the view instead.
  if (m_lineQueue.Push(std::move(line)) && m_hWnd && !PostMessage(WM_CHAT_SHOW_MESSAGE, 0, 0))
    SetTimer(kWaitingLinesTimer, 1, nullptr);
}

LRESULT CQNChatView::OnShowRecvMessage(WPARAM, LPARAM lp) {
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "OnShowRecvMessage");
  std::unique_ptr<ChatMsgInfo> info(reinterpret_cast<ChatMsgInfo*>(lp));
  if (info && info->sendState != ChatMsgInfo::kSendNone)
    ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "OnShowRecvMessage own line msgId = %s, sendState = %d",
                   winbase::WideToUtf8(info->msgId).c_str(), info->sendState);
  if (info)
    m_richEditMgr.AddMsgToLocal(*info);
  else if (GetInputState() && m_hWnd)
    // Keys and clicks go first: the lines come by the timer, which waits
    // for them, and no more wake-ups are posted ahead of them meanwhile.
    SetTimer(kWaitingLinesTimer, 1, nullptr);
  else
    TakeWaitingLines();
  return 0;
}

void CQNChatView::TakeWaitingLines() {
  ChatLineQueue::Batch batch = m_lineQueue.Take(GetTickCount64());
  if (batch.droppedInSecond)
    ZephalDebugLog(ZEPHAL_LOG_WARNING, kTag, "chat lines dropped in the last second = %zu",
                   batch.droppedInSecond);
  if (!batch.lines.empty()) {
    const std::string newest = winbase::WideToUtf8(batch.lines.back().msgId);
    const size_t count = batch.lines.size();
    m_richEditMgr.AddMsgsToLocal(std::move(batch.lines), std::move(batch.leftOut),
                                 batch.leftOutCount);
    ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "TakeWaitingLines lines = %zu, newest = %s", count,
                   newest.c_str());
  }
  if (!m_hWnd) return;
  if (batch.retryMs)
    SetTimer(kWaitingLinesTimer, batch.retryMs, nullptr);
  else
    KillTimer(kWaitingLinesTimer);
}

void CQNChatView::OnTimer(UINT_PTR id) {
  if (id != kWaitingLinesTimer) return CWnd::OnTimer(id);
  KillTimer(kWaitingLinesTimer);
  TakeWaitingLines();
}

LRESULT CQNChatView::OnLoadDataFinish(WPARAM state, LPARAM) {
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "OnLoadDataFinish state = %d", int(state));
  if (state == 1) m_richEditMgr.LoadHisMessageFirst();
  return 0;
}

LRESULT CQNChatView::OnFaceDlgSel(WPARAM, LPARAM) {
  const std::wstring path = m_chatBtnView.GetChosenFacePath();
  if (path.empty()) return 0;
  const int index = int(std::wcstol(GetFileTitle(path.c_str()).c_str(), nullptr, 10));
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "OnFaceDlgSel nIndex = %d, filename = %s", index,
                 winbase::WideToUtf8(path).c_str());
  m_richEditMgr.InsertFace(index, path);
  m_richEditMgr.SetInputFocus();
  return 0;
}

LRESULT CQNChatView::OnMuteStateNotice(WPARAM, LPARAM lp) {
  std::unique_ptr<ChatMuteNotice> notice(reinterpret_cast<ChatMuteNotice*>(lp));
  if (!notice) return 0;
  // Only the service itself or an assistant may open or close the chat.
  if (IsTrustedChatSender(winbase::WideToUtf8(notice->senderId))) UpdateMuteState(notice->open);
  return 0;
}

// wParam 1: the long push is back after an outage, the lines said
// meanwhile are caught up with.
LRESULT CQNChatView::OnHistoryRequest(WPARAM catchUp, LPARAM) {
  if (catchUp == 1) {
    m_richEditMgr.RequestCatchUp();
    return 0;
  }
  m_richEditMgr.RequestFirstHistoryPage();
  return 0;
}

LRESULT CQNChatView::OnHistoryReply(WPARAM, LPARAM lp) {
  std::unique_ptr<char[]> text(reinterpret_cast<char*>(lp));
  m_richEditMgr.OnHistoryReply(text.get());
  return 0;
}

LRESULT CQNChatView::OnSendFailed(WPARAM, LPARAM) {
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "OnSendFailed");
  ShowOwnMessage(7, kSendFailed);
  return 0;
}

void CQNChatView::TellMarksNotSent() {
  CQNWndMgr::ReaderScope scope;
  if (CQNChatView* view = CQNWndMgr::GetInstance()->GetChatView())
    if (view->m_hWnd) view->PostMessage(WM_CHAT_MARKS_NOT_SENT);
}

LRESULT CQNChatView::OnMarksNotSent(WPARAM, LPARAM) {
  const int count = COstrel::takeMarksNotSent();
  if (count <= 0) return 0;
  ZephalDebugLog(ZEPHAL_LOG_WARNING, kTag, "OnMarksNotSent count = %d", count);
  ShowOwnMessage(7, L"上次未发出的 " + std::to_wstring(count) +
                        L" 笔标注已无法发送（属于其他直播间或已超过一天）");
  return 0;
}

LRESULT CQNChatView::OnSendState(WPARAM state, LPARAM posted) {
  std::unique_ptr<ChatSendState> send(reinterpret_cast<ChatSendState*>(posted));
  if (!send) return 0;
  const std::wstring id = winbase::Utf8ToWide(send->msgId);
  const bool shown = m_richEditMgr.GetRecvEdit()->SetLineSendState(id, int(state));
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "OnSendState msgId = %s, state = %d, shown = %d",
                 send->msgId.c_str(), int(state), shown ? 1 : 0);
  // An earlier run's line that can no longer go by itself shows as refused,
  // to be sent again by hand.
  if (!shown && int(state) == ChatMsgInfo::kSendRefused && !send->text.empty())
    ShowOwnMessage(1, send->text, ChatMsgInfo::kSendRefused, id);
  return 0;
}

LRESULT CQNChatView::OnChatDeleteMessage(WPARAM id, LPARAM name) {
  return OnChatControlAction(WM_CHAT_DELETE_MESSAGE, id, name);
}

LRESULT CQNChatView::OnChatUserMute(WPARAM uid, LPARAM name) {
  return OnChatControlAction(WM_CHAT_USER_MUTE, uid, name);
}

LRESULT CQNChatView::OnChatUserKick(WPARAM uid, LPARAM name) {
  return OnChatControlAction(WM_CHAT_USER_KICK, uid, name);
}

LRESULT CQNChatView::OnChatControlAction(UINT message, WPARAM first, LPARAM second) {
  // The copies are ours; the second (a name) comes with "tmute" and "kick"
  // only. The sender was checked as the action came in.
  std::unique_ptr<char[]> id(reinterpret_cast<char*>(first));
  std::unique_ptr<char[]> name(reinterpret_cast<char*>(second));
  if (!id || !id[0]) return 0;
  const std::wstring wid = winbase::Utf8ToWide(id.get());
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "OnChatControlAction message = %u, id = %s, second = %d",
                 message, id.get(), name ? 1 : 0);
  CQNWndMgr* mgr = CQNWndMgr::GetInstance();
  switch (message) {
    case WM_CHAT_DELETE_MESSAGE:
      m_richEditMgr.DeleteMessage(wid);
      break;
    case WM_CHAT_USER_MUTE:
      // As the presenter's own mute: the line's buttons and the list's row.
      mgr->NotifyMuteChanged(wid, name != nullptr);
      break;
    case WM_CHAT_USER_KICK:
      if (CQNActorView* actors = mgr->GetActorView()) {
        if (name)
          actors->RemoveKickedActor(wid);
        else
          actors->AllowKickedActor(wid);
      }
      break;
    default:
      break;
  }
  return 0;
}

void CQNChatView::SetMuteBitmap(bool muted) {
  if (m_btnMute.m_hWnd) {
    m_btnMute.SetBitmaps(muted ? IDB_CHAT_MUTE_ON : IDB_CHAT_MUTE_OFF);
    m_btnMute.Invalidate();
  }
}

void CQNChatView::OnMuteButtonClick() {
  if (RefusedNotLive()) return;
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "OnMuteButtonClick m_muteState = %d",
                 int(m_muteState.load()));
  const bool muted = !m_muteState.load();
  SetMuteBitmap(muted);
  m_muteState = muted;
  COstrel::groupMsgState(muted, 0);
}

void CQNChatView::UpdateMuteState(bool state) {
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "UpdateMuteState state = %d", int(state));
  if (state == m_muteState.load()) return;
  SetMuteBitmap(state);
  m_muteState = state;
}

void CQNChatView::ReInitChat() {
  m_chatMessage.UnInit();
  m_chatMessage.Init();
  m_chatMessage.InitGroupChat(COstrel::getUserRoomID());
  m_chatStarted = true;
  // A new broadcast of the same room keeps the chat as it is shown, with
  // the older pages the presenter loaded. Another room's chat starts empty,
  // with that room's first page.
  if (m_richEditMgr.ShowsHistoryOf(COstrel::getUserRoomID())) return;
  m_richEditMgr.ClearMessages();
  m_richEditMgr.RequestFirstHistoryPage();
}

void CQNChatView::ShowNewMessageTip(bool show) {
  // The tip points into the view: while another tab covers it (the view
  // hidden), lines arriving leave the tip to show when the view comes back.
  m_tipWanted = show;
  // Lines arrive while the teacher types: the tip leaves the keyboard where it is.
  if (m_tipDlg.m_hWnd)
    m_tipDlg.ShowWindow(show && m_hWnd && IsWindowVisible() ? SW_SHOWNOACTIVATE : SW_HIDE);
}

void CQNChatView::OnShowWindow(BOOL show, UINT status) {
  CWnd::OnShowWindow(show, status);
  CWnd* parent = GetParent();
  const bool onScreen = show && (!parent || parent->IsWindowVisible());
  if (m_tipDlg.m_hWnd) m_tipDlg.ShowWindow(m_tipWanted && onScreen ? SW_SHOWNOACTIVATE : SW_HIDE);
}

void CQNChatView::MoveNewMessageTip() {
  if (!m_tipDlg.m_hWnd || !m_hWnd) return;
  CRect w;
  GetWindowRect(&w);
  m_tipDlg.MoveWindow(w.left + 110, w.bottom - 200, 100, 25);
}

void CQNChatView::HideChatView() {
  ShowWindow(SW_HIDE);
  if (m_tipDlg.m_hWnd) m_tipDlg.ShowWindow(SW_HIDE);
}

void CQNChatView::ClearMessages() { m_richEditMgr.ClearMessages(); }
