/*
 * Declares how a program draws: it creates a pen, brush, font or bitmap, selects it into a device
 * context, draws through that context, puts the previous object back and then deletes its own. The
 * device context is the shared state, as colours, modes, origins, clip and current position set by
 * one call shape what later drawing calls do. Records such as LOGFONTW and BITMAPINFO carry the
 * descriptions from which objects are made. Pixels move between contexts through the blits, or to
 * and from plain memory through the DIB calls.
 */
#pragma once
// Device contexts, drawing objects, blits and text of the windowing platform,
// drawn with Cairo and Pango. Pixel rules are the classic ones: rectangles
// exclude their right and bottom edges, LineTo leaves out its end point and
// shapes are not antialiased. Object handles carry a generation, so a handle
// kept after DeleteObject is refused rather than reaching another object.
#include "windef.h"
#include "winrgn.h"

// ---- object kinds, stock objects ----
#define OBJ_PEN 1
// The numbers have gaps (4 and 9 are not defined here), so they are no dense index. Two of them
// stand for device contexts, 3 and 10, and a test for "is this a DC" has to accept both.
#define OBJ_BRUSH 2
#define OBJ_DC 3
#define OBJ_PAL 5
#define OBJ_FONT 6
#define OBJ_BITMAP 7
#define OBJ_REGION 8
#define OBJ_MEMDC 10

// Brushes, pens and fonts share one number space because GetStockObject takes a single int. A new
// entry must not reuse a number of another kind.
#define WHITE_BRUSH 0
#define LTGRAY_BRUSH 1
#define GRAY_BRUSH 2
#define DKGRAY_BRUSH 3
#define BLACK_BRUSH 4
#define NULL_BRUSH 5
#define HOLLOW_BRUSH NULL_BRUSH
#define WHITE_PEN 6
#define BLACK_PEN 7
#define NULL_PEN 8
#define OEM_FIXED_FONT 10
#define ANSI_FIXED_FONT 11
#define ANSI_VAR_FONT 12
#define SYSTEM_FONT 13
#define DEVICE_DEFAULT_FONT 14
#define SYSTEM_FIXED_FONT 16
#define DEFAULT_GUI_FONT 17
// These two stock objects have no fixed colour: they draw in the colour last given to the DC by
// SetDCBrushColor or SetDCPenColor, which saves creating an object for each colour.
#define DC_BRUSH 18
#define DC_PEN 19

// RGB() leaves the top byte zero, so no colour it builds can equal this value; white is
// 0x00FFFFFF.
#define CLR_INVALID 0xFFFFFFFFu
// This is not null, so a plain null test does not catch it. The cast through intptr_t widens -1 to
// pointer size before it becomes a handle.
#define HGDI_ERROR ((HGDIOBJ)(intptr_t)-1)

// ---- pens and brushes ----
#define PS_SOLID 0
#define PS_DASH 1
#define PS_DOT 2
#define PS_DASHDOT 3
#define PS_DASHDOTDOT 4
#define PS_NULL 5
#define PS_INSIDEFRAME 6
#define PS_STYLE_MASK 0x0000000F

#define BS_SOLID 0
#define BS_NULL 1
#define BS_HOLLOW BS_NULL
#define BS_HATCHED 2
#define BS_PATTERN 3

struct LOGPEN {
  UINT lopnStyle;
  // A POINT although a pen has one width: the width is in x, and y is not used.
  POINT lopnWidth;
  COLORREF lopnColor;
};

struct LOGBRUSH {
  UINT lbStyle;
  COLORREF lbColor;
  // The meaning depends on lbStyle: for BS_PATTERN it carries the bitmap handle, which is why the
  // field is as wide as a pointer.
  ULONG_PTR lbHatch;
};

// ---- bitmaps ----
#define BI_RGB 0
#define BI_BITFIELDS 3
#define DIB_RGB_COLORS 0

struct BITMAP {
  LONG bmType;
  LONG bmWidth;
  LONG bmHeight;
  // Bytes from one row to the next, padding included, so step through rows by this and not by
  // width times pixel size. A DIB row is padded to 4 bytes: 5 pixels at 24 bits take 15 bytes and
  // occupy 16.
  LONG bmWidthBytes;
  WORD bmPlanes;
  WORD bmBitsPixel;
  void* bmBits;
};
typedef BITMAP* LPBITMAP;

