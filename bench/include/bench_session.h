#pragma once
// A home of its own in a temporary folder (HOME, the XDG folders, TMPDIR), a
// loopback fake service with the standing routes, and the service core and
// chat library logged in to room "u1_r1" against it: the document benchmarks'
// world, where page pictures have their folder.
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "Ostrel.h"
#include "Quibrel.h"
#include "fake_service.h"
#include "service_routes.h"

struct BenchSession {
  std::string home;
  testsupport::FakeService svc{true};

  explicit BenchSession(const char* name) {
    std::string tmpl = std::string("/tmp/") + name + ".XXXXXX";
    home = mkdtemp(tmpl.data());
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
    setenv("XDG_DOCUMENTS_DIR", (home + "/Documents").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    setenv("XDG_STATE_HOME", (home + "/.local/state").c_str(), 1);
    setenv("TMPDIR", home.c_str(), 1);
    testsupport::AddServiceRoutes(svc);
    COstrel::registerSDKWithApp();
    std::string host = svc.host();
    COstrel::setRootHost(host.data());
    char http[] = "http", room[] = "u1_r1", pwd[] = "room-pass", nick[] = "Tea";
    COstrel::setHttpType(http);
    COstrel::init(room, pwd, nick, [] {}, [](int) {});
    CQuibrel::Init();
  }
  ~BenchSession() {
    CQuibrel::UnInit();
    COstrel::unInit();
    std::filesystem::remove_all(home);
  }
  BenchSession(const BenchSession&) = delete;
  BenchSession& operator=(const BenchSession&) = delete;
};
