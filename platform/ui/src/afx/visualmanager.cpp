// Check-box and radio-button glyphs: a light face with a grey edge, the mark
// in the text colour; pressed or highlighted faces tint, disabled ones grey.
#include "afxvisualmanager.h"

namespace {
// Draws check-box and radio-button glyphs with plain GDI calls on the caller's device context.
// Both drawing methods centre a fixed 13-pixel square in the rectangle they are given and take
// their colours from the same three helpers, so the two controls match in each state. The face and
// its edge go down first, the mark on top. Pens and brushes live for one call, so what the context
// held before is selected back before they are destroyed.
constexpr int kGlyph = 13;

// A 20 by 30 rectangle at the origin puts the glyph at x = 3, y = 8.
CRect GlyphRect(const CRect& r) {
  int x = r.left + (r.Width() - kGlyph) / 2, y = r.top + (r.Height() - kGlyph) / 2;
  return CRect(x, y, x + kGlyph, y + kGlyph);
}

// Disabled wins over pressed, and pressed over highlighted.
COLORREF Face(BOOL highlighted, BOOL pressed, BOOL enabled) {
  if (!enabled) return RGB(230, 230, 230);
  if (pressed) return RGB(204, 228, 247);
  if (highlighted) return RGB(229, 241, 251);
  return RGB(255, 255, 255);
}
COLORREF Edge(BOOL highlighted, BOOL enabled) {
  if (!enabled) return RGB(188, 188, 188);
  return highlighted ? RGB(0, 120, 215) : RGB(112, 112, 112);
}
COLORREF Mark(BOOL enabled) { return enabled ? RGB(32, 32, 32) : RGB(160, 160, 160); }
}  // namespace

CMFCVisualManager* CMFCVisualManager::GetInstance() {
  static CMFCVisualManager manager;
  return &manager;
}

void CMFCVisualManager::OnDrawCheckBox(CDC* dc, CRect rect, BOOL highlighted, int state,
                                       BOOL enabled, BOOL pressed) {
  if (!dc) return;
  CRect box = GlyphRect(rect);
  dc->FillSolidRect(&box, Face(highlighted, pressed, enabled));
  CBrush edge;
  edge.CreateSolidBrush(Edge(highlighted, enabled));
  dc->FrameRect(&box, &edge);
  // 2 is the mixed state, a 7-pixel block; values other than 1 and 2 leave the box empty.
  if (state == 2) {
    CRect mixed = box;
    mixed.DeflateRect(3, 3);
    dc->FillSolidRect(&mixed, Mark(enabled));
  } else if (state == 1) {
    // A tick two pixels thick: down from the left, then up to the right.
    CPen pen(PS_SOLID, 1, Mark(enabled));
    CPen* old = dc->SelectObject(&pen);
    for (int t = 0; t < 2; ++t) {
      dc->MoveTo(box.left + 3, box.top + 6 + t);
      dc->LineTo(box.left + 5, box.top + 8 + t);
      dc->LineTo(box.left + 10, box.top + 3 + t);
    }
    dc->SelectObject(old);
  }
}

void CMFCVisualManager::OnDrawRadioButton(CDC* dc, CRect rect, BOOL on, BOOL highlighted,
                                          BOOL pressed, BOOL enabled) {
  if (!dc) return;
  CRect box = GlyphRect(rect);
  CBrush face;
  face.CreateSolidBrush(Face(highlighted, pressed, enabled));
  CPen edge(PS_SOLID, 1, Edge(highlighted, enabled));
  CBrush* oldBrush = dc->SelectObject(&face);
  CPen* oldPen = dc->SelectObject(&edge);
  dc->Ellipse(&box);
  if (on) {
    CRect dot = box;
    dot.DeflateRect(4, 4);
    CBrush mark;
    mark.CreateSolidBrush(Mark(enabled));
    CPen markPen(PS_SOLID, 1, Mark(enabled));
    dc->SelectObject(&mark);
    dc->SelectObject(&markPen);
    dc->Ellipse(&dot);
    // mark and markPen end with this block and must not still be selected then.
    dc->SelectObject(&face);
    dc->SelectObject(&edge);
  }
  dc->SelectObject(oldBrush);
  dc->SelectObject(oldPen);
}
