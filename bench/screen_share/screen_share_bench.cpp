// What a screen share costs the program beside the ffmpeg tool doing the
// same encode. Each case starts an Xvfb of its own at the screen's size and
// Talvenor on its x11 display (so the engine captures what the program
// shows), against the stand-in service, a loopback broker, the tests' RTMP
// receiver and a user-mode PulseAudio with the null microphone; the demo
// account is logged in through the automation endpoint.
//   the tool   with the program sitting in its main frame on that screen:
//              ffmpeg -f x11grab -framerate 15 (the whole screen) and the
//              null microphone through pulse -> libx264 veryfast,
//              zerolatency, 800 kbit/s, GOP 30; AAC 128 kbit/s; FLV to the
//              receiver. Measured once the receiver has 2 s of it.
//   BeforeBroadcast  the program: the source menu's 屏幕共享, then the
//              broadcast (the video view's start, the live-room dialog's).
//   DuringBroadcast  the program: the broadcast (on the room's picture),
//              then 屏幕共享.
// Both measured for kSpanSeconds once the receiver has 2 s of the share
// (the share applet has slid away at the screen's top edge by then, as it
// does 5 s after the share starts). Counters: cpu_pct (of one core, every
// thread) of the program and of the tool, their ratio (and the ratio per
// picture the receiver got), the program's resident memory, and at the
// receiver: the last picture's size and the pictures a second over the
// span, for both. At 2560x1440 the program sends 1920x1080 (a share's
// bound) and the tool the whole 2560x1440. Run the whole bench pinned:
//   taskset -c 6,7 build-bench/bin/bench_screen_share
// (its children, the program and the tool among them, keep the pinning).
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "login_dialog.h"
#include "mqtt_broker.h"
#include "proc_usage.h"
#include "pulse_server.h"
#include "recording_checks.h"
#include "rtmp_server.h"
#include "stand_in_servers.h"
#include "talvenor_run.h"
#include "xvfb.h"

namespace {

constexpr int kWaitMs = 60000;
constexpr int kSpanSeconds = 20;
constexpr const char* kCaption = "维墨直播客户端";
constexpr char kPassword[] = "talvenor-demo";
constexpr int kSourceButton = 60003;
constexpr const char* kRoom = "demo_room";
constexpr const char* kToolStream = "tool_share";

using Servers = StandInServers<kPassword>;

Servers* TheServers() {
  static Servers s;
  return &s;
}

// The share of one core `pid` used over the span, each thread's printed.
double SpanCpuPct(pid_t pid, const char* who, double* rssMb) {
  Usage before = Measure(pid);
  std::this_thread::sleep_for(std::chrono::seconds(kSpanSeconds));
  Usage after = Measure(pid);
  if (rssMb) *rssMb = after.rssMb;
  std::fprintf(stderr, "  %s: %.1f %% of a core, %.0f MB resident\n", who,
               (after.cpuMs - before.cpuMs) / (kSpanSeconds * 10.0), after.rssMb);
  for (const auto& [thread, ms] : after.threadMs) {
    double used = ms - (before.threadMs.count(thread) ? before.threadMs[thread] : 0);
    if (used > kSpanSeconds * 10.0 * 0.5)  // half a percent or more
      std::fprintf(stderr, "    %-28s %5.1f %%\n", thread.c_str(), used / (kSpanSeconds * 10.0));
  }
  return (after.cpuMs - before.cpuMs) / (kSpanSeconds * 10.0);
}

// What the receiver got of `stream` between two of its recorded times
// (milliseconds): the last picture's size and the pictures a second. The
// receiver is stopped first (its recording whole) and started again.
struct Received {
  int width = 0, height = 0;
  double fps = 0;
};
Received AtReceiver(testsupport::RtmpServer& rtmp, const std::string& stream, long long fromMs,
                    long long toMs) {
  rtmp.Stop();
  std::string out = testsupport::Run(
      "ffprobe -v error -select_streams v:0 -show_entries frame=width,height,pts_time -of "
      "csv=p=0 '" +
      rtmp.RecordingPath(stream) + "' 2>/dev/null");
  // The next case's connection records anew.
  std::filesystem::remove(rtmp.RecordingPath(stream));
  rtmp.Start();
  Received r;
  int frames = 0;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    int w = 0, h = 0;
    double t = 0;
    // ffprobe writes the fields in its own order: the time first.
    if (std::sscanf(line.c_str(), "%lf,%d,%d", &t, &w, &h) != 3) continue;
    r.width = w, r.height = h;
    if (t * 1000 >= fromMs && t * 1000 < toMs) ++frames;
  }
  r.fps = toMs > fromMs ? frames * 1000.0 / double(toMs - fromMs) : 0;
  return r;
}

