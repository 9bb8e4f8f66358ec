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
}  // namespace

Engine::~Engine() { Uninit(); }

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
        if (push_ != PushState::Connecting || n.session != pushSession_) break;
        push_ = PushState::Connected;
        nextBandAt_ = winbase::Clock::NowMs() + kBandIntervalMs;
        LogLocked("vorlatic: push connected");
        EmitLocked(Event::Plain(0));
        break;
      case Notice::Kind::ConnectFailed:
        if (push_ != PushState::Connecting || n.session != pushSession_) break;
        backend_->Disconnect();
        push_ = PushState::Idle;
        url_.clear();
        EmitLocked(Event::WithCode(1, n.code));
        break;
      case Notice::Kind::Closed:
        if (push_ == PushState::Idle || n.session != pushSession_) break;
        StopPushLocked(true);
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
      if (mediaRunning_) backend_->CloseSource();
      mediaRunning_ = false;
      nextFrameAt_ = 0;
      ClearFramesLocked();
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
  bool sync;
  {
    std::lock_guard<std::mutex> lk(mu_);
    sync = synchronous_;
  }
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
  SourceState state = backend_->Open(s);
  uint64_t now = winbase::Clock::NowMs();
  source_ = s;
  mediaRunning_ = true;
  silent_ = state == SourceState::Silent;
  // Made-up frames stand in for a machine that draws none: the real one
  // paints the windows with what the viewers get.
  nextFrameAt_ = backend_->Kind() == "scripted" ? std::max<uint64_t>(now, 1) : 0;
  noDataAt_ = 0;
  durationMs_ = -1;
  positionMs_ = 0;
  playing_ = false;
  ended_ = false;
  char line[96];
  std::snprintf(line, sizeof(line), "vorlatic: source type %d opened, state %d", s.type,
                static_cast<int>(state));
  LogLocked(line);
  switch (state) {
    case SourceState::Delivering:
      break;
    case SourceState::Silent:
      noDataAt_ = std::max<uint64_t>(now + control::kNoDataWaitMs, 1);
      break;
    case SourceState::NoDevice:
      EmitLocked(Event::Plain(8));
      return VORLATIC_E_NO_DEVICE;
    case SourceState::NoData:
      EmitLocked(Event::Plain(10));
      return VORLATIC_E_SOURCE_UNAVAILABLE;
  }
  if (s.type == LiveMediaSrc_MediaFile) {
    durationMs_ = backend_->MediaDurationMs(s.path);
    playing_ = true;
    playingSince_ = now;
  }
  return VORLATIC_OK;
}

int Engine::StartMedia(const _liveMediaSrc_info& info) {
  int rc;
  {
    std::lock_guard<std::mutex> lk(mu_);
    if (!initialised_) return VORLATIC_E_NOT_INITIALISED;
    rc = OpenSourceLocked(info);
  }
  AfterCall();
  return rc;
}

int Engine::SwitchSource(const _liveMediaSrc_info& info) {
  int rc;
  {
    std::lock_guard<std::mutex> lk(mu_);
    if (!initialised_) return VORLATIC_E_NOT_INITIALISED;
    if (!mediaRunning_) return VORLATIC_E_NOT_RUNNING;
    rc = OpenSourceLocked(info);
  }
  AfterCall();
  return rc;
}

int Engine::StopMedia() {
  std::lock_guard<std::mutex> lk(mu_);
  if (!initialised_) return VORLATIC_E_NOT_INITIALISED;
  if (!mediaRunning_) return VORLATIC_E_NOT_RUNNING;
  // Without frames there is nothing to push.
  StopPushLocked(false);
  backend_->CloseSource();
  mediaRunning_ = false;
  nextFrameAt_ = 0;
  ClearFramesLocked();
  noDataAt_ = 0;
  playing_ = false;
  return VORLATIC_OK;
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
      backend_->SetVideoBitrate(bitrate_);
      pending_ = backend_->Connect(url_);
      pushSession_ = pending_.session;
      // A reported outcome has no time of its own: its notice brings it.
      connectAt_ = pending_.reported ? UINT64_MAX : winbase::Clock::NowMs() + pending_.delayMs;
      push_ = PushState::Connecting;
      LogLocked("vorlatic: push connecting");
    }
  }
  AfterCall();
  return rc;
}

