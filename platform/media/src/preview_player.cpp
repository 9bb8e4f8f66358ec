// The preview player: one thread per open source presents its pictures to
// the window by time stamp on the platform clock. A file's sound is decoded
// with its pictures and taken in time with the play position: played on the
// sound server a little ahead of the position, or, with no server, dropped.
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "device_capture.h"
#include "media_reader.h"
#include "winbase/clock.h"
#include "winbase/sound_output.h"
#include "winmedia/video_preview.h"
#include "winui/layer.h"
#include "winuser.h"

namespace mediapreview {

namespace av = vorlatic::av;
using winbase::SoundOutput;

namespace {

constexpr uint64_t kStepMs = 20;
constexpr int kSoundRate = SoundOutput::kRate;
// How far the sound handed to the server runs ahead of the play position.
constexpr int64_t kSoundLeadMs = 60;

enum class Source { None, File, Camera, Synthetic };

}  // namespace

struct PreviewPlayer::State {
  std::mutex mu;
  std::condition_variable_any cv;
  std::thread thread;
  bool stop = false;
  bool running = false;
  HWND window = nullptr;
  int windowW = 0, windowH = 0;  // the window's client size when it was given
  Source source = Source::None;

  // A file.
  std::unique_ptr<av::MediaReader> reader;
  int64_t durationMs = 0;
  int64_t basePosMs = 0;     // the position when the clock started counting
  uint64_t runStartMs = 0;   // the clock reading then
  int64_t soundTaken = 0;    // sound consumed up to this sample of the file
  bool withSound = false;    // the sound is played (else only taken)
  // The sound server is asked for a stream on a thread of its own, so the
  // pictures go on while it answers; a server that did not answer (it may be
  // busy, or start late) is asked again while the file plays.
  std::thread soundConnector;
  bool soundConnecting = false;
  uint64_t nextSoundTryMs = 0;  // on the clock
  uint64_t fileGeneration = 0;  // a stream asked for an earlier file is not taken
  std::unique_ptr<SoundOutput> sound;
  float volume = 1.0f;
  std::vector<float> left, right;
  std::vector<int16_t> interleaved;
  const AVFrame* lastShown = nullptr;

  // A camera.
  std::unique_ptr<av::DeviceCapture> capture;
  int width = 0;
  int height = 0;
  uint64_t intervalMs = 40;
  uint64_t nextFrameMs = 0;
  uint64_t syntheticCount = 0;

  av::SwsPtr sws;     // to BGRA at the size shown
  av::SwsPtr shrink;  // a 4:2:0 picture shrunk on its planes first ...
  av::FramePtr shrunk;  // ... into this
  std::vector<uint8_t> bgra;
  std::atomic<uint64_t> presented{0};

  int64_t PositionLocked() const {
    if (source != Source::File) return 0;
    int64_t pos = basePosMs;
    if (running) pos += int64_t(winbase::Clock::NowMs() - runStartMs);
    return durationMs > 0 ? std::min(pos, durationMs) : pos;
  }

  void Present(const uint8_t* pixels, int w, int h, int stride) {
    if (!window) return;
    winui::VideoFrame f;
    f.pixels = pixels;
    f.width = w;
    f.height = h;
    f.stride = stride;
    winui::PresentVideoFrame(window, f);
    ++presented;
  }

