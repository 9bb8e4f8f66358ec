// The send pipeline: outgoing messages are stored as sending, posted to the
// live platform's message endpoints on the caller's thread, and end as sent
// or failed by the reply.
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "chat_log.h"
#include "chat_manager.h"
#include "chat_objects.h"
#include "chat_pipeline.h"
#include "winbase/clock.h"

namespace quibrel {
namespace {

constexpr const char* kMessageTag = "QUIBREL-MESSAGE:";

// One send waiting for its reply. The kit calls back on the thread running
// its transfer loop: the sender's own thread, or another one when a transfer
// loop is already running there.
struct PendingSend {
  std::mutex mutex;
  std::condition_variable_any done;
  bool finished = false;
  int code = 0;
  std::string fileId;
};

std::mutex g_sendsMutex;
std::map<std::string, std::shared_ptr<PendingSend>> g_sends;

std::string valueOf(const ZVHttpResult& result, const char* key) {
  if (!result.m_values) return std::string();
  auto it = result.m_values->find(key);
  return it == result.m_values->end() ? std::string() : it->second;
}

void onSendDone(ZVHttpResult* result) {
  if (!result) return;
  std::shared_ptr<PendingSend> pending;
  {
    std::lock_guard<std::mutex> lk(g_sendsMutex);
    auto it = g_sends.find(result->m_requestId);
    if (it != g_sends.end()) pending = it->second;
  }
  if (!pending) {
    // The sender stopped waiting: the late reply still settles the row.
    InstanceScope scope;
    if (scope) sendMessageResult(*scope.get(), *result);
    return;
  }
  std::lock_guard<std::mutex> lk(pending->mutex);
  pending->code = result->m_errorCode;
  pending->fileId = valueOf(*result, "fileid");
  pending->finished = true;
  pending->done.notify_all();
}

// Sends through the kit (which adds the session token for the API host) and
// waits for the reply; the kit's whole-request time-out bounds the wait.
void performSend(ChatInstance& chat, ZVHttpRequest* request) {
  std::string id = request->m_requestId;
  auto pending = std::make_shared<PendingSend>();
  RAZezaDud* kit = RAZezaDud::GetInstance();
  bool added;
  {
    std::lock_guard<std::mutex> lk(g_sendsMutex);
    added = !kit->isExistsRequestId(request->m_requestId) && g_sends.emplace(id, pending).second;
  }
  if (!added) {
    // The same message is on its way already; its reply settles the row.
    chatLog(ZEPHAL_LOG_WARNING, "QUIBREL-MESSAGE-WARNING:", "send of %s already in flight",
            id.c_str());
    delete request;
    return;
  }
  uint64_t deadline =
      winbase::Clock::NowMs() + (static_cast<uint64_t>(request->m_timeout) + 30) * 1000;
  kit->execute(request, onSendDone, httpProgressCallBack);
  bool finished;
  int code;
  std::string fileId;
  {
    std::unique_lock<std::mutex> lk(pending->mutex);
    finished =
        winbase::Clock::WaitUntil(pending->done, lk, deadline, [&] { return pending->finished; });
    code = pending->code;
    fileId = pending->fileId;
  }
  {
    std::lock_guard<std::mutex> lk(g_sendsMutex);
    g_sends.erase(id);
  }
  if (!finished) return;
  ZVHttpResult result;
  copyText(result.m_requestId, ZEPHAL_HTTP_TEXT_SIZE, id);
  result.m_errorCode = code;
  result.m_transferType = ZEPHAL_TRANSFER_UPLOAD;
  if (!fileId.empty()) (*result.m_values)["fileid"] = fileId;
  sendMessageResult(chat, result);
}

ZVHttpRequest* newSendRequest(const MessageRecord& r, const char* endpoint) {
  auto* request = new ZVHttpRequest;
  request->m_transferType = ZEPHAL_TRANSFER_UPLOAD;
  request->m_method = ZEPHAL_HTTP_POST;
  request->m_httpType = COstrel::getHttpType();
  request->m_resultFormat = ZEPHAL_RESULT_JSON;
  copyText(request->m_requestId, ZEPHAL_HTTP_TEXT_SIZE, r.messageId);
  const char* scheme = COstrel::getHttpType();
  const char* host = COstrel::getAPIHost();
  std::snprintf(request->m_url, ZEPHAL_HTTP_TEXT_SIZE, "%s://%s%s%s", scheme ? scheme : "",
                host ? host : "", ZVLIVE_API_SERVER_PATH, endpoint);
  return request;
}

// The addressing fields: a group conversation goes to its group; a
// one-to-one conversation to its peer inside the user's room. False when
// there is nobody to address (a message without a conversation id would
// otherwise reach the whole room).
bool addressFields(ChatInstance& chat, const MessageRecord& r, StringMap& params) {
  SessionRecord session;
  bool stored = chat.store.sessions().findSessionBySessionID(r.sessionId.c_str(), &session);
  if (stored && session.sessionType == SESSION_TYPE_GROUP) {
    params["gid"] = session.sessionId;
    return true;
  }
  if (r.sessionId.empty()) return false;
  const char* room = COstrel::getUserRoomID();
  params["gid"] = room ? room : "";
  params["dest"] = r.sessionId;
  return true;
}

bool isMedia(int type) {
  return type == MESSAGE_TYPE_IMAGE || type == MESSAGE_TYPE_AUDIO || type == MESSAGE_TYPE_FILE ||
         type == MESSAGE_TYPE_VIDEO;
}

// Posts a stored message with the fields every kind carries and the kind's
// own; a message with nobody to address, or a media file outside the media
// folder, fails without a request.
void postMessage(ChatInstance& chat, const MessageRecord& r, bool media) {
  StringMap params;
  char localPath[kTextSize] = {};
  bool fileOk = !isMedia(r.messageType) ||
                getMediaFilePath(r.fileLocalName.c_str(), r.messageType, false, localPath);
  if (!fileOk || !addressFields(chat, r, params)) {
    modifyMMSStatus(chat, r.messageId.c_str(), MESSAGE_STATUS_SEND_FAILED);
    return;
  }
  ZVHttpRequest* request = newSendRequest(r, media ? "message/sendMms" : "message/send");
  params["mime"] = r.mimeType;
  params["id"] = r.messageId;
  params["ext"] = r.extension;
  params["ptype"] = media ? "2" : "1";
  if (!media) {
    params["text"] = r.textContent;
  } else {
    params["filename"] = r.fileName;
    params["size"] = std::to_string(r.fileSize);
    if (r.mimeType == "audio" || r.mimeType == "video")
      params["duration"] = std::to_string(r.mediaDuration);
  }
  request->m_params->insert(params.begin(), params.end());
  if (*localPath) (*request->m_uploadFiles)["file"] = localPath;
  performSend(chat, request);
}

std::string fileNamePart(const char* path) {
  char name[kTextSize] = {};
  fileNameFromPath(path, name);
  return name;
}

// Makes the message the conversation's last one, when the conversation is stored.
void touchSession(ChatInstance& chat, const MessageRecord& r) {
  StoreGuard guard = chat.store.lock();
  SessionRecord session;
  if (!chat.store.sessions().findSessionBySessionID(r.sessionId.c_str(), &session)) return;
  session.lastMsgId = r.messageId;
  session.lastMsgTime = r.createTime;
  chat.store.sessions().updateSession(session);
}

}  // namespace

bool isSendInFlight(const char* messageId) {
  if (!messageId) return false;
  std::lock_guard<std::mutex> lk(g_sendsMutex);
  return g_sends.count(messageId) > 0;
}

bool storeOutgoingMessage(ChatInstance& chat, const QuibrelBaseMessage& m, MessageRecord* r) {
  if (!r || m.messageType < 1) return false;
  const char* user = COstrel::getUserName();
  r->senderId = user ? user : "";
  r->sessionId = m.sessionId;
  r->messageId = m.messageId;
  r->textContent = m.textContent;
  r->extension = m.extension;
  r->mimeType = lowerText(m.mimeType);
  r->messageType = m.messageType;
  r->messageDirection = m.messageDirection;
  r->createTime = m.createTime;
  r->sendTime = nowSeconds();
  r->messageStatus = MESSAGE_STATUS_SENDING;
  if (auto* image = dynamic_cast<const ImageMessage*>(&m)) {
    r->fileName = image->fileName;
    r->fileLocalName = fileNamePart(image->localPath);
    r->fileThumbnailName = fileNamePart(image->thumbnailPath);
    r->fileSize = image->fileSize;
    r->fileId = image->fileId;
  } else if (auto* audio = dynamic_cast<const AudioMessage*>(&m)) {
    r->fileName = audio->fileName;
    r->fileLocalName = fileNamePart(audio->localPath);
    r->fileSize = audio->fileSize;
    r->fileId = audio->fileId;
    r->mediaDuration = audio->duration;
  } else if (auto* file = dynamic_cast<const FileMessage*>(&m)) {
    r->fileName = file->fileName;
    r->fileLocalName = fileNamePart(file->localPath);
    r->fileSize = file->fileSize;
    r->fileId = file->fileId;
  } else if (auto* video = dynamic_cast<const VideoMessage*>(&m)) {
    r->fileName = video->fileName;
    r->fileLocalName = fileNamePart(video->localPath);
    r->fileThumbnailName = fileNamePart(video->thumbnailPath);
    r->fileSize = video->fileSize;
    r->fileId = video->fileId;
    r->mediaDuration = video->duration;
  }
  {
    // A message is stored once: sending the same object again would leave
    // two rows with one id.
    StoreGuard guard = chat.store.lock();
    MessageRecord existing;
    if (chat.store.messages().findMessageByMessageID(r->messageId.c_str(), &existing) ||
        !chat.store.messages().insertMessage(*r)) {
      chatLog(ZEPHAL_LOG_WARNING,
              "QUIBREL-MESSAGE-WARNING:", "storeOutgoingMessage(messageID = %s) not stored",
              r->messageId.c_str());
      return false;
    }
  }
  touchSession(chat, *r);
  modifyMMSStatus(chat, r->messageId.c_str(), MESSAGE_STATUS_SENDING);
  return true;
}

void postMessageRecord(ChatInstance& chat, const MessageRecord& r) {
  if (!isChatInitialised()) return;
  // Only the kinds with a file go to the media endpoint.
  bool text = !isMedia(r.messageType);
  postMessage(chat, r, !text);
}

void sendMessageObject(ChatInstance& chat, const QuibrelBaseMessage& m) {
  chatLog(ZEPHAL_LOG_DEBUG, "QUIBREL-SDK:",
          "sendMessageObject(sender = %s, sessionID = %s, mimeType = %s, textLength = %zu, "
          "messageID = %s)",
          m.senderId, m.sessionId, m.mimeType, std::strlen(m.textContent), m.messageId);
  MessageRecord record;
  if (storeOutgoingMessage(chat, m, &record)) postMessageRecord(chat, record);
}

bool createForwardRecord(ChatInstance& chat, const MessageRecord& source, const char* sessionId,
                         MessageRecord* r) {
  if (!sessionId || !*sessionId || !r) return false;
  const char* user = COstrel::getUserName();
  char id[kTextSize] = {};
  createMessageId(COstrel::getUid(), id);
  r->senderId = user ? user : "";
  r->sessionId = sessionId;
  r->messageId = id;
  r->createTime = r->sendTime = nowSeconds();
  r->messageDirection = MESSAGE_DIRECTION_SEND;
  r->messageStatus = MESSAGE_STATUS_SENDING;
  r->messageType = source.messageType;
  r->mimeType = source.mimeType;
  r->textContent = source.textContent;
  r->fileName = source.fileName;
  r->fileLocalName = source.fileLocalName;
  r->fileThumbnailName = source.fileThumbnailName;
  r->fileSize = source.fileSize;
  r->mediaDuration = source.mediaDuration;
  if (isMedia(r->messageType)) chat.settings->countFileTranspond(r->fileName.c_str());
  {
    StoreGuard guard = chat.store.lock();
    SessionRecord session;
    if (!chat.store.sessions().findSessionBySessionID(sessionId, &session)) {
      session = newSessionRow(sessionId, SESSION_TYPE_SINGLE);
      session.sessionName = sessionId;
      session.lastMsgId = r->messageId;
      session.lastMsgTime = r->createTime;
      chat.store.sessions().insertSession(session);
      ensureMember(chat.store, sessionId, sessionId);
    }
    if (!chat.store.messages().insertMessage(*r)) return false;
  }
  touchSession(chat, *r);
  addMessageRecordNotification(chat, *r);
  modifyMMSStatus(chat, r->messageId.c_str(), MESSAGE_STATUS_SENDING);
  return true;
}

void modifyMMSStatus(ChatInstance& chat, const char* messageId, int status) {
  if (!messageId || !*messageId || status < 0) return;
  {
    StoreGuard guard = chat.store.lock();
    MessageRecord r;
    if (!chat.store.messages().findMessageByMessageID(messageId, &r)) {
      chatLog(ZEPHAL_LOG_WARNING, "QUIBREL-WARNING:", "Quibrel -> modifyMMSStatus message==nil");
      return;
    }
    r.messageStatus = status;
    chat.store.messages().updateMessage(r);
  }
  notifyMessageChanged(chat, messageId);
}

void notifyMessageChanged(ChatInstance& chat, const char* messageId) {
  MessageRecord r;
  if (!chat.store.messages().findMessageByMessageID(messageId, &r)) return;
  if (r.messageStatus == MESSAGE_STATUS_SENDING) notifySessionInfo(chat, r.sessionId.c_str());
}

void updateMessageFileId(ChatInstance& chat, const char* messageId, const char* fileId) {
  if (!messageId || !*messageId || !fileId || !*fileId) return;
  StoreGuard guard = chat.store.lock();
  MessageRecord r;
  if (!chat.store.messages().findMessageByMessageID(messageId, &r)) return;
  r.fileId = fileId;
  chat.store.messages().updateMessage(r);
}

void sendMessageResult(ChatInstance& chat, const ZVHttpResult& result) {
  if (result.m_errorCode != 0) {
    modifyMMSStatus(chat, result.m_requestId, MESSAGE_STATUS_SEND_FAILED);
    return;
  }
  updateMessageFileId(chat, result.m_requestId, valueOf(result, "fileid").c_str());
  modifyMMSStatus(chat, result.m_requestId, MESSAGE_STATUS_SENT);
}

}  // namespace quibrel

