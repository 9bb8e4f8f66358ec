#pragma once
// A thin rounded bar: a dark track and, over it, a bar of the row's colour
// as long as value is of total.
#include "afxcmn.h"
#include "gdiplus.h"

class CColorProgress : public CProgressCtrl {
 public:
  struct Geometry {
    CRect track;
    bool hasBar = false;
    CRect bar;
  };
  // Where the track and the bar go in a client area of `cx` by `cy`; no bar
  // for a value of 0 or less or a total of 0 or less.
  static Geometry Layout(int cx, int cy, int total, int value);

  void SetTotal(int total);
  void SetValue(int value);
  void SetBarColor(Gdiplus::ARGB colour);
  int GetTotal() const { return m_total; }
  int GetValue() const { return m_value; }
  Gdiplus::ARGB GetBarColor() const { return m_barColour; }

 protected:
  void OnPaint();
  BOOL OnEraseBkgnd(CDC*) { return TRUE; }
  DECLARE_MESSAGE_MAP()

  Gdiplus::ARGB m_barColour = Gdiplus::Color::MakeARGB(255, 30, 144, 255);
  Gdiplus::ARGB m_trackColour = Gdiplus::Color::MakeARGB(255, 70, 77, 85);
  int m_total = 1;
  int m_value = 0;
};
