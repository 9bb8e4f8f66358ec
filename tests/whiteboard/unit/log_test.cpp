/*
 * Checks the one line that DrastelleDebugLog hands to the debug sink: its stamp, its formatted
 * message and its greatest length.
 */
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "Drastelle.h"
#include "winbase/debug.h"

namespace {

std::vector<std::string> Capture(void (*emit)()) {
  std::vector<std::string> lines;
  winbase::SetDebugOutputSink([&](const std::string& s) { lines.push_back(s); });
  emit();
  // The sink refers to the local lines, so it must be gone before they are.
  winbase::SetDebugOutputSink({});
  return lines;
}

TEST(DrastelleDebugLog, OneStampedLinePerCall) {
  auto lines = Capture([] { DrastelleDebugLog("DRASTELLE-SDK: value %d of %s", 5, "x"); });
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(std::regex_match(
      lines[0], std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} Drastelle\[\d+:\d+\] )"
                           R"(DRASTELLE-SDK: value 5 of x\n)")))
      << lines[0];
}

TEST(DrastelleDebugLog, LongMessageIsCutToTheBuffer) {
  auto lines = Capture([] { DrastelleDebugLog("%s", std::string(20000, 'a').c_str()); });
  ASSERT_EQ(lines.size(), 1u);
  // The limit covers stamp and message together.
  EXPECT_EQ(lines[0].size(), 10239u);
}

}  // namespace
