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