  // Converted, and made no larger than the window: the window stretches
  // what it is given over its client area, so a picture already of that
  // size is only copied there. Shrinking averages each pixel's area (it
  // does not alias the way bilinear does past half the size). A 4:2:0
  // picture is shrunk on its planes, where scaling costs least, and then
  // converted at the size shown, which needs no scaling and takes the
  // converter's fast path (an even height keeps it there); other pictures
  // are shrunk and converted in one step.
  void PresentFrame(const AVFrame* frame) {
    if (!frame || frame->width <= 0 || frame->height <= 0) return;
    const int w = windowW > 0 ? std::min(frame->width, windowW) : frame->width;
    const int h = windowH > 0 ? std::min(frame->height, windowH) : frame->height;
    const AVFrame* source = frame;
    if ((w < frame->width || h < frame->height) && frame->format == AV_PIX_FMT_YUV420P &&
        h % 2 == 0) {
      if (!shrunk || shrunk->width != w || shrunk->height != h) shrunk = av::NewVideoFrame(w, h);
      shrink.reset(sws_getCachedContext(shrink.release(), frame->width, frame->height,
                                        AV_PIX_FMT_YUV420P, w, h, AV_PIX_FMT_YUV420P, SWS_AREA,
                                        nullptr, nullptr, nullptr));
      if (!shrunk || !shrink) return;
      sws_scale(shrink.get(), frame->data, frame->linesize, 0, frame->height, shrunk->data,
                shrunk->linesize);
      source = shrunk.get();
    }
    const int flags = w < source->width || h < source->height ? SWS_AREA : SWS_BILINEAR;
    sws.reset(sws_getCachedContext(sws.release(), source->width, source->height,
                                   AVPixelFormat(source->format), w, h, AV_PIX_FMT_BGRA, flags,
                                   nullptr, nullptr, nullptr));
    if (!sws) return;
    bgra.resize(size_t(w) * h * 4);
    uint8_t* dst[4] = {bgra.data(), nullptr, nullptr, nullptr};
    int dstStride[4] = {w * 4, 0, 0, 0};
    sws_scale(sws.get(), source->data, source->linesize, 0, source->height, dst, dstStride);
    Present(bgra.data(), w, h, w * 4);
  }

  // Colour bars with a band that moves down a step with each picture.
  void PresentPattern() {
    static const uint32_t kBars[] = {0xFFC0C0C0, 0xFF00C0C0, 0xFFC0C000, 0xFF00C000,
                                     0xFFC000C0, 0xFF0000C0, 0xFFC00000, 0xFF101010};
    bgra.resize(size_t(width) * height * 4);
    uint32_t* px = reinterpret_cast<uint32_t*>(bgra.data());
    const int band = height > 0 ? int(syntheticCount % uint64_t(height)) : 0;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        px[size_t(y) * width + x] = std::abs(y - band) < 2 ? 0xFFFFFFFF : kBars[x * 8 / width];
    ++syntheticCount;
    Present(bgra.data(), width, height, width * 4);
  }

  // Takes the file's sound up to `untilMs`, to the server when it plays.
  void TakeSoundLocked(int64_t untilMs) {
    const int samples = int(untilMs * kSoundRate / 1000 - soundTaken);
    if (samples <= 0) return;
    left.assign(size_t(samples), 0.0f);
    right.assign(size_t(samples), 0.0f);
    float* planes[2] = {left.data(), right.data()};
    reader->TakeSound(planes, samples, volume);
    soundTaken += samples;
    if (!sound) return;
    interleaved.resize(size_t(samples) * 2);
    for (int i = 0; i < samples; ++i) {
      interleaved[size_t(i) * 2] = int16_t(std::clamp(left[size_t(i)], -1.0f, 1.0f) * 32767.0f);
      interleaved[size_t(i) * 2 + 1] = int16_t(std::clamp(right[size_t(i)], -1.0f, 1.0f) * 32767.0f);
    }
    sound->Write(interleaved.data(), samples);
  }

  // One step of the thread; the time to wake for the next.
  uint64_t StepLocked(uint64_t now) {
    switch (source) {
      case Source::File: {
        const int64_t pos = PositionLocked();
        const int64_t soundDue = (pos + kStepMs + (sound ? kSoundLeadMs : 0)) * kSoundRate / 1000;
        reader->FillTo(pos, int(std::max<int64_t>(0, soundDue - soundTaken)) + 1);
        const AVFrame* frame = reader->PictureAt(pos);
        if (frame && frame != lastShown) {
          PresentFrame(frame);
          lastShown = frame;
        }
        TakeSoundLocked(pos + (sound ? kSoundLeadMs : 0));
        return now + kStepMs;
      }
      case Source::Synthetic:
        if (now >= nextFrameMs) {
          PresentPattern();
          nextFrameMs = std::max(nextFrameMs + intervalMs, now + 1);
        }
        return nextFrameMs;
      case Source::Camera:
        if (capture)
          if (av::FramePtr picture = capture->Picture()) PresentFrame(picture.get());
        return now + kStepMs;
      case Source::None:
        break;
    }
    return now + 1000;
  }

