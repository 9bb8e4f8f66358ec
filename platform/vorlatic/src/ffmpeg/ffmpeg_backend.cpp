#include "ffmpeg_backend.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "microphone_watch.h"
#include "microphones.h"
#include "picture.h"
#include "preview.h"
#include "v4l2_controls.h"
#include "v4l2_nodes.h"
#include "x11_screens.h"

extern "C" {
#include <libavdevice/avdevice.h>
}

namespace vorlatic {
namespace {

using av::SteadyMs;

// Names are cut to the record's 256 bytes, NUL included.
void CopyName(char (&dst)[256], const std::string& src) {
  std::snprintf(dst, sizeof(dst), "%s", src.c_str());
}

// A black frame of the size: what a source shows before its first picture.
av::FramePtr BlackFrame(int width, int height) {
  av::FramePtr black = av::NewVideoFrame(width, height);
  if (!black) return nullptr;
  for (int plane = 0; plane < 3; ++plane)
    std::memset(black->data[plane], plane == 0 ? 16 : 128,
                static_cast<size_t>(black->linesize[plane]) * (plane == 0 ? height : height / 2));
  return black;
}

// The V4L2 nodes that capture video, with their card names.
std::vector<_Video_Camera_Info> VideoNodes() {
  std::vector<_Video_Camera_Info> out;
  av::ForEachV4l2CaptureNode([&](const av::V4l2Node& node, int) {
    _Video_Camera_Info info{};
    CopyName(info.name, node.card);
    info.id = node.id;
    out.push_back(info);
  });
  return out;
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

void FitWithin(int* width, int* height, int maxWidth, int maxHeight) {
  if (*width <= maxWidth && *height <= maxHeight) return;
  // The side that overflows more sets the scale; both sides stay even.
  if (int64_t(*width) * maxHeight >= int64_t(*height) * maxWidth) {
    *height = static_cast<int>(int64_t(*height) * maxWidth / *width);
    *width = maxWidth;
  } else {
    *width = static_cast<int>(int64_t(*width) * maxHeight / *height);
    *height = maxHeight;
  }
  *width = std::max(2, *width & ~1);
  *height = std::max(2, *height & ~1);
}

FfmpegBackend::FfmpegBackend() {
  avdevice_register_all();
  if (const char* t = std::getenv("TALVENOR_PUSH_CONNECT_TIMEOUT_MS")) {
    int ms = std::atoi(t);
    if (ms > 0) connectTimeoutMs_ = ms;
  }
  av::RouteLog([this](const std::string& line) { Log(line); });
  Preview::Instance().SetWaker([this] { WakePump(); });
}

FfmpegBackend::~FfmpegBackend() {
  Preview::Instance().SetWaker(nullptr);
  av::RouteLog(nullptr);
  Disconnect();
  StopPump();
}

void FfmpegBackend::SetNoticeSink(NoticeSink* sink) {
  std::lock_guard<std::mutex> lk(sinkMu_);
  sink_ = sink;
}

void FfmpegBackend::Started() { mic::Microphones().Start(); }

void FfmpegBackend::Log(const std::string& line) { Notify(Notice::Kind::Log, line); }

std::string FfmpegBackend::Kind() const { return std::string("FFmpeg ") + av_version_info(); }

int FfmpegBackend::ListScreens(std::vector<_Screen_Window_Info>& out) {
  for (const auto& a : x11::Screens()) {
    _Screen_Window_Info info{};
    info.id = static_cast<int>(a.id);
    CopyName(info.name, a.name);
    out.push_back(info);
  }
  return VORLATIC_OK;
}

int FfmpegBackend::ListWindows(std::vector<_Screen_Window_Info>& out) {
  for (const auto& a : x11::Windows()) {
    if (a.id < kFirstWindowId || a.id > INT32_MAX) continue;
    _Screen_Window_Info info{};
    info.id = static_cast<int>(a.id);
    CopyName(info.name, a.name);
    out.push_back(info);
  }
  return VORLATIC_OK;
}

int FfmpegBackend::ListCameras(std::vector<_Video_Camera_Info>& out) {
  for (const auto& c : VideoNodes()) out.push_back(c);
  return VORLATIC_OK;
}

int FfmpegBackend::ListMicrophones(std::vector<_ZV_Device_Info>& out) {
  int id = 0;
  for (const auto& s : mic::Microphones().Get()) {
    _ZV_Device_Info info{};
    CopyName(info.name, s.description);
    info.id = id++;
    out.push_back(info);
  }
  return VORLATIC_OK;
}

bool FfmpegBackend::HasCamera(int id) {
  std::vector<_Video_Camera_Info> cams = VideoNodes();
  return std::any_of(cams.begin(), cams.end(), [&](const auto& c) { return c.id == id; });
}

std::unique_ptr<CameraControls> FfmpegBackend::OpenCameraControls(int id) {
  return av::OpenV4l2Controls(id);
}

bool FfmpegBackend::HasMicrophone(int id) {
  return id >= 0 && static_cast<size_t>(id) < mic::Microphones().Get().size();
}

std::unique_ptr<av::DeviceCapture> FfmpegBackend::OpenScreen(const Source& source, int fps, int* w,
                                                             int* h) {
  const char* display = std::getenv("DISPLAY");
  int rootW = 0, rootH = 0;
  if (!display || !*display || !x11::RootSize(&rootW, &rootH)) return nullptr;
  _Screen_Capture_Rect r{};
  long window = 0;
  {
    std::lock_guard<std::mutex> lk(pumpMu_);
    r = settings_.area;
  }
  if (source.id >= kFirstWindowId) {
    window = source.id;
  } else if (r.w <= 0 || r.h <= 0) {
    r = source.rect;
    if (r.w <= 0 || r.h <= 0) {
      auto screens = x11::Screens();
      auto it = std::find_if(screens.begin(), screens.end(),
                             [&](const auto& a) { return a.id == source.id; });
      if (it == screens.end()) return nullptr;
      r = {it->x, it->y, it->w, it->h};
    }
  }
  AVDictionary* options = nullptr;
  av_dict_set_int(&options, "framerate", fps, 0);
  av_dict_set(&options, "draw_mouse", "1", 0);
  if (window) {
    av_dict_set_int(&options, "window_id", window, 0);
  } else {
    // Inside the screen, with even sides for the encoder.
    r.x = std::clamp(r.x, 0, rootW - 2);
    r.y = std::clamp(r.y, 0, rootH - 2);
    r.w = std::min(r.w, rootW - r.x) & ~1;
    r.h = std::min(r.h, rootH - r.y) & ~1;
    if (r.w <= 0 || r.h <= 0) {
      av_dict_free(&options);
      return nullptr;
    }
    av_dict_set_int(&options, "grab_x", r.x, 0);
    av_dict_set_int(&options, "grab_y", r.y, 0);
    av_dict_set(&options, "video_size", (std::to_string(r.w) + "x" + std::to_string(r.h)).c_str(),
                0);
  }
  auto capture = std::make_unique<av::DeviceCapture>();
  if (!capture->Open("x11grab", display, &options)) return nullptr;
  *w = r.w;
  *h = r.h;
  return capture;
}

std::unique_ptr<av::DeviceCapture> FfmpegBackend::OpenCamera(const Source& source, int fps) {
  AVDictionary* options = nullptr;
  av_dict_set_int(&options, "framerate", fps, 0);
  if (source.videoWidth > 0 && source.videoHeight > 0)
    av_dict_set(
        &options, "video_size",
        (std::to_string(source.videoWidth) + "x" + std::to_string(source.videoHeight)).c_str(), 0);
  auto capture = std::make_unique<av::DeviceCapture>();
  if (!capture->Open("video4linux2", "/dev/video" + std::to_string(source.id), &options))
    return nullptr;
  return capture;
}

void FfmpegBackend::OpenSoundLocked() {
  if (mic_) mic_->Stop();
  if (system_) system_->Stop();
  mic_.reset();
  system_.reset();
  // The sound goes nowhere but the push: without one the devices stay closed
  // (and the sound server idle). A media file brings its own sound.
  if (!running_ || media_ || !soundWanted_) return;
  auto open = [](const std::string& format,
                 const std::string& name) -> std::unique_ptr<av::DeviceCapture> {
    AVDictionary* options = nullptr;
    av_dict_set_int(&options, "sample_rate", av::kAudioRate, 0);
    av_dict_set_int(&options, "channels", av::kAudioChannels, 0);
    if (format == "pulse") {
      av_dict_set(&options, "fragment_size", "3528", 0);  // 20 ms of sound
      av_dict_set(&options, "stream_name", "Talvenor", 0);
    }
    auto capture = std::make_unique<av::DeviceCapture>();
    if (!capture->Open(format.c_str(), name, &options)) return nullptr;
    capture->Start();
    return capture;
  };
  int mode = settings_.audioMode;
  if (mode == LiveAudioCapture_Microphone || mode == LiveAudioCapture_MicrophoneAndSystemSound) {
    auto mics = mic::Microphones().Get();
    int id = settings_.audioDevice;
    if (id >= 0 && static_cast<size_t>(id) < mics.size())
      mic_ = open(mics[id].format, mics[id].device);
  }
  if (mode == LiveAudioCapture_SystemSound || mode == LiveAudioCapture_MicrophoneAndSystemSound)
    system_ = open("pulse", "@DEFAULT_MONITOR@");
}

void FfmpegBackend::Configure(const CaptureSettings& settings) {
  std::lock_guard<std::mutex> lk(pumpMu_);
  bool soundChanged =
      settings.audioDevice != settings_.audioDevice || settings.audioMode != settings_.audioMode;
  if (settings.controlMode != settings_.controlMode) {
    std::lock_guard<std::mutex> pk(pushMu_);
    if (push_) push_->SetControlMode(settings.controlMode);
  }
  settings_ = settings;
  if (soundChanged) OpenSoundLocked();
  WakePump();  // the picture may change (muted video)
}

void FfmpegBackend::WakePump() {
  {
    std::lock_guard<std::mutex> lk(wakeMu_);
    pumpWake_ = true;
  }
  wakeCv_.notify_all();
}

SourceState FfmpegBackend::Open(const Source& source) {
  StopPump();
  int fps = source.frameRate > 0 ? std::min(source.frameRate, 60) : kDefaultFps;
  int width = source.videoWidth & ~1;
  int height = source.videoHeight & ~1;
  av::FramePtr picture;
  std::unique_ptr<av::MediaReader> media;
  std::unique_ptr<av::DeviceCapture> video;
  switch (source.type) {
    case LiveMediaSrc_Picture:
      if (source.path.empty()) return SourceState::NoData;
      picture = av::LoadPicture(source.path, width, height);
      if (!picture) return SourceState::NoData;
      width = picture->width;
      height = picture->height;
      break;
    case LiveMediaSrc_MediaFile:
      media = std::make_unique<av::MediaReader>();
      if (source.path.empty() || !media->Open(source.path)) return SourceState::NoData;
      if (width <= 0 || height <= 0) {
        width = media->HasVideo() ? (media->width() + 1) & ~1 : kDefaultWidth;
        height = media->HasVideo() ? (media->height() + 1) & ~1 : kDefaultHeight;
      }
      break;
    case LiveMediaSrc_Screen: {
      int w = 0, h = 0;
      video = OpenScreen(source, fps, &w, &h);
      if (!video) return SourceState::NoData;
      if (width <= 0 || height <= 0) {
        // The screen's own size, so that its text stays readable; a larger
        // screen within the share's bound, its aspect kept.
        width = w > 0 ? w : kDefaultWidth;
        height = h > 0 ? h : kDefaultHeight;
        FitWithin(&width, &height, kMaxShareWidth, kMaxShareHeight);
      }
      break;
    }
    case LiveMediaSrc_Camera:
      if (!HasCamera(source.id)) return SourceState::NoDevice;
      video = OpenCamera(source, fps);
      if (!video) return SourceState::NoData;
      if (width <= 0 || height <= 0) {
        width = kDefaultWidth;
        height = kDefaultHeight;
      }
      break;
    default:
      return SourceState::NoData;
  }
  // Black until the first picture comes, and for a file of sound only.
  if (!picture) picture = BlackFrame(width, height);
  if (!picture) return SourceState::NoData;
  if (video) video->Start();
  {
    std::lock_guard<std::mutex> lk(pumpMu_);
    picture_ = std::move(picture);
    media_ = std::move(media);
    video_ = std::move(video);
    live_.reset();
    noDataSent_ = false;
    mediaPath_ = source.path;
    playing_ = media_ != nullptr;
    positionMs_ = 0;
    playingSince_ = SteadyMs();
    seekTo_ = -1;
    running_ = true;
    OpenSoundLocked();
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
  WakePump();
  if (old.joinable()) old.join();
  std::unique_ptr<av::DeviceCapture> video, mic, system;
  {
    std::lock_guard<std::mutex> lk(pumpMu_);
    running_ = false;
    video = std::move(video_);
    mic = std::move(mic_);
    system = std::move(system_);
    media_.reset();
    live_.reset();
  }
  // Outside the lock: a device's reader may take a moment to notice.
  video.reset();
  mic.reset();
  system.reset();
  Preview::Instance().Clear();
}

void FfmpegBackend::Notify(Notice::Kind kind, std::string text) {
  Notice n;
  n.kind = kind;
  n.text = std::move(text);
  Notify(std::move(n));
}

void FfmpegBackend::Notify(Notice notice) {
  std::lock_guard<std::mutex> lk(sinkMu_);
  if (sink_) sink_->Notify(std::move(notice));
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
    media_->TakeSound(planes, samples, settings_.mediaVolume);
    if (media_->Ended()) {
      positionMs_ = position;
      playing_ = false;
      Notify(Notice::Kind::SourceEnded, mediaPath_);
    }
  } else {
    shown = media_->PictureAt(position);
    for (int c = 0; c < av::kAudioChannels; ++c) std::fill(planes[c], planes[c] + samples, 0.0f);
  }
  return shown;
}

void FfmpegBackend::TakeLiveSound(float* const* planes, int samples) {
  if (mic_) {
    mic_->TakeSound(planes, samples);
    // The microphone's own sound is what gets cleaned, before any mixing.
    if (!settings_.noiseSuppression) {
      noise_.reset();
    } else {
      if (!noise_) {
        noise_ = std::make_unique<av::NoiseFilter>();
        if (!noise_->Init()) noise_.reset();
      }
      if (noise_) noise_->Process(planes, samples);
    }
  } else {
    for (int c = 0; c < av::kAudioChannels; ++c) std::fill(planes[c], planes[c] + samples, 0.0f);
  }
  if (!system_) return;
  // Both: the two are mixed, clipped to full scale.
  std::vector<float> left(samples), right(samples);
  float* extra[av::kAudioChannels] = {left.data(), right.data()};
  system_->TakeSound(extra, samples);
  for (int c = 0; c < av::kAudioChannels; ++c)
    for (int i = 0; i < samples; ++i)
      planes[c][i] = std::clamp(planes[c][i] + extra[c][i], -1.0f, 1.0f);
}

const AVFrame* FfmpegBackend::MutePictureLocked() {
  if (!mutePicture_ || mutePicturePath_ != settings_.mutePicture || mutePicture_->width != width_ ||
      mutePicture_->height != height_) {
    mutePicturePath_ = settings_.mutePicture;
    mutePicture_ =
        mutePicturePath_.empty() ? nullptr : av::LoadPicture(mutePicturePath_, width_, height_);
    if (!mutePicture_) mutePicture_ = BlackFrame(width_, height_);
  }
  return mutePicture_.get();
}

void FfmpegBackend::PumpMain() {
  // One tick's sound at most, per channel.
  std::vector<float> left(av::kAudioRate), right(av::kAudioRate);
  float* planes[av::kAudioChannels] = {left.data(), right.data()};
  int64_t start = SteadyMs();
  int64_t samplesSent = 0;
  // The preview keeps the last picture it was given and repaints it itself:
  // a picture that stays the same (a still source, the mute picture) is
  // given once, not every tick. Each change of picture is seen at a tick,
  // the new one made before the old one goes, so an address seen last
  // tick still means the same picture.
  const AVFrame* lastSeen = nullptr;
  bool previewStale = true;
  std::unique_lock<std::mutex> lk(pumpMu_);
  for (int64_t tick = 0; !pumpStop_; ++tick) {
    int64_t due = start + tick * 1000 / fps_;
    auto when = std::chrono::steady_clock::time_point(std::chrono::milliseconds(due));
    if (pumpCv_.wait_until(lk, when, [&] { return pumpStop_; })) break;
    {
      // A wake from here on is kept for the idle wait below.
      std::lock_guard<std::mutex> wk(wakeMu_);
      pumpWake_ = false;
    }
    int64_t now = SteadyMs();
    // Behind by more than a second (a stopped process): no catch-up burst.
    if (now - due > 1000) {
      start = now;
      tick = 0;
      samplesSent = 0;
    }
    int64_t samplesDue = (now - start) * av::kAudioRate / 1000;
    int samples =
        static_cast<int>(std::clamp<int64_t>(samplesDue - samplesSent, 0, av::kAudioRate));
    samplesSent += samples;
    const AVFrame* picture = picture_.get();
    if (media_) {
      const AVFrame* shown = PlayMedia(now, planes, samples);
      if (shown) picture = shown;
    } else {
      TakeLiveSound(planes, samples);
    }
    if (video_) {
      if (av::FramePtr latest = video_->Picture()) live_ = std::move(latest);
      if (live_) picture = live_.get();
      if (!noDataSent_ && now - video_->LastDataMs() > kNoDataMs) {
        noDataSent_ = true;
        Notify(Notice::Kind::SourceNoData, "");
      }
    }
    if (settings_.muteVideo) picture = MutePictureLocked();
    if (settings_.muteAudio)
      for (int c = 0; c < av::kAudioChannels; ++c) std::fill(planes[c], planes[c] + samples, 0.0f);
    if (picture != lastSeen) {
      lastSeen = picture;
      previewStale = true;
    }
    // A preview nobody sees is not made; one that shows is made at its
    // window's size (a window resized gets a new one of a still picture).
    int previewWidth = 0, previewHeight = 0;
    if (picture && Preview::Instance().WantsFrame(&previewWidth, &previewHeight) &&
        (previewStale || !previewFrame_ || previewFrame_->width != previewWidth ||
         previewFrame_->height != previewHeight)) {
      ShowPreview(picture, previewWidth, previewHeight);
      previewStale = false;
    }
    std::shared_ptr<av::PushSession> push;
    {
      std::lock_guard<std::mutex> pk(pushMu_);
      push = push_;
    }
    if (push) {
      // The stream's picture follows the source shown now.
      push->Resize(width_, height_);
      if (picture) push->SendVideo(picture, now);
      if (samples > 0) push->SendAudio(planes, samples);
      continue;
    }
    if (video_ || media_) continue;  // the preview follows the device or the file
    // A still picture without a push: nothing changes until a push starts,
    // the settings change or a preview window wants the picture. The pump
    // sleeps until one of them wakes it and then starts its ticks afresh.
    lk.unlock();
    {
      std::unique_lock<std::mutex> wk(wakeMu_);
      wakeCv_.wait(wk, [&] { return pumpWake_; });
    }
    lk.lock();
    start = SteadyMs();
    tick = -1;
    samplesSent = 0;
  }
}

void FfmpegBackend::ShowPreview(const AVFrame* picture, int width, int height) {
  // One conversion, straight to the window's small size: the full-size one
  // is the encoder's alone. A thumbnail needs no finer filter than this.
  previewScaler_.reset(
      sws_getCachedContext(previewScaler_.release(), picture->width, picture->height,
                           static_cast<AVPixelFormat>(picture->format), width, height,
                           AV_PIX_FMT_BGRA, SWS_FAST_BILINEAR, nullptr, nullptr, nullptr));
  if (!previewScaler_) return;
  if (!previewFrame_ || previewFrame_->width != width || previewFrame_->height != height) {
    previewFrame_.reset(av_frame_alloc());
    if (!previewFrame_) return;
    previewFrame_->format = AV_PIX_FMT_BGRA;
    previewFrame_->width = width;
    previewFrame_->height = height;
    if (av_frame_get_buffer(previewFrame_.get(), 0) < 0) {
      previewFrame_.reset();
      return;
    }
  }
  sws_scale(previewScaler_.get(), picture->data, picture->linesize, 0, picture->height,
            previewFrame_->data, previewFrame_->linesize);
  Preview::Instance().Offer(previewFrame_->data[0], width, height, previewFrame_->linesize[0]);
}

long long FfmpegBackend::MediaDurationMs(const std::string& path) {
  av::InputPtr input = av::OpenLocalInput(path, nullptr);
  if (!input || input->duration == AV_NOPTS_VALUE || input->duration < 0) return -1;
  return input->duration / (AV_TIME_BASE / 1000);
}

void FfmpegBackend::WantSound(bool wanted) {
  std::lock_guard<std::mutex> lk(pumpMu_);
  if (wanted == soundWanted_) return;
  soundWanted_ = wanted;
  OpenSoundLocked();
}

PushOutcome FfmpegBackend::Connect(const std::string& url) {
  // A reconnect keeps the sound devices open.
  DropPush();
  av::SetSecrets(SecretPieces(url));
  av::PushConfig config;
  config.url = url;
  {
    std::lock_guard<std::mutex> lk(pumpMu_);
    config.width = width_;
    config.height = height_;
    config.fps = fps_;
    config.controlMode = settings_.controlMode;
  }
  config.videoBitrate = bitrate_;
  config.connectTimeoutMs = connectTimeoutMs_;
  config.stats = queueStats_;
  PushOutcome outcome;
  outcome.reported = true;
  {
    std::lock_guard<std::mutex> lk(pushMu_);
    outcome.session = ++session_;
  }
  // The encoders are made outside the lock: the pump goes on meanwhile.
  auto push =
      std::make_shared<av::PushSession>(config, outcome.session, static_cast<NoticeSink*>(this));
  if (!push->Start()) {
    // No encoder: a failed connect all the same, reported at once.
    WantSound(false);
    outcome.reported = false;
    outcome.code = AVERROR_ENCODER_NOT_FOUND;
    return outcome;
  }
  // The devices open before the push takes its first sound.
  WantSound(true);
  {
    std::lock_guard<std::mutex> lk(pushMu_);
    push_ = std::move(push);
  }
  WakePump();
  return outcome;
}

void FfmpegBackend::DropPush() {
  std::shared_ptr<av::PushSession> push;
  {
    std::lock_guard<std::mutex> lk(pushMu_);
    push = std::move(push_);
  }
  if (push) push->Stop();
}

void FfmpegBackend::Disconnect() {
  DropPush();
  WantSound(false);
}

void FfmpegBackend::HoldWriter(bool held) {
  std::lock_guard<std::mutex> lk(pushMu_);
  if (push_) push_->Hold(held);
}

void FfmpegBackend::ResetQueueStats() {
  queueStats_->peakBytes = 0;
  queueStats_->peakDelayMs = 0;
  queueStats_->lost = 0;
  queueStats_->maxBytes = 0;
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
