#pragma once
// The servers a spawned program broadcasts against: a loopback broker, the
// tests' RTMP receiver, a user-mode PulseAudio with the null microphone
// (PULSE_SERVER names it to the children), and the stand-in service handing
// out the receiver's address as the room's push URL, with the demo
// account's password `Password`.
#include <string>

#include "mqtt_broker.h"
#include "pulse_server.h"
#include "rtmp_server.h"
#include "talvenor_run.h"

template <const char* Password>
struct StandInServers {
  testsupport::MqttBroker broker;
  testsupport::RtmpServer rtmp;
  testsupport::PulseServer sound;
  bool ok = broker.Start() && rtmp.Start() && sound.Start();
  testsupport::LoopbackServerProcess service{
      {LOCAL_SERVICE_PROGRAM, "--broker", broker.address(), "--rtmp",
       "rtmp://127.0.0.1:" + std::to_string(rtmp.port()) + "/live"},
      {std::string("TALVENOR_DEMO_PASSWORD=") + Password}};
  bool started = ok && service.Start();
};
