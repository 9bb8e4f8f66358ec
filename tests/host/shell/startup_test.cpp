// Start-up and shutdown of the application object: the launch URL, the
// single instance, the update's verdict, what the log keeps and the order
// things go at the end.
#include <filesystem>
#include <memory>

#include "DuiApp.h"
#include "QNLoginDlg.h"
#include "QNUpdatePackageDlg.h"
#include "ServiceSettings.h"
#include "SkinManager.h"
#include "TalvenorApp.h"
#include "ToolsFunction.h"
#include "host_fixture.h"
#include "winbase/codepage.h"
#include "winbase/process.h"
#include "winbase/testing.h"
#include "winbase/threading.h"

namespace {

namespace fs = std::filesystem;

// Starts the application object with prepared command lines, settings and update verdicts, and
// checks how far start-up gets, what it hands to the login dialog and what is left after shutdown.
// Launch sets the process arguments and must run before InitInstance; Url wraps JSON in this
// Base64 form to make a launch URL. TestApp overrides the two dialog steps, so the tests can count
// them and choose their results. The fixture swaps in its own service settings and puts the saved
// ones back afterwards.
std::string Base64(const std::string& in) {
  static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < in.size(); i += 3) {
    // Packs up to three bytes into 24 bits and reads them as four 6-bit indexes. "Ma" gives
    // 0x4D6100, indexes 19, 22 and 4, so "TWE" and one '=' for the absent third byte. Without the
    // cast to unsigned char, bytes above 127 could turn negative and spill into the higher bits.
    unsigned v = unsigned(static_cast<unsigned char>(in[i])) << 16;
    if (i + 1 < in.size()) v |= unsigned(static_cast<unsigned char>(in[i + 1])) << 8;
    if (i + 2 < in.size()) v |= unsigned(static_cast<unsigned char>(in[i + 2]));
    out += abc[(v >> 18) & 63];
    out += abc[(v >> 12) & 63];
    out += i + 1 < in.size() ? abc[(v >> 6) & 63] : '=';
    out += i + 2 < in.size() ? abc[v & 63] : '=';
  }
  return out;
}

// The application with the update's verdict given by the test, or the
// real dialog when asked. The login dialog is built but, unless asked, not
// run: the launch tests are about what start-up hands it.
class TestApp : public CTalvenorApp {
 public:
  // 2 lets start-up go on to the login; 1 and -1 end it, as TakenOrFailedUpdateEndsBeforeTheLogin
  // shows.
  INT_PTR updateResult = 2;
  bool realUpdate = false;
  int updates = 0;
  bool runLogin = false;
  int logins = 0;
  bool uiLayerReady = false;

 protected:
  // Counts the call whether or not the real dialog runs, so a test can tell that start-up never
  // got this far.
  INT_PTR RunUpdateDialog() override {
    ++updates;
    return realUpdate ? CTalvenorApp::RunUpdateDialog() : updateResult;
  }
  // The UI layer has to be examined here, while start-up is waiting for the login, because it is
  // gone once the application has ended. The result is kept in uiLayerReady for the test to read
  // later.
  INT_PTR RunLoginDialog(CQNLoginDlg& login) override {
    ++logins;
    // The chat panel's UI layer is up, with its classes and resources.
    uiLayerReady = m_pSouiApp && dui::SApplication::getSingletonPtr() == m_pSouiApp &&
                   m_pSouiApp->IsWindowClassRegistered(L"windowex") &&
                   m_pSouiApp->IsWindowClassRegistered(L"image") &&
                   m_pSouiApp->IsWindowClassRegistered(L"buttonex") &&
                   m_pSouiApp->IsWindowClassRegistered(L"splitbar") &&
                   m_pSouiApp->IsSkinClassRegistered(L"colormask") &&
                   m_pSouiApp->IsSkinClassRegistered(L"antialias") &&
                   dui::GetSkin(L"skin.send.vscroll") != nullptr;
    if (!runLogin) return IDOK;
    // The presenter closes the login page as soon as it shows.
    test::WhenIdle([&login] { login.CloseLogin(); });
    return CTalvenorApp::RunLoginDialog(login);
  }
};

