// The push's own RTMP client against what its peer may send.
//
// BM_ChunkReader: the chunk reader's CPU time per megabyte read, one message
// of 1 MB fed in the 16 KB pieces a socket read gives, at chunk sizes 1, 128
// and 4096.
//
// BM_HostileReceiver: the engine pushing a still picture to a receiver that
// accepts the publish and then misbehaves (tests/support/hostile_rtmp.h),
// with the program's own bounds (a 10 s connect and stall time), the
// receiver in a child process of its own: the time
// until the engine tells the push failed (event 1 or 3, on which the program
// shows "推流失败…"), the peak resident memory and the CPU share of the
// process meanwhile, and the threads left once the push is stopped, beside
// those before it started. A receiver that acknowledges wrongly ends nothing:
// for it the counters are the rates told over ten seconds.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Vorlatic.h"
#include "hostile_rtmp.h"
#include "rtmp_wire.h"

namespace {

namespace rtmp = vorlatic::av::rtmp;
using Script = testsupport::HostileRtmp::Script;

double ProcessCpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void BM_ChunkReader(benchmark::State& state) {
  const auto chunk = static_cast<uint32_t>(state.range(0));
  constexpr size_t kMessageBytes = 1 << 20;
  rtmp::Message m{rtmp::kDataAmf0, 1, 0, std::string(kMessageBytes, 'r')};
  std::string wire;
  std::string size = {0, static_cast<char>(chunk >> 16), static_cast<char>(chunk >> 8),
                      static_cast<char>(chunk)};
  rtmp::PutChunks(&wire, 2, rtmp::Message{rtmp::kSetChunkSize, 0, 0, size},
                  rtmp::kDefaultChunkSize);
  rtmp::PutChunks(&wire, 5, m, chunk);
  for (auto _ : state) {
    rtmp::ChunkReader reader;
    std::vector<rtmp::Message> got;
    for (size_t at = 0; at < wire.size(); at += 16384)
      if (!reader.Feed(std::string_view(wire).substr(at, 16384), &got))
        state.SkipWithError("broken");
    if (got.size() != 2 || got[1].body.size() != kMessageBytes) state.SkipWithError("not read");
    benchmark::DoNotOptimize(got);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * wire.size()));
  state.counters["wire_bytes_per_mb"] = static_cast<double>(wire.size()) / kMessageBytes;
}
BENCHMARK(BM_ChunkReader)
    ->Arg(1)
    ->Arg(128)
    ->Arg(4096)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// A line of the process's status in MB: VmHWM, its peak resident memory
// since the last reset, or VmRSS, its resident memory now.
double StatusMb(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field, 0) == 0) return std::atof(line.c_str() + field.size()) / 1024;
  return 0;
}
void ResetPeakRss() { std::ofstream("/proc/self/clear_refs") << "5"; }

std::mutex g_mu;
std::condition_variable g_cv;
int64_t g_failedAt = 0;
int g_failedEvent = 0;
std::vector<int> g_rates;

int OnHostileEvent(int event, void* payload) {
  std::lock_guard<std::mutex> lk(g_mu);
  if ((event == 1 || event == 3) && g_failedAt == 0) {
    g_failedAt = NowMs();
    g_failedEvent = event;
  }
  if (event == 7 && payload) g_rates.push_back(static_cast<const int*>(payload)[0]);
  g_cv.notify_all();
  return 0;
}

const std::string& Picture() {
  static std::string path = [] {
    std::string dir = std::filesystem::temp_directory_path() / "talvenor-rtmp-bench";
    std::filesystem::create_directories(dir);
    std::string p = dir + "/still640x360.png";
    if (!std::filesystem::exists(p)) {
      std::string cmd =
          "ffmpeg -v error -y -f lavfi -i testsrc2=size=640x360 -frames:v 1 '" + p + "'";
      if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "could not make the picture\n");
    }
    return p;
  }();
  return path;
}

