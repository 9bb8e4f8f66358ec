#include "QNRichEidtMgr.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include "ActorRoles.h"
#include "ChatEmojiText.h"
#include "Ostrel.h"
#include "PathFunctions.h"
#include "QNChatView.h"
#include "QNWndMgr.h"
#include "RoomGate.h"
#include "ToolsFunction.h"
#include "WndMessages.h"
#include "richedit/SImRichEdit.h"
#include "winbase/codepage.h"

namespace {

constexpr char kTag[] = "CQNRichEidtMgr";
constexpr size_t kActionCopyBytes = 10240;
constexpr wchar_t kLoadMore[] = L"点击加载更多消息";
constexpr wchar_t kAllLoaded[] = L"已经全部加载";

std::string OwnUid() {
  const char* uid = COstrel::getUid();
  return uid ? uid : "";
}

std::string Value(const FlatMap& map, const char* key) {
  auto it = map.find(key);
  return it == map.end() ? std::string() : it->second;
}

// A 10240-byte zeroed copy of the value (cut at a character start), as the
// chat view's handlers expect.
char* ActionCopy(const std::string& value) {
  char* copy = new char[kActionCopyBytes]();
  size_t n = std::min(value.size(), kActionCopyBytes - 1);
  while (n > 0 && n < value.size() && (static_cast<unsigned char>(value[n]) & 0xC0) == 0x80) --n;
  std::memcpy(copy, value.data(), n);
  return copy;
}

// The ids of the lines handed to the message view, each between commas, so
// a reader of the log can tell that every line went in once.
void LogShownLines(const char* from, const std::vector<ChatMsgInfo>& lines) {
  if (lines.empty() || !COstrel::getDebugMode()) return;
  std::string ids = ",";
  for (const ChatMsgInfo& line : lines) ids += winbase::WideToUtf8(line.msgId) + ",";
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "ShownLines from = %s, ids = %s", from, ids.c_str());
}

}  // namespace

std::wstring CQNRichEidtMgr::EmojiFolder() { return GetExeDirectory() + L"emoji\\"; }

int CQNRichEidtMgr::ResolveLineRole(const ChatMsgInfo& info) {
  const std::string uid = winbase::WideToUtf8(info.uid);
  const std::string self = OwnUid();
  if (!uid.empty() && uid == self) return 1;
  const int known = uid.empty() ? kActorRoleUnknown : QueryActorRole(uid);
  if (known == kActorRoleViewer || known == kActorRoleAssistant) return known;
  // Anyone the list does not name is a viewer at most, whatever the message
  // claims: the badge of a presenter or an assistant (and the missing mute
  // and kick buttons) is the list's to give.
  if (info.role == kActorRolePresenter || info.role == kActorRoleAssistant) return kActorRoleViewer;
  return info.role;
}

void CQNRichEidtMgr::CreateEdits(CQNChatView* chatView) {
  if (!chatView || !chatView->m_hWnd) return;
  m_owner = chatView;
  if (!m_recvEdit.m_hWnd && m_recvEdit.Create(chatView->m_hWnd, WS_CHILD | WS_VISIBLE))
    ::SendMessageW(m_recvEdit.m_hWnd, WM_INITDIALOG, 0, 0);
  if (!m_sendEdit.m_hWnd && m_sendEdit.Create(chatView->m_hWnd, WS_CHILD | WS_VISIBLE))
    ::SendMessageW(m_sendEdit.m_hWnd, WM_INITDIALOG, 0, 0);
}

CRect CQNRichEidtMgr::Layout(const CRect& c) {
  const CRect recv(c.left, c.top, c.right, c.bottom - 194);
  const CRect send(c.left + 10, c.bottom - 194 + 51, c.right - 10, c.bottom - 56);
  if (m_recvEdit.m_hWnd)
    ::MoveWindow(m_recvEdit.m_hWnd, recv.left, recv.top, recv.Width(), recv.Height(), TRUE);
  if (m_sendEdit.m_hWnd)
    ::MoveWindow(m_sendEdit.m_hWnd, send.left, send.top, send.Width(), send.Height(), TRUE);
  return send;
}

