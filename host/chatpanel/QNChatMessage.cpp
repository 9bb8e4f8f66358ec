#include "QNChatMessage.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "ActorRoles.h"
#include "ChatEmojiText.h"
#include "Ostrel.h"
#include "QNChatView.h"
#include "QNVideoView.h"
#include "QNWndMgr.h"
#include "RoomGate.h"
#include "ToolsFunction.h"
#include "WndMessages.h"
#include "winbase/clock.h"
#include "winbase/codepage.h"

namespace {

constexpr char kTag[] = "CQNChatMessage";

std::wstring ExtValue(const char* extension, const char* key) {
  if (!extension || !*extension) return L"";
  FlatMap map;
  ParseJsonToMap(extension, &map);
  auto it = map.find(key);
  return it == map.end() ? L"" : winbase::Utf8ToWide(it->second);
}

bool IsOwnUid(const char* uid) {
  const char* self = COstrel::getUid();
  return uid && self && std::strcmp(uid, self) == 0;
}

// Tells the chat view that a line of the presenter's did not go out.
void PostSendFailed() {
  CQNWndMgr::ReaderScope scope;
  if (CQNChatView* view = CQNWndMgr::GetInstance()->GetChatView())
    if (view->m_hWnd) view->PostMessage(WM_CHAT_SEND_FAILED);
}

// Tells the chat view how the send of its line `msgId` stands; `text`, for
// a refused line of the room open now, shows it when no line does yet.
void PostSendState(const std::string& msgId, int state, const std::wstring& text = L"") {
  if (msgId.empty()) return;
  CQNWndMgr::ReaderScope scope;
  CQNChatView* view = CQNWndMgr::GetInstance()->GetChatView();
  if (!view || !view->m_hWnd) return;
  auto posted = std::make_unique<ChatSendState>();
  posted->msgId = msgId;
  posted->text = text;
  if (view->PostMessage(WM_CHAT_SEND_STATE, WPARAM(state), LPARAM(posted.get()))) posted.release();
}

}  // namespace

std::wstring ChatLineTimeNow() {
  SYSTEMTIME st{};
  ::GetLocalTime(&st);
  wchar_t buf[8];
  std::swprintf(buf, 8, L"%02d:%02d", st.wHour, st.wMinute);
  return buf;
}

BEGIN_MESSAGE_MAP(CQNChatMessage, CWnd)
ON_MESSAGE(WM_CHAT_SEND_TEXT, OnSendText)
ON_WM_DESTROY()
END_MESSAGE_MAP()

// A send still running uses this object: it ends first.
CQNChatMessage::~CQNChatMessage() { JoinSends(true); }

void CQNChatMessage::OnDestroy() {
  // Lines posted and not taken yet are not sent; their orders go here.
  MSG msg;
  while (::PeekMessageW(&msg, m_hWnd, WM_CHAT_SEND_TEXT, WM_CHAT_SEND_TEXT, PM_REMOVE))
    delete reinterpret_cast<ChatSendOrder*>(msg.lParam);
  CWnd::OnDestroy();
}

BOOL CQNChatMessage::CreateBridge(CWnd* parent) {
  return Create(AfxRegisterWndClass(0), L"", WS_CHILD, CRect(0, 0, 0, 0), parent,
                IDC_CHAT_MESSAGE_BRIDGE);
}

void CQNChatMessage::Init() {
  CQuibrel::SetdidReceivedMsg(ReceivedMsg);
  CQuibrel::SetdidMsgHasChanged(MsgChanged);
  CQuibrel::SetdidChatDiskWritable(StoreWritable);
  CQuibrel::Init();
}

void CQNChatMessage::UnInit() {
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "UnInit, sends running = %zu", RunningSends());
  JoinSends(true);
  CQuibrel::UnInit();
}

size_t CQNChatMessage::RunningSends() {
  std::lock_guard<std::mutex> lock(m_sendMutex);
  return m_sendQueue.size() + (m_senderRunning || m_sender.joinable() ? 1 : 0);
}

void CQNChatMessage::StartSend(ChatSendOrder order) {
  JoinSends(false);
  std::lock_guard<std::mutex> lock(m_sendMutex);
  m_sendQueue.push_back(std::move(order));
  if (m_senderRunning) return;
  m_senderRunning = true;
  m_sender = std::thread([this] { RunSends(); });
}

void CQNChatMessage::RunSends() {
  // One line at a time: the library takes them in this order, and the room
  // reads them so. A line the service does not answer for comes back at
  // once (the library sends it again), so the next one waits no longer.
  std::unique_lock<std::mutex> lock(m_sendMutex);
  while (!m_sendQueue.empty()) {
    ChatSendOrder order = std::move(m_sendQueue.front());
    m_sendQueue.pop_front();
    lock.unlock();
    if (order.resumeWaiting)
      ResumeWaitingLines();
    else if (order.resend)
      ResendStoredLine(order.msgId);
    else
      SendTextMessage(order.text, order.textType, order.msgId);
    lock.lock();
  }
  m_senderRunning = false;
  m_sendEnded.notify_all();
}

