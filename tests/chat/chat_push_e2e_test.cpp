// A chat message travels the whole way: published to the room's topic on a
// real broker, received by the service core's long-push connection, stored
// and announced by the chat library.
#include <gtest/gtest.h>
#include <mosquitto.h>

#include <chrono>
#include <memory>
#include <thread>

#include "chat_fixture.h"
#include "chat_instance.h"
#include "long_push_client.h"
#include "mqtt_broker.h"
#include "winbase/online.h"
#include "winbase/testing.h"

namespace {

using chattest::ChatMsg;
using chattest::HostLog;

class ChatPushEndToEnd : public chattest::ChatRunning {
 protected:
  void SetUp() override {
    ChatRunning::SetUp();
    winbase::SetConnectedStateOverride(winbase::ConnectedOverride::Online);
    ostrel::MosquittoClient::setProbeInterval(100);
  }
  void TearDown() override {
    ChatRunning::TearDown();
    ostrel::MosquittoClient::setProbeInterval(3000);
    winbase::SetConnectedStateOverride(winbase::ConnectedOverride::None);
  }
};

TEST_F(ChatPushEndToEnd, APublishedChatMessageReachesTheHostOnTheLongPushThread) {
  testsupport::MqttBroker broker;
  ASSERT_TRUE(broker.Start());
  CQuibrel::SetdidReceivedMsg(HostLog::onMessage);
  CQuibrel::Init();
  std::unique_ptr<GroupChat> room(GroupChat::initGroupChat("u1_r1"));
  ostrel::OstrelContext* ctx = ostrel::registeredContext();
  ostrel::copySlot(ctx->m_profile->m_lps, broker.address().c_str());
  ostrel::connectZephalLongPushServer(ctx);

  mosquitto_lib_init();
  mosquitto* pub = mosquitto_new(nullptr, true, nullptr);
  ASSERT_EQ(mosquitto_connect(pub, "127.0.0.1", broker.port(), 60), MOSQ_ERR_SUCCESS);
  ASSERT_EQ(mosquitto_loop_start(pub), MOSQ_ERR_SUCCESS);
  const std::string envelope =
      "{\"errcode\":0,\"result\":{\"msg\":[" +
      ChatMsg("GMG", "e2e-1", "bob", "text", "over the broker", ",\"group\":\"u1_r1\"") + "]}}";
  // The session subscribes some time after it connects: publish until the
  // message arrives (the library stores it once however often it comes).
  bool arrived = false;
  for (int i = 0; i < 100 && !arrived; ++i) {
    mosquitto_publish(pub, nullptr, "u1_r1", static_cast<int>(envelope.size()), envelope.data(), 1,
                      false);
    for (int k = 0; k < 10 && !arrived; ++k) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      arrived = !HostLog::get().messages().empty();
    }
  }
  mosquitto_disconnect(pub);
  mosquitto_loop_stop(pub, true);
  mosquitto_destroy(pub);
  ASSERT_TRUE(arrived);

  auto got = HostLog::get().messages();
  EXPECT_EQ(got[0].messageId, "e2e-1");
  EXPECT_EQ(got[0].text, "over the broker");
  EXPECT_NE(got[0].thread, std::this_thread::get_id());
  quibrel::InstanceScope scope;
  EXPECT_EQ(scope->store.messages().countMessagesBySessionID("u1_r1"), 1);
}

}  // namespace
