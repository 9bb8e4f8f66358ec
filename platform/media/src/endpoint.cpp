// The default playback endpoint and its volume, as objects of the COM class
// registry: the enumerator class is offered from the library's start. The
// endpoint is the sound server's default output when a server answers (its
// master volume the output's volume), else the synthetic one.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <optional>
#include <string>

#include "audioclient.h"
#include "winbase/com_object.h"
#include "devices.h"
#include "endpointvolume.h"
#include "mmdeviceapi.h"
#include "sound_server.h"

namespace winmedia {
using winbase::ClassFactory;
using winbase::Enumerator;
using winbase::Hand;
using winbase::Object;
namespace {

// An endpoint object, counted while it lives (the tests read the count).
template <class Interface>
class EndpointObject : public Object<Interface> {
 public:
  explicit EndpointObject(const IID& iid) : Object<Interface>(iid) { ++LiveObjects(); }
  ~EndpointObject() override { --LiveObjects(); }
};

bool Failing(EndpointStep step) { return Locked()->endpoint.failing == step; }

// `output`: the sound server's output the endpoint stands for; empty for the
// synthetic endpoint.
class EndpointVolume : public EndpointObject<IAudioEndpointVolume> {
 public:
  explicit EndpointVolume(std::string output)
      : EndpointObject(IID_IAudioEndpointVolume), output_(std::move(output)) {}
  HRESULT SetMasterVolumeLevelScalar(float level, const GUID* /*eventContext*/) override {
    if (!(level >= 0.0f && level <= 1.0f)) return E_INVALIDARG;
    if (!output_.empty())
      return server::SetOutputVolume(output_, uint32_t(std::lround(level * server::kFullVolume)))
                 ? S_OK
                 : E_FAIL;
    Locked d;
    if (d->endpoint.failing == EndpointStep::SetLevel) return E_FAIL;
    d->endpoint.level = level;
    ++d->endpoint.levelSets;
    return S_OK;
  }
  HRESULT GetMasterVolumeLevelScalar(float* level) override {
    if (!level) return E_POINTER;
    if (!output_.empty()) {
      std::optional<server::Level> now = server::Output(output_);
      if (!now) return E_FAIL;
      *level = std::min(1.0f, float(now->volume) / float(server::kFullVolume));
      return S_OK;
    }
    *level = Locked()->endpoint.level;
    return S_OK;
  }

 private:
  std::string output_;
};

class AudioClient : public EndpointObject<IAudioClient> {
 public:
  AudioClient() : EndpointObject(IID_IAudioClient) {}
};

class Device : public EndpointObject<IMMDevice> {
 public:
  explicit Device(std::string output = std::string())
      : EndpointObject(IID_IMMDevice), output_(std::move(output)) {}
  HRESULT Activate(REFIID iid, DWORD /*clsContext*/, void* /*params*/, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (IsEqualGUID(iid, IID_IAudioEndpointVolume))
      return Failing(EndpointStep::ActivateVolume) ? E_FAIL
                                                   : Hand(new EndpointVolume(output_), iid, object);
    if (IsEqualGUID(iid, IID_IAudioClient))
      return Failing(EndpointStep::ActivateClient) ? E_FAIL : Hand(new AudioClient(), iid, object);
    return E_NOINTERFACE;
  }

 private:
  std::string output_;
};

class Enumerator : public EndpointObject<IMMDeviceEnumerator> {
 public:
  Enumerator() : EndpointObject(IID_IMMDeviceEnumerator) {}
  HRESULT GetDefaultAudioEndpoint(EDataFlow flow, ERole /*role*/, IMMDevice** endpoint) override {
    if (!endpoint) return E_POINTER;
    *endpoint = nullptr;
    if (flow != eRender) return E_NOTFOUND;
    if (Locked()->soundServer) {
      if (std::optional<server::Level> output = server::DefaultOutput()) {
        if (output->name.empty()) return E_NOTFOUND;
        *endpoint = new Device(output->name);
        return S_OK;
      }
    }
    {
      Locked d;
      if (flow != eRender || !d->endpoint.present ||
          d->endpoint.failing == EndpointStep::DefaultEndpoint)
        return E_NOTFOUND;
    }
    *endpoint = new Device();
    return S_OK;
  }
};

// Offers the enumerator class while the library is loaded.
struct Registration {
  Registration() {
    CoRegisterClassObject(CLSID_MMDeviceEnumerator, &factory, CLSCTX_INPROC_SERVER,
                          REGCLS_MULTIPLEUSE, &cookie);
  }
  ~Registration() { CoRevokeClassObject(cookie); }
  ClassFactory factory{[]() -> IUnknown* {
    return Failing(EndpointStep::CreateEnumerator) ? nullptr : new Enumerator();
  }};
  DWORD cookie = 0;
} g_registration;

}  // namespace
}  // namespace winmedia
