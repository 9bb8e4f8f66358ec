// The mixer calls: one mixer for each microphone of the sound server (its
// recording volume is the source's volume, its microphone mute the source's
// mute switch), or, when no server answers, the synthetic devices.
#include <cwchar>
#include <optional>

#include "devices.h"
#include "mmsystem.h"
#include "sound_server.h"

using winmedia::Devices;
using winmedia::Locked;
using winmedia::Mixer;

namespace {

// Fixed ids, the same for every mixer: the query calls hand them out and later calls compare
// against them, so a handle tells which device is meant and the id only which part of it.
constexpr DWORD kWaveInLine = 0x00000001;
constexpr DWORD kMicrophoneLine = 0x00010000;
constexpr DWORD kVolumeControl = 1;
constexpr DWORD kMuteControl = 2;

// The device an open handle belongs to; null for any other handle.
Mixer* Find(Devices& d, HMIXEROBJ handle) {
  // A server mixer is told from a synthetic one by its non-empty source. The pointer leads into
  // the entry itself or into the device list, so callers keep their Locked for as long as they use
  // it.
  auto it = d.openMixers.find(reinterpret_cast<uintptr_t>(handle));
  if (it == d.openMixers.end()) return nullptr;
  if (!it->second.server.source.empty()) return &it->second.server;
  // The index was in range at open but is checked again, as the list may have become shorter; such
  // a handle then counts as invalid.
  return it->second.device >= d.mixers.size() ? nullptr : &d.mixers[it->second.device];
}

// The server's microphones when the server's devices are in use and one
// answers; nothing otherwise (the synthetic devices stand in).
std::optional<std::vector<winmedia::server::Level>> ServerMicrophones() {
  // The temporary Locked ends with this condition, so it is no longer held when the server is
  // asked.
  if (!Locked()->soundServer) return std::nullopt;
  return winmedia::server::Microphones();
}

// A control value of 0 to `max` on the server's scale, and back; the
// server's levels above full read as the maximum.
uint32_t ServerVolume(DWORD value, DWORD max) {
  // Adding half the divisor rounds to nearest, and 64 bits keep the product from overflowing. Were
  // full volume 100 and max 3, value 1 gives (100 + 1) / 3 = 33 and value 2 gives 67; value 3
  // gives exactly 100.
  return max == 0 ? 0 : uint32_t((uint64_t(value) * winmedia::server::kFullVolume + max / 2) / max);
}
DWORD ControlValue(uint32_t volume, DWORD max) {
  // Were full volume 100 and max 10, a level of 25 gives (250 + 50) / 100 = 3, while a level of
  // 150 gives 15 and is cut to 10 below.
  const uint64_t v = (uint64_t(volume) * max + winmedia::server::kFullVolume / 2) /
                     winmedia::server::kFullVolume;
  return DWORD(v > max ? max : v);
}

// The server's microphone as a mixer with both lines and both controls.
Mixer ServerMixer(const winmedia::server::Level& level) {
  // The line and control flags and volumeMax keep the defaults of Mixer; the level is scaled to
  // that volumeMax.
  Mixer m;
  m.name = level.description;
  m.source = level.name;
  m.volume = ControlValue(level.volume, m.volumeMax);
  m.muted = level.muted;
  return m;
}

template <size_t N>
void CopyName(WCHAR (&to)[N], const std::wstring& from) {
  // wcsncpy writes no terminator when the source fills the count, hence the explicit one. A
  // 16-character short name holds at most 15 characters of text; longer names are cut.
  std::wcsncpy(to, from.c_str(), N - 1);
  to[N - 1] = L'\0';
}

}  // namespace

UINT mixerGetNumDevs() {
  // The optional is tested, not the list: a server that answers with no microphones gives 0
  // devices, not the synthetic ones.
  if (auto server = ServerMicrophones()) return UINT(server->size());
  return UINT(Locked()->mixers.size());
}

MMRESULT mixerOpen(HMIXER* mixer, UINT deviceId, DWORD_PTR /*callback*/, DWORD_PTR /*instance*/,
                   DWORD flags) {
  if (!mixer) return MMSYSERR_INVALPARAM;
  *mixer = nullptr;
  if (flags != MIXER_OBJECTF_MIXER) return MMSYSERR_INVALFLAG;
  winmedia::OpenMixer open;
  open.device = deviceId;
  // Asked before the Locked below is taken, because ServerMicrophones makes a Locked of its own.
  std::optional<std::vector<winmedia::server::Level>> server = ServerMicrophones();
  if (server) {
    if (deviceId >= server->size()) return MMSYSERR_BADDEVICEID;
    // The handle keeps its own copy, source name included, so later calls reach the same
    // microphone even if the server's order changes.
    open.server = ServerMixer((*server)[deviceId]);
  }
  Locked d;
  if (!server) {
    if (deviceId >= d->mixers.size()) return MMSYSERR_BADDEVICEID;
    if (!d->mixers[deviceId].opens) return MMSYSERR_NODRIVER;
  }
  // Handles count up instead of reusing the number of a closed one, so a stale handle is not
  // mistaken for a newer mixer.
  uintptr_t handle = d->nextHandle++;
  d->openMixers[handle] = std::move(open);
  *mixer = reinterpret_cast<HMIXER>(handle);
  return MMSYSERR_NOERROR;
}

