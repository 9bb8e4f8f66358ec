// The login paths against the fake service: the QR-code poll and its race,
// the input checks, the account, safe and emergency logins, the room
// request and the init outcomes.
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "LoginDialogTemplate.h"
#include "PathFunctions.h"
#include "WndMessages.h"
#include "login_fixture.h"
#include "winbase/codepage.h"
#include "winbase/dataprotect.h"

namespace logintest {
namespace {

namespace fs = std::filesystem;

// A poll reply as the service core hands it over: a new buffer.
void Deliver(const std::string& text, int ret = 0, int type = 27) {
  char* msg = new char[text.size() + 1];
  memcpy(msg, text.c_str(), text.size() + 1);
  TestLoginDlg::LoginCallBackGetResult(msg, ret, type);
}

void Click(CWnd& dlg, int id, int code) {
  dlg.SendMessage(WM_COMMAND, MAKEWPARAM(id, code), LPARAM(::GetDlgItem(dlg.m_hWnd, id)));
}

void SetItem(CWnd& dlg, int id, const wchar_t* text) {
  ::SetWindowTextW(::GetDlgItem(dlg.m_hWnd, id), text);
}

TEST_F(LoginTest, PollRepliesDecideTheQRLogin) {
  struct Case {
    const char* name;
    std::string text;
    int ret;
    size_t roomRequests, contentRequests;
  };
  const Case cases[] = {
      {"confirmed", R"({"status":"1","uid":"7","isCertify":"0"})", 0, 1, 0},
      {"code expired", R"({"status":"0","type":"4"})", 0, 0, 1},
      {"error", R"({"status":"1","uid":"7"})", 5, 0, 0},
      {"empty", "", 0, 0, 0},
  };
  // The room reply has no say in the certification: only the account's own
  // logins do.
  tls_.reply(kLiveCreate, {.body = DataReply(R"({"isCertify":"1",)" + RoomJson().substr(1))});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestLoginDlg& dlg = Open();
    tls_.clearRequests();
    Deliver(c.text, c.ret);
    if (c.roomRequests) {
      ASSERT_TRUE(WaitMainFrame());
      EXPECT_EQ(CString(dlg.m_uid), L"7");
      EXPECT_FALSE(dlg.m_isCertify);
      // A second confirmation of the still-running poll does nothing.
      Deliver(c.text);
    }
    test::PumpUntil([&] { return tls_.requestsTo(kQRContent).size() >= c.contentRequests; }, 2000);
    test::RunUntilIdle();
    EXPECT_EQ(tls_.requestsTo(kLiveCreate).size(), c.roomRequests);
    EXPECT_EQ(tls_.requestsTo(kQRContent).size(), c.contentRequests);
    dlg_->DestroyWindow();
    dlg_.reset();
  }
}

TEST_F(LoginTest, TwoConfirmationsMakeOneRoomRequestAndTheEditsStay) {
  TestLoginDlg& dlg = Open();
  // The account page shows with typed values; the scan still goes the QR way.
  Click(dlg, IDC_LOGIN_ACCOUNT_LINK, STN_CLICKED);
  SetItem(dlg, IDC_LOGIN_NAME, L"13800000000");
  SetItem(dlg, IDC_LOGIN_PASSWORD, L"typed-secret");
  tls_.clearRequests();
  const std::string ok = R"({"status":"1","uid":"42","isCertify":"1"})";
  // The replies change controls, which waits for this thread: it pumps
  // until both are through.
  std::atomic<int> done{0};
  std::thread a([&] { Deliver(ok), ++done; }), b([&] { Deliver(ok), ++done; });
  EXPECT_TRUE(test::PumpUntil([&] { return done == 2; }));
  a.join();
  b.join();
  ASSERT_TRUE(WaitMainFrame());
  auto rooms = tls_.requestsTo(kLiveCreate);
  ASSERT_EQ(rooms.size(), 1u);
  EXPECT_EQ(rooms[0].params.at("userId"), "42");
  EXPECT_TRUE(tls_.requestsTo(kLogin).empty());
  EXPECT_TRUE(dlg.m_isCertify);
  EXPECT_EQ(Text(IDC_LOGIN_NAME), L"13800000000");
  EXPECT_EQ(Requests({kLogin, kLiveCreate, kRoomJoin}),
            (std::vector<std::string>{kLiveCreate, kRoomJoin}));
}

TEST_F(LoginTest, HoverMovesTheCodeAndShowsTheHelp) {
  TestLoginDlg& dlg = Open();
  CRect home = dlg.m_rcQRHome;
  test::MoveTo(dlg.m_hWnd, home.CenterPoint());
  test::RunUntilIdle();
  CRect code;
  ::GetWindowRect(::GetDlgItem(dlg.m_hWnd, IDC_LOGIN_QRCODE), &code);
  dlg.ScreenToClient(&code);
  EXPECT_EQ(code.right, 490 / 2 - 15);
  EXPECT_EQ(code.top, home.top);
  EXPECT_TRUE(Visible(IDC_LOGIN_QR_HELP));
  test::MoveTo(dlg.m_hWnd, CPoint(20, 120));
  test::RunUntilIdle();
  ::GetWindowRect(::GetDlgItem(dlg.m_hWnd, IDC_LOGIN_QRCODE), &code);
  dlg.ScreenToClient(&code);
  EXPECT_EQ(code, home);
  EXPECT_FALSE(Visible(IDC_LOGIN_QR_HELP));
}

TEST_F(LoginTest, InputChecksAndAccountReplies) {
  TestLoginDlg& dlg = Open();
  struct Check {
    const wchar_t* name;
    const wchar_t* password;
    const wchar_t* prompt;  // null: accepted
  };
  const Check checks[] = {
      {L"", L"pw", L"账号不能为空！"},
      {L"abc!", L"pw", L"名称不能包含特殊字符！"},
      {L"a……b", L"pw", L"名称不能包含特殊字符！"},
      {L"teacher", L"", L"密码不能为空！"},
      {L"teacher", L"pw", nullptr},
  };
  for (const Check& c : checks) {
    dlg.m_nickName = c.name;
    dlg.m_roomPassword = c.password;
    size_t before = dlg.PromptCount();
    EXPECT_EQ(dlg.CheckLoginInput(L"账号不能为空！"), c.prompt == nullptr) << c.name;
    if (c.prompt) {
      ASSERT_EQ(dlg.PromptCount(), before + 1);
      EXPECT_EQ(dlg.Prompts().back(), c.prompt);
    }
  }
  // The account login's reply: a refusal shows its reason word for word; no
  // reply or one without a user id is a failure, never an empty account.
  struct Reply {
    testsupport::FakeReply reply;
    bool ok;
    const wchar_t* prompt;
  };
  const Reply replies[] = {
      {{.body = R"({"result":"0","errorMsg":"密码错误，请重试"})"}, false, L"密码错误，请重试"},
      {{.status = 500}, false, L"登录失败！"},
      {{.body = R"({"result":"1"})"}, false, L"登录失败！"},
      {{.body = R"({"result":"1","uid":"9","isCertify":"1"})"}, true, nullptr},
  };
  dlg.m_nickName = L"teacher";
  dlg.m_roomPassword = L"pw";
  for (const Reply& r : replies) {
    tls_.reply(kLogin, r.reply);
    size_t before = dlg.PromptCount();
    dlg.AccountLogin();
    ASSERT_TRUE(test::PumpUntil(
        [&] { return dlg.PromptCount() > before || !CString(dlg.m_uid).IsEmpty(); }));
    EXPECT_EQ(!CString(dlg.m_uid).IsEmpty(), r.ok);
    if (r.prompt) {
      ASSERT_EQ(dlg.PromptCount(), before + 1);
      EXPECT_EQ(dlg.Prompts().back(), r.prompt);
    } else {
      EXPECT_EQ(CString(dlg.m_uid), L"9");
      EXPECT_TRUE(dlg.m_isCertify);
    }
  }
}

TEST_F(LoginTest, AccountAndSafeLoginsAskInTheirOrder) {
  struct Case {
    const char* name;
    int link;
    std::vector<std::string> requests;
  };
  const Case cases[] = {
      {"account", IDC_LOGIN_ACCOUNT_LINK, {kLogin, kLiveCreate, kRoomJoin}},
      {"safe", IDC_LOGIN_SAFE_LINK, {kLogin, kTeacherRoom, kRoomJoin}},
  };
  tls_.reply(kTeacherRoom, {.body = DataReply(RoomJson())});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestLoginDlg& dlg = Open();
    ASSERT_TRUE(test::PumpUntil([&] { return dlg.m_bSafeModeShow.load(); }));
    Click(dlg, c.link, STN_CLICKED);
    SetItem(dlg, IDC_LOGIN_NAME, L"teacher");
    SetItem(dlg, IDC_LOGIN_PASSWORD, L"pw");
    tls_.clearRequests();
    test::Key(VK_RETURN);
    ASSERT_TRUE(WaitMainFrame());
    EXPECT_EQ(Requests({kLogin, kLiveCreate, kTeacherRoom, kRoomJoin, kAnonymous}), c.requests);
    EXPECT_EQ(std::string(app_->LoginParams.roomId), "u1_r1");
    if (c.link == IDC_LOGIN_SAFE_LINK) {
      EXPECT_EQ(app_->LoginParams.watchUrl, L"https://w.example/r1?isVelmoriaAPP=0");
      EXPECT_TRUE(CString(dlg.m_uid).IsEmpty());
      EXPECT_EQ(app_->LoginKind, 2);
    } else {
      EXPECT_EQ(app_->LoginParams.watchUrl, L"https://w.example/r1");
      EXPECT_EQ(CString(dlg.m_uid), L"7");
    }
    dlg_->DestroyWindow();
    dlg_.reset();
  }
}

