#include "temp_home.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "wave_file.h"
#include "winbase/sound.h"
#include "winbase/testing.h"

namespace testsupport {
namespace {
const char* kVars[TempHome::kVarCount] = {
    "HOME", "XDG_DOCUMENTS_DIR", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "TMPDIR"};

// The process's sound player thread reads the environment while it connects
// to the sound server, so the variables change only with that thread at rest:
// once any sound was started, an empty sound played synchronously replaces
// what plays and returns when the player has let go of the server. It leaves
// no trace among the sounds the test saw.
void RestSoundPlayer(const std::string& folder) {
  if (winbase::SoundsStartedInProcess() == 0) return;
  const bool noneSeen = winbase::PlayedSounds().empty();
  const std::string path = folder + "/rest.wav";
  std::ofstream(path, std::ios::binary) << SilentWave(0);
  PlaySoundA(path.c_str(), nullptr, SND_SYNC | SND_FILENAME);
  std::remove(path.c_str());
  if (noneSeen) winbase::ClearPlayedSounds();
}
}  // namespace

TempHome::TempHome() {
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/talvenor-test-XXXXXX";
  std::filesystem::create_directories(std::filesystem::path(tmpl).parent_path());
  // The folder is removed whole at the end: without one of its own the test
  // cannot run (falling back on a shared folder would remove that).
  if (!::mkdtemp(tmpl.data()))
    throw std::runtime_error("no temporary home could be made under " + tmpl);
  root_ = tmpl;
  RestSoundPlayer(root_);
  std::string values[kVarCount] = {root_,
                                   root_ + "/Documents",
                                   root_ + "/.local/share",
                                   root_ + "/.config",
                                   root_ + "/.local/state",
                                   root_ + "/tmp"};
  for (int i = 0; i < kVarCount; ++i) {
    const char* old = std::getenv(kVars[i]);
    had_[i] = old != nullptr;
    if (old) saved_[i] = old;
    ::setenv(kVars[i], values[i].c_str(), 1);
  }
  std::filesystem::create_directories(root_ + "/tmp");
}

TempHome::~TempHome() {
  RestSoundPlayer(root_);
  for (int i = 0; i < kVarCount; ++i) {
    if (had_[i])
      ::setenv(kVars[i], saved_[i].c_str(), 1);
    else
      ::unsetenv(kVars[i]);
  }
  std::error_code ec;
  std::filesystem::remove_all(root_, ec);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::string();
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::vector<std::string> ListFiles(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(folder, ec))
    if (e.is_regular_file()) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace testsupport
