#pragma once
// The backend of the scriptable engine: a machine made of lists a test sets.
#include <deque>
#include <map>
#include <mutex>
#include <set>

#include "backend.h"
#include "hold_point.h"
#include "vorlatic_control.h"

namespace vorlatic {

class ScriptedBackend : public Backend {
 public:
  ScriptedBackend() { Reset(); }
  void Reset();

  void SetScreens(std::vector<control::Device> v);
  void SetWindows(std::vector<control::Device> v);
  void SetCameras(std::vector<control::Device> v);
  void SetMicrophones(std::vector<control::Device> v);
  void SetSilentFile(const std::string& path);
  void SetMediaDuration(const std::string& path, int seconds);
  void QueuePushOutcome(PushOutcome outcome);
  void SetNetBand(int bitsPerSecond, int delayMs);

  std::string Kind() const override { return "scripted"; }
  int ListScreens(std::vector<_Screen_Window_Info>& out) override;
  int ListWindows(std::vector<_Screen_Window_Info>& out) override;
  int ListCameras(std::vector<_Video_Camera_Info>& out) override;
  int ListMicrophones(std::vector<_ZV_Device_Info>& out) override;
  bool HasCamera(int id) override;
  std::unique_ptr<CameraControls> OpenCameraControls(int id) override;
  std::vector<CameraControl> CameraControlsOf(int id);
  // False for a value the control cannot take, as a driver refuses it.
  bool SetCameraControl(int camera, uint32_t control, int value);
  bool HasMicrophone(int id) override;
  SourceState Open(const Source& source) override;
  long long MediaDurationMs(const std::string& path) override;
  PushOutcome Connect(const std::string& url) override;
  void Disconnect() override { disconnect_.Pass(); }
  void NetBand(int* bitsPerSecond, int* delayMs) override;

  // Where a test holds the machine, as a slow device or network would.
  HoldPoint& openHold() { return open_; }
  HoldPoint& disconnectHold() { return disconnect_; }

 private:
  std::mutex mu_;
  std::vector<control::Device> screens_, windows_, cameras_, microphones_;
  std::set<std::string> silentFiles_;
  std::map<std::string, long long> durations_;
  std::deque<PushOutcome> outcomes_;
  int bitsPerSecond_ = 0;
  int delayMs_ = 0;
  HoldPoint open_;
  HoldPoint disconnect_;
};

}  // namespace vorlatic