struct BITMAPINFOHEADER {
  DWORD biSize;
  LONG biWidth;
  LONG biHeight;
  WORD biPlanes;
  WORD biBitCount;
  DWORD biCompression;
  DWORD biSizeImage;
  LONG biXPelsPerMeter;
  LONG biYPelsPerMeter;
  DWORD biClrUsed;
  DWORD biClrImportant;
};
// Holds only while LONG and DWORD are 4 bytes and WORD is 2: 4 + 8 + 4 + 24 = 40. A LONG that
// followed a 64-bit `long` would break the layout bitmap files use.
static_assert(sizeof(BITMAPINFOHEADER) == 40, "file layout");

// Blue comes first, the reverse of COLORREF, whose low byte is red. RGB(255, 0, 0) is 0x000000FF;
// copied as it is into a little-endian pixel it would read as blue 255, so swap the channels when
// writing DIB memory.
struct RGBQUAD {
  BYTE rgbBlue;
  BYTE rgbGreen;
  BYTE rgbRed;
  BYTE rgbReserved;
};

struct BITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  // The first element of a tail whose length varies: a colour table, or three DWORD masks with
  // BI_BITFIELDS. The masks need 40 + 12 = 52 bytes, more than sizeof(BITMAPINFO), so such a
  // buffer must be allocated larger.
  RGBQUAD bmiColors[1];
};

struct DIBSECTION {
  BITMAP dsBm;
  BITMAPINFOHEADER dsBmih;
  DWORD dsBitfields[3];
  HANDLE dshSection;
  DWORD dsOffset;
};

// ---- fonts and text ----
#define LF_FACESIZE 32
#define FW_DONTCARE 0
#define FW_THIN 100
#define FW_LIGHT 300
#define FW_NORMAL 400
#define FW_MEDIUM 500
#define FW_SEMIBOLD 600
#define FW_BOLD 700
#define FW_HEAVY 900
#define ANSI_CHARSET 0
#define DEFAULT_CHARSET 1
#define GB2312_CHARSET 134
#define OUT_DEFAULT_PRECIS 0
#define CLIP_DEFAULT_PRECIS 0
#define DEFAULT_QUALITY 0
#define ANTIALIASED_QUALITY 4
#define CLEARTYPE_QUALITY 5
// The pitch uses the low bits and the FF_ family the high four, so both fit in one byte:
// VARIABLE_PITCH | FF_SWISS is 0x22.
#define DEFAULT_PITCH 0
#define FIXED_PITCH 1
#define VARIABLE_PITCH 2
#define FF_DONTCARE 0x00
#define FF_ROMAN 0x10
#define FF_SWISS 0x20
#define FF_MODERN 0x30

struct LOGFONTW {
  // By the Windows convention a negative value asks for a character height and a positive one for
  // a cell height, which includes internal leading. 9 points at 96 dots per inch is 9 * 96 / 72 =
  // 12, passed as -12.
  LONG lfHeight;
  LONG lfWidth;
  LONG lfEscapement;
  LONG lfOrientation;
  LONG lfWeight;
  BYTE lfItalic;
  BYTE lfUnderline;
  BYTE lfStrikeOut;
  BYTE lfCharSet;
  BYTE lfOutPrecision;
  BYTE lfClipPrecision;
  BYTE lfQuality;
  BYTE lfPitchAndFamily;
  // Room for 31 characters and the terminating zero. The record's size follows WCHAR: 28 + 64 = 92
  // bytes with two-byte characters, 28 + 128 = 156 with four-byte ones, so use sizeof and not a
  // number.
  WCHAR lfFaceName[LF_FACESIZE];
};
typedef LOGFONTW LOGFONT;
typedef LOGFONTW* LPLOGFONTW;

