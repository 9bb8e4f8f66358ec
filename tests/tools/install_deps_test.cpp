// scripts/install-deps.sh run against stand-ins of the package tools: what
// it asks dpkg and what it hands apt.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "child_process.h"

namespace {

namespace fs = std::filesystem;

void WriteTool(const fs::path& path, const std::string& body) {
  std::ofstream(path) << "#!/bin/sh\n" << body;
  fs::permissions(path, fs::perms::owner_all);
}

std::string Read(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Every package is looked up in one query; apt is called (lists refreshed,
// then an install) for the missing package alone, and not at all when none
// is missing.
TEST(InstallDeps, OneQueryForAllPackagesAndAptOnlyForTheMissingOnes) {
  const std::string dir = testsupport::MakeScratchFolder("talvenor-install-deps");
  ASSERT_FALSE(dir.empty());
  const fs::path tools = fs::path(dir) / "bin", calls = fs::path(dir) / "calls";
  fs::create_directories(tools);
  // dpkg-query -W -f FORMAT PACKAGE...: every package installed except the
  // one named in MISSING, which dpkg does not know (no line, exit code 1).
  WriteTool(tools / "dpkg-query", "echo dpkg-query >> '" + calls.string() +
                                      "'\n"
                                      "shift 2\nrc=0\n"
                                      "for p in \"$@\"; do\n"
                                      "  if [ \"$p\" = \"$MISSING\" ]; then rc=1; continue; fi\n"
                                      "  echo \"ii  $p\"\n"
                                      "done\nexit $rc\n");
  WriteTool(tools / "apt-get", "echo \"apt-get $*\" >> '" + calls.string() + "'\n");
  WriteTool(tools / "sudo", "exec \"$@\"\n");
  const std::string path = "PATH=" + tools.string() + ":" + std::getenv("PATH");
  const std::string script = TALVENOR_SOURCE_DIR "/scripts/install-deps.sh";

  struct Case {
    const char* missing;
    const char* expected;
  } cases[] = {
      {"xvfb", "dpkg-query\napt-get update\napt-get install -y --no-install-recommends xvfb\n"},
      {"", "dpkg-query\n"},
  };
  for (const Case& c : cases) {
    fs::remove(calls);
    EXPECT_EQ(testsupport::RunProcess({"/bin/bash", script},
                                      {path, std::string("MISSING=") + c.missing}, 60000),
              0)
        << c.missing;
    EXPECT_EQ(Read(calls), c.expected) << c.missing;
  }
  fs::remove_all(dir);
}

}  // namespace
