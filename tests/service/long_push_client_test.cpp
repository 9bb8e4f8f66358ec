#include "long_push_client.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <mosquitto.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Ostrel.h"
#include "context.h"
#include "long_push_dispatch.h"
#include "mqtt_broker.h"
#include "silent_listener.h"
#include "temp_home.h"
#include "winbase/online.h"
#include "winbase/testing.h"

using namespace ostrel;
using testsupport::MqttBroker;

namespace {

constexpr int kWaitMs = 10000;

// What the session's callbacks saw, and on which threads.
struct Recorder {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<int> statuses;
  std::thread::id connectedThread;
  std::vector<std::string> custom;
  std::thread::id customThread;
  std::vector<int> fatal;

  void clear() {
    std::lock_guard<std::mutex> lk(mu);
    statuses.clear(), custom.clear(), fatal.clear();
  }
  template <class Pred>
  bool waitFor(Pred pred) {
    std::unique_lock<std::mutex> lk(mu);
    return cv.wait_for(lk, std::chrono::milliseconds(kWaitMs), pred);
  }
  int count(int status) {
    std::lock_guard<std::mutex> lk(mu);
    return static_cast<int>(std::count(statuses.begin(), statuses.end(), status));
  }
  bool hasCustom(const std::string& id) {
    return std::any_of(custom.begin(), custom.end(),
                       [&](const std::string& m) { return m.find("\"" + id + "\"") != m.npos; });
  }
};
Recorder g_rec;

void OnStatus(int status) {
  std::lock_guard<std::mutex> lk(g_rec.mu);
  g_rec.statuses.push_back(status);
  if (status == 1) g_rec.connectedThread = std::this_thread::get_id();
  g_rec.cv.notify_all();
}
void OnCustom(std::vector<char*>* list) {
  std::lock_guard<std::mutex> lk(g_rec.mu);
  for (char* m : *list) g_rec.custom.push_back(m);
  g_rec.customThread = std::this_thread::get_id();
  g_rec.cv.notify_all();
}
void OnFatal(int code) {
  std::lock_guard<std::mutex> lk(g_rec.mu);
  g_rec.fatal.push_back(code);
  g_rec.cv.notify_all();
}

std::string Envelope(const std::string& id) {
  return "{\"errcode\":0,\"result\":{\"msg\":[{\"ptype\":\"0\",\"id\":\"" + id + "\"}]}}";
}

// The service's side: publishes with QoS 1 and returns once the broker has it.
class Publisher {
 public:
  explicit Publisher(int port) {
    mosquitto_lib_init();
    m_ = mosquitto_new(nullptr, true, this);
    mosquitto_publish_callback_set(m_, [](mosquitto*, void* self, int mid) {
      auto* p = static_cast<Publisher*>(self);
      std::lock_guard<std::mutex> lk(p->mu_);
      p->acked_.insert(mid);
      p->cv_.notify_all();
    });
    ok_ = mosquitto_connect(m_, "127.0.0.1", port, 60) == MOSQ_ERR_SUCCESS &&
          mosquitto_loop_start(m_) == MOSQ_ERR_SUCCESS;
  }
  ~Publisher() {
    mosquitto_disconnect(m_);
    mosquitto_loop_stop(m_, true);
    mosquitto_destroy(m_);
  }
  bool ok() const { return ok_; }
  bool Publish(const std::string& topic, const std::string& payload, bool retain = false) {
    int mid = 0;
    if (mosquitto_publish(m_, &mid, topic.c_str(), static_cast<int>(payload.size()), payload.data(),
                          1, retain) != MOSQ_ERR_SUCCESS)
      return false;
    std::unique_lock<std::mutex> lk(mu_);
    return cv_.wait_for(lk, std::chrono::milliseconds(kWaitMs), [&] { return acked_.count(mid); });
  }
  // The subscription lands some time after "connected": publish until the
  // session has one message, so later publishes are known to reach it.
  bool PublishUntilDelivered(const std::string& topic, const std::string& id) {
    for (int i = 0; i < 100; ++i) {
      if (!Publish(topic, Envelope(id))) return false;
      std::unique_lock<std::mutex> lk(g_rec.mu);
      if (g_rec.cv.wait_for(lk, std::chrono::milliseconds(100),
                            [&] { return g_rec.hasCustom(id); }))
        return true;
    }
    return false;
  }

 private:
  mosquitto* m_ = nullptr;
  bool ok_ = false;
  std::mutex mu_;
  std::condition_variable cv_;
  std::set<int> acked_;
};

// A broker that takes the connection and never answers it.
class SilentServer {
 public:
  int port() const { return listener_.port(); }
  // True once the client's CONNECT arrived.
  bool WaitForConnect() {
    peer_ = listener_.Accept(kWaitMs);
    unsigned char b = 0;
    return peer_ >= 0 && ::read(peer_, &b, 1) == 1 && (b & 0xF0) == 0x10;
  }
  // True once the client closed the connection.
  bool WaitForClose() {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd p{peer_, POLLIN, 0};
      if (::poll(&p, 1, 100) > 0) {
        char buf[256];
        if (::read(peer_, buf, sizeof(buf)) <= 0) return true;
      }
    }
    return false;
  }

