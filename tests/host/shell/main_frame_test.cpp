// The main frame: system commands, the close questions, forced exits and
// the stop results; and the client view's result hub, pushed messages and
// keys.
#include <cstring>
#include <fstream>

#include "../chatpanel/chat_view_fixture.h"
#include "ChildView.h"
#include "DocMessages.h"
#include "QNChatView.h"
#include "QNDocContentView.h"
#include "QNDocListView.h"
#include "QNDocViewMgr.h"
#include "QNShareDocMgr.h"
#include "QNStatusBarView.h"
#include "frame_fixture.h"
#include "vorlatic_control.h"
#include "winui/layer.h"

namespace {

using hosttest::FrameTest;

char* Reply(const char* text) {
  char* out = new char[std::strlen(text) + 1];
  std::strcpy(out, text);
  return out;
}

class MainFrameTest : public FrameTest {
 protected:
  void SetUp() override {
    FrameTest::SetUp();
    MakeFrame();
    svc_.clearRequests();
  }
  // Runs `act` while a box is up: `answer` gets the box and its text.
  CString WithBox(const std::function<void()>& act,
                  const std::function<void(CTipInfoDlg*)>& answer) {
    CString text;
    test::WhenIdle([&] {
      auto* box = static_cast<CTipInfoDlg*>(frame_->GetPopupDialog());
      if (!box) return;
      text = BoxText(box);
      answer(box);
    });
    act();
    test::RunUntilIdle();
    return text;
  }
  static void Ok(CTipInfoDlg* box) { box->PostMessage(WM_COMMAND, IDC_TIP_OK); }
};

TEST_F(MainFrameTest, MinimiseDoesNotRestoreAndCloseAsks) {
  frame_->SendMessage(WM_SYSCOMMAND, SC_MINIMIZE);
  test::RunUntilIdle();
  EXPECT_TRUE(frame_->IsIconic());
  CString asked = WithBox([&] { frame_->SendMessage(WM_SYSCOMMAND, SC_CLOSE); },
                          [](CTipInfoDlg* box) { test::CloseRequest(box->m_hWnd); });
  EXPECT_FALSE(frame_->IsIconic());
  EXPECT_EQ(asked, L"您确定退出直播间？");
  EXPECT_EQ(closes_, 0);
}

TEST_F(MainFrameTest, CloseQuestionsByLiveStateAndEndLiveBox) {
  struct Case {
    const char* name;
    bool live, tick, roomLaunch;
    int closesAtOnce;
    bool stopSent;
  };
  for (Case c : {Case{"idle", false, false, false, 1, false},
                 Case{"live, unticked", true, false, false, 1, false},
                 Case{"live, ticked, room launch", true, true, true, 0, true}}) {
    SCOPED_TRACE(c.name);
    closes_ = 0;
    svc_.clearRequests();
    app_->RoomLaunchMode = c.roomLaunch;
    if (c.live) GoLive();
    CString asked = WithBox([&] { frame_->CloseMainFrame(); },
                            [&](CTipInfoDlg* box) {
                              if (c.tick)
                                test::Click(box->GetDlgItem(IDC_TIP_END_LIVE)->m_hWnd, {5, 5});
                              test::RunUntilIdle();
                              Ok(box);
                            });
    EXPECT_EQ(asked, L"您确定退出直播间？");
    EXPECT_EQ(closes_, c.closesAtOnce);
    if (c.stopSent) {
      ASSERT_TRUE(svc_.waitForRequests(1));
      auto stop = svc_.requestsTo(testsupport::LbPath("room/stop"));
      ASSERT_EQ(stop.size(), 1u);
      EXPECT_EQ(stop[0].params.at("canplay"), "allow");
      frame_->SendMessage(WM_STOP_WEBCAST, 0, 2);  // the stop result ends the run
      EXPECT_EQ(closes_, 1);
    } else {
      EXPECT_TRUE(svc_.requestsTo(testsupport::LbPath("room/stop")).empty());
    }
    frame_->ShowWindow(SW_SHOW);
  }
}

TEST_F(MainFrameTest, ForcedExitsEndTheRunOnceAndIdleLiveEndIsIgnored) {
  // A live that ends while nothing is pushed ends nothing, and leaves the
  // gate open for a later forced exit.
  CallBackGetResult(Reply("{}"), 3011, 13, 0, 10);
  test::RunUntilIdle();
  EXPECT_EQ(closes_, 0);
  EXPECT_FALSE(app_->ForcedExitShown);

  CString shown = WithBox([&] { CallBackGetResult(Reply("{}"), 1002, 17, 0, 10); }, Ok);
  EXPECT_EQ(shown, L"您的账号在其他地方登录，程序退出！");
  EXPECT_EQ(closes_, 1);
  // Later codes are dropped.
  test::Spy spy(frame_->m_hWnd, {WM_FORCED_EXIT});
  CallBackGetResult(Reply("{}"), 1002, 17, 0, 10);
  test::RunUntilIdle();
  EXPECT_EQ(spy.Count(WM_FORCED_EXIT), 0u);
}

TEST_F(MainFrameTest, FatalPushFailureEndsTheRunWithTheLoginFailure) {
  CString shown = WithBox([&] { ZephalFatalException(2); }, Ok);
  EXPECT_EQ(shown, L"登录失败！");
  EXPECT_EQ(closes_, 1);
}

TEST_F(MainFrameTest, StopResults) {
  // A chat view with one line of ours.
  auto dui = chatviewtest::MakeProgramDuiApp();
  CQNChatView chat;
  ASSERT_TRUE(chat.CreateEx(0, nullptr, L"", WS_POPUP, CRect(0, 0, 300, 500), nullptr, 0));
  chat.ShowOwnMessage(1, L"kept");
  test::RunUntilIdle();
  SImRichEdit* lines = chatviewtest::MessageEditOf(chat);
  ASSERT_TRUE(lines);
  ASSERT_EQ(lines->GetContentCount(), 1);

  // Index 0 in room-launch mode: the same room again, no new room, and the
  // chat's lines stay.
  app_->RoomLaunchMode = true;
  frame_->SendMessage(WM_STOP_WEBCAST, 0, 0);
  EXPECT_EQ(baseInits_, 1);
  EXPECT_EQ(roomRequests_, 0);
  EXPECT_EQ(lines->GetContentCount(), 1);

  // Index 1 with no new room: the prompt over the dialog, start mode 3.
  app_->RoomLaunchMode = false;
  roomOk_ = false;
  CString shown = WithBox([&] { frame_->SendMessage(WM_STOP_WEBCAST, 0, 1); }, Ok);
  EXPECT_EQ(shown, L"创建直播间失败！");
  EXPECT_EQ(frame_->GetCreateWebCastDlg()->m_stopVideoFlag,
            CCreateWebCastDlg::StartMode::NewRoomFailed);
  EXPECT_TRUE(video_->GetNewRoomFlag());
}

TEST_F(MainFrameTest, CheckWebCastNotStartedAsksOnlyWhenIdleOutsideRoomLaunch) {
  bool result = false;
  CString shown = WithBox([&] { result = frame_->CheckWebCastNotStarted(); }, Ok);
  EXPECT_TRUE(result);
  EXPECT_EQ(shown, L"直播未开始，不可操作！");
  app_->RoomLaunchMode = true;
  EXPECT_FALSE(frame_->CheckWebCastNotStarted());
  app_->RoomLaunchMode = false;
  GoLive();
  EXPECT_FALSE(frame_->CheckWebCastNotStarted());
}

class HubTest : public MainFrameTest {};

TEST_F(HubTest, RepliesReachTheirWindows) {
  CChildView* view = frame_->GetChildView();
  CWnd* page = view->GetDocContentView();
  struct Case {
    int type, ret, index;
    CWnd* target;
    UINT message;
    bool indexInWParam;  // else in lParam (or nothing)
  };
  const Case cases[] = {
      {6, 0, 7, page, WM_DOC_MARKS_RESULT, true},
      {8, 0, 3, page, WM_DOC_TURN_RESULT, true},
      {12, 0, 0, video_.get(), WM_START_WEBCAST_SUCCESS, false},
      {13, 0, 1, frame_, WM_STOP_WEBCAST, false},
      {6, 1, 7, page, 0, false},   // needs code 0
      {11, 0, 2, page, 0, false},  // upload with an unknown index
      {99, 0, 0, frame_, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.type << "/" << c.ret << "/" << c.index);
    test::Spy spy(c.target->m_hWnd, {WM_DOC_MARKS_RESULT, WM_DOC_TURN_RESULT,
                                     WM_START_WEBCAST_SUCCESS, WM_STOP_WEBCAST});
    roomOk_ = true;
    CallBackGetResult(Reply("{\"result\":\"1\"}"), c.ret, c.type, c.index, 10);
    test::WhenIdle([&] {
      if (CDialog* box = frame_->GetPopupDialog(); box && box != frame_->GetCreateWebCastDlg())
        box->PostMessage(WM_COMMAND, IDC_TIP_OK);
    });
    test::RunUntilIdle();
    auto got = spy.Messages();
    if (!c.message) {
      EXPECT_TRUE(got.empty());
      continue;
    }
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].message, c.message);
    if (c.indexInWParam) {
      EXPECT_EQ(got[0].wParam, WPARAM(c.index));
    } else if (c.message == WM_STOP_WEBCAST) {
      EXPECT_EQ(got[0].lParam, LPARAM(c.index));
    }
  }
}

