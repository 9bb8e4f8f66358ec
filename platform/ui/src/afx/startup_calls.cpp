// The framework's start-up and shutdown calls that only leave a record here.
#include <cstdio>
#include <mutex>

#include "afxwin.h"
#include "commctrl.h"
#include "shobjidl.h"
#include "winbase/codepage.h"

namespace {
// Start-up and shutdown calls append a line of text to one list shared by the whole process.
// Record, StartupCalls and ClearStartupCalls take this mutex around the list, and readers get a
// copy, so they can walk it without the lock.
std::mutex g_mutex;
std::vector<std::string>& Calls() {
  // The list is never freed, so a call recorded during static destruction at exit still finds it.
  static auto* calls = new std::vector<std::string>();
  return *calls;
}
void Record(std::string call) {
  std::lock_guard<std::mutex> lk(g_mutex);
  Calls().push_back(std::move(call));
}
std::string Narrow(const wchar_t* s) { return s ? winbase::WideToUtf8(s) : std::string(); }
}  // namespace

namespace winui {
std::vector<std::string> StartupCalls() {
  std::lock_guard<std::mutex> lk(g_mutex);
  return Calls();
}
void ClearStartupCalls() {
  std::lock_guard<std::mutex> lk(g_mutex);
  Calls().clear();
}
}  // namespace winui

BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* icc) {
  if (!icc || icc->dwSize != sizeof(INITCOMMONCONTROLSEX)) return FALSE;
  char text[64];
  snprintf(text, sizeof text, "InitCommonControlsEx 0x%X", unsigned(icc->dwICC));
  Record(text);
  return TRUE;
}

HRESULT SetCurrentProcessExplicitAppUserModelID(const wchar_t* appId) {
  // A rejected argument returns before Record, so failed calls leave no trace.
  if (!appId || !*appId) return E_INVALIDARG;
  Record("SetCurrentProcessExplicitAppUserModelID " + Narrow(appId));
  return S_OK;
}

void CWinApp::SetRegistryKey(LPCWSTR key) { Record("SetRegistryKey " + Narrow(key)); }

void AfxOleTerm(BOOL) { Record("AfxOleTerm"); }
void AfxEnableControlContainer() { Record("AfxEnableControlContainer"); }

CShellManager::CShellManager() { Record("CShellManager"); }
CShellManager::~CShellManager() { Record("~CShellManager"); }
