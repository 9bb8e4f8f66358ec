// The navigation bar's tabs, the answer-sheet flow against the fake service
// and the more popup's broadcast and records.
#include <json/json.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <tuple>

#include "ChildView.h"
#include "MainFrame.h"
#include "QNActorView.h"
#include "QNChatView.h"
#include "QNNavigationBarView.h"
#include "QNRecordView.h"
#include "QNVideoView.h"
#include "TalvenorApp.h"
#include "TipDialogTemplates.h"
#include "WndMessages.h"
#include "host_fixture.h"
#include "winbase/process.h"

namespace {

using hosttest::OutputFolder;
using hosttest::ScreenPart;
using Bar = CQNNavigationBarView;

char* NewText(const std::string& s) {
  char* t = new char[s.size() + 1];
  std::memcpy(t, s.c_str(), s.size() + 1);
  return t;
}

// The text of the box on top, read while it runs, then the key that ends
// it. Waits for the box through idle turns.
void AnswerBox(std::wstring* text, UINT key, const std::wstring& typed = L"") {
  test::WhenIdle([=] {
    HWND box = GetActiveWindow();
    HWND label = box ? GetDlgItem(box, IDC_TIP_TEXT) : nullptr;
    if (!label) return AnswerBox(text, key, typed);
    wchar_t buf[256] = {};
    GetWindowTextW(label, buf, 256);
    if (text) *text = buf;
    // The typed text goes into the box's visible edit.
    for (HWND c = GetWindow(box, GW_CHILD); c && !typed.empty(); c = GetWindow(c, GW_HWNDNEXT)) {
      wchar_t cls[32] = {};
      GetClassNameW(c, cls, 32);
      if (!wcscasecmp(cls, L"Edit") && IsWindowVisible(c)) SetWindowTextW(c, typed.c_str());
    }
    PostMessageW(box, WM_COMMAND, key == VK_RETURN ? IDC_TIP_OK : IDC_TIP_CANCEL, 0);
    // A box that refuses its input stays: it is cancelled.
    test::WhenIdle([box] {
      if (IsWindow(box) && IsWindowVisible(box)) PostMessageW(box, WM_COMMAND, IDC_TIP_CANCEL, 0);
    });
  });
}

// Publishes from the composing dialog once it runs.
void PressSheetOk() {
  test::WhenIdle([] {
    HWND sheet = GetActiveWindow();
    // The statistics dialog has a button of the same id: the sheet is the one
    // with the kind buttons.
    HWND publish = sheet && GetDlgItem(sheet, CAnswerSheetDlg::IDC_KIND_TF)
                       ? GetDlgItem(sheet, CAnswerSheetDlg::IDC_PUBLISH)
                       : nullptr;
    if (!publish) return PressSheetOk();
    PostMessageW(sheet, WM_COMMAND, MAKEWPARAM(CAnswerSheetDlg::IDC_PUBLISH, BN_CLICKED),
                 LPARAM(publish));
  });
}

class NavigationBarTest : public hosttest::HostTest {
 protected:
  void SetUp() override { HostTest::SetUp(); }
  void Build(bool launchMode) {
    app_.RoomLaunchMode = launchMode;
    frame_ = new CMainFrame;  // destroyed, then deleted once, in TearDown
    frame_->CreateEx(0, AfxRegisterWndClass(0, LoadCursorW(nullptr, IDC_ARROW)), L"维墨直播客户端",
                     WS_POPUP | WS_VISIBLE, CRect(0, 0, 1200, 800), nullptr, 0);
    CQNWndMgr::GetInstance()->SetMainFrame(frame_);
    // Only the frame is wanted: its own client view stays out of the way of
    // the windows under test, and it counts no online time.
    frame_->GetChildView()->ShowWindow(SW_HIDE);
    ::EnableWindow(frame_->GetChildView()->m_hWnd, FALSE);
    ::KillTimer(frame_->m_hWnd, 1);
    video_.CreatePane(frame_, 10001, CRect(0, 0, 900, 800));
    bar_.Create(AfxRegisterWndClass(0, LoadCursorW(nullptr, IDC_ARROW)), L"",
                WS_CHILD | WS_VISIBLE | WS_CAPTION, CRect(900, 0, 1200, 64), frame_, 10004);
    chat_.Create(nullptr, L"", WS_CHILD | WS_VISIBLE, CRect(900, 64, 1200, 800), frame_, 10005);
    actors_.CreatePane(frame_, 10006, CRect(900, 64, 1200, 800), WS_CHILD);
    record_.CreatePane(frame_, 10007, CRect(900, 64, 1200, 800), WS_CHILD);
    test::RunUntilIdle();
  }
  // Live and connected: the connecting overlay is gone again.
  void StartLive() {
    video_.SendMessage(WM_START_WEBCAST_SUCCESS);
    video_.SendMessage(WM_HIDE_VIDEO_SHADE);
  }
  void TearDown() override {
    if (bar_.m_hWnd) bar_.DestroyWindow();
    CQNWndMgr::GetInstance()->SetMainFrame(nullptr);
    if (frame_ && ::IsWindow(frame_->m_hWnd)) frame_->DestroyWindow();
    delete frame_;
    frame_ = nullptr;
    HostTest::TearDown();
  }
  // The tab's command as its click sends it; for steps where the frame is
  // disabled under the statistics dialog.
  void Command(int id) {
    bar_.SendMessage(WM_COMMAND, LOWORD(id));
    test::RunUntilIdle();
  }
  void ClickTab(int id) {
    test::Click(bar_.Tab(id)->m_hWnd, {30, 30});
    test::RunUntilIdle();
  }
  std::vector<int> Pressed() {
    std::vector<int> ids;
    for (int id : {Bar::IDC_CHAT_TAB, Bar::IDC_USERS_TAB, Bar::IDC_ANSWER_TAB,
                   Bar::IDC_BROADCAST_TAB, Bar::IDC_MORE_TAB})
      if (bar_.Tab(id)->m_hWnd && (bar_.Tab(id)->GetState() & BST_PUSHED)) ids.push_back(id);
    return ids;
  }
  size_t RequestsTo(const std::string& endpoint) {
    return svc_.requestsTo(testsupport::LbPath(endpoint)).size();
  }
  // Waits for `n` requests to one endpoint (the frame asks for other things
  // of its own, such as the document details, at any moment).
  bool WaitFor(const std::string& endpoint, size_t n) {
    for (size_t total = svc_.requests().size(); RequestsTo(endpoint) < n; ++total)
      if (!svc_.waitForRequests(total + 1)) return false;
    return true;
  }
  void Publish(const std::string& voteId, bool click = true) {
    svc_.reply(testsupport::LbPath("vote/create"),
               {.body = "{\"errcode\":0,\"result\":{\"naireid\":\"" + voteId +
                        "\",\"optids\":[\"o1\",\"o2\"]}}"});
    PressSheetOk();
    if (click)
      ClickTab(Bar::IDC_ANSWER_TAB);
    else
      Command(Bar::IDC_ANSWER_TAB);
  }

