// Frames and views: the frame routes commands to its view first and keeps
// the view over its client area; the view paints through OnDraw.
#include <algorithm>

#include "afxwin.h"
#include "winui/controls.h"

// Provides a frame window, a view that fills it and a view that scrolls. CreateInFrame creates the
// view as a child and makes it the frame's active view; from then on the frame offers it commands
// first, resizes it and passes it the focus. Painting runs OnPrepareDC and then OnDraw, and the
// scrolling view uses the first to shift the origin. Its offset, pos_, changes only in
// ScrollToPosition, which keeps the picture, the bars and the limits in step.
IMPLEMENT_DYNAMIC(CFrameWnd, CWnd)
IMPLEMENT_DYNAMIC(CView, CWnd)
IMPLEMENT_DYNAMIC(CScrollView, CView)

namespace {

LPCWSTR FrameClass(HICON icon) {
  // Adding 1 to a system colour index is the Win32 way to name a background brush without creating
  // one.
  return AfxRegisterWndClass(CS_DBLCLKS, LoadCursorW(nullptr, IDC_ARROW),
                             reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1), icon);
}

}  // namespace

BOOL CFrameWnd::PreCreateWindow(CREATESTRUCT& cs) {
  // Fills in a class only where the caller gave none; LoadFrame passes its own, with the icon.
  if (!cs.lpszClass) cs.lpszClass = FrameClass(nullptr);
  cs.dwExStyle |= WS_EX_CLIENTEDGE;
  return TRUE;
}

// One resource id serves both title and icon; a caption, if given, replaces the title string.
BOOL CFrameWnd::LoadFrame(UINT resId, DWORD style, CWnd* parent, LPCWSTR caption) {
  CString title;
  if (caption)
    title = caption;
  else
    title.LoadString(resId);
  HICON icon = LoadIconW(AfxGetInstanceHandle(), MAKEINTRESOURCEW(resId));
  if (!CreateEx(0, FrameClass(icon), title, style, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                CW_USEDEFAULT, parent ? parent->m_hWnd : nullptr, nullptr))
    return FALSE;
  if (icon) {
    SetIcon(icon, TRUE);
    SetIcon(icon, FALSE);
  }
  return TRUE;
}

BOOL CFrameWnd::OnCmdMsg(UINT id, int code, WPARAM wp, LPARAM lp, LRESULT* result) {
  // The frame gets a command only if the active view leaves it unhandled.
  if (m_pViewActive && m_pViewActive->OnCmdMsg(id, code, wp, lp, result)) return TRUE;
  return CWnd::OnCmdMsg(id, code, wp, lp, result);
}

void CFrameWnd::RecalcLayout() {
  // Sizes can arrive while the frame is being created, before there is a view to place.
  if (!m_pViewActive || !m_pViewActive->m_hWnd) return;
  CRect r;
  GetClientRect(&r);
  m_pViewActive->MoveWindow(r, TRUE);
}

LRESULT CFrameWnd::DefWindowProc(UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_SIZE) RecalcLayout();
  if (msg == WM_SETFOCUS && m_pViewActive && m_pViewActive->m_hWnd) {
    // Focus on the frame goes on to the view, so that keys reach it.
    m_pViewActive->SetFocus();
    return 0;
  }
  return CWnd::DefWindowProc(msg, wp, lp);
}

BOOL CView::CreateInFrame(CFrameWnd* frame, UINT id) {
  if (!frame) return FALSE;
  CRect r;
  frame->GetClientRect(&r);
  LPCWSTR cls = AfxRegisterWndClass(CS_DBLCLKS, LoadCursorW(nullptr, IDC_ARROW),
                                    reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1));
  if (!CreateEx(0, cls, L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, r, frame,
                id))
    return FALSE;
  // Registered only after creation has succeeded, so a failed view is not left as the active one.
  frame->SetActiveView(this);
  return TRUE;
}

CFrameWnd* CView::GetParentFrame() const {
  for (CWnd* p = GetParent(); p; p = p->GetParent())
    if (p->IsKindOf(RUNTIME_CLASS(CFrameWnd))) return static_cast<CFrameWnd*>(p);
  return nullptr;
}

LRESULT CView::DefWindowProc(UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_PAINT) {
    CPaintDC dc(this);
    // Must precede OnDraw, which can then draw in content coordinates whatever the scroll
    // position.
    OnPrepareDC(&dc);
    OnDraw(&dc);
    return 0;
  }
  if (msg == WM_NCDESTROY) {
    // The frame's pointer must not outlive the view.
    if (CFrameWnd* f = GetParentFrame(); f && f->GetActiveView() == this) f->SetActiveView(nullptr);
  }
  return CWnd::DefWindowProc(msg, wp, lp);
}

void CScrollView::SetScrollSizes(int, SIZE total, SIZE page, SIZE line) {
  total_ = CSize(std::max(0L, long(total.cx)), std::max(0L, long(total.cy)));
  // A missing page is a tenth of the total, a missing line a tenth of the page, and neither falls
  // below 1: a total of 1000 gives 100 and 10. The page must be settled first.
  page_ = CSize(page.cx > 0 ? page.cx : std::max(1L, long(total_.cx / 10)),
                page.cy > 0 ? page.cy : std::max(1L, long(total_.cy / 10)));
  line_ = CSize(line.cx > 0 ? line.cx : std::max(1L, long(page_.cx / 10)),
                line.cy > 0 ? line.cy : std::max(1L, long(page_.cy / 10)));
  UpdateBars();
  // Applies the limits again, as smaller content may leave the old position past the end.
  ScrollToPosition(pos_);
}