MMRESULT mixerClose(HMIXER mixer) {
  Locked d;
  // erase returns how many entries went, so closing a handle twice gives MMSYSERR_INVALHANDLE the
  // second time.
  return d->openMixers.erase(reinterpret_cast<uintptr_t>(mixer)) ? MMSYSERR_NOERROR
                                                                 : MMSYSERR_INVALHANDLE;
}

MMRESULT mixerGetLineInfoW(HMIXEROBJ handle, MIXERLINEW* line, DWORD flags) {
  if (!line || line->cbStruct != sizeof(MIXERLINEW)) return MMSYSERR_INVALPARAM;
  if (flags != MIXER_GETLINEINFOF_COMPONENTTYPE) return MMSYSERR_INVALFLAG;
  Locked d;
  Mixer* m = Find(*d, handle);
  if (!m) return MMSYSERR_INVALHANDLE;
  DWORD type = line->dwComponentType;
  // The answer is built apart and copied only on success, so a refused query leaves the caller's
  // record as it was.
  MIXERLINEW out{};
  out.cbStruct = sizeof(MIXERLINEW);
  out.dwComponentType = type;
  out.cChannels = 1;
  if (type == MIXERLINE_COMPONENTTYPE_DST_WAVEIN && m->hasWaveIn) {
    out.dwLineID = kWaveInLine;
    // The microphone line is the one source that feeds the recording line.
    out.cConnections = m->hasMicrophone ? 1 : 0;
    out.cControls = m->hasVolume ? 1 : 0;
    CopyName(out.szShortName, L"Recording");
    CopyName(out.szName, L"Recording (" + m->name + L")");
  } else if (type == MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE && m->hasMicrophone) {
    out.dwLineID = kMicrophoneLine;
    out.cControls = m->hasMute ? 1 : 0;
    CopyName(out.szShortName, L"Microphone");
    CopyName(out.szName, L"Microphone (" + m->name + L")");
  } else {
    return MIXERR_INVALLINE;
  }
  out.dwUser = line->dwUser;
  *line = out;
  return MMSYSERR_NOERROR;
}

MMRESULT mixerGetLineControlsW(HMIXEROBJ handle, MIXERLINECONTROLSW* controls, DWORD flags) {
  if (!controls || controls->cbStruct != sizeof(MIXERLINECONTROLSW)) return MMSYSERR_INVALPARAM;
  if (flags != MIXER_GETLINECONTROLSF_ONEBYTYPE) return MMSYSERR_INVALFLAG;
  if (controls->cControls != 1 || controls->cbmxctrl != sizeof(MIXERCONTROLW) ||
      !controls->pamxctrl)
    return MMSYSERR_INVALPARAM;
  Locked d;
  Mixer* m = Find(*d, handle);
  if (!m) return MMSYSERR_INVALHANDLE;
  DWORD line = controls->dwLineID;
  // A line this mixer lacks gives MIXERR_INVALLINE; a control type the line lacks gives
  // MIXERR_INVALCONTROL further down. Volume belongs to the recording line and mute to the
  // microphone line, so asking for mute on the recording line ends in the latter.
  if (!(line == kWaveInLine && m->hasWaveIn) && !(line == kMicrophoneLine && m->hasMicrophone))
    return MIXERR_INVALLINE;
  MIXERCONTROLW c{};
  c.cbStruct = sizeof(MIXERCONTROLW);
  c.dwControlType = controls->dwControlType;
  if (line == kWaveInLine && c.dwControlType == MIXERCONTROL_CONTROLTYPE_VOLUME && m->hasVolume) {
    c.dwControlID = kVolumeControl;
    c.Bounds.dwMaximum = m->volumeMax;
    c.Metrics.cSteps = 100;
    CopyName(c.szShortName, L"Volume");
    CopyName(c.szName, L"Recording Volume");
  } else if (line == kMicrophoneLine && c.dwControlType == MIXERCONTROL_CONTROLTYPE_MUTE &&
             m->hasMute) {
    c.dwControlID = kMuteControl;
    c.Bounds.dwMaximum = 1;
    c.Metrics.cSteps = 2;
    CopyName(c.szShortName, L"Mute");
    CopyName(c.szName, L"Microphone Mute");
  } else {
    return MIXERR_INVALCONTROL;
  }
  *controls->pamxctrl = c;
  return MMSYSERR_NOERROR;
}

