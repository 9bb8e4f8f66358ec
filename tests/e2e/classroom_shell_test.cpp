// The shell of a classroom as the presenter meets it when the service falters:
// the live-room dialog after the service refused the next room's session, and
// what the automation endpoint shows of the login's password.
#include "program_run.h"
#include "stand_in_control.h"

namespace e2e {
namespace {

constexpr int kCreateBusyText = 210007;
constexpr const char* kLiveCreatePath = "/live/pexora/new/create";
constexpr const char* kRoomJoinPath = "/lb/room/anchorjoin";

class ProgramRunShell : public ProgramRun {
 protected:
  // The box with `text`, answered with its OK; the box's window in *box.
  // (Its paint may have left the message log by now: a click waits for the
  // program to take it in any case.)
  bool AnswerBox(const std::string& text, Json::Value* box = nullptr) {
    Json::Value question = WaitFor([&](const Json::Value& w) { return w["title"] == text; });
    if (!question.isObject()) return false;
    Json::Value ok = WaitFor([&](const Json::Value& w) {
      return w["parent"] == question["parent"] && w["title"] == "确定";
    });
    if (!ok.isObject()) return false;
    if (box) *box = client_.Find([&](const Json::Value& w) { return w["hwnd"] == ok["parent"]; });
    return client_.Click(ok, 20, 10);
  }
};

// A broadcast stopped; the next room is refused once (the prompt says so) and
// the presenter starts again from the live-room dialog, whose new room the
// service gives but whose session it refuses: "登录失败！" stands over the
// dialog, and the dialog takes input again, its start button back and its
// busy text still. Meanwhile no window ever showed the typed password.
TEST_F(ProgramRunShell, ARefusedSessionOfTheNextRoomGivesTheLiveRoomDialogBack) {
  if (!CanBroadcast()) GTEST_SKIP() << kNoMicrophone;
  ASSERT_NO_FATAL_FAILURE(StartAllWithReceiver());
  Json::UInt64 frame = 0;
  ASSERT_NO_FATAL_FAILURE(LogIn(&frame));
  for (const auto& w : client_.Windows())
    EXPECT_EQ(w["title"].asString().find(kDemoPassword), std::string::npos) << w["title"];

  // A broadcast, as far as the receiver's first second.
  ASSERT_NO_FATAL_FAILURE(StartBroadcast(frame, 1000));
  Json::Value startStop = client_.FindControl(kStartStopButton, frame);
  ASSERT_TRUE(startStop.isObject());

  // Stopped; the next room is refused once.
  ASSERT_TRUE(testsupport::FailAtStandIn(service_->port(), kLiveCreatePath, 1));
  ASSERT_TRUE(client_.Click(startStop, 20, 10));
  ASSERT_TRUE(AnswerBox("您确定结束直播，是否允许回看？"));
  ASSERT_TRUE(AnswerBox("创建直播间失败！"));

  // Started again: the dialog asks for a new room, which comes, and its
  // session is refused.
  ASSERT_TRUE(testsupport::FailAtStandIn(service_->port(), kRoomJoinPath, 1));
  const size_t joins = ServiceRequestsTo(kRoomJoinPath).size();
  ASSERT_TRUE(client_.Click(startStop, 20, 10));
  Json::Value start;
  Json::Value dialog = CreateRoomDialog(&start);
  ASSERT_TRUE(dialog.isObject() && start.isObject());
  ASSERT_TRUE(client_.Click(start, 20, 10));
  Json::Value box;
  ASSERT_TRUE(AnswerBox("登录失败！", &box));
  EXPECT_EQ(box["owner"], dialog["hwnd"]);
  EXPECT_EQ(ServiceRequestsTo(kRoomJoinPath).size(), joins + 1);

  // The dialog takes input again; its busy text is hidden and does not move.
  auto child = [&](int id, const Json::Value& parent) {
    return client_.Find([&](const Json::Value& w) {
      return w["id"].asInt() == id && w["parent"] == parent["hwnd"];
    });
  };
  ASSERT_TRUE(client_.Until([&] { return child(kCreateStartButton, dialog)["visible"].asBool(); },
                            kWaitMs));
  ASSERT_TRUE(child(kCreateBusyText, dialog).isObject());
  EXPECT_FALSE(child(kCreateBusyText, dialog)["visible"].asBool());
  const std::string shown = child(kCreateBusyText, dialog)["title"].asString();
  EXPECT_FALSE(client_.Until(
      [&] { return child(kCreateBusyText, dialog)["title"].asString() != shown; }, 2000));
  Shot("e2e_shell_create_room_after_refusal.png");

  rtmp_->Stop();
}

}  // namespace
}  // namespace e2e
