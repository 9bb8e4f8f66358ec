// The host's work with stored chat data: local messages, history and search,
// conversations and their settings, drafts, read marks, deletions and the
// service profile's limits. Everything runs on the caller's thread.
#include "chat_manager.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>

#include "chat_log.h"
#include "chat_objects.h"
#include "chat_pipeline.h"
#include "winbase/paths.h"
#include "winbase/safename.h"

namespace quibrel {
namespace {

constexpr const char* kMessageTag = "QUIBREL-MESSAGE:";
// A group's information is asked for again when it is this old.
constexpr int kGroupInfoMaxAge = 43200;
// A line left sending by an earlier run goes again for this long after it
// was sent; later it would say what is no longer meant.
constexpr int kWaitingSendMaxAge = 86400;

// Keeps null out of "%s" arguments and std::string assignments, both of which are undefined for a
// null pointer.
const char* orEmpty(const char* text) { return text ? text : ""; }
const char* operatorName() { return orEmpty(COstrel::getUserName()); }

// New objects for the rows; rows that convert to nothing are left out. Null
// for no rows when `nullWhenEmpty`.
std::vector<QuibrelBaseMessage*>* messageList(const std::vector<MessageRecord>& rows,
                                              bool nullWhenEmpty = true) {
  // Only a result without rows gives null. Rows that all convert to nothing still give an empty
  // list, so a caller must handle both.
  if (rows.empty() && nullWhenEmpty) return nullptr;
  // The list and its message objects are made with new and returned bare, so whoever receives them
  // has to release them.
  auto* list = new std::vector<QuibrelBaseMessage*>;
  for (const MessageRecord& r : rows)
    if (QuibrelBaseMessage* m = transformMessageObjectByMessageTable(r)) list->push_back(m);
  return list;
}

std::vector<QuibrelBaseChat*>* chatList(const std::vector<SessionRecord>& rows) {
  // Unlike messageList, this gives an empty list for no rows, never null. A null from the methods
  // that return it therefore means that no instance was available.
  auto* list = new std::vector<QuibrelBaseChat*>;
  for (const SessionRecord& r : rows)
    if (QuibrelBaseChat* c = transformChatObjectBySessionTable(r)) list->push_back(c);
  return list;
}

// Every message of a conversation (newest first).
std::vector<MessageRecord> allMessagesOf(ChatInstance& chat, const std::string& sessionId) {
  std::vector<MessageRecord> rows;
  // The first INT_MAX is the row count and the second the date, in the order pageQuery passes
  // them, so neither bound cuts the history short.
  chat.store.messages().queryMessagesBefore(sessionId.c_str(), INT_MAX, INT_MAX, 0, &rows);
  return rows;
}

// The queue's lookup is given a writable char pointer, so it gets a private copy instead of the
// caller's const string.
bool isQueued(const std::string& messageId) {
  std::string id = messageId;
  return RAZezaDud::GetInstance()->isExistsRequestId(id.data());
}

// Rows a listing finds in a state no transfer will settle any more are
// settled now; an unread text counts as read once listed.
void repairStatuses(ChatInstance& chat, std::vector<MessageRecord>& rows) {
  // One sessionId is enough for the whole batch because the only caller, pageQuery, lists a single
  // conversation at a time.
  int readNow = 0;
  std::string sessionId;
  for (MessageRecord& r : rows) {
    // The stored status is kept for comparison, so that only rows changed below are written back
    // to the store.
    int status = r.messageStatus;
    if (status == MESSAGE_STATUS_SENDING && !isQueued(r.messageId) &&
        !isSendInFlight(r.messageId.c_str())) {
      // Rows are changed in place. The caller converts them to objects afterwards, so the host
      // sees the settled status in the same listing.
      r.messageStatus = MESSAGE_STATUS_SEND_FAILED;
    } else if (status == MESSAGE_STATUS_UNREAD && r.messageType == MESSAGE_TYPE_TEXT) {
      // Only text becomes read by being listed. Other message types stay unread here and are not
      // taken off the conversation's count.
      r.messageStatus = MESSAGE_STATUS_READ;
      ++readNow;
      sessionId = r.sessionId;
    } else if (status == MESSAGE_STATUS_DOWNLOADING && !isQueued(r.messageId)) {
      r.messageStatus = MESSAGE_STATUS_DOWNLOAD_FAILED;
    }
    if (r.messageStatus != status) chat.store.messages().updateMessage(r);
  }
  if (readNow == 0) return;
  // The conversation's unread count goes down with the messages read here.
  {
    // The lock covers both the lookup and the update, so a count changed by another holder of the
    // lock is not overwritten with an older one. The block ends before the host's callback runs,
    // which is then called without the lock.
    StoreGuard guard = chat.store.lock();
    SessionRecord session;
    if (!chat.store.sessions().findSessionBySessionID(sessionId.c_str(), &session)) return;
    // The count may already be lower than the number of messages read here: with 2 stored and 3
    // read, the result is 0 and not -1.
    session.unreadMessageTotal = std::max(0, session.unreadMessageTotal - readNow);
    chat.store.sessions().updateSession(session);
  }
  // The host gets the sum over the conversations, not the count of the one just listed.
  int total = chat.store.sessions().sumUnreadMessages();
  if (auto fn = activeCallback<didUnReadMessageTotalCallBack>(CB_didUnReadMessageTotal)) fn(total);
}

void deleteMessagesOf(ChatInstance& chat, const std::string& sessionId, bool isDeleteFile) {
  std::vector<MessageRecord> rows;
  // The rows must be read before the deletion, as the file names are gone with them. Without
  // isDeleteFile the list stays empty, so the loop below does nothing and the files remain on
  // disk.
  if (isDeleteFile) rows = allMessagesOf(chat, sessionId);
  // Deleting first makes the count below cover only the messages that remain. Counted earlier,
  // this conversation's own rows would keep every one of its files alive.
  chat.store.messages().deleteMessagesBySessionID(sessionId.c_str());
  // A file a forwarded copy elsewhere still shows stays.
  for (const MessageRecord& r : rows)
    if (chat.store.messages().countMessagesByFileLocalName(r.fileLocalName.c_str()) == 0)
      deleteMediaFiles(r);
}

// A group without history stays known (its members and settings) but leaves
// the conversation list; a one-to-one conversation goes entirely.
void emptyConversation(ChatInstance& chat, SessionRecord& row, bool clearTime) {
  // Changes the caller's row as well as the stored one. For a group it removes no messages, so
  // callers that want the history gone call deleteMessagesOf first.
  if (row.sessionType == SESSION_TYPE_GROUP) {
    row.lastMsgId.clear();
    // cleanupChatCacheData passes false and so keeps the time of the last message; deleteChat and
    // clearChatsAndMsgs reset it to 0.
    if (clearTime) row.lastMsgTime = 0;
    row.unreadMessageTotal = 0;
    chat.store.sessions().updateSession(row);
  } else {
    // The session row goes last. deleteChat has to find that row before it does anything, so a
    // deletion that stopped halfway can still be run again.
    chat.store.members().deleteMembersBySessionID(row.sessionId.c_str());
    chat.store.messages().deleteMessagesBySessionID(row.sessionId.c_str());
    chat.store.sessions().deleteSessionBySessionID(row.sessionId.c_str());
  }
}

// Shared body of the setters for one conversation. `apply` is a plain function pointer, so the
// lambdas passed in can't capture; the new value reaches them through `on`.
long setSessionFlag(const char* sessionId, void (*apply)(SessionRecord&, bool), bool on,
                    bool notify) {
  InstanceScope scope;
  if (!scope) return ZV_SDK_UNINIT;
  SessionRecord row;
  {
    // The row is read, changed and written whole under one lock. A row read before the lock could
    // write back old values of its other columns.
    StoreGuard guard = scope->store.lock();
    if (!sessionId || !scope->store.sessions().findSessionBySessionID(sessionId, &row))
      return CHAT_SESSION_NOTEXIST;
    apply(row, on);
    scope->store.sessions().updateSession(row);
  }
  // Sent after the lock is released, from the changed store, so that the list the host gets
  // already has the new value.
  if (notify) notifySessionList(*scope.get());
  return CHAT_SUCCESS;
}

// Shared body of both paging directions. The date and index together mark the place in the history
// where the page starts.
std::vector<QuibrelBaseMessage*>* pageQuery(const char* name, const char* sessionId,
                                            long lastVisableDate, long indexStorage,
                                            int messageCount, bool newer) {
  chatLog(ZEPHAL_LOG_INFO, kMessageTag,
          newer ? "%s(sessionID = %s;lastVisableDate = %ld;indexStorage = %ld; messageCount = "
                  "%d), Operator = %s"
                : "%s(sessionID = %s, lastVisableDate = %ld, indexStorage = %ld, messageCount = "
                  "%d), Operator = %s",
          name, orEmpty(sessionId), lastVisableDate, indexStorage, messageCount, operatorName());
  InstanceScope scope;
  if (!scope || !sessionId) return nullptr;
  std::vector<MessageRecord> rows;
  // Limits the values to the int range instead of letting a cast wrap them. Where long has 64
  // bits, a date of 5000000000 becomes 2147483647; where it has 32, nothing changes.
  int date = static_cast<int>(std::clamp<long>(lastVisableDate, INT_MIN, INT_MAX));
  int index = static_cast<int>(std::clamp<long>(indexStorage, INT_MIN, INT_MAX));
  MessageTableDB& messages = scope->store.messages();
  if (newer)
    messages.queryMessagesAfter(sessionId, messageCount, date, index, &rows);
  else
    messages.queryMessagesBefore(sessionId, messageCount, date, index, &rows);
  // Has to run before the conversion below, or the objects would carry the statuses from before
  // the repair. It may also call the host's unread total callback before this method returns.
  repairStatuses(*scope.get(), rows);
  // With no rows, the older direction returns null and the newer one an empty list. Hosts can see
  // this difference, so keep it.
  return messageList(rows, !newer);
}

}  // namespace
}  // namespace quibrel

