// The media-file preview's cost per frame: a generated 1280x720 MP4 at
// 25 frames a second (with its sound) played by DirectShowPlay into a
// preview window of the media dialog's size. Each iteration moves the
// virtual clock one frame on, waits for the player's thread to decode,
// convert and present that frame, and paints the window. Beside it, bare
// libavcodec doing the work the player does with the same file: the picture
// decoded and scaled by sws_scale to BGRA at the preview window's size, and
// the sound decoded as it comes in the file. Goal: under 16 ms a frame, within
// 1.3x of bare.
//
// The wall time of the preview also holds two hand-offs between threads,
// which a loaded machine stretches; the counter "cpu_ms" is the CPU time a
// frame costs in both: for the preview, the player's thread and the paint
// (not the benchmark's own wait for the frame).
#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <sys/resource.h>

#include <cstdio>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "DirectShowPlay.h"
#include "media_clip.h"
#include "winui/test.h"
#include "winuser.h"

namespace {

constexpr int kFrameMs = 40;
// The media dialog's preview window, which the player scales each frame to.
constexpr int kPreviewW = 500, kPreviewH = 282;

double ProcessCpuMs() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 +
         (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

double ThreadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

const std::string& Clip() {
  static const std::string path = [] {
    std::string p = "/tmp/talvenor_media_preview_bench.mp4";
    if (!testsupport::MakeClip(p, 20, "testsrc2=size=1280x720:rate=25")) {
      std::fprintf(stderr, "the ffmpeg tool could not make %s\n", p.c_str());
      std::exit(1);
    }
    return p;
  }();
  return path;
}

void PreviewPlayer(benchmark::State& state) {
  const std::string clip = Clip();
  test::Init();
  // The media dialog's preview: 500 x 282 inside the dialog.
  HWND dialog = CreateWindowExW(0, L"STATIC", L"", WS_POPUP | WS_VISIBLE, 0, 0, 502, 400, nullptr,
                                nullptr, nullptr, nullptr);
  HWND preview = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 1, 40,
                                 kPreviewW, kPreviewH, dialog, nullptr, nullptr, nullptr);
  DirectShowPlay player;
  player.SetWindows(preview, dialog);
  player.PreviewMidea(clip.c_str());
  if (!player.IsRunning()) {
    state.SkipWithError("the preview did not start");
    return;
  }
  mediapreview::PreviewPlayer* p = player.GetPlayer();
  const int frames = 20 * 1000 / kFrameMs;
  int n = 0;
  // CPU: the whole process's, less this thread's, plus this thread's paint.
  double cpu = 0;
  for (auto _ : state) {
    if (++n >= frames - 1) {  // start over before the end
      state.PauseTiming();
      player.Seek(0);
      n = 0;
      state.ResumeTiming();
    }
    const double process0 = ProcessCpuMs(), thread0 = ThreadCpuMs();
    const uint64_t before = p->FramesPresented();
    test::Advance(kFrameMs);
    while (p->FramesPresented() == before) std::this_thread::yield();
    const double paint0 = ThreadCpuMs();
    test::RunUntilIdle();
    const double thread1 = ThreadCpuMs();
    cpu += (ProcessCpuMs() - process0) - (thread1 - thread0) + (thread1 - paint0);
  }
  state.counters["cpu_ms"] = benchmark::Counter(cpu, benchmark::Counter::kAvgIterations);
  player.Stop();
  DestroyWindow(dialog);
  test::Init();
}
BENCHMARK(PreviewPlayer)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(300);

void BareDecodeAndScale(benchmark::State& state) {
  const std::string clip = Clip();
  AVFormatContext* input = nullptr;
  if (avformat_open_input(&input, clip.c_str(), nullptr, nullptr) < 0 ||
      avformat_find_stream_info(input, nullptr) < 0) {
    state.SkipWithError("cannot open the clip");
    return;
  }
  const AVCodec* codec = nullptr;
  const int index = av_find_best_stream(input, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
  AVCodecContext* decoder = avcodec_alloc_context3(codec);
  avcodec_parameters_to_context(decoder, input->streams[index]->codecpar);
  avcodec_open2(decoder, codec, nullptr);
  // The sound, decoded as the player decodes it to play it.
  const AVCodec* soundCodec = nullptr;
  const int soundIndex = av_find_best_stream(input, AVMEDIA_TYPE_AUDIO, -1, -1, &soundCodec, 0);
  AVCodecContext* sound = nullptr;
  if (soundIndex >= 0) {
    sound = avcodec_alloc_context3(soundCodec);
    avcodec_parameters_to_context(sound, input->streams[soundIndex]->codecpar);
    avcodec_open2(sound, soundCodec, nullptr);
  } else {
    state.SkipWithError("the clip has no sound");
    return;
  }
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  AVFrame* samples = av_frame_alloc();
  SwsContext* sws = nullptr;
  std::vector<uint8_t> bgra(size_t(kPreviewW) * kPreviewH * 4);
  double cpu = 0;
  for (auto _ : state) {
    const double thread0 = ThreadCpuMs();
    bool got = false;
    while (!got) {
      if (avcodec_receive_frame(decoder, frame) == 0) {
        sws = sws_getCachedContext(sws, frame->width, frame->height, AVPixelFormat(frame->format),
                                   kPreviewW, kPreviewH, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr,
                                   nullptr, nullptr);
        uint8_t* dst[4] = {bgra.data(), nullptr, nullptr, nullptr};
        int stride[4] = {kPreviewW * 4, 0, 0, 0};
        sws_scale(sws, frame->data, frame->linesize, 0, frame->height, dst, stride);
        got = true;
        break;
      }
      if (av_read_frame(input, packet) < 0) {  // the end: start over
        av_seek_frame(input, index, 0, AVSEEK_FLAG_BACKWARD);
        avcodec_flush_buffers(decoder);
        avcodec_flush_buffers(sound);
        continue;
      }
      if (packet->stream_index == index) {
        avcodec_send_packet(decoder, packet);
      } else if (packet->stream_index == soundIndex && avcodec_send_packet(sound, packet) == 0) {
        while (avcodec_receive_frame(sound, samples) == 0) av_frame_unref(samples);
      }
      av_packet_unref(packet);
    }
    cpu += ThreadCpuMs() - thread0;
  }
  state.counters["cpu_ms"] = benchmark::Counter(cpu, benchmark::Counter::kAvgIterations);
  sws_freeContext(sws);
  av_frame_free(&samples);
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&sound);
  avcodec_free_context(&decoder);
  avformat_close_input(&input);
}
BENCHMARK(BareDecodeAndScale)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(300);

}  // namespace

BENCHMARK_MAIN();
