// 10,000 envelopes of one custom message each, published on loopback: the
// time until the last reaches the session's custom-message callback, beside a
// bare libmosquitto subscriber that does the work the dispatch cannot skip:
// it reads each envelope as JSON and writes each of its messages as compact
// JSON text, the form in which a message reaches its receiver. The wall time
// is bound by the broker (a subscriber that does nothing takes as long), so
// the subscriber's own cost is its thread's CPU time per message
// (sub_cpu_us_per_msg: the thread that runs the callback, from the first
// publish to the last message).
#include <benchmark/benchmark.h>
#include <json/json.h>
#include <mosquitto.h>
#include <pthread.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Ostrel.h"
#include "context.h"
#include "long_push_client.h"
#include "mqtt_broker.h"
#include "winbase/online.h"
#include "winbase/testing.h"

namespace {

constexpr int kMessages = 10000;
const std::string kEnvelope =
    "{\"errcode\":0,\"result\":{\"msg\":[{\"ptype\":\"0\",\"cmd\":\"page\","
    "\"docid\":\"d1\",\"page\":\"3\"}]}}";

testsupport::MqttBroker& Broker() {
  static testsupport::MqttBroker broker;
  static bool started = broker.Start();
  (void)started;
  return broker;
}

// Counts delivered messages; the waiter wakes when a target is reached. The
// thread that delivers is noted, for its CPU clock.
struct Count {
  std::mutex mu;
  std::condition_variable cv;
  long n = 0;
  bool known = false;
  pthread_t thread{};
  void add(long k) {
    std::lock_guard<std::mutex> lk(mu);
    n += k;
    if (!known) thread = pthread_self();
    known = true;
    cv.notify_all();
  }
  // The delivering thread's CPU time in microseconds; -1 before it is known.
  double threadCpuUs() {
    clockid_t id;
    timespec t{};
    {
      std::lock_guard<std::mutex> lk(mu);
      if (!known || pthread_getcpuclockid(thread, &id) != 0) return -1;
    }
    clock_gettime(id, &t);
    return double(t.tv_sec) * 1e6 + double(t.tv_nsec) / 1e3;
  }
  void reset() {
    std::lock_guard<std::mutex> lk(mu);
    n = 0;
  }
  bool waitFor(long target) {
    std::unique_lock<std::mutex> lk(mu);
    return cv.wait_for(lk, std::chrono::seconds(120), [&] { return n >= target; });
  }
};
Count g_session, g_bare;

void OnCustom(std::vector<char*>* list) { g_session.add(static_cast<long>(list->size())); }

mosquitto* Connected(void* userData) {
  mosquitto* m = mosquitto_new(nullptr, true, userData);
  if (mosquitto_connect(m, "127.0.0.1", Broker().port(), 60) != MOSQ_ERR_SUCCESS ||
      mosquitto_loop_start(m) != MOSQ_ERR_SUCCESS) {
    mosquitto_destroy(m);
    return nullptr;
  }
  return m;
}

bool PublishAll(mosquitto* pub, const char* topic) {
  for (int i = 0; i < kMessages; ++i) {
    if (mosquitto_publish(pub, nullptr, topic, static_cast<int>(kEnvelope.size()), kEnvelope.data(),
                          0, false) != MOSQ_ERR_SUCCESS)
      return false;
  }
  return true;
}

// Publishes until one message arrived: the subscription is then in place.
bool WaitSubscribed(mosquitto* pub, const char* topic, Count* count) {
  for (int i = 0; i < 200; ++i) {
    count->reset();
    mosquitto_publish(pub, nullptr, topic, static_cast<int>(kEnvelope.size()), kEnvelope.data(), 0,
                      false);
    std::unique_lock<std::mutex> lk(count->mu);
    if (count->cv.wait_for(lk, std::chrono::milliseconds(50), [&] { return count->n > 0; }))
      return true;
  }
  return false;
}

void Run(benchmark::State& state, mosquitto* pub, const char* topic, Count* count) {
  if (!pub || !WaitSubscribed(pub, topic, count)) {
    state.SkipWithError("no subscription");
    return;
  }
  // Let stragglers of the probe land before counting.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  double cpuUs = 0;
  for (auto _ : state) {
    count->reset();
    double before = count->threadCpuUs();
    if (!PublishAll(pub, topic) || !count->waitFor(kMessages)) {
      state.SkipWithError("messages lost");
      break;
    }
    cpuUs += count->threadCpuUs() - before;
  }
  state.counters["msg/s"] = benchmark::Counter(static_cast<double>(kMessages) * state.iterations(),
                                               benchmark::Counter::kIsRate);
  if (state.iterations() > 0)
    state.counters["sub_cpu_us_per_msg"] = cpuUs / (double(kMessages) * state.iterations());
}

void BM_SessionClient(benchmark::State& state) {
  mosquitto_lib_init();
  winbase::SetConnectedStateOverride(winbase::ConnectedOverride::Online);
  COstrel::registerSDKWithApp();
  COstrel::SetReceivedCustomUserMsg(OnCustom);
  ostrel::OstrelContext* ctx = ostrel::registeredContext();
  ostrel::importRoomValues(ctx, "{\"roomid\":\"bench_r1\"}");
  ostrel::copySlot(ctx->m_profile->m_lps, Broker().address().c_str());
  ostrel::connectZephalLongPushServer(ctx);
  mosquitto* pub = Connected(nullptr);
  Run(state, pub, "bench_r1", &g_session);
  if (pub) {
    mosquitto_disconnect(pub);
    mosquitto_loop_stop(pub, true);
    mosquitto_destroy(pub);
  }
  COstrel::unInit();
}

// The messages of one envelope as compact JSON texts: "result" (an object or
// its JSON text) holds the array "msg". Reader, writer and stream are set up
// once (the callback runs on the one loop thread).
long BareMessages(const mosquitto_message* m) {
  static const std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
  static const std::unique_ptr<Json::StreamWriter> writer([] {
    Json::StreamWriterBuilder w;
    w["indentation"] = "";
    w["emitUTF8"] = true;
    return w.newStreamWriter();
  }());
  const char* text = static_cast<const char*>(m->payload);
  Json::Value root, inner;
  if (!reader->parse(text, text + m->payloadlen, &root, nullptr) || !root.isObject()) return 0;
  const Json::Value* result = &root["result"];
  if (result->isString()) {
    const char *begin, *end;
    if (!result->getString(&begin, &end) || !reader->parse(begin, end, &inner, nullptr)) return 0;
    result = &inner;
  }
  if (!result->isObject() || !(*result)["msg"].isArray()) return 0;
  static std::ostringstream out;
  long n = 0;
  for (const Json::Value& msg : (*result)["msg"]) {
    out.str(std::string());
    writer->write(msg, &out);
    n += !out.str().empty();
  }
  return n;
}

void BM_BareSubscriber(benchmark::State& state) {
  mosquitto_lib_init();
  mosquitto* sub = Connected(&g_bare);
  if (sub) {
    mosquitto_message_callback_set(sub, [](mosquitto*, void* c, const mosquitto_message* m) {
      static_cast<Count*>(c)->add(BareMessages(m));
    });
    mosquitto_subscribe(sub, nullptr, "bare_r1", 0);
  }
  mosquitto* pub = Connected(nullptr);
  Run(state, sub ? pub : nullptr, "bare_r1", &g_bare);
  for (mosquitto* m : {pub, sub}) {
    if (!m) continue;
    mosquitto_disconnect(m);
    mosquitto_loop_stop(m, true);
    mosquitto_destroy(m);
  }
}

}  // namespace

BENCHMARK(BM_SessionClient)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareSubscriber)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
