#include "PostCall.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "winui/layer.h"
#include "winuser.h"

namespace {

// Carries the key of a pending call in wParam; the window procedure never
// sees anything to do with it (the observer below runs the call first).
constexpr UINT kCallMessage = WM_APP + 0x3F01;

struct Pending {
  HWND hwnd;
  std::function<void()> fn;
};

std::mutex g_mutex;
std::map<uint64_t, Pending> g_pending;
uint64_t g_nextKey = 1;
bool g_watching = false;

// Takes out every call of a window that is gone (or of `dying`); the caller
// destroys them outside the lock, since a closure's copies may be anything.
std::vector<Pending> TakeStale(HWND dying) {
  std::vector<Pending> stale;
  for (auto it = g_pending.begin(); it != g_pending.end();) {
    if (it->second.hwnd == dying || !::IsWindow(it->second.hwnd)) {
      stale.push_back(std::move(it->second));
      it = g_pending.erase(it);
    } else {
      ++it;
    }
  }
  return stale;
}

void Observe(HWND hwnd, UINT message, WPARAM wp, LPARAM) {
  if (message == kCallMessage) {
    std::function<void()> fn;
    {
      std::lock_guard<std::mutex> lk(g_mutex);
      auto it = g_pending.find(uint64_t(wp));
      if (it == g_pending.end() || it->second.hwnd != hwnd) return;
      fn = std::move(it->second.fn);
      g_pending.erase(it);
    }
    if (fn) fn();
  } else if (message == WM_NCDESTROY) {
    std::vector<Pending> stale;
    {
      std::lock_guard<std::mutex> lk(g_mutex);
      if (g_pending.empty()) return;
      stale = TakeStale(hwnd);
    }
  }
}

}  // namespace

BOOL PostCall(HWND hwnd, std::function<void()> fn) {
  if (!fn) return FALSE;
  uint64_t key;
  std::vector<Pending> stale;
  {
    std::lock_guard<std::mutex> lk(g_mutex);
    if (!g_watching) {
      winui::AddMessageObserver(nullptr, Observe);
      g_watching = true;
    }
    // A window that went between its last rites and the post leaves its
    // call behind; sweep such leftovers with each new call.
    stale = TakeStale(nullptr);
    key = g_nextKey++;
    g_pending.emplace(key, Pending{hwnd, std::move(fn)});
  }
  if (::PostMessageW(hwnd, kCallMessage, WPARAM(key), 0)) return TRUE;
  std::function<void()> dropped;
  {
    std::lock_guard<std::mutex> lk(g_mutex);
    auto it = g_pending.find(key);
    // The window may have died and swept it already.
    if (it != g_pending.end()) {
      dropped = std::move(it->second.fn);
      g_pending.erase(it);
    }
  }
  return FALSE;
}