// The threshold past which a waiting request tells a hung service: from the
// program's settings, up to ten minutes. Replies, slow or not, are over and
// tell nothing by themselves.
TEST_F(HubTest, SlowReplyThresholdComesFromTheSettings) {
  CChildView* view = frame_->GetChildView();
  CWnd* status = CQNWndMgr::GetInstance()->GetStatusBarView();
  ASSERT_TRUE(status);
  test::Spy spy(status->m_hWnd, {WM_INTERFACE_TIMEOUT, WM_LINK_STATE});
  struct Case {
    const char* ini;  // null: what the view read from the program's settings
    int threshold;
  };
  const Case cases[] = {
      {nullptr, 3000},  // the program's settings have no such key
      {"[MsgRecvTimeOut]\nMsgTimeOut=500\n", 500},
      {"[MsgRecvTimeOut]\nOther=500\n", 3000},
      {"[MsgRecvTimeOut]\nMsgTimeOut=\n", 3000},
      // Up to ten minutes; anything else is no threshold.
      {"[MsgRecvTimeOut]\nMsgTimeOut=600000\n", 600000},
      {"[MsgRecvTimeOut]\nMsgTimeOut=600001\n", 3000},
      {"[MsgRecvTimeOut]\nMsgTimeOut=99999999999\n", 3000},
      {"[MsgRecvTimeOut]\nMsgTimeOut=-5\n", 3000},
      {"[MsgRecvTimeOut]\nMsgTimeOut=5s\n", 3000},
  };
  const std::string ini = home_.path() + "/config.ini";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ini ? c.ini : "program settings");
    if (c.ini) {
      std::ofstream(ini, std::ios::trunc) << c.ini;
      view->ReadSlowReplyThreshold(CString(ini.c_str()));
    }
    EXPECT_EQ(view->GetSlowReplyThreshold(), c.threshold);
    for (int i = 0; i < 5; ++i) CallBackGetResult(Reply("{}"), 0, 99, 0, c.threshold + 1);
  }
  test::RunUntilIdle();
  EXPECT_TRUE(spy.Messages().empty());
}

