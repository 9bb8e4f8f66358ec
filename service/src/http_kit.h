#pragma once
// Internal side of the HTTP kit.

#include "Ostrel.h"

namespace ostrel {
// The tag of the kit's log lines.
inline constexpr const char* kHttpKitTag = "OSTREL-HTTPKIT:";

// The blocking send of RAZezaDud::sendHTTPRequest with the progress callback
// bound by the caller (instead of the process-wide one read at this moment).
ZVHttpResult* sendHttpRequestWithProgress(ZVHttpRequest* request, HttpProgressCallBack progress);
// The most bytes a download to a file may have, its resumed part included
// (1 GiB unless set); a larger one fails as too long and its file is removed.
// 0 or less puts the default back.
void setDownloadLimit(long long bytes);
// Seconds a transfer may go without moving a byte (or take to connect) before
// it fails as timed out: ZEPHAL_HTTP_STALL_SECONDS, else 30. A positive value
// set here stands for every transfer from then on; 0 or less puts the
// environment's or the default back.
void setStallSeconds(long seconds);
// Makes the transfer loop's next `count` socket waits fail, as a broken
// multi handle would. For tests of the loop's recovery.
void failNextTransferWaits(int count);
// Whether the calling thread was marked as one that never waits for the
// network (OstrelForbidNetworkWaitsOnThisThread).
bool networkWaitsForbiddenHere();
// Blocking transfers started on such threads so far, in this process.
int forbiddenNetworkWaits();
}  // namespace ostrel
