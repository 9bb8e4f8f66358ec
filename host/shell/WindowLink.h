#pragma once
// Work that runs off the GUI thread for a window and hands its result back
// as a posted message. The worker holds a shared link, never the window: the
// window closes the link when it goes, and a result that comes later is not
// delivered (its payload is freed with it). Nobody waits for a worker, so a
// window never waits for a request on the wire.
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "afxwin.h"
#include "winbase/worker_pool.h"

class WindowLink {
 public:
  explicit WindowLink(HWND hwnd) : m_hwnd(hwnd) {}
  WindowLink(const WindowLink&) = delete;
  WindowLink& operator=(const WindowLink&) = delete;

  // Posts to the window while the link is open; false when nothing was posted.
  bool Post(UINT message, WPARAM wp = 0, LPARAM lp = 0) {
    std::lock_guard<std::mutex> lk(m_lock);
    return m_hwnd && ::PostMessageW(m_hwnd, message, wp, lp);
  }
  // Posts `payload` in the lParam; the handler takes it back with Take. A
  // payload that was not posted is freed here.
  template <class T>
  bool Post(UINT message, WPARAM wp, std::unique_ptr<T> payload) {
    if (!Post(message, wp, reinterpret_cast<LPARAM>(payload.get()))) return false;
    payload.release();
    return true;
  }
  template <class T>
  static std::unique_ptr<T> Take(LPARAM lp) {
    return std::unique_ptr<T>(reinterpret_cast<T*>(lp));
  }
  // Frees the payloads of `message` still queued for `hwnd`.
  template <class T>
  static void DropQueued(HWND hwnd, UINT message) {
    MSG msg;
    while (hwnd && ::PeekMessageW(&msg, hwnd, message, message, PM_REMOVE)) Take<T>(msg.lParam);
  }

  // The window goes: nothing reaches it any more.
  void Close() {
    std::lock_guard<std::mutex> lk(m_lock);
    m_hwnd = nullptr;
  }
  // Workers started on this link that have not finished yet.
  int Running() const { return m_running.load(); }

  // Runs `fn(link)` on one of the process's long-lived workers, which nobody
  // joins (on a thread of its own when no worker can be had).
  template <class Fn>
  static void Start(const std::shared_ptr<WindowLink>& link, Fn fn) {
    ++link->m_running;
    auto job = std::make_shared<Fn>(std::move(fn));
    auto run = [link, job] {
      (*job)(*link);
      --link->m_running;
    };
    if (!winbase::RunOnWorker(run)) std::thread(run).detach();
  }

 private:
  std::mutex m_lock;
  HWND m_hwnd;
  std::atomic<int> m_running{0};
};