  CTalvenorApp app_;
  CMainFrame* frame_ = nullptr;
  CQNVideoView video_;
  Bar bar_;
  CQNChatView chat_;
  CQNActorView actors_;
  CQNRecordView record_;
};

TEST_F(NavigationBarTest, TabsByModeLaidOutAndSwitchingThePanes) {
  struct Case {
    bool launch;
    int last;
  };
  for (Case c : {Case{false, Bar::IDC_MORE_TAB}, Case{true, Bar::IDC_BROADCAST_TAB}}) {
    SCOPED_TRACE(c.launch);
    Build(c.launch);
    int x = 0;
    for (int id :
         {int(Bar::IDC_CHAT_TAB), int(Bar::IDC_USERS_TAB), int(Bar::IDC_ANSWER_TAB), c.last}) {
      CRect r;
      bar_.Tab(id)->GetWindowRect(&r);
      bar_.ScreenToClient(&r);
      EXPECT_EQ(r, CRect(x, 0, x + 75, 64))
          << id << " " << r.left << "," << r.top << "," << r.right << "," << r.bottom;
      x += 75;
    }
    const int absent = c.launch ? Bar::IDC_MORE_TAB : Bar::IDC_BROADCAST_TAB;
    EXPECT_EQ(bar_.Tab(absent)->m_hWnd, nullptr);
    EXPECT_EQ(Pressed(), std::vector<int>{Bar::IDC_CHAT_TAB});
    EXPECT_EQ(bar_.Tab(Bar::IDC_ANSWER_TAB)->GetTooltipText(), L"答题");

    ClickTab(Bar::IDC_USERS_TAB);
    EXPECT_TRUE(actors_.IsWindowVisible());
    EXPECT_FALSE(chat_.IsWindowVisible());
    EXPECT_EQ(Pressed(), std::vector<int>{Bar::IDC_USERS_TAB});
    record_.ShowWindow(SW_SHOW);
    ClickTab(Bar::IDC_CHAT_TAB);
    EXPECT_TRUE(chat_.IsWindowVisible());
    EXPECT_FALSE(actors_.IsWindowVisible());
    EXPECT_FALSE(record_.IsWindowVisible());
    EXPECT_EQ(Pressed(), std::vector<int>{Bar::IDC_CHAT_TAB});
    if (!c.launch) {
      CRect where;
      bar_.GetWindowRect(&where);
      test::Image shot = ScreenPart(where);
      EXPECT_TRUE(shot.SavePng(OutputFolder() + "/navigation_bar.png"));
    }
    TearDown();
    SetUp();
  }
}

TEST_F(NavigationBarTest, AnswerTabBeforeTheLivePromptsAndChangesNothing) {
  ASSERT_TRUE(LogIn());
  Build(false);
  std::wstring prompt;
  AnswerBox(&prompt, VK_RETURN);
  ClickTab(Bar::IDC_ANSWER_TAB);
  EXPECT_EQ(prompt, L"直播未开始，不可操作！");
  EXPECT_EQ(RequestsTo("vote/create"), 0u);
  EXPECT_EQ(bar_.StatisticsDlg().m_hWnd, nullptr);
  EXPECT_TRUE(frame_->IsWindowEnabled());
}

TEST_F(NavigationBarTest, FirstClickResumesARunningSheetSecondComposes) {
  testsupport::ServiceAccount account;
  account.voteInfo = "v7";
  ASSERT_TRUE(LogIn(account));
  Build(false);
  StartLive();
  ClickTab(Bar::IDC_ANSWER_TAB);
  ASSERT_TRUE(WaitFor("vote/get", 1));
  auto asked = svc_.requestsTo(testsupport::LbPath("vote/get"));
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].params["voteid"], "v7");
  EXPECT_EQ(RequestsTo("vote/create"), 0u);
  // The resume's reply opens the statistics; once they are gone again the
  // tab composes a new sheet.
  ASSERT_TRUE(test::PumpUntil([&] { return bar_.StatisticsDlg().m_hWnd != nullptr; }));
  bar_.StatisticsDlg().DestroyWindow();
  frame_->EnableWindow(TRUE);
  Publish("v8");
  EXPECT_EQ(RequestsTo("vote/create"), 1u);
  EXPECT_EQ(bar_.GetVoteId(), "v8");
  EXPECT_EQ(bar_.GetOptionIds(), (std::vector<std::string>{"o1", "o2"}));
}