class StartupTest : public hosttest::HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    // The settings are one shared object, so the whole of it is saved here and restored in
    // TearDown.
    saved_ = GetServiceSettings();
    ServiceSettings& s = GetServiceSettings();
    s.apiHost = "api.default.example";
    // The second entry is what the launch address live1.live2.example is turned into; without it
    // the "live twice" launch would lose its host.
    s.apiHostAllowList = {"api.default.example", "lbapi1.lbapi2.example", "room.example:8443"};
    s.updateHost = s.apiHost;
    s.registryKey = L"TalvenorTest";
    // The login page's own requests are refused at once.
    setenv("ZEPHAL_OPERATOR_LOGIN_HOST", "127.0.0.1:1", 1);
    setenv("ZEPHAL_OPERATOR_LIVE_HOST", "127.0.0.1:1", 1);
    // Drops the framework calls recorded by earlier tests, because the shutdown test compares the
    // complete list.
    winui::ClearStartupCalls();
  }
  void TearDown() override {
    unsetenv("ZEPHAL_OPERATOR_LOGIN_HOST");
    unsetenv("ZEPHAL_OPERATOR_LIVE_HOST");
    GetServiceSettings() = saved_;
    HostTest::TearDown();
  }
  // main's arguments: the program and, when given, the launch URL.
  void Launch(const char* url) {
    // Static, so the pointers handed over stay valid after Launch returns. They are fetched again
    // on each call because assigning to a string may move its buffer.
    static std::string program = "Talvenor", arg;
    static char* argv[2];
    argv[0] = program.data();
    arg = url ? url : "";
    argv[1] = arg.data();
    // Without a URL the count is 1, so the application sees no argument at all rather than an
    // empty one.
    winbase::SetProcessArguments(url ? 2 : 1, argv);
  }
  ServiceSettings saved_;
};

// One launch URL and what must come of it. serverAddr, roomId and roomLaunch are read from the
// application itself, the login values from the LoginParams it prepares. The two can differ: a
// scan code launch keeps roomId in the application but leaves it empty for the login.
struct LaunchCase {
  const char* name;
  const char* url;  // null: no argument
  const char* serverAddr;
  const char* roomId;
  bool roomLaunch;
  const char* loginRoomId;
  const char* loginApiHost;
  const char* loginPassword;
  const char* loginNickName;
  const char* loginLiveId;
};

// The tail is added after the encoded text, as with the slash of the "trailing slash" case.
std::string Url(const std::string& json, const char* tail = "") {
  return "talvenor://" + Base64(json) + tail;
}

TEST_F(StartupTest, LaunchUrlDecidesRoomLaunchAndLoginValues) {
  const std::string twice = R"({"serveraddr":"live1.live2.example","roomid":"r9",)"
                            R"("password":"pw","nickname":"Tea"})";
  // The scan code stops the room launch and keeps room, password and nickname from the login,
  // while the server address still applies.
  const std::string scan = R"({"serveraddr":"live1.live2.example","roomid":"r9","scancode":"1"})";
  // With no password the room launch still happens, but the nickname isn't passed on to the login.
  const std::string noPwd = R"({"serveraddr":"room.example:8443","roomid":"r9","nickname":"Tea"})";
  const std::string ids = R"({"liveId":"L7","userId":"U7"})";
  // A host that isn't on the allow list costs the launch its server, its room launch and its
  // password; the login falls back to the default API host.
  const std::string foreign = R"({"serveraddr":"evil.example","roomid":"r9","password":"pw"})";
  const std::string path = R"({"serveraddr":"api.default.example/x","roomid":"r9"})";
  // Only the object's own string members count.
  const std::string nested =
      R"({"a":{"roomid":"inner","password":"p"},"roomid":"outer","serveraddr":"room.example:8443"})";
  // An array, a null, an object and a number stand where strings are expected. Each counts as
  // absent, while the valid server address beside them is still used.
  const std::string types = R"({"serveraddr":"room.example:8443","roomid":["r9"],)"
                            R"("password":null,"nickname":{"n":"Tea"},"liveId":7})";
  // The cases below keep c_str() pointers into these strings, so the array has to outlive the
  // loop.
  const std::string urls[] = {
      Url(twice),       Url(twice, "/"), Url(scan), Url(noPwd),
      Url(ids),         Url(foreign),    Url(path), "talvenor://%%%not-base64%%%",
      Url("{not json"), Url(nested),     Url(types)};
  const LaunchCase cases[] = {
      {"live twice", urls[0].c_str(), "lbapi1.lbapi2.example", "r9", true, "r9",
       "lbapi1.lbapi2.example", "pw", "Tea", ""},
      {"trailing slash", urls[1].c_str(), "lbapi1.lbapi2.example", "r9", true, "r9",
       "lbapi1.lbapi2.example", "pw", "Tea", ""},
      {"scan code", urls[2].c_str(), "lbapi1.lbapi2.example", "r9", false, "",
       "lbapi1.lbapi2.example", "", "", ""},
      {"no password", urls[3].c_str(), "room.example:8443", "r9", true, "r9", "room.example:8443",
       "", "", ""},
      {"live and user ids", urls[4].c_str(), "", "", false, "", "api.default.example", "", "",
       "L7"},
      {"host not allowed", urls[5].c_str(), "", "r9", false, "", "api.default.example", "", "", ""},
      {"host with a path", urls[6].c_str(), "", "r9", false, "", "api.default.example", "", "", ""},
      {"bad base64", urls[7].c_str(), "", "", false, "", "api.default.example", "", "", ""},
      {"bad json", urls[8].c_str(), "", "", false, "", "api.default.example", "", "", ""},
      {"nested values", urls[9].c_str(), "room.example:8443", "outer", true, "outer",
       "room.example:8443", "", "", ""},
      {"other kinds of value", urls[10].c_str(), "room.example:8443", "", false, "",
       "room.example:8443", "", "", ""},
      {"no argument", nullptr, "", "", false, "", "api.default.example", "", "", ""},
  };
  for (const LaunchCase& c : cases) {
    SCOPED_TRACE(c.name);
    Launch(c.url);
    // A new application for each case, so no launch value carries over from the one before.
    auto app = std::make_unique<TestApp>();
    ASSERT_TRUE(app->InitInstance());
    EXPECT_STREQ(app->m_serverAddr, c.serverAddr);
    EXPECT_STREQ(app->m_roomId, c.roomId);
    EXPECT_EQ(app->RoomLaunchMode, c.roomLaunch);
    EXPECT_STREQ(app->LoginParams.roomId, c.loginRoomId);
    EXPECT_STREQ(app->LoginParams.apiHost, c.loginApiHost);
    EXPECT_STREQ(app->LoginParams.password, c.loginPassword);
    EXPECT_STREQ(app->LoginParams.nickName, c.loginNickName);
    EXPECT_STREQ(app->LoginParams.liveId, c.loginLiveId);
    // The launch text is no longer in the process's command line.
    if (c.url) {
      std::string line = winbase::WideToUtf8(GetCommandLineW());
      EXPECT_EQ(line.find(c.url), std::string::npos) << line;
    }
    // InitInstance was called directly, not through AfxWinMain, so the matching shutdown must be
    // called here too.
    app->ExitInstance();
  }
}

