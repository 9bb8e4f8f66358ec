/*
 * Changes and reads the one state behind Shared, locking its mutex in each function except
 * WaitForPlayback, which only forwards. Setting inputs or resetting discards the played bytes but
 * leaves streams open.
 */
#include "wave_devices.h"
#include "winmedia/wave_testing.h"

namespace winmedia_testing {

using winmedia::wave::Shared;

void SetWaveInputs(const std::vector<WaveInputSpec>& inputs) {
  auto& s = Shared();
  std::lock_guard<std::mutex> lk(s.m);
  s.synthetic = true;
  s.inputs = inputs;
  s.played.clear();
}

size_t PlayedByteCount() {
  auto& s = Shared();
  std::lock_guard<std::mutex> lk(s.m);
  return s.played.size();
}

std::vector<char> PlayedBytes() {
  auto& s = Shared();
  std::lock_guard<std::mutex> lk(s.m);
  // The result is copied before lk unlocks, so later output cannot alter it.
  return s.played;
}

bool WaitForPlayback(int boundMs) { return winmedia::wave::WaitForDueOutputs(boundMs); }

int OpenWaveHandles() {
  auto& s = Shared();
  std::lock_guard<std::mutex> lk(s.m);
  return int(s.streams.size());
}

void ResetWaveDevices() {
  auto& s = Shared();
  std::lock_guard<std::mutex> lk(s.m);
  s.synthetic = false;
  s.inputs.clear();
  s.played.clear();
}

}  // namespace winmedia_testing
