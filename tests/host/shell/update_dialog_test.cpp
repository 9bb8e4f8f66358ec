// The update dialog against the fake service in its TLS mode: the version
// question, the download, the package checks and the installer start.
#include <json/json.h>
#include <sys/stat.h>
#include <zip.h>

#include <cstdlib>
#include <filesystem>
#include <future>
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

enum class Download { None, Served, NotFound, Short, NoLength, Stalled, Held };

struct UpdateCase {
  const char* name;
  const char* version;  // the reply's version; null: no reply at all
  const char* urlForm;  // "{host}" becomes "127.0.0.1:<port>"
  int answer;           // the answer to the version question (0: none asked)
  Download download;
  bool withInstaller;
  bool escapingEntry;
  bool badDigest;
  int result;
  const wchar_t* box;  // the text of a second box, or null
  bool spawned;
};

class UpdateDialogTest : public hosttest::HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    setenv("TALVENOR_CA_FILE", testsupport::FakeService::CaFile().c_str(), 1);
    winbase::OverrideFileVersion("Talvenor.exe", 2, 0, 0, 0);
    COstrel::registerSDKWithApp();
    std::string host = tls_.host();
    COstrel::setRootHost(host.data());
    GetServiceSettings().updateDownloadHosts = {host};
    CQNUpdatePackageDlg::SetPackageLimits(1 << 20, 60000);
  }
  void TearDown() override {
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
  std::vector<CString> labels_;
  std::vector<std::wstring> boxes_;
};

TEST_F(UpdateDialogTest, VersionDownloadPackageAndInstaller) {
  const UpdateCase cases[] = {
      {"same version", "2.0.0.0", "https://{host}/pkg.zip", 0, Download::None, true, false, false,
       2, nullptr, false},
      {"declined", "2.1", "https://{host}/pkg.zip", IDCANCEL, Download::None, true, false, false, 2,
       nullptr, false},
      {"taken", "2.1", "https://{host}/pkg.zip", IDOK, Download::Served, true, false, false, 1,
       nullptr, true},
      {"no installer", "2.1", "https://{host}/pkg.zip", IDOK, Download::Served, false, false, false,
       2, L"安装包不存在，请登录当前应用程序!", false},
      {"plain http", "2.1", "http://{host}/pkg.zip", 0, Download::Served, true, false, false, 2,
       nullptr, false},
      {"foreign host", "2.1", "https://files.elsewhere.example/pkg.zip", 0, Download::Served, true,
       false, false, 2, nullptr, false},
      {"not found", "2.1", "https://{host}/pkg.zip", IDOK, Download::NotFound, true, false, false,
       2, nullptr, false},
      {"short body", "2.1", "https://{host}/pkg.zip", IDOK, Download::Short, true, false, false, 2,
       nullptr, false},
      {"no length", "2.1", "https://{host}/pkg.zip", IDOK, Download::NoLength, true, false, false,
       2, nullptr, false},
      {"digest mismatch", "2.1", "https://{host}/pkg.zip", IDOK, Download::Served, true, false,
       true, 2, nullptr, false},
      {"escaping entry", "2.1", "https://{host}/pkg.zip", IDOK, Download::Served, true, true, false,
       2, nullptr, false},
      {"no reply", nullptr, "https://{host}/pkg.zip", 0, Download::None, true, false, false, 2,
       nullptr, false},
      // Last: their downloads are still held when the dialog has given up.
      {"stalled download", "2.1", "https://{host}/pkg.zip", IDOK, Download::Stalled, true, false,
       false, 2, nullptr, false},
      {"time limit", "2.1", "https://{host}/pkg.zip", IDOK, Download::Held, true, false, false, 2,
       nullptr, false},
  };
  const fs::path home = home_.path();
  const fs::path packages = fs::path(home_.localAppData()) / "TalvenorPackage";
  const fs::path marker = home / "installer-ran";
  for (const UpdateCase& c : cases) {
    SCOPED_TRACE(c.name);
    labels_.clear();
    boxes_.clear();
    tls_.clearRequests();
    fs::remove(marker);
    winbase::ClearSpawnedProcesses();
    std::vector<std::pair<std::string, std::string>> entries = {{"readme.txt", "hello"}};
    if (c.withInstaller)
      entries.push_back({kInstallerName, "#!/bin/sh\necho ran > \"$HOME/installer-ran\"\n"});
    if (c.escapingEntry) entries.push_back({"../escaped.txt", "out"});
    std::string zip = MakeZip(home / "fixture.zip", entries);

    std::string url = c.urlForm;
    if (size_t at = url.find("{host}"); at != std::string::npos) url.replace(at, 6, tls_.host());
    Json::Value result(Json::objectValue);
    if (c.version) {
      result["version"] = c.version;
      result["assistant_url"] = url;
      if (c.badDigest) result["sha256"] = std::string(64, '0');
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
    tls_.reply("/pkg.zip", pkg);

    bool held = c.download == Download::Held || c.download == Download::Stalled;
    tools_testing::SetDownloadStallSeconds(c.download == Download::Stalled ? 1 : 30);
    EXPECT_EQ(Run(c.answer, held ? nullptr : &release, c.download == Download::Held), c.result);

    size_t downloads = tls_.requestsTo("/pkg.zip").size();
    EXPECT_EQ(downloads > 0, c.download != Download::None && c.answer == IDOK);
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
    if (c.spawned) {
      for (int i = 0; i < 500 && !fs::exists(marker); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(fs::exists(marker), c.spawned);
    EXPECT_EQ(winbase::SpawnedProcesses().size(), c.spawned ? 1u : 0u);
    // Nothing lands outside the package folder, and no zip stays behind.
    EXPECT_FALSE(fs::exists(packages.parent_path() / "escaped.txt"));
    EXPECT_FALSE(fs::exists(packages / "velMoriaClient.zip"));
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
