// The update dialog against the fake service in its TLS mode: the version
// question, the download, the package checks and the installer start.
#include <json/json.h>
#include <sodium.h>
#include <sys/stat.h>
#include <zip.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <set>
#include <thread>

#include "QNUpdatePackageDlg.h"
#include "ServiceSettings.h"
#include "ToolsFunction.h"
#include "ToolsFunctionTesting.h"
#include "host_fixture.h"
#include "winbase/clock.h"
#include "winbase/codepage.h"
#include "winbase/process.h"
#include "winbase/testing.h"

namespace {

namespace fs = std::filesystem;

const char kInstallerName[] = "维墨直播客户端.exe";

std::string MakeZip(const fs::path& path,
                    const std::vector<std::pair<std::string, std::string>>& entries) {
  zipFile z = zipOpen(path.c_str(), APPEND_STATUS_CREATE);
  for (const auto& [name, content] : entries) {
    zip_fileinfo info{};
    info.external_fa = 0100755u << 16;
    zipOpenNewFileInZip(z, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                        Z_DEFAULT_COMPRESSION);
    zipWriteInFileInZip(z, content.data(), unsigned(content.size()));
    zipCloseFileInZip(z);
  }
  zipClose(z, nullptr);
  return testsupport::ReadFile(path.string());
}

// Texts of a window and its children, one string.
std::wstring TextsOf(HWND h) {
  std::wstring all;
  wchar_t buf[512];
  GetWindowTextW(h, buf, 512);
  all += buf;
  for (HWND c = GetWindow(h, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    GetWindowTextW(c, buf, 512);
    all += L"|";
    all += buf;
  }
  return all;
}

enum class Download { None, Served, NotFound, Short, NoLength, TooLarge, Stalled, Held };
enum class Digest { Match, Mismatch, Missing, NotHex };

struct UpdateCase {
  const char* name;
  const char* version;  // the reply's version; null: no reply at all
  const char* urlForm;  // "{host}" becomes "127.0.0.1:<port>"
  int answer;           // the answer to the version question (0: none asked)
  Download download;
  bool withInstaller;
  bool escapingEntry;
  Digest digest;
  // Where the package's address redirects to ("{host}", "{other}": another
  // https service, "{plain}": a plain http one); null: no redirect.
  const char* redirect;
  int result;
  const wchar_t* box;  // the text of a second box, or null
  bool spawned;
};

// SHA-256 of the text, lower-case hex.
std::string Sha256(const std::string& data) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(data.data()), data.size());
  char hex[crypto_hash_sha256_BYTES * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
  return hex;
}

// The unpack folders below the package folder.
std::set<std::string> UnpackFolders(const fs::path& packages) {
  std::set<std::string> found;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(packages, ec))
    if (e.path().filename().string().rfind("unpack-", 0) == 0) found.insert(e.path().string());
  return found;
}

