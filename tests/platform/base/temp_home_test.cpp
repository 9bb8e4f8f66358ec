// The tests' temporary home: a folder of its own, removed whole at the end;
// where none can be made, the test stops rather than take a shared folder.
#include "temp_home.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace {

TEST(TempHomeTest, AFolderOfItsOwnOrNone) {
  std::string made;
  {
    testsupport::TempHome home;
    made = home.path();
    EXPECT_TRUE(std::filesystem::is_directory(made));
    EXPECT_NE(made, "/tmp");
    EXPECT_EQ(std::string(std::getenv("HOME")), made);
  }
  EXPECT_FALSE(std::filesystem::exists(made));

  // No folder can be made under this one: nothing is taken in its place.
  const char* old = std::getenv("TMPDIR");
  const std::string saved = old ? old : "";
  ::setenv("TMPDIR", "/proc/self", 1);
  EXPECT_THROW(testsupport::TempHome(), std::runtime_error);
  if (old)
    ::setenv("TMPDIR", saved.c_str(), 1);
  else
    ::unsetenv("TMPDIR");
  EXPECT_TRUE(std::filesystem::is_directory("/tmp"));
}

}  // namespace
