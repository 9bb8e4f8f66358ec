#pragma once
// The desktop annotation overlay: a top-most layered tool window over the
// primary screen on which the presenter draws pen strokes and rectangles over
// whatever the screen shows. Its picture comes only from UpdateLayeredWindow
// (a screen-sized 32-bit bitmap with per-pixel alpha); it either takes the
// mouse for the current mode or lets it through to the windows below.
#include <cstdint>
#include <memory>
#include <vector>

#include "afxwin.h"
#include "gdiplus.h"

namespace drastelle {

// Stroke kinds; other values are kept but neither drawn nor hit.
constexpr int kAnnotPen = 1;
constexpr int kAnnotRectangle = 2;

// Drawing modes of the overlay; 0 is none (the mouse does nothing).
constexpr int kModeCursor = 100;  // never stored: the mouse passes through
constexpr int kModePen = 101;
constexpr int kModeRectangle = 102;
constexpr int kModeDelete = 103;
constexpr int kModeClear = 104;

struct SANNOT_STROKE {
  int width = 0;
  uint32_t color = 0;  // ARGB
  int kind = 0;
  std::vector<POINT> points;  // client coordinates, which are screen coordinates
};

// The strokes of the overlay and the surface they are drawn on.
class CAnnotCanvas {
 public:
  CAnnotCanvas() = default;
  ~CAnnotCanvas();
  CAnnotCanvas(const CAnnotCanvas&) = delete;
  CAnnotCanvas& operator=(const CAnnotCanvas&) = delete;

  // Nonzero when the DIB section was made. A previous surface, and every
  // stroke with it, goes first.
  int CreateSurface(HWND hwnd, int width, int height);
  void ReleaseSurface();
  void BeginStroke(int x, int y);
  // Repaints the whole surface and pushes it to the layered window.
  void Redraw(HWND hwnd);
  void DrawStroke(SANNOT_STROKE* stroke);
  // Removes the oldest stroke the point hits and redraws the target window.
  void DeleteStrokeAt(int x, int y);
  int RemoveStroke(int index);
  void ClearStrokes();
  // 1 when (x, y) lies near the pen stroke.
  int LookupSelectPen(int x, int y, SANNOT_STROKE* stroke);

  Gdiplus::Graphics* m_pGraphics = nullptr;
  int m_nWidth = 0;
  int m_nHeight = 0;
  struct {
    BITMAPINFO info{};
    HBITMAP hBitmap = nullptr;
    void* pBits = nullptr;
  } m_dib;
  HDC m_hMemDC = nullptr;
  HBITMAP m_hOldBitmap = nullptr;
  std::vector<std::unique_ptr<SANNOT_STROKE>> m_strokes;  // drawing and hit order, oldest first
  HWND m_hTarget = nullptr;
  SANNOT_STROKE* m_pCurrent = nullptr;  // a member of m_strokes while the button is down
  int m_nCurWidth = 3;
  uint32_t m_nCurColor = 0xFFFF0000;
  int m_nCurKind = kAnnotPen;
};

class CAnnotWindow : public CWnd {
  DECLARE_DYNAMIC(CAnnotWindow)

 public:
  CAnnotWindow() = default;
  ~CAnnotWindow() override;

  // Makes the overlay unless it exists; the window handle, null on failure.
  HWND CreateAnnotWindow();
  // Destroys the window, its cursors, surface and strokes; the mode and the
  // click-through flag stay for the next window.
  BOOL DestroyWindow() override;
  // One tool of the whiteboard API: `toolIndex` 0 to 4 (mouse, pen,
  // rectangle, delete, clear) with its mode.
  void SetAnnotTool(int mode, int toolIndex);

  int m_bClickThrough = 0;
  CAnnotCanvas m_canvas;
  int m_nMode = 0;
  HCURSOR m_hPenCursor = nullptr;
  HCURSOR m_hCrossCursor = nullptr;
  HCURSOR m_hDelCursor = nullptr;

 protected:
  int OnCreate(LPCREATESTRUCT cs);
  void OnDestroy();
  BOOL OnEraseBkgnd(CDC*) { return TRUE; }
  void OnLButtonDown(UINT flags, CPoint pt);
  void OnLButtonUp(UINT flags, CPoint pt);
  void OnMouseMove(UINT flags, CPoint pt);
  BOOL OnSetCursor(CWnd* wnd, UINT hitTest, UINT msg);
  void OnCaptureChanged(CWnd* wnd);
  DECLARE_MESSAGE_MAP()

 private:
  void ApplyClickThrough();
  // Cursors, surface and strokes of a window that is gone.
  void ReleaseResources();
  bool Drawing() const { return m_nMode == kModePen || m_nMode == kModeRectangle; }
};

}  // namespace drastelle
