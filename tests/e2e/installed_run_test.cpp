// The program as a teacher installs it: `cmake --install` of this build into
// a root of its own, made read-only, and the demo login run from there with a
// fresh home. scripts/test.sh installs the tree once and names its root in
// TALVENOR_INSTALLED_ROOT; without it the test installs the build itself.
#include <gtest/gtest.h>
#include <json/json.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "program_run.h"
#include "talvenor_run.h"
#include "temp_home.h"

namespace {

namespace fs = std::filesystem;
using namespace e2e;

// What a command printed; empty when it could not run.
std::string Output(const std::string& command, int* status = nullptr) {
  std::string out;
  FILE* p = ::popen((command + " 2>&1").c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int s = ::pclose(p);
  if (status) *status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
  return out;
}

// Every entry below `root` with its kind, size and change time: what a run
// wrote or made there shows as a difference.
std::map<std::string, std::string> Manifest(const fs::path& root) {
  std::map<std::string, std::string> entries;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    struct stat st;
    if (::lstat(it->path().c_str(), &st) != 0) continue;
    entries[it->path().string()] = std::to_string(st.st_mode) + " " + std::to_string(st.st_size) +
                                   " " + std::to_string(st.st_mtim.tv_sec) + "." +
                                   std::to_string(st.st_mtim.tv_nsec) + " " +
                                   std::to_string(st.st_ctim.tv_sec);
  }
  return entries;
}

class ProgramRunInstalled : public ProgramRun {
 protected:
  void SetUp() override {
    if (const char* root = std::getenv("TALVENOR_INSTALLED_ROOT"); root && *root) {
      root_ = root;
      return;
    }
    // This build installed into a root of the test's own, made read-only.
    own_ = std::make_unique<testsupport::TempHome>();
    root_ = own_->path() + "/root";
    int status = -1;
    const std::string log = Output(std::string("'") + CMAKE_COMMAND + "' --install '" + BUILD_TREE +
                                       "' --prefix '" + root_ + "/usr'",
                                   &status);
    ASSERT_EQ(status, 0) << log;
    ASSERT_EQ(Output("chmod -R a-w '" + root_ + "'", &status), "");
  }
  void TearDown() override {
    ProgramRun::TearDown();
    if (own_) Output("chmod -R u+w '" + root_ + "'");
  }

  std::string root_;
  std::unique_ptr<testsupport::TempHome> own_;
};

// The installed tree holds the program in one private folder with what it
// reads and nothing else (no stand-in files of modules it has built in), a
// command, the desktop entry, icons, metainfo and a manual page; every
// program and library finds its libraries through a relative RUNPATH.
TEST_F(ProgramRunInstalled, TheTreeIsLaidOutAsDebianKeepsPrograms) {
  const fs::path usr = fs::path(root_) / "usr";
  const fs::path own = usr / "lib/talvenor";
  ASSERT_TRUE(fs::is_symlink(usr / "bin/talvenor"));
  EXPECT_EQ(fs::read_symlink(usr / "bin/talvenor"), "../lib/talvenor/Talvenor");
  EXPECT_TRUE(fs::is_regular_file(own / "Talvenor"));
  for (const char* folder : {"res", "skins", "color", "emoji", "face", "config"})
    EXPECT_TRUE(fs::is_directory(own / folder)) << folder;
  EXPECT_FALSE(fs::exists(own / "RICHED20.dll"));
  EXPECT_FALSE(fs::exists(own / "LAVFilters"));
  EXPECT_EQ(testsupport::ReadFile((own / "config/config.ini").string()).find("ApiHost=127.0.0.1"),
            std::string::npos);
  EXPECT_NE(testsupport::ReadFile((own / "config/config.ini").string()).find("\nUpdates=system\n"),
            std::string::npos);
  size_t elves = 0;
  for (const auto& e : fs::directory_iterator(own)) {
    if (!e.is_regular_file()) continue;
    const std::string name = e.path().filename().string();
    if (name != "Talvenor" && name.find(".so") == std::string::npos) continue;
    ++elves;
    const std::string dynamic = Output("readelf -d '" + e.path().string() + "'");
    EXPECT_NE(dynamic.find("Library runpath: [$ORIGIN]"), std::string::npos) << name << dynamic;
    EXPECT_EQ(dynamic.find("(RPATH)"), std::string::npos) << name;
  }
  EXPECT_EQ(elves, 10u);
  EXPECT_FALSE(fs::exists(own / "libwinmedia_testing.so"));
  EXPECT_FALSE(fs::exists(own / "talvenor-local-service"));

  const fs::path share = usr / "share";
  int status = -1;
  const std::string desktop = (share / "applications/talvenor.desktop").string();
  EXPECT_EQ(Output("desktop-file-validate '" + desktop + "'", &status), "");
  EXPECT_EQ(status, 0);
  const std::string entry = testsupport::ReadFile(desktop);
  EXPECT_NE(entry.find("\nExec=talvenor %u\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("\nMimeType=x-scheme-handler/talvenor;\n"), std::string::npos);
  const std::string metainfo = (share / "metainfo/org.talvenor.talvenor.metainfo.xml").string();
  const std::string validated =
      Output("appstreamcli validate --no-net '" + metainfo + "'", &status);
  EXPECT_EQ(status, 0) << validated;
  for (const char* size : {"16x16", "24x24", "32x32", "48x48", "64x64", "128x128", "256x256"})
    EXPECT_TRUE(fs::is_regular_file(share / "icons/hicolor" / size / "apps/talvenor.png")) << size;
  EXPECT_TRUE(fs::is_regular_file(share / "icons/hicolor/scalable/apps/talvenor.svg"));
  const std::string manual = (share / "man/man1/talvenor.1").string();
  EXPECT_EQ(Output("man --warnings -l -Tutf8 '" + manual + "' >/dev/null", &status), "");
  EXPECT_EQ(status, 0);
}

// The demo login from the installed, read-only tree with a fresh home: the
// program starts through its command, logs in, shows the main frame and ends;
// it wrote nothing into its tree, its log is in the state folder and the
// documents folder holds nothing of it. The main frame's picture is the
// README's.
TEST_F(ProgramRunInstalled, TheDemoLoginRunsFromTheReadOnlyTree) {
  const std::map<std::string, std::string> before = Manifest(root_);
  installedProgram_ = root_ + "/usr/bin/talvenor";
  ASSERT_NO_FATAL_FAILURE(StartAll());
  Json::UInt64 frame = 0;
  ASSERT_NO_FATAL_FAILURE(LogIn(&frame, {"", "", "", "e2e_installed_main_frame.png"}));
  CloseAndEnd(frame);
  EXPECT_TRUE(before == Manifest(root_)) << "the run changed its installed tree";
  EXPECT_TRUE(fs::is_directory(run_->state() + "/talvenor/ZephalLog"));
  std::error_code ec;
  EXPECT_TRUE(fs::is_empty(run_->documents(), ec)) << "the documents folder holds files of the run";
}

}  // namespace
