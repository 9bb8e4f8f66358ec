#pragma once
// The text engine's start, ahead of the first text.
#include "winui_export.h"

namespace winui {

// Readies the text engine: the font configuration (every configuration file
// parsed, every font cache loaded), the font map and its context, and the
// match of the program's interface face. The first text drawn then finds
// them made. Safe on any thread; a program calls it on a worker as it starts.
WINUI_API void WarmTextEngine();

}  // namespace winui
