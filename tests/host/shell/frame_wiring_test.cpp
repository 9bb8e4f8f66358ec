// The real main window's navigation bar and title strip: the share button
// opens the share dialog with the room's code and link and a click elsewhere
// hides it; the bar's tabs, the hub's answer-sheet rows and the end of the
// live reach the bar inside the frame.
#include <cstring>
#include <string>

#include "ChildView.h"
#include "QNDocContentView.h"
#include "QNNavigationBarView.h"
#include "QNShareLinkDlg.h"
#include "QNTitleView.h"
#include "QNWndMgr.h"
#include "ShareLinkSource.h"
#include "frame_fixture.h"

namespace {

using Bar = CQNNavigationBarView;
using hosttest::FrameTest;
using hosttest::OutputFolder;
using hosttest::ScreenPart;

class RoomSource : public CShareLinkSource {
 public:
  CString GetInvitationCode() const override { return L"K7Q2MX"; }
  CString GetWatchUrl() const override {
    return L"https://live.talvenor.example/watch?room=u1_r1&from=share";
  }
};

char* NewText(const std::string& s) {
  char* t = new char[s.size() + 1];
  std::memcpy(t, s.c_str(), s.size() + 1);
  return t;
}

std::wstring Text(HWND w) {
  wchar_t buf[256] = {};
  ::GetWindowTextW(w, buf, 256);
  return buf;
}

class FrameWiringTest : public FrameTest {
 protected:
  void SetUp() override {
    FrameTest::SetUp();
    SetShareLinkSource(&source_);
  }
  void TearDown() override {
    FrameTest::TearDown();
    SetShareLinkSource(nullptr);
  }
  Bar* NavBar() { return CQNWndMgr::GetInstance()->GetNavigationBarView(); }
  CQNTitleBtnView* Strip() { return CQNWndMgr::GetInstance()->GetTitleBtnView(); }
  std::vector<int> Pressed() {
    std::vector<int> ids;
    for (int id : {Bar::IDC_CHAT_TAB, Bar::IDC_USERS_TAB, Bar::IDC_ANSWER_TAB,
                   Bar::IDC_BROADCAST_TAB, Bar::IDC_MORE_TAB})
      if (NavBar()->Tab(id)->m_hWnd && (NavBar()->Tab(id)->GetState() & BST_PUSHED))
        ids.push_back(id);
    return ids;
  }

