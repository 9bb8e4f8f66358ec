#include <curl/curl.h>
#include <sys/mman.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "Ostrel.h"
#include "http_util.h"
#include "winbase/clock.h"

const char* const ZEPHAL_HTTP_GET = "GET";
const char* const ZEPHAL_HTTP_POST = "POST";
const char* const ZEPHAL_URL_HTTP_TYPE = "http";
const char* const ZEPHAL_API_SERVER_PATH = "/3.0/";
const char* const ZVLIVE_API_SERVER_PATH = "/lb/";
const char* const ZEPHAL_HTTP_BODY_SEPARATOR = "----------7db220630e70";

namespace {
// Zero-filled text buffers. The reply buffers are large and mostly untouched:
// they come straight from the system, zeroed page by page only when used,
// instead of being cleared whole for every request.
char* NewText(size_t size = ZEPHAL_HTTP_TEXT_SIZE) {
  if (size == ZEPHAL_HTTP_REPLY_SIZE) {
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    return static_cast<char*>(p);
  }
  auto* text = static_cast<char*>(std::calloc(size, 1));
  if (!text) throw std::bad_alloc();
  return text;
}

void FreeReplyText(char* text) {
  if (text) munmap(text, ZEPHAL_HTTP_REPLY_SIZE);
}
}  // namespace

ZVHttpProgress::ZVHttpProgress()
    : m_requestId(NewText()),
      m_transferType(0),
      m_downloadProgress(0),
      m_uploadProgress(0),
      m_resumeBytes(0) {}

ZVHttpProgress::~ZVHttpProgress() { std::free(m_requestId); }

ZVHttpRequest::ZVHttpRequest()
    : m_url(NewText()),
      m_params(new std::map<std::string, std::string>),
      m_uploadFiles(new std::map<std::string, std::string>),
      m_downloadPath(NewText()),
      m_method(ZEPHAL_HTTP_POST),
      m_httpType(ZEPHAL_URL_HTTP_TYPE),
      m_requestId(NewText()),
      m_resultFormat(ZEPHAL_RESULT_JSON),
      m_transferType(ZEPHAL_TRANSFER_NONE),
      m_tryTimes(1),
      m_timeout(600),
      m_extraText1(NewText()),
      m_extraText2(NewText()),
      m_userPointer(nullptr),
      m_progress(new ZVHttpProgress),
      m_response(NewText(ZEPHAL_HTTP_REPLY_SIZE)),
      m_curl((ostrel::ensureCurlGlobal(), curl_easy_init())),
      m_convertResponse(true),
      m_requestType(REQUEST_TYPE_NONE),
      m_index(-1),
      m_startTick(GetTickCount()) {}

ZVHttpRequest::~ZVHttpRequest() {
  if (m_curl) curl_easy_cleanup(m_curl);
  std::free(m_url);
  delete m_params;
  delete m_uploadFiles;
  std::free(m_downloadPath);
  std::free(m_requestId);
  std::free(m_extraText1);
  std::free(m_extraText2);
  delete m_progress;
  FreeReplyText(m_response);
}

void ZVHttpRequest::getStringParams(char* out) {
  if (!out || !m_params || m_params->empty()) return;
  std::string text = ostrel::buildFormText(*m_params);
  size_t used = strnlen(out, ZEPHAL_HTTP_TEXT_SIZE);
  size_t extra = text.size() + (used ? 1 : 0);
  // Never a partial form: a cut pair would send a different value.
  if (used + extra + 1 > static_cast<size_t>(ZEPHAL_HTTP_TEXT_SIZE)) return;
  if (used) out[used++] = '&';
  std::memcpy(out + used, text.c_str(), text.size() + 1);
}

ZVHttpResult::ZVHttpResult()
    : m_requestId(NewText()),
      m_values(new std::map<std::string, std::string>),
      m_msgList(new std::vector<std::string>),
      m_filePath(NewText()),
      m_text(NewText(ZEPHAL_HTTP_REPLY_SIZE)),
      m_extraText1(NewText()),
      m_extraText2(NewText()),
      m_errmsg(NewText()),
      m_errorCode(0),
      m_requestType(REQUEST_TYPE_NONE),
      m_index(-1),
      m_startTick(0),
      m_transferType(0) {}

ZVHttpResult::~ZVHttpResult() {
  std::free(m_requestId);
  delete m_values;
  delete m_msgList;
  std::free(m_filePath);
  FreeReplyText(m_text);
  std::free(m_extraText1);
  std::free(m_extraText2);
  std::free(m_errmsg);
}
