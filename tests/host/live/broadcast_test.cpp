// The presenter's broadcast for real: the live video view on the media
// engine's FFmpeg machine, the room's push address from the fake service
// pointing at a real RTMP receiver on loopback, and a sound server of the
// test's own whose microphone hears a tone. What the receiver recorded is
// then looked at with ffprobe.
#include "ChildView.h"
#include "live_fixture.h"
#include "pulse_server.h"
#include "recording_checks.h"
#include "rtmp_server.h"

namespace livetest {
namespace {

// Real time bounds: they only catch a broadcast that never comes.
constexpr int kConnectBoundMs = 20000;
constexpr int kStreamBoundMs = 30000;
// How much picture the receiver must have before the presenter stops.
constexpr long long kBroadcastMs = 4000;

class BroadcastTest : public LiveTest {
 protected:
  void SetUp() override {
    LiveTest::SetUp();
    if (!testsupport::PulseServer::Installed())
      GTEST_SKIP() << "PulseAudio is not installed: the real broadcast is not tested";
    ctl::UseRealMachine();
    ASSERT_TRUE(rtmp_.Start()) << rtmp_.log();
    ASSERT_TRUE(sound_.Start()) << sound_.log();
  }
  void TearDown() override {
    COstrel::setGetResultCallBack(nullptr);
    LiveTest::TearDown();
  }

