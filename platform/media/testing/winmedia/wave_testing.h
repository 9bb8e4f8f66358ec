#pragma once
// Test control of the wave audio devices: synthetic inputs in place of the
// sound server's sources, and a default output that keeps what is written
// instead of playing it. Only the test variant of the library has these.
#include <cstddef>
#include <string>
#include <vector>

#include "winmedia/media_testing.h"

namespace winmedia_testing {

enum class WaveSignal {
  Silence,
  Tone,        // a 441 Hz sine of the given peak amplitude
  Constant,    // every sample the given value
  CannotOpen,  // waveInOpen fails
};

struct WaveInputSpec {
  std::wstring name;
  WaveSignal signal = WaveSignal::Silence;
  int amplitude = 0;
};

// From now on the inputs are exactly these (the sound server is no longer
// asked) and the default output is synthetic. Buffers fill and play at the
// format's rate on the platform clock. Open devices stay as they are.
WINMEDIA_TESTING_API void SetWaveInputs(const std::vector<WaveInputSpec>& inputs);
// Bytes written to the synthetic default output since SetWaveInputs.
WINMEDIA_TESTING_API size_t PlayedByteCount();
WINMEDIA_TESTING_API std::vector<char> PlayedBytes();
// The synthetic output plays on a thread of its own: after moving the clock a
// test waits here until every buffer whose time came has been given back
// (marked done, its notice posted). False if that took longer than
// `boundMs` of real time, which only catches a hang.
WINMEDIA_TESTING_API bool WaitForPlayback(int boundMs = 30000);
// Wave inputs and outputs opened and not closed.
WINMEDIA_TESTING_API int OpenWaveHandles();
// Back to the sound server's devices.
WINMEDIA_TESTING_API void ResetWaveDevices();

}  // namespace winmedia_testing
