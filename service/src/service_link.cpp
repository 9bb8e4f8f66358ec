/*
 * Turns the way an exchange ended into a link outcome and keeps the latest known state as one
 * fault code for the whole process. classifyExchange judges the libcurl code first and the HTTP
 * status only after a clean transfer; noteExchange maps the outcome to a SERVICE_LINK code, stores
 * it and logs when the code changes. The code starts as up, so a first success is not logged.
 */
#include "service_link.h"

#include <atomic>
#include <mutex>

#include "Ostrel.h"

namespace ostrel {
namespace {

constexpr char kTag[] = "OSTREL-LINK:";

// Held over both the swap of g_fault and the log line, so that lines appear in the order the state
// changed. The fault itself is atomic because getServiceLinkFault reads it without this lock.
std::mutex g_linkMutex;
std::atomic<int> g_fault{SERVICE_LINK_UP};

int FaultOf(LinkOutcome outcome) {
  switch (outcome) {
    case LinkOutcome::Unreachable:
      return SERVICE_LINK_UNREACHABLE;
    case LinkOutcome::Untrusted:
      return SERVICE_LINK_UNTRUSTED;
    case LinkOutcome::Errors:
      return SERVICE_LINK_ERRORS;
    case LinkOutcome::TimedOut:
      return SERVICE_LINK_TIMED_OUT;
    // Answered ends here, and Unknown would too: noteExchange has to drop Unknown first, or a
    // cancelled transfer would clear an outage.
    default:
      return SERVICE_LINK_UP;
  }
}

}  // namespace

LinkOutcome classifyExchange(CURLcode curlCode, long status, bool local) {
  if (local) return LinkOutcome::Unknown;
  switch (curlCode) {
    case CURLE_OK:
      break;
    case CURLE_ABORTED_BY_CALLBACK:  // a teardown or a cancel
    case CURLE_FILESIZE_EXCEEDED:    // a reply or download past its limit
    case CURLE_READ_ERROR:           // a local file to send
    case CURLE_WRITE_ERROR:          // a local file to write
    case CURLE_OUT_OF_MEMORY:
      return LinkOutcome::Unknown;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
      return LinkOutcome::Untrusted;
    case CURLE_OPERATION_TIMEDOUT:
      return LinkOutcome::TimedOut;
    case CURLE_PARTIAL_FILE:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
      return LinkOutcome::Errors;
    default:
      // Name not resolved, connection refused or reset, nothing answered.
      return LinkOutcome::Unreachable;
  }
  // Only CURLE_OK gets this far. A 503 gives Errors, a 404 gives Answered, and a status of 0 gives
  // Unknown.
  if (status >= 500) return LinkOutcome::Errors;
  // Any other status is the service's own answer, a refusal included.
  return status > 0 ? LinkOutcome::Answered : LinkOutcome::Unknown;
}

const char* linkOutcomeWords(LinkOutcome outcome) {
  switch (outcome) {
    case LinkOutcome::Answered:
      return "the service answers";
    case LinkOutcome::Unreachable:
      return "the service cannot be reached";
    case LinkOutcome::Untrusted:
      return "the service's certificate is not trusted";
    case LinkOutcome::Errors:
      return "the service answers with errors";
    case LinkOutcome::TimedOut:
      return "the service does not answer in time";
    default:
      return "nothing known of the service";
  }
}

void noteExchange(LinkOutcome outcome, const char* detail) {
  if (outcome == LinkOutcome::Unknown) return;
  const int fault = FaultOf(outcome);
  std::lock_guard<std::mutex> lk(g_linkMutex);
  // The swap returns the previous code, so a repeated fault stays quiet: Unreachable, Unreachable,
  // Errors from an up link writes two lines, not three.
  if (g_fault.exchange(fault) == fault) return;
  if (fault == SERVICE_LINK_UP)
    ZephalDebugLog(ZEPHAL_LOG_INFO, kTag, "service link up: %s", linkOutcomeWords(outcome));
  else
    ZephalDebugLog(ZEPHAL_LOG_WARNING, kTag, "service link down: %s (%s)",
                   linkOutcomeWords(outcome), detail ? detail : "");
}

}  // namespace ostrel

int COstrel::getServiceLinkFault() { return ostrel::g_fault.load(); }
