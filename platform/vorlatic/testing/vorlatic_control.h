#pragma once
// Test control of the scriptable engine: what the machine has, what each call
// answers, how a push goes, and when events are delivered. Not part of the
// engine's interface: only test binaries that link the engine's objects see it.
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "../src/camera_controls.h"

namespace vorlatic::control {

struct Device {
  int id = 0;
  std::string name;
  // Opens but never delivers a frame: event 10 follows after the no-data wait.
  bool silent = false;
  // A camera's settings, as its driver would offer them; none for the others.
  std::vector<CameraControl> controls{};
};

// What the default camera offers: brightness and contrast (sliders),
// backlight compensation (a check box) and the power line frequency (a list).
std::vector<CameraControl> SampleCameraControls();
// The settings of camera `id` as they are now; empty without that camera.
std::vector<CameraControl> CameraControlsOf(int id);

struct Call {
  std::string function;           // engine function name
  std::string args;               // its arguments, as text
  const void* pointer = nullptr;  // the pointer argument, when there is one (window, path)
};

// Milliseconds of clock time a silent source is given before event 10.
constexpr uint64_t kNoDataWaitMs = 3000;

// Shuts the engine down and restores the default machine: one screen, no
// windows, one camera (with the sample settings), one microphone, no forced results, an empty
// journal, pushes that connect at once, events on the engine thread, and the stored settings
// (windows, muting, audio, capture area) as at load.
void Reset();

// Shuts the engine down and puts it on the real machine (FFmpeg capture,
// encoding and RTMP push), with the given connect time-out of a push and the
// stored settings as at load. Reset goes back to the scripted one.
void UseRealMachine(int connectTimeoutMs = 10000);

void SetScreens(std::vector<Device> screens);
void SetWindows(std::vector<Device> windows);
void SetCameras(std::vector<Device> cameras);
void SetMicrophones(std::vector<Device> microphones);
// A media file or picture that opens but delivers nothing.
void SetSilentFile(const std::string& path);
// Duration for a media file whose header does not tell it.
void SetMediaDuration(const std::string& path, int seconds);

// The named engine function returns `code` without acting (the call is still
// journalled). Forced results stay until Reset.
void SetResult(const std::string& function, int code);

// Outcome of the next push attempts, in order: code 0 connects (event 0),
// any other fails with it (event 1), after `delayMs` of clock time. Without a
// queued outcome a push connects at once.
void QueuePushOutcome(int code, uint64_t delayMs);
// Values of event 7 while connected.
void SetNetBand(int bitsPerSecond, int delayMs);
// A connected push loses its link (event 3 with code) and gets it back
// (event 0); or its link ends (event 3 with code), and the engine connects
// anew with the next queued outcome.
void LosePush(int code);
void RestorePush();
void ClosePush(int code);

// The real machine's push writes nothing while held, as over a stalled
// network; capture and encoding go on.
void HoldPushWriter(bool held);

// The real machine's push queues since UseRealMachine: their highest marks,
// the sessions ended by an overflowing queue, and the byte bound of the
// latest one.
struct PushQueueMarks {
  int64_t peakBytes = 0;
  int64_t peakDelayMs = 0;
  int lost = 0;
  int64_t maxBytes = 0;
};
PushQueueMarks PushQueue();
// The queue delay beyond which a push's link counts as lost.
int64_t PushLostDelayMs();

// Steps of the machine a test can hold, as a slow device or network would:
// opening a source and disconnecting a push on the scripted machine, listing
// the microphones on the real one. While held, whoever reaches the step
// waits there. Reset releases them all.
enum class Step { Open, Disconnect, ListMicrophones };
void Hold(Step step, bool held);
// True once a thread waits at the held step; false when none came within
// the bound.
bool WaitUntilHeld(Step step, std::chrono::milliseconds bound);
// Returns once the real machine's microphone list is made: no listing asked
// for (by the engine's start or a device notice) or under way.
void WaitForDeviceLists();

// Whether an event callback is installed.
bool CallbackInstalled();

// Queues a raw event whose payload pointer is delivered unchanged.
void EmitEvent(int event, void* payload);

// With synchronous events the engine thread stays idle: events and due timers
// are delivered on the calling thread, by each engine call and by Settle.
void SetSynchronousEvents(bool on);
// Returns once every event queued and every timer due at the current clock
// reading has been delivered.
void Settle();

std::vector<Call> Journal();
void ClearJournal();

// Frames the engine has presented to a window since the last Reset.
uint64_t FramesPresented(const void* window);

bool IsPushing();
bool IsMediaRunning();

}  // namespace vorlatic::control