// The checks both details calls make of their record and flags.
static MMRESULT CheckDetails(const MIXERCONTROLDETAILS* details, DWORD flags) {
  if (!details || details->cbStruct != sizeof(MIXERCONTROLDETAILS) || !details->paDetails)
    return MMSYSERR_INVALPARAM;
  // The get call passes here too: its own value flag is also 0.
  if (flags != MIXER_SETCONTROLDETAILSF_VALUE) return MMSYSERR_INVALFLAG;
  // Only one value for all channels is offered.
  if (details->cChannels != 1 || details->cMultipleItems != 0) return MMSYSERR_INVALPARAM;
  return MMSYSERR_NOERROR;
}

namespace {

// Tells the caller which structure paDetails points to.
enum class Control { Volume, Mute };

// The control the record names on this mixer, with the size its value must
// have; MIXERR_INVALCONTROL when the mixer has no such control.
MMRESULT ControlOf(const Mixer& m, const MIXERCONTROLDETAILS& details, Control* control) {
  // The flags are tested along with the id, so a control that mixerGetLineControlsW would not
  // offer is refused here as well. The size check must come before either caller casts paDetails.
  if (details.dwControlID == kVolumeControl && m.hasWaveIn && m.hasVolume) {
    *control = Control::Volume;
    return details.cbDetails == sizeof(MIXERCONTROLDETAILS_UNSIGNED) ? MMSYSERR_NOERROR
                                                                    : MMSYSERR_INVALPARAM;
  }
  if (details.dwControlID == kMuteControl && m.hasMicrophone && m.hasMute) {
    *control = Control::Mute;
    return details.cbDetails == sizeof(MIXERCONTROLDETAILS_BOOLEAN) ? MMSYSERR_NOERROR
                                                                   : MMSYSERR_INVALPARAM;
  }
  return MIXERR_INVALCONTROL;
}

}  // namespace

MMRESULT mixerSetControlDetails(HMIXEROBJ handle, MIXERCONTROLDETAILS* details, DWORD flags) {
  if (MMRESULT rc = CheckDetails(details, flags)) return rc;
  Locked d;
  Mixer* m = Find(*d, handle);
  if (!m) return MMSYSERR_INVALHANDLE;
  Control control;
  if (MMRESULT rc = ControlOf(*m, *details, &control)) return rc;
  if (control == Control::Volume) {
    DWORD value = static_cast<MIXERCONTROLDETAILS_UNSIGNED*>(details->paDetails)->dwValue;
    // Checked before scaling, so the server is never sent more than its full volume.
    if (value > m->volumeMax) return MIXERR_INVALVALUE;
    if (m->setFails) return MMSYSERR_ERROR;
    // The server goes first: if it refuses, the stored volume and the count of sets stay
    // unchanged.
    if (!m->source.empty() &&
        !winmedia::server::SetMicrophoneVolume(m->source, ServerVolume(value, m->volumeMax)))
      return MMSYSERR_ERROR;
    m->volume = value;
    ++m->volumeSets;
    return MMSYSERR_NOERROR;
  }
  // Any non-zero value mutes.
  const bool muted = static_cast<MIXERCONTROLDETAILS_BOOLEAN*>(details->paDetails)->fValue != 0;
  if (m->setFails) return MMSYSERR_ERROR;
  if (!m->source.empty() && !winmedia::server::SetMicrophoneMute(m->source, muted))
    return MMSYSERR_ERROR;
  m->muted = muted;
  ++m->muteSets;
  return MMSYSERR_NOERROR;
}

MMRESULT mixerGetControlDetailsW(HMIXEROBJ handle, MIXERCONTROLDETAILS* details, DWORD flags) {
  if (MMRESULT rc = CheckDetails(details, flags)) return rc;
  Locked d;
  Mixer* m = Find(*d, handle);
  if (!m) return MMSYSERR_INVALHANDLE;
  Control control;
  if (MMRESULT rc = ControlOf(*m, *details, &control)) return rc;
  // The server's microphone is read as it is now: others may change it.
  if (!m->source.empty()) {
    // Both values are refreshed whichever control was asked for. If the microphone no longer
    // answers, the call fails instead of returning the stored values.
    std::optional<winmedia::server::Level> now = winmedia::server::Microphone(m->source);
    if (!now) return MMSYSERR_NODRIVER;
    m->volume = ControlValue(now->volume, m->volumeMax);
    m->muted = now->muted;
  }
  if (control == Control::Volume)
    static_cast<MIXERCONTROLDETAILS_UNSIGNED*>(details->paDetails)->dwValue = m->volume;
  else
    static_cast<MIXERCONTROLDETAILS_BOOLEAN*>(details->paDetails)->fValue = m->muted ? 1 : 0;
  return MMSYSERR_NOERROR;
}