  RoomSource source_;
};

TEST_F(FrameWiringTest, ShareButtonOpensTheSharedDialogAndAClickElsewhereHidesIt) {
  MakeFrame();
  ASSERT_TRUE(Strip());
  CButtonST* share = Strip()->GetButton(IDC_TITLE_SHARE);
  ASSERT_TRUE(share);
  CQNShareLinkDlg* dlg = Strip()->GetShareLinkDlg();
  EXPECT_EQ(dlg->m_hWnd, nullptr);  // made on the first click
  CRect f;
  frame_->GetWindowRect(&f);

  test::Click(share->m_hWnd, {16, 16});
  test::RunUntilIdle();
  ASSERT_TRUE(::IsWindow(dlg->m_hWnd));
  EXPECT_TRUE(dlg->IsWindowVisible());
  EXPECT_EQ(::GetWindow(dlg->m_hWnd, GW_OWNER), frame_->m_hWnd);
  CRect r;
  dlg->GetWindowRect(&r);
  EXPECT_EQ(r, CRect(f.right - 515, f.top + 53, f.right - 125, f.top + 268));
  EXPECT_EQ(Text(::GetDlgItem(dlg->m_hWnd, CQNShareLinkDlg::IDC_CODE)), L"K7Q2MX");
  EXPECT_EQ(Text(::GetDlgItem(dlg->m_hWnd, CQNShareLinkDlg::IDC_LINK)),
            source_.GetWatchUrl().GetString());
  EXPECT_GT(dlg->QRImage().GetSymbolWidth(), 0);
  // The whole window with the real bar and the dialog open.
  EXPECT_TRUE(ScreenPart(f).SavePng(OutputFolder() + "/main_frame_share_dialog.png"));

  // A click inside the dialog is no click elsewhere.
  test::Click(::GetDlgItem(dlg->m_hWnd, CQNShareLinkDlg::IDC_COPY), {10, 10});
  test::RunUntilIdle();
  EXPECT_TRUE(dlg->IsWindowVisible());
  EXPECT_TRUE(dlg->HelpTip().IsShown());

  // A click elsewhere in the main window hides it; the next click on the
  // button shows the same window again.
  const HWND first = dlg->m_hWnd;
  CQNDocContentView* page = CQNWndMgr::GetInstance()->GetDocContentView();
  ASSERT_TRUE(page);
  test::Click(page->m_hWnd, {200, 200});
  test::RunUntilIdle();
  EXPECT_FALSE(dlg->IsWindowVisible());
  test::Click(share->m_hWnd, {16, 16});
  test::RunUntilIdle();
  EXPECT_EQ(dlg->m_hWnd, first);
  EXPECT_TRUE(dlg->IsWindowVisible());
  // A click on the bar is a click in the main window too (the more tab: the
  // dialog covers the others).
  test::Click(NavBar()->Tab(Bar::IDC_MORE_TAB)->m_hWnd, {30, 30});
  test::RunUntilIdle();
  EXPECT_FALSE(dlg->IsWindowVisible());
  EXPECT_TRUE(NavBar()->OtherBtnView().IsWindowVisible());
}

TEST_F(FrameWiringTest, TheFramesBarTakesTheTabClicksAtItsPlace) {
  MakeFrame();
  Bar* bar = NavBar();
  ASSERT_TRUE(bar);
  CChildView* view = frame_->GetChildView();
  EXPECT_EQ(bar->GetParent(), static_cast<CWnd*>(view));
  EXPECT_EQ(bar->GetDlgCtrlID(), int(IDC_PANE_NAVIGATION));
  CRect r, client;
  bar->GetWindowRect(&r);
  view->ScreenToClient(&r);
  view->GetClientRect(&client);
  EXPECT_EQ(r, CRect(client.right - 300, 53, client.right, 117));
  EXPECT_EQ(Pressed(), std::vector<int>{Bar::IDC_CHAT_TAB});
  for (int id : {int(Bar::IDC_USERS_TAB), int(Bar::IDC_CHAT_TAB)}) {
    test::Click(bar->Tab(id)->m_hWnd, {30, 30});
    test::RunUntilIdle();
    EXPECT_EQ(Pressed(), std::vector<int>{id});
  }
}

TEST_F(FrameWiringTest, AnswerSheetRepliesReachTheBarAndTheEndOfTheLiveStopsTheSheet) {
  MakeFrame();
  Bar* bar = NavBar();
  ASSERT_TRUE(bar);
  const std::string sheet = R"({"creatorstring":"{\"id\":\"v5\",\"questions\":[{\"selects\":[)"
                            R"({\"id\":\"a\",\"content\":\"正确\",\"weight\":\"1\"},)"
                            R"({\"id\":\"b\",\"content\":\"错误\",\"weight\":\"0\"}]}]}"})";
  CallBackGetResult(NewText(sheet), 0, 25, 0, 10);
  test::RunUntilIdle();
  EXPECT_EQ(bar->GetVoteId(), "v5");
  EXPECT_EQ(bar->GetOptionIds(), (std::vector<std::string>{"a", "b"}));
  ASSERT_TRUE(bar->StatisticsDlg().m_hWnd);
  CallBackGetResult(NewText(R"({"partNum":"3","a":"2","b":"1"})"), 0, 24, 0, 10);
  test::RunUntilIdle();
  EXPECT_EQ(bar->StatisticsDlg().ParticipantText(), L"3");
  EXPECT_EQ(bar->StatisticsDlg().CountText(0), L"2人 (66.7%)");
  EXPECT_EQ(bar->StatisticsDlg().CountText(1), L"1人 (33.3%)");

  svc_.clearRequests();
  frame_->SendMessage(WM_STOP_WEBCAST, 0, 0);
  test::RunUntilIdle();
  EXPECT_EQ(bar->StatisticsDlg().m_hWnd, nullptr);
  EXPECT_TRUE(bar->IsAnswerSheetStopped());
  ASSERT_TRUE(svc_.waitForRequests(1));
  auto stop = svc_.requestsTo(testsupport::LbPath("vote/change"));
  ASSERT_EQ(stop.size(), 1u);
  EXPECT_EQ(stop[0].params["voteid"], "v5");
  EXPECT_EQ(stop[0].params["status"], "2");
}

}  // namespace
