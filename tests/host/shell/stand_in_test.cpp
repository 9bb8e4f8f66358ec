// What the stand-ins of the chat-panel and documents panes promise the shell,
// and the views they talk to.
#include "QNDocViewMgr.h"
#include "QNShareDocMgr.h"
#include "QNVideoView.h"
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

TEST_F(StandInTest, ViewsKeepTheirWord) {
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
}

}  // namespace
