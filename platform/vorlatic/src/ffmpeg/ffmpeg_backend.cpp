#include "ffmpeg_backend.h"

#include <dirent.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "picture.h"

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

void FfmpegBackend::Log(const std::string& line) {
  std::lock_guard<std::mutex> lk(sinkMu_);
  if (!sink_) return;
  Notice n;
  n.kind = Notice::Kind::Log;
  n.text = line;
  sink_->Notify(std::move(n));
}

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
  switch (source.type) {
    case LiveMediaSrc_Picture: {
      if (source.path.empty()) return SourceState::NoData;
      av::FramePtr picture = av::LoadPicture(source.path, source.videoWidth, source.videoHeight);
      if (!picture) return SourceState::NoData;
      {
        std::lock_guard<std::mutex> lk(pumpMu_);
        width_ = picture->width;
        height_ = picture->height;
        fps_ = fps;
        picture_ = std::move(picture);
      }
      StartPump();
      return SourceState::Delivering;
    }
    case LiveMediaSrc_Camera:
      return HasCamera(source.id) ? SourceState::NoData : SourceState::NoDevice;
    default:
      return SourceState::NoData;
  }
}

void FfmpegBackend::CloseSource() { StopPump(); }

void FfmpegBackend::StartPump() {
  std::lock_guard<std::mutex> lk(pumpMu_);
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
}

void FfmpegBackend::PumpMain() {
  // Silence until a microphone is captured: one tick's worth of zero samples.
  std::vector<float> silence(av::kAudioRate, 0.0f);
  const float* planes[av::kAudioChannels] = {silence.data(), silence.data()};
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
    std::shared_ptr<av::PushSession> push;
    {
      std::lock_guard<std::mutex> pk(pushMu_);
      push = push_;
    }
    if (push && picture_) push->SendVideo(picture_.get(), now);
    int64_t samplesDue = (now - start) * av::kAudioRate / 1000;
    int n = static_cast<int>(std::min<int64_t>(samplesDue - samplesSent, av::kAudioRate));
    if (n > 0) {
      if (push) push->SendAudio(planes, n);
      samplesSent += n;
    }
  }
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
