// The page-download pool: each item runs once, a shutdown drains the queue,
// and each load of a document counts its own pages to the list.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "DocMessages.h"
#include "Quibrel.h"
#include "TalvenorApp.h"
#include "WorkQueue.h"
#include "docs_fixture.h"

namespace {

class CountingItem : public WorkItemBase {
 public:
  CountingItem(std::atomic<int>* runs, std::shared_future<void> gate = {})
      : runs_(runs), gate_(std::move(gate)) {}
  void run(intptr_t) override {
    if (gate_.valid()) gate_.wait();
    ++*runs_;
  }

 private:
  std::atomic<int>* runs_;
  std::shared_future<void> gate_;
};

TEST(WorkQueueTest, EachItemRunsOnceAndShutdownDrainsTheQueue) {
  {
    CWorkQueue pool;
    ASSERT_TRUE(pool.Create(DOCLIST_DOWNLOAD_THREADS));
    EXPECT_EQ(pool.ThreadCount(), 0);  // none waits before there is work
    std::atomic<int> runs{0};
    for (int i = 0; i < 3; ++i) pool.InsertWorkItem(std::make_unique<CountingItem>(&runs));
    EXPECT_GE(pool.ThreadCount(), 1);
    EXPECT_LE(pool.ThreadCount(), 3);
    pool.Destroy(2);
    EXPECT_EQ(runs, 3);
    EXPECT_EQ(pool.ThreadCount(), 0);
    // A pool that has ended takes no more work.
    EXPECT_FALSE(pool.InsertWorkItem(std::make_unique<CountingItem>(&runs)));
  }
  // Ten queued behind two busy threads: the shutdown waits until all are
  // taken and run, then joins.
  CWorkQueue pool;
  ASSERT_TRUE(pool.Create(2));
  std::promise<void> open;
  std::shared_future<void> gate = open.get_future().share();
  std::atomic<int> runs{0};
  for (int i = 0; i < 12; ++i) pool.InsertWorkItem(std::make_unique<CountingItem>(&runs, gate));
  ASSERT_TRUE(test::PumpUntil([&] { return pool.GetWorkItemCount() == 10; }));
  auto done = std::async(std::launch::async, [&] { pool.Destroy(2); });
  open.set_value();
  done.get();
  EXPECT_EQ(runs, 12);
  EXPECT_EQ(pool.GetWorkItemCount(), 0u);
}

TEST(WorkQueueTest, ItemsRunAtOnceUpToThePoolsSize) {
  // Six items that each hold their thread, in a pool of four: four run at
  // once on threads of their own, two wait; a seventh once they are done
  // takes a free thread rather than starting a fifth.
  CWorkQueue pool;
  ASSERT_TRUE(pool.Create(4));
  std::promise<void> open;
  std::shared_future<void> gate = open.get_future().share();
  std::atomic<int> runs{0};
  for (int i = 0; i < 6; ++i) pool.InsertWorkItem(std::make_unique<CountingItem>(&runs, gate));
  ASSERT_TRUE(test::PumpUntil([&] { return pool.GetWorkItemCount() == 2; }));
  EXPECT_EQ(pool.ThreadCount(), 4);
  open.set_value();
  ASSERT_TRUE(test::PumpUntil([&] { return runs == 6; }));
  pool.InsertWorkItem(std::make_unique<CountingItem>(&runs));
  ASSERT_TRUE(test::PumpUntil([&] { return runs == 7; }));
  EXPECT_EQ(pool.ThreadCount(), 4);
  pool.Destroy(2);
}

TEST(WorkQueueTest, QueuedItemsCanBeDroppedUnrun) {
  CWorkQueue pool;
  ASSERT_TRUE(pool.Create(1));
  std::promise<void> open;
  std::shared_future<void> gate = open.get_future().share();
  std::atomic<int> runs{0};
  for (int i = 0; i < 5; ++i) pool.InsertWorkItem(std::make_unique<CountingItem>(&runs, gate));
  ASSERT_TRUE(test::PumpUntil([&] { return pool.GetWorkItemCount() == 4; }));
  EXPECT_EQ(pool.DropQueuedItems(), 4u);
  open.set_value();
  pool.Destroy(2);
  EXPECT_EQ(runs, 1);  // only the one in flight
}

// A window that keeps what the page items post it.
class ProgressSink : public CWnd {
 public:
  BOOL Make() {
    return CreateEx(0, AfxRegisterWndClass(0), L"", WS_POPUP, CRect(0, 0, 10, 10), nullptr, 0);
  }
  std::vector<std::pair<int, int>> posts;  // (batch, count)

