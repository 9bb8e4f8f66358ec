// 100 page pictures of about 300 KB each from a loopback service to disk:
// through the document list's pool of 50 threads (each page its own item, as
// a click on a document queues them), and through one bare libcurl multi
// handle running all 100 transfers at once. Wall time per document, and the
// process's CPU time per document (process_cpu_ms; the service runs in the
// same process, equally for both).
// Each page goes over a connection of its own, closed when the page is done,
// in both cases: the product's downloads each end their connection, and the
// service serves a connection that stays open on one of its few threads until
// the connection's idle time-out (seconds), so connections kept for reuse
// would hold the other transfers up.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ToolsFunction.h"
#include "WorkQueue.h"
#include "bench_session.h"
#include "process_cpu.h"
#include "winbase/codepage.h"

namespace {

constexpr int kPages = 100;
constexpr size_t kPageBytes = 300 * 1024;
constexpr const char* kRoom = "u1_r1";

// The session, and the service with the pages.
struct World : BenchSession {
  World() : BenchSession("page_download_bench") {
    std::string body(kPageBytes, '\0');
    for (size_t i = 0; i < body.size(); ++i) body[i] = char((i * 131) ^ (i >> 7));
    for (int p = 1; p <= kPages; ++p)
      svc.reply("/pages/" + std::to_string(p) + ".jpg", {.body = body, .contentType = "image/jpeg"});
  }
  std::string Url(int page) { return svc.url("/pages/" + std::to_string(page) + ".jpg"); }
  static std::string Path(int page) {
    return GetChatPictureFilePath(kRoom, "bench-doc", std::to_string(page).c_str()).ToUtf8();
  }
  static void RemovePages() {
    for (int p = 1; p <= kPages; ++p) {
      std::string path = Path(p);
      for (char& c : path)
        if (c == '\\') c = '/';
      std::remove(path.c_str());
    }
  }
};

World& TheWorld() {
  static World world;
  return world;
}

void Report(benchmark::State& state, double cpuMs) {
  state.SetBytesProcessed(int64_t(state.iterations()) * kPages * int64_t(kPageBytes));
  if (state.iterations() > 0) state.counters["process_cpu_ms"] = cpuMs / double(state.iterations());
}

void BM_WorkQueue(benchmark::State& state) {
  World& world = TheWorld();
  if (World::Path(1).empty()) return state.SkipWithError("no picture folder");
  CWorkQueue pool;
  pool.Create(DOCLIST_DOWNLOAD_THREADS);
  double cpuMs = 0;
  int batchNumber = 0;
  for (auto _ : state) {
    state.PauseTiming();
    World::RemovePages();
    state.ResumeTiming();
    const double before = ProcessCpuMs();
    auto batch = std::make_shared<PageDownloadBatch>(++batchNumber, kPages);
    for (int p = 1; p <= kPages; ++p) {
      auto item = std::make_unique<CworkItem>();
      item->SetRoom(kRoom);
      item->SetBatch(batch);
      const std::wstring url = winbase::Utf8ToWide(world.Url(p));
      item->SetParams("bench-doc", std::to_string(p).c_str(), url.c_str(), kPages);
      pool.InsertWorkItem(std::move(item));
    }
    // Polled gently: a spinning harness takes a core from the pool it waits on.
    while (batch->done.load() < kPages) std::this_thread::sleep_for(std::chrono::microseconds(200));
    cpuMs += ProcessCpuMs() - before;
  }
  pool.Destroy(2);
  Report(state, cpuMs);
}

size_t ToFile(char* data, size_t size, size_t count, void* file) {
  return std::fwrite(data, size, count, static_cast<FILE*>(file)) * size;
}

void BM_BareCurlMulti(benchmark::State& state) {
  World& world = TheWorld();
  std::vector<std::string> urls, paths;
  for (int p = 1; p <= kPages; ++p) {
    urls.push_back(world.Url(p));
    paths.push_back(world.home + "/curl-" + std::to_string(p) + ".jpg");
  }
  double cpuMs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    for (const std::string& path : paths) std::remove(path.c_str());
    state.ResumeTiming();
    const double before = ProcessCpuMs();
    CURLM* multi = curl_multi_init();
    std::vector<std::pair<CURL*, FILE*>> transfers;
    for (int i = 0; i < kPages; ++i) {
      FILE* f = std::fopen(paths[size_t(i)].c_str(), "wb");
      CURL* c = curl_easy_init();
      curl_easy_setopt(c, CURLOPT_URL, urls[size_t(i)].c_str());
      curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, ToFile);
      curl_easy_setopt(c, CURLOPT_WRITEDATA, f);
      curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
      curl_easy_setopt(c, CURLOPT_FORBID_REUSE, 1L);
      curl_multi_add_handle(multi, c);
      transfers.emplace_back(c, f);
    }
    int running = 1;
    while (running) {
      curl_multi_perform(multi, &running);
      if (running) curl_multi_poll(multi, nullptr, 0, 100, nullptr);
    }
    for (auto& [c, f] : transfers) {
      curl_multi_remove_handle(multi, c);
      curl_easy_cleanup(c);
      std::fclose(f);
    }
    curl_multi_cleanup(multi);
    cpuMs += ProcessCpuMs() - before;
  }
  Report(state, cpuMs);
}

}  // namespace

BENCHMARK(BM_WorkQueue)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareCurlMulti)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
