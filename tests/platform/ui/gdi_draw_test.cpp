/*
 * Draws into small in-memory surfaces through GDI calls and checks the exact pixels, return values
 * and object counts that result. A typical test makes a Surface, which starts out white unless
 * given a colour, draws through its `dc` and reads back with At, Count or Picture. Other tests
 * draw into memory that the caller can also see, to check row order, stride and clipping. Pens,
 * brushes, fonts and bitmaps made here are selected, then swapped back out before they are
 * deleted, because a selected object refuses deletion and would upset the object counts.
 */
#include <vector>

#include "gdi/pixels_dc.h"
#include "gdi_fixture.h"

namespace {

const COLORREF kWhite = RGB(255, 255, 255), kBlack = RGB(0, 0, 0), kRed = RGB(255, 0, 0),
               kBlue = RGB(0, 0, 255);

// Pixels set to `c` inside the box [l, r) x [t, b), as a string of rows for
// readable failures.
std::string Picture(const Surface& s, int w, int h, COLORREF ink) {
  std::string out;
  for (int y = 0; y < h; ++y) {
    // Any colour other than `ink` prints as a dot, so a pixel drawn in the wrong colour looks the
    // same as one left alone.
    for (int x = 0; x < w; ++x) out += s.At(x, y) == ink ? '#' : '.';
    out += '\n';
  }
  return out;
}

// Each case draws on a fresh 7x6 surface, so what one selects into the DC does not reach the next.
// Only stock objects are selected, which need no clean-up, and cases that select no pen draw with
// the DC's default black one.
TEST(GdiDraw, RectangleAndLineEndPixels) {
  struct Case {
    const char* name;
    void (*draw)(HDC);
    const char* expected;
  };
  const Case cases[] = {
      {"rectangle with 1-px pen and hollow brush",
       [](HDC dc) {
         SelectObject(dc, GetStockObject(NULL_BRUSH));
         // Right and bottom are exclusive, so the outline runs over columns 1 to 5 and rows 1 to
         // 4.
         Rectangle(dc, 1, 1, 6, 5);
       },
       ".......\n"
       ".#####.\n"
       ".#...#.\n"
       ".#...#.\n"
       ".#####.\n"
       ".......\n"},
      {"rectangle without a pen fills one pixel less each way",
       [](HDC dc) {
         SelectObject(dc, GetStockObject(NULL_PEN));
         SelectObject(dc, GetStockObject(BLACK_BRUSH));
         // Without an outline the last column and row of that box are lost too: columns 1 to 4 and
         // rows 1 to 3 are filled.
         Rectangle(dc, 1, 1, 6, 5);
       },
       ".......\n"
       ".####..\n"
       ".####..\n"
       ".####..\n"
       ".......\n"
       ".......\n"},
      {"FillRect excludes right and bottom",
       [](HDC dc) {
         RECT r{1, 1, 6, 5};
         FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
       },
       ".......\n"
       ".#####.\n"
       ".#####.\n"
       ".#####.\n"
       ".#####.\n"
       ".......\n"},
      {"LineTo leaves out its end point, any direction",
       [](HDC dc) {
         MoveToEx(dc, 0, 0, nullptr);
         // Covers x 0 to 4; the end point (5, 0) stays white.
         LineTo(dc, 5, 0);
         MoveToEx(dc, 6, 5, nullptr);
         LineTo(dc, 6, 1);
         MoveToEx(dc, 0, 2, nullptr);
         // The diagonal sets (0, 2), (1, 3) and (2, 4) but not (3, 5).
         LineTo(dc, 3, 5);
       },
       "#####..\n"
       ".......\n"
       "#.....#\n"
       ".#....#\n"
       "..#...#\n"
       "......#\n"},
      {"Polyline leaves out only its last point",
       [](HDC dc) {
         POINT pts[] = {{1, 1}, {4, 1}, {4, 4}};
         // The corner (4, 1) is the end of the first segment, yet it is drawn because the second
         // segment starts there. Only (4, 4) has no segment after it.
         Polyline(dc, pts, 3);
       },
       ".......\n"
       ".####..\n"
       "....#..\n"
       "....#..\n"
       ".......\n"
       ".......\n"},
      {"Polygon outline closes and covers every vertex",
       [](HDC dc) {
         SelectObject(dc, GetStockObject(NULL_BRUSH));
         POINT pts[] = {{1, 1}, {4, 1}, {4, 4}, {1, 4}};
         // The closing edge from (1, 4) back to (1, 1) starts at the last vertex, so here no
         // corner is left out.
         Polygon(dc, pts, 4);
       },
       ".......\n"
       ".####..\n"
       ".#..#..\n"
       ".#..#..\n"
       ".####..\n"
       ".......\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Surface s(7, 6);
    c.draw(s.dc);
    EXPECT_EQ(Picture(s, 7, 6, kBlack), c.expected);
    LOOK_ON_FAILURE(s, "case");
  }
}

TEST(GdiDraw, HugeCoordinatesAreCutToTheSurface) {
  Surface s(8, 8);
  MoveToEx(s.dc, -2000000000, 3, nullptr);
  // The ends lie 4,000,000,000 apart, more than a 32-bit int can hold, so the line must be cut
  // without overflowing. What remains is row 3, 8 pixels wide.
  LineTo(s.dc, 2000000000, 3);
  EXPECT_EQ(s.Count(kBlack), 8);
  SetViewportOrgEx(s.dc, 1000, 0, nullptr);
  MoveToEx(s.dc, 2000000000, 2000000000, nullptr);
  LineTo(s.dc, -2000000000, -2000000000);
  EXPECT_EQ(s.At(5, 5), kBlack);
  SetViewportOrgEx(s.dc, 0, 0, nullptr);
  RECT r{-2000000000, -2000000000, 2000000000, 2000000000};
  EXPECT_TRUE(FillRect(s.dc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH))));
  // The rectangle is as wide as the line was long; cut to the surface it covers all 8 * 8 = 64
  // pixels.
  EXPECT_EQ(s.Count(kBlack), 64);
}

