#include "engine.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "frame_maker.h"
#include "vorlatic_control.h"
#include "winbase/clock.h"
#include "winuser.h"

namespace vorlatic {
namespace {
// How long the engine thread sleeps with nothing scheduled; it wakes earlier
// whenever something is queued.
constexpr uint64_t kIdleWaitMs = 3600 * 1000;

// The engine's lock (already held through `engine`) and the notices' lock,
// taken and released together in that order.
struct EngineAndNoticeLock {
  std::unique_lock<std::mutex>& engine;
  std::mutex& notices;
  void lock() {
    engine.lock();
    notices.lock();
  }
  void unlock() {
    notices.unlock();
    engine.unlock();
  }
};
}  // namespace

Engine::~Engine() {
  Uninit();
  // The machine outlives this engine: nothing of it may reach here any more.
  std::lock_guard<std::mutex> lk(mu_);
  if (backend_) backend_->SetNoticeSink(nullptr);
}

void Engine::QueueLocked(Step step) {
  steps_.push_back(std::move(step));
  wake_ = true;
  cv_.notify_all();
}

void Engine::QueueCallLocked(std::function<void(Backend&)> call) {
  QueueLocked([call = std::move(call)](Backend& b) -> std::function<void()> {
    call(b);
    return {};
  });
}

void Engine::RunStepsLocked(std::unique_lock<std::mutex>& lk) {
  cv_.wait(lk, [&] { return !stepsBusy_; });
  stepsBusy_ = true;
  while (!steps_.empty()) {
    Step step = std::move(steps_.front());
    steps_.pop_front();
    Backend* backend = backend_;
    lk.unlock();
    std::function<void()> apply = step(*backend);
    lk.lock();
    if (apply) apply();
  }
  stepsBusy_ = false;
  cv_.notify_all();
}

void Engine::SetBackend(Backend* backend) {
  std::lock_guard<std::mutex> lk(mu_);
  if (initialised_ || !backend) return;
  if (backend_) backend_->SetNoticeSink(nullptr);
  backend_ = backend;
  backendNotices_ = backend->SendsNotices();
  backend_->SetNoticeSink(this);
  std::lock_guard<std::mutex> nk(noticeMu_);
  notices_.clear();
}

void Engine::Notify(Notice notice) {
  {
    std::lock_guard<std::mutex> lk(noticeMu_);
    // A flood of log lines must not grow without bound.
    if (notices_.size() >= EventDispatcher::kCapacity) return;
    notices_.push_back(std::move(notice));
  }
  cv_.notify_all();
}

void Engine::TakeNoticesLocked() {
  std::deque<Notice> taken;
  {
    std::lock_guard<std::mutex> lk(noticeMu_);
    taken.swap(notices_);
  }
  for (Notice& n : taken) {
    switch (n.kind) {
      case Notice::Kind::Connected:
        if (!AwaitingConnectLocked() || n.session != pushSession_) break;
        push_ = PushState::Connected;
        nextBandAt_ = winbase::Clock::NowMs() + kBandIntervalMs;
        LogLocked("vorlatic: push connected");
        EmitLocked(Event::Plain(0));
        break;
      case Notice::Kind::ConnectFailed:
        if (!AwaitingConnectLocked() || n.session != pushSession_) break;
        QueueCallLocked([](Backend& b) { b.Disconnect(); });
        push_ = PushState::Idle;
        url_.clear();
        EmitLocked(Event::WithCode(1, n.code));
        break;
      case Notice::Kind::Closed:
      case Notice::Kind::Lost:
        // The link that was up ended (the receiver went away, the network
        // broke) or cannot carry the stream: the push goes on over a fresh
        // connection, from an empty queue; its outcome follows as 0 or 1.
        if (n.session != pushSession_) break;
        ReconnectLocked(n.code, n.kind == Notice::Kind::Lost
                                    ? "vorlatic: push cannot keep up, reconnecting"
                                    : "vorlatic: push link ended, reconnecting");
        break;
      case Notice::Kind::SourceEnded:
        if (!mediaRunning_ || source_.type != LiveMediaSrc_MediaFile) break;
        playing_ = false;
        ended_ = true;
        EmitLocked(Event::WithText(6, source_.path));
        break;
      case Notice::Kind::SourceNoData:
        if (mediaRunning_) EmitLocked(Event::Plain(10));
        break;
      case Notice::Kind::Log:
        LogLocked(n.text.c_str());
        break;
    }
  }
}

int Engine::Init() {
  std::lock_guard<std::mutex> lk(mu_);
  if (initialised_) return VORLATIC_OK;
  initialised_ = true;
  backend_->Started();
  uint64_t gen = ++generation_;
  thread_ = std::thread([this, gen] { ThreadMain(gen); });
  return VORLATIC_OK;
}

void Engine::Uninit() {
  std::thread old;
  {
    std::lock_guard<std::mutex> lk(mu_);
    if (initialised_) {
      StopPushLocked(false);
      if (mediaRunning_) StopMediaLocked();
      initialised_ = false;
      ++generation_;
      old = std::move(thread_);
    }
  }
  cv_.notify_all();
  if (old.joinable()) {
    // Called from inside a callback on the engine thread: that thread ends by
    // itself once the callback returns.
    if (old.get_id() == std::this_thread::get_id())
      old.detach();
    else
      old.join();
  }
  {
    // What the thread left, or all of it when called from inside a callback:
    // the devices and the link are released before Uninit returns.
    std::unique_lock<std::mutex> lk(mu_);
    RunStepsLocked(lk);
  }
  dispatcher_.SetCallback(nullptr);
  dispatcher_.Clear();
}

void Engine::Emit(Event event) {
  {
    std::lock_guard<std::mutex> lk(mu_);
    EmitLocked(std::move(event));
  }
  AfterCall();
}

void Engine::EmitLocked(Event event) {
  dispatcher_.Enqueue(std::move(event));
  wake_ = true;
  cv_.notify_all();
}

void Engine::LogLocked(const char* text) { EmitLocked(Event::WithText(5, text)); }

void Engine::AfterCall() {
  std::unique_lock<std::mutex> lk(mu_);
  // Without an engine thread that runs them (before Init, or with
  // synchronous events) the machine's steps run here.
  if (!synchronous_ && thread_.joinable()) return;
  RunStepsLocked(lk);
  bool sync = synchronous_;
  lk.unlock();
  if (sync) dispatcher_.DeliverPending();
}

int Engine::OpenSourceLocked(const _liveMediaSrc_info& info) {
  if (info.srcType < LiveMediaSrc_Screen || info.srcType > LiveMediaSrc_Picture) {
    EmitLocked(Event::Plain(10));
    return VORLATIC_E_INVALID_ARGUMENT;
  }
  Source s;
  s.type = info.srcType;
  s.id = info.srcId;
  s.flag = info.srcFlag;
  s.rect = {info.x, info.y, info.w, info.h};
  s.videoWidth = info.videoWidth;
  s.videoHeight = info.videoHeight;
  s.frameRate = info.frameRate;
  // A path beyond the bound is not cut (that would name another file): it
  // opens nothing.
  if (info.filePath && strnlen(info.filePath, kMaxPathBytes + 1) <= kMaxPathBytes)
    s.path = info.filePath;
  source_ = s;
  mediaRunning_ = true;
  silent_ = false;
  nextFrameAt_ = 0;
  noDataAt_ = 0;
  durationMs_ = -1;
  positionMs_ = 0;
  // A media file plays from the moment it is asked for; a pause asked for
  // while it opens reaches the machine after the open.
  playing_ = s.type == LiveMediaSrc_MediaFile;
  playingSince_ = winbase::Clock::NowMs();
  ended_ = false;
  uint64_t seq = ++sourceSeq_;
  uint64_t pipeline = pipelineSeq_;
  QueueLocked([this, s, seq, pipeline](Backend& b) -> std::function<void()> {
    SourceState state = b.Open(s);
    long long duration = -1;
    bool opened = state == SourceState::Delivering || state == SourceState::Silent;
    if (opened && s.type == LiveMediaSrc_MediaFile) duration = b.MediaDurationMs(s.path);
    return [this, seq, pipeline, s, state, duration] {
      OpenedLocked(seq, pipeline, s, state, duration);
    };
  });
  return VORLATIC_OK;
}

void Engine::OpenedLocked(uint64_t seq, uint64_t pipeline, const Source& s, SourceState state,
                          long long durationMs) {
  // The pipeline stopped while the source opened: nothing to tell.
  if (pipeline != pipelineSeq_) return;
  char line[96];
  std::snprintf(line, sizeof(line), "vorlatic: source type %d opened, state %d", s.type,
                static_cast<int>(state));
  LogLocked(line);
  // Only the source asked for last sets the pipeline's state; each one that
  // cannot deliver is told all the same.
  if (seq == sourceSeq_) {
    uint64_t now = winbase::Clock::NowMs();
    silent_ = state == SourceState::Silent;
    // Made-up frames stand in for a machine that draws none: the real one
    // paints the windows with what the viewers get.
    nextFrameAt_ = backend_->Kind() == "scripted" ? std::max<uint64_t>(now, 1) : 0;
    if (silent_) noDataAt_ = std::max<uint64_t>(now + control::kNoDataWaitMs, 1);
    durationMs_ = durationMs;
    if (state == SourceState::NoDevice || state == SourceState::NoData) playing_ = false;
  }
  if (state == SourceState::NoDevice) EmitLocked(Event::Plain(8));
  if (state == SourceState::NoData) EmitLocked(Event::Plain(10));
}

int Engine::Call(const std::function<int()>& body) {
  int rc;
  {
    std::lock_guard<std::mutex> lk(mu_);
    rc = body();
  }
  AfterCall();
  return rc;
}

int Engine::StartMedia(const _liveMediaSrc_info& info) {
  return Call([&] {
    if (!initialised_) return int(VORLATIC_E_NOT_INITIALISED);
    return OpenSourceLocked(info);
  });
}

int Engine::SwitchSource(const _liveMediaSrc_info& info) {
  return Call([&] {
    if (!initialised_) return int(VORLATIC_E_NOT_INITIALISED);
    if (!mediaRunning_) return int(VORLATIC_E_NOT_RUNNING);
    return OpenSourceLocked(info);
  });
}

int Engine::StopMedia() {
  return Call([&] {
    if (!initialised_) return int(VORLATIC_E_NOT_INITIALISED);
    if (!mediaRunning_) return int(VORLATIC_E_NOT_RUNNING);
    StopMediaLocked();
    return int(VORLATIC_OK);
  });
}

void Engine::StopMediaLocked() {
  // Without frames there is nothing to push.
  StopPushLocked(false);
  QueueCallLocked([](Backend& b) { b.CloseSource(); });
  mediaRunning_ = false;
  ++pipelineSeq_;
  nextFrameAt_ = 0;
  ClearFramesLocked();
  noDataAt_ = 0;
  playing_ = false;
}

int Engine::StartPush(const char* url) {
  int rc = VORLATIC_OK;
  {
    std::lock_guard<std::mutex> lk(mu_);
    size_t len = url ? strnlen(url, kMaxUrlBytes + 1) : 0;
    std::string u = url ? std::string(url, std::min(len, kMaxUrlBytes)) : std::string();
    bool rtmp = u.rfind("rtmp://", 0) == 0 || u.rfind("rtmps://", 0) == 0;
    if (!initialised_) {
      rc = VORLATIC_E_NOT_INITIALISED;
    } else if (len == 0 || len > kMaxUrlBytes || !rtmp) {
      rc = VORLATIC_E_BAD_URL;
    } else if (!mediaRunning_) {
      rc = VORLATIC_E_NOT_RUNNING;
    }
    if (rc != VORLATIC_OK) {
      char line[64];
      std::snprintf(line, sizeof(line), "vorlatic: push refused, code %d", rc);
      LogLocked(line);
      EmitLocked(rc == VORLATIC_E_NOT_RUNNING ? Event::Plain(10) : Event::WithCode(1, rc));
    } else {
      // A new push replaces the one running, without a close event.
      StopPushLocked(false);
      url_ = std::move(u);
      push_ = PushState::Connecting;
      ConnectLocked();
      LogLocked("vorlatic: push connecting");
    }
  }
  AfterCall();
  return rc;
}

void Engine::ConnectLocked() {
  uint64_t attempt = ++pushAttempt_;
  pending_ = PushOutcome{};
  pushSession_ = 0;
  connectAt_ = UINT64_MAX;  // known once the machine has begun the connect
  uint64_t askedAt = winbase::Clock::NowMs();
  QueueLocked([this, attempt, askedAt, url = url_,
               bitrate = bitrate_](Backend& b) -> std::function<void()> {
    b.SetVideoBitrate(bitrate);
    PushOutcome outcome = b.Connect(url);
    return [this, attempt, askedAt, outcome] {
      // Stopped or replaced meanwhile: a later step disconnects it.
      if (attempt != pushAttempt_ || !AwaitingConnectLocked()) return;
      pending_ = outcome;
      pushSession_ = outcome.session;
      // A reported outcome has no time of its own: its notice brings it.
      connectAt_ = outcome.reported ? UINT64_MAX : askedAt + outcome.delayMs;
    };
  });
}

bool Engine::AwaitingConnectLocked() const {
  return push_ == PushState::Connecting || push_ == PushState::Reconnecting;
}

void Engine::StopPushLocked(bool announce) {
  if (push_ == PushState::Idle) return;
  QueueCallLocked([](Backend& b) { b.Disconnect(); });
  connectAt_ = UINT64_MAX;
  bool wasUp = push_ == PushState::Connected || push_ == PushState::Reconnecting;
  push_ = PushState::Idle;
  url_.clear();
  if (announce && wasUp) EmitLocked(Event::Plain(2));
}

int Engine::StopPush() {
  return Call([&] {
    if (!initialised_) return int(VORLATIC_E_NOT_INITIALISED);
    StopPushLocked(true);
    return int(VORLATIC_OK);
  });
}

long long Engine::MediaPositionLocked(uint64_t now) const {
  if (!playing_) return positionMs_;
  return positionMs_ + static_cast<long long>(now - playingSince_);
}

int Engine::PlayPause() {
  return Call([&] { return PlayPauseLocked(); });
}

int Engine::PlayPauseLocked() {
  if (!initialised_) return VORLATIC_E_NOT_INITIALISED;
  if (!mediaRunning_ || source_.type != LiveMediaSrc_MediaFile) return VORLATIC_E_NOT_A_MEDIA_FILE;
  uint64_t now = winbase::Clock::NowMs();
  if (playing_) {
    positionMs_ = MediaPositionLocked(now);
    playing_ = false;
  } else {
    if (ended_) {
      positionMs_ = 0;  // playing an ended file starts it over
      QueueCallLocked([](Backend& b) { b.SeekMs(0); });
    }
    ended_ = false;
    playing_ = true;
    playingSince_ = now;
  }
  QueueCallLocked([playing = playing_](Backend& b) { b.SetPlaying(playing); });
  return VORLATIC_OK;
}

int Engine::Seek(unsigned percent) {
  return Call([&] { return SeekLocked(percent); });
}

int Engine::SeekLocked(unsigned percent) {
  if (!initialised_) return VORLATIC_E_NOT_INITIALISED;
  if (percent > 100) return VORLATIC_E_INVALID_ARGUMENT;
  if (!mediaRunning_ || source_.type != LiveMediaSrc_MediaFile) return VORLATIC_E_NOT_A_MEDIA_FILE;
  if (durationMs_ < 0) return VORLATIC_E_UNKNOWN_DURATION;
  positionMs_ = durationMs_ * percent / 100;
  playingSince_ = winbase::Clock::NowMs();
  QueueCallLocked([at = positionMs_](Backend& b) { b.SeekMs(at); });
  // Seeking into an ended file plays it on from there; a paused one stays paused.
  if (ended_) {
    playing_ = true;
    QueueCallLocked([](Backend& b) { b.SetPlaying(true); });
  }
  ended_ = false;
  return VORLATIC_OK;
}

void Engine::Configure(const CaptureSettings& settings) {
  {
    std::lock_guard<std::mutex> lk(mu_);
    QueueCallLocked([settings](Backend& b) { b.Configure(settings); });
  }
  AfterCall();
}

int Engine::SetBitrate(int bitrate) {
  std::lock_guard<std::mutex> lk(mu_);
  if (bitrate <= 0) return VORLATIC_E_INVALID_ARGUMENT;
  bitrate_ = bitrate;
  return VORLATIC_OK;
}

void Engine::LosePush(int code) {
  {
    std::lock_guard<std::mutex> lk(mu_);
    if (push_ != PushState::Connected) return;
    push_ = PushState::Reconnecting;
    connectAt_ = UINT64_MAX;  // until RestorePush
    EmitLocked(Event::WithCode(3, code));
  }
  AfterCall();
}

void Engine::RestorePush() {
  {
    std::lock_guard<std::mutex> lk(mu_);
    if (push_ != PushState::Reconnecting) return;
    push_ = PushState::Connected;
    nextBandAt_ = winbase::Clock::NowMs() + kBandIntervalMs;
    EmitLocked(Event::Plain(0));
  }
  AfterCall();
}

void Engine::ClosePush(int code) {
  {
    std::lock_guard<std::mutex> lk(mu_);
    ReconnectLocked(code, "vorlatic: push link ended, reconnecting");
  }
  AfterCall();
}

void Engine::ReconnectLocked(int code, const char* why) {
  if (push_ != PushState::Connected) return;
  push_ = PushState::Reconnecting;
  LogLocked(why);
  EmitLocked(Event::WithCode(3, code));
  ConnectLocked();
}

void Engine::ProcessDueLocked(uint64_t now) {
  TakeNoticesLocked();
  if (AwaitingConnectLocked() && now >= connectAt_) {
    if (pending_.code == 0) {
      push_ = PushState::Connected;
      nextBandAt_ = connectAt_ + kBandIntervalMs;
      LogLocked("vorlatic: push connected");
      EmitLocked(Event::Plain(0));
    } else {
      push_ = PushState::Idle;
      url_.clear();
      EmitLocked(Event::WithCode(1, pending_.code));
    }
  }
  if (push_ == PushState::Connected) {
    // One report per elapsed second; a long jump of the clock is not replayed whole.
    for (int i = 0; now >= nextBandAt_; ++i) {
      if (i < kMaxBandCatchUp) {
        int bps = 0, delay = 0;
        backend_->NetBand(&bps, &delay);
        EmitLocked(Event::WithPair(7, bps, delay));
      }
      nextBandAt_ += kBandIntervalMs;
    }
  }
  // A real machine tells the end of a file itself.
  if (!backendNotices_ && mediaRunning_ && playing_ && durationMs_ >= 0 &&
      MediaPositionLocked(now) >= durationMs_) {
    playing_ = false;
    ended_ = true;
    positionMs_ = durationMs_;
    EmitLocked(Event::WithText(6, source_.path));
  }
  if (mediaRunning_ && noDataAt_ != 0 && now >= noDataAt_) {
    noDataAt_ = 0;
    EmitLocked(Event::Plain(10));
  }
  // Only the latest frame: a long jump of the clock does not replay the ones between.
  if (mediaRunning_ && nextFrameAt_ != 0 && now >= nextFrameAt_) {
    FrameLocked();
    nextFrameAt_ = now + FrameIntervalMs(source_);
  }
}

void Engine::FrameLocked() {
  FrameTargets t = CurrentFrameTargets(source_.type);
  std::vector<HWND> targets;
  for (HWND h : {t.display, t.preview})
    if (h && IsWindow(h)) targets.push_back(h);
  // A window no longer a target keeps nothing of this engine's.
  for (HWND old : drawn_)
    if (std::find(targets.begin(), targets.end(), old) == targets.end()) PresentFrame(old, nullptr);
  drawn_ = targets;
  if (targets.empty()) return;
  MadeFrame f = MakeFrame(source_, silent_, frameNo_++, CurrentMutePicture());
  for (HWND h : targets) PresentFrame(h, &f);
}

void Engine::ClearFramesLocked() {
  for (HWND h : drawn_) PresentFrame(h, nullptr);
  drawn_.clear();
}

uint64_t Engine::NextDeadlineLocked(uint64_t now) const {
  uint64_t next = now + kIdleWaitMs;
  if (AwaitingConnectLocked()) next = std::min(next, connectAt_);
  if (push_ == PushState::Connected) next = std::min(next, nextBandAt_);
  if (!backendNotices_ && mediaRunning_ && playing_ && durationMs_ >= 0)
    next = std::min(next, now + static_cast<uint64_t>(std::max<long long>(
                                    0, durationMs_ - MediaPositionLocked(now))));
  if (mediaRunning_ && noDataAt_ != 0) next = std::min(next, noDataAt_);
  if (mediaRunning_ && nextFrameAt_ != 0) next = std::min(next, nextFrameAt_);
  return next;
}

void Engine::ThreadMain(uint64_t generation) {
  std::unique_lock<std::mutex> lk(mu_);
  while (generation_ == generation) {
    // A settle request counts as served only by a pass that started after it,
    // so it sees the clock the requester saw.
    uint64_t asked = settleAsked_;
    if (!synchronous_) {
      RunStepsLocked(lk);
      if (generation_ != generation) break;
      ProcessDueLocked(winbase::Clock::NowMs());
      lk.unlock();
      dispatcher_.DeliverPending();
      lk.lock();
      if (generation_ != generation) break;
      if (!dispatcher_.Empty() || !steps_.empty()) continue;
    }
    settleDone_ = asked;
    cv_.notify_all();
    wake_ = false;
    uint64_t deadline = synchronous_ ? winbase::Clock::NowMs() + kIdleWaitMs
                                     : NextDeadlineLocked(winbase::Clock::NowMs());
    // The wait releases both locks at once: a notice queued after the check
    // below finds the thread asleep and wakes it.
    EngineAndNoticeLock both{lk, noticeMu_};
    noticeMu_.lock();
    winbase::Clock::WaitUntil(cv_, both, deadline, [&] {
      if (wake_ || generation_ != generation || settleAsked_ != asked) return true;
      if (synchronous_) return false;  // notices wait for the next call or Settle
      return !steps_.empty() || !notices_.empty();
    });
    noticeMu_.unlock();
  }
}

void Engine::SetSynchronous(bool on) {
  {
    std::lock_guard<std::mutex> lk(mu_);
    synchronous_ = on;
    wake_ = true;
  }
  cv_.notify_all();
  Settle();
}

void Engine::Settle() {
  std::unique_lock<std::mutex> lk(mu_);
  if (synchronous_ || !thread_.joinable()) {
    RunStepsLocked(lk);
    ProcessDueLocked(winbase::Clock::NowMs());
    lk.unlock();
    dispatcher_.DeliverPending();
    return;
  }
  uint64_t target = ++settleAsked_;
  cv_.notify_all();
  cv_.wait(lk, [&] { return settleDone_ >= target || !initialised_; });
}

bool Engine::IsPushing() {
  std::lock_guard<std::mutex> lk(mu_);
  return push_ != PushState::Idle;
}

bool Engine::IsMediaRunning() {
  std::lock_guard<std::mutex> lk(mu_);
  return mediaRunning_;
}

}  // namespace vorlatic
