/*
 * Lays out, paints and drives a scrollbar inside its owner's client area. The setters store
 * position, range and rectangle and run Layout, which works out where arrows and thumb lie; Draw
 * and the mouse handlers rely on those rectangles. A press sets flags and starts a timer; mouse
 * moves merely record how far a drag has gone, and the timer applies the drag and repeats held
 * arrows and paging. With an owner window, line and page steps go out as messages and the position
 * stays put until a setter is called; without one, Step changes it directly. EndPress undoes a
 * press however it ends.
 */
#include "SkinScrollBar.h"

#include <algorithm>
#include <climits>
#include <cstdint>

#include "SkinManager.h"

namespace {

constexpr int kFirstRepeat = 5;  // ticks of the held button before repeats start

int ClampToInt(int64_t v) { return int(std::clamp<int64_t>(v, INT_MIN, INT_MAX)); }

}  // namespace

// The product is formed before the division, so part notches count too. With 3 lines a notch, rows
// of 20 and a view of 100, a delta of -120 gives 60 pixels and a delta of -40 gives 20.
int WheelScrollPixels(int delta, int rowPixels, int viewPixels) {
  UINT lines = 0;
  if (!SystemParametersInfoW(SPI_GETWHEELSCROLLLINES, 0, &lines, 0) || rowPixels <= 0) return 0;
  // At least one row, so a view lower than a single row still scrolls.
  const int64_t shown = std::max(1, viewPixels / rowPixels);
  const int64_t rows = std::min<int64_t>(lines, shown);
  return ClampToInt(-int64_t(delta) * rows * rowPixels / WHEEL_DELTA);
}

CSkinScrollBar::CSkinScrollBar()
    : m_hOwner(nullptr),
      m_nId(0),
      m_rcBar(0, 0, 0, 0),
      m_bHorizontal(TRUE),
      m_bVisible(TRUE),
      m_bEnabled(TRUE),
      m_nRange(0),
      m_nPos(0),
      m_nLineStep(8),
      m_ptDragStart(0, 0),
      m_nDragStartPos(0),
      m_nDragOffset(0),
      m_nRepeat(0),
      m_nTimerId(0),
      m_nRunningTimer(0),
      m_bHovering(FALSE),
      m_nTrackSpare(0),
      m_bShowFirstArrow(TRUE),
      m_rcFirstArrow(0, 0, 0, 0),
      m_dwFirstArrowFlags(0),
      m_bShowSecondArrow(TRUE),
      m_rcSecondArrow(0, 0, 0, 0),
      m_dwSecondArrowFlags(0),
      m_rcThumb(0, 0, 0, 0),
      m_dwThumbFlags(0) {}

CSkinScrollBar::~CSkinScrollBar() {
  // An owner that forgot Destroy still gives the cached images back.
  ReleaseImages(m_imgBk);
  ReleaseImages(m_imgFirstArrow);
  ReleaseImages(m_imgSecondArrow);
  ReleaseImages(m_imgThumb);
}

// Leaves range and position alone. The part rectangles are stale until a layout runs: follow with
// SetRect, since SetRange and SetPos return early when the value is unchanged, as 0 is on a new
// bar.
BOOL CSkinScrollBar::Create(HWND owner, int id, const RECT* rect, UINT timerId, BOOL horizontal,
                            BOOL visible) {
  m_hOwner = owner;
  m_nId = id;
  if (rect) m_rcBar = *rect;
  m_nTimerId = timerId;
  m_bHorizontal = horizontal;
  m_bVisible = visible;
  m_bEnabled = TRUE;
  return 1;
}

void CSkinScrollBar::ReleaseImages(Images& images) {
  // The loop variable is a reference, so ReleaseSkinImage gets the address of the slot itself and
  // not of a copy.
  for (CImageEx*& img : images.look) ReleaseSkinImage(&img);
}

// The old images go first, so they are released even when there is no skin manager and the result
// is FALSE. The order of `names` must match the indexes LookFor uses: 0 normal, 1 hover, 2
// pressed, 3 disabled.
BOOL CSkinScrollBar::SetImages(Images& images, LPCWSTR normal, LPCWSTR hover, LPCWSTR pressed,
                               LPCWSTR disabled) {
  ReleaseImages(images);
  CSkinManager* skin = GetSkinManager();
  if (!skin) return FALSE;
  const LPCWSTR names[4] = {normal, hover, pressed, disabled};
  BOOL all = TRUE;
  for (int i = 0; i < 4; ++i) {
    images.look[i] = names[i] ? skin->GetImage(names[i]) : nullptr;
    if (!images.look[i]) all = FALSE;
  }
  return all;
}

