#pragma once
// The settings of config/config.ini [Service]: which hosts the program talks
// to, and which hosts it takes a launch URL's API host or an update package
// from.
#include <string>
#include <vector>

struct ServiceSettings {
  std::string apiHost;
  std::vector<std::string> apiHostAllowList;     // defaults to apiHost
  std::string updateHost;                        // defaults to apiHost
  std::vector<std::string> updateDownloadHosts;  // defaults to updateHost
  std::wstring registryKey;
  // Hosts of the two outside share pages of the share dialog.
  std::string weiboShareHost;
  std::string qzoneShareHost;
  // "Updates=system": the system's package manager installed the program and
  // updates it; the program only says that a newer version exists. Taken
  // from the program's own file alone.
  bool systemUpdates = false;
};

// Reads the [Service] section of the file, defaults filled in. A value the
// user's own settings file (`userIniPath`, when given) holds replaces the
// program's, but for "Updates".
ServiceSettings LoadServiceSettings(const std::wstring& iniPath,
                                    const std::wstring& userIniPath = std::wstring());
// The program's settings, read on first use from "<program folder>config/
// config.ini" and the user's "$XDG_CONFIG_HOME/talvenor/config.ini". Tests
// may assign to it.
ServiceSettings& GetServiceSettings();

// True for "host" or "host:port" and nothing more: letters, digits, dots and
// hyphens, a port of 1 to 65535; no scheme, path, user or query.
bool IsBareHost(const std::string& text);
// True when the bare host is on the list (names compared without case).
bool IsHostOnList(const std::string& host, const std::vector<std::string>& list);
// The "host[:port]" of an https URL, or empty when the URL is not https or
// its authority is not a bare host.
std::string HttpsUrlHost(const std::string& url);