struct TEXTMETRICW {
  // Ascent plus descent. Internal leading is already inside it, while external leading is not and
  // is added by the caller for the distance between lines.
  LONG tmHeight;
  LONG tmAscent;
  LONG tmDescent;
  LONG tmInternalLeading;
  LONG tmExternalLeading;
  LONG tmAveCharWidth;
  LONG tmMaxCharWidth;
  LONG tmWeight;
  LONG tmOverhang;
  LONG tmDigitizedAspectX;
  LONG tmDigitizedAspectY;
  WCHAR tmFirstChar;
  WCHAR tmLastChar;
  WCHAR tmDefaultChar;
  WCHAR tmBreakChar;
  BYTE tmItalic;
  BYTE tmUnderlined;
  BYTE tmStruckOut;
  BYTE tmPitchAndFamily;
  BYTE tmCharSet;
};
typedef TEXTMETRICW TEXTMETRIC;

#define TRANSPARENT 1
#define OPAQUE 2

// These are not independent bits: TA_CENTER (6) contains TA_RIGHT (2), and TA_BASELINE (24)
// contains TA_BOTTOM (8). Compare the masked value, as in (align & 6) == TA_RIGHT, since a bare &
// TA_RIGHT is also true for centred text.
#define TA_LEFT 0
#define TA_RIGHT 2
#define TA_CENTER 6
#define TA_TOP 0
#define TA_BOTTOM 8
#define TA_BASELINE 24
#define TA_UPDATECP 1

// DT_TOP and DT_LEFT are zero, the absence of the other alignments, so they cannot be tested with
// &.
#define DT_TOP 0x00000000
#define DT_LEFT 0x00000000
#define DT_CENTER 0x00000001
#define DT_RIGHT 0x00000002
#define DT_VCENTER 0x00000004
#define DT_BOTTOM 0x00000008
#define DT_WORDBREAK 0x00000010
#define DT_SINGLELINE 0x00000020
#define DT_EXPANDTABS 0x00000040
#define DT_TABSTOP 0x00000080
#define DT_NOCLIP 0x00000100
#define DT_EXTERNALLEADING 0x00000200
// Measures instead of drawing: the rectangle passed in is changed to fit the text.
#define DT_CALCRECT 0x00000400
#define DT_NOPREFIX 0x00000800
#define DT_INTERNAL 0x00001000
#define DT_EDITCONTROL 0x00002000
#define DT_PATH_ELLIPSIS 0x00004000
#define DT_END_ELLIPSIS 0x00008000
#define DT_MODIFYSTRING 0x00010000
#define DT_RTLREADING 0x00020000
#define DT_WORD_ELLIPSIS 0x00040000
#define DT_NOFULLWIDTHCHARBREAK 0x00080000
#define DT_HIDEPREFIX 0x00100000
#define DT_PREFIXONLY 0x00200000

// ---- raster operations, modes ----
#define R2_BLACK 1
// Each code less one is a truth table, with the result for pen bit P and screen bit D at bit 2P +
// D. R2_COPYPEN is 13 - 1 = 1100 in binary, set exactly where P is 1; R2_XORPEN is 7 - 1 = 0110.
#define R2_NOTMERGEPEN 2
#define R2_MASKNOTPEN 3
#define R2_NOTCOPYPEN 4
#define R2_MASKPENNOT 5
#define R2_NOT 6
#define R2_XORPEN 7
#define R2_NOTMASKPEN 8
#define R2_MASKPEN 9
#define R2_NOTXORPEN 10
#define R2_NOP 11
#define R2_MERGENOTPEN 12
#define R2_COPYPEN 13
#define R2_MERGEPENNOT 14
#define R2_MERGEPEN 15
#define R2_WHITE 16

