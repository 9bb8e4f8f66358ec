// What the program costs while the presenter does nothing: Talvenor spawned
// headless with a fresh home against the stand-in service (TLS on loopback),
// a loopback mosquitto, RTMP receiver and sound server (one microphone), the
// demo account logged in through the automation endpoint; then, once the
// main frame is shown and its screen steady, nothing is sent to it.
//   BM_Program/IdleLoginDialog 10 s at the login dialog, before any login,
//                         from 10 s after its first paint (the first seconds
//                         load the dialog's QR code and grow the memory by
//                         about 10 MB once; its 1 s QR poll runs throughout);
//   BM_Program/IdleMainFrame  10 s in the main frame;
//   BM_Program/Broadcasting   60 s of broadcasting the demo room to the receiver
//                         (the video view's start, the live-room dialog's
//                         start), measured once the receiver has 2 s of it;
//   BM_Program/BroadcastingFiveMinutes  the same for 300 s: whether the
//                         program's memory stays flat while it broadcasts;
//   BM_Program/BroadcastingLong  only with --broadcast_seconds=N: the same for
//                         N seconds (an hour is 3600).
// --rss_file=PATH appends the resident memory of every sample ("seconds MB",
// one a line, written as it is taken) to PATH, so a long run can be watched.
// Counters: cpu_ms and cpu_pct (every thread, of one core, over the span),
// rss_start_mb and rss_mb at the span's start and end, rss_growth_mb (end
// less start) and threads;
// the resident memory every 10 s (every minute over spans longer than 5
// minutes) is printed.
// Each thread that used CPU in the span is printed with its share.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "login_dialog.h"
#include "mqtt_broker.h"
#include "proc_usage.h"
#include "pulse_server.h"
#include "rtmp_server.h"
#include "stand_in_servers.h"
#include "talvenor_run.h"

namespace {

constexpr int kWaitMs = 30000;
constexpr const char* kCaption = "维墨直播客户端";
constexpr char kPassword[] = "talvenor-demo";
constexpr const char* kRoom = "demo_room";

// --rss_file's path, empty when none was given.
std::string& RssFile() {
  static std::string path;
  return path;
}

using Servers = StandInServers<kPassword>;

// Measures `seconds` of the program left alone and reports the counters.
void Span(benchmark::State& state, pid_t pid, int seconds) {
  // For a profiler to attach to the span.
  std::fprintf(stderr, "  measuring pid %d for %d s\n", int(pid), seconds);
  Usage before = Measure(pid);
  // The span measured, its resident memory sampled every `period` seconds.
  const int period = seconds > 300 ? 60 : 10;
  std::FILE* file = RssFile().empty() ? nullptr : std::fopen(RssFile().c_str(), "a");
  if (file) std::fprintf(file, "# pid %d, %d s\n0 %.1f\n", int(pid), seconds, before.rssMb);
  std::string series;
  for (int s = 0; s < seconds; s += period) {
    const int step = std::min(period, seconds - s);
    std::this_thread::sleep_for(std::chrono::seconds(step));
    const double mb = Measure(pid).rssMb;
    char text[32];
    std::snprintf(text, sizeof text, " %.1f", mb);
    series += text;
    if (file) {
      std::fprintf(file, "%d %.1f\n", s + step, mb);
      std::fflush(file);
    }
  }
  if (file) std::fclose(file);
  std::fprintf(stderr, "  resident MB every %d s:%s\n", period, series.c_str());
  Usage after = Measure(pid);
  const double cpuMs = after.cpuMs - before.cpuMs;
  state.SetIterationTime(seconds);
  state.counters["cpu_ms"] = cpuMs;
  state.counters["cpu_pct"] = cpuMs / (seconds * 10.0);
  state.counters["rss_start_mb"] = before.rssMb;
  state.counters["rss_mb"] = after.rssMb;
  state.counters["rss_growth_mb"] = after.rssMb - before.rssMb;
  state.counters["threads"] = after.threads;
  for (const auto& [thread, ms] : after.threadMs) {
    double used = ms - (before.threadMs.count(thread) ? before.threadMs[thread] : 0);
    if (used > 0)
      std::fprintf(stderr, "  %-28s %8.1f ms  %5.2f %%\n", thread.c_str(), used,
                   used / (seconds * 10.0));
  }
}

// One set for both cases, destroyed at exit, which stops them all.
Servers* TheServers() {
  static Servers s;
  return &s;
}

// Starts the broadcast from the main frame and waits until the receiver has
// 2 s of it; false when it did not get there.
bool StartBroadcast(Servers& servers, testsupport::AutomationClient& c, Json::UInt64 frame) {
  return StartBroadcastFromFrame(c, frame, kWaitMs) &&
         testsupport::WaitUntil([&] { return servers.rtmp.RecordedVideoMs(kRoom) >= 2000; },
                                kWaitMs, 50);
}

enum class Stage { LoginDialog, MainFrame, Broadcasting };

void BM_Program(benchmark::State& state, Stage stage, int seconds) {
  Servers& servers = *TheServers();
  if (!servers.started) return state.SkipWithError("a loopback server did not start");
  for (auto _ : state) {
    testsupport::TalvenorRun run(StandInRunOptions(servers.service.host()));
    testsupport::AutomationClient c;
    if (stage == Stage::LoginDialog) {
      Json::Value dialog;
      if (!StartToLoginDialog(run, c, kCaption, kWaitMs, &dialog))
        return state.SkipWithError("the login dialog did not open");
      c.SteadySnapshot();  // its first paint is done
      std::this_thread::sleep_for(std::chrono::seconds(10));
    } else {
      Json::UInt64 frame = LogInDemo(run, c, kCaption, kPassword, kWaitMs);
      if (!frame) return state.SkipWithError("the main frame did not open");
      if (stage == Stage::Broadcasting && !StartBroadcast(servers, c, frame))
        return state.SkipWithError("the broadcast did not reach the receiver");
    }
    Span(state, run.pid(), seconds);
    run.KillForCpuMs();
  }
}
BENCHMARK_CAPTURE(BM_Program, IdleLoginDialog, Stage::LoginDialog, 10)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_Program, IdleMainFrame, Stage::MainFrame, 10)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_Program, Broadcasting, Stage::Broadcasting, 60)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

BENCHMARK_CAPTURE(BM_Program, BroadcastingFiveMinutes, Stage::Broadcasting, 300)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace

// Besides the library's own flags: --broadcast_seconds=N adds the long
// broadcasting case, --rss_file=PATH writes the memory samples to PATH.
int main(int argc, char** argv) {
  int kept = 1, broadcastSeconds = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--broadcast_seconds=", 0) == 0) {
      broadcastSeconds = std::atoi(arg.c_str() + 20);
      if (broadcastSeconds <= 0) {
        std::fprintf(stderr, "--broadcast_seconds needs a positive number of seconds\n");
        return 2;
      }
    } else if (arg.rfind("--rss_file=", 0) == 0) {
      RssFile() = arg.substr(11);
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  if (broadcastSeconds)
    benchmark::RegisterBenchmark("BM_Program/BroadcastingLong", BM_Program, Stage::Broadcasting,
                                 broadcastSeconds)
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kSecond);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