  static constexpr uint64_t kSoundRetryMs = 1000;

  void StartSoundConnectLocked() {
    if (soundConnector.joinable()) soundConnector.join();  // it has ended: it cleared the flag
    soundConnecting = true;
    const uint64_t generation = fileGeneration;
    soundConnector = std::thread([this, generation] {
      auto out = std::make_unique<SoundOutput>();
      const bool opened = out->Open("Talvenor preview");
      std::lock_guard<std::mutex> lock(mu);
      soundConnecting = false;
      if (stop || source != Source::File || generation != fileGeneration) return;
      if (!opened) {
        nextSoundTryMs = winbase::Clock::NowMs() + kSoundRetryMs;
        return;
      }
      sound = std::move(out);
      sound->Cork(!running);
      soundTaken = PositionLocked() * kSoundRate / 1000;
      cv.notify_all();
    });
  }

  void Main() {
    std::unique_lock<std::mutex> lock(mu);
    while (!stop) {
      if (!running) {
        cv.wait(lock, [&] { return stop || running; });
        continue;
      }
      if (source == Source::File && withSound && !sound && !soundConnecting &&
          winbase::Clock::NowMs() >= nextSoundTryMs)
        StartSoundConnectLocked();
      const uint64_t wake = StepLocked(winbase::Clock::NowMs());
      winbase::Clock::WaitUntil(cv, lock, wake, [&] { return stop || !running; });
    }
  }
};

PreviewPlayer::PreviewPlayer() : state_(std::make_shared<State>()) {}

PreviewPlayer::~PreviewPlayer() { Close(); }

void PreviewPlayer::SetWindow(HWND window) {
  RECT rc{};
  if (window) ::GetClientRect(window, &rc);
  std::lock_guard<std::mutex> lock(state_->mu);
  state_->window = window;
  state_->windowW = rc.right - rc.left;
  state_->windowH = rc.bottom - rc.top;
}

bool PreviewPlayer::OpenCamera(const VideoCaptureDevice& device, const VideoMediaType* format) {
  Close();
  State& s = *state_;
  std::lock_guard<std::mutex> lock(s.mu);
  const VideoMediaType own =
      device.types.empty() ? VideoMediaType{true, kSubtypeYUY2, kVideoInfoSize, 640, 480, 333333}
                           : device.types.front();
  const VideoMediaType& t = format ? *format : own;
  s.width = t.width > 0 ? t.width : 640;
  s.height = t.height > 0 ? t.height : 480;
  s.intervalMs =
      t.avgTimePerFrame > 0 ? std::max<uint64_t>(1, uint64_t(t.avgTimePerFrame / 10000)) : 40;
  if (device.node.empty()) {
    s.source = Source::Synthetic;
    s.nextFrameMs = winbase::Clock::NowMs();
    return true;
  }
  AVDictionary* options = nullptr;
  if (format) {
    av_dict_set(&options, "video_size",
                (std::to_string(s.width) + "x" + std::to_string(s.height)).c_str(), 0);
    if (t.avgTimePerFrame > 0)
      av_dict_set_int(&options, "framerate", std::max<int64_t>(1, 10000000 / t.avgTimePerFrame), 0);
    if (t.subtype == kSubtypeMJPG) av_dict_set(&options, "input_format", "mjpeg", 0);
  }
  auto capture = std::make_unique<av::DeviceCapture>();
  if (!capture->Open("video4linux2", device.node, &options)) return false;
  capture->Start();
  s.capture = std::move(capture);
  s.source = Source::Camera;
  return true;
}

bool PreviewPlayer::OpenFile(const std::string& path, bool withSound) {
  Close();
  State& s = *state_;
  std::lock_guard<std::mutex> lock(s.mu);
  auto reader = std::make_unique<av::MediaReader>();
  if (!reader->Open(path) || !(reader->HasVideo() || reader->HasAudio())) return false;
  s.reader = std::move(reader);
  s.durationMs = std::max<int64_t>(0, s.reader->DurationMs());
  s.basePosMs = 0;
  s.soundTaken = 0;
  s.withSound = withSound && s.reader->HasAudio();
  s.nextSoundTryMs = 0;
  ++s.fileGeneration;
  s.lastShown = nullptr;
  s.width = s.reader->width();
  s.height = s.reader->height();
  s.source = Source::File;
  return true;
}

bool PreviewPlayer::IsOpen() const {
  std::lock_guard<std::mutex> lock(state_->mu);
  return state_->source != Source::None;
}

void PreviewPlayer::Run() {
  State& s = *state_;
  std::lock_guard<std::mutex> lock(s.mu);
  if (s.source == Source::None || s.running) return;
  s.running = true;
  s.runStartMs = winbase::Clock::NowMs();
  if (s.sound) s.sound->Cork(false);
  if (!s.thread.joinable()) s.thread = std::thread([st = state_] { st->Main(); });
  s.cv.notify_all();
}

void PreviewPlayer::Pause() {
  State& s = *state_;
  std::lock_guard<std::mutex> lock(s.mu);
  if (!s.running) return;
  s.basePosMs = s.PositionLocked();
  s.running = false;
  if (s.sound) s.sound->Cork(true);
  s.cv.notify_all();
}

void PreviewPlayer::Close() {
  State& s = *state_;
  std::thread thread, connector;
  std::unique_ptr<av::DeviceCapture> capture;
  {
    std::lock_guard<std::mutex> lock(s.mu);
    s.stop = true;
    s.running = false;
    s.cv.notify_all();
    thread = std::move(s.thread);
  }
  if (thread.joinable()) thread.join();
  {
    // The main thread has ended, so no new connector starts.
    std::lock_guard<std::mutex> lock(s.mu);
    connector = std::move(s.soundConnector);
  }
  if (connector.joinable()) connector.join();
  std::lock_guard<std::mutex> lock(s.mu);
  s.sound.reset();
  s.withSound = s.soundConnecting = false;
  ++s.fileGeneration;
  capture = std::move(s.capture);
  if (capture) capture->Stop();
  s.reader.reset();
  s.source = Source::None;
  s.stop = false;
  s.durationMs = s.basePosMs = s.soundTaken = 0;
  s.lastShown = nullptr;
  s.width = s.height = 0;
}

int64_t PreviewPlayer::Duration() const {
  std::lock_guard<std::mutex> lock(state_->mu);
  return state_->source == Source::File ? state_->durationMs * 10000 : 0;
}

int64_t PreviewPlayer::Position() const {
  std::lock_guard<std::mutex> lock(state_->mu);
  return state_->PositionLocked() * 10000;
}

bool PreviewPlayer::SetPosition(int64_t position) {
  State& s = *state_;
  std::lock_guard<std::mutex> lock(s.mu);
  if (s.source != Source::File) return false;
  const int64_t ms = std::clamp<int64_t>(position / 10000, 0, std::max<int64_t>(0, s.durationMs));
  s.reader->Seek(ms);
  s.basePosMs = ms;
  s.soundTaken = ms * kSoundRate / 1000;
  if (s.sound) s.sound->Flush();
  s.runStartMs = winbase::Clock::NowMs();
  s.lastShown = nullptr;
  s.cv.notify_all();
  return true;
}

void PreviewPlayer::SetVolume(float volume) {
  std::lock_guard<std::mutex> lock(state_->mu);
  state_->volume = std::clamp(volume, 0.0f, 1.0f);
}

float PreviewPlayer::Volume() const {
  std::lock_guard<std::mutex> lock(state_->mu);
  return state_->volume;
}

bool PreviewPlayer::PlaysSound() const {
  std::lock_guard<std::mutex> lock(state_->mu);
  return state_->sound != nullptr;
}

uint64_t PreviewPlayer::FramesPresented() const { return state_->presented.load(); }

int PreviewPlayer::Width() const {
  std::lock_guard<std::mutex> lock(state_->mu);
  return state_->width;
}

int PreviewPlayer::Height() const {
  std::lock_guard<std::mutex> lock(state_->mu);
  return state_->height;
}

}  // namespace mediapreview
