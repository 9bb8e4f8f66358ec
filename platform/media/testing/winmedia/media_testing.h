#pragma once
// Test control of the audio devices of the mixer calls and the playback
// endpoint. The shipped libwinmedia.so uses the sound server's devices when a
// server answers (one mixer per microphone, the default output as the
// endpoint) and synthetic ones described by these records otherwise. The
// test variant (winmedia_testing), which alone has these functions, uses the
// synthetic devices until a test asks for the server's.
#include <string>
#include <vector>

#include "winbase/wintypes.h"

#define WINMEDIA_TESTING_API __attribute__((visibility("default")))

namespace winmedia_testing {

struct MixerSpec {
  std::wstring name = L"Talvenor Audio";
  bool opens = true;          // false: mixerOpen fails for this device
  bool hasWaveIn = true;      // the recording destination line
  bool hasMicrophone = true;  // the microphone source line
  bool hasVolume = true;      // the recording line's volume control
  bool hasMute = true;        // the microphone line's mute switch
  DWORD volumeMax = 65535;
  bool setFails = false;  // mixerSetControlDetails fails
};

// From now on the sound server's devices, as in the shipped library, while
// a server answers; SetMixers, SetPlaybackEndpoint and ResetDevices go back
// to the synthetic ones.
WINMEDIA_TESTING_API void UseSoundServerDevices();

// Replaces the mixers (their values start at full volume, not muted).
WINMEDIA_TESTING_API void SetMixers(const std::vector<MixerSpec>& mixers);

struct MixerValues {
  DWORD volume = 0;
  bool muted = false;
  int volumeSets = 0;
  int muteSets = 0;
};
WINMEDIA_TESTING_API MixerValues GetMixerValues(UINT device);
// Mixer handles opened and not closed.
WINMEDIA_TESTING_API int OpenMixerHandles();

enum class EndpointStep {
  None,
  CreateEnumerator,
  DefaultEndpoint,
  ActivateVolume,
  ActivateClient,
  SetLevel
};
// The default playback endpoint: present or not, and the step that fails.
WINMEDIA_TESTING_API void SetPlaybackEndpoint(bool present, EndpointStep failing);
WINMEDIA_TESTING_API float PlaybackLevel();
WINMEDIA_TESTING_API int PlaybackLevelSets();
// Endpoint objects (enumerators, devices, volume and client interfaces) not
// yet released.
WINMEDIA_TESTING_API int LiveEndpointObjects();

// Back to the devices the library starts with: one mixer, one endpoint at
// full level.
WINMEDIA_TESTING_API void ResetDevices();

}  // namespace winmedia_testing
