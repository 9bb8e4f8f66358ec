#pragma once
// The drawing and mouse handling every scroll bar of the layer shares.
#include "wm_internal.h"

namespace winui {

// The parts of a bar laid out in `bar`'s coordinates.
struct ScrollParts {
  RECT first{}, second{};  // the arrows: up or left, down or right
  RECT thumb{};
  RECT before{}, after{};  // the track on either side of the thumb
  int trackStart = 0;      // where the thumb's travel begins, along the bar
  int trackSpan = 0;       // how far the thumb can travel
};
ScrollParts LayoutScrollBar(const RECT& bar, bool vert, const ScrollState& s);
void PaintScrollBar(HDC dc, const RECT& bar, bool vert, const ScrollState& s, bool enabled);

// What a bar being pressed needs of the window that has it.
struct ScrollBarHost {
  virtual RECT BarOnScreen() = 0;
  virtual ScrollState State() = 0;
  // The thumb follows the drag (or stops following); redraws the bar.
  virtual void SetTracking(bool on, int trackPos) = 0;
  // WM_HSCROLL / WM_VSCROLL to the owner.
  virtual void Send(UINT code, int pos) = 0;

 protected:
  ~ScrollBarHost() = default;
};
// A press at `press` (screen) on the bar: a nested loop with `capture`
// holding the mouse until the button is released; repeats on the clock.
void TrackScrollBar(HWND capture, bool vert, POINT press, ScrollBarHost& host);

}  // namespace winui