BOOL CSkinScrollBar::SetBkImages(LPCWSTR normal, LPCWSTR hover, LPCWSTR pressed, LPCWSTR disabled) {
  return SetImages(m_imgBk, normal, hover, pressed, disabled);
}

BOOL CSkinScrollBar::SetFirstArrowImages(LPCWSTR normal, LPCWSTR hover, LPCWSTR pressed,
                                         LPCWSTR disabled) {
  return SetImages(m_imgFirstArrow, normal, hover, pressed, disabled);
}

BOOL CSkinScrollBar::SetSecondArrowImages(LPCWSTR normal, LPCWSTR hover, LPCWSTR pressed,
                                          LPCWSTR disabled) {
  return SetImages(m_imgSecondArrow, normal, hover, pressed, disabled);
}

BOOL CSkinScrollBar::SetThumbImages(LPCWSTR normal, LPCWSTR hover, LPCWSTR pressed,
                                    LPCWSTR disabled, const RECT* margins) {
  BOOL all = SetImages(m_imgThumb, normal, hover, pressed, disabled);
  if (margins)
    for (CImageEx* img : m_imgThumb.look)
      if (img) img->SetNinePatch(margins);
  return all;
}

void CSkinScrollBar::ShowFirstArrow(BOOL show) {
  m_bShowFirstArrow = show;
  Layout();
}

void CSkinScrollBar::ShowSecondArrow(BOOL show) {
  m_bShowSecondArrow = show;
  Layout();
}

// Moves the parts but requests no repaint, unlike SetRange and SetPos.
void CSkinScrollBar::SetRect(const RECT* rect) {
  if (rect) m_rcBar = *rect;
  Layout();
}

void CSkinScrollBar::GetRect(RECT* rect) const {
  if (rect) *rect = m_rcBar;
}

void CSkinScrollBar::SetVisible(BOOL visible) {
  // Compared as bool because a BOOL may hold any nonzero value: 1 and 2 both mean visible and must
  // not cause a repaint.
  if (bool(visible) == bool(m_bVisible)) return;
  m_bVisible = visible;
  Invalidate();
}

// The range is the largest position, not the length of the content. Shrinking it pulls the
// position along: at 450 of 500, a new range of 300 leaves the position at 300.
void CSkinScrollBar::SetRange(int range) {
  range = std::max(range, 0);
  if (range == m_nRange) return;
  m_nRange = range;
  m_nPos = std::min(m_nPos, m_nRange);
  Layout();
  Invalidate();
}

void CSkinScrollBar::SetPos(int pos) {
  pos = std::clamp(pos, 0, m_nRange);
  if (pos == m_nPos) return;
  m_nPos = pos;
  Layout();
  Invalidate();
}

// The stored position may stay above m_nRange until SetPos or a changed range brings it back, so
// GetPos can return more than GetRange.
void CSkinScrollBar::SetPosUnclamped(int pos) {
  pos = std::max(pos, 0);
  if (pos == m_nPos) return;
  m_nPos = pos;
  Layout();
  Invalidate();
}

BOOL CSkinScrollBar::Destroy() {
  ReleaseImages(m_imgBk);
  ReleaseImages(m_imgFirstArrow);
  ReleaseImages(m_imgSecondArrow);
  ReleaseImages(m_imgThumb);
  // Every field back to what the constructor gave it.
  m_hOwner = nullptr;
  m_nId = 0;
  m_rcBar.SetRectEmpty();
  m_bHorizontal = TRUE;
  m_bVisible = TRUE;
  m_bEnabled = TRUE;
  m_nRange = m_nPos = 0;
  m_nLineStep = 8;
  m_ptDragStart = CPoint(0, 0);
  m_nDragStartPos = m_nDragOffset = m_nRepeat = 0;
  m_nTimerId = 0;
  m_nRunningTimer = 0;
  m_bHovering = FALSE;
  m_nTrackSpare = 0;
  m_bShowFirstArrow = m_bShowSecondArrow = TRUE;
  m_rcFirstArrow.SetRectEmpty();
  m_rcSecondArrow.SetRectEmpty();
  m_rcThumb.SetRectEmpty();
  m_dwFirstArrowFlags = m_dwSecondArrowFlags = m_dwThumbFlags = 0;
  return 1;
}

int CSkinScrollBar::Thickness() const { return m_bHorizontal ? m_rcBar.Height() : m_rcBar.Width(); }

int CSkinScrollBar::Length() const { return m_bHorizontal ? m_rcBar.Width() : m_rcBar.Height(); }