TEST_F(NavigationBarTest, ALateResumeReplyLeavesTheSheetPublishedSince) {
  ASSERT_TRUE(LogIn());
  Build(false);
  StartLive();
  Publish("v8");
  ASSERT_EQ(bar_.GetVoteId(), "v8");
  // The reply to a resume asked before the sheet went out comes only now.
  Json::Value question(Json::objectValue), sheet(Json::objectValue), reply(Json::objectValue);
  Json::Value option(Json::objectValue);
  option["id"] = "a";
  option["content"] = "A";
  option["weight"] = "1";
  question["selects"].append(option);
  sheet["id"] = "v7";
  sheet["questions"].append(question);
  reply["creatorstring"] = testsupport::Compact(sheet);
  bar_.SendMessage(WM_GET_ANSWERS_RESULT, 0, LPARAM(NewText(testsupport::Compact(reply))));
  EXPECT_EQ(bar_.GetVoteId(), "v8");
  EXPECT_EQ(bar_.GetOptionIds(), (std::vector<std::string>{"o1", "o2"}));
  // Polls and the stop name the running sheet.
  svc_.clearRequests();
  bar_.StopAnswerSheet();
  ASSERT_TRUE(WaitFor("vote/change", 1));
  EXPECT_EQ(svc_.requestsTo(testsupport::LbPath("vote/change"))[0].params["voteid"], "v8");
}

