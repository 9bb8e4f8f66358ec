// What the view's media dialog answers with no file open, and the start of a
// broadcast asked of the service.
#include "../shell/host_fixture.h"
#include "QNDocViewMgr.h"
#include "QNShareDocMgr.h"
#include "QNVideoView.h"

namespace {

using MediaDialogNothingOpenTest = hosttest::HostTest;

TEST_F(MediaDialogNothingOpenTest, ListIsEmptySeekRefusedAndStartAsksTheService) {
  ASSERT_TRUE(LogIn());
  CQNVideoView video;
  std::vector<std::string> files = {"stale"};
  video.GetVideoDocDlg()->GetFileList(files);
  EXPECT_TRUE(files.empty());
  EXPECT_FALSE(video.GetVideoDocDlg()->SeekPreview(50));
  video.StartWebCast();
  ASSERT_TRUE(svc_.waitForRequestTo(testsupport::LbPath("room/start")));
  EXPECT_EQ(CQNDocViewMgr::GetInstance(), CQNDocViewMgr::GetInstance());
  CQNDocViewMgr::ReleaseInstance();
  CQNShareDocMgr::ReleaseInstance();
}

}  // namespace
