/*
 * Drives the static COstrel exports through the life of the registered context: before
 * registration, after it, after room and profile imports, and after unInit. The getters give
 * failure values while registeredContext() is null, so most tests register first. Imports fill the
 * slots the getters read, and part of that state also goes to the profile file and to the HTTP
 * session. Context and callbacks outlive a single test, so the fixture tears them down each time.
 */
#include <gtest/gtest.h>

#include <string>

#include "Ostrel.h"
#include "callbacks.h"
#include "context.h"
#include "fake_service.h"
#include "http_session.h"
#include "temp_home.h"
#include "test_helpers.h"
#include "winbase/dataprotect.h"
#include "winbase/profile.h"

using namespace ostrel;

namespace {

class Facade : public ::testing::Test {
 protected:
  // The chat callback can be set without a context, so it is cleared explicitly here and not left
  // to unInit alone. home_ is a member and is destroyed after TearDown, so unInit still runs with
  // the temporary home in place.
  void TearDown() override {
    COstrel::unInit();
    COstrel::SetChatNotification(nullptr);
  }
  testsupport::TempHome home_;
};

void ChatSink(std::vector<char*>*) {}
void ResultSink(char* msg, int, int, int, int) { delete[] msg; }

}  // namespace

TEST_F(Facade, ExportsBeforeRegistrationReturnFailureValues) {
  // Text getters report a missing context as nullptr. After registration an unset text is an empty
  // string instead, so callers can tell the two states apart.
  EXPECT_EQ(COstrel::getUserName(), nullptr);
  EXPECT_EQ(COstrel::getPushUrl(), nullptr);
  EXPECT_EQ(COstrel::getHttpType(), nullptr);
  EXPECT_EQ(COstrel::getUploadDocInfo(), nullptr);
  EXPECT_EQ(COstrel::getMaxNumOfCreateGroups(), 4);
  EXPECT_EQ(COstrel::getMediaMmsMaxSize(), 4);
  EXPECT_FALSE(COstrel::isSDKInitSuccess());
  char host[] = "api.example.test";
  EXPECT_FALSE(COstrel::setRootHost(host));
  EXPECT_STREQ(COstrel::sdkVersion(), "3.0.3.21");
  COstrel::unInit();  // nothing to tear down: no crash
}

TEST_F(Facade, RegistrationGivesDefaultsAndSlots) {
  COstrel::registerSDKWithApp();
  EXPECT_STREQ(COstrel::getUserName(), "");
  EXPECT_EQ(COstrel::getMaxNumOfCreateGroups(), 50);
  EXPECT_EQ(COstrel::getMaxNumOfGroupUsers(), 100);
  EXPECT_EQ(COstrel::getTextMaxLength(), 1024);
  EXPECT_EQ(COstrel::getAudioMaxDuration(), 60);
  EXPECT_EQ(COstrel::getVideoMaxDuration(), 10);
  EXPECT_EQ(COstrel::getMediaMmsMaxSize(), 4194304);
  EXPECT_STREQ(registeredContext()->m_capability, "0,1,2,3");
  EXPECT_STREQ(COstrel::sdkVersion(), "3.0.3.21");

  // An overlong host is cut, not refused: of 20000 characters the first 10239 stay, which with the
  // terminating zero make 10240 bytes.
  std::string longHost(20000, 'h');
  EXPECT_TRUE(COstrel::setRootHost(longHost.data()));
  EXPECT_EQ(std::string(COstrel::getAPIHost()), longHost.substr(0, 10239));
  // A null host is refused and leaves the stored one as it was, hence the unchanged length.
  EXPECT_FALSE(COstrel::setRootHost(nullptr));
  EXPECT_EQ(strlen(COstrel::getAPIHost()), 10239u);
  char https[] = "https";
  COstrel::setHttpType(https);
  EXPECT_STREQ(COstrel::getHttpType(), "https");
  char state[] = "1";
  COstrel::setGroupState(state);
  EXPECT_STREQ(COstrel::getGroupState(), "1");
}

