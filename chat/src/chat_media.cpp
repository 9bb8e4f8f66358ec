// Media of received messages: downloads of a message's file or thumbnail into
// the user's media folders over the HTTP kit's transfer loop, their statuses
// and the transfer progress reported to the host.
//
// A download is written to "<target>.part" and becomes the target only once
// it is known good, so an interrupted or refused transfer never leaves a
// broken media file behind, and a complete earlier copy stays usable until
// its replacement has arrived.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "chat_log.h"
#include "chat_manager.h"
#include "chat_objects.h"
#include "chat_pipeline.h"
#include "winbase/paths.h"

namespace quibrel {
namespace {

constexpr const char* kMessageTag = "QUIBREL-MESSAGE:";
// A thumbnail download carries its own request id, so that it is never taken
// for the message's file download (the kit tells transfers apart by id).
constexpr const char* kThumbnailSuffix = "#thumbnail";
constexpr const char* kPartSuffix = ".part";
// Larger bodies are never taken for an error reply.
constexpr uintmax_t kErrorBodyLimit = 64 * 1024;

bool hasMediaFile(int type) {
  return type == MESSAGE_TYPE_IMAGE || type == MESSAGE_TYPE_AUDIO || type == MESSAGE_TYPE_FILE ||
         type == MESSAGE_TYPE_VIDEO;
}

bool hasThumbnail(int type) {
  return type == MESSAGE_TYPE_IMAGE || type == MESSAGE_TYPE_FILE || type == MESSAGE_TYPE_VIDEO;
}

std::filesystem::path nativeOf(const std::string& systemPath) {
  return std::filesystem::path(winbase::NativePath(systemPath));
}

// -1 when the file is missing.
long long fileSizeOf(const std::string& systemPath) {
  std::error_code ec;
  auto size = std::filesystem::file_size(nativeOf(systemPath), ec);
  return ec ? -1 : static_cast<long long>(size);
}

void removeFile(const std::string& systemPath) {
  std::error_code ec;
  std::filesystem::remove(nativeOf(systemPath), ec);
}

// The service answers some failures with status 200 and a JSON body.
bool looksLikeErrorReply(const std::string& systemPath) {
  long long size = fileSizeOf(systemPath);
  if (size <= 0 || static_cast<uintmax_t>(size) > kErrorBodyLimit) return false;
  FILE* f = winbase::OpenFile(systemPath, "rb");
  if (!f) return false;
  std::string body(static_cast<size_t>(size), '\0');
  size_t got = std::fread(body.data(), 1, body.size(), f);
  std::fclose(f);
  body.resize(got);
  StringMap map;
  return jsonTextToMap(body.c_str(), map) &&
         (map.count("errcode") || map.count("code") || map.count("errmsg"));
}

std::string targetPath(const MessageRecord& r, bool thumbnail) {
  char path[kTextSize] = {};
  if (!getMediaFilePath(r.fileLocalName.c_str(), r.messageType, thumbnail, path)) return "";
  return path;
}

void downloadMmsRequest(const MessageRecord& r, bool thumbnail) {
  std::string target = targetPath(r, thumbnail);
  if (target.empty()) return;
  std::string part = target + kPartSuffix;
  // A part as long as the whole file cannot be resumed (the service would
  // answer the range with an error): start it over.
  if (!thumbnail && r.fileSize > 0 && fileSizeOf(part) >= r.fileSize) removeFile(part);

  std::string requestId = r.messageId + (thumbnail ? kThumbnailSuffix : "");
  RAZezaDud* kit = RAZezaDud::GetInstance();
  // Two transfers appending to one part file would corrupt it.
  if (kit->isExistsRequestId(requestId.data())) return;

  auto* request = new ZVHttpRequest;
  request->m_transferType = ZEPHAL_TRANSFER_DOWNLOAD;
  request->m_method = ZEPHAL_HTTP_POST;
  request->m_httpType = COstrel::getHttpType();
  request->m_resultFormat = ZEPHAL_RESULT_KEYVALUE_PLAIN;
  copyText(request->m_requestId, ZEPHAL_HTTP_TEXT_SIZE, requestId);
  copyText(request->m_extraText1, ZEPHAL_HTTP_TEXT_SIZE, thumbnail ? "1" : "0");
  copyText(request->m_extraText2, ZEPHAL_HTTP_TEXT_SIZE, r.messageId);
  const char* scheme = COstrel::getHttpType();
  const char* host = COstrel::getAPIHost();
  std::snprintf(request->m_url, ZEPHAL_HTTP_TEXT_SIZE, "%s://%s%sgetMms.do", scheme ? scheme : "",
                host ? host : "", ZEPHAL_API_SERVER_PATH);
  StringMap& params = *request->m_params;
  if (r.messageType == MESSAGE_TYPE_VIDEO) {
    params["thumbnail"] = "0";
    params["id"] = thumbnail ? r.fileThumbnailId : r.fileId;
  } else {
    params["thumbnail"] = thumbnail ? "1" : "0";
    params["id"] = r.fileId;
  }
  params["ptype"] = "1";
  copyText(request->m_downloadPath, ZEPHAL_HTTP_TEXT_SIZE, part);
  // Bound to this request: the base library's own transfers keep theirs.
  kit->execute(request, httpResultCallBack, httpProgressCallBack);
}

// Makes the finished part the media file; false when it is not the file.
bool acceptDownload(const MessageRecord& r, bool thumbnail) {
  std::string target = targetPath(r, thumbnail);
  if (target.empty()) return false;
  std::string part = target + kPartSuffix;
  long long size = fileSizeOf(part);
  bool sizeKnown = !thumbnail && r.fileSize > 0;
  bool good = size >= 0 && (sizeKnown ? size == r.fileSize : !looksLikeErrorReply(part));
  if (!good) {
    chatLog(ZEPHAL_LOG_WARNING,
            "QUIBREL-WARNING:", "download of %s refused: %lld bytes, %d expected",
            r.messageId.c_str(), size, sizeKnown ? r.fileSize : -1);
    removeFile(part);
    return false;
  }
  std::error_code ec;
  std::filesystem::rename(nativeOf(part), nativeOf(target), ec);
  return !ec;
}

void downMediaFileResult(ChatInstance& chat, const ZVHttpResult& result) {
  std::string messageId = result.m_extraText2[0] ? std::string(result.m_extraText2)
                                                 : messageIdOfRequest(result.m_requestId);
  if (messageId.empty()) return;
  bool thumbnail = std::strcmp(result.m_extraText1, "0") != 0;
  MessageRecord r;
  bool stored = chat.store.messages().findMessageByMessageID(messageId.c_str(), &r);
  bool ok = result.m_errorCode == 0 && stored && acceptDownload(r, thumbnail);
  if (!ok)
    modifyMMSStatus(chat, messageId.c_str(), MESSAGE_STATUS_DOWNLOAD_FAILED);
  else if (thumbnail)
    notifyMessageChanged(chat, messageId.c_str());
  else
    modifyMMSStatus(chat, messageId.c_str(), MESSAGE_STATUS_DOWNLOADED);
}

int startDownload(const char* name, const char* messageId, bool thumbnail) {
  InstanceScope scope;
  if (!scope) {
    chatLog(ZEPHAL_LOG_DEBUG, kMessageTag, "%s(messageID = %s), HasError = ZV_SDK_UNINIT", name,
            messageId ? messageId : "");
    return ZV_SDK_UNINIT;
  }
  MessageRecord r;
  if (!messageId || !scope->store.messages().findMessageByMessageID(messageId, &r)) {
    chatLog(ZEPHAL_LOG_DEBUG, kMessageTag, "%s(messageID = %s), HasError = CHAT_MMS_NOTEXIST", name,
            messageId ? messageId : "");
    return CHAT_MMS_NOTEXIST;
  }
  bool start = thumbnail ? hasThumbnail(r.messageType) : hasMediaFile(r.messageType);
  chatLog(ZEPHAL_LOG_DEBUG, kMessageTag, "%s(messageID = %s), Return = %d", name, messageId,
          start ? 1 : 0);
  if (!start) return CHAT_FAILED;
  if (!thumbnail) modifyMMSStatus(*scope.get(), messageId, MESSAGE_STATUS_DOWNLOADING);
  downloadMmsRequest(r, thumbnail);
  return CHAT_SUCCESS;
}

}  // namespace

std::string messageIdOfRequest(const char* requestId) {
  if (!requestId) return "";
  std::string id = requestId;
  size_t suffix = std::strlen(kThumbnailSuffix);
  if (id.size() > suffix && id.compare(id.size() - suffix, suffix, kThumbnailSuffix) == 0)
    id.resize(id.size() - suffix);
  return id;
}

void httpResultCallBack(ZVHttpResult* result) {
  if (!result) return;
  InstanceScope scope;
  if (!scope) return;
  if (result->m_transferType == ZEPHAL_TRANSFER_UPLOAD)
    sendMessageResult(*scope.get(), *result);
  else if (result->m_transferType == ZEPHAL_TRANSFER_DOWNLOAD)
    downMediaFileResult(*scope.get(), *result);
}

void httpProgressCallBack(ZVHttpProgress* progress) {
  auto fn = activeCallback<CallProgressCallBack>(CB_CallProgress);
  if (!fn || !progress) return;
  int kind = progress->m_transferType;
  float fraction;
  if (kind == ZEPHAL_TRANSFER_DOWNLOAD)
    fraction = progress->m_downloadProgress;
  else if (kind == ZEPHAL_TRANSFER_UPLOAD)
    fraction = progress->m_uploadProgress;
  else
    return;
  std::string id = messageIdOfRequest(progress->m_requestId);
  fn(fraction, id.data(), kind);
}

void deleteMediaFiles(const MessageRecord& r) {
  if (!hasMediaFile(r.messageType)) return;
  for (bool thumbnail : {false, true}) {
    if (thumbnail && !hasThumbnail(r.messageType)) continue;
    std::string path = targetPath(r, thumbnail);
    if (path.empty()) continue;
    removeFile(path);
    removeFile(path + kPartSuffix);
  }
}

}  // namespace quibrel

using namespace quibrel;

int QuibrelMessageManager::downMediaFile(const char* messageId) {
  return startDownload("downMediaFile", messageId, false);
}

int QuibrelMessageManager::downThumbImage(const char* messageId) {
  return startDownload("downThumbImage", messageId, true);
}

char* QuibrelMessageManager::getMMSFilePath(MessageType type, const char* name, bool thumbnail) {
  char* out = newTextBuffer();
  InstanceScope scope;
  if (scope) getMediaFilePath(name, type, thumbnail, out);
  return out;
}
