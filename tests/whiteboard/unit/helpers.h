/*
 * Turns short argument lists into item records, finished items and memory surfaces. Record fills a
 * zeroed SITEM_DATA, Item hands it to an object from CreateItemByKind, and Pen goes on from Item
 * to add points; Text fills a CItemTextTag itself. The caller owns the item through its
 * unique_ptr. Surface wraps a CMemDC so that a test can draw on it and then count pixels by
 * colour.
 */
#pragma once
// Small builders shared by the whiteboard tests.
#include <cstring>
#include <memory>
#include <vector>

#include "items.h"
#include "mem_dc.h"

namespace drastelle::testing {

constexpr COLORREF kWhite = 0xFFFFFF;
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);

// A record as a board would store it: owner "gray", one id, an 800 x 600 board.
inline SITEM_DATA Record(int kind, RECT rect, COLORREF color = kRed, int lineWidth = 1) {
  SITEM_DATA r;
  // Clearing the whole struct, unused ids included, lets two records be compared byte for byte.
  std::memset(&r, 0, sizeof(r));
  std::strcpy(r.owner, "gray");
  r.ids[0] = 4711;
  r.idCount = 1;
  r.width = 800;
  r.height = 600;
  r.color = color;
  r.rect = rect;
  r.kind = kind;
  r.lineWidth = lineWidth;
  return r;
}

inline std::unique_ptr<CBaseItem> Item(int kind, RECT rect, COLORREF color = kRed,
                                       int lineWidth = 1) {
  // The factory takes an index into the kind table, so the first kind is 0.
  std::unique_ptr<CBaseItem> item(CreateItemByKind(kind - kKindFirst));
  item->SetRecord(Record(kind, rect, color, lineWidth));
  return item;
}

inline std::unique_ptr<CBaseItem> Pen(int kind, const std::vector<POINT>& pts,
                                      COLORREF color = kRed, int lineWidth = 1) {
  auto item = Item(kind, {0, 0, 0, 0}, color, lineWidth);
  // Flat form read by SetPoints: the count, then x and y in turn, so {1,1},{5,5} becomes 2, 1, 1,
  // 5, 5.
  std::vector<int32_t> raw{int32_t(pts.size())};
  for (const POINT& p : pts) raw.push_back(p.x), raw.push_back(p.y);
  RECT bounds;
  static_cast<CItemPen*>(item.get())->SetPoints(&bounds, raw.data());
  return item;
}

inline std::unique_ptr<CItemTextTag> Text(const std::u16string& text, RECT rect,
                                          COLORREF color = kBlue, int rotation = 1) {
  auto item = std::make_unique<CItemTextTag>();
  item->SetRecord(Record(kKindText, rect, color));
  item->m_text.length = int32_t(text.size());
  item->m_text.format = DT_LEFT | DT_TOP | DT_SINGLELINE;
  item->m_text.rotation = rotation;
  // Counts bytes, two to a char16_t, without a terminator; the text has to fit m_text.text.
  std::memcpy(item->m_text.text, text.data(), text.size() * 2);
  return item;
}

// A white surface of the given size at 0,0.
struct Surface {
  Surface(int w, int h, COLORREF colour = kWhite) { dc.Create(nullptr, colour, RECT{0, 0, w, h}); }
  COLORREF At(int x, int y) const { return ::GetPixel(dc.m_hDC, x, y); }
  // Pixels of the given colour inside the rectangle.
  int Count(COLORREF c, RECT r) const {
    int n = 0;
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x) n += At(x, y) == c;
    return n;
  }
  CMemDC dc;
};

}  // namespace drastelle::testing
