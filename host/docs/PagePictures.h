#pragma once
// The page pictures of the shared documents, decoded once for every view
// that shows them (the list's item, the thumbnails, the page's canvas) and,
// where a worker fetched the file, decoded on that worker: a paint then takes
// the pixels ready. A picture is known by its file's stamp, so a file
// replaced on disk (a new download of the same page) is decoded again, never
// shown stale.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>

#include "gdiplus.h"

// What tells one content of a path from the next: a download lands by
// renaming the finished file over the old one.
struct PictureStamp {
  uint64_t device = 0, inode = 0;
  int64_t size = -1;                  // -1: no file
  int64_t modified = 0, changed = 0;  // nanoseconds
  bool Exists() const { return size >= 0; }
  bool operator==(const PictureStamp&) const = default;
};

// The stamp of the file at `path` now.
PictureStamp StampOfPicture(const std::wstring& path);

// What a page picture may cost to fetch: a page is a few megabytes, and a
// server that sends more, or keeps trickling, is cut off.
inline constexpr long long kPagePictureMaxBytes = 32LL << 20;
inline constexpr long kPagePictureSeconds = 120;

// Fetches a page picture into `path` (unless a file is there already) within
// those bounds, on the caller's thread, which is never the GUI thread;
// `wanted`, when given, ends the transfer once it answers false. True when
// the file is there.
bool DownloadPagePicture(const std::wstring& path, const std::wstring& url,
                         std::function<bool()> wanted = {});

class PagePictures {
 public:
  // The one the views share.
  static PagePictures& Get();

  // The picture at `path` as Gdiplus::Image::FromFileAtLeast(path, minWidth,
  // minHeight) gives it, for the file of `stamp` (the caller's look at it);
  // null when there is no such file or it does not load. A decode a worker
  // has taken on is awaited a short while, then done here.
  std::shared_ptr<Gdiplus::Image> Picture(const std::wstring& path, const PictureStamp& stamp,
                                          UINT minWidth, UINT minHeight);

  // Decodes the picture of `path` whole (what a view of any size takes but
  // for a JPEG shown smaller), for a worker that fetched the file: views
  // that ask for it meanwhile wait for it rather than decode it too.
  // Nothing when the file is not there or its picture is decoded already.
  void Prepare(const std::wstring& path);

  // Pictures decoded so far (for tests).
  int Decodes();
  // Drops every kept picture (for tests).
  void Clear();

 private:
  struct Entry {
    std::wstring path;
    PictureStamp stamp;
    std::shared_ptr<Gdiplus::Image> image;  // null while a worker decodes it
    uint64_t used = 0;
  };
  using Entries = std::list<Entry>;

  PagePictures() = default;
  // Decodes as FromFileAtLeast does and keeps the picture when the file did
  // not change meanwhile; `prepared`: the entry of the decode (null picture)
  // is there and is replaced.
  std::shared_ptr<Gdiplus::Image> DecodeAndKeep(const std::wstring& path, const PictureStamp& stamp,
                                                UINT minWidth, UINT minHeight, bool prepared);
  // The entry of `path` and `stamp` with a picture fit for the request or
  // one coming; entries of the path's older files are dropped. Under m_lock.
  Entries::iterator Find(const std::wstring& path, const PictureStamp& stamp, UINT minWidth,
                         UINT minHeight);
  // Drops the least recently used pictures beyond the budget. Under m_lock.
  void Trim();
  // Drops the entry of a decode being prepared and wakes those waiting.
  void EndPrepare(const std::wstring& path, const PictureStamp& stamp);

  std::mutex m_lock;
  std::condition_variable m_done;  // a worker's decode ended
  Entries m_entries;
  uint64_t m_clock = 0;
  int m_decodes = 0;
};
