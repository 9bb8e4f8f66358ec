#pragma once
// Switches of the drawing layer that only test binaries reach (through the
// test seam); the shipped library exports none of them.
#include <cstddef>
#include <string>

#include "winui/resources.h"  // SetResourceFolder, which the program may call too

namespace winui::gdi {

// GDI objects alive now (pens, brushes, fonts, bitmaps, DCs), stock objects
// excluded. A paint cycle that frees what it made leaves it unchanged.
size_t ObjectCount();

// Fixed-metric text: every narrow character advances `narrow` pixels, every
// wide (CJK) one `wide`, lines are `height` pixels, whatever the font; glyphs
// are drawn as boxes. Measures are then exact in tests. Zero sizes switch
// back to real fonts.
struct FixedFont {
  int narrow = 0;
  int wide = 0;
  int height = 0;
};
void UseFixedFont(const FixedFont& f);

// The next `count` CreateDIBSection calls fail as they do when the system is
// out of memory for bitmaps.
void FailDibSections(int count);

}  // namespace winui::gdi
