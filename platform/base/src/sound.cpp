#include "winbase/sound.h"

#include <deque>
#include <mutex>

#include "winbase/paths.h"

namespace {

constexpr size_t kKept = 64;

std::mutex g_mutex;
std::deque<winbase::PlayedSound> g_played;

}  // namespace

BOOL PlaySoundA(LPCSTR sound, void* /*module*/, DWORD flags) {
  std::lock_guard<std::mutex> lk(g_mutex);
  if (!sound) return TRUE;
  if ((flags & SND_FILENAME) && (flags & SND_NODEFAULT) && !PathFileExistsA(sound)) return FALSE;
  g_played.push_back({sound, flags});
  if (g_played.size() > kKept) g_played.pop_front();
  return TRUE;
}

namespace winbase {

std::vector<PlayedSound> PlayedSounds() {
  std::lock_guard<std::mutex> lk(g_mutex);
  return {g_played.begin(), g_played.end()};
}

void ClearPlayedSounds() {
  std::lock_guard<std::mutex> lk(g_mutex);
  g_played.clear();
}

}  // namespace winbase
