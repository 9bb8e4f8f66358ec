#pragma once
// What the program's tests share: a fresh desktop on the virtual clock, a
// temporary home, the stand-ins' call record emptied, and a session of the
// service core logged in against the fake service when a test asks for one.
#include <gtest/gtest.h>

#include <string>

#include "Ostrel.h"
#include "QNWndMgr.h"
#include "StandIn.h"
#include "fake_service.h"
#include "service_routes.h"
#include "temp_home.h"
#include "winui/test.h"

namespace hosttest {

class HostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::Init();
    standin::ClearCalls();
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

}  // namespace hosttest
