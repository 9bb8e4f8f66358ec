#pragma once
// The wave devices' shared state: which inputs exist (the sound server's, or
// the tests' synthetic ones) and the streams open on them.
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "winmedia/wave_testing.h"

namespace winmedia::wave {

struct Stream;

struct State {
  std::mutex m;
  bool synthetic = false;
  std::vector<winmedia_testing::WaveInputSpec> inputs;  // when synthetic
  std::vector<char> played;                             // the synthetic output's bytes
  std::map<uintptr_t, std::shared_ptr<Stream>> streams;
  uintptr_t nextHandle = 0x57410001;
};

State& Shared();

// Waits until each synthetic output has completed the buffers due by now on
// the platform clock; false when `boundMs` of real time passed first.
bool WaitForDueOutputs(int boundMs);

}  // namespace winmedia::wave
