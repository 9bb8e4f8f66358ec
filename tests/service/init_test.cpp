/*
 * Runs COstrel::init against a scripted service and checks the code it reports, the requests it
 * sent, the getters and the profile file on disk. A full init posts room/anchorjoin, then
 * message/getProfile, and stores the result in an ini file per user; unInit ends that session. The
 * replies are built from account_, so a changed account_ counts only after a new reply is set from
 * it. The last two tests hold the profile reply back with a promise, so that other calls land in
 * the middle of an init.
 */
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "context.h"
#include "session_fixture.h"
#include "winbase/dataprotect.h"
#include "winbase/profile.h"

using namespace servicetest;
using testsupport::FakeReply;
using testsupport::LbPath;

namespace {

class InitFlow : public Session {
 protected:
  std::string profileFile(const std::string& user = "teacher1") const {
    return home_.localAppData() + "/ostrel_tests/ZephalSDK/" + user + "/base_config_info.ini";
  }
  // The default is an empty string, so a missing file, a missing key and an empty value all read
  // as "". A check for "" therefore proves removal only beside another key that still has its
  // value.
  std::string read(const char* key, const std::string& user = "teacher1") const {
    char out[1024];
    GetPrivateProfileStringA("userprofile", key, "", out, sizeof(out), profileFile(user).c_str());
    return out;
  }
};

}  // namespace

TEST_F(InitFlow, LogsInAndStoresTheProfileWithSecretsSealed) {
  ASSERT_EQ(RunInit(), 0);
  EXPECT_TRUE(COstrel::isSDKInitSuccess());
  auto join = svc_.requestsTo(LbPath("room/anchorjoin"));
  ASSERT_EQ(join.size(), 1u);
  EXPECT_EQ(join[0].method, "POST");
  // Compares the whole map, so an extra field fails as well as a missing one. The profile request
  // below is checked field by field and may carry more.
  EXPECT_EQ(join[0].params,
            (std::map<std::string, std::string>{
                {"os", "pc"}, {"room", "u1_r1"}, {"pwd", "room-pass"}, {"nickname", "Tea"}}));
  auto profile = svc_.requestsTo(LbPath("message/getProfile"));
  ASSERT_EQ(profile.size(), 1u);
  EXPECT_EQ(profile[0].params.at("ss"), "S1");
  EXPECT_EQ(profile[0].params.at("mid"), "u1");
  EXPECT_EQ(profile[0].params.at("cap"), "0,1,2,3");
  EXPECT_EQ(profile[0].params.at("sdkver"), "3.0.3.21");
  EXPECT_EQ(profile[0].params.at("pkgnm"), "ruv.ozuzorazove.vize");

  EXPECT_STREQ(COstrel::getUserName(), "teacher1");
  EXPECT_STREQ(COstrel::getUserRoomID(), "u1_r1");
  EXPECT_STREQ(COstrel::getPwd(), "pw-from-profile");
  EXPECT_STREQ(COstrel::getUploadDocInfo(), account_.docInfo.c_str());
  EXPECT_EQ(COstrel::getMaxNumOfCreateGroups(), 40);
  EXPECT_EQ(COstrel::getMaxNumOfGroupUsers(), 200);
  EXPECT_EQ(COstrel::getMediaMmsMaxSize(), 1048576);
  EXPECT_EQ(ostrel::registeredContext()->m_profileStatus.load(), ostrel::PROFILE_GET_SUCCESS);

  // Password and session are in the file only in their sealed form.
  std::string text = testsupport::ReadFile(profileFile());
  EXPECT_EQ(text.find("pw-from-profile"), std::string::npos);
  // The equals sign ties the search to the start of a value: two characters alone could turn up by
  // chance inside sealed text.
  EXPECT_EQ(text.find("=S1"), std::string::npos);
  std::string plain;
  ASSERT_TRUE(winbase::UnprotectString(read("ZephalUserPassword"), &plain));
  EXPECT_EQ(plain, "pw-from-profile");
  ASSERT_TRUE(winbase::UnprotectString(read("ZephalUserSession"), &plain));
  EXPECT_EQ(plain, "S1");
  EXPECT_EQ(read("ZephalUserUID"), "u1");

  // Signing out takes the secrets out of the file; the rest stays.
  COstrel::unInit();
  EXPECT_EQ(read("ZephalUserPassword"), "");
  EXPECT_EQ(read("ZephalUserSession"), "");
  // Shows that the file itself survived, which the two empty reads above cannot tell.
  EXPECT_EQ(read("ZephalUserUID"), "u1");
  EXPECT_EQ(COstrel::getUserName(), nullptr);
}

