// The tool functions beside the bare libraries: a 1 MB marks page read into
// a flat map beside a jsoncpp parse and walk of the same text, and a 50 MB
// download from a loopback service beside a bare libcurl transfer to a file.
// The service runs in this process and bounds the transfer's wall time, so
// each download also reports the downloading thread's own CPU time
// (client_cpu_ms, per 50 MB download).
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <json/json.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "ToolsFunction.h"
#include "fake_service.h"
#include "process_cpu.h"
#include "winbase/codepage.h"

namespace {

// A reply with one page's marks: strokes with their points, in the shape the
// document views receive.
const std::string& MarksPage() {
  static const std::string text = [] {
    Json::Value marks(Json::arrayValue);
    Json::StreamWriterBuilder w;
    w["indentation"] = "";
    // Each mark's text is measured once (measuring the whole array after
    // every mark took minutes); a comma between marks.
    size_t size = 2;
    for (int i = 0; size < (1u << 20); ++i) {
      Json::Value mark(Json::objectValue);
      mark["markid"] = "u1_1700000000" + std::to_string(i % 1000);
      mark["kind"] = i % 5;
      mark["color"] = 0xFF2040C0u;
      mark["width"] = 2.5;
      mark["text"] = i % 7 ? "" : "标注文字";
      Json::Value points(Json::arrayValue);
      for (int p = 0; p < 24; ++p) points.append((i * 31 + p * 17) % 1920);
      mark["points"] = points;
      size += Json::writeString(w, mark).size() + 1;
      marks.append(mark);
    }
    Json::Value page(Json::objectValue);
    page["errcode"] = 0;
    page["docid"] = "d1";
    page["pagenum"] = 3;
    page["data"] = marks;
    return Json::writeString(w, page);
  }();
  return text;
}

void Walk(const Json::Value& v, size_t* bytes) {
  if (v.isObject() || v.isArray()) {
    for (auto it = v.begin(); it != v.end(); ++it) Walk(*it, bytes);
  } else if (v.isString()) {
    *bytes += v.asString().size();
  } else {
    *bytes += v.isNumeric() ? size_t(v.asDouble()) & 1 : 1;
  }
}

void BM_ParseJsonToMap(benchmark::State& state) {
  const std::string& text = MarksPage();
  for (auto _ : state) {
    FlatMap map;
    ParseJsonToMap(text.c_str(), &map);
    benchmark::DoNotOptimize(map);
  }
  state.SetBytesProcessed(int64_t(state.iterations() * text.size()));
}

void BM_BareJsoncpp(benchmark::State& state) {
  const std::string& text = MarksPage();
  for (auto _ : state) {
    Json::CharReaderBuilder b;
    std::unique_ptr<Json::CharReader> reader(b.newCharReader());
    Json::Value root;
    if (!reader->parse(text.data(), text.data() + text.size(), &root, nullptr))
      state.SkipWithError("parse failed");
    size_t bytes = 0;
    Walk(root, &bytes);
    benchmark::DoNotOptimize(bytes);
  }
  state.SetBytesProcessed(int64_t(state.iterations() * text.size()));
}

constexpr size_t kDownloadBytes = 50u << 20;

testsupport::FakeService& Service() {
  static testsupport::FakeService svc(true);
  static bool ready = [] {
    svc.reply("/pkg.zip",
              {.body = std::string(kDownloadBytes, 'z'), .contentType = "application/zip"});
    return true;
  }();
  (void)ready;
  return svc;
}

std::string TargetPath() {
  const char* tmp = std::getenv("TMPDIR");
  return std::string(tmp && *tmp ? tmp : "/tmp") + "/shell_tools_bench.zip";
}

void ReportDownload(benchmark::State& state, double cpuMs) {
  state.SetBytesProcessed(int64_t(state.iterations() * kDownloadBytes));
  if (state.iterations() > 0) state.counters["client_cpu_ms"] = cpuMs / double(state.iterations());
}

void BM_DownloadFile(benchmark::State& state) {
  std::wstring url = winbase::Utf8ToWide(Service().url("/pkg.zip"));
  std::string path = TargetPath();
  std::wstring wide = winbase::Utf8ToWide(path);
  double cpuMs = 0;
  for (auto _ : state) {
    std::remove(path.c_str());
    double before = ThreadCpuMs();
    if (DownloadFile(wide.c_str(), url.c_str(), 0, nullptr, nullptr).IsEmpty())
      state.SkipWithError("download failed");
    cpuMs += ThreadCpuMs() - before;
  }
  std::remove(path.c_str());
  ReportDownload(state, cpuMs);
}

size_t ToFile(char* data, size_t size, size_t count, void* file) {
  return std::fwrite(data, size, count, static_cast<FILE*>(file)) * size;
}

void BM_BareCurl(benchmark::State& state) {
  std::string url = Service().url("/pkg.zip");
  std::string path = TargetPath();
  double cpuMs = 0;
  for (auto _ : state) {
    double before = ThreadCpuMs();
    FILE* f = std::fopen(path.c_str(), "wb");
    CURL* c = curl_easy_init();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, ToFile);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, f);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    if (curl_easy_perform(c) != CURLE_OK) state.SkipWithError("download failed");
    curl_easy_cleanup(c);
    std::fclose(f);
    cpuMs += ThreadCpuMs() - before;
    std::remove(path.c_str());
  }
  ReportDownload(state, cpuMs);
}

}  // namespace

BENCHMARK(BM_ParseJsonToMap)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareJsoncpp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DownloadFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareCurl)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
