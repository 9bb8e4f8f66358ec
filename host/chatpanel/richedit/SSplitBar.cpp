/*
 * Lets the user drag a bar to change its extent along one axis. A press stores the start point and
 * size, each accepted move derives a new size from them, and the release ends the drag and records
 * the laid-out size for the next one. The result goes either to the host window's size or to the
 * bar's own layout position.
 */
#include "SSplitBar.h"

#include <algorithm>

#include "winbase/clock.h"

using dui::SStringW;

namespace {
// One throttle for every bar: the last move any of them took.
DWORD g_lastTakenMove = 0;
// Lets the very first move through whatever the tick count is.
bool g_anyMoveTaken = false;
}  // namespace

BOOL SSplitBar::IsClass(const wchar_t* name) const {
  return SWindow::IsClass(name) || dui::EqualsNoCase(name, kClassName);
}

HRESULT SSplitBar::SetAttribute(const SStringW& name, const SStringW& value, BOOL loading) {
  struct Field {
    const wchar_t* name;
    int* value;
  };
  // The table holds int pointers, so the two flags pass through locals seeded with their current
  // values; setting minSize then writes them back unchanged.
  int vertical = vertical_, resize = resizeHost_;
  const Field fields[] = {{L"vertical", &vertical},
                          {L"minSize", &minSize_},
                          {L"maxSize", &maxSize_},
                          {L"resizeHostWnd", &resize}};
  for (const Field& f : fields) {
    if (!dui::EqualsNoCase(name, f.name)) continue;
    *f.value = dui::ParseInt(value);
    vertical_ = vertical != 0;
    resizeHost_ = resize != 0;
    return AfterAttribute(name, value, loading, dui::kAttrDone);
  }
  return SWindow::SetAttribute(name, value, loading);
}

BOOL SSplitBar::OnSetCursor(POINT) {
  ::SetCursor(dui::LoadCursorByName(vertical_ ? L"sizewe" : L"sizens"));
  return TRUE;
}

LRESULT SSplitBar::SwndProc(UINT msg, WPARAM wp, LPARAM lp, BOOL& handled) {
  if (msg == WM_MOUSEMOVE) {
    handled = TRUE;
    if (dragging_) OnDragMove(POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)});
    return 0;
  }
  return SWindow::SwndProc(msg, wp, lp, handled);
}

int SSplitBar::LayoutSize() const {
  return vertical_ ? rect_.right - rect_.left : rect_.bottom - rect_.top;
}

int SSplitBar::Direction() const {
  // -1 when the near edge is counted back from the far side, so dragging towards the near side
  // enlarges the bar.
  const dui::PosCoord& near = pos_.c[vertical_ ? 0 : 1];
  return near.kind == dui::PosCoord::kAbs && near.sign < 0 ? -1 : 1;
}

void SSplitBar::OnLButtonDown(POINT pt) {
  down_ = pt;
  if (recorded_ < 0) recorded_ = LayoutSize();
  current_ = LayoutSize();
  dragging_ = true;
  SetCapture();
}

void SSplitBar::OnLButtonUp(POINT) {
  dragging_ = false;
  ReleaseCapture();
  // Layout runs first so that the recorded size comes from the updated rectangle.
  UpdateLayout();
  recorded_ = LayoutSize();
}

void SSplitBar::OnDragMove(POINT pt) {
  DWORD now = ::GetTickCount();
  // A skipped move loses nothing once a later one is taken, as sizes are measured from the press
  // point. The unsigned difference survives tick wraparound.
  if (g_anyMoveTaken && now - g_lastTakenMove < kMoveInterval) return;
  g_anyMoveTaken = true;
  g_lastTakenMove = now;
  int dir = Direction();
  // With 200 recorded and direction -1, moving 30 left gives 230.
  int size = recorded_ + ((vertical_ ? pt.x - down_.x : pt.y - down_.y) * dir);
  bool hostMode = resizeHost_ && container_ && container_->GetHostHwnd();
  if (!(hostMode && dir < 0)) {
    // The inner max keeps the bounds ordered, as std::clamp requires.
    size = std::clamp(size, minSize_, std::max(minSize_, maxSize_));
    if (size == current_) return;
  }
  // The host has already taken earlier changes, so it gets only the step: 200, 230, 250 adds 30,
  // then 20.
  int change = size - current_;
  current_ = size;
  HWND host = hostMode ? container_->GetHostHwnd() : nullptr;
  if (host && !IsZoomed(host)) {
    RECT wr;
    ::GetWindowRect(host, &wr);
    int w = wr.right - wr.left, h = wr.bottom - wr.top;
    (vertical_ ? w : h) += dir * change;
    ::SetWindowPos(host, nullptr, 0, 0, w, h, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    return;
  }
  ApplyToLayout(size);
}

void SSplitBar::ApplyToLayout(int size) {
  // The edge away from the anchor moves: a bar placed from the near edge
  // takes the size as its extent, one placed from the far edge moves its
  // near coordinate.
  int near = vertical_ ? 0 : 1, far = near + 2;
  if (pos_.count == 2) {
    // Make the other extent explicit before the position gets four parts.
    int other = vertical_ ? rect_.bottom - rect_.top : rect_.right - rect_.left;
    pos_.c[vertical_ ? 3 : 2] = dui::PosCoord{dui::PosCoord::kSize, 1, float(other), true};
    pos_.count = 4;
  }
  if (pos_.count == 0) return;
  if (Direction() > 0) {
    pos_.c[far] = dui::PosCoord{dui::PosCoord::kSize, 1, float(size), true};
  } else {
    pos_.c[near].value += float(size - LayoutSize());
  }
  RequestRelayout();
  if (parent_) parent_->UpdateLayout();
}
