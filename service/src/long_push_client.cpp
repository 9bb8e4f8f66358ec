#include "long_push_client.h"

#include <mosquitto.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <string>

#include "Ostrel.h"
#include "callbacks.h"
#include "context.h"
#include "long_push_dispatch.h"
#include "redact.h"
#include "winbase/clock.h"
#include "winbase/online.h"

namespace ostrel {
namespace {

constexpr const char* kTag = "OSTREL-LPS:";
// A broker that stops answering (hung, or a link that went quiet) is noticed
// when its ping reply is late: within two of these periods, not the minutes
// of a long keep-alive. Not shorter: libmosquitto also counts a reply that
// waits behind a flood of pushes we have not read yet as late, and a busy
// machine reading a crowded room can lag that far. The broker in turn drops
// us after one and a half periods without a packet.
constexpr int kKeepAliveSeconds = 8;
// The room's pushes are kept for us by the broker while we are away (a
// persistent session): they come at QoS 1.
constexpr int kTopicQos = 1;
constexpr uint32_t kLoopInterval = 10;
// The longest an idle connection waits for traffic between two loop passes:
// libmosquitto's keep-alive needs a pass now and then.
constexpr int kIdleWaitMs = 1000;
constexpr size_t kHostChars = 255;
constexpr size_t kPortChars = 11;
constexpr DWORD kDrainMs = 200;

std::once_flag g_libInit;
// Serialises creating, (re)starting and releasing the session's client.
std::mutex g_clientMutex;

const char* Text(const char* s) { return s ? s : ""; }

bool IsOnline() {
  DWORD flags = 0;
  return InternetGetConnectedState(&flags, 0) != FALSE;
}

bool Readable(mosquitto* m, int timeoutMs) {
  pollfd p{mosquitto_socket(m), POLLIN, 0};
  return p.fd >= 0 && ::poll(&p, 1, timeoutMs) > 0;
}

MosquittoClient* Self(void* obj) { return static_cast<MosquittoClient*>(obj); }

void OnConnect(mosquitto*, void* obj, int rc) { Self(obj)->didConnect(rc); }
void OnDisconnect(mosquitto*, void* obj, int rc) { Self(obj)->didDisConnect(rc); }
void OnPublish(mosquitto*, void* obj, int mid) { Self(obj)->didPubilsh(mid); }
void OnMessage(mosquitto*, void* obj, const mosquitto_message* m) {
  if (!m) return;
  size_t length = m->payloadlen > 0 ? static_cast<size_t>(m->payloadlen) : 0;
  Self(obj)->didReceiveMessage(static_cast<const char*>(m->payload), length, m->topic, m->retain);
}
void OnSubscribe(mosquitto*, void* obj, int mid, int count, const int* granted) {
  Self(obj)->didSubscribe(mid, count > 0 && granted ? granted[0] : -1);
}
void OnUnsubscribe(mosquitto*, void* obj, int mid) { Self(obj)->didUnsubscribe(mid); }
void OnLog(mosquitto*, void* obj, int level, const char* text) { Self(obj)->didLog(level, text); }

void BindCallbacks(mosquitto* m) {
  mosquitto_connect_callback_set(m, OnConnect);
  mosquitto_disconnect_callback_set(m, OnDisconnect);
  mosquitto_publish_callback_set(m, OnPublish);
  mosquitto_message_callback_set(m, OnMessage);
  mosquitto_subscribe_callback_set(m, OnSubscribe);
  mosquitto_unsubscribe_callback_set(m, OnUnsubscribe);
  mosquitto_log_callback_set(m, OnLog);
}

// The room id is the topic: a wildcard in it would subscribe to other rooms.
bool IsPlainTopic(const char* topic) {
  return !std::strpbrk(topic, "+#") && mosquitto_sub_topic_check(topic) == MOSQ_ERR_SUCCESS;
}

}  // namespace

std::atomic<uint32_t> MosquittoClient::s_probeInterval{3000};

void MosquittoClient::setProbeInterval(uint32_t ms) { s_probeInterval = ms; }

void MosquittoClient::ConnectionRecord::reset() {
  host = nullptr;
  port = 1183;
  keepalive = kKeepAliveSeconds;
  // The broker keeps our subscription and the pushes it could not deliver
  // across a reconnect; the client id (the user-room id) names the session.
  cleanSession = false;
}

MosquittoClient::MosquittoClient(OstrelContext* ctx) : m_ctx(ctx) {
  std::call_once(g_libInit, [] { mosquitto_lib_init(); });
  int major = 0, minor = 0, revision = 0;
  m_wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  mosquitto_lib_version(&major, &minor, &revision);
  char version[64];
  std::snprintf(version, sizeof(version), "%d.%d.%d", major, minor, revision);
  ZephalDebugLog(ZEPHAL_LOG_INFO, kTag, "MosquittoClient Version = %s", version);
}

MosquittoClient::~MosquittoClient() {
  {
    std::lock_guard<std::recursive_mutex> lk(m_lock);
    m_started = false;
    wakeLoop();
  }
  m_probeTimer.StopTimer();
  m_record.loopTimer.StopTimer();
  std::lock_guard<std::recursive_mutex> lk(m_lock);
  retireInstanceLocked();
  if (m_retired) mosquitto_destroy(m_retired);
  m_retired = nullptr;
  if (m_wakeFd >= 0) ::close(m_wakeFd);
}

void MosquittoClient::wakeLoop() {
  const uint64_t one = 1;
  if (m_wakeFd >= 0) (void)!::write(m_wakeFd, &one, sizeof(one));
}

void MosquittoClient::awaitTraffic() {
  pollfd p[2] = {{m_wakeFd, POLLIN, 0}, {-1, 0, 0}};
  {
    // A change made under the lock after this point signals the eventfd, so
    // the wait below ends at once; one made before it is seen here.
    std::lock_guard<std::recursive_mutex> lk(m_lock);
    uint64_t signals;
    if (m_wakeFd < 0) return;
    (void)!::read(m_wakeFd, &signals, sizeof(signals));  // clears it, if set
    if (!m_started || !m_mosq) return;
    p[1].fd = mosquitto_socket(m_mosq);
    p[1].events = POLLIN | (mosquitto_want_write(m_mosq) ? POLLOUT : 0);
  }
  if (p[1].fd < 0) return;
  while (::poll(p, 2, kIdleWaitMs) < 0 && errno == EINTR) {
  }
}

bool MosquittoClient::connected() const {
  return m_ctx && (m_ctx->m_flags.load() & ZEPHAL_FLAG_LPS_CONNECTED);
}

void MosquittoClient::setConnected(bool on) {
  if (!m_ctx) return;
  if (on)
    m_ctx->m_flags.fetch_or(ZEPHAL_FLAG_LPS_CONNECTED);
  else
    m_ctx->m_flags.fetch_and(~ZEPHAL_FLAG_LPS_CONNECTED);
}

void MosquittoClient::reportStatus(int status, bool onlyOnChange) {
  if (onlyOnChange && m_lastStatus == status) return;
  m_lastStatus = status;
  if (ZephalLPSChangeStatusCallBack fn = callbacks().lpsStatus.load()) fn(status);
}

bool MosquittoClient::runningFor(const char* host, const char* port) {
  std::lock_guard<std::recursive_mutex> lk(m_lock);
  return m_started && std::strcmp(m_host, Text(host)) == 0 && std::strcmp(m_port, Text(port)) == 0;
}

void MosquittoClient::startLPSClient(const char* clientID, const char* topic, const char* address,
                                     const char* port) {
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag,
                 "startLPSClient(clientID = %s, topic = %s, address = %s, port = %s)",
                 Text(clientID), Text(topic), Text(address), Text(port));
  if (m_started || !clientID || !*clientID || !topic || !*topic || !address || !*address || !port ||
      !*port)
    return;
  if (!IsPlainTopic(topic)) {
    ZephalDebugLog(ZEPHAL_LOG_WARNING, kTag, "startLPSClient refuses the topic %s", topic);
    return;
  }
  long portValue = std::strtol(port, nullptr, 10);
  if (portValue < 1 || portValue > 65535) {
    ZephalDebugLog(ZEPHAL_LOG_WARNING, kTag, "startLPSClient refuses the port %s", port);
    return;
  }
  // Timers are stopped before taking the lock: their handlers take it too.
  stopNetworkConnectTimer();
  m_record.loopTimer.StopTimer();
  std::lock_guard<std::recursive_mutex> lk(m_lock);
  if (m_started) return;
  m_record.reset();
  retireInstanceLocked();
  m_mosq = mosquitto_new(clientID, m_record.cleanSession, this);
  if (!m_mosq) {
    ZephalDebugLog(ZEPHAL_LOG_WARNING, kTag, "startLPSClient cannot create a client %s", clientID);
    return;
  }
  BindCallbacks(m_mosq);
  copySlot(m_host, address);
  m_record.host = m_host;
  copySlot(m_port, port);
  m_record.port = static_cast<int>(portValue);
  copySlot(m_topic, topic);
  copySlot(m_clientId, clientID);
  m_lastStatus = 0;
  m_started = true;
  if (IsOnline())
    connectLocked("connectToLPSServer");
  else
    startNetworkConnectTimer();
}

