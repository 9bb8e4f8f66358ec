#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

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
