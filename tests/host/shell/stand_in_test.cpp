// What the stand-ins of the live-video, chat-panel and documents panes
// promise the shell: the answer-sheet dialogs and the settings dialog.
#include "AnswerSheetDlg.h"
#include "QNDocViewMgr.h"
#include "QNShareDocMgr.h"
#include "QNVideoView.h"
#include "host_fixture.h"

namespace {

class Owner : public AnswerSheetOwner {
 public:
  std::string reply;
  bool stopped = false;
  int stops = 0;
  void OnCreateAnswerResult(char* text) override {
    reply = text ? text : "";
    delete[] text;
  }
  void StopAnswerSheet() override {
    ++stops;
    stopped = true;
  }
  bool IsAnswerSheetStopped() override { return stopped; }
};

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

TEST_F(StandInTest, AnswerSheetPublishesAndStatisticsCloseAndStop) {
  ASSERT_TRUE(LogIn());
  Owner owner;
  SetAnswerSheetOwner(&owner);
  CAnswerSheetDlg sheet;
  test::WhenIdle([&] { sheet.PostMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED)); });
  EXPECT_EQ(sheet.DoModal(), IDOK);
  ASSERT_EQ(svc_.requestsTo(testsupport::LbPath("vote/create")).size(), 1u);
  EXPECT_NE(svc_.last().params["creatorString"].find("正确"), std::string::npos);
  EXPECT_EQ(owner.reply, "ok:vote/create");
  EXPECT_EQ(sheet.GetQuestionKind(), 0);
  EXPECT_EQ(sheet.GetCorrectOptions(), std::list<int>{0});

  CWnd frame;
  ASSERT_TRUE(
      frame.CreateEx(0, AfxRegisterWndClass(0), L"", WS_POPUP, CRect(0, 0, 400, 300), nullptr, 0));
  CAnswerStatisticsDlg stats;
  stats.SetQuestionKind(0);
  ASSERT_TRUE(stats.Create(CAnswerStatisticsDlg::IDD, &frame));
  stats.ShowDialog();
  EXPECT_TRUE(stats.IsWindowVisible());
  stats.UpdateAnswersProgress(new char[10240]());  // freed by the dialog
  // Closed while the sheet runs: hidden, the frame enabled again, kept.
  frame.EnableWindow(FALSE);
  stats.SendMessage(WM_CLOSE);
  EXPECT_TRUE(frame.IsWindowEnabled());
  EXPECT_FALSE(stats.IsWindowVisible());
  EXPECT_TRUE(::IsWindow(stats.m_hWnd));
  // The stop button stops the sheet; closing then destroys the window.
  stats.ShowDialog();
  stats.SendMessage(WM_COMMAND, MAKEWPARAM(CAnswerStatisticsDlg::IDC_STOP_ANSWER, BN_CLICKED),
                    LPARAM(stats.GetDlgItem(CAnswerStatisticsDlg::IDC_STOP_ANSWER)->m_hWnd));
  EXPECT_EQ(owner.stops, 1);
  stats.SendMessage(WM_CLOSE);
  EXPECT_EQ(stats.m_hWnd, nullptr);
  SetAnswerSheetOwner(nullptr);
  frame.DestroyWindow();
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
