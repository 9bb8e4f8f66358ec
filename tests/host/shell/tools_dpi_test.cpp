// The process DPI setting through the system modules by name.
#include <gtest/gtest.h>

#include <string>

#include "Ostrel.h"
#include "ToolsFunction.h"
#include "ToolsFunctionTesting.h"
#include "temp_home.h"
#include "winbase/dpi.h"
#include "winbase/paths.h"
#include "winbase/testing.h"

namespace {

// What the debug log wrote since the fixture started: the live-mode log
// file is chosen anew under the test's home each time live mode comes on.
std::string LogText() {
  const char* path = COstrel::getStartLiveLogFilePath();
  return path && *path ? testsupport::ReadFile(winbase::NativePath(path)) : std::string();
}

class Dpi : public ::testing::Test {
 protected:
  void SetUp() override {
    COstrel::setDebugMode(true);
    COstrel::setStartLiveMode(true);
    winbase::ClearDpiAwarenessCalls();
    tools_testing::ForgetDpiModules();
  }
  void TearDown() override {
    COstrel::setStartLiveMode(false);
    COstrel::setDebugMode(false);
    winbase::HideModule(L"Shcore.dll", false);
    tools_testing::ForgetDpiModules();
  }
  testsupport::TempHome home_;
};

TEST_F(Dpi, SystemAwareUpTo1920PixelsUnawareAbove) {
  SetDpiAwareness(1920);
  SetDpiAwareness(1921);
  auto calls = winbase::DpiAwarenessCalls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].function, "SetProcessDpiAwareness");
  EXPECT_EQ(calls[0].value, PROCESS_SYSTEM_DPI_AWARE);
  EXPECT_EQ(calls[1].value, PROCESS_DPI_UNAWARE);
  std::string log = LogText();
  EXPECT_NE(log.find("fnSetProcessDpiAwareness success dpi = 1, sysWidth = 1920"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("fnSetProcessDpiAwareness success dpi = 0, sysWidth = 1921"),
            std::string::npos);
  EXPECT_NE(log.find("CTalvenorApp"), std::string::npos);
}

TEST_F(Dpi, WithoutShcoreTheOlderCall) {
  winbase::HideModule(L"Shcore.dll", true);
  SetDpiAwareness(1920);
  auto calls = winbase::DpiAwarenessCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].function, "SetProcessDPIAware");
  EXPECT_NE(LogText().find("fnSetProcessDPIAware success"), std::string::npos);
}

}  // namespace
