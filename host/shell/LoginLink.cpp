/*
 * Each loginlink function looks first at its slot in the one LoginLink that TheLoginLink holds. A
 * filled slot takes the call alone. An empty one falls through to the main window if that is a
 * CQNLoginDlg, and otherwise to a neutral outcome: false, an empty string, a posted 0 or nothing
 * done. ConfirmLaunchAccount uses no slot and only runs a modal box.
 */
#include "LoginLink.h"

#include "QNLoginDlg.h"
#include "TipInfoDlg.h"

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

// The default is looser than Login(): a main window of any class counts, so true here does not
// promise that the other functions find a login dialog.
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
  // Without a login dialog the caller still gets its message, with wParam 0, so a window waiting
  // for the answer is not left waiting.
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

namespace {
// An id as the box shows it: long ones cut, so both fit the box's lines.
std::wstring Shown(const std::wstring& id) {
  // An id of 24 characters stays whole; one of 25 keeps its first 23 and gets the ellipsis, so the
  // result is 24 long at most.
  constexpr size_t kMost = 24;
  return id.size() <= kMost ? id : id.substr(0, kMost - 1) + L"…";
}
}  // namespace

bool ConfirmLaunchAccount(CWnd* parent, const std::wstring& account, const std::wstring& room) {
  CString text;
  text.Format(L"是否以账号“%ls”登录直播间“%ls”？", Shown(account).c_str(), Shown(room).c_str());
  CTipInfoDlg box(parent);
  box.InitDlgInfo(text, L"提示", 0);
  box.DoModal();
  return box.GetResult() == 0;
}
