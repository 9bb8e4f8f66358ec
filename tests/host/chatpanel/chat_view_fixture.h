#pragma once
// The chat view as the program makes it: a logged-in session against the
// fake service, the UI layer with the program's own resources, the live
// video view (live when a test says so) and the chat view in a popup.
#include <memory>
#include <string>

#include "../shell/host_fixture.h"
#include "QNChatView.h"
#include "QNVideoView.h"
#include "QNWndMgr.h"
#include "WndMessages.h"
#include "program_dui_app.h"
#include "richedit/SImRichEdit.h"
#include "vorlatic_control.h"

namespace chatviewtest {

// Where the presenter's lines go, and the service's answer when it takes one.
inline constexpr char kSendPath[] = "/lb/message/send";
inline constexpr char kTaken[] = R"({"errcode":0})";

// The blocks the chat view's message view shows.
inline SImRichEdit* MessageEditOf(CQNChatView& view) {
  return view.GetRichEidtMgr()->GetRecvEdit()->FindChildByName2<SImRichEdit>(L"re-message");
}

class ChatViewTest : public hosttest::HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    vorlatic::control::Reset();
    vorlatic::control::SetSynchronousEvents(true);
    app_ = MakeProgramDuiApp();
  }
  void TearDown() override {
    if (view_.m_hWnd) view_.DestroyWindow();
    if (video_.m_hWnd) video_.DestroyWindow();
    test::RunUntilIdle();
    app_.reset();
    vorlatic::control::Reset();
    HostTest::TearDown();
  }

  // Logs in (with `account`), makes the video view and the chat view. The
  // service takes every line unless a test says otherwise.
  void Start(const testsupport::ServiceAccount& account = {}) {
    ASSERT_TRUE(LogIn(account));
    svc_.reply(kSendPath, {.body = kTaken});
    ASSERT_TRUE(video_.CreatePane(nullptr, 1, CRect(0, 0, 100, 100), WS_POPUP));
    ASSERT_TRUE(view_.CreateEx(0, nullptr, L"", WS_POPUP | WS_VISIBLE, CRect(400, 100, 700, 680),
                               nullptr, 0));
    test::RunUntilIdle();
  }
  void GoLive() {
    video_.PostMessage(WM_START_WEBCAST_SUCCESS);
    test::RunUntilIdle();
    ASSERT_TRUE(video_.IsStartVideo());
  }

  SImRichEdit* MessageEdit() { return MessageEditOf(view_); }
  int Lines() {
    SImRichEdit* e = MessageEdit();
    return e ? e->GetContentCount() : -1;
  }
  // The text shown, as the view saves it (runs and objects).
  std::wstring Shown() {
    SImRichEdit* e = MessageEdit();
    return e ? e->SaveContent(0, -1) : L"";
  }

  std::unique_ptr<dui::SApplication> app_;
  CQNVideoView video_;
  CQNChatView view_;
};

}  // namespace chatviewtest