void Engine::StopPushLocked(bool announce) {
  if (push_ == PushState::Idle) return;
  backend_->Disconnect();
  bool wasUp = push_ == PushState::Connected || push_ == PushState::Reconnecting;
  push_ = PushState::Idle;
  url_.clear();
  if (announce && wasUp) EmitLocked(Event::Plain(2));
}

int Engine::StopPush() {
  {
    std::lock_guard<std::mutex> lk(mu_);
    if (!initialised_) return VORLATIC_E_NOT_INITIALISED;
    StopPushLocked(true);
  }
  AfterCall();
  return VORLATIC_OK;
}

long long Engine::MediaPositionLocked(uint64_t now) const {
  if (!playing_) return positionMs_;
  return positionMs_ + static_cast<long long>(now - playingSince_);
}

int Engine::PlayPause() {
  std::lock_guard<std::mutex> lk(mu_);
  if (!initialised_) return VORLATIC_E_NOT_INITIALISED;
  if (!mediaRunning_ || source_.type != LiveMediaSrc_MediaFile) return VORLATIC_E_NOT_A_MEDIA_FILE;
  uint64_t now = winbase::Clock::NowMs();
  if (playing_) {
    positionMs_ = MediaPositionLocked(now);
    playing_ = false;
  } else {
    if (ended_) {
      positionMs_ = 0;  // playing an ended file starts it over
      backend_->SeekMs(0);
    }
    ended_ = false;
    playing_ = true;
    playingSince_ = now;
  }
  backend_->SetPlaying(playing_);
  wake_ = true;
  cv_.notify_all();
  return VORLATIC_OK;
}

int Engine::Seek(unsigned percent) {
  std::lock_guard<std::mutex> lk(mu_);
  if (!initialised_) return VORLATIC_E_NOT_INITIALISED;
  if (percent > 100) return VORLATIC_E_INVALID_ARGUMENT;
  if (!mediaRunning_ || source_.type != LiveMediaSrc_MediaFile) return VORLATIC_E_NOT_A_MEDIA_FILE;
  if (durationMs_ < 0) return VORLATIC_E_UNKNOWN_DURATION;
  positionMs_ = durationMs_ * percent / 100;
  playingSince_ = winbase::Clock::NowMs();
  backend_->SeekMs(positionMs_);
  // Seeking into an ended file plays it on from there; a paused one stays paused.
  if (ended_) {
    playing_ = true;
    backend_->SetPlaying(true);
  }
  ended_ = false;
  wake_ = true;
  cv_.notify_all();
  return VORLATIC_OK;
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

void Engine::ClosePush() {
  {
    std::lock_guard<std::mutex> lk(mu_);
    StopPushLocked(true);
  }
  AfterCall();
}

void Engine::ProcessDueLocked(uint64_t now) {
  TakeNoticesLocked();
  if (push_ == PushState::Connecting && now >= connectAt_) {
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
  if (push_ == PushState::Connecting) next = std::min(next, connectAt_);
  if (push_ == PushState::Connected) next = std::min(next, nextBandAt_);
  if (!backendNotices_ && mediaRunning_ && playing_ && durationMs_ >= 0)
    next = std::min(next, now + static_cast<uint64_t>(std::max<long long>(
                                    0, durationMs_ - MediaPositionLocked(now))));
  if (backendNotices_) next = std::min(next, now + kNoticePollMs);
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
      ProcessDueLocked(winbase::Clock::NowMs());
      lk.unlock();
      dispatcher_.DeliverPending();
      lk.lock();
      if (generation_ != generation) break;
      if (!dispatcher_.Empty()) continue;
    }
    settleDone_ = asked;
    cv_.notify_all();
    wake_ = false;
    uint64_t deadline = synchronous_ ? winbase::Clock::NowMs() + kIdleWaitMs
                                     : NextDeadlineLocked(winbase::Clock::NowMs());
    winbase::Clock::WaitUntil(cv_, lk, deadline, [&] {
      if (wake_ || generation_ != generation || settleAsked_ != asked) return true;
      if (synchronous_) return false;  // notices wait for the next call or Settle
      std::lock_guard<std::mutex> nk(noticeMu_);
      return !notices_.empty();
    });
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
