#pragma once
// Starting a child program directly (no shell), shared by CreateProcessW and
// the shell opener.
#include <string>
#include <vector>

#include "handles.h"

namespace winbase_detail {

// A started program: signalled when it has ended and been reaped.
class ProcessObject : public KernelObject {
 public:
  bool Waitable() const override { return true; }
  std::atomic<DWORD> exitCode{259};  // STILL_ACTIVE
};

// Starts `argv` (argv[0] is the program: a path, or with `searchPath` a name
// looked up on PATH) with descriptors 0-2 only and default signal handling.
// Returns the process (one reference for the caller) and its id, or null with
// an errno value in `*error`. A watcher reaps the child as soon as it ends.
ProcessObject* StartChild(const std::vector<std::string>& argv, bool searchPath,
                          const char* directory, DWORD* pid, int* error);

}  // namespace winbase_detail
