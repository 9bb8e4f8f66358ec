#pragma once
// Work handed to the thread of a window: the closure runs there, in the order
// of the messages posted to that window. Used where a callback of the service
// library (on one of its threads) must act on state that belongs to the GUI
// thread: the closure holds copies of what it needs.
#include <functional>

#include "windef.h"

// FALSE when the window is gone: the closure is destroyed at once, unrun.
// When the window goes before the closure ran, the closure is destroyed
// unrun with it, so whatever it holds is freed on every path.
BOOL PostCall(HWND hwnd, std::function<void()> fn);
