#pragma once
// A client of a test's broker that publishes as another member of the room
// would through the service: connected at construction to "host:port",
// sending on a network thread of its own, disconnected when it goes.
#include <mosquitto.h>

#include <cstdlib>
#include <string>

namespace testsupport {

class MqttPublisher {
 public:
  explicit MqttPublisher(const std::string& broker) {
    mosquitto_lib_init();
    const size_t colon = broker.rfind(':');
    mosq_ = mosquitto_new(nullptr, true, nullptr);
    if (!mosq_ || colon == std::string::npos) return;
    connected_ = mosquitto_connect(mosq_, broker.substr(0, colon).c_str(),
                                   std::atoi(broker.c_str() + colon + 1), 60) == MOSQ_ERR_SUCCESS;
    if (connected_) mosquitto_loop_start(mosq_);
  }
  ~MqttPublisher() {
    if (mosq_) {
      if (connected_) {
        mosquitto_disconnect(mosq_);
        mosquitto_loop_stop(mosq_, false);
      }
      mosquitto_destroy(mosq_);
    }
    mosquitto_lib_cleanup();
  }
  MqttPublisher(const MqttPublisher&) = delete;
  MqttPublisher& operator=(const MqttPublisher&) = delete;

  bool connected() const { return connected_; }

  // Queues `payload` on `topic` at QoS 0, as the service's pushes come.
  bool Publish(const std::string& topic, const std::string& payload) {
    return connected_ && mosquitto_publish(mosq_, nullptr, topic.c_str(), int(payload.size()),
                                           payload.data(), 0, false) == MOSQ_ERR_SUCCESS;
  }

 private:
  mosquitto* mosq_ = nullptr;
  bool connected_ = false;
};

}  // namespace testsupport