TEST_F(Facade, CallbackSettersFollowTheirRules) {
  COstrel::setGetResultCallBack(ResultSink);  // ignored: no context yet
  COstrel::SetChatNotification(ChatSink);     // stored without a context
  EXPECT_EQ(callbacks().getResult.load(), nullptr);
  EXPECT_EQ(callbacks().chat.load(), &ChatSink);
  COstrel::registerSDKWithApp();
  COstrel::setGetResultCallBack(ResultSink);
  EXPECT_EQ(callbacks().getResult.load(), &ResultSink);
  COstrel::unInit();
  EXPECT_EQ(callbacks().chat.load(), nullptr);
  EXPECT_EQ(callbacks().getResult.load(), &ResultSink);  // unInit keeps the result callbacks
  EXPECT_EQ(COstrel::getUserName(), nullptr);
  COstrel::unInit();  // second call does nothing
  // The result callback survives unInit and its setter is ignored without a context. A context is
  // therefore registered once more just to clear the pointer, which would otherwise stay set for
  // later tests.
  COstrel::registerSDKWithApp();
  COstrel::setGetResultCallBack(nullptr);
}

TEST_F(Facade, ResetLongPushStateClearsFlagsOnly) {
  COstrel::registerSDKWithApp();
  OstrelContext* ctx = registeredContext();
  // Both kinds of state are set first, so the test can tell that the flags are zeroed while the
  // separate success field stays true.
  ctx->m_flags = ZEPHAL_FLAG_INIT_DONE | ZEPHAL_FLAG_LPS_CONNECTED;
  ctx->m_isSDKInitSuccess = true;
  COstrel::ResetLongPushState();
  EXPECT_EQ(ctx->m_flags.load(), 0u);
  EXPECT_TRUE(COstrel::isSDKInitSuccess());
}

TEST_F(Facade, RoomValuesFillSlotsAndDocInfoNeedsSixCharacters) {
  COstrel::registerSDKWithApp();
  OstrelContext* ctx = registeredContext();
  importRoomValues(ctx,
                   "{\"rtmp\":\"rtmp://push/x?key=k\",\"ss\":\"S1\",\"hostname\":\"teacher\","
                   "\"anchoruid\":\"u9\",\"roomid\":\"u9_r1\",\"topic\":\"数学\",\"docinfo\":"
                   "\"123456\",\"info\":{\"kickuser\":\"k1\"}}");
  EXPECT_STREQ(COstrel::getPushUrl(), "rtmp://push/x?key=k");
  EXPECT_STREQ(COstrel::getUserName(), "teacher");
  EXPECT_STREQ(COstrel::getUid(), "u9");
  EXPECT_STREQ(COstrel::getUserRoomID(), "u9_r1");
  EXPECT_STREQ(COstrel::getRoomTopic(), "数学");
  EXPECT_STREQ(COstrel::getKickUserId(), "k1");  // nested members are read too
  EXPECT_STREQ(COstrel::getUploadDocInfo(), "123456");
  EXPECT_STREQ(ctx->m_profile->m_session, "S1");

  // The second import leaves out "rtmp", so the push URL ends up empty. The document text is the
  // exception to that emptying: a value under six characters is not stored and the earlier one
  // remains.
  importRoomValues(ctx, "{\"docinfo\":\"12345\",\"hostname\":\"other\"}");
  EXPECT_STREQ(COstrel::getUploadDocInfo(), "123456");  // 5 characters keep the old text
  EXPECT_STREQ(COstrel::getPushUrl(), "");              // every slot is emptied first
  EXPECT_STREQ(COstrel::getUserName(), "other");
}

