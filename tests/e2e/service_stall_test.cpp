// The service stalls or refuses under a live lesson: the window goes on
// answering, each wait ends within its bound and says so, and nothing the
// presenter sent is sent again behind their back.
#include <signal.h>
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "program_run.h"
#include "stand_in_control.h"
#include "test_helpers.h"

namespace e2e {
namespace {

constexpr const char* kGuiThreadWait = "waits for the network on a thread that must not";

class ProgramRunServiceStall : public ProgramRun {
 protected:
  void TearDown() override {
    // A stopped stand-in is let go on every path, so that it ends.
    if (stopped_ && service_) ::kill(service_->pid(), SIGCONT);
    ProgramRun::TearDown();
  }
  void StopService() {
    ASSERT_EQ(::kill(service_->pid(), SIGSTOP), 0);
    stopped_ = true;
  }
  void ContinueService() {
    ASSERT_EQ(::kill(service_->pid(), SIGCONT), 0);
    stopped_ = false;
  }
  // Waits until `window` is gone; false when it stays.
  bool Gone(const Json::Value& window) {
    return client_.Until(
        [&] {
          return !client_.Find([&](const Json::Value& w) { return w["hwnd"] == window["hwnd"]; })
                      .isObject();
        },
        kWaitMs);
  }
  // Waits until `window` is enabled or disabled as `enabled` says.
  bool Enabled(const Json::Value& window, bool enabled) {
    return client_.Until(
        [&] {
          Json::Value now =
              client_.Find([&](const Json::Value& w) { return w["hwnd"] == window["hwnd"]; });
          return now.isObject() && now["enabled"].asBool() == enabled;
        },
        kWaitMs);
  }
  bool stopped_ = false;
};

// The stand-in stopped (SIGSTOP) while the presenter publishes an answer
// sheet: the sheet shows that it waits and the window keeps taking input; the
// failure shows once the request's bound has passed. The screen share starts
// and stops meanwhile. Once the stand-in goes on, the sheet is published.
TEST_F(ProgramRunServiceStall, AHungServiceNeverFreezesTheWindow) {
  if (!CanBroadcast()) GTEST_SKIP() << kNoMicrophone;
  Json::UInt64 frame = 0;
  ASSERT_NO_FATAL_FAILURE(StartBroadcasting(&frame));

  Json::Value hint = OpenAnswerSheet(frame);
  ASSERT_TRUE(hint.isObject());
  Json::Value publish = InSheet(hint, kSheetPublish);
  ASSERT_TRUE(publish.isObject());
  ASSERT_NO_FATAL_FAILURE(StopService());
  ASSERT_TRUE(client_.Click(publish, 40, 12));
  // It shows that it waits: the button is off and the hint says why.
  Json::Value waiting = WaitFor([&](const Json::Value& w) {
    return w["hwnd"] == hint["hwnd"] && w["title"] == "正在发布答题卡，请稍候...";
  });
  ASSERT_TRUE(waiting.isObject());
  EXPECT_TRUE(Enabled(publish, false));
  ASSERT_TRUE(client_.WaitLogged(waiting, "WM_PAINT", 0, kWaitMs));
  Shot("service_stall_answer_sheet_waits.png", false);
  // The window takes input while the service does not answer: a click is
  // taken by the GUI thread (the click returns once it was), twice.
  Json::Value kind = InSheet(hint, kSheetKindThree);
  ASSERT_TRUE(kind.isObject());
  ASSERT_TRUE(client_.Click(kind, 30, 20));
  ASSERT_TRUE(client_.Click(hint, 10, 5));
  // The request's bound passes: the failure shows and the sheet may be sent
  // again.
  Json::Value failed =
      WaitFor([](const Json::Value& w) { return w["title"] == "发布失败，请重试！"; });
  ASSERT_TRUE(failed.isObject());
  Shot("service_stall_answer_sheet_failed.png", false);
  EXPECT_TRUE(Enabled(publish, true));
  // Given up; the screen is shared and the share stopped, the service still
  // stopped.
  Json::Value close = WaitFor([&](const Json::Value& w) { return w["id"].asInt() == kTitleClose; });
  ASSERT_TRUE(close.isObject());
  ASSERT_TRUE(client_.Click(close, 5, 5));
  ASSERT_TRUE(Gone(hint));
  ASSERT_NO_FATAL_FAILURE(ShareScreenAndStop(frame));

  // The service goes on: the sheet is published.
  ASSERT_NO_FATAL_FAILURE(ContinueService());
  hint = OpenAnswerSheet(frame);
  ASSERT_TRUE(hint.isObject());
  publish = InSheet(hint, kSheetPublish);
  ASSERT_TRUE(publish.isObject());
  ASSERT_TRUE(client_.Click(publish, 40, 12));
  ASSERT_TRUE(Gone(hint));
  EXPECT_FALSE(ServiceRequestsTo("/lb/vote/create").empty());
  // Across the lesson the GUI thread never waited for the network.
  EXPECT_EQ(run_->LogText().find(kGuiThreadWait), std::string::npos);
}

// The stand-in refuses an upload (1003), then drops the connection under
// the next one: each ends at once with its message, the list is free for the
// next file, and each body reached the stand-in once.
TEST_F(ProgramRunServiceStall, AFailedUploadEndsAtOnceAndIsNotSentAgain) {
  ASSERT_NO_FATAL_FAILURE(StartAll());
  std::filesystem::create_directories(run_->documents());
  const std::string body = "%PDF-1.4\n" + std::string(4 << 20, 'x') + "\n%%EOF\n";
  for (const char* name : {"refused.pdf", "dropped.pdf"})
    ASSERT_TRUE(testsupport::WriteFile(run_->documents() + "/" + name,
                                       std::vector<uint8_t>(body.begin(), body.end())));
  Json::UInt64 frame = 0;
  ASSERT_NO_FATAL_FAILURE(LogIn(&frame));
  Json::Value add = client_.FindControl(kAddButton, frame);
  ASSERT_TRUE(add.isObject());
  ASSERT_TRUE(client_.WaitLogged(add, "WM_PAINT", 0, kWaitMs));
  ASSERT_NO_FATAL_FAILURE(WaitForDocumentListIdle());
  const int port = service_->port();
  Json::Value refused(Json::objectValue);
  refused["errcode"] = 1003;
  refused["errmsg"] = "refused";
  ASSERT_TRUE(testsupport::ReplyAtStandIn(port, "/lb/file/upload", refused));
  ASSERT_TRUE(testsupport::DropAtStandIn(port, "/lb/file/upload", 1));
  int shot = 0;
  for (const char* name : {"refused.pdf", "dropped.pdf"}) {
    SCOPED_TRACE(name);
    // 添加 takes the file: the first time, and again after the failure.
    ASSERT_TRUE(client_.Click(add, 20, 7));
    ASSERT_NO_FATAL_FAILURE(ChooseInFileDialog(run_->documents() + "/" + name));
    Json::Value ok = WaitForBoxButton("上传失败，请重新上传！", "确定");
    ASSERT_TRUE(ok.isObject());
    Shot(std::string("service_stall_upload_failed_") + std::to_string(++shot) + ".png");
    ASSERT_TRUE(client_.Click(ok, 20, 10));
    EXPECT_TRUE(UploadPopupGone());
  }
  // The list is free: the file dialog opens again, no "please wait" balloon.
  EXPECT_TRUE(ListTakesAnotherFile(add));
  // Each body reached the stand-in once: two uploads, two requests.
  const std::vector<Json::Value> uploads = ServiceRequestsTo("/lb/file/upload");
  ASSERT_EQ(uploads.size(), 2u);
  for (const Json::Value& u : uploads) EXPECT_EQ(u["files"].size(), 1u);
  EXPECT_EQ(run_->LogText().find(kGuiThreadWait), std::string::npos);
}

// The stand-in stops (SIGSTOP) while an upload's body goes out: once the
// transfer has moved nothing for the stall bound (lowered for the test, as a
// deployment may set it), the upload ends with its message and the list is
// free for the next file, the stand-in still stopped.
TEST_F(ProgramRunServiceStall, AnUploadToAStoppedServiceEndsOnceItStalls) {
  programEnv_ = {"ZEPHAL_HTTP_STALL_SECONDS=2"};
  ASSERT_NO_FATAL_FAILURE(StartAll());
  std::filesystem::create_directories(run_->documents());
  // Large enough that the body is still going out when the stand-in stops.
  const std::string body = "%PDF-1.4\n" + std::string(96 << 20, 'x') + "\n%%EOF\n";
  const std::string file = run_->documents() + "/stalled.pdf";
  ASSERT_TRUE(testsupport::WriteFile(file, std::vector<uint8_t>(body.begin(), body.end())));
  Json::UInt64 frame = 0;
  ASSERT_NO_FATAL_FAILURE(LogIn(&frame));
  Json::Value add = client_.FindControl(kAddButton, frame);
  ASSERT_TRUE(add.isObject());
  ASSERT_TRUE(client_.WaitLogged(add, "WM_PAINT", 0, kWaitMs));
  ASSERT_NO_FATAL_FAILURE(WaitForDocumentListIdle());
  ASSERT_TRUE(client_.Click(add, 20, 7));
  const size_t from = run_->LogText().size();
  ASSERT_NO_FATAL_FAILURE(ChooseInFileDialog(file));
  // The body goes out: the stand-in stops under it.
  ASSERT_TRUE(Logged("OnUploadProgress percent = ", from));
  ASSERT_NO_FATAL_FAILURE(StopService());
  Json::Value ok = WaitForBoxButton("上传失败，请重新上传！", "确定");
  ASSERT_TRUE(ok.isObject());
  Shot("service_stall_upload_stalled.png");
  ASSERT_TRUE(client_.Click(ok, 20, 10));
  EXPECT_TRUE(UploadPopupGone());
  // The list is free: the file dialog opens again, no "please wait" balloon.
  EXPECT_TRUE(ListTakesAnotherFile(add));
  // The transfer ended as the time-out it is, before its body was all sent.
  const std::string log = run_->LogText().substr(from);
  EXPECT_NE(log.find("ret = 5: the upload failed"), std::string::npos) << log;
  EXPECT_EQ(log.find("OnUploadProgress percent = 100"), std::string::npos);
  ASSERT_NO_FATAL_FAILURE(ContinueService());
  EXPECT_EQ(run_->LogText().find(kGuiThreadWait), std::string::npos);
}

}  // namespace
}  // namespace e2e