 private:
  testsupport::SilentListener listener_;
  int peer_ = -1;
};

class LongPush : public ::testing::Test {
 protected:
  void SetUp() override {
    g_rec.clear();
    winbase::SetConnectedStateOverride(winbase::ConnectedOverride::Online);
    // Reconnect probes every 100 ms keep the broker round trips short.
    MosquittoClient::setProbeInterval(100);
    COstrel::registerSDKWithApp();
    COstrel::SetZephalLPSChangeStatus(OnStatus);
    COstrel::SetReceivedCustomUserMsg(OnCustom);
    COstrel::SetZephalFatalException(OnFatal);
  }
  void TearDown() override {
    COstrel::unInit();
    COstrel::setDebugMode(false);
    MosquittoClient::setProbeInterval(3000);
    winbase::SetConnectedStateOverride(winbase::ConnectedOverride::None);
  }
  // A session with a room and a push server, as a successful init leaves it.
  OstrelContext* Connect(const std::string& lps, const std::string& room = "u1_r1") {
    OstrelContext* ctx = registeredContext();
    importRoomValues(ctx, ("{\"roomid\":\"" + room + "\",\"hostname\":\"\"}").c_str());
    copySlot(ctx->m_profile->m_lps, lps.c_str());
    connectZephalLongPushServer(ctx);
    return ctx;
  }
  bool Connected(OstrelContext* ctx) { return ctx->m_flags & ZEPHAL_FLAG_LPS_CONNECTED; }
  bool WaitForStatus(int status, int times = 1) {
    return g_rec.waitFor(
        [&] { return std::count(g_rec.statuses.begin(), g_rec.statuses.end(), status) >= times; });
  }

  testsupport::TempHome home_;
};

}  // namespace

TEST_F(LongPush, PushReachesCustomCallbackOnLoopThreadRetainedIgnored) {
  COstrel::setDebugMode(true);  // the handlers' log lines run too
  MqttBroker broker;
  ASSERT_TRUE(broker.Start());
  Publisher pub(broker.port());
  ASSERT_TRUE(pub.ok());
  // Stored before the session subscribes: the broker hands it over as retained.
  ASSERT_TRUE(pub.Publish("u1_r1", Envelope("stale"), true));

  OstrelContext* ctx = Connect(broker.address());
  ASSERT_TRUE(WaitForStatus(1));
  EXPECT_TRUE(Connected(ctx));
  ASSERT_TRUE(pub.PublishUntilDelivered("u1_r1", "ready"));
  ASSERT_TRUE(pub.Publish("u1_r2", Envelope("other")));
  ASSERT_TRUE(pub.Publish("u1_r1", Envelope("B")));
  ASSERT_TRUE(g_rec.waitFor([] { return g_rec.hasCustom("B"); }));

  std::lock_guard<std::mutex> lk(g_rec.mu);
  EXPECT_FALSE(g_rec.hasCustom("stale"));
  EXPECT_FALSE(g_rec.hasCustom("other"));
  EXPECT_EQ(g_rec.custom.back(), "{\"id\":\"B\",\"ptype\":\"0\"}\n");
  EXPECT_NE(g_rec.customThread, std::this_thread::get_id());
  EXPECT_EQ(g_rec.customThread, g_rec.connectedThread);
}

TEST_F(LongPush, BrokerGoneReportsDisconnectAndReturnReconnects) {
  MqttBroker broker;
  ASSERT_TRUE(broker.Start());
  OstrelContext* ctx = Connect(broker.address());
  ASSERT_TRUE(WaitForStatus(1));

  broker.Stop();
  ASSERT_TRUE(WaitForStatus(2));
  EXPECT_FALSE(Connected(ctx));

  ASSERT_TRUE(broker.Start());
  ASSERT_TRUE(WaitForStatus(1, 2));
  EXPECT_TRUE(Connected(ctx));
  // The new connection subscribed again.
  Publisher pub(broker.port());
  ASSERT_TRUE(pub.ok());
  EXPECT_TRUE(pub.PublishUntilDelivered("u1_r1", "again"));
}