// Bits 16 to 23 are the truth table, with the result for pattern P, source S and destination D at
// bit 4P + 2S + D. SRCCOPY has 0xCC, set where S is 1, and PATCOPY has 0xF0, set where P is 1.
// PatBlt has no source, so it suits codes that do not depend on S, such as PATCOPY, PATINVERT and
// DSTINVERT.
#define SRCCOPY 0x00CC0020u
#define SRCPAINT 0x00EE0086u
#define SRCAND 0x008800C6u
#define SRCINVERT 0x00660046u
#define SRCERASE 0x00440328u
#define NOTSRCCOPY 0x00330008u
#define NOTSRCERASE 0x001100A6u
#define MERGECOPY 0x00C000CAu
#define MERGEPAINT 0x00BB0226u
#define PATCOPY 0x00F00021u
#define PATPAINT 0x00FB0A09u
#define PATINVERT 0x005A0049u
#define DSTINVERT 0x00550009u
#define BLACKNESS 0x00000042u
#define WHITENESS 0x00FF0062u
// This and NOMIRRORBITMAP are flags above the truth table, to be ORed into a code. SRCCOPY |
// CAPTUREBLT is 0x40CC0020, so mask them off before comparing with a plain code.
#define CAPTUREBLT 0x40000000u
#define NOMIRRORBITMAP 0x80000000u

#define BLACKONWHITE 1
#define WHITEONBLACK 2
#define COLORONCOLOR 3
#define HALFTONE 4
#define STRETCH_ANDSCANS BLACKONWHITE
#define STRETCH_DELETESCANS COLORONCOLOR
#define STRETCH_HALFTONE HALFTONE

// The two differ where an outline overlaps itself: the middle of a five-pointed star drawn in one
// stroke stays empty with ALTERNATE and is filled with WINDING.
#define ALTERNATE 1
#define WINDING 2

#define AD_COUNTERCLOCKWISE 1
#define AD_CLOCKWISE 2

// GetDeviceCaps indices.
#define HORZRES 8
#define VERTRES 10
#define BITSPIXEL 12
#define PLANES 14
#define LOGPIXELSX 88
#define LOGPIXELSY 90
// The vertical index comes first here, unlike HORZRES and VERTRES above.
#define DESKTOPVERTRES 117
#define DESKTOPHORZRES 118

// LoadImage.
#define IMAGE_BITMAP 0
#define IMAGE_ICON 1
#define IMAGE_CURSOR 2
#define LR_DEFAULTCOLOR 0x0000
#define LR_LOADFROMFILE 0x0010
#define LR_LOADTRANSPARENT 0x0020
#define LR_DEFAULTSIZE 0x0040
#define LR_LOADMAP3DCOLORS 0x1000
#define LR_CREATEDIBSECTION 0x2000
#define LR_SHARED 0x8000

// ---- objects ----
WINUI_API HGDIOBJ GetStockObject(int which);
// HGDIOBJ is a void pointer, so a handle of another kind, even a window, converts to it without a
// compiler error. Select the object out of its DC before deleting it.
WINUI_API BOOL DeleteObject(HGDIOBJ obj);
WINUI_API DWORD GetObjectType(HGDIOBJ obj);
WINUI_API int GetObjectW(HGDIOBJ obj, int size, void* out);
// Returns the object that was selected before. Keep it and select it back, or the caller's own
// object is still in use when it comes to be deleted.
WINUI_API HGDIOBJ SelectObject(HDC dc, HGDIOBJ obj);
WINUI_API HGDIOBJ GetCurrentObject(HDC dc, UINT type);

WINUI_API HPEN CreatePen(int style, int width, COLORREF color);
WINUI_API HPEN CreatePenIndirect(const LOGPEN* lp);
WINUI_API HBRUSH CreateSolidBrush(COLORREF color);
WINUI_API HBRUSH CreatePatternBrush(HBITMAP pattern);
WINUI_API HBRUSH CreateBrushIndirect(const LOGBRUSH* lb);
WINUI_API COLORREF SetDCBrushColor(HDC dc, COLORREF color);
WINUI_API COLORREF SetDCPenColor(HDC dc, COLORREF color);

WINUI_API HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height);
WINUI_API HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel,
                               const void* bits);
// 24 and 32 bits per pixel, BI_RGB; a positive height is bottom-up as on
// Windows. `bits` receives memory the caller may read and write directly;
// GDI calls on the bitmap see and keep those writes.
WINUI_API HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits,
                                   HANDLE section, DWORD offset);