void MosquittoClient::stopLPSClient() {
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "stopLPSClient()");
  if (!m_ctx) return;
  {
    // Cleared first: a CONNACK or a disconnect that still arrives finds the
    // client stopped and reports nothing, and no handler restarts the probe.
    std::lock_guard<std::recursive_mutex> lk(m_lock);
    m_started = false;
    setConnected(false);
    wakeLoop();
  }
  stopNetworkConnectTimer();
  m_record.loopTimer.StopTimer();
  std::lock_guard<std::recursive_mutex> lk(m_lock);
  retireInstanceLocked();
}

void MosquittoClient::retireInstanceLocked() {
  if (!m_mosq) return;
  mosquitto* m = m_mosq;
  m_mosq = nullptr;
  wakeLoop();
  mosquitto_disconnect(m);
  if (m_inLoop) {
    // Called from a handler: libmosquitto is still inside this instance.
    if (m_retired) mosquitto_destroy(m_retired);
    m_retired = m;
  } else {
    mosquitto_destroy(m);
  }
}

void MosquittoClient::connectToLPSServer() {
  std::lock_guard<std::recursive_mutex> lk(m_lock);
  if (!m_started) return;
  connectLocked("connectToLPSServer");
}

void MosquittoClient::reConnectToLPSServer() {
  // The loop pass holds the lock, so the reconnect never runs beside it.
  std::lock_guard<std::recursive_mutex> lk(m_lock);
  if (!m_started || connected()) return;
  // Each attempt is told: the session counts them while the outage lasts.
  reportStatus(2, false);
  connectLocked("reConnectToLPSServer");
}