// The receiver in a child process of its own, so that its work and memory
// are not the engine's: its port, or 0.
class ReceiverProcess {
 public:
  explicit ReceiverProcess(Script script) {
    int ports[2], hold[2];
    if (pipe(ports) != 0 || pipe(hold) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      ::close(ports[0]);
      ::close(hold[1]);
      {
        testsupport::HostileRtmp receiver(script, 4096);
        const int port = receiver.port();
        if (::write(ports[1], &port, sizeof port) != sizeof port) _exit(1);
        char c;
        while (::read(hold[0], &c, 1) > 0) {
        }
      }
      _exit(0);
    }
    ::close(ports[1]);
    ::close(hold[0]);
    hold_ = hold[1];
    if (pid_ > 0 && ::read(ports[0], &port_, sizeof port_) != sizeof port_) port_ = 0;
    ::close(ports[0]);
  }
  ~ReceiverProcess() {
    if (hold_ >= 0) ::close(hold_);  // the child's receiver stops and it ends
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }
  int port() const { return port_; }

 private:
  pid_t pid_ = -1;
  int hold_ = -1;
  int port_ = 0;
};

constexpr Script kScripts[] = {
    Script::FloodEmpty,     Script::HugeVideo,
    Script::FloodPings,     Script::HugeCommand,
    Script::ManyStreams,    Script::HugeStreamId,
    Script::WrongAcks,      Script::BadNameThenClose,
    Script::ErrorThenClose, Script::SilentAfterHandshake,
};

void BM_HostileReceiver(benchmark::State& state) {
  const Script script = kScripts[state.range(0)];
  state.SetLabel(testsupport::HostileRtmp::Name(script));
  // The wait for an outcome: past the connect and stall bounds of 10 s.
  constexpr int64_t kWaitMs = 30000;
  double toldMs = -1, peakMb = 0, startMb = 0, cpuShare = 0, threadsBefore = 0, threadsAfter = 0;
  int rateMin = INT_MAX, rateMax = INT_MIN;
  for (auto _ : state) {
    ReceiverProcess receiver(script);
    if (receiver.port() == 0) {
      state.SkipWithError("the receiver did not start");
      return;
    }
    zvlive_init();
    zvlive_event_callback(OnHostileEvent);
    _liveMediaSrc_info source{};
    source.srcType = LiveMediaSrc_Picture;
    source.videoWidth = 640;
    source.videoHeight = 360;
    source.frameRate = 15;
    std::vector<char> path(Picture().begin(), Picture().end());
    path.push_back('\0');
    source.filePath = path.data();
    zvlive_start_media(source);
    std::this_thread::sleep_for(std::chrono::seconds(1));  // the source settles
    {
      std::lock_guard<std::mutex> lk(g_mu);
      g_failedAt = 0;
      g_rates.clear();
    }
    threadsBefore = testsupport::ThreadCount();
    ResetPeakRss();
    startMb = StatusMb("VmRSS:");
    const double cpuBefore = ProcessCpuSeconds();
    const int64_t start = NowMs();
    std::string url = "rtmp://127.0.0.1:" + std::to_string(receiver.port()) + "/live/key";
    zvlive_start(url.data());
    const bool ends = script != Script::WrongAcks;
    {
      std::unique_lock<std::mutex> lk(g_mu);
      if (ends)
        g_cv.wait_for(lk, std::chrono::milliseconds(kWaitMs), [] { return g_failedAt != 0; });
      else
        g_cv.wait_for(lk, std::chrono::seconds(10), [] { return g_failedAt != 0; });
      const int64_t end = g_failedAt ? g_failedAt : NowMs();
      toldMs = g_failedAt ? static_cast<double>(g_failedAt - start) : -1;
      cpuShare = (ProcessCpuSeconds() - cpuBefore) / ((end - start) / 1000.0);
      for (int r : g_rates) {
        rateMin = std::min(rateMin, r);
        rateMax = std::max(rateMax, r);
      }
    }
    peakMb = StatusMb("VmHWM:");
    zvlive_stop();  // 结束直播
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    threadsAfter = testsupport::ThreadCount();
    zvlive_stop_media();
    zvlive_uninit();
  }
  state.counters["told_ms"] = toldMs;
  state.counters["peak_rss_mb"] = peakMb;
  state.counters["rss_at_start_mb"] = startMb;
  state.counters["cpu_share"] = cpuShare;
  state.counters["threads_before"] = threadsBefore;
  state.counters["threads_after_stop"] = threadsAfter;
  if (script == Script::WrongAcks && rateMin <= rateMax) {
    state.counters["rate_min_bps"] = rateMin;
    state.counters["rate_max_bps"] = rateMax;
  }
}
BENCHMARK(BM_HostileReceiver)
    ->DenseRange(0, std::size(kScripts) - 1)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace
