// The room's push address leads to a receiver that accepts the publish and
// then sends the protocol's longest video message: the teacher is told the
// push failed with its first reconnect at once, the program's own reconnects
// meet the same receiver, and ending the broadcast returns to a fresh room.
#include <string>

#include "hostile_rtmp.h"
#include "program_run.h"

namespace e2e {
namespace {

class ProgramRunHostileReceiver : public ProgramRun {};

TEST_F(ProgramRunHostileReceiver, AReceiverThatSendsVideoIsToldAsAPushFailure) {
  if (!CanBroadcast()) GTEST_SKIP() << kNoMicrophone;
  testsupport::HostileRtmp receiver(testsupport::HostileRtmp::Script::HugeVideo);
  sound_ = std::make_unique<testsupport::PulseServer>();
  ASSERT_TRUE(sound_->Start()) << sound_->log();
  ASSERT_NO_FATAL_FAILURE(
      StartAll({"--rtmp", "rtmp://127.0.0.1:" + std::to_string(receiver.port()) + "/live"}));
  Json::UInt64 frame = 0;
  ASSERT_NO_FATAL_FAILURE(LogIn(&frame));

  Json::Value startStop = client_.FindControl(kStartStopButton, frame);
  ASSERT_TRUE(startStop.isObject());
  ASSERT_TRUE(client_.Click(startStop, 20, 10));
  Json::Value start;
  ASSERT_TRUE(CreateRoomDialog(&start).isObject() && start.isObject());
  ASSERT_TRUE(client_.Click(start, 20, 10));
  ASSERT_TRUE(NoticeShows("推流失败，第1次重连!"));
  EXPECT_GE(receiver.published(), 1);
  // Told as the protocol fault it is (AVERROR_INVALIDDATA).
  EXPECT_TRUE(Logged("RTMP Reconnect count = 1, code = -1094995529"));
  Shot("e2e_hostile_receiver_push_failed.png", false);

  StopBroadcast(frame);
  ASSERT_TRUE(NoticeGone("推流失败"));
  CloseAndEnd(frame);
}

}  // namespace
}  // namespace e2e
