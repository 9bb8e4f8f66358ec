// Recording volume and the microphone mute switch over the mixer devices.
#include "ToolsFunction.h"
#include "mmsystem.h"

namespace {

// Sets one control (found by its line's and its own type) on every mixer
// device. A device that fails at any step is passed over; nothing raised
// while it runs leaves here.
template <class Value, class MakeValue>
void SetOnEveryMixer(DWORD componentType, DWORD controlType, MakeValue makeValue) {
  UINT count = mixerGetNumDevs();
  for (UINT device = 0; device < count; ++device) {
    HMIXER mixer = nullptr;
    if (mixerOpen(&mixer, device, 0, 0, MIXER_OBJECTF_MIXER) != MMSYSERR_NOERROR) continue;
    try {
      auto* object = reinterpret_cast<HMIXEROBJ>(mixer);
      MIXERLINEW line{};
      line.cbStruct = sizeof(line);
      line.dwComponentType = componentType;
      MIXERCONTROLW control{};
      MIXERLINECONTROLSW controls{};
      controls.cbStruct = sizeof(controls);
      controls.dwControlType = controlType;
      controls.cControls = 1;
      controls.cbmxctrl = sizeof(control);
      controls.pamxctrl = &control;
      bool found =
          mixerGetLineInfo(object, &line, MIXER_GETLINEINFOF_COMPONENTTYPE) == MMSYSERR_NOERROR;
      if (found) {
        controls.dwLineID = line.dwLineID;
        found = mixerGetLineControls(object, &controls, MIXER_GETLINECONTROLSF_ONEBYTYPE) ==
                MMSYSERR_NOERROR;
      }
      if (found) {
        Value value = makeValue(control);
        MIXERCONTROLDETAILS details{};
        details.cbStruct = sizeof(details);
        details.dwControlID = control.dwControlID;
        details.cChannels = 1;  // one value for all channels
        details.cbDetails = sizeof(value);
        details.paDetails = &value;
        mixerSetControlDetails(object, &details, MIXER_SETCONTROLDETAILSF_VALUE);
      }
    } catch (...) {
    }
    mixerClose(mixer);
  }
}

}  // namespace

void SetMicrophoneVolume(unsigned percent) {
  SetOnEveryMixer<MIXERCONTROLDETAILS_UNSIGNED>(
      MIXERLINE_COMPONENTTYPE_DST_WAVEIN, MIXERCONTROL_CONTROLTYPE_VOLUME,
      [percent](const MIXERCONTROLW& c) {
        return MIXERCONTROLDETAILS_UNSIGNED{DWORD(percent * c.Bounds.dwMaximum / 100)};
      });
}

void SetMicrophoneMute(bool mute) {
  SetOnEveryMixer<MIXERCONTROLDETAILS_BOOLEAN>(
      MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE, MIXERCONTROL_CONTROLTYPE_MUTE,
      [mute](const MIXERCONTROLW&) { return MIXERCONTROLDETAILS_BOOLEAN{mute ? 1 : 0}; });
}

void UnmuteMicrophone() { SetMicrophoneMute(false); }
