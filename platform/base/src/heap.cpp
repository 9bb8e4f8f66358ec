#include "winbase/heap.h"

#include <malloc.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <mutex>
#include <string>

namespace winbase {
namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kLibcHeap = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
constexpr bool kLibcHeap = false;
#else
constexpr bool kLibcHeap = true;
#endif
#else
constexpr bool kLibcHeap = true;
#endif

// Blocks up to this size come from the heap; the heap keeps up to twice
// that free at its top instead of giving it back at once (the C library's
// own ceiling for both once big blocks come and go).
constexpr size_t kMapThreshold = size_t(32) << 20;
constexpr size_t kKeepAtTop = 2 * kMapThreshold;
// What is reserved and advised now: below kKeepAtTop, so freeing it keeps it.
constexpr size_t kBlock = size_t(16) << 20;
constexpr int kBlocks = 3;

// The huge page size when the kernel gives huge pages to memory that asks
// for them; 0 otherwise.
size_t HugePageSize() {
  std::ifstream mode("/sys/kernel/mm/transparent_hugepage/enabled");
  std::string line;
  if (!std::getline(mode, line) || line.find("[never]") != std::string::npos) return 0;
  std::ifstream size("/sys/kernel/mm/transparent_hugepage/hpage_pmd_size");
  size_t bytes = 0;
  if (!(size >> bytes) || bytes == 0 || (bytes & (bytes - 1)) != 0) return 0;
  return bytes;
}

void Prepare() {
  if (!kLibcHeap) return;
  const size_t huge = HugePageSize();
  if (huge == 0) return;
  mallopt(M_MMAP_THRESHOLD, int(kMapThreshold));
  mallopt(M_TRIM_THRESHOLD, int(kKeepAtTop));
  // Blocks taken one after the other from the heap's top grow it in one
  // stretch; given back, they are the top again, which the next blocks are
  // carved from.
  void* blocks[kBlocks] = {};
  uintptr_t lo = UINTPTR_MAX, hi = 0;
  for (void*& b : blocks) {
    b = malloc(kBlock);
    if (!b) break;
    lo = std::min(lo, uintptr_t(b));
    hi = std::max(hi, uintptr_t(b) + kBlock);
  }
  const uintptr_t from = (lo + huge - 1) & ~(huge - 1), to = hi & ~(huge - 1);
  if (hi > lo && hi - lo < 2 * kBlocks * kBlock && to > from)
    madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
  for (void* b : blocks) free(b);
}

}  // namespace

void PrepareProgramHeap() {
  static std::once_flag once;
  std::call_once(once, Prepare);
}

}  // namespace winbase
