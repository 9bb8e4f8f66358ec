// The main frame's arrival as a user sees it: Talvenor spawned headless with
// a fresh home against the stand-in service (TLS on loopback) and a loopback
// mosquitto, the demo account typed on the account page through the
// automation endpoint, then Enter a second later (as a user types). Two
// spans of the same run, each the reported time of one case:
//   BM_FramePainted/0  from LoginMainFrame (the login dialog's timer 1, as
//                      logged by the endpoint) to the end of the main frame's
//                      first complete paint: the frame, the client view and
//                      every visible pane and control painted once;
//   BM_FramePainted/1  from the login key press (Enter, as it goes into the
//                      program's input) to that same end: the account login,
//                      the room request, the service library's init (room
//                      join, profile, the long push's connection) and the frame.
// The end is the program's own, as in bench/shell_startup: the moment the
// last of those first paints returned, as the message log states it (the
// bench's delay in seeing it does not count); times are the program's tick
// count (monotonic milliseconds). The bench does not poll the program while
// it waits: the endpoint answers one wait once those paints have returned.
//
// Counters (milliseconds): frame_ms and key_ms (both spans), cpu_ms (the
// program's CPU time from its spawn to its end right after the measure, every
// thread: start-up and login included), gui_cpu_ms (the GUI thread's own CPU
// time over key_ms: what the frame's arrival costs, whatever the machine's
// load), gui_faults (the GUI thread's page faults over key_ms: fresh memory
// touched, which costs far more than filling it on a virtual machine),
// frame_cpu_ms and frame_faults (the GUI thread's CPU time and page faults
// over frame_ms exactly, as the message log states them at its two ends: the
// bench's own delay in reading the thread does not count), threads (the
// program's threads at the end), and the split of key_ms from the log:
// room_ms (the live-room request, as the log states it), init_ms (the
// library's init, as the log states it), login_ms (the rest before
// LoginMainFrame: the account login request, thread hand-overs, the timer).
//
// With BENCH_PERF_OUT set, `perf record` samples the program (every thread,
// with call graphs) from the key press to the paint's end into that file,
// the repetition's number appended; BENCH_PERF_CALLGRAPH replaces the call
// graph mode ("dwarf,16384"; deep frames such as a file loader's 64 KB buffer
// need "dwarf,65528" to reach their callers); BENCH_PERF_EVENTS, when set,
// gives the events to record instead of the CPU clock (e.g.
// "sched:sched_switch" to see where the GUI thread waits).
#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fake_service.h"
#include "login_dialog.h"
#include "mqtt_broker.h"
#include "spawn_statistics.h"
#include "talvenor_run.h"

namespace {

constexpr int kWaitMs = 30000;
constexpr const char* kCaption = "维墨直播客户端";
constexpr const char* kPassword = "talvenor-demo";
constexpr int kSettleMs = 1000;

struct Servers {
  testsupport::MqttBroker broker;
  testsupport::LoopbackServerProcess service{{LOCAL_SERVICE_PROGRAM, "--broker", broker.address()},
                                             {std::string("TALVENOR_DEMO_PASSWORD=") + kPassword}};
  bool ok = broker.Start() && service.Start();
};

// Destroyed at exit, which stops the broker and the stand-in.
Servers& TheServers() {
  static Servers s;
  return s;
}

// `perf record` attached to the program while it lives (nothing when
// BENCH_PERF_OUT is unset).
class Profiler {
 public:
  explicit Profiler(pid_t program) {
    const char* out = std::getenv("BENCH_PERF_OUT");
    if (!out || !*out) return;
    static int run = 0;
    file_ = std::string(out) + "." + std::to_string(run++);
    const std::string& file = file_;
    std::string pid = std::to_string(program);
    const char* graph = std::getenv("BENCH_PERF_CALLGRAPH");
    if (!graph || !*graph) graph = "dwarf,16384";
    const char* events = std::getenv("BENCH_PERF_EVENTS");
    // Sample times on the monotonic clock, which the program's tick count
    // and the marks this bench prints are read from.
    std::vector<const char*> argv = {"perf",         "record", "-q", "-k", "CLOCK_MONOTONIC",
                                     "--call-graph", graph};
    if (events && *events)
      argv.insert(argv.end(), {"-e", events});
    else
      argv.insert(argv.end(), {"-F", "4000"});
    // BENCH_PERF_WIDE records every CPU: a thread's switches in are then
    // seen whoever it takes the CPU from.
    const char* wide = std::getenv("BENCH_PERF_WIDE");
    if (wide && *wide)
      argv.insert(argv.end(), {"-o", file.c_str(), "-a", nullptr});
    else
      argv.insert(argv.end(), {"-o", file.c_str(), "-p", pid.c_str(), nullptr});
    if (posix_spawnp(&pid_, "perf", nullptr, nullptr, const_cast<char**>(argv.data()), environ) !=
        0)
      pid_ = -1;
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(300));  // attached
  }
  ~Profiler() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGINT);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  // The spans' ends in the recording's clock (milliseconds), on stderr.
  void Mark(uint32_t pressed, uint32_t opened, uint32_t painted) const {
    if (pid_ > 0)
      std::fprintf(stderr, "%s: key %u, frame timer %u, painted %u\n", file_.c_str(), pressed,
                   opened, painted);
  }
  Profiler(const Profiler&) = delete;
  Profiler& operator=(const Profiler&) = delete;

 private:
  pid_t pid_ = -1;
  std::string file_;
};

// The CPU time a thread of `pid` has run (ms, nanosecond clock); -1 when
// unreadable.
double ThreadRunMs(pid_t pid, pid_t tid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/schedstat");
  unsigned long long ns = 0;
  return in >> ns ? double(ns) / 1e6 : -1;
}

