#pragma once
// The presenter's main window as the login dialog leaves it: the application
// object, the frame with its panes, a video view registered, the login
// dialog's answers given by the test, and the service core logged in
// against the fake service (operator requests included).
#include <stdlib.h>

#include <memory>
#include <string>

#include "LoginLink.h"
#include "MainFrame.h"
#include "QNVideoView.h"
#include "TalvenorApp.h"
#include "TipInfoDlg.h"
#include "WndMessages.h"
#include "host_fixture.h"

namespace hosttest {

// The operator's services for the whole test process: the service core
// reads their host once.
inline testsupport::FakeService& OperatorService() {
  static testsupport::FakeService* svc = [] {
    auto* s = new testsupport::FakeService;
    setenv("ZEPHAL_OPERATOR_LIVE_HOST", s->host().c_str(), 1);
    setenv("ZEPHAL_OPERATOR_LOGIN_HOST", s->host().c_str(), 1);
    return s;
  }();
  return *svc;
}

class FrameTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    app_ = std::make_unique<CTalvenorApp>();
    ResetLoginLink();
    LoginLink& link = TheLoginLink();
    link.exists = [] { return true; };
    link.certified = [this] { return certified_; };
    link.uid = [] { return std::wstring(L"u1"); };
    link.liveId = [] { return std::wstring(L"l1"); };
    link.requestLiveRoom = [this](bool, HWND notify, UINT message) {
      ++roomRequests_;
      ::PostMessageW(notify, message, roomOk_ ? 1 : 0, 0);
    };
    link.startBaseInit = [this] { ++baseInits_; };
    link.closeLogin = [this] { ++closes_; };
  }
  void TearDown() override {
    if (frame_) {
      if (::IsWindow(frame_->m_hWnd)) frame_->DestroyWindow();
      delete frame_;
      frame_ = nullptr;
    }
    video_.reset();
    ResetLoginLink();
    HostTest::TearDown();
    app_.reset();
  }

  // Logs in (operator hosts at the fake service too) and makes the frame.
  void MakeFrame(bool logIn = true) {
    if (logIn) {
      OperatorService().clearRequests();
      ASSERT_TRUE(LogIn());
    }
    frame_ = new CMainFrame;
    ASSERT_TRUE(frame_->CreateEx(0, nullptr, L"维墨直播客户端", WS_POPUP | WS_VISIBLE,
                                 CRect(0, 0, 1280, 740), nullptr, 0));
    video_ = std::make_unique<CQNVideoView>();
    video_->CreatePane(frame_, 1, CRect(0, 0, 1, 1), WS_CHILD);
    test::RunUntilIdle();
  }

  void GoLive() { video_->SendMessage(WM_START_WEBCAST_SUCCESS); }

  // The text of the box on top (registered as the open popup).
  static CString BoxText(CDialog* box) {
    CString text;
    if (box && box->GetDlgItem(IDC_TIP_TEXT)) box->GetDlgItem(IDC_TIP_TEXT)->GetWindowText(text);
    return text;
  }

  std::unique_ptr<CTalvenorApp> app_;
  CMainFrame* frame_ = nullptr;
  std::unique_ptr<CQNVideoView> video_;
  bool certified_ = true;
  bool roomOk_ = true;
  int roomRequests_ = 0, baseInits_ = 0, closes_ = 0;
};

}  // namespace hosttest