// The source menu's fourth row, 屏幕共享; true once the applet shows.
bool ShareScreen(testsupport::AutomationClient& c, Json::UInt64 frame) {
  Json::Value source = c.FindControl(kSourceButton, frame);
  if (!source.isObject() || !c.Click(source, 20, 10)) return false;
  Json::Value menu;
  c.Until(
      [&] {
        menu = c.Find(
            [](const Json::Value& w) { return w["visible"].asBool() && w["class"] == "#32768"; });
        return menu.isObject();
      },
      kWaitMs);
  if (!menu.isObject() || !c.WaitLogged(menu, "WM_PAINT", 0, kWaitMs) ||
      !c.Click(menu, 30, 1 + 3 * 28 + 14))
    return false;
  return c.Until(
      [&] {
        return c
            .Find([](const Json::Value& w) {
              return w["visible"].asBool() && w["title"] == "屏幕共享小助手";
            })
            .isObject();
      },
      kWaitMs);
}

// The ffmpeg tool's share of the screen `display` (`size` "WxH") to the
// receiver, as a child of ours; its pid.
pid_t StartTool(const std::string& display, const std::string& size, const std::string& url) {
  pid_t pid = fork();
  if (pid == 0) {
    int devnull = open("/dev/null", O_RDWR);
    if (devnull >= 0) dup2(devnull, 0), dup2(devnull, 1);
    execlp("ffmpeg", "ffmpeg", "-nostdin", "-v", "error", "-f", "x11grab", "-framerate", "15",
           "-video_size", size.c_str(), "-draw_mouse", "1", "-i", display.c_str(), "-f", "pulse",
           "-sample_rate", "44100", "-channels", "2", "-i", "talvenor_mic", "-c:v", "libx264",
           "-preset", "veryfast", "-tune", "zerolatency", "-b:v", "800k", "-maxrate", "800k",
           "-bufsize", "800k", "-g", "30", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "128k",
           "-f", "flv", url.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

void StopChild(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  for (int i = 0; i < 50; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

enum class When { BeforeBroadcast, DuringBroadcast };

void BM_ScreenShare(benchmark::State& state, int width, int height, When when) {
  Servers& servers = *TheServers();
  if (!servers.started) return state.SkipWithError("a loopback server did not start");
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  for (auto _ : state) {
    for (const char* stream : {kRoom, kToolStream})
      std::filesystem::remove(servers.rtmp.RecordingPath(stream));
    testsupport::Xvfb xvfb;
    if (!xvfb.Start(size + "x24")) return state.SkipWithError("Xvfb did not start");
    testsupport::TalvenorRunOptions options = StandInRunOptions(servers.service.host());
    options.env = {"DISPLAY=" + xvfb.display(), "TALVENOR_DISPLAY=x11"};
    testsupport::TalvenorRun run(options);
    testsupport::AutomationClient c;
    Json::UInt64 frame = LogInDemo(run, c, kCaption, kPassword, kWaitMs);
    if (!frame) return state.SkipWithError("the main frame did not open");
    std::fprintf(stderr, "%s, %s: load %s", size.c_str(),
                 when == When::BeforeBroadcast ? "before" : "during",
                 ReadAll("/proc/loadavg").c_str());

    // The tool first, the program in its main frame on the same screen.
    pid_t tool = StartTool(xvfb.display(), size, servers.rtmp.Url(kToolStream));
    if (!testsupport::WaitUntil([&] { return servers.rtmp.RecordedVideoMs(kToolStream) >= 2000; },
                                kWaitMs, 50)) {
      StopChild(tool);
      return state.SkipWithError("the tool's stream did not reach the receiver");
    }
    long long from = servers.rtmp.RecordedVideoMs(kToolStream);
    const double toolPct = SpanCpuPct(tool, "the ffmpeg tool", nullptr);
    long long to = servers.rtmp.RecordedVideoMs(kToolStream);
    StopChild(tool);
    const Received toolGot = AtReceiver(servers.rtmp, kToolStream, from, to);

    // The program's share.
    bool started =
        when == When::BeforeBroadcast
            ? ShareScreen(c, frame) && StartBroadcastFromFrame(c, frame, kWaitMs)
            : StartBroadcastFromFrame(c, frame, kWaitMs) &&
                  testsupport::WaitUntil(
                      [&] { return servers.rtmp.RecordedVideoMs(kRoom) >= 2000; }, kWaitMs, 50) &&
                  ShareScreen(c, frame);
    if (!started) return state.SkipWithError("the share or the broadcast did not start");
    const long long shareFrom = servers.rtmp.RecordedVideoMs(kRoom);
    if (!testsupport::WaitUntil(
            [&] { return servers.rtmp.RecordedVideoMs(kRoom) >= std::max(shareFrom, 0LL) + 2000; },
            kWaitMs, 50))
      return state.SkipWithError("the share did not reach the receiver");
    // The applet slides away 5 s after the share started.
    std::this_thread::sleep_for(std::chrono::seconds(4));
    from = servers.rtmp.RecordedVideoMs(kRoom);
    double rssMb = 0;
    const double programPct = SpanCpuPct(run.pid(), "the program", &rssMb);
    to = servers.rtmp.RecordedVideoMs(kRoom);
    const Received programGot = AtReceiver(servers.rtmp, kRoom, from, to);
    run.KillForCpuMs();

    state.SetIterationTime(kSpanSeconds);
    state.counters["program_cpu_pct"] = programPct;
    state.counters["tool_cpu_pct"] = toolPct;
    state.counters["ratio"] = toolPct > 0 ? programPct / toolPct : 0;
    // A loaded machine makes the tool drop pictures (x11grab keeps to the
    // wall clock), and it then spends less: the same ratio per picture the
    // receiver got.
    state.counters["ratio_per_picture"] =
        toolPct > 0 && programGot.fps > 0 && toolGot.fps > 0
            ? (programPct / programGot.fps) / (toolPct / toolGot.fps)
            : 0;
    state.counters["program_rss_mb"] = rssMb;
    state.counters["program_w"] = programGot.width;
    state.counters["program_h"] = programGot.height;
    state.counters["program_fps"] = programGot.fps;
    state.counters["tool_w"] = toolGot.width;
    state.counters["tool_h"] = toolGot.height;
    state.counters["tool_fps"] = toolGot.fps;
  }
}

#define SHARE_CASE(name, w, h, when)                  \
  BENCHMARK_CAPTURE(BM_ScreenShare, name, w, h, when) \
      ->UseManualTime()                               \
      ->Iterations(1)                                 \
      ->Unit(benchmark::kSecond)
SHARE_CASE(Share1080pBeforeBroadcast, 1920, 1080, When::BeforeBroadcast);
SHARE_CASE(Share1080pDuringBroadcast, 1920, 1080, When::DuringBroadcast);
SHARE_CASE(Share1440pBeforeBroadcast, 2560, 1440, When::BeforeBroadcast);
SHARE_CASE(Share1440pDuringBroadcast, 2560, 1440, When::DuringBroadcast);

}  // namespace

BENCHMARK_MAIN();