using namespace quibrel;

// Stores a message without sending it. A known conversation is brought up to date, an unknown
// one-to-one conversation is created, and any other unknown id is refused.
int QuibrelMessageManager::addLocalMsg(LocalMessage* message, SessionType sessionType) {
  InstanceScope scope;
  if (!scope) return ZV_SDK_UNINIT;
  if (!message) return CHAT_INVALID_PARAMETER;
  if (message->messageType < 1) return CHAT_FAILED;
  ChatInstance& chat = *scope.get();
  MessageRecord r;
  r.senderId = message->senderId;
  r.sessionId = message->sessionId;
  r.messageId = message->messageId;
  r.textContent = message->textContent;
  r.extension = message->extension;
  r.messageDirection = message->messageDirection;
  r.messageStatus = message->messageStatus;
  r.messageType = message->messageType;
  r.mimeType = lowerText(message->mimeType);
  r.createTime = message->createTime;
  // The send time is the moment of this call, while the creation time is taken from the caller's
  // message.
  r.sendTime = nowSeconds();
  bool unread = r.messageStatus == MESSAGE_STATUS_UNREAD;
  {
    // Held over the lookup, the insertion and the conversation's update, so that two calls for the
    // same new id can't both find it missing and create it twice.
    StoreGuard guard = chat.store.lock();
    SessionRecord session;
    if (chat.store.sessions().findSessionBySessionID(r.sessionId.c_str(), &session)) {
      // These changes stay in the local copy until updateSession. If the message can't be
      // inserted, the stored conversation keeps its old last message and count.
      session.lastMsgId = r.messageId;
      session.lastMsgTime = r.sendTime;
      if (unread) session.unreadMessageTotal += 1;
      if (!chat.store.messages().insertMessage(r)) return CHAT_FAILED;
      chat.store.sessions().updateSession(session);
    } else if (sessionType == SESSION_TYPE_SINGLE && !r.sessionId.empty()) {
      // Inserted before the conversation is created, so a failure leaves no empty conversation
      // behind.
      if (!chat.store.messages().insertMessage(r)) return CHAT_FAILED;
      session = newSessionRow(r.sessionId, SESSION_TYPE_SINGLE);
      // In a one-to-one conversation the session id is also the other side's account, so it serves
      // as the first name here and as the member added below.
      session.sessionName = r.sessionId;
      session.lastMsgId = r.messageId;
      session.lastMsgTime = r.createTime;
      session.isTop = false;
      session.unreadMessageTotal = unread ? 1 : 0;
      chat.store.sessions().insertSession(session);
      ensureMember(chat.store, r.sessionId, r.sessionId);
    } else {
      // A group is only ever created by the service.
      return CHAT_SESSION_NOTEXIST;
    }
  }
  // Outside the lock, and reached only when both the message and its conversation have been
  // written.
  addMessageRecordNotification(chat, r);
  return CHAT_SUCCESS;
}

