// What the stand-ins of the live-video, chat-panel and documents panes
// promise the shell: the settings dialog.
#include "QNDocViewMgr.h"
#include "QNShareDocMgr.h"
#include "QNVideoView.h"
#include "VideoSettingDlg.h"
#include "host_fixture.h"

namespace {

// This test binary reads the stand-ins' calls: it keeps them from the start.
const bool g_keepingCalls = (standin::KeepCalls(true), true);

using StandInTest = hosttest::HostTest;

TEST(StandInCalls, KeptOnlyWhenAsked) {
  ASSERT_TRUE(g_keepingCalls);
  standin::KeepCalls(false);
  standin::Record("CQNChatView::SendText typed by the user");
  EXPECT_TRUE(standin::Calls().empty());
  standin::KeepCalls(true);
  standin::Record("CQNChatView::SendText");
  EXPECT_EQ(standin::Calls(), std::vector<std::string>{"CQNChatView::SendText"});
  standin::ClearCalls();
}

TEST_F(StandInTest, SettingsDialogGivesTheFrameBackAndViewsKeepTheirWord) {
  CWnd frame;
  ASSERT_TRUE(frame.CreateEx(0, AfxRegisterWndClass(0), L"", WS_POPUP | WS_VISIBLE,
                             CRect(0, 0, 800, 600), nullptr, 0));
  CVideoSettingDlg settings(&frame);
  ASSERT_TRUE(settings.Create(CVideoSettingDlg::IDD, &frame));
  frame.EnableWindow(FALSE);
  settings.ShowSettingDlg();
  EXPECT_TRUE(settings.IsWindowVisible());
  settings.SendMessage(WM_CLOSE);
  EXPECT_FALSE(settings.IsWindowVisible());
  EXPECT_TRUE(frame.IsWindowEnabled());

  ASSERT_TRUE(LogIn());
  CQNVideoView video;
  std::vector<std::string> files = {"stale"};
  video.GetVideoDocDlg()->GetFileList(files);
  EXPECT_TRUE(files.empty());
  EXPECT_FALSE(video.GetVideoDocDlg()->SeekPreview(50));
  video.StartWebCast();
  ASSERT_TRUE(svc_.waitForRequests(1));
  EXPECT_EQ(svc_.last().path, testsupport::LbPath("room/start"));
  EXPECT_EQ(CQNDocViewMgr::GetInstance(), CQNDocViewMgr::GetInstance());
  CQNDocViewMgr::ReleaseInstance();
  CQNShareDocMgr::ReleaseInstance();
  settings.DestroyWindow();
  frame.DestroyWindow();
}

}  // namespace