void CQNChatMessage::JoinSends(bool all) {
  std::unique_lock<std::mutex> lock(m_sendMutex);
  if (all) m_sendEnded.wait(lock, [this] { return !m_senderRunning; });
  if (m_senderRunning || !m_sender.joinable()) return;
  std::thread ended = std::move(m_sender);
  lock.unlock();
  ended.join();
}

void CQNChatMessage::InitGroupChat(const char* roomId) {
  delete GroupChat::initGroupChat(roomId ? roomId : "");
  // What an earlier run (or the chat before it started again) left waiting
  // goes now, in its turn before any new line.
  ChatSendOrder resume;
  resume.resumeWaiting = true;
  StartSend(std::move(resume));
}

void CQNChatMessage::ResumeWaitingLines() {
  const char* room = COstrel::getUserRoomID();
  std::unique_ptr<std::vector<QuibrelBaseMessage*>> waiting(
      QuibrelMessageManager::takeWaitingMsgs(room));
  if (!waiting) return;
  for (QuibrelBaseMessage* message : *waiting) {
    std::unique_ptr<QuibrelBaseMessage> owned(message);
    ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "ResumeWaitingLines messageId = %s", message->messageId);
    {
      CQNWndMgr::ReaderScope scope;
      CQNChatView* view = CQNWndMgr::GetInstance()->GetChatView();
      if (view && view->m_hWnd)
        view->ShowOwnMessage(1,
                             winbase::Utf8ToWide(message->textContent ? message->textContent : ""),
                             ChatMsgInfo::kSendWaiting, winbase::Utf8ToWide(message->messageId));
    }
    QuibrelMessageManager::reSendChatMsg(message->messageId);
  }
}

void CQNChatMessage::ResendStoredLine(const std::string& msgId) {
  const int result = QuibrelMessageManager::reSendChatMsg(msgId.c_str());
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "ResendStoredLine messageId = %s, result = %d",
                 msgId.c_str(), result);
  // Sent again: the library settles the row, and MsgChanged tells how.
  if (result == CHAT_SUCCESS) return;
  PostSendFailed();
  PostSendState(msgId, ChatMsgInfo::kSendRefused);
}

std::wstring CQNChatMessage::GetExtNickname(const char* extension) {
  return ExtValue(extension, "na");
}
std::wstring CQNChatMessage::GetExtHeadImgUrl(const char* extension) {
  return ExtValue(extension, "headimgurl");
}
std::wstring CQNChatMessage::GetExtUid(const char* extension) { return ExtValue(extension, "uid"); }

int CQNChatMessage::GetExtRole(const char* extension) {
  const std::wstring role = ExtValue(extension, "role");
  return role.empty() ? -1 : std::atoi(winbase::WideToUtf8(role).c_str());
}

bool CQNChatMessage::GetExtGroupChatOpen(const char* extension) {
  return ExtValue(extension, "action") == L"open";
}

void CQNChatMessage::ReceivedMsg(QuibrelBaseMessage* message, QuibrelBaseChat*) {
  if (!message) return;
  // A room's joins and leaves are never shown: they take none of the lines
  // the view shows in a second.
  if (message->messageType == MESSAGE_TYPE_GROUP_JOIN_TIP ||
      message->messageType == MESSAGE_TYPE_GROUP_LEAVE_TIP)
    return;
  // The text itself stays out of the log, as in the chat library.
  const size_t length = message->textContent ? std::strlen(message->textContent) : 0;
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "ReceivedMsg textContent = %s",
                 ("<" + std::to_string(length) + " bytes>").c_str());
  if (length == 0) return;
  auto* info = new ChatMsgInfo;
  info->msgId = winbase::Utf8ToWide(message->messageId ? message->messageId : "");
  const char* sender = message->senderId ? message->senderId : "";
  info->uid = std::strcmp(sender, kSystemSenderId) == 0 ? GetExtUid(message->extension)
                                                        : winbase::Utf8ToWide(sender);
  ReceiveChatMessage(message, info);
}