// Example: a horizontal bar from 0 to 200, 16 thick, with both arrows, has a track of 168 from 16
// to 184. A range of 400 gives a thumb of 200 * 168 / 600 = 56 and a spare of 112. Position 100
// puts the thumb at 112 * 100 / 400 + 16 = 44; position 400 puts it at 128, where it ends exactly
// at 184.
void CSkinScrollBar::Layout() {
  const CRect& b = m_rcBar;
  const int T = Thickness();
  const int64_t Lb = Length();
  const int64_t L = Lb - int64_t(T) * ((m_bShowFirstArrow ? 1 : 0) + (m_bShowSecondArrow ? 1 : 0));
  // A part of the bar from `start` to `end` along it, full thickness.
  auto span = [&](int64_t start, int64_t end) {
    return m_bHorizontal ? CRect(int(start), b.top, int(end), b.bottom)
                         : CRect(b.left, int(start), b.right, int(end));
  };
  const int begin = m_bHorizontal ? b.left : b.top;
  const int finish = m_bHorizontal ? b.right : b.bottom;

  // The normal layout needs a track longer than the bar is thick, because the thumb is never made
  // shorter than that thickness.
  if (L > T) {
    // A hidden arrow becomes an empty rectangle at its end of the bar, not a null one, because the
    // track's limits are read from the arrows' inner edges just below.
    m_rcFirstArrow = span(begin, m_bShowFirstArrow ? begin + T : begin);
    m_rcSecondArrow = span(m_bShowSecondArrow ? finish - T : finish, finish);
    const int64_t trackStart = m_bHorizontal ? m_rcFirstArrow.right : m_rcFirstArrow.bottom;
    const int64_t trackEnd = m_bHorizontal ? m_rcSecondArrow.left : m_rcSecondArrow.top;
    // The bar's own length stands for the visible page and length plus range for the whole
    // content, so the thumb takes the page's share of the track.
    if (m_nRange > 0) {
      // 64 bits: Lb * L and (L - g) * pos pass 2^31 with long bars and large
      // ranges.
      const int64_t g = std::max<int64_t>(Lb * L / (Lb + m_nRange), T);
      int64_t start = (L - g) * m_nPos / m_nRange + trackStart;
      // Takes effect when SetPosUnclamped has left a position beyond the range.
      if (start + g > trackEnd) start = trackEnd - g;
      m_rcThumb = span(start, start + g);
      m_nTrackSpare = int(L - g);
    } else {
      // Nothing to scroll: the thumb fills the track, and a spare of 0 keeps drags from moving it.
      m_rcThumb = span(trackStart, trackEnd);
      m_nTrackSpare = 0;
    }
  } else {
    // Too short for a thumb: each arrow gets at most half the bar, so the two cannot overlap. A
    // bar 24 long and 16 thick gets arrows of 12.
    const int d = int(std::min<int64_t>(Lb / 2, T));
    m_rcFirstArrow = m_bShowFirstArrow ? span(begin, begin + d) : CRect(0, 0, 0, 0);
    m_rcSecondArrow = m_bShowSecondArrow ? span(finish - d, finish) : CRect(0, 0, 0, 0);
    m_rcThumb.SetRectEmpty();
    m_nTrackSpare = 0;
  }
}

bool CSkinScrollBar::HasOwnerWindow() const { return m_hOwner && ::IsWindow(m_hOwner); }

void CSkinScrollBar::Invalidate() {
  if (HasOwnerWindow()) ::InvalidateRect(m_hOwner, &m_rcBar, TRUE);
}

void CSkinScrollBar::Send(int code) {
  if (HasOwnerWindow())
    ::SendMessageW(m_hOwner, m_bHorizontal ? WM_HSCROLL : WM_VSCROLL, WPARAM(code), LPARAM(m_nId));
}

// Added in 64 bits so that a large step cannot wrap round; SetPos then limits the result to the
// range.
void CSkinScrollBar::Step(int delta) { SetPos(ClampToInt(int64_t(m_nPos) + delta)); }

// Disabled wins over pressed, and pressed over hot. A missing look does not fall back to the
// normal one: the caller gets null and draws nothing for that part.
CImageEx* CSkinScrollBar::LookFor(const Images& images, DWORD flags) {
  int i = 0;
  if (flags & kDisabled)
    i = 3;
  else if (flags & kPressed)
    i = 2;
  else if (flags & kHot)
    i = 1;
  CImageEx* img = images.look[i];
  return img && !img->IsNull() ? img : nullptr;
}

