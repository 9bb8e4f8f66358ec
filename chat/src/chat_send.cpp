// The send pipeline: outgoing messages are stored as sending, posted to the
// live platform's message endpoints in the order they were sent, and end as
// sent or failed by the reply. A message the service did not answer for stays
// sending and is posted again, in its turn, until the service answers.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "chat_log.h"
#include "chat_manager.h"
#include "chat_objects.h"
#include "chat_pipeline.h"
#include "winbase/clock.h"

namespace quibrel {
namespace {

constexpr const char* kMessageTag = "QUIBREL-MESSAGE:";
// A text line's request may take this long before it is taken for lost and
// posted again (the service takes one id once); a file's takes the kit's own.
constexpr int kTextSendTimeoutSeconds = 10;
// Waits between tries while the service does not answer: doubling up to the
// last.
constexpr int kRetryFirstMs = 500;
constexpr int kRetryLastMs = 4000;
// Messages waiting for the service at most; a further one fails at once.
constexpr size_t kMaxWaitingSends = 1000;

// How one try of a send ended.
enum class Outcome { Taken, Refused, NoAnswer };

// The kit's codes of a service that did not answer, or answered as a service
// in trouble does: the same request may be taken later.
bool isNoAnswer(int code) {
  return code == ZEPHAL_HTTP_OFFLINE || code == ZEPHAL_HTTP_TIMEOUT ||
         code == ZEPHAL_HTTP_SERVER_ERROR || code == ZEPHAL_HTTP_QUEUED_SERVER_ERROR ||
         code == ZEPHAL_HTTP_NETWORK;
}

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
    // The sender stopped waiting: a late answer still settles the row (no
    // answer leaves it to the outbox).
    InstanceScope scope;
    if (scope && !isNoAnswer(result->m_errorCode)) sendMessageResult(*scope.get(), *result);
    return;
  }
  std::lock_guard<std::mutex> lk(pending->mutex);
  pending->code = result->m_errorCode;
  pending->fileId = valueOf(*result, "fileid");
  pending->finished = true;
  pending->done.notify_all();
}

// Sends through the kit (which adds the session token for the API host) and
// waits for the reply; the kit's whole-request time-out bounds the wait, and
// so does the end of the library. A reply settles the row; no answer leaves
// it sending.
Outcome performSend(ChatInstance& chat, ZVHttpRequest* request) {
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
    return Outcome::NoAnswer;
  }
  uint64_t deadline =
      winbase::Clock::NowMs() + (static_cast<uint64_t>(request->m_timeout) + 30) * 1000;
  kit->execute(request, onSendDone, httpProgressCallBack);
  bool finished;
  int code;
  std::string fileId;
  {
    std::unique_lock<std::mutex> lk(pending->mutex);
    do {
      const uint64_t slice = std::min<uint64_t>(deadline, winbase::Clock::NowMs() + 200);
      finished =
          winbase::Clock::WaitUntil(pending->done, lk, slice, [&] { return pending->finished; });
    } while (!finished && winbase::Clock::NowMs() < deadline && isChatInitialised());
    code = pending->code;
    fileId = pending->fileId;
  }
  {
    std::lock_guard<std::mutex> lk(g_sendsMutex);
    g_sends.erase(id);
  }
  if (!finished || isNoAnswer(code)) {
    chatLog(ZEPHAL_LOG_WARNING, "QUIBREL-MESSAGE-WARNING:", "send of %s not answered, code = %d",
            id.c_str(), finished ? code : -1);
    return Outcome::NoAnswer;
  }
  ZVHttpResult result;
  copyText(result.m_requestId, ZEPHAL_HTTP_TEXT_SIZE, id);
  result.m_errorCode = code;
  result.m_transferType = ZEPHAL_TRANSFER_UPLOAD;
  if (!fileId.empty()) (*result.m_values)["fileid"] = fileId;
  sendMessageResult(chat, result);
  return code == 0 ? Outcome::Taken : Outcome::Refused;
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
Outcome postMessage(ChatInstance& chat, const MessageRecord& r, bool media) {
  StringMap params;
  char localPath[kTextSize] = {};
  bool fileOk = !isMedia(r.messageType) ||
                getMediaFilePath(r.fileLocalName.c_str(), r.messageType, false, localPath);
  if (!fileOk || !addressFields(chat, r, params)) {
    modifyMMSStatus(chat, r.messageId.c_str(), MESSAGE_STATUS_SEND_FAILED);
    return Outcome::Refused;
  }
  ZVHttpRequest* request = newSendRequest(r, media ? "message/sendMms" : "message/send");
  if (!media) request->m_timeout = kTextSendTimeoutSeconds;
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
  return performSend(chat, request);
}

