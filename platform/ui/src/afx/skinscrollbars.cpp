// The flat scroll bars beside a scrolling view: painted here, the view's own
// bar holds the range and the position.
#include "SkinScrollbars.h"

#include <algorithm>

namespace {
// Draws a flat scroll bar and turns the mouse into scroll messages for the view. No position is
// stored here: ViewInfo asks the view's window whenever the thumb is measured, so painting, hit
// testing and dragging agree with the view. A press on the thumb starts a drag, and a press on the
// track beside it scrolls at once and then repeats by timer. Both hold the mouse capture and are
// wound up in OnCaptureChanged.
constexpr UINT_PTR kRepeatTimer = 1;
constexpr UINT kFirstDelay = 400, kRepeatDelay = 60;
constexpr int kMinThumb = 16;
}  // namespace

BEGIN_MESSAGE_MAP(CSkinViewScrollbar, CWnd)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_MOUSEMOVE()
ON_WM_TIMER()
ON_WM_CAPTURECHANGED()
END_MESSAGE_MAP()

BOOL CSkinViewScrollbar::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return CWnd::Create(AfxRegisterWndClass(0, ::LoadCursorW(nullptr, IDC_ARROW)), L"",
                      style | WS_CHILD, rect, parent, id);
}

CSkinViewScrollbar::Info CSkinViewScrollbar::ViewInfo() const {
  Info info;
  if (!view_ || !view_->m_hWnd) return info;
  SCROLLINFO si{sizeof si, SIF_ALL, 0, 0, 0, 0, 0};
  if (::GetScrollInfo(view_->m_hWnd, vertical_ ? SB_VERT : SB_HORZ, &si)) {
    info.min = si.nMin;
    info.max = si.nMax;
    info.page = int(si.nPage);
    info.pos = si.nPos;
  }
  return info;
}

int CSkinViewScrollbar::Length() const {
  CRect r;
  GetClientRect(&r);
  return vertical_ ? r.Height() : r.Width();
}

int CSkinViewScrollbar::Thickness() const {
  CRect r;
  GetClientRect(&r);
  return vertical_ ? r.Width() : r.Height();
}

static CRect Span(bool vertical, int from, int to, int thickness) {
  return vertical ? CRect(0, from, thickness, to) : CRect(from, 0, to, thickness);
}

CRect CSkinViewScrollbar::FirstArrowRect() const {
  const int t = Thickness();
  // Each arrow is a square unless the bar is too short, when the two share its length. A bar 17
  // thick and 100 long has arrows at 0-17 and 83-100; one 20 long has 0-10 and 10-20, with no
  // track between.
  return Span(vertical_, 0, std::min(t, Length() / 2), t);
}

CRect CSkinViewScrollbar::SecondArrowRect() const {
  const int t = Thickness(), len = Length();
  return Span(vertical_, std::max(len - t, len / 2), len, t);
}

CRect CSkinViewScrollbar::ThumbRect() const {
  const Info info = ViewInfo();
  const int t = Thickness();
  const int trackFrom = vertical_ ? FirstArrowRect().bottom : FirstArrowRect().right;
  const int trackTo = vertical_ ? SecondArrowRect().top : SecondArrowRect().left;
  const int track = trackTo - trackFrom;
  const int total = info.max - info.min + 1;
  if (track <= 0 || total <= 0 || info.page <= 0 || info.page >= total) return CRect();
  // With a track of 200, a total of 100 and a page of 20 the thumb is 40 long, leaving 160 to
  // travel. If Limit() is 80, a position 40 above the minimum puts it 80 along the track. The
  // products are 64-bit because large ranges would overflow an int.
  const int thumb = std::min(track, std::max(kMinThumb, int(static_cast<long long>(track) * info.page / total)));
  const int limit = info.Limit();
  const int at = limit > 0 ? int(static_cast<long long>(track - thumb) * (info.pos - info.min) / limit) : 0;
  return Span(vertical_, trackFrom + at, trackFrom + at + thumb, t);
}

void CSkinViewScrollbar::UpdateThumbPosition() {
  if (m_hWnd) Invalidate(FALSE);
}

void CSkinViewScrollbar::OnPaint() {
  CPaintDC paint(this);
  CRect client;
  GetClientRect(&client);
  CDC* dc = &paint;
  dc->FillSolidRect(&client, kTrackColour);
  CRect thumb = ThumbRect();
  if (!thumb.IsRectEmpty()) {
    thumb.DeflateRect(vertical_ ? 2 : 0, vertical_ ? 0 : 2);
    dc->FillSolidRect(&thumb, hot_ || dragging_ ? kThumbHotColour : kThumbColour);
  }
  // A small triangle in each arrow square, pointing out of the bar.
  for (int end = 0; end < 2; ++end) {
    const CRect a = end ? SecondArrowRect() : FirstArrowRect();
    const CPoint c = a.CenterPoint();
    // An arrow area 16 square gives s = 4: the first arrow's rows then lie from -2 to +2 around
    // the centre and grow from 1 to 9 pixels.
    const int s = std::max(2, std::min(a.Width(), a.Height()) / 4);
    for (int i = 0; i <= s; ++i) {
      // Row i of the triangle: 2i + 1 long, i away from the tip.
      const int tip = end ? s / 2 : -s / 2;
      const int across = end ? tip - i : tip + i;
      CRect line = vertical_ ? CRect(c.x - i, c.y + across, c.x + i + 1, c.y + across + 1)
                             : CRect(c.x + across, c.y - i, c.x + across + 1, c.y + i + 1);
      dc->FillSolidRect(&line, kArrowColour);
    }
  }
}

