#pragma once
// Hooks of the drawing layer for tests and the test harness.
#include <string>

#include "winui_export.h"

namespace winui::gdi {

// GDI objects alive now (pens, brushes, fonts, bitmaps, DCs), stock objects
// excluded. A paint cycle that frees what it made leaves it unchanged.
WINUI_API size_t ObjectCount();

// Fixed-metric text: every narrow character advances `narrow` pixels, every
// wide (CJK) one `wide`, lines are `height` pixels, whatever the font; glyphs
// are drawn as boxes. Measures are then exact in tests. Zero sizes switch
// back to real fonts.
struct FixedFont {
  int narrow = 0;
  int wide = 0;
  int height = 0;
};
WINUI_API void UseFixedFont(const FixedFont& f);

// The folder that holds "bitmap/<id>.png", "icon/<id>.png"; by default the
// program folder's "res".
WINUI_API void SetResourceFolder(const std::string& folder);

}  // namespace winui::gdi
