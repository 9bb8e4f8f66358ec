// The settings file and the host checks a launch URL and an update package
// go through.
#include <fstream>

#include "ServiceSettings.h"
#include "host_fixture.h"
#include "winbase/codepage.h"

namespace {

// Writes small ini files into a temporary home, loads them with LoadServiceSettings and compares
// the resulting fields, then runs IsHostOnList and HttpsUrlHost over tables of good and bad input.
// Loading is tried with a program file alone, with a missing file and with a user's file laid over
// the program's. The host tables fix how strict the checks are: one character too many is enough
// for a refusal.
TEST(ServiceSettings, DefaultsFollowTheApiHost) {
  testsupport::TempHome home;
  std::string path = home.path() + "/config.ini";
  // The unnamed stream closes at the end of the statement, so the text is on disk before the load.
  // The stray spaces and the trailing comma are deliberate: entries come back trimmed and the
  // empty last one is dropped.
  std::ofstream(path) << "[Service]\nApiHost=api.example\nApiHostAllowList= a.example , "
                         "b.example:8443 ,\nRegistryKey=Co\n";
  ServiceSettings s = LoadServiceSettings(winbase::Utf8ToWide(path));
  EXPECT_EQ(s.apiHost, "api.example");
  EXPECT_EQ(s.apiHostAllowList, (std::vector<std::string>{"a.example", "b.example:8443"}));
  // The file names no update host, so both the update host and the download list fall back to
  // ApiHost.
  EXPECT_EQ(s.updateHost, "api.example");
  EXPECT_EQ(s.updateDownloadHosts, std::vector<std::string>{"api.example"});
  EXPECT_EQ(s.registryKey, L"Co");
  ServiceSettings none = LoadServiceSettings(winbase::Utf8ToWide(home.path() + "/missing.ini"));
  EXPECT_TRUE(none.apiHost.empty());
  EXPECT_TRUE(none.apiHostAllowList.empty());
}

// The user's settings file names another service; whether the system updates
// the program stays the program's own word.
TEST(ServiceSettings, TheUsersFileReplacesValuesButNotTheUpdater) {
  testsupport::TempHome home;
  const std::string program = home.path() + "/program.ini", user = home.path() + "/user.ini";
  std::ofstream(program) << "[Service]\nApiHost=api.example\nUpdates=system\nRegistryKey=Co\n";
  // The empty Updates= tries to switch the program's "system" off, and must fail.
  std::ofstream(user) << "[Service]\nApiHost=127.0.0.1:8443\nUpdates=\n"
                         "[VideoDevName]\nVideoName=Cam\n";
  ServiceSettings s = LoadServiceSettings(winbase::Utf8ToWide(program), winbase::Utf8ToWide(user));
  EXPECT_EQ(s.apiHost, "127.0.0.1:8443");
  // Neither file has an allow list, so it is derived from the ApiHost that won, the user's.
  EXPECT_EQ(s.apiHostAllowList, std::vector<std::string>{"127.0.0.1:8443"});
  EXPECT_EQ(s.registryKey, L"Co");
  EXPECT_TRUE(s.systemUpdates);
  // Opening the files again truncates them. Now only the user's file asks for system updates,
  // which must not turn them on.
  std::ofstream(user) << "[Service]\nUpdates=system\n";
  std::ofstream(program) << "[Service]\nApiHost=api.example\n";
  s = LoadServiceSettings(winbase::Utf8ToWide(program), winbase::Utf8ToWide(user));
  EXPECT_EQ(s.apiHost, "api.example");
  EXPECT_FALSE(s.systemUpdates);
}

TEST(ServiceSettings, OnlyBareAllowedHostsPass) {
  const std::vector<std::string> list = {"api.example", "files.example:8443"};
  const struct {
    const char* host;
    bool allowed;
  } hosts[] = {{"api.example", true},          {"API.Example", true},
               {"files.example:8443", true},   {"files.example", false},
               {"api.example:0", false},       {"api.example:99999", false},
               {"api.example/x", false},       {"user@api.example", false},
               {"https://api.example", false}, {"", false},
               {"api.example ", false},        {".api.example", false}};
  // Letter case is ignored but the port is part of the match: files.example without :8443 is
  // refused.
  for (const auto& h : hosts) EXPECT_EQ(IsHostOnList(h.host, list), h.allowed) << h.host;

  const struct {
    const char* url;
    const char* host;
  } urls[] = {{"https://files.example:8443/pkg.zip", "files.example:8443"},
              {"HTTPS://api.example?x=1", "api.example"},
              {"http://api.example/pkg.zip", ""},
              {"https://api.example@evil.example/pkg.zip", ""},
              {"https://", ""},
              {"ftp://api.example/pkg.zip", ""}};
  // An empty host means the URL was refused.
  for (const auto& u : urls) EXPECT_EQ(HttpsUrlHost(u.url), u.host) << u.url;
}

}  // namespace
