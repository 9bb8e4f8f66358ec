#include "ffmpeg_backend.h"

#include <dirent.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "picture.h"
#include "preview.h"

extern "C" {
#include <libavdevice/avdevice.h>
}

namespace vorlatic {
namespace {

int64_t SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Pieces of a push address that must never reach a log line: the whole
// address, and everything after its host (application, stream key, query).
std::vector<std::string> SecretPieces(const std::string& url) {
  std::vector<std::string> pieces{url};
  size_t scheme = url.find("://");
  size_t path = url.find('/', scheme == std::string::npos ? 0 : scheme + 3);
  if (path == std::string::npos) return pieces;
  pieces.push_back(url.substr(path));
  size_t key = url.rfind('/');
  if (key != std::string::npos && key > path) {
    std::string last = url.substr(key + 1);
    pieces.push_back(last);
    size_t query = last.find('?');
    if (query != std::string::npos) {
      pieces.push_back(last.substr(0, query));
      pieces.push_back(last.substr(query + 1));
    }
  }
  return pieces;
}

}  // namespace

FfmpegBackend::FfmpegBackend() {
  avdevice_register_all();
  if (const char* t = std::getenv("TALVENOR_PUSH_CONNECT_TIMEOUT_MS")) {
    int ms = std::atoi(t);
    if (ms > 0) connectTimeoutMs_ = ms;
  }
  av::RouteLog([this](const std::string& line) { Log(line); });
}

FfmpegBackend::~FfmpegBackend() {
  av::RouteLog(nullptr);
  Disconnect();
  StopPump();
}

void FfmpegBackend::SetNoticeSink(NoticeSink* sink) {
  std::lock_guard<std::mutex> lk(sinkMu_);
  sink_ = sink;
}

void FfmpegBackend::Log(const std::string& line) { Notify(Notice::Kind::Log, line); }

int FfmpegBackend::ListScreens(std::vector<_Screen_Window_Info>& /*out*/) { return VORLATIC_OK; }
int FfmpegBackend::ListWindows(std::vector<_Screen_Window_Info>& /*out*/) { return VORLATIC_OK; }

int FfmpegBackend::ListCameras(std::vector<_Video_Camera_Info>& out) {
  // Video capture nodes; the machines this runs on in tests have none.
  DIR* dir = opendir("/dev");
  if (!dir) return VORLATIC_OK;
  std::vector<int> ids;
  while (dirent* e = readdir(dir)) {
    int n = 0;
    if (std::sscanf(e->d_name, "video%d", &n) == 1) ids.push_back(n);
  }
  closedir(dir);
  std::sort(ids.begin(), ids.end());
  for (int id : ids) {
    _Video_Camera_Info info{};
    std::snprintf(info.name, sizeof(info.name), "/dev/video%d", id);
    info.id = id;
    out.push_back(info);
  }
  return VORLATIC_OK;
}

int FfmpegBackend::ListMicrophones(std::vector<_ZV_Device_Info>& /*out*/) { return VORLATIC_OK; }

bool FfmpegBackend::HasCamera(int id) {
  std::vector<_Video_Camera_Info> cams;
  ListCameras(cams);
  return std::any_of(cams.begin(), cams.end(), [&](const auto& c) { return c.id == id; });
}

bool FfmpegBackend::HasMicrophone(int id) {
  std::vector<_ZV_Device_Info> mics;
  ListMicrophones(mics);
  return std::any_of(mics.begin(), mics.end(), [&](const auto& m) { return m.id == id; });
}

SourceState FfmpegBackend::Open(const Source& source) {
  StopPump();
  int fps = source.frameRate > 0 ? std::min(source.frameRate, 60) : kDefaultFps;
  int width = source.videoWidth & ~1;
  int height = source.videoHeight & ~1;
  switch (source.type) {
    case LiveMediaSrc_Picture: {
      if (source.path.empty()) return SourceState::NoData;
      av::FramePtr picture = av::LoadPicture(source.path, width, height);
      if (!picture) return SourceState::NoData;
      width = picture->width;
      height = picture->height;
      std::lock_guard<std::mutex> lk(pumpMu_);
      picture_ = std::move(picture);
      media_.reset();
      break;
    }
    case LiveMediaSrc_MediaFile: {
      auto media = std::make_unique<av::MediaReader>();
      if (source.path.empty() || !media->Open(source.path)) return SourceState::NoData;
      if (width <= 0 || height <= 0) {
        width = media->HasVideo() ? (media->width() + 1) & ~1 : kDefaultWidth;
        height = media->HasVideo() ? (media->height() + 1) & ~1 : kDefaultHeight;
      }
      // Black until the first picture is decoded, and for a file of sound only.
      av::FramePtr black = av::NewVideoFrame(width, height);
      if (!black) return SourceState::NoData;
      for (int plane = 0; plane < 3; ++plane)
        std::memset(
            black->data[plane], plane == 0 ? 16 : 128,
            static_cast<size_t>(black->linesize[plane]) * (plane == 0 ? height : height / 2));
      std::lock_guard<std::mutex> lk(pumpMu_);
      picture_ = std::move(black);
      media_ = std::move(media);
      mediaPath_ = source.path;
      playing_ = true;
      ended_ = false;
      positionMs_ = 0;
      playingSince_ = SteadyMs();
      seekTo_ = -1;
      break;
    }
    case LiveMediaSrc_Camera:
      return HasCamera(source.id) ? SourceState::NoData : SourceState::NoDevice;
    default:
      return SourceState::NoData;
  }
  StartPump(width, height, fps);
  return SourceState::Delivering;
}

void FfmpegBackend::CloseSource() { StopPump(); }

void FfmpegBackend::SetPlaying(bool playing) {
  std::lock_guard<std::mutex> lk(pumpMu_);
  if (!media_ || playing == playing_) return;
  int64_t now = SteadyMs();
  if (playing_) positionMs_ += now - playingSince_;
  playing_ = playing;
  playingSince_ = now;
  if (playing) ended_ = false;
}

void FfmpegBackend::SeekMs(long long positionMs) {
  std::lock_guard<std::mutex> lk(pumpMu_);
  if (!media_) return;
  seekTo_ = std::max<long long>(positionMs, 0);
}

void FfmpegBackend::StartPump(int width, int height, int fps) {
  std::lock_guard<std::mutex> lk(pumpMu_);
  width_ = width;
  height_ = height;
  fps_ = fps;
  pumpStop_ = false;
  pump_ = std::thread([this] { PumpMain(); });
}

void FfmpegBackend::StopPump() {
  std::thread old;
  {
    std::lock_guard<std::mutex> lk(pumpMu_);
    pumpStop_ = true;
    old = std::move(pump_);
  }
  pumpCv_.notify_all();
  if (old.joinable()) old.join();
  Preview::Instance().Clear();
}

void FfmpegBackend::Notify(Notice::Kind kind, std::string text) {
  std::lock_guard<std::mutex> lk(sinkMu_);
  if (!sink_) return;
  Notice n;
  n.kind = kind;
  n.text = std::move(text);
  sink_->Notify(std::move(n));
}

const AVFrame* FfmpegBackend::PlayMedia(int64_t now, float* const* planes, int samples) {
  if (seekTo_ >= 0) {
    media_->Seek(seekTo_);
    positionMs_ = seekTo_;
    playingSince_ = now;
    seekTo_ = -1;
  }
  int64_t position = playing_ ? positionMs_ + (now - playingSince_) : positionMs_;
  const AVFrame* shown = nullptr;
  if (playing_) {
    media_->FillTo(position, samples);
    shown = media_->PictureAt(position);
    media_->TakeSound(planes, samples);
    if (media_->Ended()) {
      positionMs_ = position;
      playing_ = false;
      ended_ = true;
      Notify(Notice::Kind::SourceEnded, mediaPath_);
    }
  } else {
    shown = media_->PictureAt(position);
    for (int c = 0; c < av::kAudioChannels; ++c) std::fill(planes[c], planes[c] + samples, 0.0f);
  }
  return shown;
}

void FfmpegBackend::PumpMain() {
  // One tick's sound at most, per channel; silence unless a file plays.
  std::vector<float> left(av::kAudioRate), right(av::kAudioRate);
  float* planes[av::kAudioChannels] = {left.data(), right.data()};
  int64_t start = SteadyMs();
  int64_t samplesSent = 0;
  std::unique_lock<std::mutex> lk(pumpMu_);
  for (int64_t tick = 0; !pumpStop_; ++tick) {
    int64_t due = start + tick * 1000 / fps_;
    auto when = std::chrono::steady_clock::time_point(std::chrono::milliseconds(due));
    if (pumpCv_.wait_until(lk, when, [&] { return pumpStop_; })) break;
    int64_t now = SteadyMs();
    // Behind by more than a second (a stopped process): no catch-up burst.
    if (now - due > 1000) {
      start = now;
      tick = 0;
      samplesSent = 0;
    }
    int64_t samplesDue = (now - start) * av::kAudioRate / 1000;
    int samples = static_cast<int>(std::min<int64_t>(samplesDue - samplesSent, av::kAudioRate));
    samplesSent += std::max(samples, 0);
    const AVFrame* picture = picture_.get();
    if (media_) {
      const AVFrame* shown = PlayMedia(now, planes, std::max(samples, 0));
      if (shown) picture = shown;
    } else {
      std::fill(left.begin(), left.end(), 0.0f);
      std::fill(right.begin(), right.end(), 0.0f);
    }
    if (picture && Preview::Instance().WantsFrame()) ShowPreview(picture);
    std::shared_ptr<av::PushSession> push;
    {
      std::lock_guard<std::mutex> pk(pushMu_);
      push = push_;
    }
    if (!push) continue;
    if (picture) push->SendVideo(picture, now);
    if (samples > 0) push->SendAudio(planes, samples);
  }
}

void FfmpegBackend::ShowPreview(const AVFrame* picture) {
  // The viewers' size: what the push scales to.
  previewScaler_.reset(
      sws_getCachedContext(previewScaler_.release(), picture->width, picture->height,
                           static_cast<AVPixelFormat>(picture->format), width_, height_,
                           AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr));
  if (!previewScaler_) return;
  if (!previewFrame_ || previewFrame_->width != width_ || previewFrame_->height != height_) {
    previewFrame_.reset(av_frame_alloc());
    if (!previewFrame_) return;
    previewFrame_->format = AV_PIX_FMT_BGRA;
    previewFrame_->width = width_;
    previewFrame_->height = height_;
    if (av_frame_get_buffer(previewFrame_.get(), 0) < 0) {
      previewFrame_.reset();
      return;
    }
  }
  sws_scale(previewScaler_.get(), picture->data, picture->linesize, 0, picture->height,
            previewFrame_->data, previewFrame_->linesize);
  Preview::Instance().Offer(previewFrame_->data[0], width_, height_, previewFrame_->linesize[0]);
}

long long FfmpegBackend::MediaDurationMs(const std::string& path) {
  av::InputPtr input = av::OpenLocalInput(path, nullptr);
  if (!input || input->duration == AV_NOPTS_VALUE || input->duration < 0) return -1;
  return input->duration / (AV_TIME_BASE / 1000);
}

PushOutcome FfmpegBackend::Connect(const std::string& url) {
  Disconnect();
  av::SetSecrets(SecretPieces(url));
  av::PushConfig config;
  config.url = url;
  {
    std::lock_guard<std::mutex> lk(pumpMu_);
    config.width = width_;
    config.height = height_;
    config.fps = fps_;
  }
  config.videoBitrate = bitrate_;
  config.connectTimeoutMs = connectTimeoutMs_;
  PushOutcome outcome;
  outcome.reported = true;
  std::lock_guard<std::mutex> lk(pushMu_);
  outcome.session = ++session_;
  NoticeSink* sink;
  {
    std::lock_guard<std::mutex> sk(sinkMu_);
    sink = sink_;
  }
  auto push = std::make_shared<av::PushSession>(config, outcome.session, sink);
  if (!push->Start()) {
    // No encoder: a failed connect all the same, reported at once.
    outcome.reported = false;
    outcome.code = AVERROR_ENCODER_NOT_FOUND;
    return outcome;
  }
  push_ = std::move(push);
  return outcome;
}

void FfmpegBackend::Disconnect() {
  std::shared_ptr<av::PushSession> push;
  {
    std::lock_guard<std::mutex> lk(pushMu_);
    push = std::move(push_);
  }
  if (push) push->Stop();
}

void FfmpegBackend::NetBand(int* bitsPerSecond, int* delayMs) {
  std::shared_ptr<av::PushSession> push;
  {
    std::lock_guard<std::mutex> lk(pushMu_);
    push = push_;
  }
  *bitsPerSecond = 0;
  *delayMs = 0;
  if (push) push->Band(bitsPerSecond, delayMs);
}

FfmpegBackend& RealBackend() {
  static FfmpegBackend backend;
  return backend;
}

}  // namespace vorlatic
