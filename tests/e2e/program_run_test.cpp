// The program as a user meets it: Talvenor started as its own process,
// headless, with a fresh home, against the stand-in service and a loopback
// broker, and driven only through its automation endpoint, as a person at
// the screen would drive it.
#include <gtest/gtest.h>
#include <json/json.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "demo_routes.h"
#include "fake_service.h"
#include "mqtt_broker.h"
#include "talvenor_run.h"

namespace {

using testsupport::AutomationClient;
using testsupport::WaitUntil;

// Generous: the program runs under the sanitizers on a busy machine.
constexpr int kWaitMs = 60000;
constexpr const char* kDemoPassword = "talvenor-demo";
constexpr const char* kLoginCaption = "维墨直播客户端";

// TALVENOR_TEST_OUTPUT names the folder; else test-output in the build tree.
std::string OutputFolder() {
  const char* env = std::getenv("TALVENOR_TEST_OUTPUT");
  namespace fs = std::filesystem;
  std::string folder =
      env && *env ? std::string(env)
                  : (fs::read_symlink("/proc/self/exe").parent_path().string() + "/../test-output");
  fs::create_directories(folder);
  return folder;
}

class ProgramRun : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(broker_.Start());
    service_ = std::make_unique<testsupport::LoopbackServerProcess>(
        std::vector<std::string>{LOCAL_SERVICE_PROGRAM, "--broker", broker_.address()},
        std::vector<std::string>{std::string("TALVENOR_DEMO_PASSWORD=") + kDemoPassword});
    ASSERT_TRUE(service_->Start());
    testsupport::TalvenorRunOptions options;
    options.program = TALVENOR_PROGRAM;
    options.serviceHost = service_->host();
    options.caFile = testsupport::FakeService::CaFile();
    run_ = std::make_unique<testsupport::TalvenorRun>(options);
    ASSERT_TRUE(run_->Start());
    ASSERT_TRUE(client_.Connect(run_->socketPath(), kWaitMs)) << run_->Output();
  }

  void TearDown() override {
    if (HasFailure() && run_) {
      std::string log = run_->LogText();
      if (log.size() > 8000) log = "…" + log.substr(log.size() - 8000);
      ADD_FAILURE() << "program output:\n" << run_->Output() << "\nlog (end):\n" << log;
    }
  }

  // The screen once it is steady, as a PNG in the test output folder.
  void Shot(const std::string& name) {
    std::vector<uint8_t> png = client_.SteadySnapshot();
    ASSERT_FALSE(png.empty()) << name;
    ASSERT_TRUE(testsupport::WriteFile(OutputFolder() + "/" + name, png)) << name;
  }

  // Waits for a visible window that `pred` accepts; null after the wait.
  Json::Value WaitFor(const std::function<bool(const Json::Value&)>& pred) {
    Json::Value found;
    WaitUntil(
        [&] {
          found =
              client_.Find([&](const Json::Value& w) { return w["visible"].asBool() && pred(w); });
          return found.isObject();
        },
        kWaitMs);
    return found;
  }

  testsupport::MqttBroker broker_;
  std::unique_ptr<testsupport::LoopbackServerProcess> service_;
  std::unique_ptr<testsupport::TalvenorRun> run_;
  AutomationClient client_;
};

