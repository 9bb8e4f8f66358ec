/*
 * Holds atomic function pointers, null at start, so one thread can replace a callback while
 * another reads it. A reader should load a slot once and test that value, as unInit may empty a
 * notification slot between two loads.
 */
#pragma once
// Process-wide callback slots of the facade, read by the pieces that report.
#include <atomic>

#include "Ostrel.h"

namespace ostrel {

struct Callbacks {
  std::atomic<ZephalFatalExceptionCallBack> fatal{nullptr};
  std::atomic<ZephalMsgListCallBack> customMsg{nullptr};
  std::atomic<ZephalLPSChangeStatusCallBack> lpsStatus{nullptr};
  std::atomic<ZephalMsgListCallBack> chat{nullptr};
  std::atomic<ZephalMsgListCallBack> audioVideo{nullptr};
  std::atomic<ZephalMsgListCallBack> meeting{nullptr};
  std::atomic<ZephalNotificationCallBack> updateAll{nullptr};
  std::atomic<GetResultCallBack> getResult{nullptr};
  std::atomic<LoginResultCallBack> loginResult{nullptr};
  std::atomic<UploadDownloadProgressCallBack> progress{nullptr};
  std::atomic<UploadDownloadCallBack> download{nullptr};
};

Callbacks& callbacks();

}  // namespace ostrel
