#pragma once
// A scrollbar without a window of its own, drawn from skin images. Its owner
// window paints it, forwards its mouse, timer and capture messages to it and
// gets ordinary WM_VSCROLL / WM_HSCROLL back (wParam the code alone, lParam
// the bar's id). Without an owner window the bar moves itself.
#include "ImageEx.h"
#include "afxwin.h"

// How far a wheel turn of `delta` (WHEEL_DELTA a notch, below 0 towards the
// user) scrolls a list of rows `rowPixels` apart that shows `viewPixels` of
// them, in pixels towards its end: the desktop's lines a notch
// (SPI_GETWHEELSCROLLLINES) in rows, at most the whole rows the view shows
// (also for WHEEL_PAGESCROLL), so that no row is skipped unseen.
int WheelScrollPixels(int delta, int rowPixels, int viewPixels);

class CSkinScrollBar {
 public:
  // Look flags of the arrows and the thumb.
  enum : DWORD { kDisabled = 4, kHot = 8, kPressed = 0x10, kDragging = 0x40 };

  CSkinScrollBar();
  ~CSkinScrollBar();
  CSkinScrollBar(const CSkinScrollBar&) = delete;
  CSkinScrollBar& operator=(const CSkinScrollBar&) = delete;

  // Null rect keeps the current one. Lays nothing out; returns 1.
  BOOL Create(HWND owner, int id, const RECT* rect, UINT timerId, BOOL horizontal, BOOL visible);

  // Normal, hover, pressed and disabled looks. Each releases what it held and
  // returns whether all four were found.
  BOOL SetBkImages(LPCWSTR normal, LPCWSTR hover, LPCWSTR pressed, LPCWSTR disabled);
  BOOL SetFirstArrowImages(LPCWSTR normal, LPCWSTR hover, LPCWSTR pressed, LPCWSTR disabled);
  BOOL SetSecondArrowImages(LPCWSTR normal, LPCWSTR hover, LPCWSTR pressed, LPCWSTR disabled);
  // The margins (may be null) go on the shared cached images.
  BOOL SetThumbImages(LPCWSTR normal, LPCWSTR hover, LPCWSTR pressed, LPCWSTR disabled,
                      const RECT* margins);

  void ShowFirstArrow(BOOL show);
  void ShowSecondArrow(BOOL show);
  void SetRect(const RECT* rect);
  void GetRect(RECT* rect) const;
  void SetVisible(BOOL visible);
  BOOL IsVisible() const { return m_bVisible; }
  BOOL IsEnabled() const { return m_bEnabled; }
  int GetPos() const { return m_nPos; }
  int GetRange() const { return m_nRange; }
  void SetRange(int range);
  void SetPos(int pos);
  // No upper bound: the layout pins the thumb to the end of the track.
  void SetPosUnclamped(int pos);
  BOOL Destroy();

  // Where the parts lie now (owner client coordinates).
  CRect GetThumbRect() const { return m_rcThumb; }
  CRect GetFirstArrowRect() const { return m_rcFirstArrow; }
  CRect GetSecondArrowRect() const { return m_rcSecondArrow; }
  DWORD GetThumbFlags() const { return m_dwThumbFlags; }

  void Draw(HDC dc);
  void OnLButtonDown(UINT flags, int x, int y);
  void OnLButtonUp(UINT flags, int x, int y);
  void OnMouseMove(UINT flags, int x, int y);
  void OnMouseLeave();
  void OnTimer(UINT_PTR timerId);
  // A press ends also when the owner loses the capture to another window (a
  // modal box, a menu) or is told to cancel its modes; otherwise the repeat
  // timer would go on paging with no button held.
  void OnCaptureChanged(HWND newCapture);
  void OnCancelMode();

 private:
  struct Images {
    CImageEx* look[4] = {nullptr, nullptr, nullptr, nullptr};
  };
  BOOL SetImages(Images& images, LPCWSTR normal, LPCWSTR hover, LPCWSTR pressed, LPCWSTR disabled);
  static void ReleaseImages(Images& images);
  static CImageEx* LookFor(const Images& images, DWORD flags);
  void Layout();
  void Invalidate();
  bool HasOwnerWindow() const;
  void Send(int code);
  void Step(int delta);
  int Thickness() const;
  int Length() const;
  // Along the bar: y of a vertical bar, x of a horizontal one.
  int Along(int x, int y) const { return m_bHorizontal ? x : y; }
  int ThumbStart() const { return m_bHorizontal ? m_rcThumb.left : m_rcThumb.top; }
  int ThumbEnd() const { return m_bHorizontal ? m_rcThumb.right : m_rcThumb.bottom; }
  void EndPress(bool releaseCapture);
  bool SetHot(DWORD* flags, bool hot);

  HWND m_hOwner;
  int m_nId;
  CRect m_rcBar;
  BOOL m_bHorizontal;
  BOOL m_bVisible;
  BOOL m_bEnabled;
  int m_nRange;
  int m_nPos;
  int m_nLineStep;
  CPoint m_ptDragStart;
  int m_nDragStartPos;
  int m_nDragOffset;
  int m_nRepeat;
  UINT m_nTimerId;
  UINT_PTR m_nRunningTimer;
  BOOL m_bHovering;
  // Track length less thumb length, as the last layout left them.
  int m_nTrackSpare;

  Images m_imgBk;
  BOOL m_bShowFirstArrow;
  CRect m_rcFirstArrow;
  DWORD m_dwFirstArrowFlags;
  Images m_imgFirstArrow;
  BOOL m_bShowSecondArrow;
  CRect m_rcSecondArrow;
  DWORD m_dwSecondArrowFlags;
  Images m_imgSecondArrow;
  CRect m_rcThumb;
  DWORD m_dwThumbFlags;
  Images m_imgThumb;
};