class UpdateDialogTest : public hosttest::HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    setenv("TALVENOR_CA_FILE", testsupport::FakeService::CaFile().c_str(), 1);
    winbase::OverrideFileVersion("Talvenor.exe", 2, 0, 0, 0);
    COstrel::registerSDKWithApp();
    saved_ = GetServiceSettings();
    std::string host = tls_.host();
    GetServiceSettings().updateHost = host;
    GetServiceSettings().updateDownloadHosts = {host};
    // The root host is another service: the version question never goes there.
    std::string root = plain_.host();
    COstrel::setRootHost(root.data());
    CQNUpdatePackageDlg::SetPackageLimits(1 << 20, 60000);
  }
  void TearDown() override {
    // No thread of a dialog outlives the test.
    EXPECT_TRUE(test::PumpUntil([] { return CQNUpdatePackageDlg::RunningWorkers() == 0; }));
    EXPECT_TRUE(plain_.requestsTo(testsupport::LbPath("assistant/get")).empty());
    EXPECT_STREQ(COstrel::getAPIHost(), plain_.host().c_str());
    GetServiceSettings() = saved_;
    winbase::ClearFileVersionOverrides();
    unsetenv("TALVENOR_CA_FILE");
    HostTest::TearDown();
  }

  // Runs the dialog; a hook watches the label and answers the boxes.
  int Run(int answer, std::promise<void>* release, bool passTimeLimit) {
    CQNUpdatePackageDlg dlg;
    bool released = false;
    HWND answered = nullptr;
    std::function<void()> watch = [&] {
      std::this_thread::yield();
      if (dlg.m_hWnd) {
        CString label = dlg.GetPromptText();
        if (labels_.empty() || labels_.back() != label) labels_.push_back(label);
        if (label == L"正在下载安装包（0%）..." && !released) {
          released = true;
          if (release) release->set_value();
        }
        if (passTimeLimit && released && !tls_.requestsTo("/pkg.zip").empty()) {
          passTimeLimit = false;
          winbase::Clock::Advance(60001);
        }
      }
      HWND box = FindWindowW(L"#32770", L"提示");
      if (box && box != answered) {
        answered = box;
        boxes_.push_back(TextsOf(box));
        int id = boxes_.size() == 1 && answer ? answer : IDOK;
        PostMessageW(box, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
      }
      test::WhenIdle(watch);
    };
    test::WhenIdle(watch);
    int result = int(dlg.DoModal());
    // The label as the dialog left it (it may end before any idle moment).
    CString last = dlg.GetPromptText();
    if (labels_.empty() || labels_.back() != last) labels_.push_back(last);
    return result;
  }

  testsupport::FakeService tls_{false, true};
  testsupport::FakeService other_{false, true};
  testsupport::FakeService plain_;
  ServiceSettings saved_;
  std::vector<CString> labels_;
  std::vector<std::wstring> boxes_;
};

