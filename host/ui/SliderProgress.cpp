/*
 * Implements two slider windows, one for volume and one for the media position, on a shared track.
 * The track turns a mouse x into a position from 0 to m_nRange and a left edge for the thumb, and
 * notes in m_bMeasured whether that was possible. A press on the thumb starts a drag, while a
 * press elsewhere jumps there; the value is handed on through the callbacks in GetSliderCalls, on
 * release or, for volume, also during the drag.
 */
#include "SliderProgress.h"

#include <algorithm>

#include "MemoryDC.h"
#include "RoundShapes.h"
#include "UiHost.h"

// One table shared by both sliders, returned by reference so that it can be filled in place. It
// starts out empty, so each entry must be tested before it is called.
SliderCalls& GetSliderCalls() {
  static SliderCalls calls{};
  return calls;
}

// ---- the track ----

int CSliderTrack::OnCreate(LPCREATESTRUCT cs) {
  if (CWnd::OnCreate(cs) == -1) return -1;
  ResetTrack();
  return 0;
}

void CSliderTrack::OnLButtonDown(UINT flags, CPoint point) {
  PressAt(point);
  CWnd::OnLButtonDown(flags, point);
}

int CSliderTrack::ClientWidth() const {
  CRect rc;
  GetClientRect(&rc);
  return rc.Width();
}

// The pointer holds the thumb's middle, but the position comes from its left edge. With a width of
// 200, a range of 100 and a thumb 4 wide, x = 102 gives an edge of 100 and position 50. Clamping
// must come last: it stops the edge at 196, which would cap the position at 98.
bool CSliderTrack::SetPosFromPoint(int x) {
  int width = ClientWidth();
  m_nThumbX = x - m_nThumbWidth / 2;
  // Without a width (or a range) there is nothing to measure against: a
  // division would give no number at all.
  m_bMeasured = width > 0 && m_nRange > 0;
  if (m_bMeasured) {
    double perStep = double(width) / m_nRange;
    double pos = m_nThumbX / perStep;
    m_nPos = pos <= 0 ? 0 : pos >= m_nRange ? m_nRange : int(pos);
  } else {
    m_nPos = 0;
  }
  ClampThumb();
  return m_bMeasured;
}

void CSliderTrack::ClampThumb() {
  // The order matters: in a window narrower than the thumb the upper limit is negative, and the
  // second line then brings the edge back to 0.
  m_nThumbX = std::min(m_nThumbX, ClientWidth() - m_nThumbWidth);
  m_nThumbX = std::max(m_nThumbX, 0);
}

// Divides by m_nRange, so callers must first make sure it is above 0. The double keeps the
// fraction: 50 of 100 in a width of 200 gives 100, where whole numbers would give 0.
void CSliderTrack::ThumbFromPos() {
  m_nThumbX = int(double(m_nPos) / m_nRange * ClientWidth());
  ClampThumb();
}

bool CSliderTrack::InThumb(CPoint point) const {
  return CRect(m_nThumbX, 0, m_nThumbX + m_nThumbWidth, m_nThumbHeight).PtInRect(point);
}

void CSliderTrack::PressAt(CPoint point) {
  // Keeps moves and the release coming when the pointer leaves the window.
  SetCapture();
  if (InThumb(point)) {
    m_bDragging = true;
  } else {
    // A jump: no drag starts until the thumb itself is pressed.
    SetPosFromPoint(point.x);
    Invalidate();
  }
}

// True only when a drag is on and gave a usable position, so a caller may apply the value at once.
bool CSliderTrack::DragTo(CPoint point) {
  if (!m_bDragging) return false;
  bool measured = SetPosFromPoint(point.x);
  Invalidate();
  return measured;
}

void CSliderTrack::ResetTrack() {
  m_nRange = 1;
  m_nPos = 0;
  m_bDragging = false;
  m_nThumbX = 0;
}

// ---- the volume slider ----

BEGIN_MESSAGE_MAP(CMicSliderProgress, CWnd)
ON_WM_PAINT()
ON_WM_CREATE()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_MOUSEMOVE()
END_MESSAGE_MAP()

CMicSliderProgress::CMicSliderProgress()
    : CSliderTrack({4, 9, Gdiplus::Color::MakeARGB(255, 69, 168, 254),
                    Gdiplus::Color::MakeARGB(255, 185, 185, 185)}) {}

int CMicSliderProgress::OnCreate(LPCREATESTRUCT cs) {
  if (CSliderTrack::OnCreate(cs) == -1) return -1;
  // No branch of ApplyVolume matches -1, so drags set no volume until another mode is chosen.
  m_nMode = -1;
  m_crBack = RGB(255, 255, 255);
  return 0;
}

// Moves the slider without calling ApplyVolume, so showing a level does not set it again.
void CMicSliderProgress::SetPos(int pos) {
  if (m_nRange <= 0) return;
  m_nPos = std::clamp(pos, 0, m_nRange);
  ThumbFromPos();
  Invalidate(TRUE);
}

