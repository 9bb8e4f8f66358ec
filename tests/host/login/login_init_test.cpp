// The room request, the init outcomes, the hand-over to the main frame and
// its end, and what the log keeps of a login.
#include <algorithm>
#include <atomic>
#include <future>
#include <optional>
#include <thread>

#include "../ui/tip_fixture.h"
#include "CreateWebCastDlg.h"
#include "LoginDialogTemplate.h"
#include "MainFrame.h"
#include "QNWndMgr.h"
#include "WndMessages.h"
#include "login_fixture.h"
#include "winbase/clock.h"
#include "winui/automation.h"

namespace logintest {
namespace {

TEST_F(LoginTest, RoomRequestStoresTheReply) {
  struct Case {
    const char* name;
    testsupport::FakeReply reply;
    bool newLive;
    bool ok;
    const char* sentLiveId;
    const wchar_t* invitation;
    const char* liveId;
  };
  const Case cases[] = {
      {"whole", {.body = DataReply(RoomJson())}, false, true, "L1", L"ab12", "L9"},
      {"no invitation", {.body = DataReply(RoomJson(false))}, false, true, "L9", L"", "L9"},
      {"no live id", {.body = DataReply(RoomJson(true, false))}, false, true, "L9", L"ab12", ""},
      {"new live", {.body = DataReply(RoomJson())}, true, true, "", L"ab12", "L9"},
      {"no reply", {.status = 500}, false, false, "L9", L"ab12", "L9"},
  };
  TestLoginDlg& dlg = Open();
  dlg.m_uid = L"7";
  dlg.m_liveId = L"L1";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tls_.reply(kLiveCreate, c.reply);
    tls_.clearRequests();
    std::optional<bool> got;
    dlg.RequestLiveRoom(c.newLive, [&](CQNLoginDlg&, bool ok) { got = ok; });
    ASSERT_TRUE(test::PumpUntil([&] { return got.has_value(); }));
    EXPECT_EQ(*got, c.ok);
    ASSERT_EQ(tls_.requestsTo(kLiveCreate).size(), 1u);
    auto params = tls_.requestsTo(kLiveCreate)[0].params;
    EXPECT_EQ(params.count("liveId") ? params.at("liveId") : "", c.sentLiveId);
    EXPECT_EQ(app_->LoginParams.invitationCode, c.invitation);
    EXPECT_STREQ(app_->LoginParams.liveId, c.liveId);
    EXPECT_EQ(CString(dlg.m_liveId), CString(c.liveId));
  }
  EXPECT_EQ(dlg.GetInvitationCode(), L"AB12");
  EXPECT_EQ(dlg.GetWatchUrl(), L"https://w.example/r1");
}

TEST_F(LoginTest, FailedLaunchLoginsShowTheDialog) {
  struct Case {
    const char* name;
    Launch launch;
    const char* failing;
    const wchar_t* prompt;
    int visibleItem;
  };
  const Case cases[] = {
      {"room launch", {true, "u1_r1", "Tea", "pw"}, kRoomJoin, L"登录失败！", IDC_LOGIN_NAME},
      {"user and live id",
       {false, "", "", "", "U7", "L7"},
       kLiveCreate,
       L"创建直播间失败！",
       IDC_LOGIN_QRCODE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tls_.reply(c.failing, {.status = 500});
    TestLoginDlg& dlg = Open(c.launch);
    EXPECT_FALSE(dlg.IsWindowVisible());
    ASSERT_TRUE(test::PumpUntil([&] { return dlg.IsWindowVisible() != FALSE; }));
    ASSERT_FALSE(dlg.Prompts().empty());
    EXPECT_EQ(dlg.Prompts()[0], c.prompt);
    EXPECT_TRUE(Visible(c.visibleItem));
    EXPECT_FALSE(Visible(IDC_LOGIN_BUSY));
    CloseDialog();
  }
}

TEST_F(LoginTest, QRLoginWorksAgainAfterAFailedInit) {
  TestLoginDlg& dlg = Open();
  tls_.reply(kRoomJoin, {.status = 500});
  tls_.clearRequests();
  TestLoginDlg::LoginCallBackGetResult(strcpy(new char[64], R"({"status":"1","uid":"7"})"), 0, 27);
  // The failure gives the claim back and brings a new code.
  ASSERT_TRUE(test::PumpUntil([&] { return tls_.requestsTo(kQRContent).size() == 1; }));
  test::RunUntilIdle();
  EXPECT_EQ(dlg.Prompts(), std::vector<std::wstring>{L"登录失败！"});
  EXPECT_TRUE(CString(dlg.m_uid).IsEmpty());
  EXPECT_TRUE(Visible(IDC_LOGIN_QRCODE));
  tls_.reply(kRoomJoin, {.body = testsupport::RoomJoinReply(testsupport::ServiceAccount())});
  TestLoginDlg::LoginCallBackGetResult(strcpy(new char[64], R"({"status":"1","uid":"7"})"), 0, 27);
  ASSERT_TRUE(WaitMainFrame()) << [&] {
    std::string all;
    for (auto& r : tls_.requests()) all += r.path + " ";
    return all;
  }();
  EXPECT_EQ(tls_.requestsTo(kLiveCreate).size(), 2u);
}

// A new live room asked for from the main frame whose session the service
// refuses: the live-room dialog that asked for it takes input again (its
// start button back, the busy text hidden and no longer cycling), the prompt
// stands over it, and the login page stays away.
TEST_F(LoginTest, ANewRoomWhoseInitFailsGivesTheLiveRoomDialogBack) {
  TestLoginDlg& dlg = Open({false, "", "", "", "U7", "L7"});
  ASSERT_TRUE(WaitMainFrame());
  dlg.m_isCertify = true;
  CMainFrame* frame = dlg.m_pMainFrame.load();
  CCreateWebCastDlg* create = frame->GetCreateWebCastDlg();
  ASSERT_TRUE(create && create->m_hWnd);
  // The refusal is held until the busy text has shown: let through at once,
  // it can be back before the dialog is looked at.
  std::promise<void> refuse;
  std::shared_future<void> refusal = refuse.get_future().share();
  tls_.handle(kRoomJoin, [refusal](const testsupport::RecordedRequest&) {
    refusal.wait();
    return testsupport::FakeReply{.status = 500};
  });
  tls_.clearRequests();
  create->m_stopVideoFlag = CCreateWebCastDlg::StartMode::NewRoomFailed;
  frame->ShowCreateWebCastDlg();
  create->SetRoomTexts(L"新课", L"第一章");
  CWnd* start = create->GetDlgItem(IDC_CREATE_START);
  CWnd* busy = create->GetDlgItem(IDC_CREATE_BUSY_TEXT);
  test::Click(start->m_hWnd, {20, 15});
  const bool busyShown = test::PumpUntil([&] { return busy->IsWindowVisible() != FALSE; });
  refuse.set_value();
  EXPECT_TRUE(busyShown);
  ASSERT_TRUE(test::PumpUntil([&] { return dlg.PromptCount() > 0; }));
  test::RunUntilIdle();
  EXPECT_EQ(tls_.requestsTo(kLiveCreate).size(), 1u);
  EXPECT_EQ(tls_.requestsTo(kRoomJoin).size(), 1u);
  EXPECT_EQ(dlg.Prompts(), std::vector<std::wstring>{L"登录失败！"});
  EXPECT_EQ(dlg.PromptParents(), std::vector<HWND>{create->m_hWnd});
  EXPECT_FALSE(create->IsBusy());
  EXPECT_TRUE(start->IsWindowVisible());
  EXPECT_FALSE(busy->IsWindowVisible());
  const CString shown = create->GetBusyShown();
  test::Advance(2000);
  test::RunUntilIdle();
  EXPECT_EQ(create->GetBusyShown(), shown);
  EXPECT_FALSE(dlg.IsWindowVisible());
  dlg.CloseLogin();
  test::RunUntilIdle();
  app_->m_pMainWnd = nullptr;
  dlg_.reset();
}

TEST_F(LoginTest, InitRefusedWhileAnotherRunsIsAFailure) {
  // An earlier init still waits for its room: the next returns without a word.
  std::promise<void> release;
  std::shared_future<void> held = release.get_future().share();
  std::atomic<bool> arrived{false};
  tls_.handle(kRoomJoin, [held, &arrived](const testsupport::RecordedRequest&) {
    arrived = true;
    held.wait();
    return testsupport::FakeReply{.status = 500};
  });
  COstrel::registerSDKWithApp();
  COstrel::setRootHost(app_->LoginParams.apiHost);
  char https[] = "https";
  COstrel::setHttpType(https);
  std::thread first([] {
    char room[] = "u1_r1", pwd[] = "room-pass", nick[] = "Tea";
    COstrel::init(
        room, pwd, nick, [] {}, [](int) {});
  });
  if (!test::PumpUntil([&] { return arrived.load(); })) {
    release.set_value();
    first.join();
    FAIL() << "the first init never asked for its room";
  }
  TestLoginDlg& dlg = Open({true, "u1_r1", "Tea", "room-pass"});
  EXPECT_TRUE(test::PumpUntil([&] { return dlg.IsWindowVisible() != FALSE; }));
  EXPECT_EQ(dlg.Prompts(), std::vector<std::wstring>{L"登录失败！"});
  release.set_value();
  test::PumpUntil([&] { return false; }, 50);
  first.join();
}

TEST_F(LoginTest, MainFrameTakesOverAndCloseEndsBoth) {
  // With the taskbar list the dialog's button goes; without it, its
  // application style does.
  for (bool taskbarList : {true, false}) {
    SCOPED_TRACE(taskbarList);
    winui::SetTaskbarListAvailable(taskbarList);
    TestLoginDlg& dlg = Open({false, "", "", "", "U7", "L7"});
    ASSERT_TRUE(WaitMainFrame());
    CMainFrame* frame = dlg.m_pMainFrame.load();
    HWND frameWnd = frame->m_hWnd;
    EXPECT_FALSE(dlg.IsWindowVisible());
    EXPECT_EQ((dlg.GetExStyle() & WS_EX_APPWINDOW) != 0, taskbarList);
    if (taskbarList) {
      // Shown again, the dialog would still have no button.
      ::ShowWindow(dlg.m_hWnd, SW_SHOWNA);
      auto bar = winui::TaskbarWindows();
      EXPECT_EQ(std::count(bar.begin(), bar.end(), dlg.m_hWnd), 0);
      ::ShowWindow(dlg.m_hWnd, SW_HIDE);
    }
    EXPECT_TRUE(::IsWindowVisible(frameWnd));
    EXPECT_EQ(CQNWndMgr::GetInstance()->GetMainFrame(), frame);
    CRect r;
    ::GetWindowRect(frameWnd, &r);
    EXPECT_EQ(r.Size(), CSize(1280, 740));
    // The launch account, confirmed by the presenter, may broadcast.
    EXPECT_TRUE(dlg.m_isCertify);
    // A failure once the frame exists does not bring the login page back.
    test::Spy spy(dlg.m_hWnd, {WM_LOGIN_FAILED});
    TestLoginDlg::BaseInitFailed(3);
    ASSERT_TRUE(test::PumpUntil([&] { return dlg.PromptCount() > 0; }));
    test::RunUntilIdle();
    EXPECT_EQ(spy.Count(WM_LOGIN_FAILED), 0u);
    EXPECT_FALSE(dlg.IsWindowVisible());
    EXPECT_EQ(dlg.Prompts(), std::vector<std::wstring>{L"登录失败！"});
    // The end: the dialog goes, and with it the frame and the service session.
    dlg.CloseLogin();
    test::RunUntilIdle();
    app_->m_pMainWnd = nullptr;
    dlg_.reset();
    EXPECT_FALSE(::IsWindow(frameWnd));
    EXPECT_EQ(CQNWndMgr::GetInstance()->GetMainFrame(), nullptr);
    EXPECT_FALSE(COstrel::isSDKInitSuccess());
  }
}

TEST_F(LoginTest, TheLogKeepsNoSecretOfALogin) {
  uitest::LogCapture log;
  TestLoginDlg& dlg = Open();
  ASSERT_TRUE(test::PumpUntil([&] { return dlg.m_bSafeModeShow.load(); }));
  ASSERT_TRUE(test::PumpUntil([&] { return !CString(dlg.m_qrId).IsEmpty(); }));
  winbase::Clock::Advance(1000);
  test::RunUntilIdle();
  WaitRequests(kQRMonitor, 1);
  dlg.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_LOGIN_ACCOUNT_LINK, STN_CLICKED),
                  LPARAM(::GetDlgItem(dlg.m_hWnd, IDC_LOGIN_ACCOUNT_LINK)));
  ::SetWindowTextW(::GetDlgItem(dlg.m_hWnd, IDC_LOGIN_NAME), L"teacher");
  ::SetWindowTextW(::GetDlgItem(dlg.m_hWnd, IDC_LOGIN_PASSWORD), L"typed-secret");
  test::Key(VK_RETURN);
  ASSERT_TRUE(WaitMainFrame());
  const std::string text = log.Text();
  EXPECT_NE(text.find("GetQRcodeInfo retInfo"), std::string::npos);
  for (const char* secret : {"typed-secret", "room-pass", "QRENC-1", "QRID-1"})
    EXPECT_EQ(text.find(secret), std::string::npos) << secret;
}

}  // namespace
}  // namespace logintest
