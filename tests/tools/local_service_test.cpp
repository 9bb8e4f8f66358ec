#include <gtest/gtest.h>
#include <json/json.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Ostrel.h"
#include "fake_service.h"
#include "mqtt_broker.h"
#include "temp_home.h"

namespace {

char* C(const std::string& s) { return const_cast<char*>(s.c_str()); }

Json::Value Parse(char* text) {
  Json::Value v;
  std::string s = text ? text : "";
  delete[] text;
  Json::Reader().parse(s, v);
  return v;
}

// Results of the asynchronous requests, by request type.
struct Results {
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<std::pair<int, int>> typeAndRet;
  std::vector<std::string> logins;
} g_results;

void OnResult(char* msg, int ret, int type, int, int) {
  delete[] msg;
  std::lock_guard<std::mutex> lk(g_results.mutex);
  g_results.typeAndRet.push_back({type, ret});
  g_results.cv.notify_all();
}

void OnLogin(char* msg, int, int) {
  std::lock_guard<std::mutex> lk(g_results.mutex);
  g_results.logins.push_back(msg ? msg : "");
  delete[] msg;
  g_results.cv.notify_all();
}

std::mutex g_initMutex;
int g_initCode = -1;  // 0 success, else the failure code
void OnInitSuccess() {
  std::lock_guard<std::mutex> lk(g_initMutex);
  g_initCode = 0;
}
void OnInitFail(int code) {
  std::lock_guard<std::mutex> lk(g_initMutex);
  g_initCode = code;
}

int Init(const std::string& room, const std::string& pwd) {
  {
    std::lock_guard<std::mutex> lk(g_initMutex);
    g_initCode = -1;
  }
  COstrel::init(C(room), C(pwd), C("teacher"), OnInitSuccess, OnInitFail);
  std::lock_guard<std::mutex> lk(g_initMutex);
  return g_initCode;
}

class LocalService : public ::testing::Test {
 protected:
  // The program, started once on a free port; its first line says it listens.
  static void SetUpTestSuite() {
    home_ = std::make_unique<testsupport::TempHome>();
    port_ = testsupport::FreeLoopbackPort();
    brokerPort_ = testsupport::FreeLoopbackPort();
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    pid_ = fork();
    ASSERT_GE(pid_, 0);
    if (pid_ == 0) {
      dup2(out[1], STDOUT_FILENO);
      close(out[0]);
      close(out[1]);
      unsetenv("TALVENOR_DEMO_PASSWORD");
      std::string port = std::to_string(port_);
      std::string broker = "127.0.0.1:" + std::to_string(brokerPort_);
      execl(LOCAL_SERVICE_PROGRAM, LOCAL_SERVICE_PROGRAM, "--port", port.c_str(), "--broker",
            broker.c_str(), nullptr);
      _exit(127);
    }
    close(out[1]);
    std::string first;
    char c;
    pollfd p{out[0], POLLIN, 0};
    while (first.find('\n') == std::string::npos && poll(&p, 1, 60000) == 1 &&
           read(out[0], &c, 1) == 1)
      first.push_back(c);
    close(out[0]);
    ASSERT_NE(first.find("listening on https://127.0.0.1:" + std::to_string(port_)),
              std::string::npos)
        << first;

    std::string host = "127.0.0.1:" + std::to_string(port_);
    setenv("ZEPHAL_OPERATOR_LOGIN_HOST", host.c_str(), 1);
    setenv("ZEPHAL_OPERATOR_LIVE_HOST", host.c_str(), 1);
    setenv("TALVENOR_CA_FILE", testsupport::FakeService::CaFile().c_str(), 1);
    COstrel::registerSDKWithApp();
    COstrel::setRootHost(C(host));
    COstrel::setHttpType(C("https"));
    COstrel::setGetResultCallBack(OnResult);
    COstrel::setLoginResultCallBack(OnLogin);
  }

  static void TearDownTestSuite() {
    COstrel::unInit();
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(pid_, &status, 0), pid_);
    // It stops cleanly on SIGTERM.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    home_.reset();
  }

  // The saved profile of the logged-in user (the long-push server is in it).
  static std::string SavedProfile() {
    namespace fs = std::filesystem;
    for (const auto& e : fs::recursive_directory_iterator(home_->localAppData()))
      if (e.path().filename() == "base_config_info.ini")
        return testsupport::ReadFile(e.path().string());
    return {};
  }

