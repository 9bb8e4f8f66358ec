#pragma once
// The end of the library for the transfers still on the wire. While a teardown
// runs, every transfer gives up at its next step, a wait between tries ends at
// once and a transfer that would start gives up at once.
#include <curl/curl.h>

#include "winbase/wintypes.h"

namespace ostrel {

// True while a teardown runs.
bool transfersCancelled();

// A teardown's bracket (teardowns may overlap): the begin wakes every watched
// transfer loop and every wait between tries.
void beginTransferCancel();
void endTransferCancel();

// A transfer loop's multi handle, woken when a teardown begins. Unwatched
// before the handle is cleaned up.
void watchMulti(CURLM* multi);
void unwatchMulti(CURLM* multi);

// The pause between two tries, `ms` on the process clock. False, at once,
// when a teardown begins meanwhile (or runs already).
bool waitBeforeRetry(DWORD ms);

}  // namespace ostrel