TEST(GdiDraw, WidePenAndEllipseStayInsideTheirBox) {
  Surface s(20, 20);
  HPEN pen = CreatePen(PS_SOLID, 1, kRed);
  HGDIOBJ oldPen = SelectObject(s.dc, pen);
  HBRUSH brush = CreateSolidBrush(kBlue);
  HGDIOBJ oldBrush = SelectObject(s.dc, brush);
  // The outline spans x 2 to 12 and y 3 to 13, with its centre at (7, 8), so the four probes below
  // sit where the axes meet the outline.
  Ellipse(s.dc, 2, 3, 13, 14);
  // The outline touches each side of [2, 13) x [3, 14) and nothing outside.
  EXPECT_EQ(s.At(7, 3), kRed);
  EXPECT_EQ(s.At(7, 13), kRed);
  EXPECT_EQ(s.At(2, 8), kRed);
  EXPECT_EQ(s.At(12, 8), kRed);
  EXPECT_EQ(s.At(7, 8), kBlue);
  // Row 14 and column 13 are the exclusive edges of the box, and column 1 is the one just left of
  // it.
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(s.At(i, 14), kWhite);
    EXPECT_EQ(s.At(13, i), kWhite);
    EXPECT_EQ(s.At(1, i), kWhite);
  }
  // The old objects go back first, since the DC would otherwise still hold the pen and brush about
  // to be deleted.
  SelectObject(s.dc, oldPen);
  SelectObject(s.dc, oldBrush);
  DeleteObject(pen);
  DeleteObject(brush);
  LOOK_ON_FAILURE(s, "ellipse");
}

