#pragma once
// Playing a short notification sound, in the shape of the Win32 PlaySound call.
// Wave files (PCM or float, mono or stereo) play on the sound server; without
// one that answers a sound is taken and nobody hears it (a test binary sees
// each sound started).
#include "winbase/export.h"
#include "winbase/wintypes.h"

#define SND_SYNC 0x0000u
#define SND_ASYNC 0x0001u
#define SND_NODEFAULT 0x0002u
#define SND_LOOP 0x0008u
#define SND_FILENAME 0x00020000u

// TRUE when the sound was started; a synchronous call returns once it has
// ended, TRUE when it was heard to its end. `sound` is a file path; a
// missing file or one that is no wave file fails (no default sound is
// played instead). A new sound replaces the one playing; SND_LOOP repeats it
// until then. A null `sound` stops what plays and succeeds.
WINBASE_API BOOL PlaySoundA(LPCSTR sound, void* module, DWORD flags);