TEST_F(LongPush, FailedConnectIsReportedAndRetried) {
  MqttBroker broker;  // not started: the connect is refused
  OstrelContext* ctx = Connect(broker.address());
  ASSERT_TRUE(WaitForStatus(2));
  EXPECT_TRUE(ctx->m_lpsClient->started());

  ASSERT_TRUE(broker.Start());
  ASSERT_TRUE(WaitForStatus(1));
  EXPECT_TRUE(Connected(ctx));
  // Reported at the failure and again at each reconnect attempt, so the
  // session can count them while the outage lasts.
  EXPECT_GE(g_rec.count(2), 2);
}

// The broker keeps the session while it is away: what the room published in
// between comes when it connects again (a kept subscription at QoS 1, one
// client id per user and room).
TEST_F(LongPush, PushesPublishedWhileAwayComeOnTheNextConnect) {
  MqttBroker broker;
  ASSERT_TRUE(broker.Start());
  Publisher pub(broker.port());
  ASSERT_TRUE(pub.ok());
  OstrelContext* ctx = Connect(broker.address());
  ASSERT_TRUE(WaitForStatus(1));
  ASSERT_TRUE(pub.PublishUntilDelivered("u1_r1", "ready"));

  ctx->m_lpsClient->stopLPSClient();
  ASSERT_TRUE(pub.Publish("u1_r1", Envelope("while-away")));
  connectZephalLongPushServer(ctx);
  ASSERT_TRUE(g_rec.waitFor([] { return g_rec.hasCustom("while-away"); }));
  EXPECT_TRUE(Connected(ctx));
}

// A broker that took the connection and then stopped answering (hung, or
// stopped with SIGSTOP) is noticed by its missing ping reply within seconds,
// and the client tries again. Connected is only said once the subscription
// is granted: pushes never flowed here.
TEST_F(LongPush, AHungBrokerIsNoticedWithinSecondsAndRetried) {
  testsupport::RefusingMqttServer hung(0);  // CONNACK, then silence
  OstrelContext* ctx = Connect("127.0.0.1:" + std::to_string(hung.port()));
  // A bound, not a measure: a keep-alive of a minute takes over one.
  std::unique_lock<std::mutex> lk(g_rec.mu);
  ASSERT_TRUE(g_rec.cv.wait_for(lk, std::chrono::seconds(40), [] {
    return std::count(g_rec.statuses.begin(), g_rec.statuses.end(), 2) >= 1;
  }));
  lk.unlock();
  EXPECT_FALSE(Connected(ctx));
  EXPECT_EQ(g_rec.count(1), 0);
  // Tried again: the attempt is told, and the server sees a new CONNECT.
  ASSERT_TRUE(WaitForStatus(2, 2));
  for (int i = 0; i < kWaitMs / 10 && hung.connects() < 2; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_GE(hung.connects(), 2);
}

TEST_F(LongPush, OfflineAtStartConnectsWhenTheNetworkReturns) {
  MqttBroker broker;
  ASSERT_TRUE(broker.Start());
  winbase::SetConnectedStateOverride(winbase::ConnectedOverride::Offline);
  OstrelContext* ctx = Connect(broker.address());
  EXPECT_TRUE(ctx->m_lpsClient->started());
  EXPECT_FALSE(Connected(ctx));
  winbase::SetConnectedStateOverride(winbase::ConnectedOverride::Online);
  ASSERT_TRUE(WaitForStatus(1));
}

TEST_F(LongPush, RefusedLoginEndsTheSession) {
  testsupport::RefusingMqttServer refusing(4);
  OstrelContext* ctx = registeredContext();
  ctx->m_profileStatus = PROFILE_GET_SUCCESS;
  ctx->m_flags |= ZEPHAL_FLAG_INIT_DONE;
  Connect("127.0.0.1:" + std::to_string(refusing.port()));
  ASSERT_TRUE(g_rec.waitFor([] { return !g_rec.fatal.empty(); }));

  EXPECT_EQ(g_rec.fatal, std::vector<int>{1});
  EXPECT_EQ(g_rec.count(1), 0);
  EXPECT_STREQ(ctx->m_profile->m_lps, "");
  EXPECT_STREQ(ctx->m_profile->m_userRoomId, "u1_r1");
  EXPECT_EQ(ctx->m_profileStatus.load(), PROFILE_GET_NONE);
  EXPECT_EQ(ctx->m_flags.load(), 0u);
  EXPECT_FALSE(ctx->m_lpsClient->started());
}

TEST_F(LongPush, SameServerKeepsTheConnectionUntilStateReset) {
  MqttBroker broker;
  ASSERT_TRUE(broker.Start());
  OstrelContext* ctx = Connect(broker.address());
  ASSERT_TRUE(WaitForStatus(1));

  // A second init naming the same server: the connection stays up (a restart
  // would have cleared the connected bit on the way).
  connectZephalLongPushServer(ctx);
  EXPECT_TRUE(Connected(ctx));

  COstrel::ResetLongPushState();
  connectZephalLongPushServer(ctx);
  ASSERT_TRUE(WaitForStatus(1, 2));
  EXPECT_TRUE(Connected(ctx));
  EXPECT_EQ(g_rec.count(2), 0);  // a restart on purpose is no disconnect
}

TEST_F(LongPush, StopWhileConnectingDropsTheConnection) {
  SilentServer server;
  OstrelContext* ctx = Connect("127.0.0.1:" + std::to_string(server.port()));
  ASSERT_TRUE(server.WaitForConnect());
  ctx->m_lpsClient->stopLPSClient();
  // Nothing is left to take a late CONNACK: the connection is gone.
  EXPECT_TRUE(server.WaitForClose());
  EXPECT_FALSE(Connected(ctx));
  EXPECT_EQ(g_rec.count(1), 0);
}

TEST_F(LongPush, UnusableServersAndWildcardRoomsDoNotStart) {
  winbase::SetConnectedStateOverride(winbase::ConnectedOverride::Offline);
  struct Case {
    const char* room;
    const char* lps;
    bool starts;
  } cases[] = {
      {"u1_r1", "127.0.0.1:1883", true},   {"u1+r1", "127.0.0.1:1883", false},
      {"u1_#", "127.0.0.1:1883", false},   {"u1_r1", "127.0.0.1", false},
      {"u1_r1", "127.0.0.1:", false},      {"u1_r1", ":1883", false},
      {"u1_r1", "127.0.0.1:99999", false}, {"u1_r1", "127.0.0.1:abc", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.room) + " " + c.lps);
    OstrelContext* ctx = Connect(c.lps, c.room);
    ASSERT_NE(ctx->m_lpsClient, nullptr);
    EXPECT_EQ(ctx->m_lpsClient->started(), c.starts);
    ctx->m_lpsClient->stopLPSClient();
  }
  // No push server at all: a running client stops.
  OstrelContext* ctx = Connect("127.0.0.1:1883");
  ASSERT_TRUE(ctx->m_lpsClient->started());
  Connect("");
  EXPECT_FALSE(ctx->m_lpsClient->started());
}

