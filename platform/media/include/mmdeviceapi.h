#pragma once
// The audio endpoint devices: an enumerator object (created through
// CoCreateInstance) hands out the default endpoint of a direction and role,
// and an endpoint hands out its interfaces through Activate. Only the default
// playback endpoint exists here.
#include "objbase.h"
#include "winmedia_export.h"

enum EDataFlow { eRender = 0, eCapture = 1, eAll = 2 };
enum ERole { eConsole = 0, eMultimedia = 1, eCommunications = 2 };

// No endpoint for that direction and role.
#define E_NOTFOUND ((HRESULT)0x80070490L)

struct IMMDevice : IUnknown {
  // Creates an interface of the endpoint (IAudioEndpointVolume, IAudioClient).
  virtual HRESULT Activate(REFIID iid, DWORD clsContext, void* activationParams, void** object) = 0;
};

struct IMMDeviceEnumerator : IUnknown {
  virtual HRESULT GetDefaultAudioEndpoint(EDataFlow flow, ERole role, IMMDevice** endpoint) = 0;
};

inline constexpr CLSID CLSID_MMDeviceEnumerator = {
    0x7a1c4f10, 0x5d2e, 0x4b83, {0x9e, 0x61, 0x3c, 0x0f, 0x7b, 0x55, 0x21, 0xa4}};
inline constexpr IID IID_IMMDeviceEnumerator = {
    0x7a1c4f11, 0x5d2e, 0x4b83, {0x9e, 0x61, 0x3c, 0x0f, 0x7b, 0x55, 0x21, 0xa4}};
inline constexpr IID IID_IMMDevice = {
    0x7a1c4f12, 0x5d2e, 0x4b83, {0x9e, 0x61, 0x3c, 0x0f, 0x7b, 0x55, 0x21, 0xa4}};