TEST_F(UpdateDialogTest, VersionDownloadPackageAndInstaller) {
  const char* https = "https://{host}/pkg.zip";
  const UpdateCase cases[] = {
      {"same version", "2.0.0.0", https, 0, Download::None, true, false, Digest::Match, nullptr, 2,
       nullptr, false},
      {"declined", "2.1", https, IDCANCEL, Download::None, true, false, Digest::Match, nullptr, 2,
       nullptr, false},
      {"taken", "2.1", https, IDOK, Download::Served, true, false, Digest::Match, nullptr, 1,
       nullptr, true},
      {"no installer", "2.1", https, IDOK, Download::Served, false, false, Digest::Match, nullptr,
       2, L"安装包不存在，请登录当前应用程序!", false},
      {"plain http", "2.1", "http://{host}/pkg.zip", 0, Download::Served, true, false,
       Digest::Match, nullptr, 2, nullptr, false},
      {"foreign host", "2.1", "https://files.elsewhere.example/pkg.zip", 0, Download::Served, true,
       false, Digest::Match, nullptr, 2, nullptr, false},
      // Only a package whose digest the version reply names is ever taken.
      {"no digest", "2.1", https, 0, Download::Served, true, false, Digest::Missing, nullptr, 2,
       nullptr, false},
      {"digest not hex", "2.1", https, 0, Download::Served, true, false, Digest::NotHex, nullptr, 2,
       nullptr, false},
      {"digest mismatch", "2.1", https, IDOK, Download::Served, true, false, Digest::Mismatch,
       nullptr, 2, nullptr, false},
      // Every address of the download is held to the same rules.
      {"redirect on the update host", "2.1", https, IDOK, Download::Served, true, false,
       Digest::Match, "https://{host}/moved.zip", 1, nullptr, true},
      {"redirect to plain http", "2.1", https, IDOK, Download::Served, true, false, Digest::Match,
       "http://{plain}/moved.zip", 2, nullptr, false},
      {"redirect to another host", "2.1", https, IDOK, Download::Served, true, false, Digest::Match,
       "https://{other}/moved.zip", 2, nullptr, false},
      // Ended by the dialog: the transfer stops with it (the reply stays held).
      {"stalled download", "2.1", https, IDOK, Download::Stalled, true, false, Digest::Match,
       nullptr, 2, nullptr, false},
      {"time limit", "2.1", https, IDOK, Download::Held, true, false, Digest::Match, nullptr, 2,
       nullptr, false},
      {"not found", "2.1", https, IDOK, Download::NotFound, true, false, Digest::Match, nullptr, 2,
       nullptr, false},
      {"short body", "2.1", https, IDOK, Download::Short, true, false, Digest::Match, nullptr, 2,
       nullptr, false},
      {"no length", "2.1", https, IDOK, Download::NoLength, true, false, Digest::Match, nullptr, 2,
       nullptr, false},
      {"over the size cap", "2.1", https, IDOK, Download::TooLarge, true, false, Digest::Match,
       nullptr, 2, nullptr, false},
      {"escaping entry", "2.1", https, IDOK, Download::Served, true, true, Digest::Match, nullptr,
       2, nullptr, false},
      {"no reply", nullptr, https, 0, Download::None, true, false, Digest::Match, nullptr, 2,
       nullptr, false},
  };
  const fs::path home = home_.path();
  const fs::path packages = fs::path(home_.localAppData()) / "TalvenorPackage";
  const fs::path marker = home / "installer-ran";
  auto place = [&](std::string form) {
    const std::pair<const char*, std::string> hosts[] = {
        {"{host}", tls_.host()}, {"{other}", other_.host()}, {"{plain}", plain_.host()}};
    for (const auto& [name, value] : hosts)
      if (size_t at = form.find(name); at != std::string::npos)
        form.replace(at, strlen(name), value);
    return form;
  };
  for (const UpdateCase& c : cases) {
    SCOPED_TRACE(c.name);
    labels_.clear();
    boxes_.clear();
    for (auto* svc : {&tls_, &other_, &plain_}) svc->clearRequests();
    fs::remove(marker);
    winbase::ClearSpawnedProcesses();
    std::vector<std::pair<std::string, std::string>> entries = {{"readme.txt", "hello"}};
    if (c.withInstaller)
      entries.push_back({kInstallerName, "#!/bin/sh\necho ran > \"$HOME/installer-ran\"\n"});
    if (c.escapingEntry) entries.push_back({"../escaped.txt", "out"});
    std::string zip = MakeZip(home / "fixture.zip", entries);
    // Past the cap of 1 MiB: stored bytes that do not compress.
    if (c.download == Download::TooLarge) {
      zip.resize((1 << 20) + 4096);
      for (size_t i = 0; i < zip.size(); ++i) zip[i] = char((i * 2654435761u) >> 13);
    }

    Json::Value result(Json::objectValue);
    if (c.version) {
      result["version"] = c.version;
      result["assistant_url"] = place(c.urlForm);
      if (c.digest == Digest::Match) result["sha256"] = Sha256(zip);
      if (c.digest == Digest::Mismatch) result["sha256"] = std::string(64, '0');
      if (c.digest == Digest::NotHex) result["sha256"] = std::string(64, 'g');
      Json::Value root(Json::objectValue);
      root["errcode"] = 0;
      root["result"] = result;
      tls_.reply(testsupport::LbPath("assistant/get"), {.body = Json::FastWriter().write(root)});
    } else {
      tls_.reply(testsupport::LbPath("assistant/get"), {.status = 500, .body = "down"});
    }
    std::promise<void> release;
    testsupport::FakeReply pkg{
        .body = zip, .contentType = "application/zip", .holdUntil = release.get_future().share()};
    if (c.download == Download::NotFound) pkg.status = 404;
    if (c.download == Download::Short) pkg.dropAfter = long(zip.size() / 2);
    if (c.download == Download::NoLength) pkg.chunked = true;
    if (c.redirect) {
      testsupport::FakeReply moved = pkg;
      moved.holdUntil = {};
      for (auto* svc : {&tls_, &other_, &plain_}) svc->reply("/moved.zip", moved);
      pkg = {.status = 302,
             .body = "moved",
             .location = place(c.redirect),
             .holdUntil = pkg.holdUntil};
    }
    tls_.reply("/pkg.zip", pkg);

    const std::set<std::string> before = UnpackFolders(packages);
    bool held = c.download == Download::Held || c.download == Download::Stalled;
    tools_testing::SetDownloadStallSeconds(c.download == Download::Stalled ? 1 : 30);
    EXPECT_EQ(Run(c.answer, held ? nullptr : &release, c.download == Download::Held), c.result);
    // The dialog's threads end with it, also while a reply is still held.
    EXPECT_TRUE(test::PumpUntil([] { return CQNUpdatePackageDlg::RunningWorkers() == 0; }));
    EXPECT_FALSE(fs::exists(packages / "velMoriaClient.zip.part"));
    if (held) release.set_value();

    size_t downloads = tls_.requestsTo("/pkg.zip").size();
    EXPECT_EQ(downloads > 0, c.download != Download::None && c.answer == IDOK);
    // A refused redirect sends nothing to its target.
    size_t moved = tls_.requestsTo("/moved.zip").size() + other_.requestsTo("/moved.zip").size() +
                   plain_.requestsTo("/moved.zip").size();
    EXPECT_EQ(moved, size_t(c.redirect && c.result == 1 ? 1 : 0));
    EXPECT_EQ(boxes_.size(), size_t(c.answer ? 1 : 0) + (c.box ? 1 : 0));
    if (c.answer) {
      EXPECT_NE(boxes_[0].find(L"有最新版本(V2.1)，是否进行更新？"), std::wstring::npos);
    }
    if (c.box) {
      EXPECT_NE(boxes_.back().find(c.box), std::wstring::npos);
    }
    ASSERT_FALSE(labels_.empty());
    EXPECT_EQ(labels_.front(), L"更新安装包...");
    if (downloads) {
      // The label stays at 0% until the first report of 1% or more.
      auto zero = std::find(labels_.begin(), labels_.end(), CString(L"正在下载安装包（0%）..."));
      ASSERT_NE(zero, labels_.end());
      for (auto it = zero + 1; it != labels_.end(); ++it)
        EXPECT_TRUE(*it == L"正在打开安装包..." ||
                    (it->Find(L"正在下载安装包（") == 0 && it->Find(L"（0%）") < 0))
            << winbase::WideToUtf8(it->GetString());
    }
    if (c.download == Download::TooLarge) {
      // Refused on its announced length, before a byte of it was taken.
      EXPECT_EQ(labels_.back(), L"正在下载安装包（0%）...");
    }
    if (c.spawned) {
      for (int i = 0; i < 500 && !fs::exists(marker); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(fs::exists(marker), c.spawned);
    EXPECT_EQ(winbase::SpawnedProcesses().size(), c.spawned ? 1u : 0u);
    // Nothing lands outside the package folder, and no zip stays behind.
    EXPECT_FALSE(fs::exists(packages.parent_path() / "escaped.txt"));
    EXPECT_FALSE(fs::exists(packages / "velMoriaClient.zip"));
    // A refused package leaves no unpack folder; a started installer keeps
    // its own until the next package replaces it.
    const std::set<std::string> after = UnpackFolders(packages);
    if (c.spawned) {
      ASSERT_EQ(after.size(), 1u);
      EXPECT_EQ(before.count(*after.begin()), 0u);
    } else {
      EXPECT_TRUE(std::includes(before.begin(), before.end(), after.begin(), after.end()));
    }
  }
}

// Installed by the system's package manager: a newer version is announced with
// the way to get it, nothing is downloaded, and start-up goes on.
TEST_F(UpdateDialogTest, APackagedProgramSendsTheTeacherToTheSystemsUpdater) {
  GetServiceSettings().systemUpdates = true;
  for (const char* version : {"2.1", "2.0.0.0"}) {
    SCOPED_TRACE(version);
    labels_.clear();
    boxes_.clear();
    tls_.clearRequests();
    Json::Value root(Json::objectValue);
    root["errcode"] = 0;
    root["result"]["version"] = version;
    root["result"]["assistant_url"] = "https://" + tls_.host() + "/pkg.zip";
    root["result"]["sha256"] = std::string(64, '0');
    tls_.reply(testsupport::LbPath("assistant/get"), {.body = Json::FastWriter().write(root)});
    tls_.reply("/pkg.zip", {.body = "zip", .contentType = "application/zip"});
    EXPECT_EQ(Run(0, nullptr, false), 2);
    const bool newer = std::string(version) == "2.1";
    ASSERT_EQ(boxes_.size(), newer ? 1u : 0u);
    if (newer) {
      EXPECT_NE(
          boxes_[0].find(L"有最新版本(V2.1)，请通过系统的软件更新（软件中心或 apt）更新本程序。"),
          std::wstring::npos);
    }
    EXPECT_TRUE(tls_.requestsTo("/pkg.zip").empty());
    EXPECT_TRUE(winbase::SpawnedProcesses().empty());
  }
  GetServiceSettings().systemUpdates = false;
}

// The version question waits on a thread of its own: while its reply is held,
// Enter or Escape ends the dialog and start-up goes on.
TEST_F(UpdateDialogTest, SkippedWhileTheVersionQueryIsHeld) {
  for (UINT command : {IDOK, IDCANCEL}) {
    SCOPED_TRACE(command);
    tls_.clearRequests();
    std::promise<void> release;
    tls_.reply(testsupport::LbPath("assistant/get"),
               {.body = R"({"errcode":0,"result":{"version":"9.0"}})",
                .holdUntil = release.get_future().share()});
    CQNUpdatePackageDlg dlg;
    auto armed = std::make_shared<bool>(true);
    bool released = false;
    std::function<void()> watch = [&, armed] {
      if (!*armed) return;
      if (tls_.requestsTo(testsupport::LbPath("assistant/get")).empty()) {
        test::WhenIdle(watch);
        return;
      }
      dlg.PostMessage(WM_COMMAND, MAKEWPARAM(command, BN_CLICKED));
      // Runs only when the dialog is still up once the command was handled:
      // it was not skipped, and the held reply is let go so the test ends.
      test::WhenIdle([&, armed] {
        if (!*armed) return;
        released = true;
        release.set_value();
      });
    };
    test::WhenIdle(watch);
    EXPECT_EQ(dlg.DoModal(), 2);
    *armed = false;
    EXPECT_FALSE(released) << "the dialog waited for the version reply";
    if (!released) release.set_value();
    // The late answer reaches no dialog: nothing is asked.
    EXPECT_TRUE(test::PumpUntil([] { return CQNUpdatePackageDlg::RunningWorkers() == 0; }));
    EXPECT_EQ(FindWindowW(L"#32770", L"提示"), nullptr);
  }
}

TEST_F(UpdateDialogTest, PictureWhileDownloading) {
  // The version question stays open while the picture is taken.
  std::promise<void> release;
  tls_.reply(testsupport::LbPath("assistant/get"),
             {.body = "{\"errcode\":0,\"result\":{\"version\":\"2.0.0.0\"}}",
              .holdUntil = release.get_future().share()});
  CQNUpdatePackageDlg dlg;
  test::WhenIdle([&] {
    CQNUpdatePackageDlg::CallBackDownloadProgress(0, 0);
    CQNUpdatePackageDlg::CallBackDownloadProgress(42, 0);
  });
  test::Image shot;
  test::WhenIdle([&] {
    shot = test::Snapshot(dlg.m_hWnd);
    release.set_value();
  });
  EXPECT_EQ(dlg.DoModal(), 2);
  EXPECT_EQ(dlg.GetPromptText(), L"正在下载安装包（42%）...");
  const char* env = std::getenv("TALVENOR_TEST_OUTPUT");
  std::string out = env && *env ? env : winbase::ProgramFolder() + "/../test-output";
  fs::create_directories(out);
  EXPECT_TRUE(shot.SavePng(out + "/update_dialog.png"));
  // The dialog's blue from edge to edge, white text in the middle.
  ASSERT_GT(shot.width, 200);
  EXPECT_EQ(shot.Pixel(1, 1) & 0xFFFFFF, 0x4A97F7u);
  bool white = false;
  for (int x = 0; x < shot.width && !white; ++x)
    white = (shot.Pixel(x, shot.height / 2) & 0xFFFFFF) == 0xFFFFFFu;
  EXPECT_TRUE(white);
}

}  // namespace