std::wstring CQNRichEidtMgr::GetSendText() { return m_sendEdit.GetSendText(); }

void CQNRichEidtMgr::ClearInput() {
  if (SImRichEdit* edit = m_sendEdit.GetSendEdit()) edit->ClearContent();
}

void CQNRichEidtMgr::SetInputFocus() { m_sendEdit.SetFocus(); }

HWND CQNRichEidtMgr::GetSendEditHwnd() { return m_sendEdit.GetHostHwnd(); }

void CQNRichEidtMgr::OnEditShortcut(MSG* msg) {
  if (!msg) return;
  switch (msg->wParam) {
    case 'C':
      m_sendEdit.Copy();
      break;
    case 'V':
      m_sendEdit.Paste();
      break;
    case 'X':
      m_sendEdit.Cut();
      break;
    default:
      break;
  }
}

void CQNRichEidtMgr::InsertFace(int index, const std::wstring& path) {
  m_sendEdit.InsertFace(path, index);
}

void CQNRichEidtMgr::ClearMessages() { m_recvEdit.ClearMessages(); }

void CQNRichEidtMgr::ScrollToBottom() { m_recvEdit.ScrollToBottom(); }

void CQNRichEidtMgr::AddMsgToLocal(ChatMsgInfo info) {
  // A line the catch-up after a reconnect showed comes again when the
  // broker delivers what it kept: shown once.
  if (ShowsLine(info.msgId) || !PrepareLine(&info, PushKind::ChatLine)) return;
  LogShownLines("push", {info});
  m_recvEdit.AddTextMsgToRecvEdit(std::move(info), true);
}

void CQNRichEidtMgr::AddMsgsToLocal(std::vector<ChatMsgInfo> lines,
                                    std::vector<ChatMsgInfo> leftOut, size_t leftOutCount) {
  auto prepared = [this](std::vector<ChatMsgInfo>* in) {
    std::vector<ChatMsgInfo> out;
    out.reserve(in->size());
    for (ChatMsgInfo& info : *in)
      if (!ShowsLine(info.msgId) && PrepareLine(&info, PushKind::ChatLine))
        out.push_back(std::move(info));
    return out;
  };
  std::vector<ChatMsgInfo> shown = prepared(&lines);
  // A line left out that no view shows anyway is not counted.
  const size_t kept = leftOut.size();
  std::vector<ChatMsgInfo> remembered = prepared(&leftOut);
  leftOutCount -= std::min(leftOutCount, kept - remembered.size());
  LogShownLines("push", shown);
  if (!shown.empty())
    m_recvEdit.AddLines(std::move(shown), true, std::move(remembered), leftOutCount);
}

bool CQNRichEidtMgr::PrepareLine(ChatMsgInfo* info, PushKind kind) {
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "AddMsgToLocal, msgInfo.msgType = %d", info->msgType);
  if (info->msgType == 1)
    info->isNotice = false;
  else if (info->msgType == 7)
    info->isNotice = true;
  else
    return false;
  info->role = ResolveLineRole(*info);
  CQNChatView* view = m_owner;
  info->segments = SplitChatText(
      info->text, [view](int index) { return view ? view->GetFacePath(index) : std::wstring(); },
      EmojiFolder());
  roomgate::AdmitShownLine(kind, winbase::WideToUtf8(info->uid), &info->segments);
  return true;
}

bool CQNRichEidtMgr::ShowsHistoryOf(const char* room) const {
  return room && *room && m_historyRoom == room && (m_historyAnswered || m_historyInFlight);
}

void CQNRichEidtMgr::RequestFirstHistoryPage() {
  const char* room = COstrel::getUserRoomID();
  m_historyRoom = room ? room : "";
  m_historyCursor.clear();
  m_historyList.clear();
  m_historyAnswered = false;
  // A reply still on its way belongs to the room before: it is dropped, and
  // this room's first page asked for once it is in.
  if (m_historyInFlight) {
    m_historyRestart = true;
    return;
  }
  SendHistoryRequest();
}

