// The engine beside the ffmpeg tool: both take the same 1280x720, 30 frames a
// second test-pattern clip with a tone, encode it with the same settings
// (libx264 veryfast, zerolatency, 2 Mbit/s, a key frame every two seconds;
// AAC 128 kbit/s at 44.1 kHz stereo) and push ten seconds of it over RTMP to
// the loopback receiver. Reported: the CPU seconds of each over ten seconds
// of pushing, start-up and shut-down left out of both (the engine's process
// measured once it is connected, the tool as a child with a 1 s run's cost
// taken away), the tool's figure for the issue's own command (a generated
// test pattern, nothing to decode), and the engine's latency from capture to
// a player of the receiver.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include "Vorlatic.h"
#include "child_process.h"
#include "rtmp_server.h"

namespace {

constexpr int kSeconds = 10;
constexpr const char* kBitrate = "2000k";
constexpr int kBitrateBits = 2000000;

double CpuSeconds(int who) {
  rusage u{};
  getrusage(who, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::string Folder() {
  std::string dir = std::filesystem::temp_directory_path() / "talvenor-rtmp-bench";
  std::filesystem::create_directories(dir);
  return dir;
}

// The clip both sides read: made once by the ffmpeg tool, of good quality so
// that decoding it is cheap beside encoding it again.
const std::string& Clip() {
  static std::string path = [] {
    std::string p = Folder() + "/pattern720p30.mp4";
    if (!std::filesystem::exists(p)) {
      std::string cmd =
          "ffmpeg -v error -y -f lavfi -i testsrc2=size=1280x720:rate=30 -f lavfi -i "
          "sine=frequency=440:sample_rate=44100 -t " +
          std::to_string(kSeconds + 4) +
          " -c:v libx264 -preset ultrafast -crf 18 -g 60 -c:a aac '" + p + "'";
      if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "could not make the clip\n");
    }
    return p;
  }();
  return path;
}

// Runs the tool and returns the CPU seconds it used.
double ToolCpu(const std::vector<std::string>& args) {
  double before = CpuSeconds(RUSAGE_CHILDREN);
  pid_t pid = testsupport::StartProcess(args);
  int status = 0;
  waitpid(pid, &status, 0);
  return CpuSeconds(RUSAGE_CHILDREN) - before;
}

// The tool's CPU seconds for kSeconds of pushing, its start-up and shut-down
// left out as the engine's are: a run of kSeconds less a run of 1 s, scaled
// back to kSeconds.
template <class Args>
double SteadyToolCpu(Args args) {
  double shortRun = ToolCpu(args(1));
  double longRun = ToolCpu(args(kSeconds));
  return (longRun - shortRun) * kSeconds / (kSeconds - 1);
}

std::vector<std::string> EncodeArgs(const std::string& url) {
  return {"-c:v",     "libx264", "-preset",  "veryfast", "-tune", "zerolatency", "-b:v", kBitrate,
          "-maxrate", kBitrate,  "-bufsize", kBitrate,   "-g",    "60",          "-bf",  "0",
          "-pix_fmt", "yuv420p", "-c:a",     "aac",      "-b:a",  "128k",        "-ar",  "44100",
          "-ac",      "2",       "-f",       "flv",      url};
}

std::mutex g_mu;
std::condition_variable g_cv;
std::atomic<int64_t> g_connectedAt{0};
std::atomic<bool> g_failed{false};

int OnEvent(int event, void*) {
  if (event == 0) g_connectedAt = NowMs();
  if (event == 1 || event == 2) g_failed = true;
  g_cv.notify_all();
  return 0;
}

// A player of the receiver's live stream: for each video packet after the
// first two seconds, how long after its capture it arrived. The stream's
// time 0 is the first frame after the engine connected.
struct Player {
  std::vector<int64_t> latencies;
  std::atomic<bool> stop{false};
  double cpu = 0;

  void Run(const std::string& url) {
    double cpuStart = ThreadCpuSeconds();
    AVFormatContext* in = avformat_alloc_context();
    // A stop ends a read that waits for a stream that has ended.
    in->interrupt_callback.callback = [](void* self) {
      return static_cast<Player*>(self)->stop.load() ? 1 : 0;
    };
    in->interrupt_callback.opaque = this;
    AVDictionary* opts = nullptr;
    av_dict_set(&opts, "rtmp_live", "live", 0);
    av_dict_set(&opts, "rtmp_buffer", "0", 0);
    av_dict_set(&opts, "fflags", "nobuffer", 0);
    if (avformat_open_input(&in, url.c_str(), nullptr, &opts) >= 0) {
      AVPacket* p = av_packet_alloc();
      while (!stop && av_read_frame(in, p) >= 0) {
        AVStream* st = in->streams[p->stream_index];
        if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && p->dts != AV_NOPTS_VALUE) {
          int64_t dts = av_rescale_q(p->dts, st->time_base, AVRational{1, 1000});
          if (dts > 2000) latencies.push_back(NowMs() - g_connectedAt - dts);
        }
        av_packet_unref(p);
      }
      av_packet_free(&p);
      avformat_close_input(&in);
    }
    av_dict_free(&opts);
    cpu = ThreadCpuSeconds() - cpuStart;
  }
};

void BM_PushTenSeconds(benchmark::State& state) {
  testsupport::RtmpServer server;
  if (!server.Start()) {
    state.SkipWithError("the RTMP receiver did not start");
    return;
  }
  const std::string clip = Clip();
  double engineCpu = 0, toolCpu = 0, patternCpu = 0;
  std::vector<int64_t> latencies;
  for (auto _ : state) {
    // The engine.
    zvlive_init();
    zvlive_event_callback(OnEvent);
    g_connectedAt = 0;
    g_failed = false;
    _liveMediaSrc_info source{};
    source.srcType = LiveMediaSrc_MediaFile;
    source.videoWidth = 1280;
    source.videoHeight = 720;
    source.frameRate = 30;
    std::vector<char> path(clip.begin(), clip.end());
    path.push_back('\0');
    source.filePath = path.data();
    zvlive_set_media_bitrate(kBitrateBits);
    zvlive_start_media(source);
    std::string url = server.Url("engine");
    zvlive_start(url.data());
    {
      std::unique_lock<std::mutex> lk(g_mu);
      g_cv.wait_for(lk, std::chrono::seconds(10), [] { return g_connectedAt != 0 || g_failed; });
    }
    if (g_connectedAt == 0) {
      state.SkipWithError("the engine did not connect");
      zvlive_uninit();
      return;
    }
    Player player;
    std::thread playing([&] { player.Run(url); });
    double before = CpuSeconds(RUSAGE_SELF);
    std::this_thread::sleep_for(std::chrono::seconds(kSeconds));
    double used = CpuSeconds(RUSAGE_SELF) - before;
    zvlive_stop();
    zvlive_stop_media();
    zvlive_uninit();
    player.stop = true;
    playing.join();
    // The player is not the engine's work.
    engineCpu += used - player.cpu;
    latencies.insert(latencies.end(), player.latencies.begin(), player.latencies.end());

    // The tool, on the same clip.
    toolCpu += SteadyToolCpu([&](int seconds) {
      std::vector<std::string> same = {
          "/usr/bin/ffmpeg", "-v", "error", "-re", "-i", clip, "-t", std::to_string(seconds)};
      for (auto& a : EncodeArgs(server.Url("tool"))) same.push_back(a);
      return same;
    });
    // The tool on the command: a generated pattern, nothing decoded.
    patternCpu += SteadyToolCpu([&](int seconds) {
      std::vector<std::string> pattern = {"/usr/bin/ffmpeg",
                                          "-v",
                                          "error",
                                          "-re",
                                          "-f",
                                          "lavfi",
                                          "-i",
                                          "testsrc2=size=1280x720:rate=30",
                                          "-f",
                                          "lavfi",
                                          "-i",
                                          "sine",
                                          "-t",
                                          std::to_string(seconds)};
      for (auto& a : EncodeArgs(server.Url("pattern"))) pattern.push_back(a);
      return pattern;
    });
  }
  double n = static_cast<double>(state.iterations());
  state.counters["engine_cpu_s"] = engineCpu / n;
  state.counters["ffmpeg_same_clip_cpu_s"] = toolCpu / n;
  state.counters["ffmpeg_lavfi_cpu_s"] = patternCpu / n;
  state.counters["engine_vs_ffmpeg"] = toolCpu > 0 ? engineCpu / toolCpu : 0;
  if (!latencies.empty()) {
    std::sort(latencies.begin(), latencies.end());
    state.counters["latency_median_ms"] = static_cast<double>(latencies[latencies.size() / 2]);
    state.counters["latency_max_ms"] = static_cast<double>(latencies.back());
  }
}

BENCHMARK(BM_PushTenSeconds)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
