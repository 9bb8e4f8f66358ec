#pragma once
// Downloads any URL into a local file over the kit's transfer loop, resuming a
// partial file, and reports to the program's upload/download callbacks.
#include "Ostrel.h"

namespace ostrel {

// The facade calls this once it has checked its session context. Returns when
// this transfer and every one queued meanwhile ended, or at once when another
// thread runs the transfer loop. A URL or path that does not fit the request's
// buffers is refused, never cut.
void downloadFileByUrl(const char* url, const char* filePath);

// Bridges bound to each download (and, for the progress one, to uploads); they
// report to the program's receivers registered with the facade.
void didDownloadFinished(ZVHttpResult* result);
void didTransferProgress(ZVHttpProgress* progress);

}  // namespace ostrel
