#include "child_process.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <thread>

namespace testsupport {

pid_t StartProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                   int keepFd) {
  // Everything the child needs is made before the fork: in the child of a
  // threaded process only plain system calls are safe (an allocator lock
  // held by another thread at the fork stays held there for ever).
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  for (char** e = environ; *e; ++e) {
    std::string_view entry(*e);
    std::string_view name = entry.substr(0, entry.find('=') + 1);
    bool replaced = false;
    for (const auto& mine : env) replaced = replaced || mine.compare(0, name.size(), name) == 0;
    if (!replaced) envp.push_back(*e);
  }
  envp.push_back(nullptr);
  // A program that takes its stop signals with sigwait blocks them in every
  // thread, and a child would inherit the mask through exec: nginx would
  // then never see its TERM and only end when killed.
  sigset_t none;
  sigemptyset(&none);
  pid_t pid = ::fork();
  if (pid != 0) return pid;
  ::pthread_sigmask(SIG_SETMASK, &none, nullptr);
  int devnull = ::open("/dev/null", O_RDWR);
  ::dup2(devnull, 0);
  ::dup2(devnull, 1);
  ::dup2(devnull, 2);
  for (int fd = 3; fd < 1024; ++fd)
    if (fd != keepFd) ::close(fd);
  ::execve(args[0], args.data(), envp.data());
  ::_exit(127);
}

int RunProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env,
               int timeoutMs) {
  pid_t pid = StartProcess(argv, env);
  if (pid < 0) return -1;
  int status = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (::waitpid(pid, &status, WNOHANG) != pid) {
    if (std::chrono::steady_clock::now() > deadline) {
      EndProcess(pid, SIGKILL);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void EndProcess(pid_t& pid, int signal) {
  if (pid <= 0) return;
  ::kill(pid, signal);
  int status = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (::waitpid(pid, &status, WNOHANG) != pid) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  pid = -1;
}

std::string MakeScratchFolder(const std::string& prefix) {
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/" + prefix + "-XXXXXX";
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(tmpl).parent_path(), ec);
  const char* made = ::mkdtemp(tmpl.data());
  return made ? made : "";
}

}  // namespace testsupport