TEST_F(LoginTest, EmergencyLoginKeepsItsRoomSealed) {
  // In the user's settings, nothing beside the program.
  const fs::path cache = fs::path(home_.config()) / "talvenor/roomidconfig.ini";
  const fs::path beside =
      fs::path(winbase::WideToUtf8(GetExeDirectory())) / "config/roomidconfig.ini";
  fs::remove(cache);
  fs::remove(beside);
  tls_.reply(kAnonymous, {.body = DataReply(
                              R"({"roomId":"u1_r1","anchorPwd":"room-pass","nickName":"Tea",)"
                              R"("watchUrl":"https://w.example/a","title":"T","introduce":"I"})")});
  auto login = [&] {
    TestLoginDlg& dlg = Open();
    tls_.clearRequests();
    Click(dlg, IDC_LOGIN_EMERGENCY_LINK, STN_CLICKED);
    EXPECT_TRUE(WaitMainFrame());
    EXPECT_EQ(app_->LoginKind, 2);
    dlg_->DestroyWindow();
    dlg_.reset();
    return Requests({kAnonymous, kRoomJoin});
  };
  // Empty: an anonymous room, stored with its password sealed, 0600.
  EXPECT_EQ(login(), (std::vector<std::string>{kAnonymous, kRoomJoin}));
  std::string text = testsupport::ReadFile(cache.string());
  EXPECT_EQ(text.find("room-pass"), std::string::npos);
  EXPECT_NE(text.find("WatchUrl=https://w.example/a?isVelmoriaAPP=0"), std::string::npos);
  EXPECT_LT(text.find("RoomId="), text.find("RoomPW="));
  EXPECT_LT(text.find("Title="), text.find("WatchUrl="));
  EXPECT_EQ(fs::status(cache).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  // Cached: no room request.
  EXPECT_EQ(login(), (std::vector<std::string>{kRoomJoin}));
  EXPECT_STREQ(app_->LoginParams.password, "room-pass");
  // A plain password of an older build still logs in and is sealed again.
  std::string plain = testsupport::ReadFile(cache.string());
  size_t at = plain.find("RoomPW=");
  plain.replace(at, plain.find('\n', at) - at, "RoomPW=room-pass");
  FILE* f = fopen(cache.c_str(), "w");
  fwrite(plain.data(), 1, plain.size(), f);
  fclose(f);
  EXPECT_EQ(login(), (std::vector<std::string>{kRoomJoin}));
  EXPECT_EQ(testsupport::ReadFile(cache.string()).find("room-pass"), std::string::npos);
  // A room id with an empty password counts as no cache.
  plain = testsupport::ReadFile(cache.string());
  at = plain.find("RoomPW=");
  plain.replace(at, plain.find('\n', at) - at, "RoomPW=");
  f = fopen(cache.c_str(), "w");
  fwrite(plain.data(), 1, plain.size(), f);
  fclose(f);
  EXPECT_EQ(login(), (std::vector<std::string>{kAnonymous, kRoomJoin}));
  EXPECT_FALSE(fs::exists(beside));
  // A cache an earlier version kept beside the program is taken over.
  const std::string kept = testsupport::ReadFile(cache.string());
  fs::remove(cache);
  fs::create_directories(beside.parent_path());
  std::ofstream(beside) << kept;
  EXPECT_EQ(login(), (std::vector<std::string>{kRoomJoin}));
  EXPECT_EQ(fs::status(cache).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  fs::remove(beside);
  fs::remove(cache);
}

}  // namespace
}  // namespace logintest
