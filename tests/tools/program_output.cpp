/*
 * Runs a program by fork and exec with a pipe as its standard output, then reads that pipe one
 * byte at a time, so nothing past the newline is taken from it.
 */
#include "program_output.h"

#include <poll.h>
#include <unistd.h>

#include <cstdlib>

namespace tooltest {

pid_t StartWithOutput(const std::vector<std::string>& argv, int* readFd,
                      const std::vector<std::string>& unset) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  int out[2];
  if (pipe(out) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    for (const auto& name : unset) unsetenv(name.c_str());
    execv(args[0], args.data());
    _exit(127);
  }
  // The parent must drop its own write end, or a reader would never see the output end when the
  // program exits.
  close(out[1]);
  if (pid < 0) {
    close(out[0]);
    return -1;
  }
  *readFd = out[0];
  return pid;
}

std::string FirstLine(int fd) {
  std::string line;
  char c;
  pollfd p{fd, POLLIN, 0};
  while (line.find('\n') == std::string::npos && poll(&p, 1, 60000) == 1 && read(fd, &c, 1) == 1)
    line.push_back(c);
  return line;
}

}  // namespace tooltest
