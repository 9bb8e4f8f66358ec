// A launch link's account: asked of the presenter before it is used, and
// certified once the presenter has said yes to it.
#include "LoginDialogTemplate.h"
#include "login_fixture.h"
#include "winbase/codepage.h"

namespace logintest {
namespace {

TEST_F(LoginTest, ALaunchAccountIsConfirmedThenCertified) {
  const std::string certified = R"({"isCertify":"1",)" + RoomJson().substr(1);
  struct Case {
    const char* name;
    bool ok;
    std::string room;
    bool certified;
  };
  const Case cases[] = {
      {"confirmed, certified room", true, certified, true},
      {"confirmed, no certification in the reply", true, RoomJson(), true},
      {"declined", false, RoomJson(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tls_.reply(kLiveCreate, {.body = DataReply(c.room)});
    tls_.clearRequests();
    Launch launch{false, "", "", "", "U7", "L7"};
    launch.confirmLaunchAccount = c.ok;
    TestLoginDlg& dlg = Open(launch);
    const std::wstring asked = AnswerLaunchAccount(c.ok);
    EXPECT_NE(asked.find(L"U7"), std::wstring::npos) << winbase::WideToUtf8(asked);
    EXPECT_NE(asked.find(L"L7"), std::wstring::npos) << winbase::WideToUtf8(asked);
    if (c.ok) {
      ASSERT_TRUE(WaitMainFrame());
      EXPECT_EQ(dlg.m_isCertify, c.certified);
      EXPECT_EQ(tls_.requestsTo(kLiveCreate).size(), 1u);
      dlg.CloseLogin();
      test::RunUntilIdle();
    } else {
      // The normal login pages, and nothing sent for the link's account.
      ASSERT_TRUE(test::PumpUntil([&] { return dlg.IsWindowVisible() != FALSE; }));
      EXPECT_TRUE(Visible(IDC_LOGIN_QRCODE));
      EXPECT_TRUE(CString(dlg.m_uid).IsEmpty());
      EXPECT_FALSE(dlg.m_isCertify);
      EXPECT_TRUE(tls_.requestsTo(kLiveCreate).empty());
      dlg_->DestroyWindow();
    }
    app_->m_pMainWnd = nullptr;
    dlg_.reset();
  }
}

}  // namespace
}  // namespace logintest