void CSkinScrollBar::Draw(HDC dc) {
  if (!m_bVisible) return;
  // The disabled bit is derived afresh from m_bEnabled at each paint; the hot, pressed and
  // dragging bits are kept.
  for (DWORD* flags : {&m_dwFirstArrowFlags, &m_dwSecondArrowFlags, &m_dwThumbFlags})
    *flags = m_bEnabled ? (*flags & ~DWORD(kDisabled)) : (*flags | kDisabled);
  // The background takes the thumb's look.
  if (CImageEx* img = LookFor(m_imgBk, m_dwThumbFlags)) img->CImage::Draw(dc, m_rcBar);
  if (m_bShowFirstArrow)
    if (CImageEx* img = LookFor(m_imgFirstArrow, m_dwFirstArrowFlags))
      img->CImage::Draw(dc, m_rcFirstArrow);
  if (m_bShowSecondArrow)
    if (CImageEx* img = LookFor(m_imgSecondArrow, m_dwSecondArrowFlags))
      img->CImage::Draw(dc, m_rcSecondArrow);
  // Layout leaves a null rectangle when the bar has no room for a thumb. The thumb goes through
  // CImageEx's own Draw, while the other parts name the base CImage::Draw.
  if (!m_rcThumb.IsRectNull())
    if (CImageEx* img = LookFor(m_imgThumb, m_dwThumbFlags)) img->Draw(dc, m_rcThumb);
}

void CSkinScrollBar::OnLButtonDown(UINT, int x, int y) {
  const CPoint pt(x, y);
  if (!m_bVisible || !m_bEnabled || !m_rcBar.PtInRect(pt)) return;
  if (HasOwnerWindow()) {
    ::SetFocus(m_hOwner);
    ::SetCapture(m_hOwner);
  }
  m_nRepeat = 0;
  m_nDragOffset = 0;
  // The timer serves arrows, paging and drags alike. Windows raises the 1 ms to its own minimum
  // period. The returned id is the one to keep, since SetTimer ignores the wanted id when there is
  // no window.
  m_nRunningTimer = ::SetTimer(m_hOwner, m_nTimerId, 1, nullptr);

  const bool owned = HasOwnerWindow();
  const int at = Along(x, y);
  if (m_rcFirstArrow.PtInRect(pt)) {
    m_dwFirstArrowFlags |= kPressed;
    owned ? Send(SB_LINEUP) : Step(-m_nLineStep);
  } else if (m_rcSecondArrow.PtInRect(pt)) {
    m_dwSecondArrowFlags |= kPressed;
    owned ? Send(SB_LINEDOWN) : Step(m_nLineStep);
  } else if (m_rcThumb.PtInRect(pt)) {
    m_dwThumbFlags |= kPressed | kDragging;
    // A drag is measured from this fixed point and position, not from the last move, so rounding
    // errors do not add up.
    m_ptDragStart = pt;
    m_nDragStartPos = m_nPos;
  } else if (at < ThumbStart()) {
    owned ? Send(SB_PAGEUP) : Step(-Length());
  } else if (at >= ThumbEnd()) {
    owned ? Send(SB_PAGEDOWN) : Step(Length());
  }
  Invalidate();
}

// Reports whether the flag really changed, so that callers repaint only then.
bool CSkinScrollBar::SetHot(DWORD* flags, bool hot) {
  const DWORD before = *flags;
  *flags = hot ? (*flags | kHot) : (*flags & ~DWORD(kHot));
  return *flags != before;
}

void CSkinScrollBar::OnMouseMove(UINT, int x, int y) {
  if (!m_bVisible || !m_bEnabled) return;
  if (m_dwThumbFlags & kDragging) {
    // The spare is 0 without a range or a thumb, and it is the divisor here. With a spare of 112
    // and a range of 400, a move of 28 pixels is an offset of 100.
    if (m_nTrackSpare > 0) {
      const int64_t moved = int64_t(Along(x, y)) - Along(m_ptDragStart.x, m_ptDragStart.y);
      m_nDragOffset = ClampToInt(moved * m_nRange / m_nTrackSpare);
    }
  }
  const CPoint pt(x, y);
  if (m_rcBar.PtInRect(pt)) {
    // TrackMouseEvent reports a single leave and must then be asked again, so it is called once
    // for each entry into the bar.
    if (!m_bHovering) {
      m_bHovering = TRUE;
      if (HasOwnerWindow()) {
        TRACKMOUSEEVENT tme{sizeof tme, TME_LEAVE, m_hOwner, 0};
        ::TrackMouseEvent(&tme);
      }
    }
    // While an arrow is held the hover looks stay frozen.
    if ((m_dwFirstArrowFlags | m_dwSecondArrowFlags) & kPressed) return;
    const bool onFirst = m_rcFirstArrow.PtInRect(pt);
    const bool onSecond = !onFirst && m_rcSecondArrow.PtInRect(pt);
    const bool onThumb = !onFirst && !onSecond && m_rcThumb.PtInRect(pt);
    bool changed = SetHot(&m_dwFirstArrowFlags, onFirst);
    changed |= SetHot(&m_dwSecondArrowFlags, onSecond);
    changed |= SetHot(&m_dwThumbFlags, onThumb);
    if (changed) Invalidate();
  } else if (m_bHovering) {
    // The pointer may leave the bar yet stay inside the owner, and then Windows sends no leave
    // message.
    OnMouseLeave();
  }
}

