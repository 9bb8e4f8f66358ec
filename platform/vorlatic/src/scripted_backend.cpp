/*
 * Plays a machine whose devices, file traits, push outcomes and network figures are lists and
 * values in memory: the setters fill them and the engine's queries read them back. One mutex
 * guards this state and each method locks it for itself, so a method holding it must not call
 * another that locks. Opening a source passes a hold point, then turns the matching device or file
 * into a state. Camera settings go through a small object that keeps only a camera id and name and
 * asks the machine anew on each call.
 */
#include "scripted_backend.h"

#include <cstring>

#include "media_probe.h"
#include "winbase/paths.h"

namespace vorlatic {
namespace {

// Names are cut to the record's 256 bytes, NUL included.
void CopyName(char (&dst)[256], const std::string& src) {
  size_t n = std::min(src.size(), sizeof(dst) - 1);
  std::memcpy(dst, src.data(), n);
  // Zeroes the whole tail, so the text always ends: "Screen 1" leaves 248 zero bytes, a 300-byte
  // name is cut to 255 and leaves one.
  std::memset(dst + n, 0, sizeof(dst) - n);
}

// Works for any record with `id` and a 256-byte `name`. Records are appended, so what `out`
// already holds stays.
template <class Record>
void Fill(const std::vector<control::Device>& devices, std::vector<Record>& out) {
  for (const auto& d : devices) {
    Record r{};
    r.id = d.id;
    CopyName(r.name, d.name);
    out.push_back(r);
  }
}

// The pointer leads into the list itself: use it only while the lock is held, since a setter
// replaces the list. Of devices sharing an id, the first is found.
const control::Device* Find(const std::vector<control::Device>& v, int id) {
  for (const auto& d : v)
    if (d.id == id) return &d;
  return nullptr;
}

// A camera's settings as the scripted machine keeps them.
class ScriptedCameraControls : public CameraControls {
 public:
  ScriptedCameraControls(ScriptedBackend& machine, int id, std::string name)
      : machine_(machine), id_(id), name_(std::move(name)) {}
  // The name is a copy from the time of opening; a later SetCameras does not change it.
  std::string Name() const override { return name_; }
  std::vector<CameraControl> List() override { return machine_.CameraControlsOf(id_); }
  bool Set(uint32_t id, int value) override { return machine_.SetCameraControl(id_, id, value); }

