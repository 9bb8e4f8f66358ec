// talvenor-rtmp-receiver: the tests' loopback RTMP receiver run as a program,
// so a broadcast pushed to rtmp://127.0.0.1:<port>/live/<stream> can be watched
// with any player at the same address. Nothing is recorded. Runs until
// interrupted (SIGINT or SIGTERM), then stops nginx by its pid.
#include <signal.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "loopback_port.h"
#include "rtmp_server.h"

namespace {

constexpr int kDefaultPort = 29935;

void Usage(FILE* out) {
  std::fprintf(out,
               "usage: talvenor-rtmp-receiver [--port N]\n"
               "  --port  loopback port to listen on (default %d)\n"
               "Streams are published and played at rtmp://127.0.0.1:<port>/live/<stream>.\n",
               kDefaultPort);
}

// Whether nginx exited or was killed; a stop or a continue is no end. The
// status is read without reaping: the server reaps its own child.
bool NginxEnded(const testsupport::RtmpServer& server) {
  siginfo_t info{};
  if (::waitid(P_PID, static_cast<id_t>(server.pid()), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
    return true;  // no such child any more
  return info.si_pid != 0 &&
         (info.si_code == CLD_EXITED || info.si_code == CLD_KILLED || info.si_code == CLD_DUMPED);
}

}  // namespace

int main(int argc, char** argv) {
  testsupport::RtmpServerOptions options;
  options.port = kDefaultPort;
  options.record = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      Usage(stdout);
      return 0;
    }
    if (arg != "--port" || i + 1 >= argc) {
      Usage(stderr);
      return 2;
    }
    const char* text = argv[++i];
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    if (!*text || *end || v < 1 || v > 65535) {
      std::fprintf(stderr, "talvenor-rtmp-receiver: not a port: %s\n", text);
      return 2;
    }
    options.port = static_cast<int>(v);
  }

  // Another listener on the port would answer in nginx's place.
  if (testsupport::WaitForPort(options.port, 0)) {
    std::fprintf(stderr, "talvenor-rtmp-receiver: 127.0.0.1:%d is already in use\n", options.port);
    return 1;
  }

  // The stop signals are taken by sigwait below, and so is nginx's end.
  sigset_t wake;
  sigemptyset(&wake);
  sigaddset(&wake, SIGINT);
  sigaddset(&wake, SIGTERM);
  sigaddset(&wake, SIGCHLD);
  pthread_sigmask(SIG_BLOCK, &wake, nullptr);

  testsupport::RtmpServer server(options);
  if (!server.Start()) {
    std::fprintf(stderr, "talvenor-rtmp-receiver: nginx did not start on 127.0.0.1:%d\n%s",
                 options.port, server.log().c_str());
    return 1;
  }
  std::printf("talvenor-rtmp-receiver: listening on rtmp://127.0.0.1:%d/%s\n", server.port(),
              options.application.c_str());
  std::fflush(stdout);

  // A SIGCHLD also comes when nginx is stopped (SIGSTOP) or continued: a
  // stalled receiver is one a test makes on purpose, and it must stay. Only
  // an exit or a kill, read from the child's status, ends the program.
  for (;;) {
    int signal = 0;
    sigwait(&wake, &signal);
    if (signal != SIGCHLD) break;
    if (NginxEnded(server)) {
      std::fprintf(stderr, "talvenor-rtmp-receiver: nginx ended\n%s", server.log().c_str());
      return 1;
    }
  }
  server.Stop();
  std::printf("talvenor-rtmp-receiver: stopped\n");
  return 0;
}
