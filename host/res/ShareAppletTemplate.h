#pragma once
// The screen-sharing applet's resources: its dialog (379) and the colour
// menu of its colour button (532).
#include "afxwin.h"

// Registers both; later calls do nothing.
void RegisterShareAppletTemplates();
