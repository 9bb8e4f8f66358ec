#pragma once
// Positions of the layer's layouts: "x1,y1[,x2,y2]", each coordinate an
// optional kind character, an optional "-" and a number. Kinds: none (from
// the reference rectangle's left/top, or right/bottom with "-"), "[" and "{"
// (the previous sibling's right/bottom and left/top), "]" and "}" (the next
// sibling's left/top and right/bottom) and "@" (a size, x2 and y2 only).
#include "DuiObject.h"

namespace dui {

struct PosCoord {
  enum Kind : wchar_t {
    kAbs = 0,
    kPrevNear = L'[',
    kPrevFar = L'{',
    kNextNear = L']',
    kNextFar = L'}',
    kSize = L'@'
  };
  wchar_t kind = kAbs;
  int sign = 1;
  float value = 0;
  bool set = false;  // never given: resolves to 0
};

struct PosSpec {
  int count = 0;  // 0: no position; 2: x1, y1 only; 4: all
  PosCoord c[4];
};

// Parses `value` into `spec`. Any count but 2 and 4, an unreadable
// coordinate or "@" in x1 or y1 fails and leaves `spec` as it was. With two
// coordinates only x1 and y1 change; x2 and y2 keep their definition.
bool ParsePos(const SStringW& value, PosSpec* spec);

// Resolves a position over `ref`, with the previous and next siblings'
// rectangles (null: none, which gives the point (ref.left, ref.top) and
// (ref.right, ref.bottom)). With two coordinates x2 and y2 come from the
// spec's own (resolving to 0 when never set) unless `size` is given, which
// then makes the rectangle that size.
RECT ResolvePos(const PosSpec& spec, const RECT& ref, const RECT* prev, const RECT* next,
                const SIZE* size = nullptr);

}  // namespace dui
