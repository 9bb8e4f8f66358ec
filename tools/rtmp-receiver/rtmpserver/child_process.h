#pragma once
// Child processes of the loopback servers: started with their output thrown
// away, ended by their own pid.
#include <signal.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace testsupport {

// Starts argv[0] (a full path) with the arguments and the extra environment
// entries ("NAME=value"); descriptor `keepFd` stays open in the child.
// Returns the pid, -1 when it could not fork.
pid_t StartProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
                   int keepFd = -1);

// Runs the program to its end (argv and env as above) and gives its exit
// status; -1 when it could not start, ended by a signal, or was still running
// after `timeoutMs` (then it is killed).
int RunProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
               int timeoutMs = 5000);

// Sends `signal`, then KILL if the child has not ended within five seconds,
// and reaps it; `pid` becomes -1. Nothing happens for a pid of -1.
void EndProcess(pid_t& pid, int signal = SIGTERM);

// A new folder of the caller's own, "<prefix>-XXXXXX" under $TMPDIR (else
// /tmp), for a server's configuration and files; empty when none could be
// made.
std::string MakeScratchFolder(const std::string& prefix);

}  // namespace testsupport