TEST_F(NavigationBarTest, QuestionKindAndCorrectOptions) {
  auto options = [](std::vector<std::pair<const char*, const char*>> contentWeight) {
    FlatMapList list;
    for (auto [content, weight] : contentWeight)
      list.push_back({{"content", content}, {"weight", weight}});
    return list;
  };
  struct Case {
    FlatMapList options;
    int kind;
    std::list<int> correct;
  };
  const Case cases[] = {
      {options({{"A", "1"}, {"B", "0"}, {"C", "1"}, {"D", "0"}}), 2, {2, 4}},
      {options({{"正确", "1"}, {"错误", "0"}}), 0, {0}},
      {options({{"错误", "1"}, {"正确", "1"}}), 0, {}},
      {options({{"A", "0"}, {"B", "1"}, {"D", "1"}}), 1, {3}},
      {options({{"A", "1"}, {"B", "1"}, {"C", "1"}, {"D", "1"}, {"E", "1"}}), 3, {2, 3, 4, 5, 6}},
      {options({{"A", "1"}}), 0, {}},
  };
  for (const Case& c : cases) {
    const int kind = Bar::QuestionKindOf(c.options.size());
    EXPECT_EQ(kind, c.kind) << c.options.size();
    EXPECT_EQ(Bar::CorrectOptionsOf(kind, c.options), c.correct) << c.options.size();
  }
}

