// Audio volume: the speaker's master volume through the endpoint volume
// objects, the recording volume and the microphone mute switch through the
// mixer devices.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "ToolsFunction.h"
#include "audioclient.h"
#include "endpointvolume.h"
#include "mmdeviceapi.h"
#include "mmsystem.h"

namespace {

// Releases the interface it holds when it goes.
template <class T>
class Held {
 public:
  Held() = default;
  ~Held() {
    // The pointer is still null when the step that fills it failed or was never reached.
    if (p_) p_->Release();
  }
  // A copy would release the same reference twice.
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  T* operator->() const { return p_; }
  // Hands out the holder's own address for a call to fill. Use it once per holder: a second fill
  // would overwrite the first pointer without releasing it.
  T** out() { return &p_; }
  void** raw() { return reinterpret_cast<void**>(&p_); }

 private:
  T* p_ = nullptr;
};

// Turns a failed result into the exception, so a caller's next line can use the interface just
// obtained without a null test.
void Check(HRESULT hr, const char* step) {
  if (FAILED(hr)) throw AudioVolumeError(step, hr);
}

// The control of `controlType` on the line of `componentType`; false when
// the device has no such line or control.
bool FindMixerControl(HMIXEROBJ object, DWORD componentType, DWORD controlType,
                      MIXERCONTROLW* control) {
  MIXERLINEW line{};
  line.cbStruct = sizeof(line);
  line.dwComponentType = componentType;
  // The flag makes dwComponentType the search key; the call fills in the rest of the line,
  // including the dwLineID needed below.
  if (mixerGetLineInfo(object, &line, MIXER_GETLINEINFOF_COMPONENTTYPE) != MMSYSERR_NOERROR)
    return false;
  *control = MIXERCONTROLW{};
  MIXERLINECONTROLSW controls{};
  controls.cbStruct = sizeof(controls);
  controls.dwLineID = line.dwLineID;
  controls.dwControlType = controlType;
  // One control is asked for by its type, so `control` serves as an array of one and cbmxctrl is
  // the size of a single element.
  controls.cControls = 1;
  controls.cbmxctrl = sizeof(*control);
  controls.pamxctrl = control;
  return mixerGetLineControls(object, &controls, MIXER_GETLINECONTROLSF_ONEBYTYPE) ==
         MMSYSERR_NOERROR;
}

// The result keeps the pointer to `value`, so `value` must outlive every call that uses the
// details.
template <class Value>
MIXERCONTROLDETAILS DetailsOf(const MIXERCONTROLW& control, Value* value) {
  MIXERCONTROLDETAILS details{};
  details.cbStruct = sizeof(details);
  details.dwControlID = control.dwControlID;
  details.cChannels = 1;  // one value for all channels
  details.cbDetails = sizeof(*value);
  details.paDetails = value;
  return details;
}

// Sets one control (found by its line's and its own type) on every mixer
// device. A device that fails at any step is passed over; nothing raised
// while it runs leaves here.
template <class Value, class MakeValue>
void SetOnEveryMixer(DWORD componentType, DWORD controlType, MakeValue makeValue) {
  UINT count = mixerGetNumDevs();
  for (UINT device = 0; device < count; ++device) {
    HMIXER mixer = nullptr;
    if (mixerOpen(&mixer, device, 0, 0, MIXER_OBJECTF_MIXER) != MMSYSERR_NOERROR) continue;
    // Whatever happens after a successful open, control comes back to mixerClose below.
    try {
      auto* object = reinterpret_cast<HMIXEROBJ>(mixer);
      MIXERCONTROLW control{};
      if (FindMixerControl(object, componentType, controlType, &control)) {
        // The value is made per device, because it may depend on that control's own range.
        Value value = makeValue(control);
        MIXERCONTROLDETAILS details = DetailsOf(control, &value);
        mixerSetControlDetails(object, &details, MIXER_SETCONTROLDETAILSF_VALUE);
      }
    } catch (...) {
    }
    mixerClose(mixer);
  }
}

}  // namespace

AudioVolumeError::AudioVolumeError(const char* step, int32_t result)
    : std::runtime_error([&] {
        // The base class is built before step_ and result_, so the text comes from the parameters.
        // The longest step name gives 46 characters, which fits the buffer.
        char text[96];
        std::snprintf(text, sizeof(text), "%s failed (0x%08X)", step, unsigned(result));
        return std::string(text);
      }()),
      step_(step),
      result_(result) {}

