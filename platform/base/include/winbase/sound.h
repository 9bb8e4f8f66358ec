#pragma once
// Playing a short notification sound, in the shape of the Win32 PlaySound call.
// This platform has no audio output of its own yet: a request is checked and
// nothing is heard (a test binary sees each sound started).
#include "winbase/export.h"
#include "winbase/wintypes.h"

#define SND_SYNC 0x0000u
#define SND_ASYNC 0x0001u
#define SND_NODEFAULT 0x0002u
#define SND_LOOP 0x0008u
#define SND_FILENAME 0x00020000u

// TRUE when the sound was started. With SND_FILENAME `sound` is a file path;
// a missing file fails under SND_NODEFAULT (no default sound is played
// instead). A null `sound` stops what plays and succeeds.
WINBASE_API BOOL PlaySoundA(LPCSTR sound, void* module, DWORD flags);
