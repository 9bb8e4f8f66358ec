#include <cwchar>
#include <cwctype>

#include "recent.h"
#include "spawn.h"
#include "winbase/codepage.h"
#include "winbase/debug.h"
#include "winbase/error.h"
#include "winbase/process.h"
#include "winbase/shellapi.h"

namespace {

constexpr size_t kMaxUrlBytes = 8 * 1024;
constexpr int kStarted = 42;  // any value above 32 means success

winbase_detail::RecentList<winbase::ShellOpen> g_opens;

bool StartsWithNoCase(const std::wstring& s, const wchar_t* prefix) {
  size_t n = std::wcslen(prefix);
  if (s.size() < n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::towlower(static_cast<wint_t>(s[i])) != static_cast<wint_t>(prefix[i])) return false;
  return true;
}

bool IsControl(wchar_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// An absolute http or https address with a host, nothing the opener could
// take for an option or a second line.
bool IsWebAddress(const std::wstring& url) {
  size_t rest;
  if (StartsWithNoCase(url, L"http://"))
    rest = 7;
  else if (StartsWithNoCase(url, L"https://"))
    rest = 8;
  else
    return false;
  if (winbase::WideToUtf8(url).size() > kMaxUrlBytes) return false;
  for (wchar_t c : url)
    if (IsControl(c)) return false;
  size_t hostEnd = url.find_first_of(L"/?#", rest);
  std::wstring host =
      url.substr(rest, hostEnd == std::wstring::npos ? std::wstring::npos : hostEnd - rest);
  return !host.empty() && host.find_first_of(L"\\ ") == std::wstring::npos;
}

// What a refusal may say about the address: no query or fragment (they may
// carry tokens), no control characters, bounded.
std::string ForLog(const std::wstring& url) {
  std::string text = winbase::WideToUtf8(url.substr(0, url.find_first_of(L"?#")));
  if (text.size() > 256) text.resize(256);
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return text;
}

}  // namespace

HINSTANCE ShellExecuteW(HWND /*hwnd*/, LPCWSTR verb, LPCWSTR file, LPCWSTR parameters,
                        LPCWSTR /*directory*/, INT /*showCommand*/) {
  winbase::ShellOpen record;
  record.verb = verb ? verb : L"";
  record.file = file ? file : L"";
  bool openVerb =
      record.verb.empty() || (record.verb.size() == 4 && StartsWithNoCase(record.verb, L"open"));
  record.allowed = openVerb && (!parameters || !*parameters) && IsWebAddress(record.file);
  if (!record.allowed) {
    std::string line = "ShellExecute: refused to open \"" + ForLog(record.file) + "\"\n";
    OutputDebugStringA(line.c_str());
    record.result = SE_ERR_ACCESSDENIED;
  } else if (winbase::LaunchRecordOnly()) {
    record.result = kStarted;
  } else {
    DWORD pid = 0;
    int error = 0;
    // The address is the opener's only argument; it starts with its scheme,
    // so it can never be taken for an option.
    auto* opener = winbase_detail::StartChild({"xdg-open", winbase::WideToUtf8(record.file)}, true,
                                              nullptr, &pid, &error);
    if (opener) {
      opener->Release();  // the watcher reaps it
      record.result = kStarted;
    } else {
      record.result = SE_ERR_NOASSOC;
    }
  }
  g_opens.Add(record);
  if (record.result <= 32)
    SetLastError(record.result == SE_ERR_ACCESSDENIED ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND);
  return reinterpret_cast<HINSTANCE>(static_cast<intptr_t>(record.result));
}

namespace winbase {
std::vector<ShellOpen> ShellOpens() { return g_opens.List(); }
void ClearShellOpens() { g_opens.Clear(); }
}  // namespace winbase
