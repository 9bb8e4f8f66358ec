#pragma once
// Short jobs off the calling thread (a request and its reply, a window's
// work) on long-lived workers, instead of a thread made and ended for each.
//
// A job goes to a worker that is idle; when none is, a new worker starts, so
// a job never waits behind another one that blocks (a modal prompt on a
// worker, a request waiting for its turn). Workers beyond a few that stay
// idle for a while end. Nobody joins a job: the caller hears of its end
// through the job itself.
#include <functional>

#include "winbase/export.h"

namespace winbase {

// Runs `job` on a worker and returns at once; false (the job not run) only
// when no worker could be had at all.
WINBASE_API bool RunOnWorker(std::function<void()> job);

// The workers that exist now, idle or busy, and those idle (tests).
WINBASE_API int WorkerCount();
WINBASE_API int IdleWorkerCount();

}  // namespace winbase