TEST_F(NavigationBarTest, SheetRunsPollsStopsAndComposesAgain) {
  ASSERT_TRUE(LogIn());
  Build(false);
  StartLive();
  // A resume reply: four options, the statistics shown, the ids taken.
  Json::Value question(Json::objectValue), sheet(Json::objectValue), reply(Json::objectValue);
  for (auto [id, content, weight] : {std::tuple{"a", "A", "1"}, std::tuple{"b", "B", "0"},
                                     std::tuple{"c", "C", "1"}, std::tuple{"d", "D", "0"}}) {
    Json::Value option(Json::objectValue);
    option["id"] = id;
    option["content"] = content;
    option["weight"] = weight;
    question["selects"].append(option);
  }
  sheet["id"] = "v5";
  sheet["questions"].append(question);
  reply["creatorstring"] = testsupport::Compact(sheet);
  bar_.SendMessage(WM_GET_ANSWERS_RESULT, 0, LPARAM(NewText(testsupport::Compact(reply))));
  ASSERT_NE(bar_.StatisticsDlg().m_hWnd, nullptr);
  EXPECT_TRUE(bar_.StatisticsDlg().IsWindowVisible());
  EXPECT_EQ(bar_.StatisticsDlg().GetQuestionKind(), 2);
  EXPECT_EQ(bar_.GetVoteId(), "v5");
  EXPECT_EQ(bar_.GetOptionIds(), (std::vector<std::string>{"a", "b", "c", "d"}));
  EXPECT_FALSE(frame_->IsWindowEnabled());

  // Timer 1 polls every 2,000 ms.
  test::Advance(1999);
  EXPECT_EQ(RequestsTo("vote/analysis"), 0u);
  test::Advance(1);
  test::Advance(2000);
  ASSERT_TRUE(WaitFor("vote/analysis", 2));
  auto polls = svc_.requestsTo(testsupport::LbPath("vote/analysis"));
  ASSERT_EQ(polls.size(), 2u);
  EXPECT_EQ(polls[0].params["voteid"], "v5");

  // Running: the tab shows the statistics again, composes nothing.
  bar_.StatisticsDlg().ShowWindow(SW_HIDE);
  Command(Bar::IDC_ANSWER_TAB);
  EXPECT_TRUE(bar_.StatisticsDlg().IsWindowVisible());
  EXPECT_EQ(RequestsTo("vote/create"), 0u);

  svc_.clearRequests();
  bar_.StopAnswerSheet();
  ASSERT_TRUE(WaitFor("vote/change", 1));
  auto stop = svc_.requestsTo(testsupport::LbPath("vote/change"));
  ASSERT_EQ(stop.size(), 1u);
  EXPECT_EQ(stop[0].params["voteid"], "v5");
  EXPECT_EQ(stop[0].params["status"], "2");
  EXPECT_TRUE(bar_.IsAnswerSheetStopped());
  test::Advance(4000);
  EXPECT_EQ(RequestsTo("vote/analysis"), 0u);

  // Stopped: the tab composes a new sheet, published but neither shown nor
  // polled while the old statistics window exists.
  Publish("v6", false);
  EXPECT_EQ(RequestsTo("vote/create"), 1u);
  EXPECT_EQ(bar_.GetVoteId(), "v6");

  // Replies without a window are freed (LeakSanitizer watches), the end of
  // the live takes the window.
  bar_.OnLiveStopped();
  EXPECT_EQ(bar_.StatisticsDlg().m_hWnd, nullptr);
  bar_.SendMessage(WM_UPDATE_ANSWER_ACTOR_NUM, 0, LPARAM(NewText("{\"num\":3}")));
  bar_.SendMessage(WM_UPDATE_ANSWER_ACTOR_NUM, 0, LPARAM(NewText("")));
  bar_.SendMessage(WM_GET_ANSWERS_RESULT, 0, LPARAM(NewText("")));

  // Replies still queued when the bar goes are freed with it.
  const size_t dropped = DroppedReplyCount();
  bar_.PostMessage(WM_GET_ANSWERS_RESULT, 0, LPARAM(NewText("{\"errcode\":1}")));
  bar_.PostMessage(WM_UPDATE_ANSWER_ACTOR_NUM, 0, LPARAM(NewText("{\"num\":4}")));
  bar_.DestroyWindow();
  test::RunUntilIdle();
  EXPECT_EQ(DroppedReplyCount() - dropped, 2u);
}

TEST_F(NavigationBarTest, EmptyVoteIdPollsNothing) {
  ASSERT_TRUE(LogIn());
  Build(false);
  StartLive();
  bar_.SendMessage(WM_GET_ANSWERS_RESULT, 0, LPARAM(NewText("{\"errcode\":1}")));
  ASSERT_NE(bar_.StatisticsDlg().m_hWnd, nullptr);
  test::Advance(6000);
  EXPECT_EQ(RequestsTo("vote/analysis"), 0u);
  bar_.StopAnswerSheet();
  EXPECT_FALSE(bar_.IsAnswerSheetStopped());
}

