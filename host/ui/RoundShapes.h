#pragma once
// Rounded shapes the owner-drawn windows paint with GDI+, antialiased.
#include "gdiplus.h"
#include "windef.h"

// Outlines the rounded rectangle (corner radii rx, ry) with a pen of the colour
// and width.
void DrawRoundRectangle(HDC dc, int x, int y, int w, int h, int rx, int ry, Gdiplus::Color colour,
                        float penWidth);
// Fills the rounded rectangle with the colour.
void FillRoundRectangle(HDC dc, int x, int y, int w, int h, int rx, int ry, Gdiplus::Color colour);
// The same fill, in the argument order the live-video panes use (the last
// argument is not used).
void FillRoundCorners(HDC dc, int x, int y, int w, int h, int rx, int ry, Gdiplus::ARGB colour,
                      float unused);
// Paints the four corner pieces outside a rounded rectangle of radius 5 over
// the rectangle grown by one pixel up and left, so a picture drawn in it looks
// rounded on a background of the colour.
void FillRoundCorners(Gdiplus::Graphics* g, const RECT& rect, Gdiplus::Color colour);
