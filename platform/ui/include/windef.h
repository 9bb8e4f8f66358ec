#pragma once
// Handles, geometry records and the small macros of the windowing platform.
#include "winbase/wintypes.h"
#include "winui_export.h"

// Typed opaque handles: each kind is its own pointer type, so a brush cannot be
// passed where a window is expected. The value encodes a slot and a
// generation; the layer checks both.
#define DECLARE_HANDLE(name) \
  struct name##__ {          \
    int unused;              \
  };                         \
  typedef struct name##__* name

DECLARE_HANDLE(HWND);
DECLARE_HANDLE(HDC);
DECLARE_HANDLE(HBITMAP);
DECLARE_HANDLE(HBRUSH);
DECLARE_HANDLE(HPEN);
DECLARE_HANDLE(HFONT);
DECLARE_HANDLE(HRGN);
DECLARE_HANDLE(HPALETTE);
DECLARE_HANDLE(HICON);
DECLARE_HANDLE(HMENU);
DECLARE_HANDLE(HINSTANCE);
DECLARE_HANDLE(HMONITOR);
DECLARE_HANDLE(HACCEL);
typedef HICON HCURSOR;
typedef HINSTANCE HMODULE;
typedef void* HGDIOBJ;

struct RECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
};
typedef RECT* LPRECT;
typedef const RECT* LPCRECT;

struct POINT {
  LONG x;
  LONG y;
};
typedef POINT* LPPOINT;

struct SIZE {
  LONG cx;
  LONG cy;
};
typedef SIZE* LPSIZE;

struct POINTS {
  short x;
  short y;
};

#define RGB(r, g, b) \
  ((COLORREF)(((BYTE)(r) | ((WORD)((BYTE)(g)) << 8)) | (((DWORD)(BYTE)(b)) << 16)))
#define GetRValue(rgb) ((BYTE)(rgb))
#define GetGValue(rgb) ((BYTE)(((WORD)(rgb)) >> 8))
#define GetBValue(rgb) ((BYTE)((rgb) >> 16))

#define MAKEWORD(a, b) ((WORD)(((BYTE)(a)) | ((WORD)((BYTE)(b))) << 8))
#define MAKELONG(a, b) ((LONG)(((WORD)(a)) | ((DWORD)((WORD)(b))) << 16))
#define LOWORD(l) ((WORD)(((DWORD_PTR_T)(l)) & 0xffff))
#define HIWORD(l) ((WORD)((((DWORD_PTR_T)(l)) >> 16) & 0xffff))
#define LOBYTE(w) ((BYTE)(((DWORD_PTR_T)(w)) & 0xff))
#define HIBYTE(w) ((BYTE)((((DWORD_PTR_T)(w)) >> 8) & 0xff))
#define MAKEWPARAM(l, h) ((WPARAM)(DWORD)MAKELONG(l, h))
#define MAKELPARAM(l, h) ((LPARAM)(DWORD)MAKELONG(l, h))
#define MAKELRESULT(l, h) ((LRESULT)(DWORD)MAKELONG(l, h))
#define GET_X_LPARAM(lp) ((int)(short)LOWORD(lp))
#define GET_Y_LPARAM(lp) ((int)(short)HIWORD(lp))
#define GET_WHEEL_DELTA_WPARAM(wp) ((short)HIWORD(wp))
typedef uintptr_t DWORD_PTR_T;
typedef uintptr_t DWORD_PTR;

// Resource names that are numbers.
#define MAKEINTRESOURCEW(i) ((LPWSTR)(ULONG_PTR)(WORD)(i))
#define MAKEINTRESOURCEA(i) ((LPSTR)(ULONG_PTR)(WORD)(i))
#define MAKEINTRESOURCE MAKEINTRESOURCEW
#define IS_INTRESOURCE(p) ((((ULONG_PTR)(p)) >> 16) == 0)

// Blending of a per-pixel-alpha source (AlphaBlend, UpdateLayeredWindow).
#define AC_SRC_OVER 0x00
#define AC_SRC_ALPHA 0x01
struct BLENDFUNCTION {
  BYTE BlendOp;
  BYTE BlendFlags;
  BYTE SourceConstantAlpha;
  BYTE AlphaFormat;
};

// Rectangle helpers; rectangles exclude their right and bottom edges.
WINUI_API BOOL SetRect(LPRECT r, int left, int top, int right, int bottom);
WINUI_API BOOL SetRectEmpty(LPRECT r);
WINUI_API BOOL CopyRect(LPRECT dst, const RECT* src);
WINUI_API BOOL IsRectEmpty(const RECT* r);
WINUI_API BOOL EqualRect(const RECT* a, const RECT* b);
WINUI_API BOOL PtInRect(const RECT* r, POINT pt);
WINUI_API BOOL OffsetRect(LPRECT r, int dx, int dy);
WINUI_API BOOL InflateRect(LPRECT r, int dx, int dy);
WINUI_API BOOL IntersectRect(LPRECT dst, const RECT* a, const RECT* b);
WINUI_API BOOL UnionRect(LPRECT dst, const RECT* a, const RECT* b);
WINUI_API BOOL SubtractRect(LPRECT dst, const RECT* a, const RECT* b);