TEST(GdiDraw, MixModesMaskAndRubberBand) {
  Surface s(10, 4, RGB(0x30, 0xF0, 0x0F));
  HPEN pen = CreatePen(PS_SOLID, 1, RGB(0xFF, 0x0F, 0xF0));
  HGDIOBJ old = SelectObject(s.dc, pen);
  // Highlighter: destination AND pen.
  SetROP2(s.dc, R2_MASKPEN);
  EXPECT_EQ(GetROP2(s.dc), R2_MASKPEN);
  MoveToEx(s.dc, 0, 0, nullptr);
  LineTo(s.dc, 10, 0);
  // By channel: 0x30 & 0xFF = 0x30, 0xF0 & 0x0F = 0 and 0x0F & 0xF0 = 0.
  EXPECT_EQ(s.At(3, 0), RGB(0x30, 0x00, 0x00));
  // Rubber band: the same line twice in NOT-XOR restores the picture.
  SetROP2(s.dc, R2_NOTXORPEN);
  for (int i = 0; i < 2; ++i) {
    MoveToEx(s.dc, 0, 2, nullptr);
    LineTo(s.dc, 10, 2);
    // The mode computes NOT (destination XOR pen). Green goes from 0xF0 to NOT 0xFF = 0x00, then
    // from 0x00 to NOT 0x0F = 0xF0, its first value. Row 2 is used because the mask above has
    // already changed row 0.
    EXPECT_EQ(s.At(4, 2), i == 0 ? RGB(0x30, 0x00, 0x00) : RGB(0x30, 0xF0, 0x0F));
  }
  SelectObject(s.dc, old);
  DeleteObject(pen);
}

TEST(GdiDraw, StretchNearestKeepsColoursHalftoneBlends) {
  Surface src(2, 1);
  SetPixel(src.dc, 0, 0, kBlack);
  for (int mode : {COLORONCOLOR, HALFTONE}) {
    Surface dst(16, 1);
    SetStretchBltMode(dst.dc, mode);
    EXPECT_EQ(GetStretchBltMode(dst.dc), mode);
    StretchBlt(dst.dc, 0, 0, 16, 1, src.dc, 0, 0, 2, 1, SRCCOPY);
    // Counts the pixels that kept one of the two source colours. Nearest sampling gives each
    // source pixel 8 of the 16 columns, while blending leaves greys around the middle, so the sum
    // falls short.
    int pure = dst.Count(kBlack) + dst.Count(kWhite);
    if (mode == COLORONCOLOR) {
      EXPECT_EQ(dst.Count(kBlack), 8);
      EXPECT_EQ(dst.Count(kWhite), 8);
    } else {
      EXPECT_LT(pure, 16) << "halftone gives in-between greys";
    }
  }
}

TEST(GdiDraw, BlitRasterOperationsAndOverlap) {
  Surface s(8, 2);
  SetPixel(s.dc, 0, 0, kRed);
  SetPixel(s.dc, 1, 0, kBlue);
  // An overlapping copy within one surface reads the pixels before writing.
  BitBlt(s.dc, 1, 0, 4, 1, s.dc, 0, 0, SRCCOPY);
  EXPECT_EQ(s.At(1, 0), kRed);
  // Row 0 was red, blue, white. Copying pixel by pixel from the left without a buffer would carry
  // red along and leave it here instead of blue.
  EXPECT_EQ(s.At(2, 0), kBlue);
  Surface src(8, 2, RGB(0x0F, 0xF0, 0x33));
  // The row is still white, and white AND source gives the source itself. The XOR below with the
  // same source then turns each channel to 0.
  BitBlt(s.dc, 0, 1, 8, 1, src.dc, 0, 0, SRCAND);
  EXPECT_EQ(s.At(5, 1), RGB(0x0F, 0xF0, 0x33));
  BitBlt(s.dc, 0, 1, 8, 1, src.dc, 0, 0, SRCINVERT);
  EXPECT_EQ(s.At(5, 1), kBlack);
  PatBlt(s.dc, 0, 1, 2, 1, WHITENESS);
  EXPECT_EQ(s.At(1, 1), kWhite);
  // The fill is 2 pixels wide and covers x 0 and 1, so x 2 keeps the black.
  EXPECT_EQ(s.At(2, 1), kBlack);
}