void MosquittoClient::connectLocked(const char* operation) {
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "%s(account = %s)", operation, m_clientId);
  if (!m_mosq) return;
  mosquitto_username_pw_set(m_mosq, m_clientId, nullptr);
  int rc = mosquitto_connect(m_mosq, m_record.host, m_record.port, m_record.keepalive);
  wakeLoop();  // a new socket
  m_record.loopTimer.StartTimer(LoopStep, kLoopInterval, this);
  if (rc != MOSQ_ERR_SUCCESS) {
    // No broker answered: the probe retries, and the session hears of it.
    ZephalDebugLog(ZEPHAL_LOG_WARNING, kTag, "%s failed: %s", operation, mosquitto_strerror(rc));
    startNetworkConnectTimer();
    reportStatus(2, true);
  }
}

void MosquittoClient::LoopStep(void* userData) {
  MosquittoClient* self = Self(userData);
  // Asleep while the connection is quiet: a pass runs when there is traffic,
  // not every loop period.
  self->awaitTraffic();
  std::lock_guard<std::recursive_mutex> lk(self->m_lock);
  if (mosquitto* m = self->m_mosq) {
    self->m_inLoop = true;
    uint64_t received = self->m_received;
    mosquitto_loop(m, 0, 1);
    // One pass reads one packet. While the broker keeps sending, read on, or a
    // busy room falls a timer period behind per message; bounded in time, so a
    // stop waiting for the lock is not held off for long. A pass that brought
    // no message waits for no more: an idle room costs one wait per pass.
    DWORD start = GetTickCount();
    while (self->m_mosq == m && self->m_received != received && Readable(m, 1) &&
           GetTickCount() - start < kDrainMs)
      mosquitto_loop_read(m, 1);
    self->m_inLoop = false;
  }
  if (self->m_retired) {
    mosquitto_destroy(self->m_retired);
    self->m_retired = nullptr;
  }
}

