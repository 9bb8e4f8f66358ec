#pragma once
// The tools started as run.sh starts them, with their standard output read by
// the test.
#include <sys/types.h>

#include <string>
#include <vector>

namespace tooltest {

// Starts `argv` (the program's full path first) with its standard output on a
// pipe whose read end goes to *readFd; `unset` names environment variables the
// program does not get. Returns the pid, -1 when it could not start.
pid_t StartWithOutput(const std::vector<std::string>& argv, int* readFd,
                      const std::vector<std::string>& unset = {});

// The first line read from `fd`, waiting up to a minute; what came when the
// program ended or the wait ran out.
std::string FirstLine(int fd);

}  // namespace tooltest