TEST(GdiDraw, TransparentBltKeysOutItsColour) {
  Surface src(4, 4, RGB(255, 0, 255));
  RECT mark{1, 1, 3, 3};
  HBRUSH b = CreateSolidBrush(kBlue);
  FillRect(src.dc, &mark, b);
  // FillRect takes the brush as an argument without leaving it selected, so it can be deleted
  // right away.
  DeleteObject(b);
  Surface dst(8, 8, kRed);
  TransparentBlt(dst.dc, 0, 0, 8, 8, src.dc, 0, 0, 4, 4, RGB(255, 0, 255));
  EXPECT_EQ(dst.Count(kBlue), 16);  // the 2x2 mark stretched twice
  // The other 64 - 16 = 48 pixels keep the red they had, because source pixels of the key colour
  // are not written. Together the two counts fill the surface, which leaves no room for blended
  // edges.
  EXPECT_EQ(dst.Count(kRed), 48);
  EXPECT_EQ(dst.Count(RGB(255, 0, 255)), 0);
  LOOK_ON_FAILURE(dst, "transparent");
}

TEST(GdiDraw, AlphaBlendOfPremultipliedSource) {
  Surface src(2, 1);
  // The words in `bits` are laid out 0xAARRGGBB, whereas a COLORREF has red in its lowest byte.
  src.bits[0] = 0x80800000;  // red at half coverage, premultiplied
  src.bits[1] = 0x00000000;  // fully transparent
  Surface dst(2, 1, kWhite);
  // A constant alpha of 255 leaves the alpha of each pixel as it is.
  BLENDFUNCTION bf{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  ASSERT_TRUE(AlphaBlend(dst.dc, 0, 0, 2, 1, src.dc, 0, 0, 2, 1, bf));
  COLORREF c = dst.At(0, 0);
  EXPECT_EQ(GetRValue(c), 255);
  // The source adds 0 and the white beneath keeps 255 - 128 = 127 parts of 255. Red gets 128 + 127
  // = 255. The tolerance of 1 allows for rounding.
  EXPECT_NEAR(GetGValue(c), 127, 1);
  EXPECT_NEAR(GetBValue(c), 127, 1);
  EXPECT_EQ(dst.At(1, 0), kWhite);
  // Constant alpha without per-pixel alpha: the source counts as opaque.
  bf = BLENDFUNCTION{AC_SRC_OVER, 0, 0, 0};
  AlphaBlend(dst.dc, 0, 0, 2, 1, src.dc, 0, 0, 2, 1, bf);
  // The constant alpha is now 0, so the source has no share and the white stays.
  EXPECT_EQ(dst.At(1, 0), kWhite);
  // A source rectangle outside the source is refused.
  EXPECT_FALSE(AlphaBlend(dst.dc, 0, 0, 2, 1, src.dc, 1, 0, 2, 1, bf));
}

TEST(GdiDraw, PlgBltQuarterTurnsLandTheMarkedPixel) {
  // A 4x3 source with a red pixel at its upper-left and blue at upper-right.
  Surface src(4, 3);
  SetPixel(src.dc, 0, 0, kRed);
  SetPixel(src.dc, 3, 0, kBlue);
  struct Turn {
    const char* name;
    POINT pts[3];  // upper-left, upper-right, lower-left of the source
    POINT red, blue;
  };
  // The points are corners of the area, not pixels, so a marked pixel can land one less than its
  // corner. Clockwise, the upper-left corner goes to (3, 0) and the red pixel fills the square to
  // its left, (2, 0).
  const Turn turns[] = {
      {"clockwise", {{3, 0}, {3, 4}, {0, 0}}, {2, 0}, {2, 3}},
      {"counter-clockwise", {{0, 4}, {0, 0}, {3, 4}}, {0, 3}, {0, 0}},
      {"half turn", {{4, 3}, {0, 3}, {4, 0}}, {3, 2}, {0, 2}},
  };
  for (const Turn& t : turns) {
    SCOPED_TRACE(t.name);
    Surface dst(6, 6, kBlack);
    ASSERT_TRUE(PlgBlt(dst.dc, t.pts, src.dc, 0, 0, 4, 3, nullptr, 0, 0));
    EXPECT_EQ(dst.At(t.red.x, t.red.y), kRed);
    EXPECT_EQ(dst.At(t.blue.x, t.blue.y), kBlue);
    EXPECT_EQ(dst.Count(kRed), 1);
    // The 4 * 3 = 12 source pixels less the red and the blue one. The target starts black, so a
    // gap or a pixel drawn twice would change the count.
    EXPECT_EQ(dst.Count(kWhite), 10);
    LOOK_ON_FAILURE(dst, "plg");
  }
}

TEST(GdiObjects, StaleHandlesAreRefusedAndTheCountReturns) {
  // Taken before anything is created, so that objects which already exist do not matter to the
  // comparisons.
  size_t start = winui::gdi::ObjectCount();
  HPEN pen = CreatePen(PS_SOLID, 2, kRed);
  HBRUSH brush = CreateSolidBrush(kBlue);
  EXPECT_EQ(winui::gdi::ObjectCount(), start + 2);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ oldPen = SelectObject(dc, pen);
  EXPECT_FALSE(DeleteObject(pen)) << "still selected";
  SelectObject(dc, oldPen);
  EXPECT_TRUE(DeleteObject(pen));
  EXPECT_FALSE(DeleteObject(pen));
  EXPECT_EQ(SelectObject(dc, pen), nullptr);
  LOGPEN lp;
  // The call fails and the result must be 0; `lp` is left without a value and is not read.
  EXPECT_EQ(GetObjectW(pen, sizeof lp, &lp), 0);
  // The freed slot is reused, under another handle.
  HPEN again = CreatePen(PS_SOLID, 1, kBlack);
  // If the new pen had the old handle's value, code still holding the stale handle would reach the
  // wrong object.
  EXPECT_NE(again, pen);
  EXPECT_EQ(GetObjectType(pen), 0u);
  EXPECT_EQ(GetObjectType(again), DWORD(OBJ_PEN));
  // A handle of one kind is not another kind.
  EXPECT_EQ(GetObjectType(reinterpret_cast<HGDIOBJ>(again)), DWORD(OBJ_PEN));
  // A pen passed off as a DC is refused, so the brush does not become selected and can be deleted
  // below.
  EXPECT_EQ(SelectObject(reinterpret_cast<HDC>(again), brush), nullptr);
  EXPECT_TRUE(DeleteObject(GetStockObject(BLACK_PEN)));  // stock objects stay
  EXPECT_EQ(GetObjectType(GetStockObject(BLACK_PEN)), DWORD(OBJ_PEN));
  DeleteObject(again);
  DeleteObject(brush);
  DeleteDC(dc);
  EXPECT_FALSE(DeleteDC(dc));
  EXPECT_EQ(winui::gdi::ObjectCount(), start);
}

TEST(GdiObjects, PaintCycleLeavesTheCountUnchanged) {
  size_t start = winui::gdi::ObjectCount();
  {
    // Lives in an inner block so that it is destroyed before the count is compared.
    Surface screen(40, 20);
    HDC mem = CreateCompatibleDC(screen.dc);
    HBITMAP bmp = CreateCompatibleBitmap(screen.dc, 40, 20);
    HGDIOBJ oldBmp = SelectObject(mem, bmp);
    BITMAP bm{};
    ASSERT_EQ(GetObjectW(GetCurrentObject(mem, OBJ_BITMAP), sizeof bm, &bm), int(sizeof bm));
    EXPECT_EQ(bm.bmWidth, 40);
    EXPECT_EQ(bm.bmHeight, 20);
    HFONT font = CreateFontW(18, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, FF_SWISS,
                             L"微软雅黑");
    HGDIOBJ oldFont = SelectObject(mem, font);
    RECT r{0, 0, 40, 20};
    DrawTextW(mem, L"ab", -1, &r, DT_SINGLELINE);
    BitBlt(screen.dc, 0, 0, 40, 20, mem, 0, 0, SRCCOPY);
    // Font and bitmap are swapped out before being deleted; while selected they would refuse to go
    // and the final count would be too high.
    SelectObject(mem, oldFont);
    SelectObject(mem, oldBmp);
    DeleteObject(font);
    DeleteObject(bmp);
    DeleteDC(mem);
  }
  EXPECT_EQ(winui::gdi::ObjectCount(), start);
}

TEST(GdiBitmaps, DibSectionsShareTheirMemory) {
  for (bool topDown : {true, false}) {
    SCOPED_TRACE(topDown ? "top-down" : "bottom-up");
    BITMAPINFO bi{};
    // A negative height asks for rows stored from the top down, a positive one for rows from the
    // bottom up.
    bi.bmiHeader = BITMAPINFOHEADER{
        sizeof(BITMAPINFOHEADER), 5, topDown ? -3 : 3, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    uint8_t* bits = nullptr;
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bmp =
        CreateDIBSection(dc, &bi, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits), nullptr, 0);
    ASSERT_TRUE(bmp && bits);
    HGDIOBJ old = SelectObject(dc, bmp);
    const int stride = 16;  // 5 * 3 rounded up to 4 bytes
    // Maps a picture row to its place in memory: bottom-up, row 0 starts at byte 32 and row 2 at
    // byte 0.
    auto row = [&](int y) { return bits + stride * (topDown ? y : 2 - y); };
    // The caller's writes are seen by GDI...
    row(0)[3 * 4 + 2] = 0xFF;  // red at (4, 0)
    EXPECT_EQ(GetPixel(dc, 4, 0), kRed);
    // ...and GDI's drawing lands in the caller's rows.
    SetPixel(dc, 1, 2, kBlue);
    // Pixels of 24 bits are stored blue, green, red, so for pure blue the first byte is 0xFF and
    // the third is 0.
    EXPECT_EQ(row(2)[3 * 1 + 0], 0xFF);
    EXPECT_EQ(row(2)[3 * 1 + 2], 0x00);
    // Drawing elsewhere keeps what the caller wrote meanwhile.
    row(1)[0] = 0x42;
    RECT right{3, 0, 5, 3};
    FillRect(dc, &right, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    EXPECT_EQ(row(1)[0], 0x42);
    // Byte 9 is the first of column 3, where the white fill begins; byte 0, checked above, is
    // outside it.
    EXPECT_EQ(row(1)[3 * 3], 0xFF);
    DIBSECTION ds{};
    ASSERT_EQ(GetObjectW(bmp, sizeof ds, &ds), int(sizeof ds));
    EXPECT_EQ(ds.dsBm.bmBitsPixel, 24);
    EXPECT_EQ(ds.dsBm.bmWidthBytes, stride);
    EXPECT_EQ(ds.dsBm.bmBits, bits);
    SelectObject(dc, old);
    // `bits` points into the section's own memory and must not be used after this.
    DeleteObject(bmp);
    DeleteDC(dc);
  }
}

TEST(GdiDC, ClipSaveRestoreAndViewport) {
  Surface s(10, 10);
  HBRUSH black = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  int saved = SaveDC(s.dc);
  EXPECT_EQ(IntersectClipRect(s.dc, 2, 2, 8, 8), SIMPLEREGION);
  // A hole in the middle cannot be described by one rectangle, hence the change from a simple to a
  // complex region.
  EXPECT_EQ(ExcludeClipRect(s.dc, 4, 4, 6, 6), COMPLEXREGION);
  RECT probe{4, 4, 6, 6};
  EXPECT_FALSE(RectVisible(s.dc, &probe));
  RECT all{0, 0, 10, 10};
  FillRect(s.dc, &all, black);
  // The 6x6 clip less its 2x2 hole, although the fill asked for all 100 pixels.
  EXPECT_EQ(s.Count(kBlack), 36 - 4);
  EXPECT_EQ(s.At(4, 4), kWhite);
  EXPECT_TRUE(RestoreDC(s.dc, saved));
  s.Fill(kWhite);
  EXPECT_EQ(s.Count(kBlack), 0);
  EXPECT_FALSE(RestoreDC(s.dc, saved)) << "already restored";
  // The viewport origin moves logical (0, 0).
  SetViewportOrgEx(s.dc, 3, 4, nullptr);
  SetPixel(s.dc, 1, 1, kRed);
  EXPECT_EQ(s.At(4, 5), kRed);
  EXPECT_EQ(GetPixel(s.dc, 1, 1), kRed);
  RECT box;
  GetClipBox(s.dc, &box);
  // The box comes back in logical coordinates: device 0 to 10 less the origin (3, 4) gives left 0
  // - 3 = -3 and bottom 10 - 4 = 6.
  EXPECT_EQ(box.left, -3);
  EXPECT_EQ(box.bottom, 6);
}

TEST(GdiDC, DrawsIntoAnOutsideBufferWithinItsClip) {
  // The DC draws straight into this memory, so the vector must outlive it and must not be resized
  // meanwhile.
  std::vector<uint32_t> pixels(12 * 8, 0xFF000000u);
  winui::gdi::PixelBuffer buf;
  buf.pixels = reinterpret_cast<uint8_t*>(pixels.data());
  buf.width = 12;
  buf.height = 8;
  buf.stride = 12 * 4;
  // The clip rectangles count from the buffer's corner, not from `origin`. They hold 4 * 4 = 16
  // and 2 * 2 = 4 pixels.
  buf.clip = {RECT{2, 1, 6, 5}, RECT{8, 1, 10, 3}};
  buf.origin = POINT{2, 1};  // a child whose client area starts at (2, 1)
  HDC dc = winui::gdi::CreateDCOverPixels(buf);
  ASSERT_NE(dc, nullptr);
  RECT r{0, 0, 100, 100};
  HBRUSH white = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  FillRect(dc, &r, white);
  int lit = 0;
  for (uint32_t p : pixels) lit += p == 0xFFFFFFFFu;
  EXPECT_EQ(lit, 16 + 4);
  EXPECT_EQ(pixels[1 * 12 + 2], 0xFFFFFFFFu);  // logical (0, 0)
  // Directly above logical (0, 0) and outside the clip, so it keeps its first value.
  EXPECT_EQ(pixels[0 * 12 + 2], 0xFF000000u);
  EXPECT_EQ(GetPixel(dc, 0, 0), kWhite);
  EXPECT_EQ(SelectObject(dc, CreateCompatibleBitmap(dc, 2, 2)), nullptr);
  EXPECT_TRUE(DeleteDC(dc));
  winui::gdi::PixelBuffer bad = buf;
  // A row of 12 pixels needs 48 bytes, so a stride of 3 cannot hold it and creation fails.
  bad.stride = 3;
  EXPECT_EQ(winui::gdi::CreateDCOverPixels(bad), nullptr);
}

TEST(GdiDC, PixelViewOfABottomUpDibStartsAtTheTopRow) {
  BITMAPINFO bi{};
  bi.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), 3, 2, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HDC dc = CreateCompatibleDC(nullptr);
  winui::gdi::PixelView view;
  EXPECT_FALSE(winui::gdi::ViewDCPixels(dc, &view)) << "only the 1x1 default bitmap";
  HBITMAP bmp = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(dc, bmp);
  SetPixel(dc, 2, 0, kRed);
  ASSERT_TRUE(winui::gdi::ViewDCPixels(dc, &view));
  EXPECT_EQ(view.width, 3);
  // The view points at the top row, which is last in memory, so stepping down one row means going
  // back 3 * 4 = 12 bytes.
  EXPECT_EQ(view.stride, -12);
  EXPECT_TRUE(view.hasAlpha);
  EXPECT_EQ(reinterpret_cast<const uint32_t*>(view.pixels)[2], 0xFFFF0000u);
  // The bottom row takes words 0 to 2 and the top row starts at word 3, so the red pixel is word
  // 5.
  EXPECT_EQ(static_cast<uint32_t*>(bits)[3 + 2], 0xFFFF0000u) << "the top row is last in memory";
  SelectObject(dc, old);
  DeleteObject(bmp);
  DeleteDC(dc);
}

TEST(GdiDraw, PatternBrushTilesFromTheBrushOrigin) {
  Surface pat(2, 2, kWhite);
  SetPixel(pat.dc, 0, 0, kBlack);
  HBRUSH b = CreatePatternBrush(pat.bmp);
  ASSERT_NE(b, nullptr);
  Surface s(4, 4);
  RECT r{0, 0, 4, 4};
  FillRect(s.dc, &r, b);
  EXPECT_EQ(s.At(0, 0), kBlack);
  EXPECT_EQ(s.At(2, 2), kBlack);
  EXPECT_EQ(s.At(1, 0), kWhite);
  // The 2x2 tile repeats twice each way from (0, 0), so its one black pixel appears at the four
  // places where x and y are both even.
  EXPECT_EQ(s.Count(kBlack), 4);
  DeleteObject(b);
}

}  // namespace

