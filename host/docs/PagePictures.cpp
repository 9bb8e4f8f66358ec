#include "PagePictures.h"

#include <sys/stat.h>

#include <chrono>
#include <new>
#include <utility>

#include "ToolsFunction.h"
#include "winbase/codepage.h"
#include "winbase/paths.h"

namespace {

// Decoded pictures kept beyond the views' own (the list's items keep only
// their small copy): a dozen pages of a common size.
constexpr uint64_t kBudgetBytes = 24u << 20;
// The longest a view waits for a worker's decode before decoding itself: a
// page picture's decode takes a few milliseconds.
constexpr auto kAwait = std::chrono::milliseconds(20);

uint64_t BytesOf(const Gdiplus::Image& image) {
  return uint64_t(image.GetWidth()) * image.GetHeight() * 4;
}

int64_t Nanoseconds(const timespec& t) { return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec; }

}  // namespace

bool DownloadPagePicture(const std::wstring& path, const std::wstring& url,
                         std::function<bool()> wanted) {
  DownloadRules rules;
  rules.maxBytes = kPagePictureMaxBytes;
  rules.maxSeconds = kPagePictureSeconds;
  rules.wanted = std::move(wanted);
  return !DownloadFile(path.c_str(), url.c_str(), 0, nullptr, nullptr, rules).IsEmpty();
}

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
                                                   UINT minHeight) {
  auto coming = m_entries.end();
  for (auto it = m_entries.begin(); it != m_entries.end();) {
    if (it->path != path) {
      ++it;
    } else if (it->stamp != stamp) {
      // Another file's: never shown again. One being decoded is dropped by
      // its worker.
      it = it->image ? m_entries.erase(it) : std::next(it);
    } else if (!it->image) {
      coming = it++;
    } else if (it->image->ServesAtLeast(minWidth, minHeight)) {
      return it;
    } else {
      ++it;
    }
  }
  return coming;
}

std::shared_ptr<Gdiplus::Image> PagePictures::Picture(const std::wstring& path,
                                                      const PictureStamp& stamp, UINT minWidth,
                                                      UINT minHeight) {
  if (!stamp.Exists()) return nullptr;
  {
    std::unique_lock<std::mutex> lock(m_lock);
    const auto deadline = std::chrono::steady_clock::now() + kAwait;
    for (;;) {
      auto it = Find(path, stamp, minWidth, minHeight);
      if (it == m_entries.end()) break;
      if (it->image) {
        it->used = ++m_clock;
        return it->image;
      }
      if (m_done.wait_until(lock, deadline) == std::cv_status::timeout) break;
    }
  }
  return DecodeAndKeep(path, stamp, minWidth, minHeight, false);
}

std::shared_ptr<Gdiplus::Image> PagePictures::DecodeAndKeep(const std::wstring& path,
                                                            const PictureStamp& stamp,
                                                            UINT minWidth, UINT minHeight,
                                                            bool prepared) {
  std::shared_ptr<Gdiplus::Image> image(
      Gdiplus::Image::FromFileAtLeast(path.c_str(), minWidth, minHeight));
  if (image->GetLastStatus() != Gdiplus::Ok) image.reset();
  // Pixels read while the file was being replaced belong to no stamp.
  const bool keep = image && StampOfPicture(path) == stamp;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    ++m_decodes;
    if (keep) {
      m_entries.push_front(Entry{path, stamp, image, ++m_clock});
      Trim();
    }
  }
  if (prepared) EndPrepare(path, stamp);
  return image;
}

void PagePictures::Trim() {
  uint64_t total = 0;
  for (const Entry& e : m_entries)
    if (e.image) total += BytesOf(*e.image);
  while (total > kBudgetBytes) {
    auto oldest = m_entries.end();
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it)
      if (it->image && it->used != m_clock &&
          (oldest == m_entries.end() || it->used < oldest->used))
        oldest = it;
    if (oldest == m_entries.end()) return;  // the newest alone is over it
    total -= BytesOf(*oldest->image);
    m_entries.erase(oldest);
  }
}

void PagePictures::Prepare(const std::wstring& path) {
  const PictureStamp stamp = StampOfPicture(path);
  if (!stamp.Exists()) return;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    if (Find(path, stamp, 0, 0) != m_entries.end()) return;
    m_entries.push_front(Entry{path, stamp, nullptr, ++m_clock});
  }
  try {
    DecodeAndKeep(path, stamp, 0, 0, true);
  } catch (const std::bad_alloc&) {
    EndPrepare(path, stamp);  // left to the views
  }
}

void PagePictures::EndPrepare(const std::wstring& path, const PictureStamp& stamp) {
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_entries.remove_if(
        [&](const Entry& e) { return !e.image && e.path == path && e.stamp == stamp; });
  }
  m_done.notify_all();
}

int PagePictures::Decodes() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_decodes;
}

void PagePictures::Clear() {
  std::lock_guard<std::mutex> lock(m_lock);
  m_entries.remove_if([](const Entry& e) { return e.image != nullptr; });
}
