#pragma once
// The pool of threads that download the pages of a document: a first-in
// first-out queue of work items, one thread woken per item inserted. The
// threads start as work comes: an item queued while no thread is free starts
// one more, up to the pool's size, so an idle program keeps none waiting.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "windef.h"

// Threads of the document list's pool.
inline constexpr int DOCLIST_DOWNLOAD_THREADS = 50;

class WorkItemBase {
 public:
  virtual ~WorkItemBase() = default;
  // Runs on a thread of the pool, with that thread's value.
  virtual void run(intptr_t threadValue) = 0;
};

class CWorkQueue {
 public:
  CWorkQueue() = default;
  ~CWorkQueue() { Destroy(0); }
  CWorkQueue(const CWorkQueue&) = delete;
  CWorkQueue& operator=(const CWorkQueue&) = delete;

  // Opens the pool for up to `count` threads; the i-th thread started runs
  // its items with values[i] (0 without values). False for no threads.
  bool Create(int count, const intptr_t* values = nullptr);
  // Queues the item, starting a thread when none is free and the pool has
  // room; false (the item dropped) when the pool is not running, or when no
  // thread runs and none can be started.
  bool InsertWorkItem(std::unique_ptr<WorkItemBase> item);
  size_t GetWorkItemCount();
  // Drops the items still queued, unrun; returns how many.
  size_t DropQueuedItems();
  // Waits until the threads have taken every queued item (the wait step, in
  // seconds, is kept for callers; the pool is woken as items are taken), then
  // ends the threads once each has finished the item it runs.
  void Destroy(int step);
  // Threads started so far.
  int ThreadCount();

 private:
  void Worker(intptr_t value);

  std::mutex m_lock;
  std::condition_variable m_work;     // an item was queued, or stop
  std::condition_variable m_drained;  // the queue became empty
  std::deque<std::unique_ptr<WorkItemBase>> m_queue;
  std::vector<std::thread> m_threads;
  std::vector<intptr_t> m_values;  // one per thread the pool may start
  int m_idle = 0;                  // threads waiting for an item
  bool m_open = false;             // created and not yet destroyed
  bool m_stop = false;
};

// The pages of one load of one document: the items of that load share it, so
// two documents loading at once are counted apart.
struct PageDownloadBatch {
  PageDownloadBatch(int number, int pageCount) : number(number), pageCount(pageCount) {}
  const int number;
  const int pageCount;
  std::atomic<int> done{0};
};

// Downloads one page picture of a document into the picture folder and tells
// the target window that one more page of its batch is done (whether it was
// fetched, already there, or failed): WM_DOC_PAGE_DOWNLOADED with wParam the
// batch number and lParam the batch's count of done pages.
class CworkItem : public WorkItemBase {
 public:
  static constexpr size_t kTextSize = 10240;
  CworkItem();
  ~CworkItem() override;
  CworkItem(const CworkItem&) = delete;
  CworkItem& operator=(const CworkItem&) = delete;

  void SetParams(const char* docid, const char* page, const wchar_t* url, int pageCount);
  void SetTarget(HWND target) { m_target = target; }
  void SetRoom(const char* roomId) { m_room = roomId ? roomId : ""; }
  void SetBatch(std::shared_ptr<PageDownloadBatch> batch) { m_batch = std::move(batch); }
  // The page's picture is decoded on the worker too (a page about to show).
  void SetDecodeAhead(bool ahead) { m_decodeAhead = ahead; }
  // Once this is set, a transfer under way ends (its window is going).
  void SetCancel(std::shared_ptr<std::atomic<bool>> cancel) { m_cancel = std::move(cancel); }
  void run(intptr_t threadValue) override;

 private:
  HWND m_target = nullptr;
  char* m_docid;
  char* m_page;
  std::wstring m_url;
  int m_pageCount = 0;
  std::string m_room;
  std::shared_ptr<PageDownloadBatch> m_batch;
  bool m_decodeAhead = false;
  std::shared_ptr<std::atomic<bool>> m_cancel;
};