std::vector<QuibrelBaseChat*>* QuibrelMessageManager::queryAllMyAttendedGroups() {
  chatLog(ZEPHAL_LOG_INFO, kMessageTag, "queryAllMyAttendedGroups(), Operator = %s",
          operatorName());
  InstanceScope scope;
  if (!scope) return nullptr;
  std::vector<SessionRecord> rows;
  // The flag is the only difference from queryAllMyCreatedGroups, which passes true.
  scope->store.sessions().queryGroupsByCreater(operatorName(), false, &rows);
  return chatList(rows);
}

std::vector<QuibrelBaseChat*>* QuibrelMessageManager::queryAllMyCreatedGroups() {
  InstanceScope scope;
  if (!scope) return nullptr;
  chatLog(ZEPHAL_LOG_INFO, kMessageTag, "queryAllMyCreatedGroups(), Operator = %s", operatorName());
  std::vector<SessionRecord> rows;
  scope->store.sessions().queryGroupsByCreater(operatorName(), true, &rows);
  return chatList(rows);
}

std::vector<QuibrelBaseChat*>* QuibrelMessageManager::queryAllChats() {
  chatLog(ZEPHAL_LOG_INFO, kMessageTag, "queryAllChats(), Operator = %s", operatorName());
  InstanceScope scope;
  if (!scope) return nullptr;
  // The host's total callback runs here on the caller's own thread, before the list is built and
  // returned.
  int total = scope->store.sessions().sumUnreadMessages();
  if (auto fn = activeCallback<didUnReadMessageTotalCallBack>(CB_didUnReadMessageTotal)) fn(total);
  return buildSessionList(*scope.get());
}

