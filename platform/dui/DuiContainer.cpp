/*
 * Routes the host window's messages into a tree of windows and keeps the state they share. Mouse
 * input goes to the window holding the capture, otherwise to the one found by hit test from the
 * root; keys go to the focus. The capture, hover, focus, caret, tip and drop target entries hold
 * plain pointers to windows, so OnSwndDestroyed has to run before a window is gone. Caret changes
 * end in OnRedraw calls, and timeline handlers are ticked from a list whose first and last entries
 * start and stop the host's timer.
 */
#include "DuiContainer.h"

#include <algorithm>

#include "DuiWindow.h"

namespace dui {

LRESULT SwndContainerImpl::DoFrameEvent(UINT msg, WPARAM wp, LPARAM lp) {
  if (!root_) return 0;
  // Only the mouse and cursor cases use this point; for key and focus messages lp is no position.
  POINT pt{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
  BOOL handled = FALSE;
  switch (msg) {
    case WM_MOUSEMOVE: {
      // Leave tracking is requested once per stay of the mouse; WM_MOUSELEAVE resets the flag, so
      // the next move requests it again.
      if (!hostHover_) {
        hostHover_ = true;
        TrackHostLeave();
      }
      SWindow* hit = root_->SwndFromPoint(pt);
      // While a window holds the capture only it is hovered, and only while
      // the mouse is over it.
      if (capture_)
        SetHover(hit == capture_ ? capture_ : nullptr, lp);
      else
        SetHover(hit, lp);
      SwndToolTipInfo info;
      if (hit && hit->OnUpdateToolTip(pt, info))
        tip_ = info;
      else
        tip_ = SwndToolTipInfo{};
      SWindow* target = capture_ ? capture_ : hit;
      return target ? target->SwndProc(msg, wp, lp, handled) : 0;
    }
    case WM_MOUSELEAVE:
      hostHover_ = false;
      SetHover(nullptr, lp);
      tip_ = SwndToolTipInfo{};
      return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN: {
      SWindow* target = capture_ ? capture_ : root_->SwndFromPoint(pt);
      if (!target) return 0;
      // The focus moves before the press is delivered, so the window already has it when its
      // handler runs.
      if (target->IsFocusable()) SetFocus(target);
      return target->SwndProc(msg, wp, lp, handled);
    }
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP: {
      SWindow* target = capture_ ? capture_ : root_->SwndFromPoint(pt);
      if (!target) return 0;
      LRESULT r = target->SwndProc(msg, wp, lp, handled);
      // The release handler may have destroyed windows, even the root, so root_ is checked again
      // and the target is looked up anew.
      if (msg == WM_RBUTTONUP && root_) {
        // The context menu follows the right button's release.
        if (SWindow* t = capture_ ? capture_ : root_->SwndFromPoint(pt))
          t->SwndProc(WM_CONTEXTMENU, 0, lp, handled);
      }
      return r;
    }
    case WM_SETCURSOR: {
      SWindow* target = capture_ ? capture_ : root_->SwndFromPoint(pt);
      // The question climbs from the target to the root and stops at the first window that sets
      // handled.
      for (SWindow* w = target; w; w = w->GetParent()) {
        w->SwndProc(WM_SETCURSOR, wp, lp, handled);
        if (handled) return TRUE;
      }
      return FALSE;
    }
    case WM_MOUSEWHEEL:
      return OnFrameMouseWheel(wp, lp, &handled);
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_CHAR:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
      return focus_ ? focus_->SwndProc(msg, wp, lp, handled) : 0;
    case WM_KILLFOCUS:
      // focus_ is kept while the host lacks the keyboard, so WM_SETFOCUS reaches the same window
      // when it returns.
      if (focus_) focus_->SwndProc(msg, wp, lp, handled);
      return 0;
    case WM_SETFOCUS:
      if (focus_) focus_->SwndProc(msg, wp, lp, handled);
      return 0;
    case WM_CAPTURECHANGED:
      // capture_ is cleared before the window is told, so a release call from its handler finds
      // nothing to release and does not touch the host capture again.
      if (capture_) {
        SWindow* old = capture_;
        capture_ = nullptr;
        old->SwndProc(WM_CAPTURECHANGED, 0, 0, handled);
      }
      return 0;
    default:
      return 0;
  }
}

LRESULT SwndContainerImpl::OnFrameMouseWheel(WPARAM wp, LPARAM lp, BOOL* taken) {
  *taken = FALSE;
  if (!root_) return 0;
  // The wheel goes to the window under the pointer (the focus when the
  // container says so), then up its parents until one takes it.
  SWindow* target = focus_;
  if (IsSendWheel2Hover()) {
    POINT at{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
    // The wheel's point is on the screen, while the hit test needs client coordinates.
    if (HWND host = GetHostHwnd()) ScreenToClient(host, &at);
    target = capture_ ? capture_ : root_->SwndFromPoint(at);
  }
  for (SWindow* w = target; w; w = w->GetParent()) {
    // Reset for each window, so the answer belongs to the one just asked.
    BOOL handled = FALSE;
    LRESULT r = w->SwndProc(WM_MOUSEWHEEL, wp, lp, handled);
    if (handled) {
      *taken = TRUE;
      return r;
    }
  }
  return 0;
}

void SwndContainerImpl::SetHover(SWindow* swnd, LPARAM lp) {
  if (swnd == hover_) return;
  BOOL handled = FALSE;
  SWindow* old = hover_;
  // hover_ changes before the messages go out, so both handlers see the new window in GetHover.
  // The old window hears of the leave before the new one hears of the hover.
  hover_ = swnd;
  if (old) old->SwndProc(WM_MOUSELEAVE, 0, lp, handled);
  if (swnd) swnd->SwndProc(WM_MOUSEHOVER, 0, lp, handled);
}

// Returns the previous holder, which gets no message about losing the capture.
SWindow* SwndContainerImpl::OnSetSwndCapture(SWindow* swnd) {
  SWindow* old = capture_;
  capture_ = swnd;
  SetHostCapture(swnd != nullptr);
  return old;
}

BOOL SwndContainerImpl::OnReleaseSwndCapture() {
  if (!capture_) return FALSE;
  // Cleared first, so if the host reports WM_CAPTURECHANGED in response, no window is notified.
  capture_ = nullptr;
  SetHostCapture(false);
  return TRUE;
}

void SwndContainerImpl::SetFocus(SWindow* swnd) {
  if (swnd == focus_) return;
  BOOL handled = FALSE;
  SWindow* old = focus_;
  // As with the hover, the new focus is in place before either window is told.
  focus_ = swnd;
  if (old) old->SwndProc(WM_KILLFOCUS, 0, 0, handled);
  if (swnd) swnd->SwndProc(WM_SETFOCUS, 0, 0, handled);
}

// The pointers are reset directly, not through SetHover or SetFocus, because those would send
// messages to the window that is going away.
void SwndContainerImpl::OnSwndDestroyed(SWindow* swnd) {
  if (capture_ == swnd) OnReleaseSwndCapture();
  if (hover_ == swnd) hover_ = nullptr;
  if (focus_ == swnd) focus_ = nullptr;
  if (caret_.owner == swnd) caret_ = CaretState{};
  if (tip_.swnd == swnd) tip_ = SwndToolTipInfo{};
  dropTargets_.erase(swnd);
  KillSwndTimer(swnd, UINT(-1));
  if (root_ == swnd) root_ = nullptr;
}

BOOL SwndContainerImpl::OnCreateCaret(SWindow* owner, HBITMAP, int width, int height) {
  // Repaints the old caret's area while its size is still known. The position carries over to the
  // new caret, which stays hidden until OnShowCaret.
  if (caret_.created)
    OnRedraw(RECT{caret_.pos.x, caret_.pos.y, caret_.pos.x + caret_.size.cx,
                  caret_.pos.y + caret_.size.cy});
  caret_.owner = owner;
  caret_.created = true;
  caret_.visible = false;
  caret_.size = SIZE{width, height};
  return TRUE;
}

BOOL SwndContainerImpl::OnShowCaret(BOOL show) {
  if (!caret_.created) return FALSE;
  // The caret marks where the keys go: none while they go to another window,
  // whatever the inner focus (which the host keeps for when they come back).
  caret_.visible = show && HostHasKeys();
  // Repainted when hiding too, since the caret disappears only when its area is drawn again.
  OnRedraw(RECT{caret_.pos.x, caret_.pos.y, caret_.pos.x + caret_.size.cx,
                caret_.pos.y + caret_.size.cy});
  return TRUE;
}

BOOL SwndContainerImpl::OnSetCaretPos(int x, int y) {
  if (!caret_.created) return FALSE;
  // Taken before the position changes, so both places get repainted: a 1x16 caret moved from
  // (10,5) to (18,5) redraws {10,5,11,21} and {18,5,19,21}.
  RECT old{caret_.pos.x, caret_.pos.y, caret_.pos.x + caret_.size.cx,
           caret_.pos.y + caret_.size.cy};
  caret_.pos = POINT{x, y};
  if (caret_.visible) {
    OnRedraw(old);
    OnRedraw(RECT{x, y, x + caret_.size.cx, y + caret_.size.cy});
  }
  return TRUE;
}

void SwndContainerImpl::DrawCaret(SRenderTarget* rt) {
  if (!caret_.created || !caret_.visible || caret_.size.cx <= 0 || caret_.size.cy <= 0) return;
  // Inverting twice restores the pixels, so this must run once over a freshly painted background.
  rt->InvertRect(RECT{caret_.pos.x, caret_.pos.y, caret_.pos.x + caret_.size.cx,
                      caret_.pos.y + caret_.size.cy});
}

// Asks the hovered window again at the current cursor position, without waiting for a mouse move.
// TRUE means there was a window to ask, not that it has a tip.
BOOL SwndContainerImpl::UpdateTooltip() {
  if (!root_ || !hover_) return FALSE;
  POINT pt{0, 0};
  GetCursorPos(&pt);
  ScreenToClient(GetHostHwnd(), &pt);
  SwndToolTipInfo info;
  if (hover_->OnUpdateToolTip(pt, info))
    tip_ = info;
  else
    tip_ = SwndToolTipInfo{};
  return TRUE;
}

BOOL SwndContainerImpl::RegisterTimelineHandler(ITimelineHandler* handler) {
  // A handler already in the list is refused, so it cannot tick twice per frame.
  if (!handler || std::find(timeline_.begin(), timeline_.end(), handler) != timeline_.end())
    return FALSE;
  timeline_.push_back(handler);
  if (timeline_.size() == 1) StartTimeline();
  return TRUE;
}

BOOL SwndContainerImpl::UnregisterTimelineHandler(ITimelineHandler* handler) {
  auto it = std::find(timeline_.begin(), timeline_.end(), handler);
  if (it == timeline_.end()) return FALSE;
  timeline_.erase(it);
  if (timeline_.empty()) StopTimeline();
  return TRUE;
}

void SwndContainerImpl::OnTimelineTick() {
  // A handler may unregister itself (or another) while it ticks.
  std::vector<ITimelineHandler*> handlers = timeline_;
  // The copy fixes who is due in this tick, and the check against the live list skips handlers
  // removed meanwhile. One registered during the tick waits for the next.
  for (ITimelineHandler* h : handlers)
    if (std::find(timeline_.begin(), timeline_.end(), h) != timeline_.end()) h->OnNextFrame();
}

BOOL SwndContainerImpl::RegisterDragDrop(SWindow* swnd, IDropTarget* target) {
  if (!swnd || !target) return FALSE;
  // A second registration replaces the first. Only the pointer is stored, with no reference taken,
  // so the target must outlive its entry.
  dropTargets_[swnd] = target;
  return TRUE;
}

BOOL SwndContainerImpl::RevokeDragDrop(SWindow* swnd) {
  return dropTargets_.erase(swnd) ? TRUE : FALSE;
}

IDropTarget* SwndContainerImpl::GetDropTarget(SWindow* swnd) const {
  auto it = dropTargets_.find(swnd);
  return it == dropTargets_.end() ? nullptr : it->second;
}

}  // namespace dui
