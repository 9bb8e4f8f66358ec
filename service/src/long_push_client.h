#pragma once
// The session's one MQTT connection to the long-push broker. The client id,
// the user name and the only topic are the user-room id; every message of the
// topic goes to the long-push dispatch on the loop timer's thread.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "thread_timer.h"

struct mosquitto;
struct mosquitto_message;

namespace ostrel {

struct OstrelContext;

class MosquittoClient {
 public:
  explicit MosquittoClient(OstrelContext* ctx);
  ~MosquittoClient();
  MosquittoClient(const MosquittoClient&) = delete;
  MosquittoClient& operator=(const MosquittoClient&) = delete;

  void startLPSClient(const char* clientID, const char* topic, const char* address,
                      const char* port);
  // Ends the session's connection, also one still waiting for its CONNACK, so
  // nothing reports "connected" after the stop.
  void stopLPSClient();
  void connectToLPSServer();
  void reConnectToLPSServer();
  void startNetworkConnectTimer();
  void stopNetworkConnectTimer();
  static void detectNetworkConnect(void* userData);
  void subscribeLPSTopicName();

  // The handlers libmosquitto calls, on the loop thread.
  void didConnect(int resultCode);
  void didDisConnect(int resultCode);
  void didReceiveMessage(const char* payload, size_t length, const char* topic, bool retain);
  void didSubscribe(int messageId, int qos);
  void didPubilsh(int messageId);
  void didUnsubscribe(int messageId);
  void didLog(int level, const char* text);

  bool started() const { return m_started.load(); }
  // True while started for this broker host and port text.
  bool runningFor(const char* host, const char* port);

  // The pause between reconnect probes (3000 ms); tests shorten it.
  static void setProbeInterval(uint32_t ms);

 private:
  // Per connection: libmosquitto's connect arguments and the loop timer.
  struct ConnectionRecord {
    const char* host = nullptr;
    int port = 1183;
    int keepalive = 8;
    bool cleanSession = false;
    Timer loopTimer;
    void reset();
  };

  static void LoopStep(void* userData);
  // Waits, holding no lock, until the connection has something to read or to
  // send, or the instance or the state changes (wakeLoop), at most a second.
  void awaitTraffic();
  // Ends a wait of awaitTraffic, or the next one; called after changing the
  // instance, its socket or what it has to send, or stopping.
  void wakeLoop();
  // Connects (or reconnects) while holding m_lock; a failure starts the probe.
  void connectLocked(const char* operation);
  // Disconnects and destroys the instance; inside a loop pass the destroy
  // waits until libmosquitto has returned.
  void retireInstanceLocked();
  void reportStatus(int status, bool onlyOnChange);
  void setConnected(bool on);
  bool connected() const;

  OstrelContext* m_ctx;
  // Guards the instance, the record and the texts. Held by the loop thread for
  // one pass of libmosquitto's loop (the handlers run inside it); no thread
  // waits for a timer while holding it.
  std::recursive_mutex m_lock;
  ConnectionRecord m_record;
  Timer m_probeTimer;
  mosquitto* m_mosq = nullptr;
  mosquitto* m_retired = nullptr;
  bool m_inLoop = false;
  int m_wakeFd = -1;  // an eventfd: wakeLoop's signal to awaitTraffic
  uint64_t m_received = 0;  // messages handed on, by the loop's thread
  std::atomic<bool> m_started{false};
  int m_lastStatus = 0;
  char m_host[10240] = {};
  char m_port[10240] = {};
  char m_topic[10240] = {};
  char m_clientId[10240] = {};

  static std::atomic<uint32_t> s_probeInterval;
};

// Starts, keeps or restarts the long push for the profile's push server
// ("host:port" in the "lps" slot); stops it when the profile names none.
void connectZephalLongPushServer(OstrelContext* ctx);

// Stops and releases the session's long-push client (session teardown).
void releaseLongPushClient(OstrelContext* ctx);

}  // namespace ostrel
