#include "LoginLink.h"

#include "QNLoginDlg.h"
#include "TalvenorApp.h"
#include "ToolsFunction.h"

namespace {
std::wstring Wide(const char* text) {
  wchar_t* w = AnsiToWide(text);
  std::wstring out = w ? w : L"";
  delete[] w;
  return out;
}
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
  auto& f = TheLoginLink().certified;
  return f && f();
}

std::wstring Uid() {
  if (auto& f = TheLoginLink().uid) return f();
  CTalvenorApp* app = TheApp();
  return app ? Wide(app->m_userId) : std::wstring();
}

std::wstring LiveId() {
  if (auto& f = TheLoginLink().liveId) return f();
  CTalvenorApp* app = TheApp();
  return app ? Wide(app->m_liveId) : std::wstring();
}

bool RequestLiveRoom(bool newLive) {
  auto& f = TheLoginLink().requestLiveRoom;
  return f && f(newLive);
}

void StartBaseInit() {
  if (auto& f = TheLoginLink().startBaseInit) f();
}

void CloseLogin() {
  if (auto& f = TheLoginLink().closeLogin) return f();
  if (auto* login = dynamic_cast<CQNLoginDlg*>(AfxGetMainWnd())) login->CloseLogin();
}

}  // namespace loginlink