 protected:
  LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp) override {
    if (msg == WM_DOC_PAGE_DOWNLOADED) posts.emplace_back(int(wp), int(lp));
    return CWnd::WindowProc(msg, wp, lp);
  }
};

class PageItemTest : public docstest::DocsTest {
 protected:
  void SetUp() override {
    DocsTest::SetUp();
    // The chat library keeps the picture folder of the logged-in user.
    ASSERT_TRUE(LogIn());
    CQuibrel::Init();
    ASSERT_TRUE(sink_.Make());
    ASSERT_TRUE(pool_.Create(4));
    for (const auto& [path, body] : std::vector<std::pair<std::string, std::string>>{
             {"/ok.jpg", std::string("\xFF\xD8\xFF\xE0jpeg-bytes", 14)}})
      svc_.reply(path, {.body = body, .contentType = "image/jpeg"});
  }
  void TearDown() override {
    pool_.Destroy(2);
    sink_.DestroyWindow();
    CQuibrel::UnInit();
    DocsTest::TearDown();
  }
  void Queue(const char* docid, int page, const std::string& url,
             const std::shared_ptr<PageDownloadBatch>& batch) {
    auto item = std::make_unique<CworkItem>();
    item->SetTarget(sink_.m_hWnd);
    item->SetRoom("u1_r1");
    item->SetBatch(batch);
    const std::wstring wide(url.begin(), url.end());
    item->SetParams(docid, std::to_string(page).c_str(), wide.c_str(), batch->pageCount);
    pool_.InsertWorkItem(std::move(item));
  }
  bool PostsArrived(size_t n) {
    return test::PumpUntil([&] { return sink_.posts.size() >= n; }, 20000);
  }
  ProgressSink sink_;
  CWorkQueue pool_;
};

TEST_F(PageItemTest, EachLoadCountsItsOwnPages) {
  // Page 2 of "d1" is on disk already: its progress comes without a request.
  std::filesystem::create_directories(std::filesystem::path(PagePath("d1", 2)).parent_path());
  { std::ofstream(PagePath("d1", 2)) << "kept"; }
  auto a = std::make_shared<PageDownloadBatch>(1, 4);
  auto b = std::make_shared<PageDownloadBatch>(2, 2);
  for (int page = 1; page <= 4; ++page) Queue("d1", page, svc_.url("/ok.jpg"), a);
  for (int page = 1; page <= 2; ++page) Queue("d2", page, svc_.url("/ok.jpg"), b);
  ASSERT_TRUE(PostsArrived(6));
  std::vector<int> countsA, countsB;
  for (auto [batch, count] : sink_.posts) (batch == 1 ? countsA : countsB).push_back(count);
  std::sort(countsA.begin(), countsA.end());
  std::sort(countsB.begin(), countsB.end());
  EXPECT_EQ(countsA, (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(countsB, (std::vector<int>{1, 2}));
  EXPECT_EQ(svc_.requestsTo("/ok.jpg").size(), 5u);
  EXPECT_EQ(testsupport::ReadFile(PagePath("d1", 2)), "kept");
  EXPECT_TRUE(std::filesystem::exists(PagePath("d2", 2)));
}

TEST_F(PageItemTest, AFailedPageLeavesNoFileAndStillCounts) {
  const std::string body(2000, 'x');
  svc_.reply("/missing.jpg", {.status = 404, .body = "no"});
  svc_.reply("/dropped.jpg", {.body = body, .contentType = "image/jpeg", .dropAfter = 100});
  const char* const urls[] = {"/missing.jpg", "/dropped.jpg", "/ok.jpg"};
  auto batch = std::make_shared<PageDownloadBatch>(7, 3);
  for (int page = 1; page <= 3; ++page) Queue("d3", page, svc_.url(urls[page - 1]), batch);
  ASSERT_TRUE(PostsArrived(3));
  EXPECT_EQ(batch->done, 3);
  for (int page = 1; page <= 2; ++page) {
    EXPECT_FALSE(std::filesystem::exists(PagePath("d3", page))) << page;
    EXPECT_FALSE(std::filesystem::exists(PagePath("d3", page) + ".part")) << page;
  }
  EXPECT_TRUE(std::filesystem::exists(PagePath("d3", 3)));
}

}  // namespace