TEST_F(Facade, ProfileFileKeepsSecretsSealedAndResetKeepsIdentity) {
  COstrel::registerSDKWithApp();
  OstrelContext* ctx = registeredContext();
  // The slash in the host name is replaced when the folder name is built, so "../teacher" becomes
  // the single folder ".._teacher" under ZephalSDK. The room id is set here so that the reset at
  // the end has an identity to keep.
  importRoomValues(ctx, "{\"hostname\":\"../teacher\",\"roomid\":\"u9_r1\",\"ss\":\"S1\"}");
  // Secrets long enough that the sealed Base64 text cannot hold them by chance.
  FlatMap reply{{"ss", "session-token-2b"},
                {"pwd", "hunter2"},
                {"lps", "127.0.0.1:1883"},
                {"uid", "u9"},
                {"mmsmax", "2048"}};
  importMyProfile(ctx, reply);
  EXPECT_EQ(COstrel::getMaxNumOfCreateGroups(), 0);  // missing "groupmax" gives 0
  EXPECT_EQ(COstrel::getMediaMmsMaxSize(), 2048);
  EXPECT_STREQ(COstrel::getPwd(), "hunter2");

  // The server's user name names one folder, not a path.
  std::string ini =
      home_.localAppData() + "/ostrel_tests/ZephalSDK/.._teacher/base_config_info.ini";
  std::string text = testsupport::ReadFile(ini);
  // The searches below would also succeed on an empty text, so the file must first be shown to
  // have content.
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.find("hunter2"), std::string::npos);
  EXPECT_EQ(text.find("session-token-2b"), std::string::npos);
  EXPECT_EQ(text.find("ZephallastMsgIndex"), std::string::npos);  // empty values are not written
  char sealed[512];
  GetPrivateProfileStringA("userprofile", "ZephalUserPassword", "", sealed, sizeof(sealed),
                           ini.c_str());
  std::string plain;
  // A missing password would pass the searches above as well. Unsealing the stored value shows
  // that it was written and can be recovered.
  ASSERT_TRUE(winbase::UnprotectString(sealed, &plain));
  EXPECT_EQ(plain, "hunter2");
  EXPECT_EQ(GetPrivateProfileIntA("userprofile", "ZephalMMSMaxAttachmentLength", 0, ini.c_str()),
            2048u);

  ctx->m_flags = ZEPHAL_FLAG_INIT_DONE | ZEPHAL_FLAG_LPS_CONNECTED;
  // The reset puts back defaults, not zeros: the group limit goes from the imported 0 to 50. Name,
  // password and flags are cleared, while the user id and room id stay.
  resetUserProfile(ctx);
  EXPECT_STREQ(COstrel::getUserName(), "");
  EXPECT_STREQ(COstrel::getPwd(), "");
  EXPECT_STREQ(COstrel::getUid(), "u9");
  EXPECT_STREQ(COstrel::getUserRoomID(), "u9_r1");
  EXPECT_EQ(COstrel::getMaxNumOfCreateGroups(), 50);
  EXPECT_EQ(ctx->m_flags.load(), 0u);
}

TEST_F(Facade, SessionReachesTheHttpKitAndLeavesWithTheTeardown) {
  {
    // Each override sits in a block of its own, so that the offline state ends before the online
    // one begins.
    testsupport::ScopedOnlineState offline(false);
    EXPECT_EQ(COstrel::checkInternetReachabilityStatus(), 0);  // no context needed
  }
  {
    testsupport::ScopedOnlineState online(true);
    EXPECT_EQ(COstrel::checkInternetReachabilityStatus(), 1);
  }
  COstrel::registerSDKWithApp();
  char host[] = "api.test:81";
  char https[] = "https";
  COstrel::setRootHost(host);
  COstrel::setHttpType(https);
  importRoomValues(registeredContext(), "{\"ss\":\"T1\",\"hostname\":\"u\"}");
  // The session is fetched as a value, so it has to be fetched again after unInit to see the
  // teardown.
  HttpSessionInfo s = httpSession();
  EXPECT_EQ(s.apiHost, "api.test:81");
  EXPECT_EQ(s.scheme, "https");
  // This compares addresses, not text: the session points at the very slot the getter returns.
  // That is why schemeSlot must be null once the context is gone.
  EXPECT_EQ(s.schemeSlot, COstrel::getHttpType());
  EXPECT_EQ(s.token, "T1");
  // An idle re-registration resets the state but keeps the session's slots.
  COstrel::registerSDKWithApp();
  EXPECT_STREQ(COstrel::getAPIHost(), "api.test:81");
  COstrel::unInit();
  s = httpSession();
  EXPECT_EQ(s.schemeSlot, nullptr);
  EXPECT_EQ(s.token, "");
  EXPECT_EQ(s.apiHost, "");
  // Nothing re-creates a context behind the exports' back.
  char url[] = "http://127.0.0.1:1/x";
  char path[] = "x.bin";
  // The outcome of this download does not matter. What counts is that the call leaves the context
  // unregistered.
  COstrel::downloadFileByUrl(url, path);
  EXPECT_EQ(registeredContext(), nullptr);
  EXPECT_EQ(COstrel::getUserName(), nullptr);
}
