/*
 * Reads position strings into up to four coordinates and turns them into rectangles. ParsePos cuts
 * the text at commas and collects what ParseCoord reads in a local array, so a failed parse leaves
 * the caller's spec alone. ResolvePos later places the stored spec against the reference and
 * sibling rectangles, left and top first because a size is measured from them.
 */
#include "DuiPos.h"

#include <cwchar>
#include <cwctype>

namespace dui {

namespace {

SStringW Trim(const SStringW& s) {
  size_t b = 0, e = s.size();
  while (b < e && std::iswspace(s[b])) ++b;
  while (e > b && std::iswspace(s[e - 1])) --e;
  return s.substr(b, e - b);
}

bool ParseCoord(const SStringW& text, PosCoord* out) {
  SStringW t = Trim(text);
  PosCoord c;
  size_t i = 0;
  // wcschr also matches the terminator, so the extra test keeps an embedded null from passing as a
  // kind.
  if (i < t.size() && wcschr(L"[]{}@", t[i]) && t[i]) c.kind = t[i++];
  if (i < t.size() && t[i] == L'-') {
    c.sign = -1;
    ++i;
  }
  if (i >= t.size()) return false;
  const wchar_t* start = t.c_str() + i;
  wchar_t* end = nullptr;
  double v = std::wcstod(start, &end);
  // Text after the number fails, as does a second minus sign. The negated test also turns away
  // NaN, and the upper bound keeps the later cast to int in range.
  if (end == start || *end != 0 || !(v >= 0 && v < 1e6)) return false;
  c.value = float(v);
  c.set = true;
  *out = c;
  return true;
}

}  // namespace

bool ParsePos(const SStringW& value, PosSpec* spec) {
  PosCoord parsed[4];
  int n = 0;
  size_t pos = 0;
  while (true) {
    size_t comma = value.find(L',', pos);
    if (n == 4) return false;
    if (!ParseCoord(value.substr(pos, comma == SStringW::npos ? SStringW::npos : comma - pos),
                    &parsed[n]))
      return false;
    ++n;
    if (comma == SStringW::npos) break;
    pos = comma + 1;
  }
  if (n != 2 && n != 4) return false;
  if (parsed[0].kind == PosCoord::kSize || parsed[1].kind == PosCoord::kSize) return false;
  for (int i = 0; i < n; ++i) spec->c[i] = parsed[i];
  // A spec that had four coordinates stays at four: "10,20" over "0,0,@50,@30" still gives a 50 by
  // 30 rectangle, now at (10, 20).
  spec->count = n == 4 ? 4 : (spec->count == 4 ? 4 : 2);
  return true;
}

RECT ResolvePos(const PosSpec& spec, const RECT& ref, const RECT* prev, const RECT* next,
                const SIZE* size) {
  RECT p = prev ? *prev : RECT{ref.left, ref.top, ref.left, ref.top};
  RECT nx = next ? *next : RECT{ref.right, ref.bottom, ref.right, ref.bottom};
  auto resolve = [&](const PosCoord& c, bool horz, int origin) -> int {
    if (!c.set) return 0;
    int n = int(c.value);
    int s = c.sign;
    switch (c.kind) {
      case PosCoord::kPrevNear:
        return (horz ? p.right : p.bottom) + s * n;
      case PosCoord::kPrevFar:
        return (horz ? p.left : p.top) + s * n;
      case PosCoord::kNextNear:
        return (horz ? nx.left : nx.top) + s * n;
      case PosCoord::kNextFar:
        return (horz ? nx.right : nx.bottom) + s * n;
      case PosCoord::kSize:
        return origin + n;
      default:
        // The sign is kept apart from the value, so "-0" means the right or bottom edge itself.
        // With ref.right at 200, "-10" gives 190.
        if (s < 0) return (horz ? ref.right : ref.bottom) - n;
        return (horz ? ref.left : ref.top) + n;
    }
  };
  RECT r{};
  if (spec.count == 0) return r;
  r.left = resolve(spec.c[0], true, 0);
  r.top = resolve(spec.c[1], false, 0);
  if (spec.count == 2 && size) {
    r.right = r.left + size->cx;
    r.bottom = r.top + size->cy;
    return r;
  }
  r.right = resolve(spec.c[2], true, r.left);
  r.bottom = resolve(spec.c[3], false, r.top);
  return r;
}

}  // namespace dui
