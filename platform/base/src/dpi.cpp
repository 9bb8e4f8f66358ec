/*
 * Answers DPI awareness calls by recording them. The setters are reached through the built-in
 * modules registered here; an accepted call passes through Record into a shared list and a latest
 * value, which the winbase functions read back. MulDiv is separate and uses none of that state.
 */
#include "winbase/dpi.h"

#include <atomic>
#include <climits>

#include "builtin_modules.h"
#include "objbase.h"
#include "recent.h"
#include "winbase/module.h"

namespace {

winbase_detail::RecentList<winbase::DpiAwarenessCall> g_calls;
// Holds -1 until a call is accepted; clearing the list does not reset it.
std::atomic<int> g_awareness{-1};

void Record(const char* function, int value) {
  g_awareness.store(value);
  g_calls.Add({function, value});
}

// User32.dll
BOOL SetProcessDPIAware() {
  Record("SetProcessDPIAware", PROCESS_SYSTEM_DPI_AWARE);
  return TRUE;
}

// Shcore.dll
HRESULT SetProcessDpiAwareness(int value) {
  if (value < PROCESS_DPI_UNAWARE || value > PROCESS_PER_MONITOR_DPI_AWARE) return E_INVALIDARG;
  Record("SetProcessDpiAwareness", value);
  return S_OK;
}

}  // namespace

namespace winbase_detail {
void RegisterDpiModules() {
  winbase::RegisterBuiltinModule(
      L"User32.dll", {{"SetProcessDPIAware", reinterpret_cast<FARPROC>(&SetProcessDPIAware)}});
  winbase::RegisterBuiltinModule(
      L"Shcore.dll",
      {{"SetProcessDpiAwareness", reinterpret_cast<FARPROC>(&SetProcessDpiAwareness)}});
}
}  // namespace winbase_detail

namespace winbase {
std::vector<DpiAwarenessCall> DpiAwarenessCalls() { return g_calls.List(); }
void ClearDpiAwarenessCalls() { g_calls.Clear(); }
int ProcessDpiAwareness() { return g_awareness.load(); }
}  // namespace winbase

int MulDiv(int number, int numerator, int denominator) {
  if (denominator == 0) return -1;
  long long p = static_cast<long long>(number) * numerator;  // at most 2^62 in size
  long long d = denominator;
  // Moving the sign to p lets the rounding look at p alone.
  if (d < 0) {
    p = -p;
    d = -d;
  }
  // Halves round away from zero: 5/2 becomes (5+1)/2 = 3, and -5/2 becomes -3.
  long long q = (p >= 0 ? p + d / 2 : p - d / 2) / d;
  if (q > INT_MAX || q < INT_MIN) return -1;
  return static_cast<int>(q);
}
