#pragma once
// Libraries a deliverable opens only when it first calls into them.
//
// The media libraries (FFmpeg and the many libraries it links) are large: the
// dynamic loader would map and relocate them before the program's first line
// runs, though the login dialog needs none of them. A deliverable built with
// late imports (see cmake/LazyImports.cmake) calls them through trampolines
// that open them on the first call; it registers its binder here so the
// program can have every such library opened on a worker at a quiet moment.
#include "winbase/export.h"

namespace winbase {

// Opens a deliverable's late libraries and binds its trampolines; runs once,
// later calls wait for the first to finish. Aborts when a library or a
// function is missing: nothing could be called then.
using LazyImportBinder = void (*)();

// Called by each deliverable with late imports when it is loaded.
WINBASE_API void RegisterLazyImports(LazyImportBinder binder);

// Binds every registered deliverable's late imports on a worker thread of its
// own and returns at once; only the first call starts one. The first call into
// a library still being opened waits for it.
WINBASE_API void BindLazyImportsInBackground();

// Binds them all on the calling thread (tests, and callers about to need them).
WINBASE_API void BindLazyImports();

}  // namespace winbase
