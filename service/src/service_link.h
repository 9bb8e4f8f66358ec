#pragma once
// The state of the link to the service as the outcomes of its exchanges
// tell it: every exchange the kit finishes, whatever path sent it, says
// whether the service answered and, when it did not, why. The first
// exchange answered clears an outage.
#include <curl/curl.h>

namespace ostrel {

// What an exchange's outcome says of the link: nothing (a local fault, a
// cancelled or a download's transfer), the service answered, or its fault.
enum class LinkOutcome { Unknown, Answered, Unreachable, Untrusted, Errors, TimedOut };

// The outcome of an exchange ended with libcurl's `curlCode` and the HTTP
// `status` (0 without one); `local` a fault found before anything went out.
LinkOutcome classifyExchange(CURLcode curlCode, long status, bool local);
// The cause in words, for the log.
const char* linkOutcomeWords(LinkOutcome outcome);
// Records an outcome; a change of the link's state is logged with the
// transport's own words (`detail`).
void noteExchange(LinkOutcome outcome, const char* detail);

}  // namespace ostrel
