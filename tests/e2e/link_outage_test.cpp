// The lesson's links broken under the running program, as a classroom's
// network breaks them: the broker stalled (SIGSTOP) and killed and started
// again, the stand-in stalled, the RTMP receiver killed. The teacher is told
// of each outage while it lasts, with its attempts, and not after; what the
// room said meanwhile shows once it is back, each line once.
#include <signal.h>

#include <string>
#include <vector>

#include "program_run.h"

namespace e2e {
namespace {

class ProgramRunLinks : public ProgramRun {};

// Lines said before, during and right after a broker stall and a broker
// restart all show, each once; the outage is told while it lasts, with the
// attempts so far, and cleared when the pushes flow again.
TEST_F(ProgramRunLinks, ChatLinesAroundABrokerStallAndRestartShowOnce) {
  // The room's lines show while the presenter is live.
  if (!CanBroadcast()) GTEST_SKIP() << kNoMicrophone;
  ASSERT_NO_FATAL_FAILURE(StartAllWithReceiver());
  Json::UInt64 frame = 0;
  ASSERT_NO_FATAL_FAILURE(LogIn(&frame));
  ASSERT_TRUE(Logged("LoadHisMessageFirst label = "));
  ASSERT_NO_FATAL_FAILURE(StartBroadcast(frame, 1000));
  const RoomMember viewer = DemoViewer();
  ASSERT_TRUE(PushChatLine(viewer, "before", "links-before"));
  ASSERT_TRUE(AllShown({"links-before"}));

  // The broker hangs: its missing ping reply tells the program within
  // seconds; a line said meanwhile waits at the service and the broker.
  const pid_t broker = ChildNamed("mosquitto");
  ASSERT_GT(broker, 0);
  size_t mark = run_->LogText().size();
  ASSERT_EQ(kill(broker, SIGSTOP), 0);
  SayWhileDown("links-stalled");
  ASSERT_TRUE(Logged("ZephalLPSChangeStatus status = 2", mark));
  ASSERT_TRUE(NoticeShows("消息连接中断，第1次重连!"));
  Shot("e2e_links_push_down.png", false);
  mark = run_->LogText().size();
  ASSERT_EQ(kill(broker, SIGCONT), 0);
  ASSERT_TRUE(Logged("ZephalLPSChangeStatus status = 1", mark));
  ASSERT_TRUE(NoticeGone("消息连接中断"));
  ASSERT_TRUE(PushChatLine(viewer, "after the stall", "links-after-stall"));
  ASSERT_TRUE(AllShown({"links-stalled", "links-after-stall"}));

  // The broker dies and comes back without what it held; a line said while
  // it is gone and one said as it comes back show all the same. The
  // attempts are counted while it is gone.
  mark = run_->LogText().size();
  ASSERT_EQ(kill(broker, SIGKILL), 0);
  broker_.Stop();  // reaps it
  SayWhileDown("links-down");
  ASSERT_TRUE(NoticeShows("消息连接中断，第2次重连!"));
  ASSERT_TRUE(broker_.Start());
  SayWhileDown("links-right-after");
  ASSERT_TRUE(Logged("ZephalLPSChangeStatus status = 1", mark));
  ASSERT_TRUE(NoticeGone("消息连接中断"));
  ASSERT_TRUE(PushChatLine(viewer, "later", "links-later"));
  const std::vector<std::string> all{"links-before", "links-stalled",     "links-after-stall",
                                     "links-down",   "links-right-after", "links-later"};
  ASSERT_TRUE(AllShown(all));
  // A last line through the broker: whatever was still on its way is in.
  ASSERT_TRUE(PushChatLine(viewer, "last", "links-last"));
  ASSERT_TRUE(AllShown({"links-last"}));
  for (const std::string& id : all) EXPECT_EQ(TimesShown(id), 1) << id;
  Shot("e2e_links_chat_after_restart.png", false);
  StopBroadcast(frame);
  CloseAndEnd(frame);
}

// A stand-in that stops answering (SIGSTOP) is told while the program's
// requests wait on it, and cleared when it answers; a second stall right
// after is told again.
TEST_F(ProgramRunLinks, AHungServiceIsToldWhileItLastsAndAgain) {
  ASSERT_NO_FATAL_FAILURE(StartAll());
  Json::UInt64 frame = 0;
  ASSERT_NO_FATAL_FAILURE(LogIn(&frame));
  ASSERT_TRUE(Logged("LoadHisMessageFirst label = "));
  const pid_t service = ChildNamed("talvenor-local-service");
  ASSERT_GT(service, 0);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    // The participant list is asked for every few seconds: a request soon
    // waits on the stalled service.
    ASSERT_EQ(kill(service, SIGSTOP), 0);
    ASSERT_TRUE(NoticeShows("接口请求超时！"));
    if (round == 0) Shot("e2e_links_service_down.png");
    ASSERT_EQ(kill(service, SIGCONT), 0);
    ASSERT_TRUE(NoticeGone("接口请求超时"));
  }
  CloseAndEnd(frame);
}

// The stream's receiver killed twice within a minute: each drop is told
// with its attempts while it lasts and cleared when the stream is back.
TEST_F(ProgramRunLinks, EachStreamDropIsToldWithItsAttempts) {
  if (!CanBroadcast()) GTEST_SKIP() << kNoMicrophone;
  Json::UInt64 frame = 0;
  ASSERT_NO_FATAL_FAILURE(StartBroadcasting(&frame));
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    rtmp_->Kill();
    ASSERT_TRUE(NoticeShows("推流失败，第1次重连!"));
    // The program's own re-push after the failed reconnect is attempt 2.
    ASSERT_TRUE(NoticeShows("推流失败，第2次重连!"));
    if (round == 0) Shot("e2e_links_stream_down.png", false);
    ASSERT_TRUE(rtmp_->Start()) << rtmp_->log();
    ASSERT_TRUE(NoticeGone("推流失败"));
  }
  StopBroadcast(frame);
  CloseAndEnd(frame);
}

}  // namespace
}  // namespace e2e
