#include "LoginLink.h"

#include "QNLoginDlg.h"

namespace {
// The login dialog while it is the application's main window.
CQNLoginDlg* Login() { return dynamic_cast<CQNLoginDlg*>(AfxGetMainWnd()); }
}  // namespace

LoginLink& TheLoginLink() {
  static LoginLink link;
  return link;
}

void ResetLoginLink() { TheLoginLink() = LoginLink{}; }

namespace loginlink {

bool Exists() {
  auto& f = TheLoginLink().exists;
  return f ? f() : AfxGetMainWnd() != nullptr;
}

bool Certified() {
  if (auto& f = TheLoginLink().certified) return f();
  CQNLoginDlg* login = Login();
  return login && login->m_isCertify;
}

std::wstring Uid() {
  if (auto& f = TheLoginLink().uid) return f();
  CQNLoginDlg* login = Login();
  return login ? std::wstring(login->m_uid.GetString()) : std::wstring();
}

std::wstring LiveId() {
  if (auto& f = TheLoginLink().liveId) return f();
  CQNLoginDlg* login = Login();
  return login ? std::wstring(login->m_liveId.GetString()) : std::wstring();
}

void RequestLiveRoom(bool newLive, HWND notify, UINT message) {
  if (auto& f = TheLoginLink().requestLiveRoom) return f(newLive, notify, message);
  if (CQNLoginDlg* login = Login())
    login->RequestLiveRoom(newLive, notify, message);
  else
    ::PostMessageW(notify, message, 0, 0);
}

void StartBaseInit() {
  if (auto& f = TheLoginLink().startBaseInit) return f();
  if (CQNLoginDlg* login = Login()) login->StartBaseInit();
}

void CloseLogin() {
  if (auto& f = TheLoginLink().closeLogin) return f();
  if (CQNLoginDlg* login = Login()) login->CloseLogin();
}

}  // namespace loginlink
