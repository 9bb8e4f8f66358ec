#pragma once
// The audio mixer calls of the multimedia system: devices with lines (a
// recording destination, a microphone source) and their volume and mute
// controls. The devices are synthetic and live in memory; their settings are
// kept per device for the run of the process.
#include "winbase/wintypes.h"
#include "winmedia_export.h"

typedef uintptr_t DWORD_PTR;
typedef UINT MMRESULT;
typedef struct HMIXER__* HMIXER;
typedef struct HMIXEROBJ__* HMIXEROBJ;

#define MMSYSERR_NOERROR 0u
#define MMSYSERR_ERROR 1u
#define MMSYSERR_BADDEVICEID 2u
#define MMSYSERR_NOTENABLED 3u
#define MMSYSERR_INVALHANDLE 5u
#define MMSYSERR_NODRIVER 6u
#define MMSYSERR_INVALFLAG 10u
#define MMSYSERR_INVALPARAM 11u
#define MIXERR_INVALLINE 1024u
#define MIXERR_INVALCONTROL 1025u
#define MIXERR_INVALVALUE 1026u

// mixerOpen: the id is a device number.
#define MIXER_OBJECTF_MIXER 0x00000000u
// mixerGetLineInfo: find the line by dwComponentType.
#define MIXER_GETLINEINFOF_COMPONENTTYPE 0x00000003u
// mixerGetLineControls: find the line's one control of dwControlType.
#define MIXER_GETLINECONTROLSF_ONEBYTYPE 0x00000002u
#define MIXER_SETCONTROLDETAILSF_VALUE 0x00000000u
#define MIXER_GETCONTROLDETAILSF_VALUE 0x00000000u

#define MIXERLINE_COMPONENTTYPE_DST_WAVEIN 0x00000007u
#define MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE 0x00001003u

#define MIXERCONTROL_CONTROLTYPE_MUTE 0x20010002u
#define MIXERCONTROL_CONTROLTYPE_VOLUME 0x50030001u

#define MIXER_SHORT_NAME_CHARS 16
#define MIXER_LONG_NAME_CHARS 64

struct MIXERLINEW {
  DWORD cbStruct;  // sizeof(MIXERLINEW)
  DWORD dwDestination;
  DWORD dwSource;
  DWORD dwLineID;
  DWORD fdwLine;
  DWORD_PTR dwUser;
  DWORD dwComponentType;  // in: the type asked for
  DWORD cChannels;
  DWORD cConnections;
  DWORD cControls;
  WCHAR szShortName[MIXER_SHORT_NAME_CHARS];
  WCHAR szName[MIXER_LONG_NAME_CHARS];
};
typedef MIXERLINEW MIXERLINE;

struct MIXERCONTROLW {
  DWORD cbStruct;  // sizeof(MIXERCONTROLW)
  DWORD dwControlID;
  DWORD dwControlType;
  DWORD fdwControl;
  DWORD cMultipleItems;
  WCHAR szShortName[MIXER_SHORT_NAME_CHARS];
  WCHAR szName[MIXER_LONG_NAME_CHARS];
  struct {
    DWORD dwMinimum;
    DWORD dwMaximum;
  } Bounds;
  struct {
    DWORD cSteps;
  } Metrics;
};
typedef MIXERCONTROLW MIXERCONTROL;

struct MIXERLINECONTROLSW {
  DWORD cbStruct;  // sizeof(MIXERLINECONTROLSW)
  DWORD dwLineID;
  DWORD dwControlType;  // in: the type asked for
  DWORD cControls;      // 1 for one control by type
  DWORD cbmxctrl;       // sizeof(MIXERCONTROLW)
  MIXERCONTROLW* pamxctrl;
};
typedef MIXERLINECONTROLSW MIXERLINECONTROLS;

struct MIXERCONTROLDETAILS {
  DWORD cbStruct;  // sizeof(MIXERCONTROLDETAILS)
  DWORD dwControlID;
  DWORD cChannels;  // 1: one value for all channels
  DWORD cMultipleItems;
  DWORD cbDetails;  // size of one value record
  void* paDetails;
};

struct MIXERCONTROLDETAILS_UNSIGNED {
  DWORD dwValue;
};
struct MIXERCONTROLDETAILS_BOOLEAN {
  LONG fValue;
};

WINMEDIA_API UINT mixerGetNumDevs();
WINMEDIA_API MMRESULT mixerOpen(HMIXER* mixer, UINT deviceId, DWORD_PTR callback,
                                DWORD_PTR instance, DWORD flags);
WINMEDIA_API MMRESULT mixerClose(HMIXER mixer);
WINMEDIA_API MMRESULT mixerGetLineInfoW(HMIXEROBJ mixer, MIXERLINEW* line, DWORD flags);
WINMEDIA_API MMRESULT mixerGetLineControlsW(HMIXEROBJ mixer, MIXERLINECONTROLSW* controls,
                                            DWORD flags);
WINMEDIA_API MMRESULT mixerSetControlDetails(HMIXEROBJ mixer, MIXERCONTROLDETAILS* details,
                                             DWORD flags);
WINMEDIA_API MMRESULT mixerGetControlDetailsW(HMIXEROBJ mixer, MIXERCONTROLDETAILS* details,
                                              DWORD flags);
inline MMRESULT mixerGetControlDetails(HMIXEROBJ mixer, MIXERCONTROLDETAILS* details,
                                       DWORD flags) {
  return mixerGetControlDetailsW(mixer, details, flags);
}

inline MMRESULT mixerGetLineInfo(HMIXEROBJ mixer, MIXERLINEW* line, DWORD flags) {
  return mixerGetLineInfoW(mixer, line, flags);
}
inline MMRESULT mixerGetLineControls(HMIXEROBJ mixer, MIXERLINECONTROLSW* controls, DWORD flags) {
  return mixerGetLineControlsW(mixer, controls, flags);
}

// The wave audio calls.
#include "mmwave.h"