std::vector<GroupChat*>* QuibrelMessageManager::queryAllGroups() {
  chatLog(ZEPHAL_LOG_INFO, kMessageTag, "queryAllGroups(), Operator = %s", operatorName());
  InstanceScope scope;
  if (!scope) return nullptr;
  std::vector<SessionRecord> rows;
  scope->store.sessions().queryGroupSessions(&rows);
  auto* list = new std::vector<GroupChat*>;
  // dynamic_cast turns a null pointer into null, so the single test also leaves out rows that
  // convert to nothing.
  for (const SessionRecord& r : rows)
    if (auto* g = dynamic_cast<GroupChat*>(transformChatObjectBySessionTable(r)))
      list->push_back(g);
  return list;
}

std::vector<std::string>* QuibrelMessageManager::queryGroupUsers(const char* groupId) {
  chatLog(ZEPHAL_LOG_INFO, kMessageTag, "queryGroupUsers(groupID = %s), Operator = %s",
          orEmpty(groupId), operatorName());
  InstanceScope scope;
  if (!scope || !groupId) return nullptr;
  std::vector<SessionMemberRecord> rows;
  scope->store.members().queryOtherMembers(groupId, &rows);
  // An empty list means that no member rows were found; null is kept for a missing id or instance.
  auto* list = new std::vector<std::string>;
  for (const SessionMemberRecord& m : rows) list->push_back(m.memberAccount);
  return list;
}

QuibrelBaseChat* QuibrelMessageManager::queryChat(const char* sessionId) {
  chatLog(ZEPHAL_LOG_INFO, kMessageTag, "queryChat(sessionID = %s), Operator = %s",
          orEmpty(sessionId), operatorName());
  InstanceScope scope;
  SessionRecord row;
  if (!scope || !sessionId || !scope->store.sessions().findSessionBySessionID(sessionId, &row))
    return nullptr;
  // Built before the refresh, which is handed the row itself. The refresh is due from 43200
  // seconds (12 hours) after the last one: a group synced at 1000000 is asked for again from
  // 1043200, and one with time 0 at once.
  QuibrelBaseChat* chat = transformChatObjectBySessionTable(row);
  // The caller gets the stored state at once; the refresh reaches the host
  // through the notices of the next change.
  if (row.sessionType == SESSION_TYPE_GROUP &&
      static_cast<long long>(nowSeconds()) - row.lastInfoSyncTime >= kGroupInfoMaxAge)
    syncGetGroupChatInfo(*scope.get(), row.sessionId, &row);
  return chat;
}

void QuibrelMessageManager::updateSessionInfoWithLastMessage(QuibrelBaseChat* chat,
                                                             QuibrelBaseMessage* message) {
  InstanceScope scope;
  if (!scope || !chat) return;
  // The chat takes over the message and frees the one it held. The comparison keeps it from
  // deleting the object it is about to go on using. On the early return above nothing is taken
  // over, so the message stays the caller's.
  if (chat->lastMessage != message) {
    delete chat->lastMessage;
    chat->lastMessage = message;
  }
  StoreGuard guard = scope->store.lock();
  SessionRecord row;
  if (transformSessionTableByChatObject(scope->store, *chat, &row))
    scope->store.sessions().updateSession(row);
}

char* QuibrelMessageManager::getDraft(const char* sessionId) {
  InstanceScope scope;
  if (!scope) return nullptr;
  std::unique_ptr<TextDraftRecord> draft = scope->store.drafts().findDraftBySessionID(sessionId);
  if (!draft) return nullptr;
  // The text is copied into a new buffer because the draft record is freed on return. A null
  // result means no draft or no instance.
  char* text = newTextBuffer();
  setText(text, draft->textContent);
  return text;
}