void CSkinScrollBar::OnMouseLeave() {
  if (!m_bVisible || !m_bEnabled || !m_bHovering) return;
  m_bHovering = FALSE;
  bool changed = SetHot(&m_dwFirstArrowFlags, false);
  changed |= SetHot(&m_dwSecondArrowFlags, false);
  changed |= SetHot(&m_dwThumbFlags, false);
  if (changed) Invalidate();
}

// Harmless to run twice, which matters because ReleaseCapture sends WM_CAPTURECHANGED at once: if
// the owner forwards it, OnCaptureChanged runs a nested EndPress first and this one finds nothing
// left to clear.
void CSkinScrollBar::EndPress(bool releaseCapture) {
  if (releaseCapture && HasOwnerWindow() && ::GetCapture() == m_hOwner) ::ReleaseCapture();
  m_nRepeat = 0;
  m_nDragOffset = 0;
  if (m_nRunningTimer) {
    ::KillTimer(m_hOwner, m_nRunningTimer);
    m_nRunningTimer = 0;
  }
  DWORD* cleared = nullptr;
  if (m_dwThumbFlags & kDragging) {
    m_dwThumbFlags &= ~DWORD(kDragging | kPressed);
    cleared = &m_dwThumbFlags;
  } else if (m_dwFirstArrowFlags & kPressed) {
    m_dwFirstArrowFlags &= ~DWORD(kPressed);
    cleared = &m_dwFirstArrowFlags;
  } else if (m_dwSecondArrowFlags & kPressed) {
    m_dwSecondArrowFlags &= ~DWORD(kPressed);
    cleared = &m_dwSecondArrowFlags;
  }
  if (cleared) Invalidate();
}

void CSkinScrollBar::OnLButtonUp(UINT, int, int) {
  if (!m_bVisible || !m_bEnabled) return;
  EndPress(true);
}

void CSkinScrollBar::OnCaptureChanged(HWND newCapture) {
  // The owner taking the capture again is no loss. The null test is needed because a plain release
  // passes null, which would otherwise match the missing owner of an ownerless bar.
  if (newCapture == m_hOwner && m_hOwner) return;
  EndPress(false);
}

void CSkinScrollBar::OnCancelMode() { EndPress(true); }

void CSkinScrollBar::OnTimer(UINT_PTR timerId) {
  if (!m_nRunningTimer || timerId != m_nRunningTimer) return;
  // Counts from 1, so the tests against kFirstRepeat first hold on the sixth tick; the press
  // itself has already made one step.
  ++m_nRepeat;
  const bool owned = HasOwnerWindow();
  if (m_dwThumbFlags & kDragging) {
    // Set before the message goes out, because SB_THUMBTRACK carries no position here and the
    // handler has to read GetPos.
    SetPos(ClampToInt(int64_t(m_nDragStartPos) + m_nDragOffset));
    if (!m_bHorizontal) Send(SB_THUMBTRACK);
    Invalidate();
  } else if (m_dwFirstArrowFlags & kPressed) {
    if (m_nRepeat > kFirstRepeat) owned ? Send(SB_LINEUP) : Step(-m_nLineStep);
  } else if (m_dwSecondArrowFlags & kPressed) {
    if (m_nRepeat > kFirstRepeat) owned ? Send(SB_LINEDOWN) : Step(m_nLineStep);
  } else if (m_nRepeat > kFirstRepeat && owned) {
    // Paging repeats until the thumb has come under the pointer.
    POINT pt;
    ::GetCursorPos(&pt);
    ::ScreenToClient(m_hOwner, &pt);
    const int at = Along(pt.x, pt.y);
    if (at < ThumbStart())
      Send(SB_PAGEUP);
    else if (at >= ThumbEnd())
      Send(SB_PAGEDOWN);
  }
}
