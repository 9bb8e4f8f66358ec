// The service core end to end, as the program drives it: the fake service for
// the REST side, the real broker for the long push.
#include <gtest/gtest.h>
#include <mosquitto.h>

#include <future>

#include "mqtt_broker.h"
#include "session_fixture.h"

using namespace servicetest;
using testsupport::LbPath;

namespace {

// Held by the callbacks when they write g_connected and g_custom and by the test when it reads
// them.
std::mutex g_pushMutex;
std::condition_variable g_pushChanged;
bool g_connected = false;
std::vector<std::string> g_custom;

// Status 1 alone counts as connected; any other value clears the flag again.
void OnStatus(int status) {
  std::lock_guard<std::mutex> lk(g_pushMutex);
  g_connected = status == 1;
  g_pushChanged.notify_all();
}

// The texts are copied into strings, so g_custom holds no pointer into the list after the callback
// returns.
void OnCustom(std::vector<char*>* messages) {
  std::lock_guard<std::mutex> lk(g_pushMutex);
  for (char* m : *messages) g_custom.emplace_back(m);
  g_pushChanged.notify_all();
}

// The predicate runs with g_pushMutex held, so it can read the globals directly but must not lock
// the mutex itself.
template <class Pred>
bool WaitPush(Pred pred, int ms) {
  std::unique_lock<std::mutex> lk(g_pushMutex);
  return g_pushChanged.wait_for(lk, std::chrono::milliseconds(ms), pred);
}

// Publishes a kind-0 message to the room's topic until the session has it
// (its subscription lands some time after the connection).
bool PushUntilReceived(int port, const std::string& topic) {
  mosquitto_lib_init();
  mosquitto* m = mosquitto_new(nullptr, true, nullptr);
  bool ok = m && mosquitto_connect(m, "127.0.0.1", port, 60) == MOSQ_ERR_SUCCESS &&
            mosquitto_loop_start(m) == MOSQ_ERR_SUCCESS;
  const std::string payload =
      R"({"errcode":0,"result":{"msg":[{"ptype":"0","id":"smoke-1","text":"hello"}]}})";
  bool received = false;
  // A message sent before the subscription exists is lost, because it is not retained, so it is
  // sent again every 100 ms, for about 10 seconds at most. Several copies may therefore arrive.
  for (int i = 0; ok && !received && i < 100; ++i) {
    mosquitto_publish(m, nullptr, topic.c_str(), static_cast<int>(payload.size()), payload.data(),
                      1, false);
    received = WaitPush([] { return !g_custom.empty(); }, 100);
  }
  if (m) {
    // The network thread uses m, so it has to end before m is destroyed.
    mosquitto_disconnect(m);
    mosquitto_loop_stop(m, true);
    mosquitto_destroy(m);
  }
  return received;
}

}  // namespace

TEST(Smoke, LogInPushBroadcastAndTearDownWithARequestInFlight) {
  testsupport::TempHome home;
  testsupport::MqttBroker broker;
  ASSERT_TRUE(broker.Start());
  testsupport::FakeService svc;
  testsupport::ServiceAccount account;
  account.lps = broker.address();
  testsupport::AddServiceRoutes(svc, account);
  // These recorders are shared by the whole process; the exact counts checked below need them
  // empty.
  results().clear();
  inits().clear();

  COstrel::registerSDKWithApp();
  std::string host = svc.host();
  ASSERT_TRUE(COstrel::setRootHost(host.data()));
  char http[] = "http";
  COstrel::setHttpType(http);
  COstrel::setGetResultCallBack(OnResult);
  COstrel::SetZephalLPSChangeStatus(OnStatus);
  COstrel::SetReceivedCustomUserMsg(OnCustom);
  char room[] = "u1_r1", pwd[] = "room-pass", nick[] = "Tea";
  COstrel::init(room, pwd, nick, OnInitSuccess, OnInitFail);
  // No wait here: init has to report before it returns.
  ASSERT_EQ(inits().all().size(), 1u);
  ASSERT_EQ(inits().all()[0].msg, "success");

  ASSERT_TRUE(WaitPush([] { return g_connected; }, 10000));
  ASSERT_TRUE(PushUntilReceived(broker.port(), "u1_r1"));
  {
    // Repeated copies may still be arriving, so even this read takes the lock.
    std::lock_guard<std::mutex> lk(g_pushMutex);
    EXPECT_NE(g_custom[0].find("smoke-1"), std::string::npos) << g_custom[0];
  }

  COstrel::startWebCast(0);
  ASSERT_TRUE(results().waitFor(1));
  EXPECT_EQ(results().all()[0].type, REQUEST_START_WEBCAST);
  EXPECT_EQ(results().all()[0].ret, 0);

  std::promise<void> release;
  svc.reply(LbPath("room/get"),
            {.body = R"({"errcode":0,"result":"[]"})", .holdUntil = release.get_future().share()});
  // Counted before the call, so that sent + 1 means the held room/get request has reached the
  // service.
  size_t sent = svc.requests().size();
  COstrel::getActorsList(0);
  EXPECT_TRUE(svc.waitForRequests(sent + 1));
  // The reply is released only after unInit returns, so an unInit that waited for that reply would
  // hang here.
  COstrel::unInit();
  release.set_value();
  EXPECT_FALSE(COstrel::isSDKInitSuccess());
  EXPECT_TRUE(ostrel::waitForRequestWorkers(30000));
  // Still only the start's result: the released reply must not reach OnResult after the close.
  EXPECT_EQ(results().all().size(), 1u);
}