long QuibrelMessageManager::saveDraft(const char* textContent, const char* sessionId,
                                      const char* extension) {
  InstanceScope scope;
  if (!scope) return ZV_SDK_UNINIT;
  if (!sessionId) return CHAT_INVALID_PARAMETER;
  TextDraftRecord draft;
  draft.sessionId = sessionId;
  // A null text is stored as an empty draft; this method never removes one.
  draft.textContent = orEmpty(textContent);
  draft.extension = orEmpty(extension);
  draft.createTime = nowSeconds();
  // Without the lock, two saves for the same conversation could both find no draft and both insert
  // one.
  StoreGuard guard = scope->store.lock();
  bool ok = scope->store.drafts().findDraftBySessionID(sessionId)
                ? scope->store.drafts().updateDraft(draft)
                : scope->store.drafts().insertDraft(draft);
  return ok ? CHAT_SUCCESS : CHAT_FAILED;
}

// These limits come straight from the service core without an InstanceScope, so they don't depend
// on the chat library having been started.
int QuibrelMessageManager::getMaxNumOfCreateGroups() { return COstrel::getMaxNumOfCreateGroups(); }
int QuibrelMessageManager::getMaxNumOfGroupUsers() { return COstrel::getMaxNumOfGroupUsers(); }
int QuibrelMessageManager::getTextMaxLength() { return COstrel::getTextMaxLength(); }
long QuibrelMessageManager::getMediaMmsMaxSize() { return COstrel::getMediaMmsMaxSize(); }
int QuibrelMessageManager::getAudioMaxDuration() { return COstrel::getAudioMaxDuration(); }
int QuibrelMessageManager::getVideoMaxDuration() { return COstrel::getVideoMaxDuration(); }

int QuibrelMessageManager::queryChatMsgCountBySession(const char* sessionId) {
  chatLog(ZEPHAL_LOG_INFO, kMessageTag, "queryChatMsgCountBySession(sessionID = %s), Operator = %s",
          orEmpty(sessionId), operatorName());
  InstanceScope scope;
  if (!scope) return ZV_SDK_UNINIT;
  return scope->store.messages().countMessagesBySessionID(sessionId);
}

int QuibrelMessageManager::getAllUnReadMsgsCount() {
  chatLog(ZEPHAL_LOG_INFO, kMessageTag, "getAllUnReadMsgsCount(), Operator = %s", operatorName());
  InstanceScope scope;
  if (!scope) return ZV_SDK_UNINIT;
  return scope->store.sessions().sumUnreadMessages();
}

long QuibrelMessageManager::setChatIsTop(bool isTop, const char* sessionId) {
  // Pinning again renews the time, and unpinning sets it back to 0 so that no old pin time
  // remains.
  return setSessionFlag(
      sessionId,
      [](SessionRecord& row, bool on) {
        row.isTop = on;
        row.setTopTime = on ? nowSeconds() : 0;
      },
      isTop, true);
}

long QuibrelMessageManager::setRemindStatusInChat(const char* sessionId, bool isRemind) {
  // The last argument is false: this change sends the host no list notice.
  return setSessionFlag(
      sessionId, [](SessionRecord& row, bool on) { row.isRemind = on; }, isRemind, false);
}

long QuibrelMessageManager::updateMsgsReadedInChat(const char* sessionId) {
  // Only the conversation's count is cleared; the messages keep their own unread status.
  // updateMsgStatusHasReaded therefore checks the count before it takes one off.
  return setSessionFlag(
      sessionId, [](SessionRecord& row, bool) { row.unreadMessageTotal = 0; }, false, true);
}

char* QuibrelMessageManager::getBackgroundImagePathInChat(const char* sessionId) {
  InstanceScope scope;
  if (!scope) return nullptr;
  // Made before the lookup, so an unknown conversation still gets a buffer and only a missing
  // instance gives null.
  char* path = newTextBuffer();
  SessionRecord row;
  // The row holds just the file name. The folder is added on each call, so it follows the current
  // settings.
  if (sessionId && scope->store.sessions().findSessionBySessionID(sessionId, &row))
    setText(path, scope->settings->sessionBGImageFolder() + "\\" + row.customBgImageName);
  return path;
}

