// The service core end to end, as the program drives it.
#include <gtest/gtest.h>

#include "session_fixture.h"

using namespace servicetest;
using testsupport::LbPath;

TEST(Smoke, LogInBroadcastAndTearDownWithARequestInFlight) {
  testsupport::TempHome home;
  testsupport::FakeService svc;
  testsupport::AddServiceRoutes(svc);
  results().clear();
  inits().clear();

  COstrel::registerSDKWithApp();
  std::string host = svc.host();
  ASSERT_TRUE(COstrel::setRootHost(host.data()));
  char http[] = "http";
  COstrel::setHttpType(http);
  COstrel::setGetResultCallBack(OnResult);
  char room[] = "u1_r1", pwd[] = "room-pass", nick[] = "Tea";
  COstrel::init(room, pwd, nick, OnInitSuccess, OnInitFail);
  ASSERT_EQ(inits().all().size(), 1u);
  ASSERT_EQ(inits().all()[0].msg, "success");

  COstrel::startWebCast(0);
  ASSERT_TRUE(results().waitFor(1));
  EXPECT_EQ(results().all()[0].type, REQUEST_START_WEBCAST);
  EXPECT_EQ(results().all()[0].ret, 0);

  svc.reply(LbPath("room/get"), {.body = R"({"errcode":0,"result":"[]"})", .delayMs = 200});
  size_t sent = svc.requests().size();
  COstrel::getActorsList(0);
  ASSERT_TRUE(svc.waitForRequests(sent + 1));
  COstrel::unInit();
  EXPECT_FALSE(COstrel::isSDKInitSuccess());
  EXPECT_TRUE(ostrel::waitForRequestWorkers(30000));
  EXPECT_EQ(results().all().size(), 1u);
}
