#pragma once
// The microphones as last listed, for callers that must not wait: asking the
// sound server takes up to a second, so the listing runs on a thread of the
// watch's own, once when the watch starts and again on every device notice
// (a device came or went). Only a caller that comes before the first listing
// has ended waits for it.
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "hold_point.h"
#include "microphones.h"
#include "windef.h"

namespace vorlatic::mic {

class Watch {
 public:
  using Lister = std::function<std::vector<Microphone>()>;
  explicit Watch(Lister lister);
  ~Watch();
  Watch(const Watch&) = delete;
  Watch& operator=(const Watch&) = delete;

  // Starts the thread with its first listing and its window for device
  // notices; once.
  void Start();
  // The list as last made.
  std::vector<Microphone> Get();
  // Lists anew, as a device notice does.
  void Changed();
  // Returns once no listing is asked for or under way.
  void WaitIdle();
  // Where a test holds the listing.
  HoldPoint& hold() { return hold_; }

 private:
  void ThreadMain();
  static LRESULT WindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

  Lister lister_;
  HoldPoint hold_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Microphone> list_;
  bool listed_ = false;  // the first listing has ended
  bool wanted_ = false;  // a listing is asked for
  bool busy_ = false;    // a listing is under way
  bool started_ = false;
  bool ready_ = false;  // the thread has its window (or has none to have)
  bool quit_ = false;
  HWND window_ = nullptr;
  std::thread thread_;
};

// The machine's microphones; the watch lives to the end of the process.
Watch& Microphones();

}  // namespace vorlatic::mic
