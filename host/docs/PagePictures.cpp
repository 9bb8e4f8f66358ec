/*
 * Fetches page picture files and keeps their decoded images in memory, keyed by path, file stamp
 * and the size asked for. A view asks Picture, which answers at once with a ready image, a refusal
 * or "loading"; in the last case a job is queued, a worker decodes it, and the views that asked
 * are invalidated so that they ask again. Prepare runs the same decode on the calling thread.
 * Entries, jobs and counters share one mutex, which is released while a file is decoded. Each
 * finished decode ends by trimming the store to its budget.
 */
#include "PagePictures.h"

#include <sys/stat.h>

#include <algorithm>
#include <new>
#include <set>
#include <system_error>
#include <thread>
#include <utility>

#include "Ostrel.h"
#include "PostCall.h"
#include "afxwin.h"
#include "ToolsFunction.h"
#include "winbase/codepage.h"
#include "winbase/paths.h"

namespace {

// Threads that decode page pictures: a page turned to and the list's
// pictures decode beside each other; more wait their turn.
constexpr int kDecodeThreads = 2;
// Refusals remembered (a refused picture costs no memory, only its entry).
constexpr size_t kMaxEntries = 256;

// Counts four bytes a pixel. The width is widened first because 40000 x 30000 x 4 is
// 4,800,000,000, more than 32 bits hold.
uint64_t BytesOf(const Gdiplus::Image& image) {
  return uint64_t(image.GetWidth()) * image.GetHeight() * 4;
}

// Whether `image` serves a view of at least minWidth x minHeight.
bool Fits(const Gdiplus::Image& image, UINT minWidth, UINT minHeight) {
  return (image.GetWidth() >= minWidth && image.GetHeight() >= minHeight) ||
         image.ServesAtLeast(minWidth, minHeight);
}

int64_t Nanoseconds(const timespec& t) { return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec; }

}  // namespace

bool DownloadPagePicture(const std::wstring& path, const std::wstring& url,
                         std::function<bool()> wanted) {
  // One transfer into a path at a time (the list's first pages and the page
  // view may ask for the same page at once): the later one waits for the
  // earlier, which wrote the same part file, and takes its outcome.
  static std::mutex lock;
  static std::condition_variable ended;
  static std::set<std::wstring> underWay;
  {
    std::unique_lock<std::mutex> held(lock);
    if (underWay.count(path)) {
      // The condition variable serves every path, so a waiter woken by another path's end checks
      // its own and sleeps on. The waiter's own `wanted` is not consulted here.
      ended.wait(held, [&] { return !underWay.count(path); });
      return StampOfPicture(path).Exists();
    }
    underWay.insert(path);
  }
  // Frees the path on every way out, an exception included; otherwise later callers for this path
  // would wait forever.
  struct Done {
    const std::wstring& path;
    ~Done() {
      {
        std::lock_guard<std::mutex> held(lock);
        underWay.erase(path);
      }
      ended.notify_all();
    }
  } done{path};
  DownloadRules rules;
  rules.maxBytes = kPagePictureMaxBytes;
  rules.maxSeconds = kPagePictureSeconds;
  rules.wanted = std::move(wanted);
  return !DownloadFile(path.c_str(), url.c_str(), 0, nullptr, nullptr, rules).IsEmpty();
}

// An empty path, a failed stat or anything but a regular file gives the default stamp, which
// callers test with Exists(). Inode and change time are included because a replacement can have
// the same size and modification time as the old file.
PictureStamp StampOfPicture(const std::wstring& path) {
  PictureStamp stamp;
  struct stat st {};
  if (path.empty() || ::stat(winbase::NativePath(winbase::WideToUtf8(path)).c_str(), &st) != 0 ||
      !S_ISREG(st.st_mode))
    return stamp;
  stamp.device = uint64_t(st.st_dev);
  stamp.inode = uint64_t(st.st_ino);
  stamp.size = int64_t(st.st_size);
  stamp.modified = Nanoseconds(st.st_mtim);
  stamp.changed = Nanoseconds(st.st_ctim);
  return stamp;
}

PagePictures& PagePictures::Get() {
  static auto* pictures = new PagePictures;  // workers may still finish a decode at exit
  return *pictures;
}

