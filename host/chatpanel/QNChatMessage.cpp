#include "QNChatMessage.h"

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
  // Lines posted and not taken yet are not sent; their copies go here.
  MSG msg;
  while (::PeekMessageW(&msg, m_hWnd, WM_CHAT_SEND_TEXT, WM_CHAT_SEND_TEXT, PM_REMOVE)) {
    delete[] reinterpret_cast<char*>(msg.wParam);
    delete[] reinterpret_cast<char*>(msg.lParam);
  }
  CWnd::OnDestroy();
}

BOOL CQNChatMessage::CreateBridge(CWnd* parent) {
  return Create(AfxRegisterWndClass(0), L"", WS_CHILD, CRect(0, 0, 0, 0), parent,
                IDC_CHAT_MESSAGE_BRIDGE);
}

void CQNChatMessage::Init() {
  CQuibrel::SetdidReceivedMsg(ReceivedMsg);
  CQuibrel::Init();
}

void CQNChatMessage::UnInit() {
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "UnInit, sends running = %zu", RunningSends());
  JoinSends(true);
  CQuibrel::UnInit();
}

size_t CQNChatMessage::RunningSends() {
  std::lock_guard<std::mutex> lock(m_sendMutex);
  return m_runningSends.size() + m_endedSends.size();
}

void CQNChatMessage::StartSend(std::string text, std::string textType) {
  JoinSends(false);
  // The lock is held until the thread is stored: its last step, which moves
  // it to the ended ones, waits for that.
  std::lock_guard<std::mutex> lock(m_sendMutex);
  auto slot = m_runningSends.emplace(m_runningSends.end());
  *slot = std::thread([this, slot, text = std::move(text), textType = std::move(textType)] {
    SendTextMessage(text, textType);
    std::lock_guard<std::mutex> ended(m_sendMutex);
    m_endedSends.push_back(std::move(*slot));
    m_runningSends.erase(slot);
    m_sendEnded.notify_all();
  });
}

void CQNChatMessage::JoinSends(bool all) {
  std::unique_lock<std::mutex> lock(m_sendMutex);
  for (;;) {
    std::vector<std::thread> ended;
    ended.swap(m_endedSends);
    lock.unlock();
    for (std::thread& t : ended) t.join();
    lock.lock();
    if (!all || m_runningSends.empty()) {
      if (m_endedSends.empty()) return;
      continue;
    }
    m_sendEnded.wait(lock, [this] { return !m_endedSends.empty(); });
  }
}

void CQNChatMessage::InitGroupChat(const char* roomId) {
  delete GroupChat::initGroupChat(roomId ? roomId : "");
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
      if (view->PostMessage(WM_CHAT_MUTE_STATE, 0, LPARAM(notice.get()))) notice.release();
    }
    return;
  }
  // It waits with the others for the view, which is woken once for them all.
  view->QueueReceivedLine(std::move(record));
}

LRESULT CQNChatMessage::OnSendText(WPARAM textType, LPARAM text) {
  std::unique_ptr<char[]> type(reinterpret_cast<char*>(textType));
  std::unique_ptr<char[]> body(reinterpret_cast<char*>(text));
  // The worker gets copies of its own; the posted ones go here.
  StartSend(body ? body.get() : "", type ? type.get() : "");
  return 0;
}

void CQNChatMessage::SendTextMessage(const std::string& text, const std::string& textType) {
  if (text.empty()) return;
  const char* room = COstrel::getUserRoomID();
  std::unique_ptr<TextMessage> message(TextMessage::buildMsg(room, text.c_str(), textType.c_str()));
  if (!message) {
    ZephalDebugLog(ZEPHAL_LOG_ERROR, kTag,
                   "SendTextMessage id = %s, pszSendText = %s, msgtype = %s", room ? room : "",
                   ("<" + std::to_string(text.size()) + " bytes>").c_str(), textType.c_str());
    PostSendFailed();
    return;
  }
  QuibrelMessageManager::sendChatMsg(message.get());
  // The library settles the stored row; a line that ended failed is told.
  std::unique_ptr<QuibrelBaseMessage> stored(
      QuibrelMessageManager::queryChatMsg(message->messageId));
  if (!stored || stored->messageStatus == MESSAGE_STATUS_SEND_FAILED) PostSendFailed();
}
