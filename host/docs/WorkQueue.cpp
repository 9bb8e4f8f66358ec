/*
 * Runs queued work items on threads started on demand, and holds the item that fetches one page
 * picture. InsertWorkItem queues under m_lock and wakes a worker; Worker takes items from the
 * front and runs them outside the lock, so downloads go on side by side. Destroy waits for an
 * empty queue, then stops and joins the threads. Create must come first, and may be called again
 * once Destroy has closed the pool.
 */
#include "WorkQueue.h"

#include <cstdlib>
#include <cstring>
#include <system_error>
#include <utility>

#include "DocMessages.h"
#include "DocText.h"
#include "Ostrel.h"
#include "PagePictures.h"
#include "ToolsFunction.h"
#include "winbase/paths.h"
#include "winuser.h"

bool CWorkQueue::Create(int count, const intptr_t* values) {
  std::lock_guard<std::mutex> lock(m_lock);
  if (count <= 0 || m_open) return false;
  m_values.assign(size_t(count), 0);
  if (values) m_values.assign(values, values + count);
  m_stop = false;
  m_open = true;
  return true;
}

bool CWorkQueue::InsertWorkItem(std::unique_ptr<WorkItemBase> item) {
  if (!item) return false;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_open || m_stop) return false;
    // Each queued item needs a free thread of its own to start at once.
    if (m_queue.size() >= size_t(m_idle) && m_threads.size() < m_values.size()) {
      const intptr_t value = m_values[m_threads.size()];
      try {
        // The new thread blocks on m_lock until the item below is queued, so it cannot miss it.
        m_threads.emplace_back([this, value] { Worker(value); });
      } catch (const std::system_error&) {
        // The threads already running take the item in their turn.
        if (m_threads.empty()) return false;
      }
    }
    m_queue.push_back(std::move(item));
  }
  m_work.notify_one();
  return true;
}

size_t CWorkQueue::GetWorkItemCount() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_queue.size();
}

int CWorkQueue::ThreadCount() {
  std::lock_guard<std::mutex> lock(m_lock);
  return int(m_threads.size());
}

size_t CWorkQueue::DropQueuedItems() {
  std::deque<std::unique_ptr<WorkItemBase>> dropped;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    dropped.swap(m_queue);
  }
  // A Destroy waiting for the queue to empty must be woken here too, as no worker will take these
  // items.
  m_drained.notify_all();
  return dropped.size();  // destroyed here, outside the lock
}

void CWorkQueue::Destroy(int) {
  std::vector<std::thread> threads;
  {
    std::unique_lock<std::mutex> lock(m_lock);
    if (!m_open) return;
    m_drained.wait(lock, [this] { return m_queue.empty(); });
    m_stop = true;
    m_open = false;
    // The threads are moved out so that the join runs without m_lock, which each worker needs in
    // order to see m_stop and leave.
    threads.swap(m_threads);
  }
  m_work.notify_all();
  for (std::thread& t : threads) t.join();
}

void CWorkQueue::Worker(intptr_t value) {
  for (;;) {
    std::unique_ptr<WorkItemBase> item;
    {
      std::unique_lock<std::mutex> lock(m_lock);
      ++m_idle;
      m_work.wait(lock, [this] { return m_stop || !m_queue.empty(); });
      --m_idle;
      // Woken with an empty queue, the wait can only have ended through m_stop.
      if (m_queue.empty()) return;  // stopping, nothing left
      item = std::move(m_queue.front());
      m_queue.pop_front();
      if (m_queue.empty()) m_drained.notify_all();
    }
    item->run(value);
  }
}

// The buffers start zeroed, so both texts are empty strings until SetParams fills them.
CworkItem::CworkItem() : m_docid(new char[kTextSize]()), m_page(new char[kTextSize]()) {}

CworkItem::~CworkItem() {
  delete[] m_docid;
  delete[] m_page;
}

void CworkItem::SetParams(const char* docid, const char* page, const wchar_t* url, int pageCount) {
  doctext::CopyBounded(m_docid, kTextSize, docid);
  doctext::CopyBounded(m_page, kTextSize, page);
  m_url = url ? url : L"";
  m_pageCount = pageCount;
}

void CworkItem::run(intptr_t) {
  const int page = std::atoi(m_page);
  // Ids that could leave the picture folder make no path: the page fails.
  CString path;
  if (winbase::IsSafePathComponent(m_room.c_str()))
    path = GetChatPictureFilePath(m_room.c_str(), m_docid, m_page);
  const bool existed = !path.IsEmpty() && IsFileExist(path.GetString());
  std::function<bool()> wanted;
  // The transfer polls this: true while the shared flag is unset. Without a flag the function
  // stays empty.
  if (m_cancel) wanted = [cancel = m_cancel] { return !cancel->load(); };
  const bool fetched = !existed && !path.IsEmpty() &&
                       DownloadPagePicture(path.GetString(), m_url, std::move(wanted));
  if (fetched)
    ZephalDebugLog(ZEPHAL_LOG_DEBUG, "CworkItem",
                   "DownloadShareFile Success pagenum = %d, docid = %s", page, m_docid);
  else if (existed)
    ZephalDebugLog(ZEPHAL_LOG_DEBUG, "CworkItem",
                   "DownloadShareFile File Exist pagenum = %d, docid = %s", page, m_docid);
  else
    ZephalDebugLog(ZEPHAL_LOG_DEBUG, "CworkItem", "DownloadShareFile Fail pagenum = %d, docid = %s",
                   page, m_docid);
  // Its views take the picture ready rather than decode it themselves.
  if (m_decodeAhead && (fetched || existed)) PagePictures::Get().Prepare(path.GetString());
  if (!m_batch) return;
  // The atomic increment gives each item its own count: three pages report 1, 2 and 3, whichever
  // threads ran them, though the messages may be posted out of that order.
  const int done = ++m_batch->done;
  if (m_target)
    ::PostMessageW(m_target, WM_DOC_PAGE_DOWNLOADED, WPARAM(m_batch->number), LPARAM(done));
}