bool CQNRichEidtMgr::RequestNextHistoryPage() {
  if (m_historyInFlight || m_historyCursor.empty()) return false;
  SendHistoryRequest();
  return true;
}

void CQNRichEidtMgr::SendHistoryRequest() {
  const char* room = COstrel::getUserRoomID();
  // Without a session the service core sends nothing and no reply would
  // ever end the wait.
  if (!COstrel::isSDKInitSuccess() || !room || !*room) return;
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "SendHistoryRequest sl = %s", m_historyCursor.c_str());
  std::vector<char> cursor(m_historyCursor.begin(), m_historyCursor.end());
  cursor.push_back('\0');
  char type[] = "1";
  m_historyInFlight = true;
  m_historyOlder = m_historyAnswered;
  COstrel::getChatHisMessage(cursor.data(), kHistoryPageLines, type);
}

void CQNRichEidtMgr::GetChatHisMessage(char* text) { PostHistoryReply(text, true); }

void CQNRichEidtMgr::ChatHisMessageFailed() { PostHistoryReply(nullptr, false); }

void CQNRichEidtMgr::PostHistoryReply(const char* text, bool answered) {
  CQNWndMgr::ReaderScope scope;
  CQNChatView* view = CQNWndMgr::GetInstance()->GetChatView();
  if (!view || !view->m_hWnd) return;
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag,
                 answered ? "GetChatHisMessage" : "GetChatHisMessage failed");
  // The caller frees its text once this returns; the page is read on the
  // UI thread, from a copy of its own. A failure posts no text: the UI
  // thread still learns that the request is over.
  std::unique_ptr<char[]> copy;
  if (text && *text) {
    const size_t size = std::strlen(text) + 1;
    copy.reset(new char[size]);
    std::memcpy(copy.get(), text, size);
  }
  if (view->PostMessage(WM_CHAT_HISTORY_REPLY, 0, LPARAM(copy.get()))) copy.release();
}

void CQNRichEidtMgr::OnHistoryReply(const char* text) {
  m_historyInFlight = false;
  const bool catchUp = std::exchange(m_catchUpInFlight, false);
  if (m_historyRestart) {
    m_historyRestart = false;
    SendHistoryRequest();
    return;
  }
  if (catchUp)
    ParseCatchUp(text);
  else
    ParseChatHisMessage(text);
  if (std::exchange(m_catchUpWanted, false)) RequestCatchUp();
}

void CQNRichEidtMgr::ParseChatHisMessage(const char* text) {
  if (!text || !*text) return;
  CQNChatView* view = CQNWndMgr::GetInstance()->GetChatView();
  if (!view || !view->m_hWnd) return;
  char hasmsg[64] = {};
  FlatMapList elements;
  ParseHasMsgReply(text, hasmsg, &elements);
  if (elements.empty()) return;  // cursor and page stay as they were
  // No more lines are taken than the page asked for; the cursor of the last
  // one taken reaches the rest.
  const bool cut = elements.size() > size_t(kHistoryPageLines);
  if (cut) {
    ZephalDebugLog(ZEPHAL_LOG_WARNING, kTag, "GetChatHisMessage lines = %zu, taken = %d",
                   elements.size(), kHistoryPageLines);
    elements.resize(size_t(kHistoryPageLines));
  }

  m_historyAnswered = true;
  m_historyCursor.clear();
  m_historyList.clear();
  if (cut || std::strcmp(hasmsg, "1") == 0) m_historyCursor = Value(elements.back(), "sl");
  for (auto it = elements.rbegin(); it != elements.rend(); ++it) {
    ChatHistoryItem item;
    if (HistoryItemOf(*it, &item)) m_historyList.push_back(std::move(item));
  }
  view->PostMessage(WM_CHAT_LOAD_DATA_FINISH, 1, 0);
}