 private:
  ScriptedBackend& machine_;
  int id_;
  std::string name_;
};

bool Takes(const CameraControl& c, int value) {
  switch (c.type) {
    case CameraControl::Type::Boolean:
      return value == 0 || value == 1;
    case CameraControl::Type::Menu:
      // Only listed entries count, not the range they span: a menu of 0 and 2 refuses 1.
      for (const auto& entry : c.menu)
        if (entry.first == value) return true;
      return false;
    default:
      return value >= c.minimum && value <= c.maximum;
  }
}

SourceState StateOf(const control::Device* d) {
  if (!d) return SourceState::NoData;
  return d->silent ? SourceState::Silent : SourceState::Delivering;
}

}  // namespace

void ScriptedBackend::Reset() {
  std::lock_guard<std::mutex> lk(mu_);
  screens_ = {{0, "Screen 1", false}};
  windows_.clear();
  cameras_ = {{0, "Camera 1", false, control::SampleCameraControls()}};
  microphones_ = {{0, "Microphone 1", false}};
  silentFiles_.clear();
  durations_.clear();
  outcomes_.clear();
  bitsPerSecond_ = 800000;
  delayMs_ = 40;
}

void ScriptedBackend::SetScreens(std::vector<control::Device> v) {
  std::lock_guard<std::mutex> lk(mu_);
  screens_ = std::move(v);
}
void ScriptedBackend::SetWindows(std::vector<control::Device> v) {
  std::lock_guard<std::mutex> lk(mu_);
  windows_ = std::move(v);
}
void ScriptedBackend::SetCameras(std::vector<control::Device> v) {
  std::lock_guard<std::mutex> lk(mu_);
  // Replaces the controls along with the cameras, so values set earlier through SetCameraControl
  // are gone.
  cameras_ = std::move(v);
}
void ScriptedBackend::SetMicrophones(std::vector<control::Device> v) {
  std::lock_guard<std::mutex> lk(mu_);
  microphones_ = std::move(v);
}
void ScriptedBackend::SetSilentFile(const std::string& path) {
  std::lock_guard<std::mutex> lk(mu_);
  // Matched later as exact text: another spelling of the same path is another file.
  silentFiles_.insert(path);
}
void ScriptedBackend::SetMediaDuration(const std::string& path, int seconds) {
  std::lock_guard<std::mutex> lk(mu_);
  // Widened before multiplying: 3,000,000 seconds make 3,000,000,000 ms, more than a 32-bit int
  // holds.
  durations_[path] = static_cast<long long>(seconds) * 1000;
}
void ScriptedBackend::QueuePushOutcome(PushOutcome outcome) {
  std::lock_guard<std::mutex> lk(mu_);
  outcomes_.push_back(outcome);
}
void ScriptedBackend::SetNetBand(int bitsPerSecond, int delayMs) {
  std::lock_guard<std::mutex> lk(mu_);
  bitsPerSecond_ = bitsPerSecond;
  delayMs_ = delayMs;
}

int ScriptedBackend::ListScreens(std::vector<_Screen_Window_Info>& out) {
  std::lock_guard<std::mutex> lk(mu_);
  Fill(screens_, out);
  return VORLATIC_OK;
}
int ScriptedBackend::ListWindows(std::vector<_Screen_Window_Info>& out) {
  std::lock_guard<std::mutex> lk(mu_);
  Fill(windows_, out);
  return VORLATIC_OK;
}
int ScriptedBackend::ListCameras(std::vector<_Video_Camera_Info>& out) {
  std::lock_guard<std::mutex> lk(mu_);
  Fill(cameras_, out);
  return VORLATIC_OK;
}
int ScriptedBackend::ListMicrophones(std::vector<_ZV_Device_Info>& out) {
  std::lock_guard<std::mutex> lk(mu_);
  Fill(microphones_, out);
  return VORLATIC_OK;
}
bool ScriptedBackend::HasCamera(int id) {
  std::lock_guard<std::mutex> lk(mu_);
  return Find(cameras_, id) != nullptr;
}
std::unique_ptr<CameraControls> ScriptedBackend::OpenCameraControls(int id) {
  std::lock_guard<std::mutex> lk(mu_);
  const control::Device* d = Find(cameras_, id);
  if (!d) return nullptr;
  return std::make_unique<ScriptedCameraControls>(*this, id, d->name);
}

std::vector<CameraControl> ScriptedBackend::CameraControlsOf(int id) {
  std::lock_guard<std::mutex> lk(mu_);
  const control::Device* d = Find(cameras_, id);
  return d ? d->controls : std::vector<CameraControl>{};
}

bool ScriptedBackend::SetCameraControl(int camera, uint32_t control, int value) {
  std::lock_guard<std::mutex> lk(mu_);
  for (auto& d : cameras_) {
    if (d.id != camera) continue;
    for (CameraControl& c : d.controls) {
      if (c.id != control) continue;
      // A refused value leaves the control at its old one.
      if (!Takes(c, value)) return false;
      c.value = value;
      return true;
    }
  }
  return false;
}

bool ScriptedBackend::HasMicrophone(int id) {
  std::lock_guard<std::mutex> lk(mu_);
  return Find(microphones_, id) != nullptr;
}

SourceState ScriptedBackend::Open(const Source& source) {
  // Passed before the lock is taken, so setters and listings still work while a thread is held
  // here.
  open_.Pass();
  switch (source.type) {
    case LiveMediaSrc_Screen: {
      std::lock_guard<std::mutex> lk(mu_);
      const control::Device* d = Find(screens_, source.id);
      // Screens and windows share one id space here, and screens come first: screen 0 hides a
      // window 0.
      return StateOf(d ? d : Find(windows_, source.id));
    }
    case LiveMediaSrc_Camera: {
      std::lock_guard<std::mutex> lk(mu_);
      const control::Device* d = Find(cameras_, source.id);
      // A missing camera is told apart from a silent one, whereas a missing screen or window gives
      // NoData.
      return d ? StateOf(d) : SourceState::NoDevice;
    }
    case LiveMediaSrc_MediaFile:
    case LiveMediaSrc_Picture: {
      // The file must exist on disk even when scripted as silent; otherwise the answer is NoData.
      if (source.path.empty() || !PathFileExistsA(source.path.c_str())) return SourceState::NoData;
      // Decode the picture outside the lock: it may be large.
      if (source.type == LiveMediaSrc_Picture && !IsDecodablePicture(source.path))
        return SourceState::NoData;
      std::lock_guard<std::mutex> lk(mu_);
      return silentFiles_.count(source.path) ? SourceState::Silent : SourceState::Delivering;
    }
    default:
      return SourceState::NoData;
  }
}

long long ScriptedBackend::MediaDurationMs(const std::string& path) {
  long long fromHeader = ProbeMediaDurationMs(path);
  // The header wins over a scripted duration, and a length of 0 counts as told. The file is probed
  // before the lock is taken.
  if (fromHeader >= 0) return fromHeader;
  std::lock_guard<std::mutex> lk(mu_);
  auto it = durations_.find(path);
  return it == durations_.end() ? -1 : it->second;
}

PushOutcome ScriptedBackend::Connect(const std::string& /*url*/) {
  std::lock_guard<std::mutex> lk(mu_);
  // Each queued outcome serves one attempt: with two queued, the third gets the default.
  if (outcomes_.empty()) return PushOutcome{};
  PushOutcome o = outcomes_.front();
  outcomes_.pop_front();
  return o;
}

void ScriptedBackend::NetBand(int* bitsPerSecond, int* delayMs) {
  // Both figures are read under one lock, so they come from the same SetNetBand call.
  std::lock_guard<std::mutex> lk(mu_);
  *bitsPerSecond = bitsPerSecond_;
  *delayMs = delayMs_;
}

}  // namespace vorlatic
