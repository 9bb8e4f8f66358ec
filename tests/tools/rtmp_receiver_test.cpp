#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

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

}  // namespace