long QuibrelMessageManager::updateBackgroundImageInChat(const char* sessionId, const char* path) {
  InstanceScope scope;
  if (!scope) return ZV_SDK_UNINIT;
  SessionRecord row;
  // This first lookup only turns away unknown conversations before any file is touched; the row it
  // reads is replaced under the lock below.
  if (!sessionId || !scope->store.sessions().findSessionBySessionID(sessionId, &row))
    return CHAT_SESSION_NOTEXIST;
  if (!path) return CHAT_INVALID_PARAMETER;
  char name[kTextSize] = {};
  fileNameFromPath(path, name);
  // The name is joined to the background folder below, so it has to be a single path component of
  // at most 255 characters.
  if (!PathFileExistsA(path) || !winbase::IsSafePathComponent(name, 255)) return CHAT_FAILED;
  std::string target = scope->settings->sessionBGImageFolder() + "\\" + name;
  // Setting the conversation's own background again leaves the file as it is.
  bool same = winbase::NativePath(path) == winbase::NativePath(target);
  // The copy is made before the lock is taken, so other work on the store doesn't wait for the
  // disk.
  if (!same && !copyFileContents(path, target.c_str())) return CHAT_FAILED;
  StoreGuard guard = scope->store.lock();
  // Read again because the conversation may have changed or gone during the copy. Writing back the
  // first row would undo such changes.
  if (!scope->store.sessions().findSessionBySessionID(sessionId, &row))
    return CHAT_SESSION_NOTEXIST;
  row.customBgImageName = name;
  scope->store.sessions().updateSession(row);
  return CHAT_SUCCESS;
}

std::vector<QuibrelBaseMessage*>* QuibrelMessageManager::queryAllMsgsByType(void* message,
                                                                            const char* sessionId) {
  // The pointer must lead to a QuibrelBaseMessage, as the cast checks nothing. The object serves
  // only as a carrier for its messageType.
  auto* kind = static_cast<QuibrelBaseMessage*>(message);
  chatLog(ZEPHAL_LOG_INFO, "QUIBREL-MESSAGE:queryAllMsgsByType",
          "queryAllMsgsByType(sessionID = %s, msgType = %d), Operator = %s", orEmpty(sessionId),
          kind ? kind->messageType : 0, operatorName());
  InstanceScope scope;
  if (!scope || !kind || !sessionId) return nullptr;
  std::vector<MessageRecord> rows;
  scope->store.messages().queryMessagesByType(kind->messageType, sessionId, &rows);
  return messageList(rows, false);
}

// Call this before paging through the same conversation: repairStatuses marks a sending row with
// no running transfer as failed, and such a row is no longer found here. The rows returned keep
// their sending status in the store, so a second call can return them again.
std::vector<QuibrelBaseMessage*>* QuibrelMessageManager::takeWaitingMsgs(const char* sessionId) {
  InstanceScope scope;
  if (!scope || !sessionId || !*sessionId) return nullptr;
  std::vector<MessageRecord> rows, resumable;
  // The query takes no conversation id, so waiting messages of other conversations turn up too and
  // are settled in the loop.
  scope->store.messages().queryMessagesByStatus(MESSAGE_STATUS_SENDING, MESSAGE_DIRECTION_SEND,
                                                &rows);
  // With the clock at 1700000000 the limit is 1699913600. A message sent at exactly that second
  // still goes again.
  const int since = nowSeconds() - kWaitingSendMaxAge;
  for (MessageRecord& r : rows) {
    // A message still queued or on its way is neither returned nor failed. Returning it could send
    // it twice.
    if (isQueued(r.messageId) || isSendInFlight(r.messageId.c_str())) continue;
    if (r.sessionId == sessionId && r.sendTime >= since) {
      // The row is moved from, so nothing may read it afterwards; the continue skips the lines
      // that still use it.
      resumable.push_back(std::move(r));
      continue;
    }
    // Another room's, or too old to be said now: it fails, and can be sent
    // again by hand.
    chatLog(ZEPHAL_LOG_WARNING,
            "QUIBREL-MESSAGE-WARNING:", "takeWaitingMsgs(messageID = %s) can no longer be sent",
            r.messageId.c_str());
    modifyMMSStatus(*scope.get(), r.messageId.c_str(), MESSAGE_STATUS_SEND_FAILED);
  }
  chatLog(ZEPHAL_LOG_DEBUG, kMessageTag, "takeWaitingMsgs(sessionID = %s) = %zu", sessionId,
          resumable.size());
  // Null when nothing can be resumed, even if messages were marked as failed on the way.
  return messageList(resumable);
}

std::vector<QuibrelBaseMessage*>* QuibrelMessageManager::queryLocalChatMsgs(const char* sessionId,
                                                                            long lastVisableDate,
                                                                            long indexStorage,
                                                                            int messageCount) {
  return pageQuery("queryLocalChatMsgs", sessionId, lastVisableDate, indexStorage, messageCount,
                   false);
}