void CSkinViewScrollbar::Scroll(UINT code, int pos) {
  if (!view_ || !view_->m_hWnd) return;
  // The send returns after the view has handled the message, so the repaint requested next reads
  // the new position.
  view_->SendMessage(vertical_ ? WM_VSCROLL : WM_HSCROLL, MAKEWPARAM(code, pos & 0xFFFF),
                     reinterpret_cast<LPARAM>(m_hWnd));
  Invalidate(FALSE);
}

UINT CSkinViewScrollbar::PressCode(CPoint p) const {
  if (FirstArrowRect().PtInRect(p)) return SB_LINEUP;
  if (SecondArrowRect().PtInRect(p)) return SB_LINEDOWN;
  const CRect thumb = ThumbRect();
  if (thumb.IsRectEmpty()) return 0;
  const int start = vertical_ ? thumb.top : thumb.left, end = vertical_ ? thumb.bottom : thumb.right;
  if (Along(p) < start) return SB_PAGEUP;
  if (Along(p) >= end) return SB_PAGEDOWN;
  return 0;
}

void CSkinViewScrollbar::OnLButtonDown(UINT, CPoint point) {
  SetCapture();
  const CRect thumb = ThumbRect();
  if (thumb.PtInRect(point)) {
    dragging_ = true;
    // Remembers where the thumb was gripped, so it does not jump to the pointer on the first move.
    dragOffset_ = Along(point) - (vertical_ ? thumb.top : thumb.left);
    Invalidate(FALSE);
    return;
  }
  repeatCode_ = PressCode(point);
  if (!repeatCode_) return;
  Scroll(repeatCode_);
  SetTimer(kRepeatTimer, kFirstDelay, nullptr);
}

void CSkinViewScrollbar::OnMouseMove(UINT, CPoint point) {
  const bool hot = ThumbRect().PtInRect(point);
  if (hot != hot_) {
    hot_ = hot;
    Invalidate(FALSE);
  }
  if (!dragging_) return;
  const Info info = ViewInfo();
  const CRect first = FirstArrowRect(), second = SecondArrowRect(), thumb = ThumbRect();
  const int trackFrom = vertical_ ? first.bottom : first.right;
  const int track = (vertical_ ? second.top : second.left) - trackFrom;
  const int room = track - (vertical_ ? thumb.Height() : thumb.Width());
  if (room <= 0) return;
  // The reverse of ThumbRect's sum. With the track starting at 20, a grip of 10 and room 160, a
  // pointer at 150 gives 120; if Limit() is 80 that scrolls to 60 above the minimum. The clamp
  // holds the thumb at an end when the pointer runs past it.
  const int at = std::clamp(Along(point) - dragOffset_ - trackFrom, 0, room);
  Scroll(SB_THUMBTRACK, info.min + int(static_cast<long long>(at) * info.Limit() / room));
}

void CSkinViewScrollbar::OnLButtonUp(UINT, CPoint) {
  if (::GetCapture() == m_hWnd) ReleaseCapture();
  // Releasing the capture already brings a capture-changed message; this call covers the case
  // where the capture was not held, and otherwise finds the state cleared.
  OnCaptureChanged(nullptr);
}

void CSkinViewScrollbar::OnCaptureChanged(CWnd*) {
  if (repeatCode_) KillTimer(kRepeatTimer);
  const bool wasDragging = dragging_;
  // Cleared before the end message goes out, so a nested call while the view handles it does not
  // send a second one.
  repeatCode_ = 0;
  dragging_ = false;
  if (wasDragging) Scroll(SB_ENDSCROLL);
}

void CSkinViewScrollbar::OnTimer(UINT_PTR id) {
  if (id != kRepeatTimer || !repeatCode_) return;
  CPoint p;
  ::GetCursorPos(&p);
  ScreenToClient(&p);
  // The track repeats only while the pointer stays on its side of the thumb.
  if (PressCode(p) == repeatCode_) Scroll(repeatCode_);
  // Reusing the timer's id replaces the longer first delay with the repeat delay. It is set even
  // when nothing scrolled, so repeating resumes if the pointer comes back.
  SetTimer(kRepeatTimer, kRepeatDelay, nullptr);
}