TEST_F(HubTest, LoggedRepliesKeepNoSecretAndLongOnesAreCutWithTheirLength) {
  COstrel::setDebugMode(true);
  struct DebugOff {
    ~DebugOff() { COstrel::setDebugMode(false); }
  } off;
  auto logged = [&] {
    std::string all;
    std::string dir = home_.logs();
    for (const auto& f : testsupport::ListFiles(dir)) all += testsupport::ReadFile(dir + "/" + f);
    return all;
  };
  CallBackGetResult(Reply(R"({"result":"1","data":"{\"anchorPwd\":\"room-secret\",\"password\":)"
                          R"(\"pw-secret\",\"token\":\"tok-secret\"}"})"),
                    0, 99, 0, 10);
  // A long reply of two-byte characters: its 4 KB cut falls inside one.
  std::string longReply = "{\"data\":\"";
  for (int i = 0; i < 5114; ++i) longReply += "\xC3\xA9";
  longReply += "\"}";
  CallBackGetResult(Reply(longReply.c_str()), 0, 98, 0, 10);
  std::string log = logged();
  for (const char* secret : {"room-secret", "pw-secret", "tok-secret"})
    EXPECT_EQ(log.find(secret), std::string::npos) << secret;
  EXPECT_NE(log.find("anchorPwd"), std::string::npos);  // the name stays, its value goes
  const std::string head = "CallBackGetResult(msg = ";
  const std::string tail = "... (" + std::to_string(longReply.size()) +
                           " bytes), ret = 0, type = 98, index = 0, interval = 10 ms)";
  size_t end = log.find(tail);
  ASSERT_NE(end, std::string::npos);
  size_t start = log.rfind(head, end) + head.size();
  EXPECT_EQ(log.substr(start, end - start), longReply.substr(0, 4095));
}

