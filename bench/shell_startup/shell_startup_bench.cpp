// The program's start as a user sees it: Talvenor spawned headless with a
// fresh home (nothing cached), the automation endpoint on, its update check
// and the login page's requests answered by the stand-in service on loopback
// over TLS. The time is wall time from the spawn to the end of the login
// dialog's first paint (the dialog and each visible control painted once):
// the moment the last of those paints returned, as the endpoint's message
// log states it on the program's tick count (milliseconds of the same
// monotonic clock as the spawn).
//
// Counters (milliseconds from the spawn unless said otherwise):
//   cpu_ms        the program's CPU time, every thread, until it is killed
//                 right after the measure (user and system)
//   endpoint_ms   the spawn to the endpoint's socket answering (polled every
//                 millisecond): loading, static set-up, the display and the
//                 endpoint started, before the application object runs
// and the split, from the time stamps of the program's log (debug mode is on
// from start-up's third step; the stamps are wall time, in milliseconds):
//   to_log_ms     the spawn to the log's first line: loading, static set-up,
//                 the display and the endpoint, the application object,
//                 start-up's first steps
//   steps_ms      start-up steps up to the update dialog (screen, service
//                 library, launch data, API host)
//   update_ms     the update dialog: the version query on loopback and its
//                 answer (no newer version)
//   init_ms       the steps between the update check and the login dialog
//                 (GDI+, OLE, rich edit, SOUI host, skins, registry key)
//   dialog_ms     the login dialog built: OnInitDialog, the controls and
//                 the QR code (whose content is a request: qr_request_ms of it)
//   paint_ms      from the dialog built to the end of its first paint
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "fake_service.h"
#include "spawn_statistics.h"
#include "talvenor_run.h"

namespace {

using namespace std::chrono;

constexpr int kWaitMs = 30000;
constexpr const char* kLoginCaption = "维墨直播客户端";

// Destroyed at exit, which stops the stand-in: nothing is left running.
testsupport::LoopbackServerProcess& Service() {
  static testsupport::LoopbackServerProcess service({LOCAL_SERVICE_PROGRAM});
  static bool started = service.Start();
  if (!started) std::fprintf(stderr, "shell_startup: the stand-in service did not start\n");
  return service;
}

// Milliseconds from the spawn to the first log line holding `text` (from the
// `from`-th line on); -1 when there is none. `*at` gets the line's index.
double LogMs(const std::vector<testsupport::LogLine>& lines, const std::string& text,
             int64_t spawnMs, size_t from = 0, size_t* at = nullptr) {
  for (size_t i = from; i < lines.size(); ++i)
    if (lines[i].text.find(text) != std::string::npos) {
      if (at) *at = i;
      return double(lines[i].epochMs - spawnMs);
    }
  return -1;
}

void BM_SpawnToLoginPainted(benchmark::State& state) {
  testsupport::LoopbackServerProcess& service = Service();
  for (auto _ : state) {
    testsupport::TalvenorRunOptions options;
    options.program = TALVENOR_PROGRAM;
    options.serviceHost = service.host();
    options.caFile = testsupport::FakeService::CaFile();
    testsupport::TalvenorRun run(options);
    if (!run.Start()) {
      state.SkipWithError("the program did not start");
      break;
    }
    testsupport::AutomationClient client;
    Json::Value dialog;
    bool connected = client.Connect(run.socketPath(), kWaitMs);
    double endpointMs =
        duration_cast<duration<double, std::milli>>(steady_clock::now() - run.spawnedAt()).count();
    bool shown = connected && client.Until(
                                  [&] {
                                    dialog = client.Find([](const Json::Value& w) {
                                      return w["parent"].asUInt64() == 0 && w["visible"].asBool() &&
                                             w["title"].asString() == kLoginCaption;
                                    });
                                    return dialog.isObject();
                                  },
                                  kWaitMs, testsupport::kTimedPollMs);
    Json::Value end =
        shown ? client.WaitFirstPaint(dialog["hwnd"].asUInt64(), 0, kWaitMs) : Json::Value();
    double cpuMs = run.KillForCpuMs();
    if (!end.isObject()) {
      state.SkipWithError("the login dialog was not painted");
      break;
    }
    // The program's tick count is the monotonic clock's milliseconds, cut to 32 bits.
    uint32_t spawnTick =
        uint32_t(duration_cast<milliseconds>(run.spawnedAt().time_since_epoch()).count());
    double paintedMs = double(uint32_t(end["time"].asUInt() - spawnTick));
    state.SetIterationTime(paintedMs / 1000.0);

    auto lines = run.LogLines();
    int64_t spawnMs = duration_cast<milliseconds>(run.spawnedWallAt().time_since_epoch()).count();
    double firstLine = lines.empty() ? -1 : double(lines.front().epochMs - spawnMs);
    double updateBegin = LogMs(lines, "StartCheckVersionUpdateThread() begin", spawnMs);
    double updateEnd = LogMs(lines, "CQNUpdatePackageDlg StartWebCastApp", spawnMs);
    double loginShown = LogMs(lines, "CTalvenorApp show serveraddr", spawnMs);
    size_t first = 0;
    LogMs(lines, "CQNLoginDlg OnInitDialog", spawnMs, 0, &first);
    // OnInitDialog logs its name first and last.
    double built = LogMs(lines, "CQNLoginDlg OnInitDialog", spawnMs, first + 1);
    double qrAsked = LogMs(lines, "GetQRcodeInfo clientid", spawnMs);
    double qrAnswered = LogMs(lines, "GetQRcodeInfo retInfo", spawnMs);
    state.counters["cpu_ms"] = cpuMs;
    state.counters["endpoint_ms"] = endpointMs;
    state.counters["to_log_ms"] = firstLine;
    state.counters["steps_ms"] = updateBegin - firstLine;
    state.counters["update_ms"] = updateEnd - updateBegin;
    state.counters["init_ms"] = loginShown - updateEnd;
    state.counters["dialog_ms"] = built - loginShown;
    state.counters["qr_request_ms"] = qrAnswered - qrAsked;
    state.counters["paint_ms"] = paintedMs - built;
  }
}

// One spawn a repetition: the spread between runs is the range.
BENCHMARK(BM_SpawnToLoginPainted)->Apply(OneSpawnPerRepetition);

}  // namespace

BENCHMARK_MAIN();
