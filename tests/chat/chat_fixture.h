#pragma once
// A logged-in user in a fresh home, without the service: the service core's
// room values are imported directly.
#include <gtest/gtest.h>

#include <string>

#include "Ostrel.h"
#include "context.h"
#include "temp_home.h"
#include "winbase/process.h"

namespace chattest {

inline void LogIn(const std::string& user) {
  COstrel::registerSDKWithApp();
  std::string room =
      "{\"hostname\":\"" + user + "\",\"anchoruid\":\"u1\",\"roomid\":\"u1_r1\",\"ss\":\"S\"}";
  ostrel::importRoomValues(ostrel::registeredContext(), room.c_str());
}

class LoggedIn : public ::testing::Test {
 protected:
  void SetUp() override { LogIn("teacher1"); }
  void TearDown() override { COstrel::unInit(); }

  // The user's data folder as the platform names it.
  std::string userFolder(const std::string& user = "teacher1") const {
    return home_.localAppData() + "/" + winbase::ProgramName() + "/ZephalSDK/" + user;
  }

  testsupport::TempHome home_;
};

}  // namespace chattest