bool CQNRichEidtMgr::HistoryItemOf(const FlatMap& element, ChatHistoryItem* item) {
  std::vector<char> time(10240);
  FormatMessageTime(Value(element, "time").c_str(), time.data(), time.size());
  item->time = winbase::Utf8ToWide(time.data());
  FlatMap ext;
  ParseJsonToMap(Value(element, "ext").c_str(), &ext);
  ChatMsgInfo& info = item->info;
  info.msgId = winbase::Utf8ToWide(Value(element, "id"));
  info.headImgUrl = winbase::Utf8ToWide(Value(ext, "headimgurl"));
  const std::string role = Value(ext, "role");
  info.role = role.empty() ? -1 : std::atoi(role.c_str());
  const std::string mime = Value(element, "mime");
  if (mime == "groupchat") {
    info.msgType = 6;  // kept, never shown
    return true;
  }
  if (mime != "text") return false;
  const std::string src = Value(element, "src");
  // A history line is held to what a received line is.
  std::string text = Value(element, "text");
  if (!roomgate::AdmitChatSender(PushKind::HistoryLine, src) ||
      !roomgate::AdmitChatText(PushKind::HistoryLine, src, &text))
    return false;
  info.text = winbase::Utf8ToWide(ConvertEmojiText(text.c_str(), kHistoryEmojiPairs));
  info.uid = winbase::Utf8ToWide(src);
  const std::string self = OwnUid();
  if (!src.empty() && src == self) {
    const char* name = COstrel::getUserName();
    info.nickname = winbase::Utf8ToWide(name ? name : "");
    info.role = 1;
  } else {
    info.nickname =
        winbase::Utf8ToWide(roomgate::AdmitChatName(PushKind::HistoryLine, Value(ext, "na")));
  }
  info.msgType = Value(ext, "text_type") == "notice" ? 7 : 1;
  return true;
}

bool CQNRichEidtMgr::ShowsLine(const std::wstring& msgId) const {
  if (msgId.empty()) return false;
  for (const ChatMsgInfo& line : m_recvEdit.GetShownLines())
    if (line.msgId == msgId) return true;
  return false;
}

void CQNRichEidtMgr::RequestCatchUp() {
  // Before the first page is in there is nothing to catch up with: that
  // page is the newest anyway.
  if (!m_historyAnswered && !m_historyInFlight) return;
  if (m_historyInFlight) {
    m_catchUpWanted = true;
    return;
  }
  const char* room = COstrel::getUserRoomID();
  if (!COstrel::isSDKInitSuccess() || !room || !*room) return;
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "RequestCatchUp");
  char cursor[] = "";
  char type[] = "1";
  m_historyInFlight = true;
  m_catchUpInFlight = true;
  COstrel::getChatHisMessage(cursor, kHistoryPageLines, type);
}

void CQNRichEidtMgr::ParseCatchUp(const char* text) {
  if (!text || !*text) return;
  char hasmsg[64] = {};
  FlatMapList elements;
  ParseHasMsgReply(text, hasmsg, &elements);
  // Newest first: the lines after the newest one shown are those the
  // room said while the long push was away. Our own lines were shown as
  // they were sent.
  const std::string self = OwnUid();
  std::vector<ChatMsgInfo> missed;
  for (const FlatMap& element : elements) {
    ChatHistoryItem item;
    if (!HistoryItemOf(element, &item) || item.info.msgType == 6) continue;
    if (ShowsLine(item.info.msgId)) break;
    if (winbase::WideToUtf8(item.info.uid) == self) continue;
    item.info.time = item.time;
    missed.push_back(std::move(item.info));
  }
  std::reverse(missed.begin(), missed.end());
  std::vector<ChatMsgInfo> shown;
  for (ChatMsgInfo& info : missed)
    if (PrepareLine(&info, PushKind::HistoryLine)) shown.push_back(std::move(info));
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "ParseCatchUp lines = %zu", shown.size());
  LogShownLines("catch-up", shown);
  if (!shown.empty()) m_recvEdit.AddLines(std::move(shown), true);
}

