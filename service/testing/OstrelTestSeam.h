#pragma once
// For tests only, never part of the library's exported interface: puts the
// library into the state of a successful init without asking the service.
// Tests link the target Ostrel_testseam (with the library's objects).
#include <string>

namespace ostrel_testing {

struct TestProfile {
  std::string userName = "teacher1";
  std::string uid = "u1";
  std::string userRoomId = "u1_r1";
  std::string session = "S1";
  // Empty keeps what setRootHost / setHttpType gave.
  std::string apiHost;
  std::string scheme;
};

// Registers the library when needed, fills the profile as a successful init
// does (limits at their defaults, nothing written to disk, no long push) and
// marks the library initialised.
void LogInForTests(const TestProfile& profile = TestProfile());

}  // namespace ostrel_testing
