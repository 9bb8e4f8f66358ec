#include "login_fixture.h"

#include <json/json.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>

#include "TipDialogTemplates.h"
#include "objbase.h"
#include "winui/automation.h"

namespace logintest {

std::string DataReply(const std::string& objectJson) {
  return "{\"errcode\":0,\"data\":" + objectJson + "}";
}

std::string RoomJson(bool withInvitation, bool withLiveId) {
  std::string json =
      R"({"roomId":"u1_r1","anchorPwd":"room-pass","nickName":"Tea","watchUrl":"https://w.example/r1",)"
      R"("title":"T1","introduce":"I1")";
  if (withInvitation) json += R"(,"invitationCode":"ab12")";
  if (withLiveId) json += R"(,"liveId":"L9")";
  return json + "}";
}

void LoginTest::SetUp() {
  HostTest::SetUp();
  setenv("TALVENOR_CA_FILE", testsupport::FakeService::CaFile().c_str(), 1);
  const std::string host = tls_.host();
  setenv("ZEPHAL_OPERATOR_LOGIN_HOST", host.c_str(), 1);
  setenv("ZEPHAL_OPERATOR_LIVE_HOST", host.c_str(), 1);
  testsupport::AddServiceRoutes(tls_);
  tls_.reply(kLiveCreate, {.body = DataReply(RoomJson())});
  tls_.reply(kSetting, {.body = DataReply(R"({"safe":"1","low":"1"})")});
  tls_.reply(kLogin, {.body = R"({"result":"1","uid":"7","realname":"Teacher","isCertify":"1"})"});
  app_ = std::make_unique<CTalvenorApp>();
  SetLoginText(app_->LoginParams.apiHost, host.c_str());
  // Start-up initialises OLE on the GUI thread before the dialog runs.
  OleInitialize(nullptr);
}

void LoginTest::TearDown() {
  CloseDialog();
  app_.reset();
  OleUninitialize();
  winui::SetTaskbarListAvailable(true);
  HostTest::TearDown();
}

void LoginTest::CloseDialog() {
  // The dialog does not wait for its workers: the test lets them end, as its
  // end shuts the service core down under a request still running.
  if (dlg_) {
    EXPECT_TRUE(test::PumpUntil([&] { return dlg_->RunningWorkers() == 0; }));
  }
  if (dlg_ && dlg_->m_hWnd) dlg_->DestroyWindow();
  dlg_.reset();
  if (app_) app_->m_pMainWnd = nullptr;
}

TestLoginDlg& LoginTest::Open(const Launch& launch) {
  // The dialog's end shuts the service core down: each dialog starts anew.
  COstrel::registerSDKWithApp();
  COstrel::setRootHost(app_->LoginParams.apiHost);
  app_->RoomLaunchMode = launch.roomLaunch;
  SetLoginText(app_->LoginParams.roomId, launch.roomId);
  SetLoginText(app_->LoginParams.nickName, launch.nickName);
  SetLoginText(app_->LoginParams.password, launch.password);
  SetLoginText(app_->LoginParams.userId, launch.userId);
  SetLoginText(app_->LoginParams.liveId, launch.liveId);
  // A dialog that was the main window before posted WM_QUIT as it went (the
  // program's run ends with it). This thread goes on, so the quit is taken
  // here: left queued, it would end this dialog's first modal box (the launch
  // account's question) before the box was shown.
  MSG quit;
  ::PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
  dlg_ = std::make_unique<TestLoginDlg>();
  app_->m_pMainWnd = dlg_.get();
  launchAsked_.clear();
  const bool asks = !launch.nickName[0] && launch.userId[0] && launch.liveId[0];
  // The question is a modal box on this thread: it is answered from its loop.
  // Other boxes may be idle first: the hook waits for the question's own box.
  auto waiting = std::make_shared<bool>(asks);
  auto answer = std::make_shared<std::function<void()>>();
  *answer = [this, waiting, ok = launch.confirmLaunchAccount, answer] {
    if (!*waiting) return;
    launchAsked_ = AnswerBox(ok);
    if (launchAsked_.empty())
      test::WhenIdle([answer] {
        if (*answer) (*answer)();
      });
    else
      *waiting = false;
  };
  if (asks)
    test::WhenIdle([answer] {
      if (*answer) (*answer)();
    });
  const size_t codeRequests = tls_.requestsTo(kQRContent).size();
  dlg_->Create(IDD_LOGIN_DLG, nullptr);
  // Modeless here: the modal run would show a visible start at this point.
  if (!launch.nickName[0] && !(launch.userId[0] && launch.liveId[0])) dlg_->ShowWindow(SW_SHOW);
  test::RunUntilIdle();
  if (asks) {
    EXPECT_TRUE(test::PumpUntil([this] { return !launchAsked_.empty(); }));
  }
  *waiting = false;
  *answer = nullptr;
  // The code page asks for its code on a worker as it opens: that request is
  // the dialog's own, in before the test's steps, which count theirs.
  if (!launch.roomLaunch && !(launch.userId[0] && launch.liveId[0])) {
    EXPECT_TRUE(WaitRequests(kQRContent, codeRequests + 1));
  }
  return *dlg_;
}

std::wstring LoginTest::AnswerLaunchAccount(bool) { return launchAsked_; }

std::wstring LoginTest::AnswerBox(bool ok) {
  struct Found {
    HWND box = nullptr;
    std::wstring text;
  } found;
  auto find = [](HWND h, LPARAM lp) -> BOOL {
    wchar_t text[512] = {};
    HWND item = ::GetDlgItem(h, IDC_TIP_TEXT);
    if (!item || !::IsWindowVisible(h)) return TRUE;
    ::GetWindowTextW(item, text, 512);
    if (!wcsstr(text, L"登录直播间")) return TRUE;
    auto* f = reinterpret_cast<Found*>(lp);
    f->box = h;
    f->text = text;
    return FALSE;
  };
  ::EnumWindows(find, LPARAM(&found));
  if (!found.box) return std::wstring();
  ::PostMessageW(found.box, WM_COMMAND, ok ? IDC_TIP_OK : IDC_TIP_CANCEL, 0);
  return found.text;
}

std::vector<std::string> LoginTest::Requests(const std::vector<std::string>& only) {
  std::vector<std::string> out;
  for (const auto& r : tls_.requests())
    if (std::find(only.begin(), only.end(), r.path) != only.end()) out.push_back(r.path);
  return out;
}

std::wstring LoginTest::Text(int id) {
  wchar_t buf[256] = {};
  ::GetWindowTextW(::GetDlgItem(dlg_->m_hWnd, id), buf, 256);
  return buf;
}

bool LoginTest::WaitRequests(const std::string& path, size_t n) {
  return test::PumpUntil([&] { return tls_.requestsTo(path).size() >= n; }, 10000);
}

bool LoginTest::WaitMainFrame() {
  // A guard against a hang, not a measure: a sanitized run on a loaded
  // machine takes tens of seconds for the login's requests and the init.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!dlg_->m_pMainFrame.load() && std::chrono::steady_clock::now() < end) {
    test::Advance(1);
    test::PumpUntil([&] { return dlg_->m_pMainFrame.load() != nullptr; }, 25);
  }
  return dlg_->m_pMainFrame.load() != nullptr;
}

}  // namespace logintest