void SetSpeakerVolume(unsigned percent) {
  // Everything obtained so far is released on the way out, also when a step
  // throws.
  Held<IMMDeviceEnumerator> enumerator;
  // The holders are released in reverse order of declaration, the enumerator last.
  Held<IMMDevice> device;
  Held<IAudioEndpointVolume> volume;
  Held<IAudioClient> client;
  Check(CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_ALL, IID_IMMDeviceEnumerator,
                         enumerator.raw()),
        "CoCreateInstance");
  Check(enumerator->GetDefaultAudioEndpoint(eRender, eMultimedia, device.out()),
        "GetDefaultAudioEndpoint");
  Check(device->Activate(IID_IAudioEndpointVolume, CLSCTX_ALL, nullptr, volume.raw()),
        "pDevice->Active");
  // Asked for before the volume is touched, so a failure here also leaves it unchanged.
  Check(device->Activate(IID_IAudioClient, CLSCTX_ALL, nullptr, client.raw()), "pDevice->Active");
  // The scale runs from 0.0 to 1.0: 40 percent is passed as 0.4.
  Check(volume->SetMasterVolumeLevelScalar(float(percent) / 100.0f, nullptr),
        "SetMasterVolumeLevelScalar");
}

void SetMicrophoneVolume(unsigned percent) {
  SetOnEveryMixer<MIXERCONTROLDETAILS_UNSIGNED>(
      MIXERLINE_COMPONENTTYPE_DST_WAVEIN, MIXERCONTROL_CONTROLTYPE_VOLUME,
      [percent](const MIXERCONTROLW& c) {
        // Multiplying before dividing keeps the precision: 50 percent of a maximum of 65535 is
        // 3276750 / 100 = 32767.
        return MIXERCONTROLDETAILS_UNSIGNED{DWORD(percent * c.Bounds.dwMaximum / 100)};
      });
}

void SetMicrophoneMute(bool mute) {
  SetOnEveryMixer<MIXERCONTROLDETAILS_BOOLEAN>(
      MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE, MIXERCONTROL_CONTROLTYPE_MUTE,
      [mute](const MIXERCONTROLW&) { return MIXERCONTROLDETAILS_BOOLEAN{mute ? 1 : 0}; });
}

void UnmuteMicrophone() { SetMicrophoneMute(false); }

int GetMicrophoneVolume() {
  UINT count = mixerGetNumDevs();
  for (UINT device = 0; device < count; ++device) {
    HMIXER mixer = nullptr;
    if (mixerOpen(&mixer, device, 0, 0, MIXER_OBJECTF_MIXER) != MMSYSERR_NOERROR) continue;
    auto* object = reinterpret_cast<HMIXEROBJ>(mixer);
    MIXERCONTROLW control{};
    MIXERCONTROLDETAILS_UNSIGNED value{};
    // Stays -1 unless this device answers, so a true volume of 0 still counts as an answer.
    int percent = -1;
    if (FindMixerControl(object, MIXERLINE_COMPONENTTYPE_DST_WAVEIN,
                         MIXERCONTROL_CONTROLTYPE_VOLUME, &control) &&
        control.Bounds.dwMaximum > control.Bounds.dwMinimum) {
      MIXERCONTROLDETAILS details = DetailsOf(control, &value);
      if (mixerGetControlDetails(object, &details, MIXER_GETCONTROLDETAILSF_VALUE) ==
          MMSYSERR_NOERROR) {
        // The range test above keeps this from being zero or wrapping around.
        const double span = double(control.Bounds.dwMaximum - control.Bounds.dwMinimum);
        // Subtracting as doubles lets a value below the minimum come out negative, which the clamp
        // turns into 0.
        const double at = double(value.dwValue) - control.Bounds.dwMinimum;
        // Rounding undoes the truncation made when setting: 32767 of 65535 is 49.999 percent and
        // reads back as 50.
        percent = int(std::lround(std::clamp(at / span, 0.0, 1.0) * 100));
      }
    }
    // Closed before the return below, so no handle is left open whichever device answers.
    mixerClose(mixer);
    if (percent >= 0) return percent;
  }
  return -1;
}
