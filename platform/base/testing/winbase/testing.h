#pragma once
// Test switches of the base layer. Only test binaries link this library
// (winbase_testing); the shipped libwinbase.so has none of it.
#include <cstdint>
#include <string>
#include <vector>

#include "winbase/wintypes.h"

namespace winbase {

// Replaces (or adds) the version of one module name ("Saldenna.dll"; the
// running program's entry is the file name the program handed over with
// SetFileVersions) for this process, so a test pins a version independent of
// the build.
void OverrideFileVersion(const std::string& fileName, WORD major, WORD minor, WORD build,
                         WORD revision);
// Forgets every override: the program's table alone answers again.
void ClearFileVersionOverrides();

struct PlayedSound {
  std::string sound;
  DWORD flags = 0;
};
// The sounds PlaySound started since the last clear, oldest first (the newest 64).
std::vector<PlayedSound> PlayedSounds();
void ClearPlayedSounds();
// Every sound PlaySound started in the process, clears or not.
uint64_t SoundsStartedInProcess();

enum class ConnectedOverride { None, Online, Offline };
// Pins the answer of InternetGetConnectedState; None restores the real query.
void SetConnectedStateOverride(ConnectedOverride state);

// Makes LoadLibrary miss the built-in module `fileName` (any case), as on a
// system that lacks it; false shows it again.
void HideModule(const std::wstring& fileName, bool hidden);

}  // namespace winbase
