#pragma once
// The real machine: sources decoded and captured with FFmpeg, a frame pump
// that paces them, and the push over RTMP.
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "av_util.h"
#include "backend.h"
#include "device_capture.h"
#include "media_reader.h"
#include "push_session.h"

namespace vorlatic {

class FfmpegBackend : public Backend, private NoticeSink {
 public:
  FfmpegBackend();
  ~FfmpegBackend() override;

  std::string Kind() const override;
  int ListScreens(std::vector<_Screen_Window_Info>& out) override;
  int ListWindows(std::vector<_Screen_Window_Info>& out) override;
  int ListCameras(std::vector<_Video_Camera_Info>& out) override;
  int ListMicrophones(std::vector<_ZV_Device_Info>& out) override;
  bool HasCamera(int id) override;
  std::unique_ptr<CameraControls> OpenCameraControls(int id) override;
  bool HasMicrophone(int id) override;
  SourceState Open(const Source& source) override;
  long long MediaDurationMs(const std::string& path) override;
  PushOutcome Connect(const std::string& url) override;
  void Disconnect() override;
  void NetBand(int* bitsPerSecond, int* delayMs) override;
  void SetNoticeSink(NoticeSink* sink) override;
  bool SendsNotices() const override { return true; }
  void Started() override;
  void CloseSource() override;
  void SetVideoBitrate(int bitsPerSecond) override { bitrate_ = bitsPerSecond; }
  void Configure(const CaptureSettings& settings) override;
  void SetPlaying(bool playing) override;
  void SeekMs(long long positionMs) override;

  // Holds the running push's writer as a stalled network would (tests only).
  void HoldWriter(bool held);
  // The highest marks of the push queues since the last reset.
  const av::QueueStats& QueueStats() const { return *queueStats_; }
  void ResetQueueStats();

  // Connect time-out of a push; TALVENOR_PUSH_CONNECT_TIMEOUT_MS sets it.
  void SetConnectTimeoutMs(int ms) { connectTimeoutMs_ = ms; }

  // Default format of a source that names none.
  static constexpr int kDefaultWidth = 1280;
  static constexpr int kDefaultHeight = 720;
  static constexpr int kDefaultFps = 15;
  // A live device that delivers nothing for this long is reported (event 10).
  static constexpr int64_t kNoDataMs = 3000;
  // Screen ids below this are screens; window ids are the X server's, above it.
  static constexpr long kFirstWindowId = 1024;
  // The largest picture a screen share is sent at; a larger screen is scaled
  // down to it with its aspect kept.
  static constexpr int kMaxShareWidth = 1920;
  static constexpr int kMaxShareHeight = 1080;

 private:
  std::unique_ptr<av::DeviceCapture> OpenScreen(const Source& source, int fps, int* w, int* h);
  std::unique_ptr<av::DeviceCapture> OpenCamera(const Source& source, int fps);
  // The sound capture the settings ask for while a push wants sound (null:
  // silence).
  void OpenSoundLocked();
  // Opens or closes the sound capture as a push starts or ends.
  void WantSound(bool wanted);
  // Stops and forgets the push session, leaving the sound capture as it is.
  void DropPush();
  void StartPump(int width, int height, int fps);
  // Ends the pump's idle wait: a push started, the settings changed, a
  // preview window wants a picture, or the pump stops.
  void WakePump();
  void StopPump();
  void PumpMain();
  // One tick of a media file: the picture and sound due now.
  const AVFrame* PlayMedia(int64_t now, float* const* planes, int samples);
  // The sound of a live source: microphone, system sound or both, or silence.
  void TakeLiveSound(float* const* planes, int samples);
  const AVFrame* MutePictureLocked();
  // Converts the picture to BGRA at the preview windows' size and hands it over.
  void ShowPreview(const AVFrame* picture, int width, int height);
  void Log(const std::string& line);
  void Notify(Notice::Kind kind, std::string text);
  // Notices of the push sessions pass here, to whichever sink is set now.
  void Notify(Notice notice) override;

  std::mutex sinkMu_;
  NoticeSink* sink_ = nullptr;

  // The current source, made by Open and read by the pump.
  std::mutex pumpMu_;
  std::condition_variable pumpCv_;
  bool pumpStop_ = false;
  bool running_ = false;
  bool soundWanted_ = false;  // a push is connecting or up
  std::thread pump_;
  CaptureSettings settings_;
  av::FramePtr picture_;  // a picture source; black for the others until they deliver
  std::unique_ptr<av::MediaReader> media_;
  std::unique_ptr<av::DeviceCapture> video_;
  std::unique_ptr<av::DeviceCapture> mic_;
  std::unique_ptr<av::DeviceCapture> system_;
  av::FramePtr live_;                       // the latest picture of the live device
  std::unique_ptr<av::NoiseFilter> noise_;  // while noise suppression is on
  bool noDataSent_ = false;
  av::FramePtr mutePicture_;
  std::string mutePicturePath_;
  std::string mediaPath_;
  bool playing_ = false;
  int64_t positionMs_ = 0;  // of the media file when playback last started or paused
  int64_t playingSince_ = 0;
  int64_t seekTo_ = -1;
  av::SwsPtr previewScaler_;
  av::FramePtr previewFrame_;
  int width_ = kDefaultWidth;
  int height_ = kDefaultHeight;
  int fps_ = kDefaultFps;

  // The pump's idle wait; never held while anything else is taken.
  std::mutex wakeMu_;
  std::condition_variable wakeCv_;
  bool pumpWake_ = false;

  std::mutex pushMu_;
  std::shared_ptr<av::PushSession> push_;
  uint64_t session_ = 0;
  std::shared_ptr<av::QueueStats> queueStats_ = std::make_shared<av::QueueStats>();
  std::atomic<int> bitrate_{800000};
  std::atomic<int> connectTimeoutMs_{10000};
};

// Scales *width x *height down into maxWidth x maxHeight with its aspect
// kept, to even sides; a size within it stays as it is.
void FitWithin(int* width, int* height, int maxWidth, int maxHeight);

// The machine the program runs on.
FfmpegBackend& RealBackend();

}  // namespace vorlatic