std::vector<QuibrelBaseMessage*>* QuibrelMessageManager::queryNewChatMsgs(const char* sessionId,
                                                                          long lastVisableDate,
                                                                          long indexStorage,
                                                                          int messageCount) {
  return pageQuery("queryNewChatMsgs", sessionId, lastVisableDate, indexStorage, messageCount,
                   true);
}

std::vector<QuibrelBaseMessage*>* QuibrelMessageManager::queryLocalChatMsgs(const char* sessionId,
                                                                            const char* messageId,
                                                                            int counts) {
  chatLog(ZEPHAL_LOG_INFO, kMessageTag,
          "queryLocalChatMsgs(sessionId = %s, messageId = %s, counts = %d), Operator = %s",
          orEmpty(sessionId), orEmpty(messageId), counts, operatorName());
  InstanceScope scope;
  if (!scope || !sessionId || !messageId) return nullptr;
  std::vector<MessageRecord> rows;
  // Unlike the paging queries this repairs no statuses, so the objects show them as stored and
  // nothing is marked read.
  scope->store.messages().queryMessagesAround(sessionId, messageId, counts, &rows);
  return messageList(rows);
}

std::vector<QuibrelBaseMessage*>* QuibrelMessageManager::queryMessageKeyword(const char* keyword) {
  chatLog(ZEPHAL_LOG_INFO, kMessageTag, "queryMessageKeyword(keyword = %s), Operator = %s",
          orEmpty(keyword), operatorName());
  InstanceScope scope;
  if (!scope || !keyword) return nullptr;
  std::vector<MessageRecord> rows;
  scope->store.messages().queryMessagesByKeyword(keyword, &rows);
  return messageList(rows);
}

QuibrelBaseMessage* QuibrelMessageManager::queryChatMsg(const char* messageId) {
  chatLog(ZEPHAL_LOG_INFO, kMessageTag, "queryChatMsg(messageID = %s), Operator = %s",
          orEmpty(messageId), operatorName());
  InstanceScope scope;
  MessageRecord r;
  if (!scope || !messageId || !scope->store.messages().findMessageByMessageID(messageId, &r))
    return nullptr;
  // Null can mean an unknown id as well as a row that converts to nothing.
  return transformMessageObjectByMessageTable(r);
}

long QuibrelMessageManager::updateMsgStatusHasReaded(const char* messageId) {
  InstanceScope scope;
  if (!scope) return ZV_SDK_UNINIT;
  MessageRecord r;
  {
    StoreGuard guard = scope->store.lock();
    if (!messageId || !scope->store.messages().findMessageByMessageID(messageId, &r))
      return CHAT_MMS_NOTEXIST;
    // Taken before the status is overwritten. Marking the same message again must not lower the
    // conversation's count a second time.
    bool wasUnread = r.messageStatus == MESSAGE_STATUS_UNREAD;
    r.messageStatus = MESSAGE_STATUS_READ;
    scope->store.messages().updateMessage(r);
    SessionRecord session;
    if (wasUnread &&
        scope->store.sessions().findSessionBySessionID(r.sessionId.c_str(), &session) &&
        session.unreadMessageTotal > 0) {
      session.unreadMessageTotal -= 1;
      scope->store.sessions().updateSession(session);
    }
  }
  // Sent even when the message was read already, and only after the lock has been released.
  notifyMessageChanged(*scope.get(), messageId);
  return CHAT_SUCCESS;
}

void QuibrelMessageManager::deleteChatMsg(const char* messageId) {
  chatLog(ZEPHAL_LOG_INFO, kMessageTag, "deleteChatMsg(messageID = %s), Operator = %s",
          orEmpty(messageId), operatorName());
  InstanceScope scope;
  if (!scope || !messageId) return;
  ChatStore& store = scope->store;
  {
    StoreGuard guard = store.lock();
    MessageRecord r;
    SessionRecord session;
    // Both rows must exist: a message whose conversation is missing is not deleted, and no notice
    // is sent.
    if (!store.messages().findMessageByMessageID(messageId, &r) ||
        !store.sessions().findSessionBySessionID(r.sessionId.c_str(), &session))
      return;
    if (!store.messages().deleteMessageByMessageID(messageId)) return;
    if (session.lastMsgId == messageId) {
      std::vector<MessageRecord> previous;
      // `r` is a copy, so its time is still there after the deletion. With messages at 100, 200
      // and 300, deleting the last asks for one row before 300 and gets the one at 200.
      store.messages().queryMessagesBefore(r.sessionId.c_str(), 1, r.createTime, 0, &previous);
      // No message left: the conversation must not point at the deleted one.
      session.lastMsgId = previous.empty() ? std::string() : previous.front().messageId;
      store.sessions().updateSession(session);
    }
  }
  notifySessionList(*scope.get());
}

