#pragma once
// The master volume of an audio endpoint, as a level from 0.0 to 1.0.
#include "objbase.h"

struct IAudioEndpointVolume : IUnknown {
  // E_INVALIDARG outside 0.0 to 1.0; `eventContext` may be null.
  virtual HRESULT SetMasterVolumeLevelScalar(float level, const GUID* eventContext) = 0;
  virtual HRESULT GetMasterVolumeLevelScalar(float* level) = 0;
};

inline constexpr IID IID_IAudioEndpointVolume = {
    0x7a1c4f20, 0x5d2e, 0x4b83, {0x9e, 0x61, 0x3c, 0x0f, 0x7b, 0x55, 0x21, 0xa4}};
