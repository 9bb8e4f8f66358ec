#include "winbase/sound.h"

#include "testing_hooks.h"
#include "winbase/paths.h"

BOOL PlaySoundA(LPCSTR sound, void* /*module*/, DWORD flags) {
  if (!sound) return TRUE;
  if ((flags & SND_FILENAME) && (flags & SND_NODEFAULT) && !PathFileExistsA(sound)) return FALSE;
  if (winbase_testing_sound_played) winbase_testing_sound_played(sound, flags);
  return TRUE;
}