void MosquittoClient::startNetworkConnectTimer() {
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "startNetworkConnectTimer()");
  if (!m_started) return;
  // A running probe restarts its period in place; no stop, so no wait.
  m_probeTimer.StartTimer(detectNetworkConnect, s_probeInterval.load(), this);
}

void MosquittoClient::stopNetworkConnectTimer() {
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "stopNetworkConnectTimer()");
  m_probeTimer.StopTimer();
}

void MosquittoClient::detectNetworkConnect(void* userData) {
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "detectNetworkConnect()");
  MosquittoClient* self = Self(userData);
  if (!self || !IsOnline()) return;
  if (self->connected()) {
    self->m_probeTimer.StopTimer();  // on its own thread: does not wait
    return;
  }
  self->reConnectToLPSServer();
}

void MosquittoClient::subscribeLPSTopicName() {
  std::lock_guard<std::recursive_mutex> lk(m_lock);
  if (!m_started || !m_mosq) return;
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "subscribeLPSTopicName(lpsTopicName = %s)", m_topic);
  mosquitto_subscribe(m_mosq, nullptr, m_topic, kTopicQos);
  wakeLoop();  // a packet to send
}

void MosquittoClient::didConnect(int resultCode) {
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "didConnect(resultCode = %d)", resultCode);
  if (!m_ctx) return;
  std::lock_guard<std::recursive_mutex> lk(m_lock);
  if (!m_started) return;
  if (resultCode == 0) {
    if (!connected()) {
      setConnected(true);
      stopNetworkConnectTimer();
      subscribeLPSTopicName();
    }
  } else if (resultCode == 4) {
    // The broker refuses the user name: the session is over.
    setConnected(false);
    stopLPSClient();
    ZephalDebugLog(ZEPHAL_LOG_INFO, "BASE-USER-PROFILE:", "logoutZephal()");
    resetUserProfile(m_ctx);
    m_ctx->m_profileStatus = PROFILE_GET_NONE;
    if (ZephalFatalExceptionCallBack fn = callbacks().fatal.load())
      fn(1);
    else
      ZephalDebugLog(ZEPHAL_LOG_WARNING,
                     "OSTREL-WANGING:", "not found OstrelDelegate: didZephalFatalException:1");
  } else {
    // Any other refusal may pass (a broker restarting, say): keep probing.
    startNetworkConnectTimer();
    reportStatus(2, true);
  }
}

void MosquittoClient::didDisConnect(int resultCode) {
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "didDisConnect(resultCode = %d)", resultCode);
  if (!m_ctx) return;
  std::lock_guard<std::recursive_mutex> lk(m_lock);
  if (!m_started) return;
  if (connected()) {
    setConnected(false);
    startNetworkConnectTimer();
    reportStatus(2, false);
  } else {
    // Lost before the broker accepted us: probe as after any disconnect.
    startNetworkConnectTimer();
    reportStatus(2, true);
  }
}

namespace {

// The room's pushes are logged a few a second, each cut to a bound with its
// length: a flood of pushes must not turn the log's other lines out. What is
// left out is counted in the next line written.
constexpr size_t kLoggedPayloadBytes = 512;
constexpr int kLoggedPayloadsPerSecond = 5;
std::mutex g_payloadLogMutex;
ULONGLONG g_payloadSecond = 0;
int g_payloadsLogged = 0;
size_t g_payloadsLeftOut = 0;

void LogPayload(const std::string& text, const char* topic, bool retain) {
  size_t leftOut = 0;
  {
    const ULONGLONG now = ::GetTickCount64();
    std::lock_guard<std::mutex> lock(g_payloadLogMutex);
    if (now - g_payloadSecond >= 1000 || g_payloadsLogged == 0) {
      g_payloadSecond = now;
      g_payloadsLogged = 0;
    }
    if (g_payloadsLogged >= kLoggedPayloadsPerSecond) {
      ++g_payloadsLeftOut;
      return;
    }
    ++g_payloadsLogged;
    std::swap(leftOut, g_payloadsLeftOut);
  }
  // Secrets are blanked on the whole text, so a cut cannot leave half of one.
  std::string shown = redactForLog(text);
  if (shown.size() > kLoggedPayloadBytes) {
    size_t n = kLoggedPayloadBytes;
    while (n > 0 && (static_cast<unsigned char>(shown[n]) & 0xC0) == 0x80) --n;
    shown.resize(n);
    shown += "... (" + std::to_string(text.size()) + " bytes)";
  }
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag,
                 "didReceiveMessage(Message = %s, Topic = %s, retain = %d) (%zu left out before)",
                 shown.c_str(), Text(topic), retain ? 1 : 0, leftOut);
}

}  // namespace

