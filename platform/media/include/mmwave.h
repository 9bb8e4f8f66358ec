#pragma once
// The wave audio calls of the multimedia system: recording from an input
// device into buffers the caller queues, and playing buffers on an output
// device. Inputs are the sound server's sources; outputs the server's
// default sink. Results and flags are those of Win32.
#include "mmsystem.h"

typedef struct HWAVEIN__* HWAVEIN;
typedef struct HWAVEOUT__* HWAVEOUT;

#define MMSYSERR_ALLOCATED 4u
#define WAVERR_BADFORMAT 32u
#define WAVERR_STILLPLAYING 33u
#define WAVERR_UNPREPARED 34u

#define WAVE_MAPPER UINT(-1)
#define WAVE_FORMAT_PCM 1

#define CALLBACK_NULL 0x00000000u
#define CALLBACK_THREAD 0x00020000u

// Thread messages of CALLBACK_THREAD: wParam the device handle, lParam the
// header (for the data messages).
#define MM_WIM_OPEN 0x3BE
#define MM_WIM_CLOSE 0x3BF
#define MM_WIM_DATA 0x3C0
#define MM_WOM_OPEN 0x3BB
#define MM_WOM_CLOSE 0x3BC
#define MM_WOM_DONE 0x3BD

#define WHDR_DONE 0x00000001u
#define WHDR_PREPARED 0x00000002u
#define WHDR_INQUEUE 0x00000010u

#define MAXPNAMELEN 32

#pragma pack(push, 1)
struct WAVEFORMATEX {
  WORD wFormatTag;
  WORD nChannels;
  DWORD nSamplesPerSec;
  DWORD nAvgBytesPerSec;
  WORD nBlockAlign;
  WORD wBitsPerSample;
  WORD cbSize;
};
#pragma pack(pop)
static_assert(sizeof(WAVEFORMATEX) == 18);
typedef WAVEFORMATEX* LPWAVEFORMATEX;

struct WAVEHDR {
  char* lpData;
  DWORD dwBufferLength;
  DWORD dwBytesRecorded;
  DWORD_PTR dwUser;
  DWORD dwFlags;
  DWORD dwLoops;
  WAVEHDR* lpNext;
  DWORD_PTR reserved;
};
typedef WAVEHDR* LPWAVEHDR;

struct WAVEINCAPSW {
  WORD wMid;
  WORD wPid;
  UINT vDriverVersion;
  WCHAR szPname[MAXPNAMELEN];
  DWORD dwFormats;
  WORD wChannels;
  WORD wReserved1;
};

WINMEDIA_API UINT waveInGetNumDevs();
WINMEDIA_API MMRESULT waveInGetDevCapsW(UINT_PTR deviceId, WAVEINCAPSW* caps, UINT size);
WINMEDIA_API MMRESULT waveInOpen(HWAVEIN* in, UINT deviceId, const WAVEFORMATEX* format,
                                 DWORD_PTR callback, DWORD_PTR instance, DWORD flags);
WINMEDIA_API MMRESULT waveInPrepareHeader(HWAVEIN in, WAVEHDR* header, UINT size);
WINMEDIA_API MMRESULT waveInUnprepareHeader(HWAVEIN in, WAVEHDR* header, UINT size);
WINMEDIA_API MMRESULT waveInAddBuffer(HWAVEIN in, WAVEHDR* header, UINT size);
WINMEDIA_API MMRESULT waveInStart(HWAVEIN in);
WINMEDIA_API MMRESULT waveInStop(HWAVEIN in);
WINMEDIA_API MMRESULT waveInReset(HWAVEIN in);
WINMEDIA_API MMRESULT waveInClose(HWAVEIN in);

WINMEDIA_API MMRESULT waveOutOpen(HWAVEOUT* out, UINT deviceId, const WAVEFORMATEX* format,
                                  DWORD_PTR callback, DWORD_PTR instance, DWORD flags);
WINMEDIA_API MMRESULT waveOutPrepareHeader(HWAVEOUT out, WAVEHDR* header, UINT size);
WINMEDIA_API MMRESULT waveOutUnprepareHeader(HWAVEOUT out, WAVEHDR* header, UINT size);
WINMEDIA_API MMRESULT waveOutWrite(HWAVEOUT out, WAVEHDR* header, UINT size);
WINMEDIA_API MMRESULT waveOutReset(HWAVEOUT out);
WINMEDIA_API MMRESULT waveOutClose(HWAVEOUT out);

inline MMRESULT waveInGetDevCaps(UINT_PTR deviceId, WAVEINCAPSW* caps, UINT size) {
  return waveInGetDevCapsW(deviceId, caps, size);
}
