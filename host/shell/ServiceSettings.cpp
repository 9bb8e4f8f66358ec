/*
 * Loads the service settings from two ini files and tests hosts and URLs. Each key but one is
 * looked up in the user's file first, then in the program's; hosts and lists left empty are then
 * filled from values read before them, so the order of the steps counts. One object made on first
 * use serves the whole process. The host checks work on text alone and take their list from the
 * caller.
 */
#include "ServiceSettings.h"

#include <algorithm>
#include <cctype>
#include <mutex>
#include <optional>

#include "BFIniFileReader.h"
#include "PathFunctions.h"
#include "ToolsFunction.h"
#include "winbase/codepage.h"

namespace {
std::string Trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t"), b = s.find_last_not_of(" \t");
  return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

std::vector<std::string> SplitList(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  // The "<=" lets an empty text or a trailing comma make one last pass, whose empty item is
  // dropped: "a, ,b," gives "a" and "b".
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    if (comma == std::string::npos) comma = text.size();
    std::string item = Trim(text.substr(start, comma - start));
    if (!item.empty()) out.push_back(item);
    start = comma + 1;
  }
  return out;
}

std::string ReadOne(CBFIniFileReader& ini, const wchar_t* key) {
  CString v = ini.ReadString(L"Service", key, L"");
  return Trim(winbase::WideToUtf8(std::wstring(v.GetString())));
}
}  // namespace

ServiceSettings LoadServiceSettings(const std::wstring& iniPath, const std::wstring& userIniPath) {
  CBFIniFileReader ini(CString(iniPath.c_str()));
  std::optional<CBFIniFileReader> user;
  if (!userIniPath.empty()) user.emplace(CString(userIniPath.c_str()));
  auto Read = [&](CBFIniFileReader& program, const wchar_t* key) {
    if (user) {
      std::string mine = ReadOne(*user, key);
      // A blank value counts as absent, so the user's file can replace a program value but not
      // clear it.
      if (!mine.empty()) return mine;
    }
    return ReadOne(program, key);
  };
  ServiceSettings s;
  s.apiHost = Read(ini, L"ApiHost");
  s.apiHostAllowList = SplitList(Read(ini, L"ApiHostAllowList"));
  if (s.apiHostAllowList.empty() && !s.apiHost.empty()) s.apiHostAllowList = {s.apiHost};
  s.updateHost = Read(ini, L"UpdateHost");
  // Must come before the download hosts, which fall back on this value: with only ApiHost set, all
  // three end up as that host.
  if (s.updateHost.empty()) s.updateHost = s.apiHost;
  s.updateDownloadHosts = SplitList(Read(ini, L"UpdateDownloadHosts"));
  if (s.updateDownloadHosts.empty() && !s.updateHost.empty())
    s.updateDownloadHosts = {s.updateHost};
  s.registryKey = winbase::Utf8ToWide(Read(ini, L"RegistryKey"));
  s.weiboShareHost = Read(ini, L"WeiboShareHost");
  s.qzoneShareHost = Read(ini, L"QZoneShareHost");
  s.systemUpdates = AsciiLower(ReadOne(ini, L"Updates")) == "system";
  return s;
}

ServiceSettings& GetServiceSettings() {
  static ServiceSettings* settings = new ServiceSettings(LoadServiceSettings(
      GetExeDirectory() + L"config/config.ini", GetUserSettingsPath(L"config.ini")));
  return *settings;
}

bool IsBareHost(const std::string& text) {
  if (text.empty() || text.size() > 255) return false;
  size_t colon = text.find(':');
  // Without a colon this takes the whole text. A second colon lands in the port and fails the
  // digit test, so "a:1:2" is refused.
  std::string name = text.substr(0, colon);
  if (name.empty() || name.front() == '.' || name.front() == '-') return false;
  for (unsigned char c : name)
    if (!std::isalnum(c) && c != '.' && c != '-') return false;
  if (colon == std::string::npos) return true;
  std::string port = text.substr(colon + 1);
  if (port.empty() || port.size() > 5) return false;
  for (unsigned char c : port)
    if (!std::isdigit(c)) return false;
  // Five digits at most, so the value stays within 99999 and stoi cannot throw.
  int n = std::stoi(port);
  return n >= 1 && n <= 65535;
}

bool IsHostOnList(const std::string& host, const std::vector<std::string>& list) {
  if (!IsBareHost(host)) return false;
  std::string h = AsciiLower(host);
  // The port is part of the comparison: "a.com:443" does not match an entry "a.com".
  return std::any_of(list.begin(), list.end(),
                     [&](const std::string& e) { return AsciiLower(e) == h; });
}

std::string HttpsUrlHost(const std::string& url) {
  const std::string scheme = "https://";
  if (url.size() <= scheme.size() || AsciiLower(url.substr(0, scheme.size())) != scheme) return {};
  size_t end = url.find_first_of("/?#", scheme.size());
  std::string host =
      url.substr(scheme.size(), end == std::string::npos ? std::string::npos : end - scheme.size());
  return IsBareHost(host) ? host : std::string();
}