void CQNChatMessage::ReceiveChatMessage(QuibrelBaseMessage* message, ChatMsgInfo* info) {
  std::unique_ptr<ChatMsgInfo> record(info);
  if (!message || !record) return;
  CQNWndMgr::ReaderScope scope;
  CQNWndMgr* mgr = CQNWndMgr::GetInstance();
  CQNVideoView* video = mgr->GetVideoView();
  if (!video || !video->IsStartVideo()) return;  // chat shows only while live
  if (IsOwnUid(message->senderId)) return;       // the echo of our own line
  CQNChatView* view = mgr->GetChatView();
  if (!view || !view->m_hWnd) return;

  // Held to what a member's own client can send before it is shown.
  const std::string sender = winbase::WideToUtf8(record->uid);
  std::string received = message->textContent ? message->textContent : "";
  if (!roomgate::AdmitChatSender(PushKind::ChatLine, sender)) return;
  if (message->messageType == MESSAGE_TYPE_TEXT &&
      !roomgate::AdmitChatText(PushKind::ChatLine, sender, &received))
    return;
  const std::string text = ConvertEmojiText(received.c_str(), kLiveEmojiPairs);
  record->text = winbase::Utf8ToWide(text);
  record->nickname = winbase::Utf8ToWide(roomgate::AdmitChatName(
      PushKind::ChatLine, winbase::WideToUtf8(GetExtNickname(message->extension))));
  record->headImgUrl = GetExtHeadImgUrl(message->extension);
  record->role = GetExtRole(message->extension);
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "ReceiveChatMessage textcontent = %s, messageType = %d",
                 ("<" + std::to_string(text.size()) + " bytes>").c_str(), message->messageType);
  record->time = ChatLineTimeNow();

  if (message->messageType == MESSAGE_TYPE_TEXT) {
    record->msgType = 1;
  } else if (message->messageType == MESSAGE_TYPE_GROUPCHAT) {
    // The chat opened or closed for all: the view decides on the UI thread
    // whether the sender may say so.
    if (!IsOwnUid(winbase::WideToUtf8(record->uid).c_str())) {
      auto notice = std::make_unique<ChatMuteNotice>();
      notice->senderId = winbase::Utf8ToWide(message->senderId ? message->senderId : "");
      notice->open = GetExtGroupChatOpen(message->extension);
      // Within the room's share of the GUI thread's queue, as marks and
      // document actions are.
      if (!roomgate::RoomLaneOpen(view->m_hWnd, sender, "chat mute state")) return;
      if (view->PostMessage(WM_CHAT_MUTE_STATE, 0, LPARAM(notice.get()))) notice.release();
    }
    return;
  }
  // It waits with the others for the view, which is woken once for them all.
  view->QueueReceivedLine(std::move(record));
}

LRESULT CQNChatMessage::OnSendText(WPARAM, LPARAM order) {
  std::unique_ptr<ChatSendOrder> taken(reinterpret_cast<ChatSendOrder*>(order));
  if (taken) StartSend(std::move(*taken));
  return 0;
}

void CQNChatMessage::SendTextMessage(const std::string& text, const std::string& textType,
                                     const std::string& msgId) {
  if (text.empty()) return;
  const char* room = COstrel::getUserRoomID();
  std::unique_ptr<TextMessage> message(TextMessage::buildMsg(room, text.c_str(), textType.c_str()));
  if (!message) {
    ZephalDebugLog(ZEPHAL_LOG_ERROR, kTag,
                   "SendTextMessage id = %s, pszSendText = %s, msgtype = %s", room ? room : "",
                   ("<" + std::to_string(text.size()) + " bytes>").c_str(), textType.c_str());
    PostSendFailed();
    PostSendState(msgId, ChatMsgInfo::kSendRefused);
    return;
  }
  // The message goes by the id of the line shown for it, which then follows
  // its send.
  if (!msgId.empty()) std::snprintf(message->messageId, 10240, "%s", msgId.c_str());
  QuibrelMessageManager::sendChatMsg(message.get());
  // The library settles the row when the service answers (MsgChanged); one
  // that was never stored has nothing to settle.
  std::unique_ptr<QuibrelBaseMessage> stored(
      QuibrelMessageManager::queryChatMsg(message->messageId));
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "SendTextMessage messageId = %s, status = %d",
                 message->messageId, stored ? stored->messageStatus : -1);
  if (!stored) {
    PostSendFailed();
    PostSendState(message->messageId, ChatMsgInfo::kSendRefused);
  }
}

void CQNChatMessage::MsgChanged(QuibrelBaseMessage* message) {
  if (!message || !message->messageId) return;
  const bool taken = message->messageStatus == MESSAGE_STATUS_SENT;
  if (!taken && message->messageStatus != MESSAGE_STATUS_SEND_FAILED) return;
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "MsgChanged messageId = %s, status = %d",
                 message->messageId, message->messageStatus);
  if (taken) return PostSendState(message->messageId, ChatMsgInfo::kSendTaken);
  PostSendFailed();
  // A line of this room is shown refused, with its way to go again, even
  // when the view does not show it (an earlier run's, too old to go by itself).
  const char* room = COstrel::getUserRoomID();
  const bool thisRoom = room && message->sessionId && std::strcmp(room, message->sessionId) == 0;
  PostSendState(message->messageId, ChatMsgInfo::kSendRefused,
                thisRoom && message->textContent ? winbase::Utf8ToWide(message->textContent)
                                                 : std::wstring());
}

void CQNChatMessage::StoreWritable(bool writable) {
  // Told once each way for the run: the chat starts again with each
  // broadcast, and its store finds the same disk full again.
  static std::atomic<bool> told{true};
  if (told.exchange(writable) == writable) return;
  ZephalDebugLog(ZEPHAL_LOG_WARNING, kTag, "StoreWritable writable = %d", writable ? 1 : 0);
  CQNWndMgr::ReaderScope scope;
  CQNChatView* view = CQNWndMgr::GetInstance()->GetChatView();
  if (!view || !view->m_hWnd) return;
  view->ShowOwnMessage(7, writable ? L"磁盘可以写入了，聊天记录已存好"
                                   : L"磁盘已满或不可写，聊天记录暂存在内存中，发送和接收照常");
}