using namespace quibrel;

void QuibrelMessageManager::sendChatMsg(QuibrelBaseMessage* message) {
  InstanceScope scope;
  if (!scope || !message) {
    chatLog(ZEPHAL_LOG_INFO, "QUIBREL-MESSAGE-WARNING:", "sendChatMsg: instance = %p, message = %p",
            static_cast<void*>(scope.get()), static_cast<void*>(message));
    return;
  }
  // Ids and lengths only: chat text stays out of the log.
  chatLog(ZEPHAL_LOG_DEBUG, kMessageTag,
          "sendChatMsg(sender = %s, sessionID = %s, mimeType = %s, textLength = %zu, "
          "messageID = %s)",
          message->senderId, message->sessionId, message->mimeType,
          std::strlen(message->textContent), message->messageId);
  if (message->messageType == MESSAGE_TYPE_LOCAL) return;
  sendMessageObject(*scope.get(), *message);
}

int QuibrelMessageManager::reSendChatMsg(const char* messageId) {
  InstanceScope scope;
  if (!scope) return ZV_SDK_UNINIT;
  MessageRecord r;
  if (!messageId || !scope->store.messages().findMessageByMessageID(messageId, &r))
    return CHAT_MMS_NOTEXIST;
  // The host sees the row as sending again until the new reply settles it.
  modifyMMSStatus(*scope.get(), messageId, MESSAGE_STATUS_SENDING);
  r.messageStatus = MESSAGE_STATUS_SENDING;
  postMessageRecord(*scope.get(), r);
  chatLog(ZEPHAL_LOG_DEBUG, kMessageTag, "reSendChatMsg(messageID = %s), Result = %d", messageId,
          1);
  return CHAT_SUCCESS;
}

char* QuibrelMessageManager::forwardChatMsg(const char* messageId, const char* sessionId) {
  chatLog(ZEPHAL_LOG_DEBUG, kMessageTag, "forwardChatMsg(messageID = %s, dstSessionID = %s)",
          messageId ? messageId : "", sessionId ? sessionId : "");
  InstanceScope scope;
  if (!scope) return nullptr;
  char* result = newTextBuffer();
  MessageRecord source, forwarded;
  if (!messageId || !scope->store.messages().findMessageByMessageID(messageId, &source))
    return result;
  if (createForwardRecord(*scope.get(), source, sessionId, &forwarded) && isChatInitialised()) {
    setText(result, forwarded.messageId);
    postMessageRecord(*scope.get(), forwarded);
  }
  return result;
}