// Needs a range above 0; both callers check that the position was measured. Position 5 of 20 gives
// 25 percent.
void CMicSliderProgress::ApplyVolume(int mode) {
  unsigned percent = unsigned(m_nPos * 100 / m_nRange);
  const SliderCalls& calls = GetSliderCalls();
  if (mode == 1) {
    if (calls.setMicrophoneVolume) calls.setMicrophoneVolume(percent);
  } else if (mode == 2 && calls.setSpeakerVolume) {
    // A speaker that refuses the level leaves it where it was; the slider
    // keeps the chosen position.
    const std::string failedStep = calls.setSpeakerVolume(percent);
    if (!failedStep.empty())
      UiLog(UiLogLevel::Warning, "CMicSliderProgress", "SetSpeakerVolume failed at %s",
            failedStep.c_str());
  }
}

void CMicSliderProgress::OnMouseMove(UINT flags, CPoint point) {
  if (DragTo(point)) ApplyVolume(m_nMode);
  CWnd::OnMouseMove(flags, point);
}

void CMicSliderProgress::OnLButtonUp(UINT flags, CPoint point) {
  ReleaseCapture();
  // This also delivers a jump, since the press moved the thumb without applying anything.
  if (Applicable() && m_bMeasured) {
    // Mode 0 takes a fraction from 0 to 1 instead of a percentage, and only on release.
    if (m_nMode == 0) {
      if (auto output = GetSliderCalls().adjustingAudioOutPut)
        output(float(m_nPos) / float(m_nRange));
    } else {
      ApplyVolume(m_nMode);
    }
  }
  m_bDragging = false;
  CWnd::OnLButtonUp(flags, point);
}

void CMicSliderProgress::OnPaint() {
  CPaintDC paint(this);
  CRect rc;
  GetClientRect(&rc);
  CMemoryDC dc(&paint, rc);
  dc.FillSolidRect(&rc, m_crBack);
  FillRoundRectangle(dc, rc.left, rc.top + 7, rc.Width(), 2, 0, 0, m_crTrack);
  // At the full range the fill spans the whole width, because the thumb's edge stops a thumb's
  // width short of it.
  if (m_nPos > 0)
    FillRoundRectangle(dc, rc.left, rc.top + 7, m_nPos == m_nRange ? rc.Width() : m_nThumbX, 2, 0,
                       0, m_crFill);
  // The 4 by 9 size repeats the figures given to the constructor; change them together.
  dc.FillSolidRect(CRect(rc.left + m_nThumbX, rc.top + 4, rc.left + m_nThumbX + 4, rc.top + 13),
                   0xFEA845);
}

// ---- the media position bar ----

BEGIN_MESSAGE_MAP(CSliderProgress, CWnd)
ON_WM_PAINT()
ON_WM_CREATE()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_MOUSEMOVE()
END_MESSAGE_MAP()

CSliderProgress::CSliderProgress()
    : CSliderTrack({10, 20, Gdiplus::Color::MakeARGB(255, 0, 90, 175),
                    Gdiplus::Color::MakeARGB(255, 101, 101, 101)}) {}

void CSliderProgress::ResetPos() {
  m_nPos = 0;
  m_nThumbX = 0;
  ClampThumb();
  Invalidate();
}

void CSliderProgress::StepIt() {
  if (m_nRange <= 0 || m_nPos >= m_nRange) return;
  ++m_nPos;
  ThumbFromPos();
  Invalidate();
}

void CSliderProgress::OnMouseMove(UINT flags, CPoint point) {
  // The result is not used: the seek waits for the release, so a drag makes one seek and not one
  // for each move.
  DragTo(point);
  CWnd::OnMouseMove(flags, point);
}

void CSliderProgress::OnLButtonUp(UINT flags, CPoint point) {
  ReleaseCapture();
  if (Applicable() && m_bMeasured) {
    unsigned percent = unsigned(m_nPos * 100 / m_nRange);
    const SliderCalls& calls = GetSliderCalls();
    // The preview is asked first; the file seek runs only if there is no preview callback or it
    // declines.
    const bool taken = calls.seekPreview && calls.seekPreview(int(percent));
    if (!taken && calls.mediaFileSeek) calls.mediaFileSeek(percent);
  }
  m_bDragging = false;
  CWnd::OnLButtonUp(flags, point);
}

void CSliderProgress::OnPaint() {
  CPaintDC paint(this);
  CRect rc;
  GetClientRect(&rc);
  CMemoryDC dc(&paint, rc);
  dc.FillSolidRect(&rc, 0x413B36);
  FillRoundRectangle(dc, rc.left, rc.top + 7, rc.Width(), 5, 0, 0, m_crTrack);
  if (m_nPos > 0) {
    // Taken from the position, not the thumb: 60 of 240 in a width of 300 fills 75.
    int fill = m_nPos == m_nRange ? rc.Width() : int(double(rc.Width()) * m_nPos / m_nRange);
    FillRoundRectangle(dc, rc.left, rc.top + 7, fill, 5, 0, 0, m_crFill);
  }
  dc.FillSolidRect(CRect(rc.left + m_nThumbX, rc.top + 1, rc.left + m_nThumbX + 10, rc.top + 21),
                   0xD2D2D2);
}
