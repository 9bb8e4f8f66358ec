// The binder of one deliverable's late imports, compiled into each
// deliverable that has them; its tables and trampolines are generated from the
// deliverable's own objects (cmake/LazyImportsGen.cmake). Everything here is
// private to the deliverable.
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "winbase/lazy_imports.h"

extern "C" {
extern const char* const talvenor_lazy_libs[];   // sonames, null-terminated
extern const char* const talvenor_lazy_names[];  // the functions called
extern const uint32_t talvenor_lazy_lib_of[];    // each function's library
extern const uint32_t talvenor_lazy_count;
extern void* talvenor_lazy_slots[];  // where each trampoline jumps
__attribute__((visibility("hidden"))) void talvenor_lazy_bind();
}

namespace {

[[noreturn]] void Fail(const char* what, const char* name) {
  std::fprintf(stderr, "cannot %s %s: %s\n", what, name, dlerror());
  std::abort();
}

void BindAll() {
  static std::once_flag once;
  std::call_once(once, [] {
    size_t libs = 0;
    while (talvenor_lazy_libs[libs]) ++libs;
    void* handles[16] = {};
    if (libs > sizeof(handles) / sizeof(handles[0])) Fail("open", "so many libraries");
    for (size_t i = 0; i < libs; ++i) {
      // Kept open for the life of the process, as a linked library would be.
      handles[i] = dlopen(talvenor_lazy_libs[i], RTLD_NOW | RTLD_LOCAL);
      if (!handles[i]) Fail("open", talvenor_lazy_libs[i]);
    }
    for (uint32_t i = 0; i < talvenor_lazy_count; ++i) {
      void* fn = dlsym(handles[talvenor_lazy_lib_of[i]], talvenor_lazy_names[i]);
      if (!fn) Fail("find", talvenor_lazy_names[i]);
      // One aligned pointer store: a thread that jumps through the slot now
      // reaches either the binder (and waits on the once flag) or the function.
      __atomic_store_n(&talvenor_lazy_slots[i], fn, __ATOMIC_RELEASE);
    }
  });
}

struct Register {
  Register() { winbase::RegisterLazyImports(BindAll); }
} g_register;

}  // namespace

// Reached from the trampolines' first call, with the caller's arguments saved.
void talvenor_lazy_bind() { BindAll(); }
