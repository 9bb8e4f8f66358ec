#pragma once
// The flat dark scroll bars a scrolling view places beside itself: windows of
// their own (children of the view's parent) that draw an arrow at each end, a
// track and a thumb following the view's scroll position, and scroll the view
// with WM_VSCROLL/WM_HSCROLL when clicked or dragged. The view keeps its own
// bars (flat ones) for the position; these only show it.
#include <algorithm>

#include "afxwin.h"

class WINUI_API CSkinViewScrollbar : public CWnd {
 public:
  explicit CSkinViewScrollbar(bool vertical) : vertical_(vertical) {}
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
  // The view whose position the bar shows and which it scrolls.
  void SetOwnerView(CWnd* view) { view_ = view; }
  CWnd* GetOwnerView() const { return view_; }
  // Reads the view's position again and redraws.
  void UpdateThumbPosition();

  // Parts of the bar in its client coordinates (arrows are squares).
  CRect FirstArrowRect() const;
  CRect SecondArrowRect() const;
  CRect ThumbRect() const;

  static constexpr COLORREF kTrackColour = RGB(38, 43, 48);
  static constexpr COLORREF kThumbColour = RGB(96, 104, 114);
  static constexpr COLORREF kThumbHotColour = RGB(132, 140, 150);
  static constexpr COLORREF kArrowColour = RGB(150, 156, 164);

 protected:
  void OnPaint();
  BOOL OnEraseBkgnd(CDC*) { return TRUE; }
  void OnLButtonDown(UINT flags, CPoint point);
  void OnLButtonUp(UINT flags, CPoint point);
  void OnMouseMove(UINT flags, CPoint point);
  void OnTimer(UINT_PTR id);
  void OnCaptureChanged(CWnd* other);
  DECLARE_MESSAGE_MAP()

 private:
  struct Info {
    int min = 0, max = 0, page = 0, pos = 0;
    int Limit() const { return std::max(0, max - min + 1 - page); }
  };
  Info ViewInfo() const;
  int Length() const;     // along the bar
  int Thickness() const;  // across it
  int Along(CPoint p) const { return vertical_ ? p.y : p.x; }
  // Tells the view a scroll code (and a position for a drag).
  void Scroll(UINT code, int pos = 0);
  // The press's repeated code while the button is held on an arrow or track.
  UINT PressCode(CPoint p) const;

  const bool vertical_;
  CWnd* view_ = nullptr;
  bool dragging_ = false;
  int dragOffset_ = 0;  // from the thumb's start to the press
  UINT repeatCode_ = 0;
  bool hot_ = false;
};

class WINUI_API CSkinVerticleScrollbar : public CSkinViewScrollbar {
 public:
  CSkinVerticleScrollbar() : CSkinViewScrollbar(true) {}
};

class WINUI_API CSkinHorizontalScrollbar : public CSkinViewScrollbar {
 public:
  CSkinHorizontalScrollbar() : CSkinViewScrollbar(false) {}
};
