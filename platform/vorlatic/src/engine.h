#pragma once
// The engine's control flow: lifecycle, the engine thread, the media pipeline
// with its current source, the push session and the timed events (network
// band once a second, end of a media file, a silent source). Everything the
// machine does is asked of the backend: what may wait on a device or the
// network (opening and closing sources, connecting and disconnecting the
// push, capture settings) runs as a step on the engine thread, in the order
// asked, so a caller returns at once and learns the outcome from the events.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "backend.h"
#include "event_dispatcher.h"

namespace vorlatic {

class Engine : private NoticeSink {
 public:
  explicit Engine(Backend* backend) { SetBackend(backend); }
  ~Engine() override;

  // Chooses the machine; only while the engine is not initialised.
  void SetBackend(Backend* backend);
  Backend& backend() { return *backend_; }

  int Init();
  void Uninit();
  void SetCallback(zvlive_event_cb callback) { dispatcher_.SetCallback(callback); }

  int StartMedia(const _liveMediaSrc_info& info);
  int SwitchSource(const _liveMediaSrc_info& info);
  int StopMedia();
  int StartPush(const char* url);
  int StopPush();

  int PlayPause();
  int Seek(unsigned percent);
  int SetBitrate(int bitrate);
  // Hands the capture settings to the machine.
  void Configure(const CaptureSettings& settings);

  // Scripted link changes of a connected push.
  void LosePush(int code);
  void RestorePush();
  void ClosePush(int code);

  void Emit(Event event);
  void SetSynchronous(bool on);
  void Settle();
  bool IsPushing();
  bool IsMediaRunning();
  bool HasCallback() { return dispatcher_.HasCallback(); }

  // Upload rate and push URL bounds.
  static constexpr uint64_t kBandIntervalMs = 1000;
  static constexpr size_t kMaxUrlBytes = 4096;
  static constexpr size_t kMaxPathBytes = 4096;
  static constexpr int kMaxBandCatchUp = 10;

 private:
  enum class PushState { Idle, Connecting, Connected, Reconnecting };

  // A step of the machine: runs without the engine's lock and returns what
  // then applies under it (may be empty).
  using Step = std::function<std::function<void()>(Backend&)>;
  void QueueLocked(Step step);
  // Runs the queued steps in order; one thread at a time runs them.
  void RunStepsLocked(std::unique_lock<std::mutex>& lk);
  void QueueCallLocked(std::function<void(Backend&)> call);
  // Runs `body` under the lock, then what it queued when no engine thread
  // does; its result.
  int Call(const std::function<int()>& body);
  int PlayPauseLocked();
  int SeekLocked(unsigned percent);

  void Notify(Notice notice) override;
  void TakeNoticesLocked();
  void EmitLocked(Event event);
  void LogLocked(const char* text);
  int OpenSourceLocked(const _liveMediaSrc_info& info);
  void OpenedLocked(uint64_t seq, uint64_t pipeline, const Source& s, SourceState state,
                    long long durationMs);
  // Starts a connect of the push to url_; its outcome applies once the
  // machine has begun it.
  void ConnectLocked();
  // A connected push's link is gone: event 3 with `code`, then a fresh
  // connection.
  void ReconnectLocked(int code, const char* why);
  bool AwaitingConnectLocked() const;
  void StopPushLocked(bool announce);
  void StopMediaLocked();
  void ProcessDueLocked(uint64_t now);
  uint64_t NextDeadlineLocked(uint64_t now) const;
  long long MediaPositionLocked(uint64_t now) const;
  // Delivers what the last call queued when events are synchronous.
  void AfterCall();
  // Makes the frame now due and presents it; clears the windows drawn into.
  void FrameLocked();
  void ClearFramesLocked();
  void ThreadMain(uint64_t generation);

  Backend* backend_ = nullptr;
  bool backendNotices_ = false;
  EventDispatcher dispatcher_;

  // Notices of a real machine wait here under their own lock: the machine's
  // threads never take the engine's lock, so the engine may stop them while
  // holding it. The engine thread holds both while it looks for work and
  // goes to sleep, so a notice that arrives meanwhile wakes it.
  std::mutex noticeMu_;
  std::deque<Notice> notices_;

  std::mutex mu_;
  std::condition_variable_any cv_;
  bool initialised_ = false;
  bool synchronous_ = false;
  uint64_t generation_ = 0;  // bumped by Uninit: the thread of an older generation ends
  std::thread thread_;
  bool wake_ = false;
  uint64_t settleAsked_ = 0;
  uint64_t settleDone_ = 0;
  std::deque<Step> steps_;
  bool stepsBusy_ = false;

  bool mediaRunning_ = false;
  uint64_t sourceSeq_ = 0;    // bumped by each source asked for
  uint64_t pipelineSeq_ = 0;  // bumped when the pipeline stops
  Source source_;
  uint64_t noDataAt_ = 0;  // 0: no silent source waiting
  long long durationMs_ = -1;
  long long positionMs_ = 0;  // position when playback last started or paused
  uint64_t playingSince_ = 0;
  bool playing_ = false;
  bool ended_ = false;
  int bitrate_ = 800000;
  bool silent_ = false;
  uint64_t nextFrameAt_ = 0;
  uint64_t frameNo_ = 0;
  std::vector<HWND> drawn_;

  PushState push_ = PushState::Idle;
  std::string url_;  // kept for reconnects; never written to a log line
  PushOutcome pending_;
  uint64_t pushAttempt_ = 0;  // bumped by each connect asked for
  uint64_t pushSession_ = 0;  // the session a reported outcome belongs to
  uint64_t connectAt_ = 0;
  uint64_t nextBandAt_ = 0;
};

}  // namespace vorlatic