TEST_F(NavigationBarTest, MorePopupBroadcastsAndOpensTheRecords) {
  ASSERT_TRUE(LogIn());
  Build(false);
  ClickTab(Bar::IDC_MORE_TAB);
  CQNOtherBtnView& more = bar_.OtherBtnView();
  ASSERT_TRUE(more.IsWindowVisible());
  CRect r, bar;
  more.GetWindowRect(&r);
  bar_.GetWindowRect(&bar);
  EXPECT_EQ(r, CRect(bar.right - 75, bar.bottom + 3, bar.right, bar.bottom + 3 + 128));
  CRect all(bar.left, bar.top, bar.right, r.bottom + 8);
  EXPECT_TRUE(ScreenPart(all).SavePng(OutputFolder() + "/more_popup.png"));

  // Before the live: the prompt, nothing sent. The notice goes to the room
  // through the chat bridge and shows as our own line.
  test::Spy sends(chat_.GetChatMessage()->m_hWnd, {WM_CHAT_SEND_TEXT});
  test::Spy lines(chat_.m_hWnd, {WM_CHAT_SHOW_MESSAGE});
  std::wstring prompt;
  AnswerBox(&prompt, VK_RETURN);
  test::Click(more.BroadcastButton().m_hWnd, {30, 30});
  test::RunUntilIdle();
  EXPECT_EQ(prompt, L"直播未开始，不可操作！");
  EXPECT_EQ(sends.Count(WM_CHAT_SEND_TEXT), 0u);

  StartLive();
  struct Case {
    std::wstring typed;
    size_t sent;
  };
  for (const Case& c : {Case{L"   ", 0}, Case{L"  下课前交作业 ", 1}}) {
    sends.Clear();
    lines.Clear();
    ClickTab(Bar::IDC_MORE_TAB);
    AnswerBox(nullptr, VK_RETURN, c.typed);
    test::Click(more.BroadcastButton().m_hWnd, {30, 30});
    test::RunUntilIdle();
    EXPECT_EQ(sends.Count(WM_CHAT_SEND_TEXT), c.sent);
    EXPECT_EQ(lines.Count(WM_CHAT_SHOW_MESSAGE), c.sent);
  }
  // The notice reaches the service with its type.
  ASSERT_TRUE(WaitFor("message/send", 1));
  testsupport::RecordedRequest notice = svc_.requestsTo(testsupport::LbPath("message/send"))[0];
  EXPECT_EQ(notice.params["text"], "下课前交作业");
  EXPECT_NE(notice.params["ext"].find("notice"), std::string::npos) << notice.params["ext"];

  // 我的: the records shown and asked for, the tabs released, the popup gone.
  ClickTab(Bar::IDC_MORE_TAB);
  test::Click(more.MineButton().m_hWnd, {30, 30});
  test::RunUntilIdle();
  EXPECT_TRUE(record_.IsWindowVisible());
  EXPECT_TRUE(WaitFor("room/getplayback", 1));
  EXPECT_FALSE(chat_.IsWindowVisible());
  EXPECT_TRUE(Pressed().empty());
  EXPECT_FALSE(more.IsWindowVisible());
  EXPECT_TRUE(more.MineButton().GetState() & BST_PUSHED);
  ClickTab(Bar::IDC_MORE_TAB);
  EXPECT_FALSE(more.MineButton().GetState() & BST_PUSHED);

  // A click elsewhere activates another window: the popup hides.
  test::Click(frame_->m_hWnd, {100, 100});
  test::RunUntilIdle();
  EXPECT_FALSE(more.IsWindowVisible());
}

TEST_F(NavigationBarTest, MorePopupWithoutPlaybackShowsOnlyTheBroadcast) {
  app_.LoginKind = 2;
  Build(false);
  ClickTab(Bar::IDC_MORE_TAB);
  CQNOtherBtnView& more = bar_.OtherBtnView();
  CRect r;
  more.GetWindowRect(&r);
  EXPECT_EQ(r.Size(), CSize(75, 64));
  EXPECT_TRUE(more.BroadcastButton().IsWindowVisible());
  EXPECT_FALSE(more.MineButton().IsWindowVisible());
}

}  // namespace
