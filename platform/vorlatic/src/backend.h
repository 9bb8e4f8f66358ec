#pragma once
// The machine-facing half of the engine: devices, sources and the push link.
// The engine (threads, event delivery, source switching, timing) drives it and
// never knows whether the frames are real; the scripted backend answers from a
// test script, a real backend from capture devices and an RTMP connection.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Vorlatic.h"
#include "camera_controls.h"

namespace vorlatic {

struct Source {
  int type = 0;
  int id = 0;
  bool flag = false;
  _Screen_Capture_Rect rect{};
  int videoWidth = 0;
  int videoHeight = 0;
  int frameRate = 0;
  std::string path;  // our own copy of the caller's path
};

enum class SourceState {
  Delivering,  // frames flow
  Silent,      // opened, but no frame arrives
  NoDevice,    // the camera is not there
  NoData,      // nothing can be read from it
};

struct PushOutcome {
  int code = 0;  // 0 connects, else the failure code
  uint64_t delayMs = 0;
  // A real connection: the outcome comes later as a notice of this session.
  bool reported = false;
  uint64_t session = 0;
};

// What a real machine tells the engine by itself, from its own threads.
struct Notice {
  enum class Kind {
    Connected,      // the push of `session` is up
    ConnectFailed,  // it did not come up: `code`
    Closed,         // it was up and the link ended: `code`
    Lost,           // it was up but the link cannot carry the stream: `code`
    SourceEnded,    // the media file `text` played to its end
    SourceNoData,   // the source stopped delivering
    Log,            // a log line `text`, already free of the push address
  };
  Kind kind = Kind::Log;
  uint64_t session = 0;
  int code = 0;
  std::string text;
};

// What the caller set about capture, whether or not a source runs.
struct CaptureSettings {
  _Screen_Capture_Rect area{};  // screen capture rectangle; empty: the source's
  int audioDevice = 0;
  int audioMode = LiveAudioCapture_Microphone;
  bool muteVideo = false;
  bool muteAudio = false;
  std::string mutePicture;
  float mediaVolume = 1.0f;  // the media file's sound
  bool noiseSuppression = false;
  // `_liveMediaControlMode`: how the video encoder trades picture for rate.
  int controlMode = LiveMediaControl_Standard;
};

class NoticeSink {
 public:
  virtual ~NoticeSink() = default;
  // Called on any thread; must not block on the engine's own lock.
  virtual void Notify(Notice notice) = 0;
};

// The engine calls a backend from one thread at a time, in the order the
// caller asked; the calls that open, close or connect may take as long as a
// device or the network needs and never run under the engine's lock. The
// lists and checks are answered on the caller's thread and must not wait.
class Backend {
 public:
  virtual ~Backend() = default;
  // What the version text says the machine is.
  virtual std::string Kind() const = 0;
  virtual int ListScreens(std::vector<_Screen_Window_Info>& out) = 0;
  virtual int ListWindows(std::vector<_Screen_Window_Info>& out) = 0;
  virtual int ListCameras(std::vector<_Video_Camera_Info>& out) = 0;
  virtual int ListMicrophones(std::vector<_ZV_Device_Info>& out) = 0;
  virtual bool HasCamera(int id) = 0;
  // The settings of camera `id`, null when there is no such camera. Answered
  // on the caller's thread; the controls may change while the camera runs.
  virtual std::unique_ptr<CameraControls> OpenCameraControls(int /*id*/) { return nullptr; }
  virtual bool HasMicrophone(int id) = 0;
  virtual SourceState Open(const Source& source) = 0;
  // Duration of a media file in milliseconds, -1 when unknown.
  virtual long long MediaDurationMs(const std::string& path) = 0;
  // Starts connecting to the push URL; the outcome comes due after its delay.
  virtual PushOutcome Connect(const std::string& url) = 0;
  virtual void Disconnect() = 0;
  // Current upload rate and delay of a connected push.
  virtual void NetBand(int* bitsPerSecond, int* delayMs) = 0;

  // A real machine: where its notices go, and whether it sends any (the
  // engine then watches for them); the source is released when the media
  // pipeline stops.
  virtual void SetNoticeSink(NoticeSink* /*sink*/) {}
  virtual bool SendsNotices() const { return false; }
  // The engine started: a machine may begin what its lists need.
  virtual void Started() {}
  virtual void CloseSource() {}
  // The video bit rate of the next push, in bits per second.
  virtual void SetVideoBitrate(int /*bitsPerSecond*/) {}
  virtual void Configure(const CaptureSettings& /*settings*/) {}
  // Playback of a media-file source: pause or play on, and a jump.
  virtual void SetPlaying(bool /*playing*/) {}
  virtual void SeekMs(long long /*positionMs*/) {}
};

}  // namespace vorlatic
