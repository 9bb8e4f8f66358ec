#pragma once
// Extensions of the framework: the rectangle tracker lives with the windows.
#include "afxwin.h"