// A thread's minor page faults so far; -1 when unreadable.
double ThreadFaults(pid_t pid, pid_t tid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  // Fields after the name: state (3), ppid, pgrp, session, tty, tpgid, flags,
  // minflt (10).
  std::istringstream rest(stat.substr(close + 2));
  std::string field;
  for (int i = 3; i <= 10 && rest >> field; ++i)
    if (i == 10) return std::atof(field.c_str());
  return -1;
}

int ThreadCount(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("Threads:", 0) == 0) return std::atoi(line.c_str() + 8);
  return -1;
}

// The seconds a log line states after `text` ("... time = 0.093000"), in ms.
double StatedMs(const std::vector<testsupport::LogLine>& lines, const std::string& text) {
  for (const auto& l : lines)
    if (size_t at = l.text.find(text); at != std::string::npos)
      return std::atof(l.text.c_str() + at + text.size()) * 1000.0;
  return -1;
}

void BM_FramePainted(benchmark::State& state) {
  Servers& servers = TheServers();
  if (!servers.ok) {
    state.SkipWithError("the broker or the stand-in service did not start");
    return;
  }
  for (auto _ : state) {
    testsupport::TalvenorRun run(StandInRunOptions(servers.service.host()));
    testsupport::AutomationClient c;
    Json::Value dialog;
    bool ready = StartToLoginDialog(run, c, kCaption, kWaitMs, &dialog);
    const Json::UInt64 login = ready ? dialog["hwnd"].asUInt64() : 0;
    Json::Value link =
        ready ? c.WaitForControl(1050, login, "（账号登录）", kWaitMs) : Json::Value();
    ready = link.isObject() && c.Click(link, 10, 8) &&
            c.WaitForControl(1050, login, "返回扫码", kWaitMs).isObject() &&
            c.TypeInto(1001, login, "demo", kWaitMs) && c.TypeInto(1003, login, kPassword, kWaitMs);
    if (!ready) {
      state.SkipWithError("the account page could not be filled in");
      break;
    }
    // A user takes seconds to fill in the page: the program's own start-up
    // work that goes on after the dialog is painted (the media libraries
    // opened on a worker once the dialog's requests are answered, some
    // 250 ms holding the loader's lock) is over before the key, as it is
    // for a user.
    std::this_thread::sleep_for(std::chrono::milliseconds(kSettleMs));
    // The dialog swallows Enter before it is dispatched, so the message log
    // never shows it: the press is timed here, as the key goes in.
    std::optional<Profiler> profiler(run.pid());
    const double guiBefore = ThreadRunMs(run.pid(), run.pid());
    const double faultsBefore = ThreadFaults(run.pid(), run.pid());
    Json::UInt64 mark = c.Mark();
    const uint32_t pressedTick = uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                                              std::chrono::steady_clock::now().time_since_epoch())
                                              .count());
    c.Key("return");
    // The program answers when the frame and each of its visible panes has
    // painted once: nothing asks it meanwhile, so the span measured holds
    // the program's own work alone.
    Json::Value end = c.WaitPainted(kCaption, "#32770", mark, kWaitMs);
    // The frame's timer came before its paints: read once, afterwards.
    Json::Value opened = end.isObject() ? c.WaitEntry(
                                              mark,
                                              [&](const Json::Value& m) {
                                                return m["hwnd"].asUInt64() == login &&
                                                       m["name"].asString() == "WM_TIMER" &&
                                                       m["wParam"].asUInt64() == 1;
                                              },
                                              kWaitMs)
                                        : Json::Value();
    // The GUI thread's run time and faults at the end as the log states
    // them, against the kernel's count before the press.
    const double guiMs = end.isObject() ? end["threadCpuUs"].asDouble() / 1000.0 - guiBefore : -1;
    const double guiFaults = end.isObject() ? end["threadFaults"].asDouble() - faultsBefore : -1;
    const int threads = ThreadCount(run.pid());
    if (end.isObject() && opened.isObject())
      profiler->Mark(pressedTick, opened["time"].asUInt(), end["time"].asUInt());
    profiler.reset();
    double cpuMs = run.KillForCpuMs();
    if (!end.isObject()) {
      state.SkipWithError("the main frame was not painted");
      break;
    }
    double frameMs = double(uint32_t(end["time"].asUInt() - opened["time"].asUInt()));
    state.counters["frame_cpu_ms"] =
        double(end["threadCpuUs"].asUInt64() - opened["threadCpuUs"].asUInt64()) / 1000.0;
    state.counters["frame_faults"] =
        double(end["threadFaults"].asUInt64() - opened["threadFaults"].asUInt64());
    double keyMs = double(uint32_t(end["time"].asUInt() - pressedTick));
    state.SetIterationTime((state.range(0) == 0 ? frameMs : keyMs) / 1000.0);
    auto lines = run.LogLines();
    double roomMs = StatedMs(lines, "UpdateRoomInfo time = ");
    double initMs = StatedMs(lines, "LoginFirst init time = ");
    state.counters["frame_ms"] = frameMs;
    state.counters["key_ms"] = keyMs;
    state.counters["cpu_ms"] = cpuMs;
    state.counters["gui_cpu_ms"] = guiMs;
    state.counters["gui_faults"] = guiFaults;
    state.counters["threads"] = threads;
    state.counters["room_ms"] = roomMs;
    state.counters["init_ms"] = initMs;
    state.counters["login_ms"] = keyMs - frameMs - roomMs - initMs;
  }
}

// One spawn and login a repetition: the spread between runs is the range.
BENCHMARK(BM_FramePainted)->Arg(0)->Arg(1)->Apply(OneSpawnPerRepetition);

}  // namespace

BENCHMARK_MAIN();
