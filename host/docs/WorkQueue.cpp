#include "WorkQueue.h"

#include <cstdlib>
#include <cstring>

#include "DocMessages.h"
#include "DocText.h"
#include "Ostrel.h"
#include "ToolsFunction.h"
#include "winbase/paths.h"
#include "winuser.h"

bool CWorkQueue::Create(int count, const intptr_t* values) {
  if (count <= 0 || !m_threads.empty()) return false;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_stop = false;
  }
  for (int i = 0; i < count; ++i) {
    const intptr_t value = values ? values[i] : 0;
    try {
      m_threads.emplace_back([this, value] { Worker(value); });
    } catch (const std::system_error&) {
      Destroy(5);
      return false;
    }
  }
  return true;
}

bool CWorkQueue::InsertWorkItem(std::unique_ptr<WorkItemBase> item) {
  if (!item) return false;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_stop || m_threads.empty()) return false;
    m_queue.push_back(std::move(item));
  }
  m_work.notify_one();
  return true;
}

size_t CWorkQueue::GetWorkItemCount() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_queue.size();
}

size_t CWorkQueue::DropQueuedItems() {
  std::deque<std::unique_ptr<WorkItemBase>> dropped;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    dropped.swap(m_queue);
  }
  m_drained.notify_all();
  return dropped.size();  // destroyed here, outside the lock
}

void CWorkQueue::Destroy(int) {
  {
    std::unique_lock<std::mutex> lock(m_lock);
    if (m_threads.empty()) return;
    m_drained.wait(lock, [this] { return m_queue.empty(); });
    m_stop = true;
  }
  m_work.notify_all();
  for (std::thread& t : m_threads) t.join();
  m_threads.clear();
}

void CWorkQueue::Worker(intptr_t value) {
  for (;;) {
    std::unique_ptr<WorkItemBase> item;
    {
      std::unique_lock<std::mutex> lock(m_lock);
      m_work.wait(lock, [this] { return m_stop || !m_queue.empty(); });
      if (m_queue.empty()) return;  // stopping, nothing left
      item = std::move(m_queue.front());
      m_queue.pop_front();
      if (m_queue.empty()) m_drained.notify_all();
    }
    item->run(value);
  }
}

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
  const bool fetched =
      !existed && !path.IsEmpty() && DownloadUrlToFile(path.GetString(), m_url.c_str());
  if (fetched)
    ZephalDebugLog(ZEPHAL_LOG_DEBUG, "CworkItem", "DownloadShareFile Success pagenum = %d, docid = %s",
                   page, m_docid);
  else if (existed)
    ZephalDebugLog(ZEPHAL_LOG_DEBUG, "CworkItem",
                   "DownloadShareFile File Exist pagenum = %d, docid = %s", page, m_docid);
  else
    ZephalDebugLog(ZEPHAL_LOG_DEBUG, "CworkItem", "DownloadShareFile Fail pagenum = %d, docid = %s",
                   page, m_docid);
  if (!m_batch) return;
  const int done = ++m_batch->done;
  if (m_target)
    ::PostMessageW(m_target, WM_DOC_PAGE_DOWNLOADED, WPARAM(m_batch->number), LPARAM(done));
}
