/*
 * Lets a test drive the engine from outside: it picks the scripted or the real machine, sets what
 * the scripted one answers, injects events and link failures, and reads back what happened. The
 * functions forward to the shared engine, backends, journal and microphone watch. Reset and
 * UseRealMachine each stop the engine before choosing its machine, so a test starts with one of
 * them and initialises the engine afterwards.
 */
#include "engine.h"
#include "ffmpeg/ffmpeg_backend.h"
#include "ffmpeg/microphone_watch.h"
#include "frame_maker.h"
#include "journal.h"
#include "scripted_backend.h"
#include "vorlatic_control.h"

namespace vorlatic {
ScriptedBackend& TheBackend();
Engine& TheEngine();
void ResetSettings();
}  // namespace vorlatic

namespace vorlatic::control {

namespace {

HoldPoint& HoldPointOf(Step step) {
  switch (step) {
    case Step::Open:
      return TheBackend().openHold();
    case Step::Disconnect:
      return TheBackend().disconnectHold();
    case Step::ListMicrophones:
      break;
  }
  return mic::Microphones().hold();
}

// Comes first in Reset and UseRealMachine: Uninit joins the engine thread and runs the queued
// steps, so a step still held would keep it from returning.
void ReleaseAll() {
  for (Step s : {Step::Open, Step::Disconnect, Step::ListMicrophones}) HoldPointOf(s).Hold(false);
}

}  // namespace

void Reset() {
  ReleaseAll();
  TheEngine().Uninit();
  TheEngine().SetSynchronous(false);
  // Works only after Uninit, because the engine ignores a new backend while it is initialised.
  TheEngine().SetBackend(&TheBackend());
  TheBackend().Reset();
  ResetSettings();
  TheJournal().Clear(true);
  ForgetFrameCounts();
}

// The scripted backend is not reset here, so its lists and queued answers stay until Reset.
void UseRealMachine(int connectTimeoutMs) {
  ReleaseAll();
  TheEngine().Uninit();
  RealBackend().ResetQueueStats();
  TheEngine().SetSynchronous(false);
  RealBackend().SetConnectTimeoutMs(connectTimeoutMs);
  TheEngine().SetBackend(&RealBackend());
  ResetSettings();
  TheJournal().Clear(true);
  ForgetFrameCounts();
}

uint64_t FramesPresented(const void* window) {
  // The qualified name reaches the outer function; unqualified, this would call itself.
  return vorlatic::FramesPresented(static_cast<HWND>(const_cast<void*>(window)));
}

void SetScreens(std::vector<Device> v) { TheBackend().SetScreens(std::move(v)); }
void SetWindows(std::vector<Device> v) { TheBackend().SetWindows(std::move(v)); }
void SetCameras(std::vector<Device> v) { TheBackend().SetCameras(std::move(v)); }

// Covers the three control types and a range that starts below zero; the dialog shows it as two
// sliders, a check box and a drop-down list.
std::vector<CameraControl> SampleCameraControls() {
  // The ids and names of a UVC camera's own controls.
  CameraControl brightness{0x00980900, CameraControl::Type::Integer, "Brightness", -64, 64, 1, 0, 0,
                           {}};
  CameraControl contrast{0x00980901, CameraControl::Type::Integer, "Contrast", 0, 95, 1, 32, 32,
                         {}};
  CameraControl backlight{
      0x0098091c, CameraControl::Type::Boolean, "Backlight Compensation", 0, 1, 1, 0, 0, {}};
  CameraControl powerLine{0x00980918,
                          CameraControl::Type::Menu,
                          "Power Line Frequency",
                          0,
                          2,
                          1,
                          1,
                          1,
                          {{0, "Disabled"}, {1, "50 Hz"}, {2, "60 Hz"}}};
  return {brightness, contrast, backlight, powerLine};
}

std::vector<CameraControl> CameraControlsOf(int id) { return TheBackend().CameraControlsOf(id); }
void SetMicrophones(std::vector<Device> v) { TheBackend().SetMicrophones(std::move(v)); }
void SetSilentFile(const std::string& path) { TheBackend().SetSilentFile(path); }
void SetMediaDuration(const std::string& path, int seconds) {
  TheBackend().SetMediaDuration(path, seconds);
}
void SetResult(const std::string& function, int code) { TheJournal().Force(function, code); }
void QueuePushOutcome(int code, uint64_t delayMs) {
  // `reported` stays false, so the engine times the outcome itself: a connect asked for at 1000
  // with a delay of 500 comes due at 1500.
  TheBackend().QueuePushOutcome(PushOutcome{code, delayMs});
}
void SetNetBand(int bitsPerSecond, int delayMs) { TheBackend().SetNetBand(bitsPerSecond, delayMs); }
// The push then waits for RestorePush, whereas ClosePush starts a new connect at once. Both do
// nothing unless the push is connected.
void LosePush(int code) { TheEngine().LosePush(code); }
void RestorePush() { TheEngine().RestorePush(); }
void ClosePush(int code) { TheEngine().ClosePush(code); }
void EmitEvent(int event, void* payload) { TheEngine().Emit(Event::WithRaw(event, payload)); }
void HoldPushWriter(bool held) { RealBackend().HoldWriter(held); }
PushQueueMarks PushQueue() {
  // The marks are loaded one after another, so during a push they need not belong to the same
  // instant.
  const av::QueueStats& s = RealBackend().QueueStats();
  return {s.peakBytes.load(), s.peakDelayMs.load(), s.lost.load(), s.maxBytes.load()};
}
int64_t PushLostDelayMs() { return av::PushSession::kLostQueueDelayMs; }
void Hold(Step step, bool held) { HoldPointOf(step).Hold(held); }
bool WaitUntilHeld(Step step, std::chrono::milliseconds bound) {
  return HoldPointOf(step).WaitForWaiter(bound);
}
void WaitForDeviceLists() { mic::Microphones().WaitIdle(); }
bool CallbackInstalled() { return TheEngine().HasCallback(); }
void SetSynchronousEvents(bool on) { TheEngine().SetSynchronous(on); }
// With an engine thread and synchronous events off, this waits for a pass that began after the
// request; otherwise the work runs on the caller's thread.
void Settle() { TheEngine().Settle(); }
std::vector<Call> Journal() { return TheJournal().Calls(); }
void ClearJournal() { TheJournal().Clear(false); }
// Also true while the push is still connecting or reconnecting.
bool IsPushing() { return TheEngine().IsPushing(); }
bool IsMediaRunning() { return TheEngine().IsMediaRunning(); }

}  // namespace vorlatic::control
