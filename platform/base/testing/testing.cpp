// The test switches and the hooks through which libwinbase.so consults them.
// One file, so a test that uses any switch links every hook.
#include "winbase/testing.h"

#include <strings.h>

#include <array>
#include <atomic>
#include <map>
#include <mutex>
#include <set>

#include "recent.h"
#include "testing_hooks.h"
#include "winbase/codepage.h"

namespace {

// Orders names with strcasecmp, so spellings that differ only in letter case are one key: an
// override set for "A.dll" answers a query for "a.DLL".
struct NameLess {
  bool operator()(const std::string& a, const std::string& b) const {
    return strcasecmp(a.c_str(), b.c_str()) < 0;
  }
};

// Guards g_versions and g_hidden. The two atomics are read and written without it.
std::mutex g_mutex;
std::map<std::string, std::array<WORD, 4>, NameLess> g_versions;
std::set<std::string, NameLess> g_hidden;
// -1 means no override, 0 offline, 1 online.
std::atomic<int> g_connected{-1};
winbase_detail::RecentList<winbase::PlayedSound> g_sounds;
std::atomic<uint64_t> g_soundsStarted{0};

}  // namespace

extern "C" {

bool winbase_testing_file_version(const char* name, uint16_t part[4]) {
  std::lock_guard<std::mutex> lk(g_mutex);
  // The lookup builds a std::string from name, so name must not be null.
  auto it = g_versions.find(name);
  if (it == g_versions.end()) return false;
  // part is written only on a hit; on a miss the caller's values stay as they were.
  for (int i = 0; i < 4; ++i) part[i] = it->second[i];
  return true;
}

int winbase_testing_connected_state() { return g_connected.load(); }

void winbase_testing_sound_played(const char* sound, uint32_t flags) {
  g_sounds.Add({sound, flags});
  g_soundsStarted.fetch_add(1);
}

bool winbase_testing_module_hidden(const char* name) {
  std::lock_guard<std::mutex> lk(g_mutex);
  return g_hidden.count(name) != 0;
}

}  // extern "C"

namespace winbase {

void OverrideFileVersion(const std::string& fileName, WORD major, WORD minor, WORD build,
                         WORD revision) {
  std::lock_guard<std::mutex> lk(g_mutex);
  // A second override of the same name replaces the four numbers, but the key keeps its first
  // spelling.
  g_versions[fileName] = {major, minor, build, revision};
}

void ClearFileVersionOverrides() {
  std::lock_guard<std::mutex> lk(g_mutex);
  g_versions.clear();
}

std::vector<PlayedSound> PlayedSounds() { return g_sounds.List(); }

void ClearPlayedSounds() { g_sounds.Clear(); }

uint64_t SoundsStartedInProcess() { return g_soundsStarted.load(); }

void SetConnectedStateOverride(ConnectedOverride state) {
  g_connected.store(state == ConnectedOverride::None     ? -1
                    : state == ConnectedOverride::Online ? 1
                                                         : 0);
}

// Names are stored as UTF-8 because the hook asks with narrow strings. Hiding a name twice keeps
// one entry, so a single call with false shows the module again; showing one that was not hidden
// does nothing.
void HideModule(const std::wstring& fileName, bool hidden) {
  std::lock_guard<std::mutex> lk(g_mutex);
  if (hidden)
    g_hidden.insert(WideToUtf8(fileName));
  else
    g_hidden.erase(WideToUtf8(fileName));
}

}  // namespace winbase
