// Small synchronous POSTs to the fake service on loopback: through the HTTP
// kit, and through one bare libcurl easy handle that is reused.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <cstdio>
#include <memory>
#include <string>

#include "Ostrel.h"
#include "fake_service.h"

namespace {

constexpr int kRequests = 2000;

testsupport::FakeService& Service() {
  static testsupport::FakeService svc(true);
  static bool ready = [] {
    svc.reply("/lb/ping", {.body = R"({"errcode":0,"result":"pong"})"});
    return true;
  }();
  (void)ready;
  return svc;
}

size_t Discard(char*, size_t size, size_t count, void*) { return size * count; }

void BM_Kit(benchmark::State& state) {
  std::string url = Service().url("/lb/ping");
  for (auto _ : state) {
    for (int i = 0; i < kRequests; ++i) {
      std::unique_ptr<ZVHttpRequest> r(new ZVHttpRequest);
      std::snprintf(r->m_url, ZEPHAL_HTTP_TEXT_SIZE, "%s", url.c_str());
      (*r->m_params)["roomid"] = "12345";
      (*r->m_params)["name"] = "bench";
      std::unique_ptr<ZVHttpResult> res(RAZezaDud::sendHTTPRequest(r.get()));
      if (res->m_errorCode != 0) state.SkipWithError("request failed");
    }
  }
  state.counters["req/s"] = benchmark::Counter(static_cast<double>(kRequests) * state.iterations(),
                                               benchmark::Counter::kIsRate);
}

void BM_BareCurl(benchmark::State& state) {
  std::string url = Service().url("/lb/ping");
  CURL* c = curl_easy_init();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_POSTFIELDS, "name=bench&roomid=12345");
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, Discard);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  for (auto _ : state) {
    for (int i = 0; i < kRequests; ++i) {
      if (curl_easy_perform(c) != CURLE_OK) state.SkipWithError("request failed");
    }
  }
  curl_easy_cleanup(c);
  state.counters["req/s"] = benchmark::Counter(static_cast<double>(kRequests) * state.iterations(),
                                               benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_Kit)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareCurl)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