TEST_F(HubTest, RepliesArriveWholeAndThoseStillQueuedGoWithTheFrame) {
  CWnd* page = frame_->GetChildView()->GetDocContentView();
  ASSERT_TRUE(page && CQNWndMgr::GetInstance()->GetNavigationBarView());
  // The length of what the page view receives, read as it arrives (its
  // handler frees the text).
  std::vector<size_t> got;
  const int observer =
      winui::AddMessageObserver(page->m_hWnd, [&](HWND, UINT m, WPARAM, LPARAM lp) {
        if (m == WM_DOC_TURN_RESULT || m == WM_DOC_MARKS_RESULT)
          got.push_back(std::strlen(reinterpret_cast<const char*>(lp)));
      });
  // Each longer than the fixed copy the hub used to cut it to.
  const std::string turn = "{\"data\":\"" + std::string(20000, 't') + "\"}";
  const std::string marks = "{\"data\":\"" + std::string(10240000, 'm') + "\"}";
  CallBackGetResult(Reply(turn.c_str()), 0, 8, 3, 10);
  CallBackGetResult(Reply(marks.c_str()), 0, 6, 3, 10);
  test::RunUntilIdle();
  winui::RemoveMessageObserver(observer);
  EXPECT_EQ(got, (std::vector<size_t>{turn.size(), marks.size()}));

  // Replies still queued for the page view and the navigation bar when the
  // frame goes are freed with them (LeakSanitizer watches).
  for (int type : {6, 8, 24, 25}) CallBackGetResult(Reply("{}"), 0, type, 1, 10);
  frame_->DestroyWindow();
  delete frame_;
  frame_ = nullptr;
  test::RunUntilIdle();
}

TEST_F(HubTest, TwoLiveEndsPostOneForcedExit) {
  test::Spy spy(frame_->m_hWnd, {WM_FORCED_EXIT});
  CallBackGetResult(Reply("{}"), 3011, 13, 0, 10);
  CallBackGetResult(Reply("{}"), 3011, 13, 0, 10);
  test::RunUntilIdle();
  EXPECT_EQ(spy.Count(WM_FORCED_EXIT), 1u);
}

TEST_F(HubTest, PushedMessagesReachTheirReceiversUnlessOwnOrNotJson) {
  std::string self = COstrel::getUid() ? COstrel::getUid() : "";
  CQNDocListView docList;
  ASSERT_TRUE(docList.CreatePane(frame_, 3, CRect(0, 0, 1, 1), WS_CHILD));
  auto* doc = new ShareDocInfo;
  ShareDocInfo::SetText(doc->docid, "d1");
  CQNShareDocMgr::GetInstance()->AddDoc(doc);
  // A conversion notice and a mark, both naming the listed document.
  auto push = [](const std::string& src, int kind) {
    return "{\"src\":\"" + src + "\",\"content\":\"{\\\"ptype\\\":\\\"" + std::to_string(kind) +
           "\\\",\\\"action\\\":\\\"finish\\\",\\\"result\\\":\\\"1\\\","
           "\\\"docid\\\":\\\"d1\\\",\\\"wbid\\\":\\\"d1\\\",\\\"sktype\\\":\\\"0\\\","
           "\\\"pagenum\\\":\\\"1\\\"}\"}";
  };
  // A conversion's result is the service's own report (its system sender).
  std::string own = push(self, 2), doc2 = push("1000", 2), draw = push("other", 3),
              chat = push("other", 4), junk = "not json";
  std::vector<char*> list = {own.data(),  doc2.data(), draw.data(),
                             chat.data(), junk.data(), nullptr};
  CWnd* page = CQNWndMgr::GetInstance()->GetDocContentView();
  ASSERT_NE(page, nullptr);
  test::Spy marks(page->m_hWnd, {WM_MARK_DRAW_RECEIVED});
  test::Spy converted(docList.m_hWnd, {WM_DOC_TRANSFORM_SUCCESS});
  ReceivedCustomUserMsg(&list);
  test::RunUntilIdle();
  EXPECT_EQ(converted.Count(WM_DOC_TRANSFORM_SUCCESS), 1u);
  EXPECT_EQ(marks.Count(WM_MARK_DRAW_RECEIVED), 1u);
  docList.DestroyWindow();
  CQNShareDocMgr::ReleaseInstance();
}

