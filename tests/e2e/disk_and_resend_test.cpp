// Faults of a lesson in the running program: the presenter's marks and lines
// sent while the service fails its requests reach it once each and in order,
// the line showing as waiting until it is taken; and with the chat store's
// disk full from the start, the room's lines still show, the presenter's
// still go out, and the presenter is told once that nothing is stored and
// once that it is again.
#include <signal.h>

#include <string>
#include <vector>

#include "program_run.h"
#include "stand_in_control.h"

namespace e2e {
namespace {

class ProgramRunDiskAndResend : public ProgramRun {
 protected:
  size_t Count(const std::string& text) {
    const std::string log = run_->LogText();
    size_t n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  }
};

// The stand-in fails the next requests for marks and lines (status 500, as a
// service in trouble): a stroke drawn and two lines sent meanwhile each reach
// it once, the lines in the order sent; each line shows as waiting until the
// service has taken it, then as sent.
TEST_F(ProgramRunDiskAndResend, MarksAndLinesSentWhileTheServiceFailsReachItOnceInOrder) {
  if (!CanBroadcast()) GTEST_SKIP() << kNoMicrophone;
  Json::UInt64 frame = 0;
  ASSERT_NO_FATAL_FAILURE(StartBroadcasting(&frame));
  DemoDocument doc;
  ASSERT_NO_FATAL_FAILURE(OpenDemoDocument(frame, &doc));

  ASSERT_TRUE(testsupport::FailAtStandIn(service_->port(), "/lb/wb/stroke", 3));
  ASSERT_TRUE(testsupport::FailAtStandIn(service_->port(), "/lb/message/send", 3));
  ASSERT_NO_FATAL_FAILURE(DrawStroke(frame, doc));
  const std::string first = SendLine(frame, "first while failing");
  ASSERT_FALSE(first.empty());
  const std::string second = SendLine(frame, "second while failing");
  ASSERT_FALSE(second.empty());
  Shot("e2e_resend_waiting.png", false);

  // Each line ends sent in the view, in the order sent.
  EXPECT_TRUE(Logged("OnSendState msgId = " + first + ", state = 2, shown = 1"));
  EXPECT_TRUE(Logged("OnSendState msgId = " + second + ", state = 2, shown = 1"));
  EXPECT_EQ(TakenLines(), (std::vector<std::string>{first, second}));
  // The first line was refused three times and went again each time; the
  // second went once, after it.
  std::vector<std::string> posted;
  for (const Json::Value& r : ServiceRequestsTo("/lb/message/send"))
    posted.push_back(r["fields"]["id"].asString());
  EXPECT_EQ(posted, (std::vector<std::string>{first, first, first, first, second}));
  // The stroke: tried until taken, and taken once.
  std::string skid;
  size_t tries = 0;
  ASSERT_TRUE(client_.Until(
      [&] {
        const std::vector<std::string> marks = TakenMarks();
        if (marks.size() == 1) skid = marks[0];
        return !skid.empty();
      },
      kWaitMs, 200));
  for (const Json::Value& r : ServiceRequestsTo("/lb/wb/stroke"))
    if (r["fields"]["sktype"] == "1") tries += r["fields"]["skid"] == skid ? 1 : 100;
  EXPECT_EQ(tries, 4u);
  Shot("e2e_resend_sent.png", false);
  CloseAndEnd(frame);
}

// The stand-in stalls (stopped) while a stroke is drawn and a line sent: the
// line shows as waiting all the while; once the stand-in runs again each
// reaches it once and the line shows as sent.
TEST_F(ProgramRunDiskAndResend, AStrokeAndALineSentDuringAStallAreTakenOnceItEnds) {
  if (!CanBroadcast()) GTEST_SKIP() << kNoMicrophone;
  Json::UInt64 frame = 0;
  ASSERT_NO_FATAL_FAILURE(StartBroadcasting(&frame));
  DemoDocument doc;
  ASSERT_NO_FATAL_FAILURE(OpenDemoDocument(frame, &doc));
  ASSERT_EQ(::kill(service_->pid(), SIGSTOP), 0);
  ASSERT_NO_FATAL_FAILURE(DrawStroke(frame, doc));
  const std::string line = SendLine(frame, "sent during a stall");
  ASSERT_FALSE(line.empty());
  // Its first try ran out unanswered; it still waits.
  EXPECT_TRUE(Logged("send of " + line + " not answered"));
  EXPECT_EQ(Count("OnSendState msgId = " + line), 0u);
  Shot("e2e_stall_waiting.png", false);
  const int64_t resumed = NowMs();
  ASSERT_EQ(::kill(service_->pid(), SIGCONT), 0);
  EXPECT_TRUE(Logged("OnSendState msgId = " + line + ", state = 2, shown = 1"));
  // How long the line still showed as waiting once the service ran again.
  for (const auto& l : run_->LogLines())
    if (l.text.find("OnSendState msgId = " + line) != std::string::npos)
      RecordProperty("waiting_after_resume_ms", std::to_string(l.epochMs - resumed));
  EXPECT_EQ(TakenLines(), std::vector<std::string>{line});
  EXPECT_TRUE(client_.Until([&] { return TakenMarks().size() == 1; }, kWaitMs, 200));
  CloseAndEnd(frame);
}

// The chat store's disk full from the start: a line of the room shows and
// the presenter's line is sent; the notice that nothing is stored comes
// once. With room on the disk again, what waited is stored and the notice
// that it is comes once.
TEST_F(ProgramRunDiskAndResend, AFullDiskHidesNoChatAndIsToldOnceEachWay) {
  if (!CanBroadcast()) GTEST_SKIP() << kNoMicrophone;
  if (!MountFullDisk(512 * 1024)) GTEST_SKIP() << "no file system of our own can be mounted here";
  programEnv_ = {"XDG_DATA_HOME=" + mount_ + "/share"};
  Json::UInt64 frame = 0;
  ASSERT_NO_FATAL_FAILURE(StartBroadcasting(&frame));
  ASSERT_TRUE(Logged("didSubscribe("));

  ASSERT_TRUE(PushChatLine(DemoViewer(), "满盘时的一句", "disk-line-1"));
  EXPECT_TRUE(Logged("newest = disk-line-1"));
  const std::string mine = SendLine(frame, "sent on a full disk");
  ASSERT_FALSE(mine.empty());
  EXPECT_TRUE(Logged("OnSendState msgId = " + mine + ", state = 2, shown = 1"));
  EXPECT_EQ(TakenLines(), std::vector<std::string>{mine});
  ASSERT_TRUE(PushChatLine(DemoViewer(), "又一句", "disk-line-2"));
  EXPECT_TRUE(Logged("newest = disk-line-2"));
  EXPECT_TRUE(Logged("StoreWritable writable = 0"));
  EXPECT_EQ(Count("StoreWritable writable = 0"), 1u);
  Shot("e2e_disk_full_chat.png", false);

  const int64_t freed = NowMs();
  FreeDisk();
  EXPECT_TRUE(Logged("StoreWritable writable = 1"));
  // How long the presenter waited for the news that the chat is stored again.
  for (const auto& l : run_->LogLines())
    if (l.text.find("StoreWritable writable = 1") != std::string::npos)
      RecordProperty("stored_again_after_ms", std::to_string(l.epochMs - freed));
  EXPECT_TRUE(Logged("writes that waited for the disk written = "));
  ASSERT_TRUE(PushChatLine(DemoViewer(), "盘空了", "disk-line-3"));
  EXPECT_TRUE(Logged("newest = disk-line-3"));
  EXPECT_EQ(Count("StoreWritable writable = 0"), 1u);
  EXPECT_EQ(Count("StoreWritable writable = 1"), 1u);
  Shot("e2e_disk_writable_chat.png", false);
  CloseAndEnd(frame);
}

}  // namespace
}  // namespace e2e
