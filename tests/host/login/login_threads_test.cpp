// Requests that wait on the service leave the GUI thread free, and windows
// that go while one is on the wire are not touched by its late answer.
#include <functional>
#include <memory>

#include "../shell/held_reply.h"
#include "CreateWebCastDlg.h"
#include "MainFrame.h"
#include "TipInfoDlg.h"
#include "WindowLink.h"
#include "WndMessages.h"
#include "login_fixture.h"

namespace logintest {
namespace {

using hosttest::HandledWhileHeld;
using hosttest::HeldReply;

// Answers the next box of the frame with OK, whenever it comes up.
void AnswerNextBox(CMainFrame* frame) {
  test::WhenIdle([frame] {
    CDialog* box = frame->GetPopupDialog();
    if (!box || box == frame->GetCreateWebCastDlg() || !box->m_hWnd) return AnswerNextBox(frame);
    box->PostMessage(WM_COMMAND, IDC_TIP_OK);
  });
}

// The login dialog goes (with the frame and its dialogs) while `held` holds
// a reply its worker waits for: the end does not wait for the request, and
// the late answer reaches nobody.
void EndDialogWhileHeld(std::unique_ptr<TestLoginDlg>& dlg, CTalvenorApp& app, HeldReply& held) {
  std::shared_ptr<WindowLink> link = dlg->m_link;
  app.m_pMainWnd = nullptr;
  dlg.reset();
  EXPECT_FALSE(held.Expired());
  held.Release();
  EXPECT_TRUE(test::PumpUntil([&] { return link->Running() == 0; }));
  test::RunUntilIdle();
}

TEST_F(LoginTest, QRCodeRequestsLeaveTheGuiThreadFree) {
  struct Case {
    const char* name;
    const char* content;
  };
  // When the dialog opens, then at the renewal every 240 s.
  for (Case c : {Case{"opening", "qr-first"}, Case{"renewal", "qr-second"}}) {
    SCOPED_TRACE(c.name);
    HeldReply held;
    tls_.reply(kQRContent,
               held.Hold({.body = std::string(R"({"errcode":0,"status":"1","content":")") +
                                  c.content + R"(","qrid":"Q","qrenc":"E"})"}));
    tls_.clearRequests();
    if (!dlg_)
      Open();
    else
      dlg_->PostMessage(WM_TIMER, LOGIN_QRCODE_REFRESH_TIMER);
    ASSERT_TRUE(WaitRequests(kQRContent, 1));
    EXPECT_TRUE(HandledWhileHeld(dlg_->m_hWnd, held));
    held.Release();
    EXPECT_TRUE(test::PumpUntil([&] { return CString(dlg_->m_qrContent) == c.content; }));
  }
}

class LoggedInTest : public LoginTest {
 protected:
  // A login from the launch data, up to the main frame.
  CMainFrame* LogInToFrame() {
    TestLoginDlg& dlg = Open({false, "", "", "", "U7", "L7"});
    if (!WaitMainFrame()) return nullptr;
    dlg.m_isCertify = true;
    return dlg.m_pMainFrame.load();
  }
};

TEST_F(LoggedInTest, NewRoomAfterAStopLeavesTheGuiThreadFree) {
  CMainFrame* frame = LogInToFrame();
  ASSERT_TRUE(frame);
  HeldReply held;
  tls_.reply(kLiveCreate, held.Hold({.body = DataReply(RoomJson())}));
  const size_t rooms = tls_.requestsTo(kLiveCreate).size(),
               joins = tls_.requestsTo(kRoomJoin).size();
  // The stop result of an end-and-renew asks for the next room.
  frame->PostMessage(WM_STOP_WEBCAST, 0, 1);
  ASSERT_TRUE(WaitRequests(kLiveCreate, rooms + 1));
  EXPECT_TRUE(HandledWhileHeld(frame->m_hWnd, held));
  auto asked = tls_.requestsTo(kLiveCreate).back().params;
  EXPECT_EQ(asked.count("liveId") ? asked.at("liveId") : "", "");
  held.Release();
  // Then the service session starts anew with it.
  EXPECT_TRUE(WaitRequests(kRoomJoin, joins + 1));
  EXPECT_EQ(frame->GetCreateWebCastDlg()->m_stopVideoFlag,
            CCreateWebCastDlg::StartMode::NewRoomFetched);
  EXPECT_STREQ(app_->LoginParams.liveId, "L9");
}

TEST_F(LoggedInTest, RunEndsWhileTheLiveRoomDialogAsksForANewRoom) {
  struct Case {
    const char* name;
    std::function<void(CMainFrame*)> end;
  };
  const Case cases[] = {
      {"frame closed", [](CMainFrame* f) { f->PostMessage(WM_SYSCOMMAND, SC_CLOSE); }},
      {"forced exit", [](CMainFrame* f) { f->PostMessage(WM_FORCED_EXIT, 0, 1002); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    app_->ForcedExitShown = false;
    CMainFrame* frame = LogInToFrame();
    ASSERT_TRUE(frame);
    HeldReply held;
    tls_.reply(kLiveCreate, held.Hold({.body = DataReply(RoomJson())}));
    const size_t rooms = tls_.requestsTo(kLiveCreate).size();
    // Start mode 3: the dialog asks for a new room.
    frame->ShowCreateWebCastDlg();
    CCreateWebCastDlg* create = frame->GetCreateWebCastDlg();
    create->m_stopVideoFlag = CCreateWebCastDlg::StartMode::NewRoomFailed;
    create->SetRoomTexts(L"标题", L"介绍");
    test::Click(create->GetDlgItem(IDC_CREATE_START)->m_hWnd, {20, 15});
    ASSERT_TRUE(WaitRequests(kLiveCreate, rooms + 1));
    EXPECT_TRUE(create->IsWorking());
    // The run ends, the login dialog with the frame and its dialogs.
    test::Spy closing(dlg_->m_hWnd, {WM_CLOSE});
    AnswerNextBox(frame);
    c.end(frame);
    ASSERT_TRUE(test::PumpUntil([&] { return closing.Count(WM_CLOSE) > 0; }));
    EndDialogWhileHeld(dlg_, *app_, held);
  }
}

TEST_F(LoginTest, DialogEndsAtOnceWhileItsRequestIsHeld) {
  struct Case {
    const char* name;
    Launch launch;
    const char* held;
  };
  const Case cases[] = {
      {"init of a room launch", {true, "u1_r1", "Tea", "room-pass"}, kRoomJoin},
      {"room of the launch data", {false, "", "", "", "U7", "L7"}, kLiveCreate},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HeldReply held;
    tls_.reply(c.held, held.Hold({.status = 500}));
    tls_.clearRequests();
    Open(c.launch);
    ASSERT_TRUE(WaitRequests(c.held, 1));
    dlg_->DestroyWindow();
    EndDialogWhileHeld(dlg_, *app_, held);
  }
}

}  // namespace
}  // namespace logintest
