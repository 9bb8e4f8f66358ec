/*
 * Runs ostrel::downloadFileByUrl against a local fake service and checks the file on disk, the
 * Range header sent and the reports that come back. The callbacks are plain function pointers, so
 * they reach the fixture's record through g_seen, which has to be set before a download starts.
 */
#include "download_worker.h"

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <vector>

#include "callbacks.h"
#include "fake_service.h"
#include "temp_home.h"

using testsupport::FakeService;

namespace {

struct Seen {
  std::mutex m;
  std::vector<std::pair<std::string, std::string>> done;
  std::vector<std::pair<float, int>> progress;
};
Seen* g_seen = nullptr;

void OnDone(char* id, char* path) {
  std::lock_guard<std::mutex> lk(g_seen->m);
  g_seen->done.emplace_back(id, path);
}
void OnProgress(float p, char*, int type) {
  std::lock_guard<std::mutex> lk(g_seen->m);
  g_seen->progress.emplace_back(p, type);
}

class DownloadWorker : public ::testing::Test {
 protected:
  void SetUp() override {
    g_seen = &seen_;
    ostrel::callbacks().download = OnDone;
    ostrel::callbacks().progress = OnProgress;
    svc_.reply("/doc.pdf",
               {.body = std::string(1500, 'd'), .contentType = "application/pdf", .ranged = true});
  }
  void TearDown() override {
    ostrel::callbacks().download = nullptr;
    ostrel::callbacks().progress = nullptr;
    // The kit is freed while g_seen is still set, because the callbacks dereference that pointer
    // without checking it.
    RAZezaDud::FreeInstance();
    g_seen = nullptr;
  }
  Seen seen_;
  FakeService svc_;
  testsupport::TempHome home_;
};

}  // namespace

TEST_F(DownloadWorker, ResumesAPartialFileAndReportsOnce) {
  std::string path = home_.path() + "/doc.pdf";
  // With 500 of the 1500 bytes already on disk, the request starts at offset 500 and the remaining
  // 1000 bytes are appended.
  std::ofstream(path, std::ios::binary) << std::string(500, 'd');
  std::string url = svc_.url("/doc.pdf");
  ostrel::downloadFileByUrl(url.c_str(), path.c_str());
  EXPECT_EQ(testsupport::ReadFile(path), std::string(1500, 'd'));
  EXPECT_EQ(svc_.last().header("Range"), "bytes=500-");
  EXPECT_EQ(seen_.done, (std::vector<std::pair<std::string, std::string>>{{url, path}}));
  ASSERT_FALSE(seen_.progress.empty());
  EXPECT_EQ(seen_.progress.back(), std::make_pair(1.0f, 2));
}

TEST_F(DownloadWorker, FailureIsNotPassedOnAndNoReceiverStillDownloads) {
  std::string missing = home_.path() + "/missing.bin";
  ostrel::downloadFileByUrl(svc_.url("/missing").c_str(), missing.c_str());
  EXPECT_TRUE(seen_.done.empty());

  // The receiver is optional: without one the transfer still has to write the whole file, here
  // from nothing.
  ostrel::callbacks().download = nullptr;
  std::string path = home_.path() + "/doc.pdf";
  ostrel::downloadFileByUrl(svc_.url("/doc.pdf").c_str(), path.c_str());
  EXPECT_EQ(testsupport::ReadFile(path).size(), 1500u);
}
