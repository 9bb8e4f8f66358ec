// The login settings, the page links, the keys and the busy text.
#include <future>

#include "LoginDialogTemplate.h"
#include "MainFrame.h"
#include "WndMessages.h"
#include "login_fixture.h"
#include "winbase/clock.h"

namespace logintest {
namespace {

void ClickLink(CWnd& dlg, int id) {
  dlg.SendMessage(WM_COMMAND, MAKEWPARAM(id, STN_CLICKED), LPARAM(::GetDlgItem(dlg.m_hWnd, id)));
}

TEST_F(LoginTest, LoginSettingsDecideTheLinks) {
  struct Case {
    const char* name;
    bool roomLaunch;
    std::string reply;  // empty: the request fails
    bool safe, emergency;
  };
  const Case cases[] = {
      {"safe only", false, DataReply(R"({"safe":"1","low":"0"})"), true, false},
      {"room launch", true, DataReply(R"({"safe":"1","low":"1"})"), false, false},
      {"no reply", false, "", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tls_.reply(kSetting, c.reply.empty() ? testsupport::FakeReply{.status = 500}
                                         : testsupport::FakeReply{.body = c.reply});
    tls_.clearRequests();
    Launch launch;
    launch.roomLaunch = c.roomLaunch;
    launch.roomId = c.roomLaunch ? "u1_r1" : "";
    Open(launch);
    // The worker ends with its log line; the links are set just before.
    ASSERT_TRUE(WaitRequests(kSetting, 1));
    test::PumpUntil([&] { return Visible(IDC_LOGIN_SAFE_LINK) == c.safe; }, 2000);
    test::PumpUntil([] { return false; }, 100);
    EXPECT_EQ(Visible(IDC_LOGIN_SAFE_LINK), c.safe);
    EXPECT_EQ(Visible(IDC_LOGIN_EMERGENCY_LINK), c.emergency);
    dlg_->DestroyWindow();
    dlg_.reset();
  }
}

TEST_F(LoginTest, LinksSwitchPagesAndKeysNeverClose) {
  TestLoginDlg& dlg = Open();
  ASSERT_TRUE(test::PumpUntil([&] { return dlg.m_bSafeModeShow.load(); }));
  struct Step {
    int link;
    int loginKind, mode;
    bool qr, edits, notice;
    const wchar_t* safeText;
  };
  const Step steps[] = {
      {IDC_LOGIN_SAFE_LINK, 2, 1, false, true, true, L"返回扫码"},
      {IDC_LOGIN_SAFE_LINK, 1, 0, true, false, false, L"安全登录"},
      {IDC_LOGIN_ACCOUNT_LINK, 1, 3, false, true, false, L"安全登录"},
      {IDC_LOGIN_ACCOUNT_LINK, 1, 0, true, false, false, L"安全登录"},
  };
  for (const Step& s : steps) {
    ClickLink(dlg, s.link);
    test::RunUntilIdle();
    EXPECT_EQ(app_->LoginKind, s.loginKind);
    EXPECT_EQ(dlg.m_loginMode.load(), s.mode);
    EXPECT_EQ(Visible(IDC_LOGIN_QRCODE), s.qr);
    EXPECT_EQ(Visible(IDC_LOGIN_NAME), s.edits);
    EXPECT_EQ(Visible(IDC_LOGIN_PASSWORD), s.edits);
    EXPECT_EQ(Visible(IDC_LOGIN_BUTTON), s.edits);
    EXPECT_EQ(Visible(IDC_LOGIN_NOTICE), s.notice);
    EXPECT_EQ(Text(IDC_LOGIN_SAFE_LINK), s.safeText);
  }
  // On the QR page Enter asks nothing; Escape never closes.
  tls_.clearRequests();
  test::Key(VK_RETURN);
  test::Key(VK_ESCAPE);
  test::RunUntilIdle();
  EXPECT_TRUE(dlg.IsWindowVisible());
  EXPECT_TRUE(Requests({kLogin, kLiveCreate}).empty());
  EXPECT_TRUE(dlg.Prompts().empty());
}

// After 账号登录 the phone field has the keys at once, and Tab goes phone,
// password, 登录, then the caption's minimise and close.
TEST_F(LoginTest, TheAccountPageTakesTheKeysAtOnceAndTabGoesDownTheForm) {
  TestLoginDlg& dlg = Open();
  ASSERT_TRUE(test::PumpUntil([&] { return dlg.m_bSafeModeShow.load(); }));
  for (int link : {IDC_LOGIN_ACCOUNT_LINK, IDC_LOGIN_SAFE_LINK}) {
    SCOPED_TRACE(link);
    ClickLink(dlg, link);
    test::RunUntilIdle();
    EXPECT_EQ(::GetFocus(), ::GetDlgItem(dlg.m_hWnd, IDC_LOGIN_NAME));
    test::Type(L"demo");
    test::RunUntilIdle();
    EXPECT_EQ(Text(IDC_LOGIN_NAME), L"demo");
    std::vector<int> order;
    for (int i = 0; i < 5; ++i) {
      test::Key(VK_TAB);
      test::RunUntilIdle();
      order.push_back(::GetDlgCtrlID(::GetFocus()));
    }
    EXPECT_EQ(order, (std::vector<int>{IDC_LOGIN_PASSWORD, IDC_LOGIN_BUTTON, IDC_LOGIN_MINIMIZE,
                                       IDC_LOGIN_CLOSE, IDC_LOGIN_NAME}));
    ::SetWindowTextW(::GetDlgItem(dlg.m_hWnd, IDC_LOGIN_NAME), L"");
    ClickLink(dlg, link);  // back to the code
    test::RunUntilIdle();
  }
}

TEST_F(LoginTest, RoomLoginShowsTheBusyTextUntilTheMainFrame) {
  TestLoginDlg& dlg = Open({true, "u1_r1"});
  ::SetWindowTextW(::GetDlgItem(dlg.m_hWnd, IDC_LOGIN_NAME), L"Tea");
  ::SetWindowTextW(::GetDlgItem(dlg.m_hWnd, IDC_LOGIN_PASSWORD), L"pw");
  // The room's init is held, so the busy state lasts.
  std::promise<void> release;
  std::shared_future<void> held = release.get_future().share();
  tls_.handle(kRoomJoin, [held](const testsupport::RecordedRequest&) {
    held.wait();
    return testsupport::FakeReply{.body =
                                      testsupport::RoomJoinReply(testsupport::ServiceAccount())};
  });
  dlg.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_LOGIN_BUTTON, BN_CLICKED),
                  LPARAM(::GetDlgItem(dlg.m_hWnd, IDC_LOGIN_BUTTON)));
  EXPECT_FALSE(Visible(IDC_LOGIN_BUTTON));
  EXPECT_TRUE(Visible(IDC_LOGIN_BUSY));
  // The indicator's thread shows the plain text at once.
  ASSERT_TRUE(test::PumpUntil([&] { return Text(IDC_LOGIN_BUSY) == L"登录中"; }));
  EXPECT_STREQ(app_->LoginParams.nickName, "Tea");
  // The room login's requests, and the main frame once init succeeded.
  release.set_value();
  ASSERT_TRUE(WaitMainFrame());
  EXPECT_FALSE(dlg.IsWindowVisible());
  EXPECT_TRUE(::IsWindowVisible(dlg.m_pMainFrame.load()->m_hWnd));
  EXPECT_TRUE(Requests({kLogin, kLiveCreate, kQRContent}).empty());
  // Later ticks show the three dotted forms in turn, never the plain one.
  for (const wchar_t* text : {L"登录中.  ", L"登录中.. ", L"登录中...", L"登录中.  "}) {
    dlg.SendMessage(WM_LOGIN_BUSY_TICK);
    EXPECT_EQ(Text(IDC_LOGIN_BUSY), text);
  }
}

TEST_F(LoginTest, DraggingAnyPointMovesTheDialog) {
  TestLoginDlg& dlg = Open();
  CRect before, after;
  dlg.GetWindowRect(&before);
  // A blank point right of the code: the press posts the caption's drag.
  test::MoveTo(dlg.m_hWnd, {440, 150});
  test::Press();
  test::WhenIdle([&] { test::MoveTo(POINT{before.left + 440 + 30, before.top + 150 + 20}); });
  test::WhenIdle([] { test::Release(); });
  test::RunUntilIdle();
  dlg.GetWindowRect(&after);
  EXPECT_EQ(after.TopLeft(), before.TopLeft() + CPoint(30, 20));
}

TEST_F(LoginTest, ModalRunOfAHiddenStartStaysHidden) {
  COstrel::registerSDKWithApp();
  COstrel::setRootHost(app_->LoginParams.apiHost);
  app_->RoomLaunchMode = true;
  SetLoginText(app_->LoginParams.roomId, "u1_r1");
  SetLoginText(app_->LoginParams.nickName, "Tea");
  SetLoginText(app_->LoginParams.password, "room-pass");
  // The room's init is held while the modal loop runs.
  std::promise<void> release;
  std::shared_future<void> held = release.get_future().share();
  tls_.handle(kRoomJoin, [held](const testsupport::RecordedRequest&) {
    held.wait();
    return testsupport::FakeReply{.status = 500};
  });
  TestLoginDlg dlg;
  app_->m_pMainWnd = &dlg;
  bool everVisible = false;
  test::WhenIdle([&] {
    everVisible |= ::IsWindowVisible(dlg.m_hWnd) != FALSE;
    release.set_value();
  });
  test::WhenIdle([&] {
    everVisible |= ::IsWindowVisible(dlg.m_hWnd) != FALSE;
    dlg.CloseLogin();
  });
  dlg.DoModal();
  app_->m_pMainWnd = nullptr;
  EXPECT_FALSE(everVisible);
}

}  // namespace
}  // namespace logintest