bool CScrollView::HasOwnBars() {
  // Once found, the answer is kept: hiding a bar that isn't needed also clears its style bit, and
  // a fresh test could then miss it.
  if (!ownBars_ && m_hWnd)
    ownBars_ = (GetStyle() & (WS_HSCROLL | WS_VSCROLL)) || GetPropW(m_hWnd, kFlatScrollBarsProp);
  return ownBars_;
}

void CScrollView::UpdateBars() {
  // Showing or hiding a bar resizes the client area, and the WM_SIZE this causes comes back here;
  // the flag stops the recursion.
  if (!m_hWnd || updatingBars_ || !HasOwnBars()) return;
  updatingBars_ = true;
  // Twice: a bar that comes or goes changes the room the other has.
  auto set = [this](int bar, long total, long room, long pos) {
    // With a range of 0 to total - 1 and the room as page, the bar ends at total - room: 1000 in a
    // room of 300 stops at 700, as GetScrollLimit does.
    SCROLLINFO si{
        sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS, 0, int(total) - 1, UINT(room), int(pos), 0};
    ::SetScrollInfo(m_hWnd, bar, &si, TRUE);
  };
  for (int round = 0; round < 2; ++round) {
    CRect r;
    GetClientRect(&r);
    set(SB_HORZ, total_.cx, r.Width(), pos_.x);
    set(SB_VERT, total_.cy, r.Height(), pos_.y);
  }
  updatingBars_ = false;
}

CSize CScrollView::GetScrollLimit() const {
  CRect r;
  if (m_hWnd) GetClientRect(&r);
  return CSize(std::max(0L, long(total_.cx - r.Width())),
               std::max(0L, long(total_.cy - r.Height())));
}

void CScrollView::ScrollToPosition(POINT pt) {
  CSize lim = GetScrollLimit();
  CPoint to(std::clamp(int(pt.x), 0, int(lim.cx)), std::clamp(int(pt.y), 0, int(lim.cy)));
  // No movement means no repaint and no notification.
  if (to == pos_) return;
  // Old minus new: going from 0 to 40 moves the picture by -40, that is, up.
  CPoint by = pos_ - to;
  // Set before the window scrolls, because painting the uncovered strip reads pos_.
  pos_ = to;
  if (m_hWnd) {
    ::ScrollWindow(m_hWnd, by.x, by.y, nullptr, nullptr);
    if (HasOwnBars()) {
      ::SetScrollPos(m_hWnd, SB_HORZ, pos_.x, TRUE);
      ::SetScrollPos(m_hWnd, SB_VERT, pos_.y, TRUE);
    }
  }
  OnScrollPositionChanged();
}

void CScrollView::OnPrepareDC(CDC* dc, void*) {
  // Content at y = 500 with pos_.y at 480 appears at 20 in the window.
  if (dc) dc->SetViewportOrg(-pos_.x, -pos_.y);
}

// Steps may overshoot either end, since ScrollToPosition clamps them; the other axis keeps its
// position.
void CScrollView::OnScrollCode(bool vertical, UINT code, int thumb) {
  int pos = vertical ? pos_.y : pos_.x;
  int page = vertical ? page_.cy : page_.cx, line = vertical ? line_.cy : line_.cx;
  int limit = vertical ? GetScrollLimit().cy : GetScrollLimit().cx;
  switch (code) {
    case SB_LINEUP:
      pos -= line;
      break;
    case SB_LINEDOWN:
      pos += line;
      break;
    case SB_PAGEUP:
      pos -= page;
      break;
    case SB_PAGEDOWN:
      pos += page;
      break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION:
      pos = thumb;
      break;
    case SB_TOP:
      pos = 0;
      break;
    case SB_BOTTOM:
      pos = limit;
      break;
    default:
      // Other codes, such as SB_ENDSCROLL, don't move anything.
      return;
  }
  ScrollToPosition(vertical ? CPoint(pos_.x, pos) : CPoint(pos, pos_.y));
}

LRESULT CScrollView::DefWindowProc(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_VSCROLL:
    case WM_HSCROLL: {
      // The message carries just 16 bits, enough for a separate bar control but not for positions
      // above 32767.
      int thumb = short(HIWORD(wp));
      if (!lp && HasOwnBars()) {  // the window's own bar: its full-width position
        SCROLLINFO si{sizeof si, SIF_TRACKPOS, 0, 0, 0, 0, 0};
        ::GetScrollInfo(m_hWnd, msg == WM_VSCROLL ? SB_VERT : SB_HORZ, &si);
        thumb = si.nTrackPos;
      }
      OnScrollCode(msg == WM_VSCROLL, LOWORD(wp), thumb);
      return 0;
    }
    case WM_MOUSEWHEEL: {
      // Three lines a notch, up for a positive turn.
      int notches = short(HIWORD(wp)) / WHEEL_DELTA;
      // A turn of 240 is two notches and goes up six lines; -120 goes down three.
      ScrollToPosition(CPoint(pos_.x, pos_.y - notches * 3 * line_.cy));
      return 0;
    }
    case WM_SIZE:
      // The bars take the new room first, then the position is held to the new limit.
      UpdateBars();
      ScrollToPosition(pos_);  // a larger client may show the end already
      break;
  }
  return CView::DefWindowProc(msg, wp, lp);
}
