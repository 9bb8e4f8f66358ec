// talvenor-local-service: the service, the operator's login and live-room
// services and the update check on one loopback port, over TLS, for one demo
// account. Runs until interrupted (SIGINT or SIGTERM).
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "control_routes.h"
#include "demo_routes.h"
#include "fake_service.h"
#include "room_pushes.h"

namespace {

// The demo password's setting and its default (documented in the README).
constexpr const char* kPasswordSetting = "TALVENOR_DEMO_PASSWORD";
constexpr const char* kDefaultPassword = "talvenor-demo";

void Usage(FILE* out) {
  std::fprintf(out,
               "usage: talvenor-local-service [--port N] [--broker HOST:PORT] "
               "[--rtmp URL-BASE] [--cert FILE --key FILE] [--demo]\n"
               "  --port    loopback port to listen on (default %d)\n"
               "  --broker  the MQTT broker the program is told to use for the long push;\n"
               "            the room's pushes are published there\n"
               "  --rtmp    rtmp://HOST:PORT/APPLICATION of the receiver the room's broadcast\n"
               "            is pushed to, as <URL-BASE>/<room>\n"
               "  --cert, --key  PEM certificate and key (default: the build's loopback "
               "certificate)\n"
               "  --demo    the room's viewers write chat lines while it broadcasts\n"
               "The demo account's password is read from %s.\n",
               TALVENOR_LOCAL_SERVICE_PORT, kPasswordSetting);
}

bool ParsePort(const char* text, int* port) {
  char* end = nullptr;
  long v = std::strtol(text, &end, 10);
  if (!*text || *end || v < 1 || v > 65535) return false;
  *port = static_cast<int>(v);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  testsupport::FakeServiceOptions options;
  options.tls = true;
  options.record = false;
  options.port = TALVENOR_LOCAL_SERVICE_PORT;
  localservice::DemoAccount account;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    if (arg == "--help" || arg == "-h") {
      Usage(stdout);
      return 0;
    }
    if (arg == "--demo") {
      account.demo = true;
      continue;
    }
    if (!value) {
      Usage(stderr);
      return 2;
    }
    ++i;
    if (arg == "--port") {
      if (!ParsePort(value, &options.port)) {
        std::fprintf(stderr, "talvenor-local-service: not a port: %s\n", value);
        return 2;
      }
    } else if (arg == "--broker") {
      account.broker = value;
    } else if (arg == "--rtmp") {
      std::string base = value;
      while (!base.empty() && base.back() == '/') base.pop_back();
      if (base.rfind("rtmp://", 0) != 0 || base.size() <= 7) {
        std::fprintf(stderr, "talvenor-local-service: not an rtmp:// address: %s\n", value);
        return 2;
      }
      account.pushUrlBase = base;
    } else if (arg == "--cert") {
      options.certFile = value;
    } else if (arg == "--key") {
      options.keyFile = value;
    } else {
      Usage(stderr);
      return 2;
    }
  }
  const char* password = std::getenv(kPasswordSetting);
  account.password = password && *password ? password : kDefaultPassword;
  account.anchorPwd = localservice::RandomToken(12);
  account.session = localservice::RandomToken(16);
  account.profilePassword = localservice::RandomToken(12);
  account.version = TALVENOR_PROGRAM_VERSION;
  account.host = "127.0.0.1:" + std::to_string(options.port);

  // The signals are taken by sigwait below; the service's threads inherit
  // the mask, so none of them is interrupted by one.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  // What the room pushes goes through one client of the broker; the service
  // below goes before them (its routes use them).
  std::unique_ptr<localservice::RoomPublisher> publisher;
  if (!account.broker.empty())
    publisher = std::make_unique<localservice::RoomPublisher>(account.broker, account.roomId);
  localservice::PushSchedule pushes(publisher.get());
  auto requests = std::make_shared<localservice::RequestLog>();
  options.observer = [requests](const testsupport::RecordedRequest& r) { requests->Add(r); };

  // The routes are in place before the first request is served: a client
  // that waits for the port to open gets the demo's answers from the start.
  options.beforeServing = [&](testsupport::FakeService& svc) {
    localservice::AddDemoRoutes(svc, account, publisher ? &pushes : nullptr);
    localservice::AddControlRoutes(svc, publisher.get(), requests, account.roomId);
  };
  testsupport::FakeService service(options);
  if (service.port() == 0) {
    std::fprintf(stderr, "talvenor-local-service: cannot listen on %s over TLS\n",
                 account.host.c_str());
    return 1;
  }
  std::printf("talvenor-local-service: listening on https://%s (certificate %s)\n",
              account.host.c_str(),
              options.certFile.empty() ? testsupport::FakeService::CaFile().c_str()
                                       : options.certFile.c_str());
  std::printf("talvenor-local-service: demo account \"%s\", long-push broker %s\n",
              account.name.c_str(), account.broker.empty() ? "(none)" : account.broker.c_str());
  if (!account.pushUrlBase.empty())
    std::printf("talvenor-local-service: room %s pushes to %s/%s\n", account.roomId.c_str(),
                account.pushUrlBase.c_str(), account.roomId.c_str());
  std::fflush(stdout);

  int signal = 0;
  sigwait(&stop, &signal);
  std::printf("talvenor-local-service: stopped\n");
  return 0;
}