// Call this before touching a DIB section's memory directly, so that drawing already asked for has
// reached the pixels.
WINUI_API BOOL GdiFlush();
WINUI_API LONG GetBitmapBits(HBITMAP bmp, LONG bytes, void* out);
// `start` and `lines` count scan lines, and the buffer must hold `lines` rows at the padded DIB
// row size, not the bare pixel width.
WINUI_API int GetDIBits(HDC dc, HBITMAP bmp, UINT start, UINT lines, void* bits, BITMAPINFO* info,
                        UINT usage);
WINUI_API int SetDIBits(HDC dc, HBITMAP bmp, UINT start, UINT lines, const void* bits,
                        const BITMAPINFO* info, UINT usage);

// The arguments follow the order of LOGFONTW's fields. Nearly all are integers, so two swapped
// ones still compile.
WINUI_API HFONT CreateFontW(int height, int width, int escapement, int orientation, int weight,
                            DWORD italic, DWORD underline, DWORD strikeOut, DWORD charSet,
                            DWORD outPrecision, DWORD clipPrecision, DWORD quality,
                            DWORD pitchAndFamily, LPCWSTR face);
WINUI_API HFONT CreateFontIndirectW(const LOGFONTW* lf);

// ---- device contexts ----
WINUI_API HDC CreateCompatibleDC(HDC dc);
WINUI_API BOOL DeleteDC(HDC dc);
WINUI_API int SaveDC(HDC dc);
// `saved` is the number SaveDC returned, or a negative count back from the latest, -1 being the
// last save. Going back to an earlier level also drops the saves made after it.
WINUI_API BOOL RestoreDC(HDC dc, int saved);
WINUI_API int GetDeviceCaps(HDC dc, int index);

WINUI_API COLORREF SetTextColor(HDC dc, COLORREF color);
WINUI_API COLORREF GetTextColor(HDC dc);
WINUI_API COLORREF SetBkColor(HDC dc, COLORREF color);
WINUI_API COLORREF GetBkColor(HDC dc);
WINUI_API int SetBkMode(HDC dc, int mode);
WINUI_API int GetBkMode(HDC dc);
WINUI_API int SetROP2(HDC dc, int rop2);
WINUI_API int GetROP2(HDC dc);
WINUI_API int SetStretchBltMode(HDC dc, int mode);
WINUI_API int GetStretchBltMode(HDC dc);
WINUI_API int SetPolyFillMode(HDC dc, int mode);
WINUI_API int GetPolyFillMode(HDC dc);
WINUI_API UINT SetTextAlign(HDC dc, UINT align);
WINUI_API UINT GetTextAlign(HDC dc);
WINUI_API int SetArcDirection(HDC dc, int dir);
WINUI_API BOOL SetBrushOrgEx(HDC dc, int x, int y, LPPOINT old);

// A device point is the logical point less the window origin plus the viewport origin. With
// viewport (10, 20) and window (3, 0), logical (5, 5) lands on (12, 25).
WINUI_API BOOL SetViewportOrgEx(HDC dc, int x, int y, LPPOINT old);
WINUI_API BOOL OffsetViewportOrgEx(HDC dc, int dx, int dy, LPPOINT old);
WINUI_API BOOL GetViewportOrgEx(HDC dc, LPPOINT out);
WINUI_API BOOL SetWindowOrgEx(HDC dc, int x, int y, LPPOINT old);
WINUI_API BOOL GetWindowOrgEx(HDC dc, LPPOINT out);
WINUI_API BOOL LPtoDP(HDC dc, LPPOINT pts, int count);
WINUI_API BOOL DPtoLP(HDC dc, LPPOINT pts, int count);

