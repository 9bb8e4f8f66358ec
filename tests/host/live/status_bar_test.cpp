// The live status bar: its clock, the texts it is fed by the engine, the CPU
// sampler and the service dispatch, and the notices with their repeat guard.
#include <utility>

#include "Ostrel.h"
#include "QNStatusBarView.h"
#include "live_fixture.h"

namespace livetest {
namespace {

class StatusBarTest : public LiveTest {
 protected:
  CString Text(UINT id) {
    CString s;
    if (CWnd* w = bar_.GetDlgItem(int(id))) w->GetWindowText(s);
    return s;
  }
  CString NoticeText() {
    CString s;
    if (CWnd* w = bar_.GetCornerNotice()->GetDlgItem(IDC_TIPCREATE_TEXT)) w->GetWindowText(s);
    return s;
  }
  bool Shown() {
    test::RunUntilIdle();
    const bool corner = bar_.GetCornerNotice()->IsWindowVisible();
    EXPECT_EQ(corner, bool(bar_.GetTopNotice()->IsWindowVisible()));
    return corner;
  }
  // Second by second, as the repeat guard counts them.
  void Seconds(int n) {
    for (int i = 0; i < n; ++i) test::Advance(1000);
  }
  void Post(UINT msg, WPARAM wp, LPARAM lp) {
    bar_.PostMessage(msg, wp, lp);
    test::RunUntilIdle();
  }
};

TEST_F(StatusBarTest, ClockRunsFromTheGivenSecondAndResets) {
  struct Case {
    int start;
    const wchar_t* after;
  } cases[] = {{0, L"正在直播 00 : 00 : 01"},
               {3598, L"正在直播 00 : 59 : 59"},
               {3599, L"正在直播 01 : 00 : 00"},
               {359999, L"正在直播 99:59:59"}};
  EXPECT_EQ(Text(IDC_STATUS_CLOCK), CString(L"正在直播 00 : 00 : 00"));
  for (const Case& c : cases) {
    bar_.StartLiveTime(c.start);
    test::Advance(1000);
    EXPECT_EQ(Text(IDC_STATUS_CLOCK), CString(c.after)) << c.start;
  }
  bar_.ResetStatusBar();
  test::Advance(3000);
  EXPECT_EQ(Text(IDC_STATUS_CLOCK), CString(L"正在直播 00 : 00 : 00"));
  EXPECT_EQ(Text(IDC_STATUS_ONLINE), CString(L"当前直播间共有: 0人"));
  bar_.UpdateOnlineCount(12);
  EXPECT_EQ(Text(IDC_STATUS_ONLINE), CString(L"当前直播间共有: 12人"));
}

TEST_F(StatusBarTest, RateCpuAndReconnectTexts) {
  Post(WM_LIVE_NET_BAND, 40, 256000);
  EXPECT_EQ(Text(IDC_STATUS_RATE), CString(L"32.00 kB/s"));
  Post(WM_LIVE_CPU_USAGE, 0, 37);
  EXPECT_EQ(Text(IDC_STATUS_CPU), CString(L"CPU:  37 %"));

  // A reconnect empties the rate.
  Post(WM_RTMP_RECONNECT_COUNT, 0, 1);
  EXPECT_EQ(Text(IDC_STATUS_RATE), CString(L"0.00 kB/s"));
  Post(WM_RTMP_RECONNECT_COUNT, 0, 0);
  EXPECT_FALSE(Shown());
}

TEST_F(StatusBarTest, EngineNetBandWhileLiveReachesTheRateText) {
  ASSERT_TRUE(LogIn());
  CreateView();
  StartResult();
  int band[2] = {800000, 40};
  Event(7, band);
  test::RunUntilIdle();
  EXPECT_EQ(Text(IDC_STATUS_RATE), CString(L"100.00 kB/s"));
}

// One notice for the lesson's links: each outage shows while it lasts, with
// the attempts made so far, however long it lasts; it goes when the link is
// back, and a second drop right after shows again.
TEST_F(StatusBarTest, NoticeFollowsTheLinksWhileTheyAreDown) {
  // The stream drops: every attempt is counted as it is made.
  for (int count = 1; count <= 5; ++count) {
    Post(WM_RTMP_RECONNECT_COUNT, 0, count);
    ASSERT_TRUE(Shown()) << count;
    CString want;
    want.Format(L"推流失败，第%d次重连!", count);
    EXPECT_EQ(NoticeText(), want);
  }
  // The banner is 250 x 40, centred 20 pixels below the main window's top.
  CRect banner, frame;
  bar_.GetTopNotice()->GetWindowRect(&banner);
  frame_->frame->GetWindowRect(&frame);
  EXPECT_EQ(banner.Size(), CSize(250, 40));
  EXPECT_EQ(banner.top, frame.top + 20);
  EXPECT_EQ(banner.left + 125, frame.left + frame.Width() / 2);
  // A long outage stays told.
  Seconds(90);
  EXPECT_TRUE(Shown());
  Post(WM_RTMP_RECONNECT_COUNT, 0, 0);
  EXPECT_FALSE(Shown());
  // A second drop within minutes is told again, from its first attempt.
  Seconds(10);
  Post(WM_RTMP_RECONNECT_COUNT, 0, 1);
  EXPECT_TRUE(Shown());
  EXPECT_EQ(NoticeText(), CString(L"推流失败，第1次重连!"));

  // A hung service while the stream is down: a line for each, each going
  // as its link comes back, nothing once both are.
  Post(WM_INTERFACE_TIMEOUT, 0, 1);
  EXPECT_EQ(NoticeText(), CString(L"推流失败，第1次重连!\n接口请求超时！"));
  Post(WM_RTMP_RECONNECT_COUNT, 0, 0);
  EXPECT_TRUE(Shown());
  EXPECT_EQ(NoticeText(), CString(L"接口请求超时！"));
  Post(WM_INTERFACE_TIMEOUT, 0, 0);
  EXPECT_FALSE(Shown());

  // The service's outage told by its cause; all three links down at once.
  const std::pair<int, const wchar_t*> causes[] = {
      {SERVICE_LINK_UNREACHABLE, L"无法连接服务器！"},
      {SERVICE_LINK_UNTRUSTED, L"服务器证书不受信任！"},
      {SERVICE_LINK_ERRORS, L"服务器返回错误！"},
      {SERVICE_LINK_TIMED_OUT, L"接口请求超时！"}};
  for (const auto& [cause, text] : causes) {
    Post(WM_LINK_STATE, CQNStatusBarView::kLinkService, cause);
    EXPECT_EQ(NoticeText(), CString(text));
  }
  Post(WM_RTMP_RECONNECT_COUNT, 0, 2);
  Post(WM_LINK_STATE, CQNStatusBarView::kLinkPush, 5);
  EXPECT_EQ(NoticeText(),
            CString(L"推流失败，第2次重连!\n接口请求超时！\n消息连接中断，第5次重连!"));
  Post(WM_LINK_STATE, CQNStatusBarView::kLinkService, -1);
  EXPECT_EQ(NoticeText(), CString(L"推流失败，第2次重连!\n消息连接中断，第5次重连!"));
  Post(WM_RTMP_RECONNECT_COUNT, 0, 0);
  Post(WM_LINK_STATE, CQNStatusBarView::kLinkPush, -1);
  EXPECT_FALSE(Shown());

  // The long push: down before its first attempt, then each attempt.
  Post(WM_LINK_STATE, CQNStatusBarView::kLinkPush, 0);
  EXPECT_TRUE(Shown());
  EXPECT_EQ(NoticeText(), CString(L"消息连接中断，正在重连!"));
  Post(WM_LINK_STATE, CQNStatusBarView::kLinkPush, 3);
  EXPECT_EQ(NoticeText(), CString(L"消息连接中断，第3次重连!"));
  // The close box hides it until the next change.
  bar_.HideNotice();
  EXPECT_FALSE(Shown());
  Post(WM_LINK_STATE, CQNStatusBarView::kLinkPush, 4);
  EXPECT_TRUE(Shown());
  Post(WM_LINK_STATE, CQNStatusBarView::kLinkPush, -1);
  EXPECT_FALSE(Shown());

  // A lagging stream is a poor network while it lags.
  Post(WM_LIVE_NET_BAND, 2500, 8000);
  EXPECT_TRUE(Shown());
  EXPECT_EQ(NoticeText(), CString(L"网络状态不佳！"));
  Post(WM_LIVE_NET_BAND, 1500, 8000);  // neither hides nor shows
  EXPECT_TRUE(Shown());
  Seconds(60);
  EXPECT_TRUE(Shown());
  Post(WM_LIVE_NET_BAND, 0, 8000);
  EXPECT_FALSE(Shown());

  // The end of the broadcast ends the stream's outage with it.
  Post(WM_RTMP_RECONNECT_COUNT, 0, 2);
  EXPECT_TRUE(Shown());
  bar_.ResetStatusBar();
  EXPECT_FALSE(Shown());
  EXPECT_FALSE(bar_.IsLinkDown(CQNStatusBarView::kLinkStream));
}

TEST_F(StatusBarTest, PictureLiveWithTheCornerNotice) {
  uitest::HideAnnotationOverlay();
  bar_.MoveWindow(CRect(0, 703, 1280, 740));
  bar_.StartLiveTime(3725);
  test::Advance(1000);
  bar_.UpdateOnlineCount(28);
  Post(WM_LIVE_CPU_USAGE, 0, 37);
  Post(WM_LIVE_NET_BAND, 2500, 256000);
  EXPECT_TRUE(Shown());
  test::Image shot = test::Snapshot(bar_.m_hWnd);
  ASSERT_TRUE(shot.SavePng(hosttest::OutputFolder() + "/status_bar.png"));
  test::Image screen = test::SnapshotScreen();
  ASSERT_TRUE(uitest::Crop(screen, CRect(1620, 880, 1920, 1040))
                  .SavePng(hosttest::OutputFolder() + "/status_bar_notice.png"));
  // The live badge shows (red on the bar), not the idle one.
  CRect icon;
  bar_.GetDlgItem(IDC_STATUS_LIVE_ICON)->GetWindowRect(&icon);
  bar_.ScreenToClient(&icon);
  EXPECT_EQ(icon, CRect(398, 10, 460, 31));
  const uint32_t px = shot.Pixel(icon.left + 4, icon.top + 10);
  EXPECT_GT(int((px >> 16) & 0xFF), 150);
}

}  // namespace
}  // namespace livetest