// The main road of a session: the QR page, the account page, the demo
// account typed in, Enter, the main frame with the room's name, the close
// button of the title strip, the question, OK, and the program ends well.
TEST_F(ProgramRun, AccountLoginOpensTheRoomAndClosingEndsTheRun) {
  // The login dialog on its QR page, the code painted.
  Json::Value dialog = WaitFor([](const Json::Value& w) {
    return w["parent"].asUInt64() == 0 && w["class"].asString() == "#32770" &&
           w["title"].asString() == kLoginCaption;
  });
  ASSERT_TRUE(dialog.isObject());
  const Json::UInt64 login = dialog["hwnd"].asUInt64();
  Json::Value code;
  ASSERT_TRUE(WaitUntil(
      [&] {
        code = client_.FindControl(220001, login);
        return code.isObject();
      },
      kWaitMs));
  ASSERT_TRUE(client_.WaitLogged(code, "WM_PAINT", 0, kWaitMs));
  EXPECT_TRUE(client_.WaitForControl(220002, login, "使用QuelnarAPP扫码登录", kWaitMs).isObject());
  Json::Value accountLink = client_.WaitForControl(1050, login, "（账号登录）", kWaitMs);
  ASSERT_TRUE(accountLink.isObject());
  Shot("e2e_1_qr_page.png");

  // The account page: the two edits and the way back instead of the code.
  ASSERT_TRUE(client_.Click(accountLink, 10, 8));
  ASSERT_TRUE(client_.WaitForControl(1050, login, "返回扫码", kWaitMs).isObject());
  EXPECT_TRUE(client_.FindControl(1001, login).isObject());
  EXPECT_TRUE(client_.FindControl(1003, login).isObject());
  EXPECT_FALSE(client_.FindControl(220001, login).isObject());
  Shot("e2e_2_account_page.png");

  ASSERT_TRUE(client_.TypeInto(1001, login, localservice::DemoAccount().name, kWaitMs));
  ASSERT_TRUE(client_.TypeInto(1003, login, kDemoPassword, kWaitMs));
  Shot("e2e_3_account_typed.png");

  // Enter logs in; the main frame shows the room's name in its title strip
  // and the login dialog is gone from the screen.
  ASSERT_TRUE(client_.Key("Return"));
  const std::string roomCaption = "直播间名称：" + localservice::DemoAccount().title;
  Json::Value caption = WaitFor([&](const Json::Value& w) {
    return w["id"].asInt() == 30003 && w["title"].asString() == roomCaption;
  });
  ASSERT_TRUE(caption.isObject());
  Json::Value frame;
  for (const auto& w : client_.Windows()) {
    if (w["parent"].asUInt64() == 0) frame = w;
    if (w["hwnd"] == caption["hwnd"]) break;
  }
  ASSERT_TRUE(frame.isObject());
  EXPECT_EQ(frame["title"].asString(), kLoginCaption);
  EXPECT_TRUE(frame["visible"].asBool());
  Json::Value closeButton = client_.FindControl(31004, frame["hwnd"].asUInt64());
  ASSERT_TRUE(closeButton.isObject());
  ASSERT_TRUE(client_.WaitLogged(closeButton, "WM_PAINT", 0, kWaitMs));
  EXPECT_FALSE(client_
                   .Find([&](const Json::Value& w) {
                     return w["hwnd"].asUInt64() == login && w["visible"].asBool();
                   })
                   .isObject());
  Shot("e2e_4_main_frame.png");

  // The close button asks first.
  ASSERT_TRUE(client_.Click(closeButton, 15, 15));
  Json::Value question =
      WaitFor([](const Json::Value& w) { return w["title"].asString() == "您确定退出直播间？"; });
  ASSERT_TRUE(question.isObject());
  Json::Value ok = client_.Find([&](const Json::Value& w) {
    return w["parent"] == question["parent"] && w["title"].asString() == "确定" &&
           w["visible"].asBool();
  });
  ASSERT_TRUE(ok.isObject());
  ASSERT_TRUE(client_.WaitLogged(ok, "WM_PAINT", 0, kWaitMs));
  Shot("e2e_5_close_question.png");

  // OK ends the run cleanly (under the sanitizers: without a leak either).
  ASSERT_TRUE(client_.Click(ok, 20, 10));
  EXPECT_EQ(run_->Wait(kWaitMs), 0);
  std::string log = run_->LogText();
  EXPECT_NE(log.find("LoginMainFrame"), std::string::npos);
  // The typed password reaches no log line.
  EXPECT_EQ(log.find(kDemoPassword), std::string::npos);
}

}  // namespace
