#pragma once
// The engine's events as a test sees them: an event callback that records
// each one with a copy of its payload, and waits on what has arrived.
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace vorlatic_test {

struct Seen {
  int event;
  int values[2];
  std::string text;
};

inline std::mutex g_mutex;
inline std::condition_variable g_cv;
inline std::vector<Seen> g_seen;

inline int Record(int event, void* payload) {
  Seen s{event, {0, 0}, ""};
  if ((event == 1 || event == 3) && payload) s.values[0] = *static_cast<int*>(payload);
  if (event == 7 && payload) std::memcpy(s.values, payload, sizeof(s.values));
  if ((event == 5 || event == 6) && payload) s.text = static_cast<char*>(payload);
  {
    std::lock_guard<std::mutex> lk(g_mutex);
    g_seen.push_back(s);
  }
  g_cv.notify_all();
  return 0;
}

inline void ClearEvents() {
  std::lock_guard<std::mutex> lk(g_mutex);
  g_seen.clear();
}

// Events other than log lines, as their numbers.
inline std::vector<int> Events() {
  std::lock_guard<std::mutex> lk(g_mutex);
  std::vector<int> out;
  for (const auto& s : g_seen)
    if (s.event != 5) out.push_back(s.event);
  return out;
}

// How many events of the kind have arrived so far.
inline size_t CountEvents(int event) {
  std::lock_guard<std::mutex> lk(g_mutex);
  size_t n = 0;
  for (const auto& s : g_seen) n += s.event == event;
  return n;
}

// Waits until `count` events that `match` takes have arrived; false at the bound.
template <class Match>
bool WaitForMatches(Match match, size_t count, std::chrono::steady_clock::duration bound) {
  std::unique_lock<std::mutex> lk(g_mutex);
  return g_cv.wait_for(lk, bound, [&] {
    size_t n = 0;
    for (const auto& s : g_seen) n += match(s);
    return n >= count;
  });
}

// Waits until `count` events of the kind have arrived; false at the bound.
inline bool WaitForEvent(int event, size_t count, std::chrono::steady_clock::duration bound) {
  return WaitForMatches([&](const Seen& s) { return s.event == event; }, count, bound);
}

}  // namespace vorlatic_test