TEST_F(LongPush, OnlyWholeLiveMessagesOfTheTopicAreDispatched) {
  winbase::SetConnectedStateOverride(winbase::ConnectedOverride::Offline);
  OstrelContext* ctx = Connect("127.0.0.1:1883");
  MosquittoClient* client = ctx->m_lpsClient;
  std::string big = "{\"result\":{\"msg\":[{\"ptype\":\"0\",\"id\":\"big\",\"pad\":\"" +
                    std::string(kLongPushPayloadSize, 'x') + "\"}]}}";
  std::string withNul = Envelope("nul") + std::string(1, '\0') + "tail";
  struct Case {
    std::string payload;
    const char* topic;
    bool retain;
    const char* id;
    bool delivered;
  } cases[] = {
      {Envelope("live"), "u1_r1", false, "live", true},
      {Envelope("kept"), "u1_r1", true, "kept", false},
      {Envelope("elsewhere"), "u1_r2", false, "elsewhere", false},
      {Envelope("below"), "u1_r1/x", false, "below", false},
      {big, "u1_r1", false, "big", false},
      {withNul, "u1_r1", false, "nul", false},
      {"{\"result\":{\"msg\":[{\"ptype\":1e999}]}", "u1_r1", false, "none", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    client->didReceiveMessage(c.payload.data(), c.payload.size(), c.topic, c.retain);
    std::lock_guard<std::mutex> lk(g_rec.mu);
    EXPECT_EQ(g_rec.hasCustom(c.id), c.delivered);
  }
  client->didReceiveMessage(nullptr, 0, "u1_r1", false);
  client->didReceiveMessage(Envelope("x").c_str(), 10, nullptr, false);
}

TEST_F(LongPush, PushedSecretsNeverReachTheLog) {
  winbase::SetConnectedStateOverride(winbase::ConnectedOverride::Offline);
  OstrelContext* ctx = Connect("127.0.0.1:1883");
  COstrel::setDebugMode(true);
  const std::string payload =
      "{\"errcode\":0,\"token\":\"tok-secret\",\"result\":\"{\\\"pwd\\\":\\\"pwd-secret\\\"}\"}";
  ctx->m_lpsClient->didReceiveMessage(payload.data(), payload.size(), "u1_r1", false);
  COstrel::setDebugMode(false);
  const std::string dir = home_.logs();
  std::string log;
  for (const std::string& f : testsupport::ListFiles(dir))
    log += testsupport::ReadFile(dir + "/" + f);
  EXPECT_NE(log.find("didReceiveMessage(Message = {"), std::string::npos) << log;
  EXPECT_EQ(log.find("tok-secret"), std::string::npos) << log;
  EXPECT_EQ(log.find("pwd-secret"), std::string::npos) << log;
}
