#include <curl/curl.h>
#include <sys/mman.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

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

constexpr size_t kPageSize = 4096;
constexpr size_t kTextSize = ZEPHAL_HTTP_TEXT_SIZE;
constexpr size_t kReplySize = ZEPHAL_HTTP_REPLY_SIZE;
static_assert(kReplySize % kPageSize == 0 && kReplySize > kPageSize);

// A few released buffers and handles are kept for the next record: an
// exchange then reuses memory and handles that are already set up and warm
// instead of making and freeing them each time. Enough are kept for the
// exchanges that run at once in practice; beyond that they are freed as they
// come back.
template <class T>
class Kept {
 public:
  Kept(size_t limit, T (*make)(), bool (*clean)(T), void (*drop)(T))
      : limit_(limit), make_(make), clean_(clean), drop_(drop) {}
  T Take() {
    {
      std::lock_guard<std::mutex> lk(mutex_);
      if (!free_.empty()) {
        T item = free_.back();
        free_.pop_back();
        return item;
      }
    }
    T item = make_();
    if (!item) throw std::bad_alloc();
    return item;
  }
  void Give(T item) {
    if (!item) return;
    if (clean_(item)) {
      std::lock_guard<std::mutex> lk(mutex_);
      if (free_.size() < limit_) {
        free_.push_back(item);
        return;
      }
    }
    drop_(item);
  }

 private:
  const size_t limit_;
  T (*const make_)();
  bool (*const clean_)(T);
  void (*const drop_)(T);
  std::mutex mutex_;
  std::vector<T> free_;
};

// The text buffers are texts written before they are read: a kept one is
// cleared over its text, not over all of its 10240 bytes again.
Kept<char*>& TextBuffers() {
  // Never destroyed: records may be freed by static destructors.
  static auto* kept = new Kept<char*>(
      64, [] { return static_cast<char*>(std::calloc(kTextSize, 1)); },
      [](char* p) {
        std::memset(p, 0, strnlen(p, kTextSize));
        return true;
      },
      [](char* p) { std::free(p); });
  return *kept;
}

// The reply buffers are large and mostly untouched. They come straight from
// the system, zero and mapped page by page only when used. A kept one is made
// zero again where it may have been written. Most replies are a few hundred
// bytes: a text that ends within the first page, with the rest of that page
// still zero, is cleared by hand without a system call (the call cost a
// request more than all of the kit's own work). Every writer (the transfer,
// the conversion, the result's copy) writes from the start and leaves zero
// behind its text, so the later pages are untouched then. Anything else (a
// longer reply, or one kept as it came with a zero byte inside) has its first
// page cleared and every later page handed back to the system, which maps
// zero pages again when they are touched.
bool ClearReplyBuffer(char* p) {
  const size_t text = strnlen(p, kPageSize);
  if (text < kPageSize) {
    std::memset(p, 0, text);
    // The rest of the page is zero when it equals itself one byte on.
    if (std::memcmp(p + text, p + text + 1, kPageSize - text - 1) == 0) return true;
  }
  std::memset(p, 0, kPageSize);
  return madvise(p + kPageSize, kReplySize - kPageSize, MADV_DONTNEED) == 0;
}

Kept<char*>& ReplyBuffers() {
  static auto* kept = new Kept<char*>(
      16,
      [] {
        void* p =
            mmap(nullptr, kReplySize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        return p == MAP_FAILED ? nullptr : static_cast<char*>(p);
      },
      ClearReplyBuffer, [](char* p) { munmap(p, kReplySize); });
  return *kept;
}

// A reset easy handle is as good as a new one and keeps its own buffers; the
// connections themselves are kept by the share object.
Kept<CURL*>& EasyHandles() {
  static auto* kept = new Kept<CURL*>(
      16,
      [] {
        ostrel::ensureCurlGlobal();
        return curl_easy_init();
      },
      [](CURL* c) {
        curl_easy_reset(c);
        // Also for a handle that is cleaned up: its clean-up touches signal
        // handlers otherwise.
        curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
        return true;
      },
      [](CURL* c) { curl_easy_cleanup(c); });
  return *kept;
}

char* NewText() { return TextBuffers().Take(); }
void FreeText(char* p) { TextBuffers().Give(p); }

}  // namespace

ZVHttpProgress::ZVHttpProgress()
    : m_requestId(NewText()),
      m_transferType(0),
      m_downloadProgress(0),
      m_uploadProgress(0),
      m_resumeBytes(0) {}

ZVHttpProgress::~ZVHttpProgress() { FreeText(m_requestId); }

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
      m_response(ReplyBuffers().Take()),
      m_curl(EasyHandles().Take()),
      m_convertResponse(true),
      m_requestType(REQUEST_TYPE_NONE),
      m_index(-1),
      m_startTick(GetTickCount()) {}

ZVHttpRequest::~ZVHttpRequest() {
  EasyHandles().Give(m_curl);
  FreeText(m_url);
  delete m_params;
  delete m_uploadFiles;
  FreeText(m_downloadPath);
  FreeText(m_requestId);
  FreeText(m_extraText1);
  FreeText(m_extraText2);
  delete m_progress;
  ReplyBuffers().Give(m_response);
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
      m_text(ReplyBuffers().Take()),
      m_extraText1(NewText()),
      m_extraText2(NewText()),
      m_errmsg(NewText()),
      m_errorCode(0),
      m_requestType(REQUEST_TYPE_NONE),
      m_index(-1),
      m_startTick(0),
      m_transferType(0) {}

ZVHttpResult::~ZVHttpResult() {
  FreeText(m_requestId);
  delete m_values;
  delete m_msgList;
  FreeText(m_filePath);
  ReplyBuffers().Give(m_text);
  FreeText(m_extraText1);
  FreeText(m_extraText2);
  FreeText(m_errmsg);
}
