#pragma once
// The page pictures of the shared documents, decoded once for every view
// that shows them (the list's item, the thumbnails, the page's canvas), on
// workers only: a paint takes the pixels ready or shows that they load. A picture is known by its file's stamp, so a file
// replaced on disk (a new download of the same page) is decoded again, never
// shown stale.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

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

// What a view has of a page picture now.
enum class PictureState {
  kReady,    // the picture is there
  kLoading,  // a worker decodes it (a picture decoded smaller may be there)
  kRefused,  // it cannot be shown: past what a picture may cost, or damaged
  kNoFile,   // no file (yet)
};
struct PictureLook {
  std::shared_ptr<Gdiplus::Image> image;
  PictureState state = PictureState::kNoFile;
};

// What a picture decoded ahead of its view (by the worker that fetched it)
// is decoded for: a page as a big screen shows it.
inline constexpr UINT kPreparedWidth = 1920, kPreparedHeight = 1080;

// The decoded page pictures of the whole program: decoded only on workers,
// each at the size its view shows it, kept within one memory budget (the
// least recently shown dropped first, decoded again from the file when
// shown again).
class PagePictures {
 public:
  // The one the views share.
  static PagePictures& Get();

  // The picture at `path` as Gdiplus::Image::FromFileAtLeast(path, minWidth,
  // minHeight) gives it (or a larger decode of it), for the file of `stamp`
  // (the caller's look at it). Never decodes on the caller's thread: when
  // it is not there, a worker decodes it and `repaint` is invalidated once
  // it is done.
  PictureLook Picture(const std::wstring& path, const PictureStamp& stamp, UINT minWidth,
                      UINT minHeight, HWND repaint);

  // Decodes the picture of `path` for a view of up to minWidth x minHeight on
  // the caller's thread, a worker that fetched the file: views that ask for
  // it meanwhile wait for it rather than decode it too. Nothing when the
  // file is not there or its picture is decoded already.
  void Prepare(const std::wstring& path, UINT minWidth = kPreparedWidth,
               UINT minHeight = kPreparedHeight);

  // Pictures decoded so far (for tests).
  int Decodes();
  // Bytes of the decoded pictures kept.
  uint64_t KeptBytes();
  // Waits until no decode is queued or running (for tests and benchmarks).
  void WaitIdle();
  // Drops every kept picture (for tests).
  void Clear();

  // What the decoded pictures kept may take together.
  static constexpr uint64_t kBudgetBytes = 64u << 20;

 private:
  struct Entry {
    std::wstring path;
    PictureStamp stamp;
    std::shared_ptr<Gdiplus::Image> image;
    UINT minWidth = 0, minHeight = 0;  // what it was (or is being) decoded for
    bool decoding = false;
    bool refused = false;
    std::vector<HWND> repaint;  // views waiting for the decode
    uint64_t used = 0;
  };
  using Entries = std::list<Entry>;

  PagePictures() = default;
  // The entry of `path` and `stamp` with a picture fit for the request, a
  // decode coming that is, or its refusal; entries of the path's older files
  // are dropped. `smaller`: a picture of it decoded smaller. Under m_lock.
  Entries::iterator Find(const std::wstring& path, const PictureStamp& stamp, UINT minWidth,
                         UINT minHeight, std::shared_ptr<Gdiplus::Image>* smaller = nullptr);
  // A new entry of a decode of `path` for minWidth x minHeight, at the
  // front. Under m_lock.
  Entries::iterator Begin(const std::wstring& path, const PictureStamp& stamp, UINT minWidth,
                          UINT minHeight);
  // Decodes the entry's picture and settles it (kept, refused or dropped).
  void Decode(const std::wstring& path, const PictureStamp& stamp, UINT minWidth,
              UINT minHeight);
  // Drops the least recently used pictures beyond the budget. Under m_lock.
  void Trim();
  void Work();

  std::mutex m_lock;
  std::condition_variable m_wake;  // a decode was queued
  std::condition_variable m_idle;  // the queue emptied and no decode runs
  Entries m_entries;
  struct Job {
    std::wstring path;
    PictureStamp stamp;
    UINT minWidth, minHeight;
  };
  std::deque<Job> m_jobs;  // newest first: the page shown last is wanted first
  int m_threads = 0, m_running = 0;
  uint64_t m_clock = 0;
  int m_decodes = 0;
};