TEST_F(HubTest, KeysAndUsbNotices) {
  CChildView* view = frame_->GetChildView();
  // The mark toolbar of the thumbnail pane turns the pages of a document
  // with three.
  CQNDocMarkView* marks = CQNWndMgr::GetInstance()->GetDocMarkView();
  ASSERT_NE(marks, nullptr);
  auto* doc = new ShareDocInfo;
  ShareDocInfo::SetText(doc->docid, "k1");
  doc->pageCount = 3;
  CQNShareDocMgr::GetInstance()->AddDoc(doc);
  ASSERT_TRUE(doccopy::PostDocId(marks, WM_DOC_MARK_SHOW_DOC, "k1"));
  test::RunUntilIdle();
  MSG esc{view->m_hWnd, WM_KEYDOWN, VK_ESCAPE, 0, 0, {}};
  EXPECT_TRUE(view->PreTranslateMessage(&esc));
  for (auto [key, page] : {std::pair{UINT(VK_RIGHT), 2}, {UINT(VK_RIGHT), 3}, {UINT(VK_LEFT), 2}}) {
    MSG turn{view->m_hWnd, WM_KEYDOWN, key, 0, 0, {}};
    EXPECT_FALSE(view->PreTranslateMessage(&turn));
    EXPECT_EQ(marks->GetCurrentPage(), page);
    EXPECT_EQ(doc->currentPage, page);
  }
  // E clears the shown page, which has no marks.
  MSG e{view->m_hWnd, WM_KEYDOWN, 'E', 0, 0, {}};
  EXPECT_FALSE(view->PreTranslateMessage(&e));
  test::RunUntilIdle();
  CQNShareDocMgr::ReleaseInstance();

  // A USB camera plugged in, then out within 3 s: one re-enumeration, 1 s
  // after the removal, in the settings dialog and in the camera dialog.
  CVideoSettingDlg* settings = view->GetTitleView()->GetBtnView()->GetVideoSettingDlg();
  ASSERT_TRUE(settings->m_hWnd);
  CVideoCameraDlg* camera = video_->GetVideoCameraDlg();
  ASSERT_TRUE(camera->m_hWnd);  // made hidden with the view
  // Only the settings dialog's re-enumeration asks the engine for its
  // microphones; both ask for the cameras.
  vorlatic::control::ClearJournal();
  auto reInits = [] {
    size_t micLists = 0, cameraLists = 0;
    for (const auto& call : vorlatic::control::Journal()) {
      micLists += call.function == "zvlive_get_audio_capture_dev";
      cameraLists += call.function == "zvlive_get_camera";
    }
    return std::vector<size_t>{micLists, cameraLists};
  };
  const std::wstring device = L"/dev/bus/usb/001/009";
  winui::InjectDeviceChange(DBT_DEVICEARRIVAL, GUID_DEVINTERFACE_USB_DEVICE, device);
  test::Advance(2000);
  winui::InjectDeviceChange(DBT_DEVICEREMOVECOMPLETE, GUID_DEVINTERFACE_USB_DEVICE, device);
  test::Advance(999);
  EXPECT_EQ(reInits(), (std::vector<size_t>{0, 0}));
  test::Advance(1);
  EXPECT_EQ(reInits(), (std::vector<size_t>{1, 2}));
  test::Advance(5000);
  EXPECT_EQ(reInits(), (std::vector<size_t>{1, 2}));
  // Without a camera dialog window only the settings dialog re-enumerates.
  camera->DestroyWindow();
  winui::InjectDeviceChange(DBT_DEVICEARRIVAL, GUID_DEVINTERFACE_USB_DEVICE, device);
  test::Advance(3000);
  EXPECT_EQ(reInits(), (std::vector<size_t>{2, 3}));
}

}  // namespace

namespace {

TEST_F(HubTest, HidingTheColumnsMovesThePageAndThumbnailEdges) {
  CChildView* view = frame_->GetChildView();
  CWnd* page = view->GetDocContentView();
  CWnd* thumbs = view->GetDlgItem(IDC_PANE_THUMBNAIL);
  ASSERT_TRUE(page && thumbs);
  auto rect = [&](CWnd* w) {
    CRect r;
    w->GetWindowRect(&r);
    view->ScreenToClient(&r);
    return r;
  };
  CRect c;
  view->GetClientRect(&c);
  const CRect pageBefore = rect(page), thumbsBefore = rect(thumbs);
  EXPECT_EQ(pageBefore.left, c.left + 250);
  frame_->ShowLeftPanel(false);
  EXPECT_EQ(rect(page).left, c.left);
  EXPECT_EQ(rect(thumbs).left, c.left);
  frame_->ShowLeftPanel(true);
  EXPECT_EQ(rect(page).left, pageBefore.left);
  EXPECT_EQ(rect(thumbs), thumbsBefore);
  frame_->ShowRightPanel(false);
  EXPECT_GE(rect(page).right, c.right);  // widened for its scroll bar
  EXPECT_EQ(rect(thumbs).right, c.right);
  EXPECT_FALSE(view->GetDlgItem(IDC_PANE_SIDE)->IsWindowVisible());
}

}  // namespace