Outcome postRecord(ChatInstance& chat, const MessageRecord& r) {
  // Only the kinds with a file go to the media endpoint.
  return postMessage(chat, r, isMedia(r.messageType));
}

// The messages waiting for the service, oldest first, posted one at a time
// by a thread of their own: a message goes once the one before it was
// answered, so the room reads them in the order they were sent, and one the
// service did not answer for is posted again in its turn.
class Outbox {
 public:
  // Queues the message; returns once it was answered, or once the service is
  // found not to answer (it then stays queued, its row sending). False when
  // it could not be queued.
  bool send(const MessageRecord& r) {
    auto entry = std::make_shared<Entry>();
    entry->record = r;
    std::unique_lock<std::mutex> lk(mutex_);
    if (queue_.size() >= kMaxWaitingSends) return false;
    queue_.push_back(entry);
    if (!running_) {
      if (worker_.joinable()) worker_.join();  // ended, or about to
      running_ = true;
      worker_ = std::thread([this] { run(); });
    }
    wake_.notify_all();
    changed_.wait(lk, [&] { return entry->done || stalled_ || !running_; });
    return true;
  }

  bool holds(const std::string& id) {
    std::lock_guard<std::mutex> lk(mutex_);
    for (const auto& e : queue_)
      if (e->record.messageId == id) return true;
    return false;
  }

  // The library ends: the thread ends after the try it is in; what waits
  // stays sending.
  void stop() {
    std::unique_lock<std::mutex> lk(mutex_);
    stopping_ = true;
    wake_.notify_all();
    changed_.notify_all();
    std::thread worker = std::move(worker_);
    lk.unlock();
    if (worker.joinable()) worker.join();
    lk.lock();
    queue_.clear();
    stalled_ = false;
    stopping_ = false;
  }

 private:
  struct Entry {
    MessageRecord record;
    bool done = false;
  };

  void run() {
    int failures = 0;
    std::unique_lock<std::mutex> lk(mutex_);
    while (!stopping_ && !queue_.empty()) {
      std::shared_ptr<Entry> entry = queue_.front();
      lk.unlock();
      Outcome outcome = Outcome::NoAnswer;
      {
        InstanceScope scope;
        if (scope && isChatInitialised()) outcome = postRecord(*scope.get(), entry->record);
      }
      lk.lock();
      if (outcome != Outcome::NoAnswer) {
        queue_.pop_front();
        entry->done = true;
        stalled_ = false;
        failures = 0;
        changed_.notify_all();
        continue;
      }
      stalled_ = true;
      changed_.notify_all();
      if (!isChatInitialised()) break;
      const int waitMs = std::min(kRetryLastMs, kRetryFirstMs << std::min(failures++, 4));
      wake_.wait_for(lk, std::chrono::milliseconds(waitMs), [&] { return stopping_; });
    }
    running_ = false;
    changed_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable wake_, changed_;
  std::deque<std::shared_ptr<Entry>> queue_;
  std::thread worker_;
  bool running_ = false;
  bool stopping_ = false;
  // The message in front was not answered: a sender queued behind it does
  // not wait for it.
  bool stalled_ = false;
};

// Never destroyed: a sender may still be in it while the process exits.
Outbox& outbox() {
  static Outbox* box = new Outbox;
  return *box;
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
  {
    std::lock_guard<std::mutex> lk(g_sendsMutex);
    if (g_sends.count(messageId) > 0) return true;
  }
  return outbox().holds(messageId);
}

void stopSending() { outbox().stop(); }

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
  if (!outbox().send(r)) {
    chatLog(ZEPHAL_LOG_WARNING, "QUIBREL-MESSAGE-WARNING:",
            "postMessageRecord(messageID = %s): too many messages wait for the service",
            r.messageId.c_str());
    modifyMMSStatus(chat, r.messageId.c_str(), MESSAGE_STATUS_SEND_FAILED);
  }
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
  // A message of ours that the service took or refused: the host shows so.
  if (r.messageDirection != MESSAGE_DIRECTION_SEND ||
      (r.messageStatus != MESSAGE_STATUS_SENT && r.messageStatus != MESSAGE_STATUS_SEND_FAILED))
    return;
  auto fn = activeCallback<didMsgHasChangedCallBack>(CB_didMsgHasChanged);
  if (!fn) return;
  std::unique_ptr<QuibrelBaseMessage> message(transformMessageObjectByMessageTable(r));
  if (message) fn(message.get());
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
