/*
 * Answers the Win32 tick, sleep and local-time calls from the system's clocks or from a virtual
 * clock that stands still until Advance moves it. Advance raises the time and the generation, then
 * notifies the registered waiters so that blocked waits can look again. The generation stored with
 * each waiter lets a caller count the waits that have checked since a given advance. The times are
 * atomics; the mutex guards just the waiter list.
 */
#include "winbase/clock.h"

#include <sys/time.h>

#include <atomic>
#include <ctime>
#include <map>
#include <thread>

namespace winbase {
namespace {

std::atomic<bool> g_virtual{false};
std::atomic<uint64_t> g_virtualNow{0};
std::atomic<uint64_t> g_generation{0};
// Where the virtual clock started, on its own scale and on the wall clock, so
// the local time moves with it.
std::atomic<uint64_t> g_virtualStart{0};
std::atomic<int64_t> g_wallAtVirtualStartMs{0};

// The clock's shared state is never destroyed: threads still waiting on the
// clock when the process exits (detached workers) would otherwise wake on
// destroyed objects.
std::mutex& WaitersMutex() {
  static auto* m = new std::mutex;
  return *m;
}
// Each blocked wait's condition variable and the generation it checked.
std::multimap<std::condition_variable_any*, uint64_t>& Waiters() {
  static auto* w = new std::multimap<std::condition_variable_any*, uint64_t>;
  return *w;
}

uint64_t RealNowMs() {
  using namespace std::chrono;
  return static_cast<uint64_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

int64_t RealWallMs() {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  return int64_t(tv.tv_sec) * 1000 + tv.tv_usec / 1000;
}

int64_t VirtualWallMs() {
  // With a virtual start of 5000 and a virtual now of 6500, this is the wall time noted at the
  // start plus 1500 ms.
  return g_wallAtVirtualStartMs.load() + int64_t(g_virtualNow.load() - g_virtualStart.load());
}

}  // namespace

uint64_t Clock::NowMs() { return g_virtual.load() ? g_virtualNow.load() : RealNowMs(); }

void Clock::UseVirtual(bool on) {
  // Only the change from real to virtual takes new starting points; turning it on again keeps the
  // time advanced so far. The flag is stored last, so a thread that sees it set finds the starting
  // points in place.
  if (on && !g_virtual.load()) {
    g_virtualNow.store(RealNowMs());
    g_virtualStart.store(g_virtualNow.load());
    g_wallAtVirtualStartMs.store(RealWallMs());
  }
  g_virtual.store(on);
  // Adds no time, but raises the generation and notifies the waiters about the switch.
  Advance(0);
}

bool Clock::IsVirtual() { return g_virtual.load(); }

void Clock::Advance(uint64_t ms) {
  g_virtualNow.fetch_add(ms);
  g_generation.fetch_add(1);
  // Time and generation are raised before the notification, so a woken wait reads the new values.
  std::lock_guard<std::mutex> lk(WaitersMutex());
  for (auto& waiter : Waiters()) waiter.first->notify_all();
}

uint64_t Clock::Generation() { return g_generation.load(); }

void Clock::RegisterWaiter(std::condition_variable_any* cv, uint64_t generation) {
  std::lock_guard<std::mutex> lk(WaitersMutex());
  Waiters().emplace(cv, generation);
}

// With waiters registered at generations 3, 4 and 5, asking for 4 gives 2.
size_t Clock::WaitersSince(uint64_t generation) {
  std::lock_guard<std::mutex> lk(WaitersMutex());
  size_t n = 0;
  for (const auto& waiter : Waiters())
    if (waiter.second >= generation) ++n;
  return n;
}

void Clock::UnregisterWaiter(std::condition_variable_any* cv) {
  std::lock_guard<std::mutex> lk(WaitersMutex());
  auto it = Waiters().find(cv);
  // Removes one entry only: another wait registered on the same condition variable keeps its own.
  if (it != Waiters().end()) Waiters().erase(it);
}

}  // namespace winbase

// Keeps the low 32 bits, so the count wraps to 0 every 2^32 ms, about 49.7 days.
DWORD GetTickCount() { return static_cast<DWORD>(winbase::Clock::NowMs()); }

ULONGLONG GetTickCount64() { return winbase::Clock::NowMs(); }

void Sleep(DWORD ms) {
  using winbase::Clock;
  if (!Clock::IsVirtual()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return;
  }
  static auto* m = new std::mutex;
  static auto* cv = new std::condition_variable_any;
  std::unique_lock<std::mutex> lk(*m);
  uint64_t deadline = Clock::NowMs() + ms;
  // The condition is never true, so only the virtual deadline can end this wait.
  Clock::WaitUntil(*cv, lk, deadline, [] { return false; });
}

void GetLocalTime(SYSTEMTIME* st) {
  if (!st) return;
  int64_t wallMs = winbase::Clock::IsVirtual() ? winbase::VirtualWallMs() : winbase::RealWallMs();
  struct tm tmv;
  time_t secs = static_cast<time_t>(wallMs / 1000);
  localtime_r(&secs, &tmv);
  st->wYear = static_cast<WORD>(tmv.tm_year + 1900);
  st->wMonth = static_cast<WORD>(tmv.tm_mon + 1);
  st->wDayOfWeek = static_cast<WORD>(tmv.tm_wday);
  st->wDay = static_cast<WORD>(tmv.tm_mday);
  st->wHour = static_cast<WORD>(tmv.tm_hour);
  st->wMinute = static_cast<WORD>(tmv.tm_min);
  st->wSecond = static_cast<WORD>(tmv.tm_sec);
  st->wMilliseconds = static_cast<WORD>(wallMs % 1000);
}