TEST_F(StartupTest, SecondInstanceIsRefused) {
  Launch(nullptr);
  // Holding the mutex of this name makes the application believe another instance is running. It
  // is closed at the end so that later tests can start.
  HANDLE first = CreateMutexW(nullptr, TRUE, L"Talvenor");
  ASSERT_NE(first, nullptr);
  TestApp app;
  std::wstring box;
  // InitInstance doesn't return while its message box is open, so the box is answered from idle
  // time. If it isn't up yet, the function queues itself again; it is a std::function so that it
  // can refer to itself by name.
  std::function<void()> answer = [&] {
    if (HWND h = FindWindowW(L"#32770", L"Talvenor")) {
      // The message is in a child control of the box, so the texts of all direct children are
      // joined and searched afterwards.
      for (HWND c = GetWindow(h, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        wchar_t text[256] = {};
        GetWindowTextW(c, text, 256);
        box += text;
      }
      PostMessageW(h, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
      return;
    }
    test::WhenIdle(answer);
  };
  test::WhenIdle(answer);
  EXPECT_FALSE(app.InitInstance());
  EXPECT_NE(box.find(L"客户端在运行中！"), std::wstring::npos);
  // The refusal comes before the update step.
  EXPECT_EQ(app.updates, 0);
  CloseHandle(first);
}

TEST_F(StartupTest, TakenOrFailedUpdateEndsBeforeTheLogin) {
  for (INT_PTR verdict : {INT_PTR(1), INT_PTR(-1)}) {
    SCOPED_TRACE(verdict);
    Launch(nullptr);
    TestApp app;
    app.updateResult = verdict;
    EXPECT_FALSE(app.InitInstance());
    EXPECT_EQ(app.updates, 1);
    EXPECT_EQ(app.logins, 0);
    // The service core is shut down: its getters answer null.
    EXPECT_EQ(COstrel::getAPIHost(), nullptr);
    EXPECT_EQ(GetSkinManager(), nullptr);
  }
}

TEST_F(StartupTest, VersionQuestionGoesToTheUpdateHostAndTheLogKeepsNoSecret) {
  // Two separate services, so that a request shows which host it was meant for.
  testsupport::FakeService update(false, true), api;
  setenv("TALVENOR_CA_FILE", testsupport::FakeService::CaFile().c_str(), 1);
  // The program's version equals the one the service reports, so the real update dialog finds
  // nothing newer and start-up goes on.
  winbase::OverrideFileVersion("Talvenor.exe", 2, 0, 0, 0);
  update.reply(testsupport::LbPath("assistant/get"),
               {.body = R"({"errcode":0,"result":{"version":"2.0.0.0"}})"});
  GetServiceSettings().updateHost = update.host();
  // Puts the fake server on the allow list; otherwise its address would be dropped like
  // evil.example in the launch cases.
  GetServiceSettings().apiHostAllowList.push_back(api.host());
  // The raw string contains a real line break inside the nickname, followed by text that looks
  // like a log entry.
  const std::string json = R"({"serveraddr":")" + api.host() +
                           R"(","roomid":"r9","password":"S3cret-pass",)"
                           R"("nickname":"Tea
[ERROR] forged line"})";
  const std::string url = Url(json);
  Launch(url.c_str());
  TestApp app;
  app.realUpdate = true;
  EXPECT_TRUE(app.InitInstance());
  app.ExitInstance();
  unsetenv("TALVENOR_CA_FILE");
  winbase::ClearFileVersionOverrides();

  EXPECT_EQ(update.requestsTo(testsupport::LbPath("assistant/get")).size(), 1u);
  // The server named in the launch URL is taken over for the login but isn't asked for the
  // version.
  EXPECT_TRUE(api.requests().empty());
  EXPECT_STREQ(app.LoginParams.apiHost, api.host().c_str());
  EXPECT_TRUE(app.RoomLaunchMode);
  std::string logs;
  fs::path folder = home_.logs();
  for (const std::string& f : testsupport::ListFiles(folder.string()))
    logs += testsupport::ReadFile((folder / f).string());
  // Proves first that the log was written and read; on empty text the searches for absent strings
  // below would pass for nothing.
  ASSERT_NE(logs.find("setRootHost host = " + api.host()), std::string::npos);
  EXPECT_EQ(logs.find("S3cret-pass"), std::string::npos);
  EXPECT_EQ(logs.find(Base64(json)), std::string::npos);
  EXPECT_EQ(logs.find("\"password\""), std::string::npos);
  // A launch value cannot start a line of its own in the log.
  EXPECT_EQ(logs.find("\n[ERROR] forged line"), std::string::npos);
  // The nickname is still logged, with its line break replaced by '?'.
  EXPECT_NE(logs.find("nickname = Tea?[ERROR] forged line"), std::string::npos);
}

