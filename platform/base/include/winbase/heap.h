#pragma once
// The process heap of a windowed program.
#include "winbase/export.h"

namespace winbase {

// Readies the heap for a program about to make its windows: the next tens of
// megabytes the heap hands out lie in memory the kernel may back with huge
// pages, and blocks up to 32 MB come from the heap (whose pages the next
// block reuses) rather than from fresh mappings. A window, picture or font
// cache touches much fresh memory at once; taken 4 KB at a time, each first
// touch is a page fault, which costs tens of microseconds on a virtual
// machine. Call it once, early, on the main thread; later calls do nothing.
// Does nothing where the heap is not the C library's (sanitizer builds) or
// the kernel has no transparent huge pages.
WINBASE_API void PrepareProgramHeap();

}  // namespace winbase
