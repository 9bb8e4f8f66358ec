#pragma once
#include "afxwin.h"

namespace drastelle {

// Loads a cursor file of the library, "res/cursor/<name>" beside the program:
// the current folder is whatever the host happens to run in. Null when the
// file is missing or malformed; the caller destroys it.
HCURSOR LoadBoardCursor(const char* name);

}  // namespace drastelle
