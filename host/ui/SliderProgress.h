#pragma once
// Two owner-painted horizontal sliders. CMicSliderProgress chooses a volume
// and applies it itself (by its apply mode); CSliderProgress is the position
// bar of the media file playing in the broadcast and seeks it on release.
// Neither tells its parent anything.
#include "afxwin.h"
#include "gdiplus.h"

// The thumb and the position of a slider, from points and positions.
class CSliderTrack : public CWnd {
 protected:
  CSliderTrack(int thumbWidth, int thumbHeight)
      : m_nThumbWidth(thumbWidth), m_nThumbHeight(thumbHeight) {}
  int ClientWidth() const;
  // The position under x (the thumb's middle); false, with position 0, when
  // the slider has no width to measure against.
  bool SetPosFromPoint(int x);
  void ClampThumb();
  // The thumb where the position puts it.
  void ThumbFromPos();
  bool InThumb(CPoint point) const;
  // A press starts a drag on the thumb, else jumps to the point.
  void PressAt(CPoint point);
  // While dragging, the position follows; true when it was measured.
  bool DragTo(CPoint point);
  // Whether a release applies the position.
  bool Applicable() const { return m_nRange > 0 && m_nPos >= 0 && m_nPos <= m_nRange; }
  void ResetTrack();

  const int m_nThumbWidth, m_nThumbHeight;
  int m_nRange = 1;
  int m_nPos = 0;
  bool m_bDragging = false;
  int m_nThumbX = 0;
  bool m_bMeasured = true;  // the last point had a width to measure against
};

class CMicSliderProgress : public CSliderTrack {
 public:
  CMicSliderProgress();
  void SetRange(int range) { m_nRange = range; }
  void SetBkColor(COLORREF color) { m_crBack = color; }
  // -1 nothing, 0 the engine's output level on release, 1 the microphone
  // volume, 2 the speaker volume (both on every drag step and on release).
  void SetMode(int mode) { m_nMode = mode; }
  void SetPos(int pos);
  int GetPos() const { return m_nPos; }
  int GetThumbX() const { return m_nThumbX; }

 protected:
  int OnCreate(LPCREATESTRUCT cs);
  void OnPaint();
  void OnLButtonDown(UINT flags, CPoint point);
  void OnLButtonUp(UINT flags, CPoint point);
  void OnMouseMove(UINT flags, CPoint point);
  DECLARE_MESSAGE_MAP()

  void ApplyVolume(int mode);

  Gdiplus::ARGB m_crFill = Gdiplus::Color::MakeARGB(255, 69, 168, 254);
  Gdiplus::ARGB m_crTrack = Gdiplus::Color::MakeARGB(255, 185, 185, 185);
  COLORREF m_crBack = RGB(255, 255, 255);
  int m_nMode = -1;
};

class CSliderProgress : public CSliderTrack {
 public:
  CSliderProgress();
  // The owner passes the media's duration.
  void SetRange(int range) { m_nRange = range; }
  void ResetPos();
  void StepIt();
  int GetPos() const { return m_nPos; }
  int GetThumbX() const { return m_nThumbX; }

 protected:
  int OnCreate(LPCREATESTRUCT cs);
  void OnPaint();
  void OnLButtonDown(UINT flags, CPoint point);
  void OnLButtonUp(UINT flags, CPoint point);
  void OnMouseMove(UINT flags, CPoint point);
  DECLARE_MESSAGE_MAP()

  Gdiplus::ARGB m_crFill = Gdiplus::Color::MakeARGB(255, 0, 90, 175);
  Gdiplus::ARGB m_crTrack = Gdiplus::Color::MakeARGB(255, 101, 101, 101);
};

// The engine calls the sliders make; tests put recorders in their place.
struct SliderEngineCalls {
  int (*adjustingAudioOutPut)(float level);
  int (*mediaFileSeek)(unsigned percent);
};
SliderEngineCalls& GetSliderEngineCalls();
