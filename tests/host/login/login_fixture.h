#pragma once
// The login dialog against the fake service in its TLS mode: the operator's
// hosts and the live-room host point at it, the application object holds the
// launch values, and prompts are recorded instead of shown.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "../shell/host_fixture.h"
#include "QNLoginDlg.h"
#include "TalvenorApp.h"
#include "winui/test.h"

namespace logintest {

class TestLoginDlg : public CQNLoginDlg {
 public:
  using CQNLoginDlg::AccountLogin;
  using CQNLoginDlg::CheckLoginInput;
  using CQNLoginDlg::m_bEmergModeShow;
  using CQNLoginDlg::m_bSafeModeShow;
  using CQNLoginDlg::m_link;
  using CQNLoginDlg::m_loginMode;
  using CQNLoginDlg::m_nickName;
  using CQNLoginDlg::m_pMainFrame;
  using CQNLoginDlg::m_qrContent;
  using CQNLoginDlg::m_qrEnc;
  using CQNLoginDlg::m_qrId;
  using CQNLoginDlg::m_rcQRHome;
  using CQNLoginDlg::m_roomPassword;
  using CQNLoginDlg::OnQRLoginResult;
  using CQNLoginDlg::PreTranslateMessage;

  std::vector<std::wstring> Prompts() {
    std::lock_guard<std::mutex> lk(mu_);
    return prompts_;
  }
  size_t PromptCount() {
    std::lock_guard<std::mutex> lk(mu_);
    return prompts_.size();
  }
  // The windows the prompts stood over (null: none).
  std::vector<HWND> PromptParents() {
    std::lock_guard<std::mutex> lk(mu_);
    return parents_;
  }

 protected:
  void ShowPrompt(CWnd* parent, const CString& text) override {
    std::lock_guard<std::mutex> lk(mu_);
    prompts_.push_back(text.GetString());
    parents_.push_back(parent ? parent->m_hWnd : nullptr);
  }

 private:
  std::mutex mu_;
  std::vector<std::wstring> prompts_;
  std::vector<HWND> parents_;
};

// Launch values of the application object.
struct Launch {
  bool roomLaunch = false;
  const char* roomId = "";
  const char* nickName = "";
  const char* password = "";
  const char* userId = "";
  const char* liveId = "";
  // With a user id and a live id: the launch account's question is asked on
  // the dialog's thread; Open() answers it from the box's own loop with this.
  bool confirmLaunchAccount = true;
};

inline constexpr char kLiveCreate[] = "/live/pexora/new/create";
inline constexpr char kQRContent[] = "/api/qrlogincontent";
inline constexpr char kQRMonitor[] = "/api/qrloginmonitor";
inline constexpr char kLogin[] = "/api/login";
inline constexpr char kRoomJoin[] = "/lb/room/anchorjoin";
inline constexpr char kSetting[] = "/lb/login/setting/get";
inline constexpr char kTeacherRoom[] = "/lb/teacherroom/create";
inline constexpr char kAnonymous[] = "/lb/teacherroom/anonymous/create";

// A reply of the service's "data" form around a JSON object.
std::string DataReply(const std::string& objectJson);
// The live room the fake service hands out.
std::string RoomJson(bool withInvitation = true, bool withLiveId = true);

class LoginTest : public hosttest::HostTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Creates the dialog modeless as the application's main window.
  TestLoginDlg& Open(const Launch& launch = Launch());
  // Lets the dialog's workers end, then destroys it.
  void CloseDialog();
  // Paths of the requests so far, in order, the given ones only.
  std::vector<std::string> Requests(const std::vector<std::string>& only);
  bool Visible(int id) { return ::IsWindowVisible(::GetDlgItem(dlg_->m_hWnd, id)); }
  std::wstring Text(int id);
  bool WaitRequests(const std::string& path, size_t n);
  // Waits for the launch account's question (a box on the login worker) and
  // answers it; returns its text, empty when none came.
  // The launch account's question as Open() found it (empty: none was asked).
  std::wstring AnswerLaunchAccount(bool ok);
  std::wstring AnswerBox(bool ok);
  std::wstring launchAsked_;
  // Waits for the main frame: init succeeds on a worker, then the dialog's
  // 1 ms timer opens the frame on the virtual clock.
  bool WaitMainFrame();

  testsupport::FakeService tls_{false, true};
  std::unique_ptr<CTalvenorApp> app_;
  std::unique_ptr<TestLoginDlg> dlg_;
};

}  // namespace logintest
