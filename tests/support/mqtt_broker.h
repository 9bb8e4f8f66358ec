#pragma once
// A real MQTT broker for tests: the system's mosquitto, started as a child
// process on a free loopback port with its own configuration (127.0.0.1 only,
// anonymous, no persistence), stopped and restarted by its own pid.
#include <sys/types.h>

#include <atomic>
#include <string>
#include <thread>

#include "loopback_port.h"

namespace testsupport {

class MqttBroker {
 public:
  MqttBroker();
  ~MqttBroker();
  MqttBroker(const MqttBroker&) = delete;
  MqttBroker& operator=(const MqttBroker&) = delete;

  // Starts the broker (on the same port after a Stop); false when it did not come up.
  bool Start();
  void Stop();
  bool running() const { return pid_ > 0; }
  int port() const { return port_; }
  // "127.0.0.1:<port>", the form of the profile's push server value.
  std::string address() const;

 private:
  int port_;
  pid_t pid_ = -1;
  std::string dir_;
};

// Answers every MQTT CONNECT with a CONNACK carrying `returnCode` (4: bad user
// name or password) and keeps the connection open until the peer leaves.
class RefusingMqttServer {
 public:
  explicit RefusingMqttServer(unsigned char returnCode = 4);
  ~RefusingMqttServer();
  int port() const { return port_; }
  int connects() const { return connects_.load(); }

 private:
  void Serve();
  int listenFd_ = -1;
  int port_ = 0;
  unsigned char code_;
  std::atomic<bool> stop_{false};
  std::atomic<int> connects_{0};
  std::thread thread_;
};

}  // namespace testsupport
