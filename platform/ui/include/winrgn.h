#pragma once
// Regions: sets of pixels kept as y-banded lists of disjoint rectangles. They
// shape windows (SetWindowRgn) and take part in hit testing and composition.
#include "windef.h"

#define ERROR 0
#define NULLREGION 1
#define SIMPLEREGION 2
#define COMPLEXREGION 3
#define RGN_ERROR ERROR

#define RGN_AND 1
#define RGN_OR 2
#define RGN_XOR 3
#define RGN_DIFF 4
#define RGN_COPY 5

WINUI_API HRGN CreateRectRgn(int left, int top, int right, int bottom);
WINUI_API HRGN CreateRectRgnIndirect(const RECT* r);
// Rounded corners of an ellipse w x h, as the classic region call draws them.
WINUI_API HRGN CreateRoundRectRgn(int left, int top, int right, int bottom, int w, int h);
WINUI_API HRGN CreateEllipticRgn(int left, int top, int right, int bottom);
WINUI_API int CombineRgn(HRGN dst, HRGN a, HRGN b, int mode);
WINUI_API BOOL PtInRegion(HRGN rgn, int x, int y);
WINUI_API BOOL RectInRegion(HRGN rgn, const RECT* r);
WINUI_API int GetRgnBox(HRGN rgn, LPRECT r);
WINUI_API int OffsetRgn(HRGN rgn, int dx, int dy);
WINUI_API BOOL EqualRgn(HRGN a, HRGN b);
WINUI_API BOOL SetRectRgn(HRGN rgn, int left, int top, int right, int bottom);
