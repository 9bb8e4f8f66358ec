#pragma once
// Templates of the live video's own windows: the connecting overlay (445)
// and the volume popup (600). Both windows size and fill themselves.
#include "afxwin.h"

// Registers both templates; later calls do nothing.
void RegisterLiveDialogTemplates();