PagePictures::Entries::iterator PagePictures::Find(const std::wstring& path,
                                                   const PictureStamp& stamp, UINT minWidth,
                                                   UINT minHeight,
                                                   std::shared_ptr<Gdiplus::Image>* smaller) {
  auto coming = m_entries.end();
  for (auto it = m_entries.begin(); it != m_entries.end();) {
    if (it->path != path) {
      ++it;
    } else if (it->stamp != stamp) {
      // Another file's: never shown again. One being decoded is settled by
      // its worker.
      it = it->decoding ? std::next(it) : m_entries.erase(it);
    } else if (it->refused) {
      return it;
    } else if (it->decoding) {
      // A decode under way is joined only if it was asked for at least this size: one for 800 x
      // 600 serves 400 x 300, but 1000 x 600 needs its own.
      if (it->minWidth >= minWidth && it->minHeight >= minHeight) coming = it;
      ++it;
    } else if (Fits(*it->image, minWidth, minHeight)) {
      return it;
    } else {
      if (smaller) *smaller = it->image;
      ++it;
    }
  }
  return coming;
}

// Call with m_lock held. The entry goes in before the decode starts, so that later requests find
// it and join instead of decoding again.
PagePictures::Entries::iterator PagePictures::Begin(const std::wstring& path,
                                                    const PictureStamp& stamp, UINT minWidth,
                                                    UINT minHeight) {
  auto it = m_entries.insert(m_entries.begin(), Entry{});
  it->path = path;
  it->stamp = stamp;
  it->minWidth = minWidth;
  it->minHeight = minHeight;
  it->decoding = true;
  it->used = ++m_clock;
  return it;
}

PictureLook PagePictures::Picture(const std::wstring& path, const PictureStamp& stamp,
                                  UINT minWidth, UINT minHeight, HWND repaint) {
  if (!stamp.Exists()) return {};
  std::shared_ptr<Gdiplus::Image> smaller;
  std::lock_guard<std::mutex> lock(m_lock);
  auto it = Find(path, stamp, minWidth, minHeight, &smaller);
  if (it != m_entries.end() && it->refused) return {nullptr, PictureState::kRefused};
  if (it != m_entries.end() && !it->decoding) {
    it->used = ++m_clock;
    return {it->image, PictureState::kReady};
  }
  if (it == m_entries.end()) {
    it = Begin(path, stamp, minWidth, minHeight);
    // The newest request goes to the front and is taken first.
    m_jobs.push_front(Job{path, stamp, minWidth, minHeight});
    // A thread is added only when the work exceeds the threads: with one thread, one job running
    // and one queued, 2 > 1 starts the second.
    if (m_running + int(m_jobs.size()) > m_threads && m_threads < kDecodeThreads) try {
        std::thread(&PagePictures::Work, this).detach();
        ++m_threads;
      } catch (const std::system_error&) {
      }
    m_wake.notify_one();
  }
  it->used = ++m_clock;
  // Each window is listed once per entry, however often it paints while waiting.
  if (repaint && std::find(it->repaint.begin(), it->repaint.end(), repaint) == it->repaint.end())
    it->repaint.push_back(repaint);
  return {smaller, PictureState::kLoading};
}

void PagePictures::Work() {
  std::unique_lock<std::mutex> lock(m_lock);
  for (;;) {
    m_wake.wait(lock, [this] { return !m_jobs.empty(); });
    Job job = std::move(m_jobs.front());
    m_jobs.pop_front();
    // Raised under the same lock that took the job off the queue, so WaitIdle never sees an empty
    // queue and no work while a job is in hand.
    ++m_running;
    lock.unlock();
    Decode(job.path, job.stamp, job.minWidth, job.minHeight);
    lock.lock();
    if (--m_running == 0 && m_jobs.empty()) m_idle.notify_all();
  }
}

