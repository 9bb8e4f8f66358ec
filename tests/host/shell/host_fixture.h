#pragma once
// What the program's tests share: a fresh desktop on the virtual clock, a
// temporary home, the call record emptied, and a session of the
// service core logged in against the fake service when a test asks for one.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Ostrel.h"
#include "QNWndMgr.h"
#include "fake_service.h"
#include "service_routes.h"
#include "temp_home.h"
#include "winbase/process.h"
#include "winui/test.h"

namespace hosttest {

class HostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::Init();
  }
  void TearDown() override {
    CQNWndMgr::ReleaseInstance();
    COstrel::unInit();
    test::Init();
  }

  // Registers the service core, points it at the fake service and logs in.
  bool LogIn(const testsupport::ServiceAccount& account = {}) {
    testsupport::AddServiceRoutes(svc_, account);
    COstrel::registerSDKWithApp();
    std::string host = svc_.host();
    COstrel::setRootHost(host.data());
    char http[] = "http";
    COstrel::setHttpType(http);
    static bool ok;
    ok = false;
    char room[] = "u1_r1", pwd[] = "room-pass", nick[] = "Tea";
    COstrel::init(
        room, pwd, nick, [] { ok = true; }, [](int) { ok = false; });
    svc_.clearRequests();
    return ok;
  }

  testsupport::TempHome home_;
  testsupport::FakeService svc_;
};

// The folder the window pictures go to, made when missing.
inline std::string OutputFolder() {
  const char* env = std::getenv("TALVENOR_TEST_OUTPUT");
  std::string out = env && *env ? env : winbase::ProgramFolder() + "/../test-output";
  std::filesystem::create_directories(out);
  return out;
}

// A part of the screen (several windows together) as one picture.
inline test::Image ScreenPart(const RECT& r) {
  test::Image shot = test::SnapshotScreen();
  std::vector<uint8_t> px;
  for (int y = r.top; y < r.bottom; ++y)
    for (int x = r.left; x < r.right; ++x) {
      uint32_t p = shot.Pixel(x, y);
      px.insert(px.end(), {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p), uint8_t(p >> 24)});
    }
  return test::Image(r.right - r.left, r.bottom - r.top, std::move(px));
}

}  // namespace hosttest
