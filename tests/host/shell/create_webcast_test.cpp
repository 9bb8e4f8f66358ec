// The live-room dialog: its checks, limits and counter, what each start mode
// sends, the room-information form, and its picture over the main window.
#include <atomic>

#include "../ui/ui_files.h"
#include "CreateWebCastDlg.h"
#include "QNTitleView.h"
#include "frame_fixture.h"

namespace {

using hosttest::FrameTest;

// Fixture for the dialog that the frame owns: dlg_ is borrowed from frame_, which
// FrameTest::TearDown deletes, so it must not be used after that.
class CreateWebCastTest : public FrameTest {
 protected:
  void SetUp() override {
    // The base must run first, since it makes app_ and the login link that MakeFrame and the
    // LoginParams lines rely on.
    FrameTest::SetUp();
    MakeFrame();
    dlg_ = frame_->GetCreateWebCastDlg();
    app_->LoginParams.title = L"高一数学";
    app_->LoginParams.introduce = L"函数的单调性";
    SetLoginText(app_->LoginParams.roomId, "r1");
    // Logging in inside MakeFrame already sent requests to svc_. Dropping them lets a test take an
    // empty list as proof that the dialog sent nothing.
    svc_.clearRequests();
  }
  void TearDown() override {
    // A start may still be working when the test body ends, so the wait has to come before the
    // base deletes the frame.
    EXPECT_TRUE(test::PumpUntil([&] { return !dlg_->IsWorking(); }));
    FrameTest::TearDown();
  }
  // One service lives for the whole process, so its requests outlast a test until MakeFrame clears
  // them before the next login.
  static testsupport::FakeService& Op() { return hosttest::OperatorService(); }
  CWnd* Item(int id) { return dlg_->GetDlgItem(id); }
  CString Text(int id) {
    CString t;
    Item(id)->GetWindowText(t);
    return t;
  }
  void ClickStart() {
    test::Click(Item(IDC_CREATE_START)->m_hWnd, {20, 15});
    test::RunUntilIdle();
  }
  // Waits for a box on top (any thread), returns its text and closes it.
  CString AnswerBox(bool ok) {
    // Stays empty if no box comes up in time, so the caller's text comparison fails as well.
    CString text;
    CDialog* box = nullptr;
    EXPECT_TRUE(test::PumpUntil([&] {
      box = frame_->GetPopupDialog();
      // The live-room dialog registers itself as the frame's popup too, so it has to be ruled out
      // or it would be taken for the box.
      return box && box != dlg_ && box->m_hWnd && box->IsWindowVisible();
    }));
    if (!box) return text;
    // The text is read before the closing message is posted, while the box's controls still exist.
    text = BoxText(box);
    if (ok)
      box->PostMessage(WM_COMMAND, IDC_TIP_OK);
    else
      test::CloseRequest(box->m_hWnd);
    test::RunUntilIdle();
    return text;
  }
  CCreateWebCastDlg* dlg_ = nullptr;
};

// Each case breaks exactly one condition and fills in the rest, so the prompt shown can only come
// from that check.
TEST_F(CreateWebCastTest, ChecksStopTheStartWithTheirPrompt) {
  struct Case {
    bool certified;
    const wchar_t* title;
    const wchar_t* intro;
    const wchar_t* prompt;
  };
  for (Case c : {Case{false, L"标题", L"介绍", L"您没有实名认证，无法开播！"},
                 Case{true, L"", L"介绍", L"直播标题不能为空！"},
                 Case{true, L"标题", L"", L"直播介绍不能为空！"}}) {
    SCOPED_TRACE(testing::Message() << c.prompt);
    // The link's certified callback reads this member when it is called, so a change after SetUp
    // still takes effect.
    certified_ = c.certified;
    frame_->ShowCreateWebCastDlg();
    dlg_->SetRoomTexts(c.title, c.intro);
    CString shown;
    // Queued before the click because the prompt can run its own message loop inside it; a call
    // placed after ClickStart would come too late to answer.
    test::WhenIdle([&] { shown = AnswerBox(true); });
    ClickStart();
    EXPECT_EQ(shown, c.prompt);
    EXPECT_TRUE(Item(IDC_CREATE_START)->IsWindowVisible());
    EXPECT_FALSE(dlg_->IsBusy());
  }
  EXPECT_TRUE(svc_.requests().empty());
  EXPECT_TRUE(Op().requests().empty());
}

TEST_F(CreateWebCastTest, LimitsCountUtf16UnitsAndSpacesPass) {
  frame_->ShowCreateWebCastDlg();
  dlg_->SetRoomTexts(L"", L"");
  Item(IDC_CREATE_TITLE_EDIT)->SetFocus();
  // One character over the limit: 21 are typed and 20 stay. Each is a single UTF-16 unit, so units
  // and characters agree here.
  test::Type(std::wstring(21, L'题'));
  test::RunUntilIdle();
  EXPECT_EQ(Text(IDC_CREATE_TITLE_EDIT).GetLength(), 20);
  Item(IDC_CREATE_INTRO_EDIT)->SetFocus();
  test::Type(std::wstring(256, L'介'));
  test::RunUntilIdle();
  EXPECT_EQ(Text(IDC_CREATE_INTRO_EDIT).GetLength(), 255);
  // The counter shows the length kept, not the 256 characters typed.
  EXPECT_EQ(std::wstring(Text(IDC_CREATE_COUNTER).GetString()), L"255/255");

  // A title of spaces is a title: the start goes ahead.
  dlg_->SetRoomTexts(L"   ", L"介绍");
  ClickStart();
  EXPECT_TRUE(Op().waitForRequests(1));
}

// Shown, the dialog's title field has the keys, and Enter there is the
// start button's.
TEST_F(CreateWebCastTest, TheTitleHasTheKeysAndEnterStarts) {
  frame_->OpenCreateWebCast();
  ASSERT_TRUE(dlg_->IsWindowVisible());
  EXPECT_EQ(::GetFocus(), Item(IDC_CREATE_TITLE_EDIT)->m_hWnd);
  // Emptying the title makes the typed text the whole title. The keys go to the focused field,
  // which is why nothing is clicked first.
  dlg_->SetRoomTexts(L"", L"第一章");
  test::Type(L"新课");
  test::Key(VK_RETURN);
  test::RunUntilIdle();
  ASSERT_TRUE(test::PumpUntil([&] { return !dlg_->IsWindowVisible(); }));
  EXPECT_TRUE(test::PumpUntil([&] { return !Op().requestsTo("/live/pexora/new/start").empty(); }));
  auto update = Op().requestsTo("/live/pexora/new/start");
  // Exactly one request shows that a single Enter does not start twice.
  ASSERT_EQ(update.size(), 1u);
  EXPECT_EQ(update[0].params.at("title"), "新课");
}

TEST_F(CreateWebCastTest, ModeZeroUpdatesTheRoomAndStartsTheBroadcast) {
  frame_->OpenCreateWebCast();  // running time 0: no question, mode 0
  EXPECT_EQ(dlg_->m_stopVideoFlag, CCreateWebCastDlg::StartMode::NoLiveRunning);
  ASSERT_TRUE(dlg_->IsWindowVisible());
  // The open dialog acts as modal: the frame is disabled and the dialog is its registered popup,
  // and both are undone once it hides.
  EXPECT_FALSE(frame_->IsWindowEnabled());
  EXPECT_EQ(frame_->GetPopupDialog(), dlg_);
  dlg_->SetRoomTexts(L"新课", L"第一章");
  ClickStart();
  ASSERT_TRUE(test::PumpUntil([&] { return !dlg_->IsWindowVisible(); }));
  EXPECT_TRUE(frame_->IsWindowEnabled());
  EXPECT_EQ(frame_->GetPopupDialog(), nullptr);
  // The room update goes to the operator's service and the broadcast start to svc_. Both can
  // arrive after the dialog has hidden, so the test waits for the two together.
  EXPECT_TRUE(test::PumpUntil([&] {
    return !Op().requestsTo("/live/pexora/new/start").empty() &&
           !svc_.requestsTo(testsupport::LbPath("room/start")).empty();
  }));
  auto update = Op().requestsTo("/live/pexora/new/start");
  ASSERT_EQ(update.size(), 1u);
  EXPECT_EQ(update[0].params.at("title"), "新课");
  EXPECT_EQ(update[0].params.at("introduce"), "第一章");
  // These ids match what the fixture's login link answers, u1 and l1.
  EXPECT_EQ(update[0].params.at("userId"), "u1");
  EXPECT_EQ(update[0].params.at("liveId"), "l1");
  CQNTitleView* title = CQNWndMgr::GetInstance()->GetTitleView();
  EXPECT_TRUE(test::PumpUntil([&] {
    return std::wstring(title->GetRoomText().GetString()) == L"直播间名称：新课";
  })) << title->GetRoomText().GetString();
}

TEST_F(CreateWebCastTest, ModeOneCancelledSendsNothing) {
  frame_->ShowCreateWebCastDlg();
  dlg_->m_stopVideoFlag = CCreateWebCastDlg::StartMode::EndRunningLive;
  dlg_->SetRoomTexts(L"标题", L"介绍");
  // The question runs on this thread, in the click.
  CString asked;
  // Passing false closes the box instead of pressing OK, which counts as cancelling.
  test::WhenIdle([&] { asked = AnswerBox(false); });
  ClickStart();
  EXPECT_EQ(asked, L"您即将结束上次直播，请确认是否允许回看？");
  EXPECT_TRUE(test::PumpUntil([&] { return Item(IDC_CREATE_START)->IsWindowVisible(); }));
  EXPECT_TRUE(dlg_->IsWindowVisible());
  EXPECT_TRUE(svc_.requests().empty());
  EXPECT_TRUE(Op().requests().empty());
}

TEST_F(CreateWebCastTest, RoomInfoFormSendsTheShortUpdateAndStartsNothing) {
  // The same dialog serves as the form: m_isModify selects the update path, and the fields start
  // with the texts from LoginParams.
  frame_->ShowRoomInfoDlg();
  EXPECT_TRUE(dlg_->m_isModify);
  EXPECT_EQ(std::wstring(Text(IDC_CREATE_TITLE_EDIT).GetString()), L"高一数学");
  dlg_->SetRoomTexts(L"改名", L"新介绍");
  ClickStart();
  ASSERT_TRUE(test::PumpUntil([&] { return !dlg_->IsWindowVisible(); }));
  EXPECT_EQ(dlg_->m_busyText, L"修改中");
  // The flag is cleared once the form is done, while the busy text keeps its last value.
  EXPECT_FALSE(dlg_->m_isModify);
  ASSERT_TRUE(Op().waitForRequests(1));
  auto update = Op().requestsTo("/live/pexora/new/update");
  ASSERT_EQ(update.size(), 1u);
  EXPECT_EQ(update[0].params.size(), 3u);
  EXPECT_EQ(update[0].params.at("liveId"), "l1");
  EXPECT_TRUE(svc_.requestsTo(testsupport::LbPath("room/start")).empty());
}

TEST_F(CreateWebCastTest, ModeThreeFailureKeepsModeThree) {
  // Makes the link's requestLiveRoom post 0 as its result, which the dialog takes as a failed room
  // request.
  roomOk_ = false;
  frame_->ShowCreateWebCastDlg();
  dlg_->m_stopVideoFlag = CCreateWebCastDlg::StartMode::NewRoomFailed;
  dlg_->SetRoomTexts(L"标题", L"介绍");
  CString shown;
  test::WhenIdle([&] { shown = AnswerBox(true); });
  ClickStart();
  // The answer arrives as a posted message, so the box may come up only after ClickStart has
  // returned.
  EXPECT_TRUE(test::PumpUntil([&] { return !shown.IsEmpty(); }));
  EXPECT_EQ(shown, L"创建直播间失败！");
  EXPECT_EQ(roomRequests_, 1);
  // Staying in this mode means the next click on start asks for a new room again.
  EXPECT_EQ(dlg_->m_stopVideoFlag, CCreateWebCastDlg::StartMode::NewRoomFailed);
  EXPECT_TRUE(video_->GetNewRoomFlag());
  EXPECT_TRUE(test::PumpUntil([&] { return Item(IDC_CREATE_START)->IsWindowVisible(); }));
}

TEST_F(CreateWebCastTest, PictureOfTheDialogOverTheMainWindow) {
  CQNWndMgr::GetInstance()->GetTitleView()->SetRoomTopic(L"高一数学");
  CQNWndMgr::GetInstance()->GetTitleView()->MainFrameWindowShow();
  frame_->ShowCreateWebCastDlg();
  dlg_->SetRoomTexts(L"高一数学：函数的单调性", L"本节课讲解函数单调性的定义与判断方法。");
  test::RunUntilIdle();
  test::Image shot = test::SnapshotScreen();
  CRect frameRect, dlgRect;
  frame_->GetWindowRect(&frameRect);
  dlg_->GetWindowRect(&dlgRect);
  EXPECT_EQ(dlgRect.Size(), CSize(470, 284));
  // With the frame at 0,0 and 1280 by 740, the centre is 640,370, which puts the dialog's top left
  // corner at 405,228.
  EXPECT_EQ(dlgRect.CenterPoint(), frameRect.CenterPoint());
  const std::string folder = uitest::OutputFolder();
  // Captures shot by reference, so the last call below cuts from the second snapshot. The
  // rectangles are in screen coordinates, as the snapshot is.
  auto crop = [&](const CRect& r) {
    test::Image out{r.Width(), r.Height(), {}};
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x) {
        uint32_t p = shot.Pixel(x, y);
        // Pixel packs alpha, red, green and blue from the high byte down, while the image stores
        // red first: 0xFF262B30 becomes 26, 2B, 30, FF.
        out.rgba.insert(out.rgba.end(),
                        {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p), uint8_t(p >> 24)});
      }
    return out;
  };
  ASSERT_TRUE(crop(dlgRect).SavePng(folder + "/create_webcast.png"));
  ASSERT_TRUE(crop(frameRect).SavePng(folder + "/main_frame_create.png"));
  // Closed so that the last picture shows the main window without the dialog.
  dlg_->CloseCreate();
  test::RunUntilIdle();
  shot = test::SnapshotScreen();
  ASSERT_TRUE(crop(frameRect).SavePng(folder + "/main_frame.png"));
}

}  // namespace
