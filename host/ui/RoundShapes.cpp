// Rounded shapes the owner-drawn windows paint with GDI+.
#include "RoundShapes.h"

using namespace Gdiplus;

namespace {

// Four quarter arcs in boxes 2·rx by 2·ry touching the corners, joined by the
// straight edges between them.
void AddRoundRectangle(GraphicsPath* path, int x, int y, int w, int h, int rx, int ry) {
  path->AddArc(x, y, 2 * rx, 2 * ry, 180.0f, 90.0f);
  path->AddLine(x + rx, y, x + w - rx, y);
  path->AddArc(x + w - 2 * rx, y, 2 * rx, 2 * ry, 270.0f, 90.0f);
  path->AddLine(x + w, y + ry, x + w, y + h - ry);
  path->AddArc(x + w - 2 * rx, y + h - 2 * ry, 2 * rx, 2 * ry, 0.0f, 90.0f);
  path->AddLine(x + w - rx, y + h, x + rx, y + h);
  path->AddArc(x, y + h - 2 * ry, 2 * rx, 2 * ry, 90.0f, 90.0f);
  path->AddLine(x, y + h - ry, x, y + ry);
  path->CloseFigure();
}

}  // namespace

void DrawRoundRectangle(HDC dc, int x, int y, int w, int h, int rx, int ry, Color colour,
                        float penWidth) {
  Graphics g(dc);
  g.SetSmoothingMode(SmoothingModeHighQuality);
  GraphicsPath path;
  AddRoundRectangle(&path, x, y, w, h, rx, ry);
  Pen pen(colour, penWidth);
  g.DrawPath(&pen, &path);
}

void FillRoundRectangle(HDC dc, int x, int y, int w, int h, int rx, int ry, Color colour) {
  Graphics g(dc);
  g.SetSmoothingMode(SmoothingModeHighQuality);
  GraphicsPath path;
  AddRoundRectangle(&path, x, y, w, h, rx, ry);
  SolidBrush brush(colour);
  g.FillPath(&brush, &path);
}

void FillRoundCorners(HDC dc, int x, int y, int w, int h, int rx, int ry, ARGB colour,
                      float /*unused*/) {
  FillRoundRectangle(dc, x, y, w, h, rx, ry, Color(colour));
}

void FillRoundCorners(Graphics* g, const RECT& rect, Color colour) {
  if (!g) return;
  g->SetSmoothingMode(SmoothingModeHighQuality);
  // One pixel more up and left and in size, radius 5: the corners of the
  // picture drawn in the rectangle are covered with the background.
  const int l = rect.left - 1, t = rect.top - 1;
  const int W = rect.right - rect.left + 1, H = rect.bottom - rect.top + 1;
  const int d = 10, r = 5;
  GraphicsPath path;
  path.StartFigure();
  path.AddArc(l, t, d, d, 180.0f, 90.0f);
  path.AddLine(l + r, t, l, t);
  path.AddLine(l, t, l, t + r);
  path.CloseFigure();
  path.StartFigure();
  path.AddArc(l + W - d, t, d, d, 270.0f, 90.0f);
  path.AddLine(l + W, t + r, l + W, t);
  path.AddLine(l + W, t, l + W - r, t);
  path.CloseFigure();
  path.StartFigure();
  path.AddArc(l + W - d, t + H - d, d, d, 0.0f, 90.0f);
  path.AddLine(l + W - r, t + H, l + W, t + H);
  path.AddLine(l + W, t + H, l + W, t + H - r);
  path.CloseFigure();
  path.StartFigure();
  path.AddArc(l, t + H - d, d, d, 90.0f, 90.0f);
  path.AddLine(l, t + H - r, l, t + H);
  path.AddLine(l, t + H, l + r, t + H);
  path.CloseFigure();
  SolidBrush brush(colour);
  g->FillPath(&brush, &path);
}