void CQNRichEidtMgr::LoadHisMessageFirst() {
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "LoadHisMessageFirst");
  if (m_historyList.empty()) return;
  // Every page is older than what the view shows: it goes at the top, under
  // the one header, which says whether the service has more. The first page
  // keeps the view at its newest line; a later one, asked for from the
  // header, keeps the view where the presenter is.
  m_recvEdit.ShowHistoryHeader(m_historyCursor.empty() ? kAllLoaded : kLoadMore);
  // The page goes in as one change, newest first right under the header.
  std::vector<ChatMsgInfo> page;
  page.reserve(m_historyList.size());
  for (auto it = m_historyList.rbegin(); it != m_historyList.rend(); ++it) {
    ChatMsgInfo info = it->info;
    // The time a history line shows is the service's, with it.
    info.time = it->time;
    if (PrepareLine(&info, PushKind::HistoryLine)) page.push_back(std::move(info));
  }
  m_recvEdit.AddOlderLines(std::move(page), !m_historyOlder);
  std::string ids;
  for (const ChatHistoryItem& item : m_historyList)
    if (item.info.msgType != 6)
      ids += (ids.empty() ? "" : ",") + winbase::WideToUtf8(item.info.msgId);
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "LoadHisMessageFirst label = %s, lines = %s",
                 m_historyCursor.empty() ? "已经全部加载" : "点击加载更多消息", ids.c_str());
}

void CQNRichEidtMgr::UpdateUserMuteSkin(const std::wstring& uid, bool muted) {
  m_recvEdit.UpdateUserMuteSkin(uid, muted);
}

void CQNRichEidtMgr::RefreshLineRoles() {
  // A line keeps the role it was shown with; resolved again, a claim the
  // list does not back stays a viewer's, and the list's word wins.
  const int changed = m_recvEdit.RefreshLineRoles(&ResolveLineRole);
  if (changed) ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "RefreshLineRoles changed = %d", changed);
}

void CQNRichEidtMgr::DeleteMessage(const std::wstring& msgId) {
  const bool removed = m_recvEdit.RemoveLine(msgId);
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "DeleteMessage msgId = %s, removed = %d",
                 winbase::WideToUtf8(msgId).c_str(), int(removed));
}

void CQNRichEidtMgr::OnCustomChatControl(std::map<std::string, std::string> content,
                                         const std::string& sender) {
  if (content.empty()) return;
  // The service passes any room member's action on: only its own and an
  // assistant's are taken.
  if (!IsTrustedChatSender(sender)) {
    roomgate::Refuse(sender,
                     "OnCustomChatControl refused, sender = " + LoggableText(sender.c_str()));
    return;
  }
  CQNWndMgr::ReaderScope scope;
  CQNChatView* view = CQNWndMgr::GetInstance()->GetChatView();
  if (!view || !view->m_hWnd) return;
  const std::string action = Value(content, "action");
  UINT message = 0;
  std::string first, second;
  bool withSecond = false;
  if (action == "delete") {
    message = WM_CHAT_DELETE_MESSAGE, first = Value(content, "id");
  } else if (action == "tmute" || action == "kick") {
    message = action == "kick" ? WM_CHAT_USER_KICK : WM_CHAT_USER_MUTE;
    first = Value(content, "uid"), second = Value(content, "name"), withSecond = true;
  } else if (action == "untmute" || action == "unkick") {
    message = action == "unkick" ? WM_CHAT_USER_KICK : WM_CHAT_USER_MUTE;
    first = Value(content, "uid");
  } else {
    return;
  }
  std::unique_ptr<char[]> w(ActionCopy(first));
  std::unique_ptr<char[]> l(withSecond ? ActionCopy(second) : nullptr);
  if (view->PostMessage(message, WPARAM(w.get()), LPARAM(l.get()))) {
    w.release();
    l.release();
  }
}