void MosquittoClient::didReceiveMessage(const char* payload, size_t length, const char* topic,
                                        bool retain) {
  ++m_received;
  std::string text(payload ? payload : "", payload ? length : 0);
  // Pushed payloads can carry the same secrets as replies; the redaction
  // parses the text, so it is only paid for when the line is written.
  if (COstrel::getDebugMode()) LogPayload(text, topic, retain);
  if (!m_ctx || !topic || retain || std::strcmp(topic, m_topic) != 0) return;
  // Pushed text is untrusted: never deliver a cut or NUL-split payload.
  if (text.size() >= kLongPushPayloadSize || text.find('\0') != std::string::npos) {
    ZephalDebugLog(ZEPHAL_LOG_WARNING, kTag, "didReceiveMessage skips a payload of %zu bytes",
                   text.size());
    return;
  }
  try {
    dispatchLongPushPayload(text.c_str());
  } catch (const std::exception& e) {
    ZephalDebugLog(ZEPHAL_LOG_WARNING, kTag, "didReceiveMessage dropped a payload: %s", e.what());
  }
}

void MosquittoClient::didSubscribe(int messageId, int qos) {
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "didSubscribe(messageId = %d, qos = %d)", messageId, qos);
  // Connected is said once the room's pushes flow again: what the room
  // said before this point is what the session fetches when it hears it.
  std::lock_guard<std::recursive_mutex> lk(m_lock);
  if (m_started && connected() && qos >= 0 && qos <= 2) reportStatus(1, false);
}

void MosquittoClient::didPubilsh(int messageId) {
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "didPubilsh(messageId = %d)", messageId);
}

void MosquittoClient::didUnsubscribe(int messageId) {
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "didUnsubscribe(messageId = %d)", messageId);
  setConnected(false);
}

void MosquittoClient::didLog(int level, const char* text) {
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "didLog(level = %d, buf = %s)", level, Text(text));
}

void connectZephalLongPushServer(OstrelContext* ctx) {
  if (!ctx || !ctx->m_profile) return;
  std::lock_guard<std::mutex> lk(g_clientMutex);
  const ZVUserProfile* p = ctx->m_profile;
  if (!p->m_lps[0]) {
    if (ctx->m_lpsClient) ctx->m_lpsClient->stopLPSClient();
    return;
  }
  const char* colon = std::strchr(p->m_lps, ':');
  std::string host = colon ? std::string(p->m_lps, colon - p->m_lps) : std::string(p->m_lps);
  std::string port = colon ? std::string(colon + 1) : std::string();
  host.resize(std::min(host.size(), kHostChars));
  port.resize(std::min(port.size(), kPortChars));
  ZephalDebugLog(ZEPHAL_LOG_INFO, "OSTREL-SDK:",
                 "connectZephalLongPushServer(), userRoomID = %s, szLpsServer = %s, "
                 "szLpsServerPort = %s)",
                 p->m_userRoomId, host.c_str(), port.c_str());
  if (!ctx->m_lpsClient) ctx->m_lpsClient = new (std::nothrow) MosquittoClient(ctx);
  MosquittoClient* client = ctx->m_lpsClient;
  if (!client) return;
  if ((ctx->m_flags.load() & ZEPHAL_FLAG_LPS_CONNECTED) &&
      client->runningFor(host.c_str(), port.c_str()))
    return;
  client->stopLPSClient();
  client->startLPSClient(p->m_userRoomId, p->m_userRoomId, host.c_str(), port.c_str());
}

void releaseLongPushClient(OstrelContext* ctx) {
  if (!ctx) return;
  std::lock_guard<std::mutex> lk(g_clientMutex);
  MosquittoClient* client = ctx->m_lpsClient;
  ctx->m_lpsClient = nullptr;
  if (!client) return;
  client->stopLPSClient();
  delete client;
}

}  // namespace ostrel