// Clipping. The clip is kept as a list of device rectangles.
WINUI_API int IntersectClipRect(HDC dc, int left, int top, int right, int bottom);
// Like IntersectClipRect, this can only shrink the clip. To widen it again, restore a saved DC or
// select another clip region.
WINUI_API int ExcludeClipRect(HDC dc, int left, int top, int right, int bottom);
WINUI_API int GetClipBox(HDC dc, LPRECT out);
WINUI_API BOOL RectVisible(HDC dc, const RECT* r);
WINUI_API BOOL PtVisible(HDC dc, int x, int y);
// Clip regions are in device units from the DC's corner; a null region with
// RGN_COPY removes the clip. SelectObject with a region does the same as
// SelectClipRgn. GetClipRgn answers 1 with a copy, 0 when there is no clip.
WINUI_API int SelectClipRgn(HDC dc, HRGN rgn);
WINUI_API int ExtSelectClipRgn(HDC dc, HRGN rgn, int mode);
// The handle is passed by value, so the function cannot hand back a new region: `rgn` must be one
// the caller has already created.
WINUI_API int GetClipRgn(HDC dc, HRGN rgn);
// Region fills, in logical coordinates. FrameRgn paints the band of w x h
// pixels inside the region's edge.
WINUI_API BOOL FillRgn(HDC dc, HRGN rgn, HBRUSH brush);
WINUI_API BOOL PaintRgn(HDC dc, HRGN rgn);
WINUI_API BOOL FrameRgn(HDC dc, HRGN rgn, HBRUSH brush, int w, int h);
WINUI_API BOOL InvertRgn(HDC dc, HRGN rgn);

// ---- drawing ----
WINUI_API int FillRect(HDC dc, const RECT* r, HBRUSH brush);
WINUI_API int FrameRect(HDC dc, const RECT* r, HBRUSH brush);
WINUI_API BOOL InvertRect(HDC dc, const RECT* r);
// Outlines with the selected pen and fills with the selected brush, where FillRect uses the brush
// it is given. Select NULL_BRUSH for an outline alone or NULL_PEN for a fill alone.
WINUI_API BOOL Rectangle(HDC dc, int left, int top, int right, int bottom);
WINUI_API BOOL RoundRect(HDC dc, int left, int top, int right, int bottom, int width, int height);
WINUI_API BOOL Ellipse(HDC dc, int left, int top, int right, int bottom);
// The start and end points only give directions from the centre of the ellipse and need not lie on
// it. SetArcDirection decides which of the two parts between them is drawn.
WINUI_API BOOL Arc(HDC dc, int left, int top, int right, int bottom, int xStart, int yStart,
                   int xEnd, int yEnd);
WINUI_API BOOL Pie(HDC dc, int left, int top, int right, int bottom, int xStart, int yStart,
                   int xEnd, int yEnd);
WINUI_API BOOL Polygon(HDC dc, const POINT* pts, int count);
WINUI_API BOOL Polyline(HDC dc, const POINT* pts, int count);
// Starts at the current position and moves it to the last point; Polyline neither uses nor moves
// it.
WINUI_API BOOL PolylineTo(HDC dc, const POINT* pts, DWORD count);
WINUI_API BOOL MoveToEx(HDC dc, int x, int y, LPPOINT old);
// From (0, 0) to (3, 0) this paints x = 0, 1 and 2, and the current position becomes (3, 0), so
// chained lines do not paint a joint twice.
WINUI_API BOOL LineTo(HDC dc, int x, int y);
WINUI_API BOOL GetCurrentPositionEx(HDC dc, LPPOINT out);
WINUI_API COLORREF SetPixel(HDC dc, int x, int y, COLORREF color);
WINUI_API BOOL SetPixelV(HDC dc, int x, int y, COLORREF color);
WINUI_API COLORREF GetPixel(HDC dc, int x, int y);

// ---- blits ----
WINUI_API BOOL PatBlt(HDC dc, int x, int y, int w, int h, DWORD rop);
WINUI_API BOOL BitBlt(HDC dst, int x, int y, int w, int h, HDC src, int xs, int ys, DWORD rop);
// When the sizes differ, the stretch mode of the destination DC, not the source's, decides how
// pixels are dropped or merged.
WINUI_API BOOL StretchBlt(HDC dst, int x, int y, int w, int h, HDC src, int xs, int ys, int ws,
                          int hs, DWORD rop);
WINUI_API BOOL TransparentBlt(HDC dst, int x, int y, int w, int h, HDC src, int xs, int ys, int ws,
                              int hs, UINT transparent);
// The source holds premultiplied pixels when AC_SRC_ALPHA is set.
WINUI_API BOOL AlphaBlend(HDC dst, int x, int y, int w, int h, HDC src, int xs, int ys, int ws,
                          int hs, BLENDFUNCTION blend);
