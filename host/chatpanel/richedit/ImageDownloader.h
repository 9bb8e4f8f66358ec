#pragma once
// A small synchronous HTTP file fetcher for pictures named by a web address:
// open the address, read the status, copy the body into a file. It blocks
// the calling thread, within fixed bounds on time, size and redirects, so a
// slow or endless reply cannot hold the program.
#include <cstddef>
#include <memory>

#include "windef.h"

class ImageDownloader {
 public:
  struct Limits {
    long connectTimeoutMs = 5000;
    long transferTimeoutMs = 20000;  // the whole request, body included
    size_t maxBodyBytes = size_t(10) << 20;
    long maxRedirects = 3;  // to http or https only
  };
  ImageDownloader();
  explicit ImageDownloader(const Limits& limits);
  ~ImageDownloader();
  ImageDownloader(const ImageDownloader&) = delete;
  ImageDownloader& operator=(const ImageDownloader&) = delete;

  // 0 when an http or https request is open with its status and headers in;
  // -1 for a file address or any other scheme (nothing is sent); -2 when the
  // request cannot be made. `context` and `flags` are the caller's and kept
  // for it; `headers` are extra request lines separated by CRLF (`length`
  // characters, or up to the terminator when it is (DWORD)-1).
  int OpenUrl(const wchar_t* url, DWORD_PTR context = 0, DWORD flags = 0,
              const wchar_t* headers = nullptr, DWORD length = 0);
  // The open request's HTTP status; false when there is none.
  bool GetStatusCode(int& code) const;
  // Creates or replaces the file and copies the body into it, in pieces of
  // at most 8192 bytes as they arrive: 0 when done, -1 when the file cannot
  // be created, -2 when the body cannot be read whole (a dropped connection,
  // the time-out, more than the size bound, no open request), -3 when a
  // write fails. The file is closed in every case; a partial one stays.
  int SaveToFile(const wchar_t* path);
  void Close();

  static constexpr size_t kCopyPiece = 8192;

 private:
  struct Transfer;
  // Runs the request until `stop` says so or it ends.
  template <class Stop>
  void Drive(Stop stop);
  void ReleaseRequest();

  Limits limits_;
  void* multi_ = nullptr;  // the session: a curl multi handle
  std::unique_ptr<Transfer> request_;
};