TEST_F(StartupTest, RunsToTheEndAndShutsDownInOrder) {
  Launch(nullptr);
  TestApp app;
  app.runLogin = true;
  // Runs the whole life of the application: AfxWinMain finds the object constructed above, starts
  // it and shuts it down.
  EXPECT_EQ(AfxWinMain(), 0);
  EXPECT_EQ(app.logins, 1);
  // The login dialog's end shut the service core down and deleted the UI
  // layer's application.
  EXPECT_TRUE(app.uiLayerReady);
  EXPECT_EQ(dui::SApplication::getSingletonPtr(), nullptr);
  EXPECT_EQ(COstrel::getAPIHost(), nullptr);
  EXPECT_EQ(app.m_pSouiApp, nullptr);
  EXPECT_EQ(GetSkinManager(), nullptr);
  EXPECT_GT(app.ScreenPixelWidth, 1);
  // The list is compared as a whole, so a missing, extra or reordered call fails. The shell
  // manager must be gone before AfxOleTerm.
  const std::vector<std::string> framework = {
      "SetCurrentProcessExplicitAppUserModelID Talvenor.AppID.NoVersion",
      "InitCommonControlsEx 0xFF",
      "AfxEnableControlContainer",
      "SetRegistryKey TalvenorTest",
      "CShellManager",
      "~CShellManager",
      "AfxOleTerm"};
  EXPECT_EQ(winui::StartupCalls(), framework);
}

TEST_F(StartupTest, AboutBoxShowsIconTextAndOk) {
  TestApp app;
  test::Image shot;
  HWND box = nullptr;
  // Queued before OnAppAbout, which returns only when the box closes. The picture is taken before
  // OK is posted, while the window still exists.
  test::WhenIdle([&] {
    box = GetActiveWindow();
    shot = test::Snapshot(box);
    PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  });
  app.OnAppAbout();
  ASSERT_NE(box, nullptr);
  const char* env = std::getenv("TALVENOR_TEST_OUTPUT");
  // An empty variable counts as unset; the picture then goes to a folder beside the program's own.
  std::string out = env && *env ? env : winbase::ProgramFolder() + "/../test-output";
  fs::create_directories(out);
  EXPECT_TRUE(shot.SavePng(out + "/about_box.png"));
  EXPECT_GT(shot.width, 200);
}

}  // namespace