// pts[0], pts[1], pts[2]: where the source's upper-left, upper-right and
// lower-left corners land. A mask bitmap is not supported and fails.
WINUI_API BOOL PlgBlt(HDC dst, const POINT* pts, HDC src, int xs, int ys, int w, int h,
                      HBITMAP mask, int xMask, int yMask);
WINUI_API int StretchDIBits(HDC dc, int x, int y, int w, int h, int xs, int ys, int ws, int hs,
                            const void* bits, const BITMAPINFO* info, UINT usage, DWORD rop);

// ---- text ----
WINUI_API BOOL TextOutW(HDC dc, int x, int y, LPCWSTR text, int count);
WINUI_API BOOL TextOutA(HDC dc, int x, int y, LPCSTR text, int count);
// `dx`, when given, holds the advance of each character and needs `count` entries. ETO_OPAQUE
// fills `r` with the background colour whatever the background mode.
WINUI_API BOOL ExtTextOutW(HDC dc, int x, int y, UINT options, const RECT* r, LPCWSTR text,
                           UINT count, const INT* dx);
#define ETO_OPAQUE 0x0002
#define ETO_CLIPPED 0x0004
WINUI_API int DrawTextW(HDC dc, LPCWSTR text, int count, LPRECT r, UINT format);
WINUI_API int DrawTextA(HDC dc, LPCSTR text, int count, LPRECT r, UINT format);
WINUI_API BOOL GetTextExtentPoint32W(HDC dc, LPCWSTR text, int count, LPSIZE out);
WINUI_API BOOL GetTextExtentPoint32A(HDC dc, LPCSTR text, int count, LPSIZE out);
WINUI_API BOOL GetTextMetricsW(HDC dc, TEXTMETRICW* out);
WINUI_API int GetTextFaceW(HDC dc, int count, LPWSTR out);

// ---- images from the program's resources ----
// Resource ids map to files under the program folder's "res": bitmaps to
// res/bitmap/<id>.png (or .bmp), icons to res/icon/<id>.png.
WINUI_API HANDLE LoadImageW(HINSTANCE inst, LPCWSTR name, UINT type, int cx, int cy, UINT flags);
WINUI_API HANDLE LoadImageA(HINSTANCE inst, LPCSTR name, UINT type, int cx, int cy, UINT flags);
WINUI_API HBITMAP LoadBitmapW(HINSTANCE inst, LPCWSTR name);
WINUI_API HICON LoadIconW(HINSTANCE inst, LPCWSTR name);
WINUI_API BOOL DestroyIcon(HICON icon);
// Icons are kept as 32-bit bitmaps with straight alpha.
struct ICONINFO {
  // HCURSOR is the same type as HICON, so this field is what tells the two apart; the hotspot
  // matters for a cursor.
  BOOL fIcon;
  DWORD xHotspot;
  DWORD yHotspot;
  HBITMAP hbmMask;
  HBITMAP hbmColor;
};
WINUI_API BOOL GetIconInfo(HICON icon, ICONINFO* out);
#define DI_NORMAL 0x0003
WINUI_API BOOL DrawIconEx(HDC dc, int x, int y, HICON icon, int cx, int cy, UINT step,
                          HBRUSH flicker, UINT flags);
WINUI_API BOOL DrawIcon(HDC dc, int x, int y, HICON icon);

// The plain names always mean the wide versions; there is no switch to the A ones. Being macros,
// they also rename unrelated members called GetObject or DrawText wherever this header is
// included, so a class declared without it and used with it no longer matches.
#define GetObject GetObjectW
#define CreateFont CreateFontW
#define CreateFontIndirect CreateFontIndirectW
#define TextOut TextOutW
#define ExtTextOut ExtTextOutW
#define DrawText DrawTextW
#define GetTextExtentPoint32 GetTextExtentPoint32W
#define GetTextMetrics GetTextMetricsW
#define GetTextFace GetTextFaceW
#define LoadImage LoadImageW
#define LoadBitmap LoadBitmapW
#define LoadIcon LoadIconW