namespace {

TEST(GdiBitmaps, DIBitsRoundTripAndStretchDIBits) {
  Surface s(3, 2);
  SetPixel(s.dc, 0, 0, kRed);
  SetPixel(s.dc, 2, 1, kBlue);
  BITMAPINFO bi{};
  bi.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), 3, 2, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  uint32_t rows[6] = {};
  // Bottom-up: the first row in the buffer is the bottom of the picture.
  ASSERT_EQ(GetDIBits(s.dc, s.bmp, 0, 2, rows, &bi, DIB_RGB_COLORS), 2);
  // Words 0 to 2 are the bottom row, so the blue pixel at (2, 1) is word 2 and the red one at (0,
  // 0) is word 3. The mask drops the unused top byte.
  EXPECT_EQ(rows[2] & 0xFFFFFF, 0x0000FFu);
  EXPECT_EQ(rows[3] & 0xFFFFFF, 0xFF0000u);
  rows[4] = 0x00FF00;  // the middle of the top row turns green
  ASSERT_EQ(SetDIBits(s.dc, s.bmp, 0, 2, rows, &bi, DIB_RGB_COLORS), 2);
  EXPECT_EQ(s.At(1, 0), RGB(0, 255, 0));
  EXPECT_EQ(s.At(0, 0), kRed);

