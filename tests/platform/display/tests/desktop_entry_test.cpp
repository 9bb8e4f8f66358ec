// The desktop entry script in a temporary home: the entry it writes is valid,
// talvenor:// links go to it, and --uninstall takes back exactly that.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "temp_home.h"

namespace {

namespace fs = std::filesystem;

// Runs a shell command; its standard output, trimmed, and exit status.
std::string Shell(const std::string& cmd, int* status) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  char buf[512];
  while (p && fgets(buf, sizeof buf, p)) out += buf;
  *status = p ? pclose(p) : -1;
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

TEST(DesktopEntry, InstallsValidatesAndUninstalls) {
  for (const char* tool : {"desktop-file-validate", "xdg-mime"})
    if (std::system((std::string("command -v ") + tool + " >/dev/null").c_str()) != 0)
      GTEST_SKIP() << tool << " not installed";
  testsupport::TempHome home;
  std::string config = home.path() + "/.config";
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  // A program path with a space, as a user's folder may have.
  fs::path program = fs::path(home.path()) / "my apps" / "Talvenor";
  fs::create_directories(program.parent_path());
  std::ofstream(program) << "#!/bin/sh\n";
  fs::permissions(program, fs::perms::owner_all);
  const std::string script = INSTALL_DESKTOP_ENTRY;
  int status = 0;
  Shell("'" + script + "' --program '" + program.string() + "' 2>&1", &status);
  ASSERT_EQ(status, 0);

  std::string entry = home.localAppData() + "/applications/talvenor.desktop";
  std::string icon = home.localAppData() + "/icons/hicolor/scalable/apps/talvenor.svg";
  ASSERT_TRUE(fs::exists(entry));
  EXPECT_TRUE(fs::exists(icon));
  std::string text = testsupport::ReadFile(entry);
  EXPECT_NE(text.find("Exec=\"" + program.string() + "\" %u"), std::string::npos)
      << text;
  std::string problems = Shell("desktop-file-validate '" + entry + "' 2>&1", &status);
  EXPECT_EQ(status, 0) << problems;
  EXPECT_EQ(problems, "");
  EXPECT_EQ(Shell("xdg-mime query default x-scheme-handler/talvenor 2>/dev/null", &status),
            "talvenor.desktop");

  Shell("'" + script + "' --uninstall 2>&1", &status);
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(fs::exists(entry));
  EXPECT_FALSE(fs::exists(icon));
  EXPECT_EQ(Shell("xdg-mime query default x-scheme-handler/talvenor 2>/dev/null", &status), "");

  // A path the entry could not carry safely is refused.
  fs::path odd = fs::path(home.path()) / "a$b";
  fs::copy_file(program, odd);
  fs::permissions(odd, fs::perms::owner_all);
  Shell("'" + script + "' --program '" + odd.string() + "' 2>&1", &status);
  EXPECT_NE(status, 0);
  EXPECT_FALSE(fs::exists(entry));
  unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
