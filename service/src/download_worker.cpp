/*
 * Turns a URL and a target path into a GET request for the kit's transfer loop, and passes the
 * loop's result and progress reports on to the program's callbacks.
 */
#include "download_worker.h"

#include <cstring>

#include "callbacks.h"
#include "http_util.h"

namespace ostrel {
namespace {
// Text with no terminator within the buffer size counts as too long, so whatever passes leaves
// room for one.
bool Fits(const char* text) {
  return text && strnlen(text, ZEPHAL_HTTP_TEXT_SIZE) < static_cast<size_t>(ZEPHAL_HTTP_TEXT_SIZE);
}
}  // namespace

void downloadFileByUrl(const char* url, const char* filePath) {
  if (!url || !filePath) return;
  std::string urlForLog = withoutQuery(std::string(url, strnlen(url, ZEPHAL_HTTP_TEXT_SIZE)));
  ZephalDebugLog(ZEPHAL_LOG_INFO, "OSTREL-SDK:", "DownloadFileByUrl url = %s, filePath = %s,",
                 urlForLog.c_str(), filePath);
  if (!Fits(url) || !Fits(filePath) || !*url || !*filePath) return;

  // execute takes ownership and deletes the request, so nothing here may touch it after that call.
  auto* request = new ZVHttpRequest;
  copyToBuffer(request->m_url, ZEPHAL_HTTP_TEXT_SIZE, url);
  // The URL is also the id: while it is queued or running, execute drops a second download of it,
  // even to another path.
  copyToBuffer(request->m_requestId, ZEPHAL_HTTP_TEXT_SIZE, url);
  copyToBuffer(request->m_downloadPath, ZEPHAL_HTTP_TEXT_SIZE, filePath);
  request->m_method = ZEPHAL_HTTP_GET;
  // The plain default scheme: a foreign URL is not a request of the service.
  request->m_httpType = ZEPHAL_URL_HTTP_TYPE;
  request->m_resultFormat = ZEPHAL_RESULT_KEYVALUE_PLAIN;
  request->m_transferType = ZEPHAL_TRANSFER_DOWNLOAD;
  // The bridges go with this transfer alone; the chat library's media
  // transfers in the same loop keep their own.
  RAZezaDud::GetInstance()->execute(request, didDownloadFinished, didTransferProgress);
}

void didDownloadFinished(ZVHttpResult* result) {
  // A failed or cancelled download ends here, unreported to the program's callback.
  if (!result || result->m_transferType != ZEPHAL_TRANSFER_DOWNLOAD || result->m_errorCode != 0)
    return;
  if (UploadDownloadCallBack fn = callbacks().download.load())
    fn(result->m_requestId, result->m_filePath);
}

void didTransferProgress(ZVHttpProgress* progress) {
  if (!progress) return;
  UploadDownloadProgressCallBack fn = callbacks().progress.load();
  if (!fn) return;
  // OnProgress leaves the idle direction at 0, so 0.4 down and 0 up reports 0.4.
  float value = progress->m_downloadProgress > progress->m_uploadProgress
                    ? progress->m_downloadProgress
                    : progress->m_uploadProgress;
  fn(value, progress->m_requestId, progress->m_transferType);
}

}  // namespace ostrel
