#pragma once
// Seams for the test-only library (winbase_testing). The shipped library only
// refers to these functions weakly and defines none of them: in the program
// they are absent and every call below takes its real path; a test binary that
// links the testing library supplies them.
#include <cstdint>

#define WINBASE_TESTING_HOOK extern "C" __attribute__((weak, visibility("default")))

// True and the four parts when the test pinned the version of module `name`.
WINBASE_TESTING_HOOK bool winbase_testing_file_version(const char* name, uint16_t part[4]);
// -1: no override; 0: offline; 1: online.
WINBASE_TESTING_HOOK int winbase_testing_connected_state();
// Told of every sound PlaySound started.
WINBASE_TESTING_HOOK void winbase_testing_sound_played(const char* sound, uint32_t flags);
// True when the test hides the built-in module `name` (UTF-8).
WINBASE_TESTING_HOOK bool winbase_testing_module_hidden(const char* name);