void PagePictures::Decode(const std::wstring& path, const PictureStamp& stamp, UINT minWidth,
                          UINT minHeight) {
  std::shared_ptr<Gdiplus::Image> image;
  bool refused = false;
  try {
    image.reset(Gdiplus::Image::FromFileAtLeast(path.c_str(), minWidth, minHeight));
    // A file that cannot be read now may be being replaced: asked again.
    const Gdiplus::Status status = image->GetLastStatus();
    // A missing file is not a refusal: its entry is dropped below, so a later request tries again.
    refused = status != Gdiplus::Ok && status != Gdiplus::FileNotFound;
    if (status != Gdiplus::Ok) image.reset();
  } catch (const std::bad_alloc&) {
    image.reset();
    refused = true;
  }
  if (refused)
    ZephalDebugLog(ZEPHAL_LOG_WARNING, "PagePictures",
                   "page picture refused (past what a page may cost, or damaged): %s",
                   winbase::WideToUtf8(path).c_str());
  // Pixels read while the file was being replaced belong to no stamp.
  const bool same = StampOfPicture(path) == stamp;
  std::vector<HWND> repaint;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    ++m_decodes;
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
      // The entry is looked up again by its full key, since the lock was not held during the
      // decode. Size is part of the key because one file may be decoding at two sizes.
      if (!it->decoding || it->path != path || it->stamp != stamp || it->minWidth != minWidth ||
          it->minHeight != minHeight)
        continue;
      repaint = std::move(it->repaint);
      it->repaint.clear();
      // Only a result whose file kept its stamp is stored; otherwise the entry goes, and the
      // repaint lets the view ask afresh.
      if (same && (image || refused)) {
        it->decoding = false;
        it->image = image;
        it->refused = refused && !image;
        it->used = ++m_clock;
      } else {
        m_entries.erase(it);
      }
      break;
    }
    Trim();
  }
  // Done after the lock is released, and also when the decode failed.
  for (HWND view : repaint)
    PostCall(view, [view] { ::InvalidateRect(view, nullptr, FALSE); });
}

// Call with m_lock held. Over the byte budget, the least recently used image goes; when only the
// entry count is too high, the oldest refusal goes. Entries being decoded and the one used last
// are spared.
void PagePictures::Trim() {
  uint64_t total = 0;
  for (const Entry& e : m_entries)
    if (e.image) total += BytesOf(*e.image);
  while (total > kBudgetBytes || m_entries.size() > kMaxEntries) {
    auto oldest = m_entries.end();
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it)
      if (!it->decoding && it->used != m_clock &&
          (total <= kBudgetBytes ? it->refused : it->image != nullptr) &&
          (oldest == m_entries.end() || it->used < oldest->used))
        oldest = it;
    if (oldest == m_entries.end()) return;  // the newest alone is over it
    if (oldest->image) total -= BytesOf(*oldest->image);
    m_entries.erase(oldest);
  }
}

void PagePictures::Prepare(const std::wstring& path, UINT minWidth, UINT minHeight) {
  const PictureStamp stamp = StampOfPicture(path);
  if (!stamp.Exists()) return;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    // Returns for an entry still being decoded too, so the picture need not be ready when Prepare
    // returns.
    if (Find(path, stamp, minWidth, minHeight) != m_entries.end()) return;
    Begin(path, stamp, minWidth, minHeight);
    // Counted as running so that WaitIdle also waits for this decode.
    ++m_running;
  }
  Decode(path, stamp, minWidth, minHeight);
  std::lock_guard<std::mutex> lock(m_lock);
  if (--m_running == 0 && m_jobs.empty()) m_idle.notify_all();
}

int PagePictures::Decodes() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_decodes;
}

uint64_t PagePictures::KeptBytes() {
  std::lock_guard<std::mutex> lock(m_lock);
  uint64_t total = 0;
  for (const Entry& e : m_entries)
    if (e.image) total += BytesOf(*e.image);
  return total;
}

void PagePictures::WaitIdle() {
  std::unique_lock<std::mutex> lock(m_lock);
  m_idle.wait(lock, [this] { return m_running == 0 && m_jobs.empty(); });
}

void PagePictures::Clear() {
  std::lock_guard<std::mutex> lock(m_lock);
  // Entries being decoded stay, because Decode needs them to store its result and to find the
  // windows to repaint.
  m_entries.remove_if([](const Entry& e) { return !e.decoding; });
}
