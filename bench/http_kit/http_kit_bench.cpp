// Small synchronous POSTs to the fake service on loopback, over plain HTTP
// (arg 0) and over TLS as the program speaks to its service (arg 1): through
// the HTTP kit, and through one bare libcurl easy handle that is reused.
//
// The two sides take turns in short rounds (kit then bare, then bare then
// kit, ...), so a change of the machine's load during the run falls on both
// alike and the ratio between them holds. The reported time is the kit's;
// the counters give both sides and their ratios:
//   kit_us, bare_us          wall time per request
//   kit_cpu_us, bare_cpu_us  the calling thread's own CPU time per request
//                            (both sides' transfers run on the calling thread)
//   ratio, cpu_ratio         kit / bare of the two
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "Ostrel.h"
#include "fake_service.h"
#include "process_cpu.h"

namespace {

constexpr int kRounds = 40;
constexpr int kPerRound = 50;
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

size_t Discard(char*, size_t size, size_t count, void*) { return size * count; }

// One side's running totals.
struct Side {
  std::function<bool()> request;
  double wallMs = 0;
  double cpuMs = 0;
  int requests = 0;

  bool Run(int count) {
    const auto start = std::chrono::steady_clock::now();
    const double cpu = ThreadCpuMs();
    for (int i = 0; i < count; ++i)
      if (!request()) return false;
    cpuMs += ThreadCpuMs() - cpu;
    wallMs +=
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    requests += count;
    return true;
  }
  double WallUs() const { return requests ? wallMs * 1e3 / requests : 0; }
  double CpuUs() const { return requests ? cpuMs * 1e3 / requests : 0; }
};

void BM_KitBesideBare(benchmark::State& state) {
  std::string url = Service(state.range(0)).url("/lb/ping");
  std::string ca = testsupport::FakeService::CaFile();
  CURL* c = curl_easy_init();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_POSTFIELDS, "name=bench&roomid=12345");
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, Discard);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CAINFO, ca.c_str());
  Side kit{[&] {
    std::unique_ptr<ZVHttpRequest> r(new ZVHttpRequest);
    std::snprintf(r->m_url, ZEPHAL_HTTP_TEXT_SIZE, "%s", url.c_str());
    (*r->m_params)["roomid"] = "12345";
    (*r->m_params)["name"] = "bench";
    std::unique_ptr<ZVHttpResult> res(RAZezaDud::sendHTTPRequest(r.get()));
    return res->m_errorCode == 0;
  }};
  Side bare{[&] { return curl_easy_perform(c) == CURLE_OK; }};
  // The first requests connect, load the certificates and fill the pools:
  // not what a request costs once the program runs.
  Side warmKit{kit.request}, warmBare{bare.request};
  if (!warmKit.Run(kWarmUpRequests) || !warmBare.Run(kWarmUpRequests)) {
    state.SkipWithError("request failed");
    curl_easy_cleanup(c);
    return;
  }
  for (auto _ : state) {
    const double kitBefore = kit.wallMs;
    for (int round = 0; round < kRounds; ++round) {
      Side& first = round % 2 ? bare : kit;
      Side& second = round % 2 ? kit : bare;
      if (!first.Run(kPerRound) || !second.Run(kPerRound)) {
        state.SkipWithError("request failed");
        break;
      }
    }
    state.SetIterationTime((kit.wallMs - kitBefore) / 1000.0);
  }
  curl_easy_cleanup(c);
  state.counters["kit_us"] = kit.WallUs();
  state.counters["bare_us"] = bare.WallUs();
  state.counters["kit_cpu_us"] = kit.CpuUs();
  state.counters["bare_cpu_us"] = bare.CpuUs();
  state.counters["ratio"] = bare.wallMs > 0 ? kit.wallMs / bare.wallMs : 0;
  state.counters["cpu_ratio"] = bare.cpuMs > 0 ? kit.cpuMs / bare.cpuMs : 0;
}

}  // namespace

// Five iterations of 40 rounds, 2,000 requests a side, after the warm-up.
BENCHMARK(BM_KitBesideBare)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);
BENCHMARK_MAIN();