  static Json::Value Login(const std::string& name, const std::string& pwd) {
    return Parse(COstrel::velMoriaLogin(C(""), C(name), C(pwd), C("")));
  }

  static inline std::unique_ptr<testsupport::TempHome> home_;
  static inline pid_t pid_ = -1;
  static inline int port_ = 0;
  static inline int brokerPort_ = 0;
};

TEST_F(LocalService, DemoAccountLogsInAndWrongPasswordsAreRefused) {
  Json::Value ok = Login("demo", "talvenor-demo");
  EXPECT_EQ(ok["result"].asString(), "1");
  EXPECT_EQ(ok["uid"].asString(), "demo-uid");
  EXPECT_EQ(ok["isCertify"].asString(), "1");
  struct Case {
    const char* name;
    const char* pwd;
  } refused[] = {{"demo", "wrong"}, {"demo", ""}, {"someone", "talvenor-demo"}};
  for (const Case& c : refused) {
    Json::Value r = Login(c.name, c.pwd);
    EXPECT_EQ(r["result"].asString(), "0") << c.name << "/" << c.pwd;
    EXPECT_FALSE(r["errorMsg"].asString().empty());
  }
}

TEST_F(LocalService, QrCodeIsNeverConfirmed) {
  Json::Value qr = Parse(COstrel::qrLoginContent(C("9822206"), C("tip")));
  ASSERT_EQ(qr["status"].asString(), "1");
  COstrel::qrLoginMonitor(C("9822206"), C(qr["qrid"].asString()), C(qr["qrenc"].asString()));
  std::unique_lock<std::mutex> lk(g_results.mutex);
  ASSERT_TRUE(g_results.cv.wait_for(lk, std::chrono::seconds(30),
                                    [] { return !g_results.logins.empty(); }));
  Json::Value poll;
  Json::Reader().parse(g_results.logins.back(), poll);
  EXPECT_EQ(poll["status"].asString(), "0");
}

// The main road of a broadcast: the live room, the room join with its
// anchor password, the room update and the start.
TEST_F(LocalService, RoomOpensAndItsBroadcastStarts) {
  Json::Value room = Parse(COstrel::createLiveRoom(C("demo-uid"), C("")));
  ASSERT_FALSE(room["roomId"].asString().empty());
  ASSERT_FALSE(room["anchorPwd"].asString().empty());
  EXPECT_EQ(Parse(COstrel::createLiveRoom(C("stranger"), C(""))), Json::Value());

  EXPECT_NE(Init(room["roomId"].asString(), "not-the-password"), 0);
  ASSERT_EQ(Init(room["roomId"].asString(), room["anchorPwd"].asString()), 0);
  EXPECT_STREQ(COstrel::getCountTime(), "0");
  EXPECT_STREQ(COstrel::getUid(), "demo-uid");
  // The long push goes to the broker the stand-in was given.
  EXPECT_NE(SavedProfile().find("127.0.0.1:" + std::to_string(brokerPort_)), std::string::npos);

  COstrel::updateLiveRoom(C("新标题"), C("介绍"), C("demo-uid"), C(room["roomId"].asString()),
                          C(room["liveId"].asString()), C(COstrel::getUserRoomID()));
  COstrel::startWebCast(0);
  std::unique_lock<std::mutex> lk(g_results.mutex);
  auto has = [](int type) {
    for (auto [t, ret] : g_results.typeAndRet)
      if (t == type) return ret == 0;
    return false;
  };
  ASSERT_TRUE(g_results.cv.wait_for(lk, std::chrono::seconds(30), [&] { return has(12); }));
  lk.unlock();
  // The update's title is the room's from then on.
  for (int i = 0; i < 300; ++i) {
    room = Parse(COstrel::createLiveRoom(C("demo-uid"), C("")));
    if (room["title"].asString() == "新标题") break;
  }
  EXPECT_EQ(room["title"].asString(), "新标题");
}

TEST_F(LocalService, VersionQueryAnswersTheProgramsOwnVersion) {
  Json::Value v = Parse(COstrel::getVersionInfo());
  EXPECT_EQ(v["version"].asString(), TALVENOR_PROGRAM_VERSION);
}

}  // namespace
