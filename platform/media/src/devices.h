#pragma once
// The audio devices of the mixer calls and the playback endpoint: the sound
// server's when one answers, else synthetic mixers with their lines and
// controls and a synthetic default endpoint. One state for the process,
// behind one lock.
#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "winbase/wintypes.h"
#include "winmedia/media_testing.h"

namespace winmedia {

// A mixer as the tests describe it, with what was set on it.
struct Mixer : winmedia_testing::MixerSpec {
  Mixer() = default;
  explicit Mixer(const winmedia_testing::MixerSpec& spec)
      : MixerSpec(spec), volume(spec.volumeMax) {}
  DWORD volume = 65535;
  bool muted = false;
  int volumeSets = 0;
  int muteSets = 0;
  std::string source;  // the sound server's microphone; empty for a synthetic mixer
};

// An open mixer handle: a synthetic device by its number, or the server's
// microphone as it was when opened.
struct OpenMixer {
  UINT device = 0;
  Mixer server;  // used when server.source is set
};

using winmedia_testing::EndpointStep;

struct Endpoint {
  bool present = true;
  EndpointStep failing = EndpointStep::None;
  float level = 1.0f;
  int levelSets = 0;
};

struct Devices {
  // The sound server's devices are used when one answers (the test
  // control turns this off: its devices are synthetic unless asked).
  bool soundServer = true;
  std::vector<Mixer> mixers{Mixer()};
  Endpoint endpoint;
  std::map<uintptr_t, OpenMixer> openMixers;
  uintptr_t nextHandle = 0x4D580001;
};

// Endpoint objects not yet released (counted apart from the state, as
// objects come and go while it is locked).
std::atomic<int>& LiveObjects();

// The state under its lock.
class Locked {
 public:
  Locked();
  Devices* operator->() { return devices_; }
  Devices& operator*() { return *devices_; }

 private:
  std::lock_guard<std::mutex> lock_;
  Devices* devices_;
};

}  // namespace winmedia
