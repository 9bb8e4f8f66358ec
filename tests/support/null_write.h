#pragma once
// A write through a null pointer that survives the optimiser: the pointer is
// read from a volatile variable, so the compiler cannot prove it null and drop
// the store (or the code after it) as undefined behaviour. The fault is an
// access violation at an instruction of the calling binary.
namespace testsupport {

inline volatile int* volatile g_nullTarget = nullptr;

__attribute__((noinline, no_sanitize("address", "undefined"))) inline void WriteThroughNull() {
  *g_nullTarget = 1;
}

}  // namespace testsupport