  // A 2x2 24-bit bottom-up picture stretched to 4x4.
  uint8_t pic[2 * 8] = {};
  pic[8 + 2] = 0xFF;  // buffer row 1 is the top row: red at its left
  Surface d(4, 4);
  // The header is reused with its height still 2. A row now has 2 * 3 = 6 bytes, padded to 8,
  // which is why the top row starts at `pic[8]`.
  bi.bmiHeader.biWidth = 2;
  bi.bmiHeader.biBitCount = 24;
  // The result counts source rows, 2, and not the 4 rows drawn.
  ASSERT_EQ(StretchDIBits(d.dc, 0, 0, 4, 4, 0, 0, 2, 2, pic, &bi, DIB_RGB_COLORS, SRCCOPY), 2);
  EXPECT_EQ(d.At(1, 1), kRed);
  EXPECT_EQ(d.At(2, 1), kBlack);
  // Each source pixel becomes a 2x2 block, so the single red one gives 4.
  EXPECT_EQ(d.Count(kRed), 4);
}

TEST(GdiDraw, StyledPensFramesAndInversion) {
  Surface s(16, 6);
  HPEN dot = CreatePen(PS_DOT, 1, kBlack);
  HGDIOBJ old = SelectObject(s.dc, dot);
  SetBkColor(s.dc, kBlue);
  MoveToEx(s.dc, 0, 0, nullptr);
  LineTo(s.dc, 12, 0);
  // The dotted pen draws 3 pixels and skips 3, and the line covers x 0 to 11, which makes two full
  // periods.
  EXPECT_EQ(Picture(s, 12, 1, kBlack), "###...###...\n");
  EXPECT_EQ(s.At(4, 0), kBlue) << "opaque mode fills the gaps";
  SetBkMode(s.dc, TRANSPARENT);
  MoveToEx(s.dc, 0, 1, nullptr);
  LineTo(s.dc, 12, 1);
  // Drawn on a row of its own, where the gaps now keep the white background.
  EXPECT_EQ(s.At(4, 1), kWhite);
  SelectObject(s.dc, old);
  DeleteObject(dot);

  RECT r{2, 2, 6, 6};
  FrameRect(s.dc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  EXPECT_EQ(s.At(2, 2), kBlack);
  EXPECT_EQ(s.At(5, 5), kBlack);
  EXPECT_EQ(s.At(3, 3), kWhite);
  // Exactly the inside of the frame, whose border is 1 pixel wide, so the border is not inverted.
  // Inverting twice brings the white back.
  RECT inv{3, 3, 5, 5};
  InvertRect(s.dc, &inv);
  EXPECT_EQ(s.At(3, 3), kBlack);
  InvertRect(s.dc, &inv);
  EXPECT_EQ(s.At(3, 3), kWhite);
}

}  // namespace
