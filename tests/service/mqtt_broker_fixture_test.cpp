#include <gtest/gtest.h>

#include "mqtt_broker.h"

// The fixture itself: the broker comes up, goes away by its pid and returns
// on the same port.
TEST(MqttBrokerFixture, StartsStopsAndRestartsOnItsPort) {
  testsupport::MqttBroker broker;
  ASSERT_TRUE(broker.Start());
  int port = broker.port();
  EXPECT_TRUE(testsupport::WaitForPort(port, 1000));
  broker.Stop();
  EXPECT_FALSE(testsupport::WaitForPort(port, 50));
  ASSERT_TRUE(broker.Start());
  EXPECT_EQ(broker.port(), port);
}