void QuibrelMessageManager::deleteAllMsgsInChat(const char* sessionId, bool isDeleteFile) {
  chatLog(ZEPHAL_LOG_INFO, kMessageTag,
          "deleteAllMsgsInChat(sessionID = %s, isDeleteFile = %d), Operator = %s",
          orEmpty(sessionId), isDeleteFile ? 1 : 0, operatorName());
  InstanceScope scope;
  SessionRecord row;
  if (!scope || !sessionId || !scope->store.sessions().findSessionBySessionID(sessionId, &row))
    return;
  deleteMessagesOf(*scope.get(), sessionId, isDeleteFile);
  if (row.sessionType == SESSION_TYPE_GROUP) {
    // The group stays in the store and keeps its last message time, as emptyConversation does
    // without clearTime.
    row.lastMsgId.clear();
    row.unreadMessageTotal = 0;
    scope->store.sessions().updateSession(row);
  }
  notifySessionList(*scope.get());
}

void QuibrelMessageManager::deleteAllMembersInChat(const char* sessionId) {
  chatLog(ZEPHAL_LOG_INFO, kMessageTag, "deleteAllMembersInChat(sessionID = %s), Operator = %s",
          orEmpty(sessionId), operatorName());
  InstanceScope scope;
  if (!scope || !sessionId) return;
  // Removes the member rows alone. The conversation and its messages stay, and no notice is sent.
  scope->store.members().deleteMembersBySessionID(sessionId);
}

void QuibrelMessageManager::deleteChat(const char* sessionId, bool isDeleteFile) {
  chatLog(ZEPHAL_LOG_INFO, kMessageTag,
          "deleteChat(sessionID = %s;isDeleteFile = %d), Operator = %s", orEmpty(sessionId),
          isDeleteFile ? 1 : 0, operatorName());
  InstanceScope scope;
  SessionRecord row;
  if (!scope || !sessionId || !scope->store.sessions().findSessionBySessionID(sessionId, &row))
    return;
  // Has to come first: emptyConversation leaves a group's messages in place, and for a one-to-one
  // conversation it would delete them without looking at their files.
  deleteMessagesOf(*scope.get(), sessionId, isDeleteFile);
  emptyConversation(*scope.get(), row, true);
  notifySessionList(*scope.get());
}

void QuibrelMessageManager::cleanupChatCacheData(const char* sessionId) {
  chatLog(ZEPHAL_LOG_INFO, kMessageTag, "cleanupChatCacheData(sessionID = %s), Operator = %s",
          orEmpty(sessionId), operatorName());
  InstanceScope scope;
  if (!scope) return;
  SessionRecord row;
  // An empty one-to-one conversation is removed only if its last message time is 0; one with a
  // time is kept. The notice below goes out whether or not anything was cleaned.
  if (sessionId && scope->store.sessions().findSessionBySessionID(sessionId, &row) &&
      scope->store.messages().countMessagesBySessionID(sessionId) == 0 &&
      (row.sessionType == SESSION_TYPE_GROUP || row.lastMsgTime == 0))
    emptyConversation(*scope.get(), row, false);
  notifySessionList(*scope.get());
}

void QuibrelMessageManager::clearChatsAndMsgs(bool isDeleteFile) {
  chatLog(ZEPHAL_LOG_INFO, kMessageTag, "clearChatsAndMsgs(isDeleteFile = %d), Operator = %s",
          isDeleteFile ? 1 : 0, operatorName());
  InstanceScope scope;
  if (!scope) return;
  ChatInstance& chat = *scope.get();
  std::vector<SessionRecord> rows;
  chat.store.sessions().queryAllSessions(&rows);
  // Files shared between conversations go with the last one that shows them. If A and B show the
  // same file, it survives A's turn because B's row still counts, and is deleted in B's turn.
  for (const SessionRecord& row : rows) deleteMessagesOf(chat, row.sessionId, isDeleteFile);
  // Also removes messages whose conversation has no session row, which the loop above can't reach.
  chat.store.messages().deleteAllMessages();
  // Runs on the rows read at the start. Groups are kept with their fields reset, one-to-one
  // conversations are removed, and a single notice follows for all of them.
  for (SessionRecord& row : rows) emptyConversation(chat, row, true);
  notifySessionList(chat);
}
