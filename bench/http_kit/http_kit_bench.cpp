// Small synchronous POSTs to the fake service on loopback, over plain HTTP
// (arg 0) and over TLS as the program speaks to its service (arg 1): through
// the HTTP kit, and through one bare libcurl easy handle that is reused.
// Besides the wall time, the calling thread's own CPU time per request
// (cpu_us_per_req; the kit's transfers run on the calling thread).
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "Ostrel.h"
#include "fake_service.h"
#include "process_cpu.h"

namespace {

constexpr int kRequests = 2000;
constexpr int kWarmUpRequests = 200;

testsupport::FakeService& Service(bool tls) {
  static testsupport::FakeService plain(true), secure(true, true);
  static bool ready = [] {
    for (auto* svc : {&plain, &secure})
      svc->reply("/lb/ping", {.body = R"({"errcode":0,"result":"pong"})"});
    // The program trusts the build's loopback certificate the same way.
    setenv("TALVENOR_CA_FILE", testsupport::FakeService::CaFile().c_str(), 1);
    return true;
  }();
  (void)ready;
  return tls ? secure : plain;
}

// Runs `request` kRequests times an iteration and reports the rate and the
// calling thread's CPU time per request. A few hundred requests go first,
// untimed: the first ones connect, load the certificates and fill the pools,
// which is not what a request costs once the program runs.
template <class Request>
void Measure(benchmark::State& state, Request request) {
  for (int i = 0; i < kWarmUpRequests; ++i)
    if (!request()) {
      state.SkipWithError("request failed");
      return;
    }
  double cpuUs = 0;
  for (auto _ : state) {
    double before = ThreadCpuMs() * 1e3;
    for (int i = 0; i < kRequests; ++i)
      if (!request()) {
        state.SkipWithError("request failed");
        return;
      }
    cpuUs += ThreadCpuMs() * 1e3 - before;
  }
  double requests = double(kRequests) * double(state.iterations());
  state.counters["req/s"] = benchmark::Counter(requests, benchmark::Counter::kIsRate);
  state.counters["cpu_us_per_req"] = requests > 0 ? cpuUs / requests : 0;
}

size_t Discard(char*, size_t size, size_t count, void*) { return size * count; }

void BM_Kit(benchmark::State& state) {
  std::string url = Service(state.range(0)).url("/lb/ping");
  Measure(state, [&] {
    std::unique_ptr<ZVHttpRequest> r(new ZVHttpRequest);
    std::snprintf(r->m_url, ZEPHAL_HTTP_TEXT_SIZE, "%s", url.c_str());
    (*r->m_params)["roomid"] = "12345";
    (*r->m_params)["name"] = "bench";
    std::unique_ptr<ZVHttpResult> res(RAZezaDud::sendHTTPRequest(r.get()));
    return res->m_errorCode == 0;
  });
}

void BM_BareCurl(benchmark::State& state) {
  std::string url = Service(state.range(0)).url("/lb/ping");
  std::string ca = testsupport::FakeService::CaFile();
  CURL* c = curl_easy_init();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_POSTFIELDS, "name=bench&roomid=12345");
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, Discard);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CAINFO, ca.c_str());
  Measure(state, [&] { return curl_easy_perform(c) == CURLE_OK; });
  curl_easy_cleanup(c);
}

}  // namespace

// Five iterations of 2,000 requests each, after the warm-up.
BENCHMARK(BM_Kit)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_BareCurl)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK_MAIN();
