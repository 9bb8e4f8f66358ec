#pragma once
// A fresh temporary home for one test: HOME, the XDG folders and TMPDIR point
// inside it while the object lives, and it is removed afterwards.
#include <string>
#include <vector>

namespace testsupport {

class TempHome {
 public:
  TempHome();
  ~TempHome();
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  const std::string& path() const { return root_; }
  std::string documents() const { return root_ + "/Documents"; }
  std::string localAppData() const { return root_ + "/.local/share"; }
  std::string config() const { return root_ + "/.config"; }
  std::string state() const { return root_ + "/.local/state"; }
  // The program's log folder and its crash reports' folder.
  std::string logs() const { return state() + "/talvenor/ZephalLog"; }
  std::string crashLogs() const { return state() + "/talvenor/ZephalCrashLog"; }

  static constexpr int kVarCount = 6;

 private:
  std::string root_;
  std::string saved_[kVarCount];
  bool had_[kVarCount] = {};
};

// Reads a whole file; empty when it cannot be opened.
std::string ReadFile(const std::string& path);
// Lists the regular files of a folder (names only), sorted; empty when missing.
std::vector<std::string> ListFiles(const std::string& folder);

}  // namespace testsupport
