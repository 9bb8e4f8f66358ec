#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "mqtt_broker.h"
#include "program_output.h"

namespace {

// The program started as run.sh starts it: it answers on its port until a
// TERM, then ends cleanly and takes nginx with it.
TEST(RtmpReceiver, ListensUntilTermAndStopsNginx) {
  int port = testsupport::FreeLoopbackPort();
  int out = -1;
  pid_t pid =
      tooltest::StartWithOutput({RTMP_RECEIVER_PROGRAM, "--port", std::to_string(port)}, &out);
  ASSERT_GT(pid, 0);
  // The pipe stays open to the end: the program writes when it stops.
  std::string first = tooltest::FirstLine(out);
  EXPECT_NE(first.find("listening on rtmp://127.0.0.1:" + std::to_string(port) + "/live"),
            std::string::npos)
      << first;
  EXPECT_TRUE(testsupport::WaitForPort(port, 0));

  kill(pid, SIGTERM);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  close(out);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_FALSE(testsupport::WaitForPort(port, 0)) << "nginx outlived the receiver";
}

// The one child of `parent` (the receiver's nginx); -1 while it has none.
pid_t OnlyChildOf(pid_t parent) {
  std::ifstream in("/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) +
                   "/children");
  pid_t child = -1;
  return in >> child ? child : -1;
}

// The process's state letter in /proc (R, S, T for stopped, ...).
char StateOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(in, line);
  const size_t close = line.rfind(')');
  return close == std::string::npos || close + 2 >= line.size() ? '?' : line[close + 2];
}

bool WaitForState(pid_t pid, bool stopped) {
  for (int i = 0; i < 6000; ++i) {
    if ((StateOf(pid) == 'T') == stopped) return true;
    usleep(10000);
  }
  return false;
}

// Whether the server on `port` answers an RTMP handshake (C0 and C1 sent,
// S0 read): a stopped nginx takes the connection but never answers.
bool AnswersHandshake(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool answered = false;
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0) {
    std::vector<char> hello(1 + 1536, 0);
    hello[0] = 3;
    if (write(fd, hello.data(), hello.size()) == ssize_t(hello.size())) {
      pollfd p{fd, POLLIN, 0};
      char version = 0;
      answered = poll(&p, 1, 60000) == 1 && read(fd, &version, 1) == 1 && version == 3;
    }
  }
  close(fd);
  return answered;
}

// A stopped nginx is a stall, not an end: the receiver keeps it through a
// stop and a continue and still ends cleanly on a TERM; a killed nginx ends
// the receiver with a failure.
TEST(RtmpReceiver, KeepsAStoppedNginxAndEndsOnlyWhenItDies) {
  int port = testsupport::FreeLoopbackPort();
  int out = -1;
  pid_t pid =
      tooltest::StartWithOutput({RTMP_RECEIVER_PROGRAM, "--port", std::to_string(port)}, &out);
  ASSERT_GT(pid, 0);
  ASSERT_NE(tooltest::FirstLine(out).find("listening"), std::string::npos);
  const pid_t nginx = OnlyChildOf(pid);
  ASSERT_GT(nginx, 0);

  kill(nginx, SIGSTOP);
  ASSERT_TRUE(WaitForState(nginx, true));
  kill(nginx, SIGCONT);
  ASSERT_TRUE(WaitForState(nginx, false));
  EXPECT_TRUE(AnswersHandshake(port)) << "nginx did not come back from its stop";
  int status = 0;
  EXPECT_EQ(waitpid(pid, &status, WNOHANG), 0) << "the receiver ended with a stopped nginx";
  EXPECT_EQ(OnlyChildOf(pid), nginx);

  kill(pid, SIGTERM);
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  close(out);

  // Started again: a killed nginx ends it, with a failure.
  pid = tooltest::StartWithOutput({RTMP_RECEIVER_PROGRAM, "--port", std::to_string(port)}, &out);
  ASSERT_GT(pid, 0);
  ASSERT_NE(tooltest::FirstLine(out).find("listening"), std::string::npos);
  const pid_t second = OnlyChildOf(pid);
  ASSERT_GT(second, 0);
  kill(second, SIGKILL);
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  close(out);
}

// A server started by a program that blocks its stop signals (to take them
// with sigwait, as the receiver does) still stops on a TERM of its own, not
// only when killed.
TEST(ChildProcess, AChildOfAProgramThatBlocksItsStopSignalsStopsOnTerm) {
  sigset_t stop, saved;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop, &saved);
  pid_t pid = testsupport::StartProcess({"/bin/sleep", "600"});
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  ASSERT_GT(pid, 0);
  kill(pid, SIGTERM);
  // Not a measure of time: only a bound, after which the child is killed.
  int status = 0;
  bool ended = false;
  for (int i = 0; i < 3000 && !ended; ++i) {
    ended = waitpid(pid, &status, WNOHANG) == pid;
    if (!ended) usleep(10000);
  }
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
}

// The servers' scratch folders: a new one each time, and none (empty) where
// no folder can be made, so a server never takes a shared folder for its own
// and removes it when it goes.
TEST(ScratchFolder, NewEachTimeAndEmptyWhereNoneCanBeMade) {
  const std::string a = testsupport::MakeScratchFolder("talvenor-scratch");
  const std::string b = testsupport::MakeScratchFolder("talvenor-scratch");
  ASSERT_FALSE(a.empty());
  EXPECT_NE(a, b);
  EXPECT_TRUE(std::filesystem::is_directory(a));
  std::filesystem::remove(a);
  std::filesystem::remove(b);

  const char* tmp = std::getenv("TMPDIR");
  const std::string saved = tmp ? tmp : "";
  setenv("TMPDIR", "/proc", 1);  // no folder can be made there
  EXPECT_EQ(testsupport::MakeScratchFolder("talvenor-scratch"), "");
  if (tmp)
    setenv("TMPDIR", saved.c_str(), 1);
  else
    unsetenv("TMPDIR");
}

}  // namespace
