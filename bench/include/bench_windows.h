#pragma once
// What the window benchmarks share: their window classes, registered once per
// process, and a main that starts them on a fresh window system.
#include <benchmark/benchmark.h>

#include <set>
#include <string>

#include "winuser.h"

// Registers the class `name` with `proc` the first time it is asked for;
// returns `name`.
inline const wchar_t* BenchWindowClass(const wchar_t* name, WNDPROC proc) {
  static std::set<std::wstring> registered;
  if (registered.insert(name).second) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = proc;
    wc.lpszClassName = name;
    RegisterClassExW(&wc);
  }
  return name;
}

// The benchmarks' main, after test::Init (include winui/test.h).
#define WINDOW_BENCHMARK_MAIN()          \
  int main(int argc, char** argv) {      \
    test::Init();                        \
    benchmark::Initialize(&argc, argv);  \
    benchmark::RunSpecifiedBenchmarks(); \
    benchmark::Shutdown();               \
    return 0;                            \
  }