  testsupport::RtmpServer rtmp_;
  testsupport::PulseServer sound_;
};

TEST_F(BroadcastTest, TheViewsBroadcastReachesARealReceiverAsH264AndAac) {
  testsupport::ServiceAccount account;
  account.pushUrlBase = "rtmp://127.0.0.1:" + std::to_string(rtmp_.port()) + "/live";
  ASSERT_TRUE(LogIn(account));
  // The service's replies reach the view through the program's own dispatch.
  COstrel::setGetResultCallBack(CallBackGetResult);
  SetLoginKind(2);  // logged in by phone: the start button starts at once
  CreateView();     // the camera source first; this machine has none
  ASSERT_TRUE(sound_.PlayTone(440, 60));

  ClickItem(view_.m_hWnd, IDC_VIDEO_START_BTN);
  test::RunUntilIdle();
  ASSERT_TRUE(svc_.waitForRequestTo(testsupport::LbPath("room/start")));
  // The start's reply turns the view live and starts the push; the engine's
  // "connected" takes the connecting overlay away.
  ASSERT_TRUE(test::PumpUntil([&] { return view_.IsStartVideo(); }, kConnectBoundMs));
  EXPECT_EQ(view_.GetLiveSrcInfo().srcType, 3);  // the default picture stands in for the camera
  ASSERT_TRUE(test::PumpUntil([&] { return !ShadeShown(); }, kConnectBoundMs)) << rtmp_.log();
  ASSERT_TRUE(test::PumpUntil([&] { return rtmp_.RecordedVideoMs(account.roomId) >= kBroadcastMs; },
                              kStreamBoundMs));

  // Stopped as the presenter does: the question, then the service's stop.
  svc_.clearRequests();
  test::WhenIdle([] {
    if (HWND box = OpenPrompt()) ClickItem(box, IDC_TIP_OK);
  });
  ClickItem(view_.m_hWnd, IDC_VIDEO_START_BTN);
  test::RunUntilIdle();
  ASSERT_TRUE(svc_.waitForRequestTo(testsupport::LbPath("room/stop")));
  view_.StopLiveVideo();
  EXPECT_FALSE(ctl::IsPushing());
  ctl::Settle();  // the engine thread has closed the link in order
  rtmp_.Stop();

  std::string recording = rtmp_.RecordingPath(account.roomId);
  testsupport::Probe probe = testsupport::ProbeFile(recording);
  testsupport::Probe video = probe.Stream("video");
  testsupport::Probe audio = probe.Stream("audio");
  std::printf("ffprobe of the recording:\n%s", probe.text.c_str());
  EXPECT_EQ(video.Value("STREAM", "codec_name"), "h264") << probe.text;
  // The picture source asks for no size or rate: the picture's own 640x360 at
  // the engine's 15 frames a second.
  EXPECT_EQ(video.Value("STREAM", "width"), "640");
  EXPECT_EQ(video.Value("STREAM", "height"), "360");
  double duration = std::atof(probe.Value("FORMAT", "duration").c_str());
  ASSERT_GE(duration, 3.5) << probe.text;
  // The rate by the times the pictures carry, which a busy machine does not change.
  testsupport::PictureTimes times = testsupport::TimePictures(recording, 15);
  ASSERT_GE(times.pictures.size(), 2u) << probe.text;
  EXPECT_TRUE(times.offRate.empty()) << times.Text();
  EXPECT_EQ(times.CommonestStep(), 1) << times.Text();
  EXPECT_EQ(audio.Value("STREAM", "codec_name"), "aac") << probe.text;
  EXPECT_EQ(audio.Value("STREAM", "sample_rate"), "44100");
  // What a viewer sees, for looking at.
  testsupport::Run("ffmpeg -v error -y -ss 2 -i '" + recording + "' -frames:v 1 '" +
                   hosttest::OutputFolder() + "/broadcast_frame.png'");
  // The microphone's tone, and the view's own default picture (its dark pane).
  EXPECT_GT(testsupport::MaxVolume(recording), -30.0);
  unsigned corner = testsupport::AverageColour(recording, 2.0, 8, 8, 32);
  EXPECT_NEAR(int((corner >> 16) & 0xFF), 38, 12) << std::hex << corner;
  EXPECT_NEAR(int(corner & 0xFF), 48, 12) << std::hex << corner;
}

// The receiver goes away mid-broadcast and comes back: the machine's own
// reconnect report reaches the status bar as its notice, the refused
// reconnect brings the view's re-push five seconds later, and once that
// connects the notice goes and the receiver records again.
TEST_F(BroadcastTest, AReceiverThatGoesAndComesBackIsReconnectedWithTheCountShown) {
  testsupport::ServiceAccount account;
  account.pushUrlBase = "rtmp://127.0.0.1:" + std::to_string(rtmp_.port()) + "/live";
  ASSERT_TRUE(LogIn(account));
  COstrel::setGetResultCallBack(CallBackGetResult);
  SetLoginKind(2);
  CreateView();
  ClickItem(view_.m_hWnd, IDC_VIDEO_START_BTN);
  test::RunUntilIdle();
  ASSERT_TRUE(test::PumpUntil([&] { return view_.IsStartVideo(); }, kConnectBoundMs));
  ASSERT_TRUE(test::PumpUntil([&] { return !ShadeShown(); }, kConnectBoundMs)) << rtmp_.log();
  ASSERT_TRUE(test::PumpUntil([&] { return rtmp_.RecordedVideoMs(account.roomId) >= 1000; },
                              kStreamBoundMs));

  test::Spy counts(bar_.m_hWnd, {WM_RTMP_RECONNECT_COUNT});
  test::Spy failures(view_.m_hWnd, {WM_RTMP_CONNECT_FAIL});
  rtmp_.Stop();
  ASSERT_TRUE(
      test::PumpUntil([&] { return failures.Count(WM_RTMP_CONNECT_FAIL) == 1; }, kConnectBoundMs));
  test::RunUntilIdle();
  ASSERT_EQ(counts.Count(WM_RTMP_RECONNECT_COUNT), 1u);
  EXPECT_EQ(counts.Messages().back().lParam, 1);
  CString notice;
  if (CWnd* text = bar_.GetCornerNotice()->GetDlgItem(IDC_TIPCREATE_TEXT))
    text->GetWindowText(notice);
  EXPECT_EQ(notice, CString(L"推流失败，第1次重连!"));
  EXPECT_TRUE(bar_.GetCornerNotice()->IsWindowVisible());

  ASSERT_TRUE(rtmp_.Start()) << rtmp_.log();
  test::Advance(5000);  // the view's re-push
  // The re-push is told as attempt 2, then the stream is up again (0).
  ASSERT_TRUE(
      test::PumpUntil([&] { return counts.Count(WM_RTMP_RECONNECT_COUNT) == 3; }, kConnectBoundMs))
      << rtmp_.log();
  test::RunUntilIdle();
  EXPECT_EQ(counts.Messages()[1].lParam, 2);
  EXPECT_EQ(counts.Messages().back().lParam, 0);  // connected again
  EXPECT_FALSE(bar_.GetCornerNotice()->IsWindowVisible());
  EXPECT_EQ(view_.GetReconnectCount(), 0);
  EXPECT_TRUE(test::PumpUntil([&] { return rtmp_.RecordedVideoMs(account.roomId) >= 1000; },
                              kStreamBoundMs))
      << rtmp_.log();
  view_.StopLiveVideo();
}

}  // namespace
}  // namespace livetest
