/*
 * Sets and reads the mixers and playback endpoint through Locked; the live object count is read
 * without it. Setting mixers or the endpoint, or resetting, also turns soundServer off, so a test
 * that wants the server's devices calls UseSoundServerDevices after them.
 */
#include "devices.h"
#include "winmedia/media_testing.h"

namespace winmedia_testing {

using winmedia::Locked;

namespace {
// A test's devices are synthetic unless it asks for the sound server's.
struct SyntheticFromTheStart {
  SyntheticFromTheStart() { Locked()->soundServer = false; }
} g_syntheticFromTheStart;
}  // namespace

void UseSoundServerDevices() { Locked()->soundServer = true; }

void SetMixers(const std::vector<MixerSpec>& mixers) {
  Locked d;
  d->soundServer = false;
  d->mixers.clear();
  for (const MixerSpec& spec : mixers) d->mixers.emplace_back(spec);
}

MixerValues GetMixerValues(UINT device) {
  Locked d;
  // Valid numbers stop one short of the count: with two mixers, device 2 already gets the zeroed
  // defaults.
  if (device >= d->mixers.size()) return MixerValues();
  const winmedia::Mixer& m = d->mixers[device];
  return MixerValues{m.volume, m.muted, m.volumeSets, m.muteSets};
}

int OpenMixerHandles() { return int(Locked()->openMixers.size()); }

void SetPlaybackEndpoint(bool present, EndpointStep failing) {
  Locked d;
  d->soundServer = false;
  // Only these two fields change; level and levelSets carry over until ResetDevices replaces the
  // endpoint.
  d->endpoint.present = present;
  d->endpoint.failing = failing;
}

float PlaybackLevel() { return Locked()->endpoint.level; }
int PlaybackLevelSets() { return Locked()->endpoint.levelSets; }
int LiveEndpointObjects() { return winmedia::LiveObjects().load(); }

void ResetDevices() {
  Locked d;
  // Handles and objects still out in the world stay counted.
  d->soundServer = false;
  d->mixers = {winmedia::Mixer()};
  d->endpoint = winmedia::Endpoint();
}

}  // namespace winmedia_testing