// Refused profile codes are partly translated: 1003 is reported as 1001, 1010 as 1003 and 1999 as
// 1004, while 7 and 1011 pass through. A join error such as 2001 is reported as it came, and a
// join with errcode 0 but no room gives 90.
TEST_F(InitFlow, FailuresReportOneCode) {
  struct Case {
    const char* what;
    std::string joinBody;
    int joinStatus;
    std::string profileBody;
    int expected;
    int state;  // profile state afterwards; -1 when the join failed
  } cases[] = {
      {"profile refused 1003", "", 200, R"({"errcode":1003,"errmsg":"x","ss":"S"})", 1001, 3},
      {"profile refused 1010", "", 200, R"({"errcode":1010,"ss":"S"})", 1003, 3},
      {"profile refused 1999", "", 200, R"({"errcode":1999,"ss":"S"})", 1004, 3},
      {"unlisted profile code", "", 200, R"({"errcode":7,"ss":"S"})", 7, 3},
      {"profile without values", "", 200, R"({"errcode":1011,"errmsg":"gone"})", 1011, 3},
      {"join refused", R"({"errcode":2001,"room":{"roomid":"x"}})", 200, "", 2001, -1},
      {"join without room", R"({"errcode":0,"other":"1"})", 200, "", 90, -1},
      {"join not found", "nothing", 404, "", 4, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Read anew for each row, because a failed join must leave the state as the row before left
    // it.
    int before = ostrel::registeredContext()->m_profileStatus;
    if (!c.joinBody.empty() || c.joinStatus != 200)
      svc_.replyOnce(LbPath("room/anchorjoin"), {.status = c.joinStatus, .body = c.joinBody});
    // Rows that fail at the join keep profileBody empty, so no one-time profile reply is left over
    // for the next init.
    if (!c.profileBody.empty())
      svc_.replyOnce(LbPath("message/getProfile"), {.body = c.profileBody});
    EXPECT_EQ(RunInit(), c.expected);
    EXPECT_FALSE(COstrel::isSDKInitSuccess());
    EXPECT_EQ(ostrel::registeredContext()->m_profileStatus.load(), c.state < 0 ? before : c.state);
  }
  // A later init runs again and succeeds.
  EXPECT_EQ(RunInit(), 0);
}

TEST_F(InitFlow, ArgumentsAndRegistrationGuards) {
  svc_.clearRequests();
  EXPECT_EQ(RunInit("u1_r1", ""), 3);
  EXPECT_EQ(RunInit("", "pw"), 3);
  COstrel::init(nullptr, nullptr, nullptr, nullptr, nullptr);  // no callbacks: nothing to call
  EXPECT_TRUE(svc_.requests().empty());
  COstrel::unInit();
  // With valid arguments but no registration the code is 4, and nothing is sent.
  EXPECT_EQ(RunInit(), 4);
  EXPECT_TRUE(svc_.requests().empty());
}

TEST_F(InitFlow, NicknameIsOptionalAndDocInfoNeedsSixCharacters) {
  account_.docInfo = "123456";
  svc_.reply(LbPath("room/anchorjoin"), {.body = testsupport::RoomJoinReply(account_)});
  ASSERT_EQ(RunInit("u1_r1", "room-pass", nullptr), 0);
  EXPECT_EQ(svc_.requestsTo(LbPath("room/anchorjoin"))[0].params.count("nickname"), 0u);
  EXPECT_STREQ(COstrel::getUploadDocInfo(), "123456");
  // One character short: init still succeeds, but the value is ignored and the getter keeps
  // "123456" from the first init.
  account_.docInfo = "12345";
  svc_.reply(LbPath("room/anchorjoin"), {.body = testsupport::RoomJoinReply(account_)});
  ASSERT_EQ(RunInit(), 0);
  EXPECT_STREQ(COstrel::getUploadDocInfo(), "123456");
}

TEST_F(InitFlow, UserNameFromTheServerNamesOneFolder) {
  account_.userName = "../x";
  svc_.reply(LbPath("room/anchorjoin"), {.body = testsupport::RoomJoinReply(account_)});
  ASSERT_EQ(RunInit(), 0);
  EXPECT_STREQ(COstrel::getUserName(), "../x");
  // The slash becomes an underscore in the folder name only; the getter above returns the name
  // unchanged. Used raw, "../x" would climb out of ZephalSDK to ostrel_tests/x, the path checked
  // next.
  EXPECT_FALSE(testsupport::ReadFile(profileFile(".._x")).empty());
  EXPECT_TRUE(
      testsupport::ReadFile(home_.localAppData() + "/ostrel_tests/x/base_config_info.ini").empty());
}

TEST_F(InitFlow, ConcurrentInitIsRefusedWithoutACallback) {
  std::promise<void> release;
  svc_.reply(LbPath("message/getProfile"), {.body = testsupport::ProfileReply(account_),
                                            .holdUntil = release.get_future().share()});
  std::thread first([&] { EXPECT_EQ(RunInit(), 0); });
  // The join request has arrived, so the first init is surely running before the second call is
  // made.
  EXPECT_TRUE(svc_.waitForRequests(1));
  // While the first is running a second is refused, and so is re-registration.
  COstrel::init(const_cast<char*>("u1_r1"), const_cast<char*>("pw"), nullptr, OnInitSuccess,
                OnInitFail);
  COstrel::registerSDKWithApp();
  // Must come before join(), as the first init is still waiting for the held reply.
  release.set_value();
  first.join();
  // One result and one join request: the refused call reached neither a callback nor the service.
  EXPECT_EQ(inits().all().size(), 1u);
  EXPECT_EQ(svc_.requestsTo(LbPath("room/anchorjoin")).size(), 1u);
  // A registration while the session is live leaves it live.
  COstrel::registerSDKWithApp();
  EXPECT_TRUE(COstrel::isSDKInitSuccess());
}

TEST_F(InitFlow, UnInitDuringInitReportsNotRegistered) {
  std::promise<void> release;
  svc_.reply(LbPath("message/getProfile"), {.body = testsupport::ProfileReply(account_),
                                            .holdUntil = release.get_future().share()});
  std::thread first([&] { EXPECT_EQ(RunInit(), 4); });
  // Waits for both requests, so unInit lands while the profile reply is outstanding; that reply
  // then arrives after the teardown and must not revive the session.
  EXPECT_TRUE(svc_.waitForRequests(2));
  COstrel::unInit();
  release.set_value();
  first.join();
  EXPECT_EQ(COstrel::getUserName(), nullptr);
  // Nothing of the closed session was written after the teardown.
  EXPECT_EQ(read("ZephalUserPassword"), "");
}
