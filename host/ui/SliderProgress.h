#pragma once
// Two owner-painted horizontal sliders. CMicSliderProgress chooses a volume
// and applies it itself (by its apply mode); CSliderProgress is the position
// bar of the media file playing in the broadcast and seeks it on release.
// Neither tells its parent anything: what they set in the program they reach
// through the calls the program hands over (GetSliderCalls).
#include <string>

#include "afxwin.h"
#include "gdiplus.h"

// The thumb and the position of a slider, from points and positions.
class CSliderTrack : public CWnd {
 protected:
  // A slider's fixed look: its thumb's size and the colours of the track
  // and of the part of it up to the position.
  struct Look {
    int thumbWidth, thumbHeight;
    Gdiplus::ARGB fill, track;
  };
  explicit CSliderTrack(const Look& look)
      : m_nThumbWidth(look.thumbWidth),
        m_nThumbHeight(look.thumbHeight),
        m_crFill(look.fill),
        m_crTrack(look.track) {}
  // The set-up both sliders make when their window is made: an empty track.
  int OnCreate(LPCREATESTRUCT cs);
  void OnLButtonDown(UINT flags, CPoint point);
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
  const Gdiplus::ARGB m_crFill, m_crTrack;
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
  // Also takes the apply mode and the background back to none and white.
  int OnCreate(LPCREATESTRUCT cs);
  void OnPaint();
  void OnLButtonUp(UINT flags, CPoint point);
  void OnMouseMove(UINT flags, CPoint point);
  DECLARE_MESSAGE_MAP()

  void ApplyVolume(int mode);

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
  void OnPaint();
  void OnLButtonUp(UINT flags, CPoint point);
  void OnMouseMove(UINT flags, CPoint point);
  DECLARE_MESSAGE_MAP()
};

// What the sliders set in the program: the engine's output level (apply mode
// 0), the microphone and the speaker volume (modes 1 and 2), and the position
// bar's seek, offered to the local preview first and else to the engine. The
// program hands its own as it starts; a call left null does nothing. Tests
// put recorders in place of the engine's.
struct SliderCalls {
  int (*adjustingAudioOutPut)(float level);
  void (*setMicrophoneVolume)(unsigned percent);
  // Empty when the speaker took the level, else the step that failed.
  std::string (*setSpeakerVolume)(unsigned percent);
  // Whether the preview took the seek.
  bool (*seekPreview)(int percent);
  int (*mediaFileSeek)(unsigned percent);
};
SliderCalls& GetSliderCalls();
