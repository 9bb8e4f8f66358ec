#pragma once
// The container a window tree lives in: it owns nothing of the tree but
// routes input (hit test, capture, hover, focus), draws the caret, ticks the
// timeline handlers, hands out render targets and turns redraw requests into
// repaints of its platform window.
#include <map>
#include <vector>

#include "DuiEvents.h"
#include "DuiRender.h"

#ifndef WM_CONTEXTMENU
#define WM_CONTEXTMENU 0x007B
#endif

struct IDropTarget;

namespace dui {

class SWindow;
class SMessageLoop;

// A per-frame tick (every 10 ms while registered).
class ITimelineHandler {
 public:
  virtual ~ITimelineHandler() = default;
  virtual void OnNextFrame() = 0;
};

class ISwndContainer {
 public:
  virtual ~ISwndContainer() = default;
  virtual BOOL OnFireEvent(EventArgs& evt) = 0;
  virtual HWND GetHostHwnd() = 0;
  virtual const SStringW& GetTranslatorContext() const = 0;
  // A target to draw the part `rc` of the container (host client
  // coordinates); give it back with OnReleaseRenderTarget, which shows it.
  virtual SRenderTarget* OnGetRenderTarget(const RECT& rc, int flags) = 0;
  virtual void OnReleaseRenderTarget(SRenderTarget* rt, const RECT& rc, int flags) = 0;
  virtual void UpdateWindow() = 0;
  virtual SMessageLoop* GetMsgLoop() = 0;
  virtual BOOL IsTranslucent() const = 0;
  virtual BOOL IsSendWheel2Hover() const = 0;
  virtual RECT GetContainerRect() const = 0;
  virtual void OnRedraw(const RECT& rc) = 0;
  virtual BOOL OnCreateCaret(SWindow* owner, HBITMAP bmp, int width, int height) = 0;
  virtual BOOL OnShowCaret(BOOL show) = 0;
  virtual BOOL OnSetCaretPos(int x, int y) = 0;
  virtual BOOL UpdateTooltip() = 0;
  virtual BOOL RegisterTimelineHandler(ITimelineHandler* handler) = 0;
  virtual BOOL UnregisterTimelineHandler(ITimelineHandler* handler) = 0;
  virtual void* GetScriptModule() = 0;
  virtual int GetScale() const = 0;
  // Drop targets by window (delivery is the rich edit's).
  virtual BOOL RegisterDragDrop(SWindow* swnd, IDropTarget* target) = 0;
  virtual BOOL RevokeDragDrop(SWindow* swnd) = 0;
};

// The tip a window offers for a point.
struct SwndToolTipInfo {
  SWindow* swnd = nullptr;
  DWORD dwCookie = 0;
  RECT rcTarget{};
  SStringW strTip;
};

// What the container's self-drawn caret shows.
struct CaretState {
  SWindow* owner = nullptr;
  bool created = false;
  bool visible = false;
  POINT pos{0, 0};
  SIZE size{0, 0};
};

class SwndContainerImpl : public ISwndContainer {
 public:
  SwndContainerImpl() = default;
  ~SwndContainerImpl() override = default;

  void SetRoot(SWindow* root) { root_ = root; }
  SWindow* GetRoot() const { return root_; }

  // Input of the platform window (client coordinates; the wheel's point is
  // on the screen, as the platform gives it): mouse, wheel, keys, focus,
  // cursor and leave. Returns the result of the window that took it.
  LRESULT DoFrameEvent(UINT msg, WPARAM wp, LPARAM lp);
  // The wheel (its point on the screen); *taken false when no window took
  // it, so that the platform window can hand it to its parent.
  LRESULT OnFrameMouseWheel(WPARAM wp, LPARAM lp, BOOL* taken);

  SWindow* GetCapture() const { return capture_; }
  SWindow* OnSetSwndCapture(SWindow* swnd);
  BOOL OnReleaseSwndCapture();
  SWindow* GetHover() const { return hover_; }
  SWindow* GetFocus() const { return focus_; }
  void SetFocus(SWindow* swnd);
  // Timers of windows, carried by the platform window's timers.
  virtual BOOL SetSwndTimer(SWindow*, UINT, UINT) { return FALSE; }
  virtual void KillSwndTimer(SWindow*, UINT) {}
  // A window is going away: forget every reference to it.
  void OnSwndDestroyed(SWindow* swnd);

  // The caret as last set (tests read it); drawn by DrawCaret.
  const CaretState& GetCaret() const { return caret_; }
  void DrawCaret(SRenderTarget* rt);

  // The tip of the window under the mouse, refreshed on every move.
  const SwndToolTipInfo& GetToolTip() const { return tip_; }

  // The timeline's tick (the host calls it from its 10 ms timer).
  void OnTimelineTick();
  size_t TimelineHandlerCount() const { return timeline_.size(); }

  // ISwndContainer, the parts every container shares.
  BOOL OnCreateCaret(SWindow* owner, HBITMAP bmp, int width, int height) override;
  BOOL OnShowCaret(BOOL show) override;
  BOOL OnSetCaretPos(int x, int y) override;
  BOOL UpdateTooltip() override;
  BOOL RegisterTimelineHandler(ITimelineHandler* handler) override;
  BOOL UnregisterTimelineHandler(ITimelineHandler* handler) override;
  void* GetScriptModule() override { return nullptr; }
  int GetScale() const override { return 100; }
  const SStringW& GetTranslatorContext() const override { return trCtx_; }
  SMessageLoop* GetMsgLoop() override { return nullptr; }
  // The wheel scrolls what is under the pointer, as the desktop's does.
  BOOL IsSendWheel2Hover() const override { return TRUE; }
  BOOL RegisterDragDrop(SWindow* swnd, IDropTarget* target) override;
  BOOL RevokeDragDrop(SWindow* swnd) override;
  IDropTarget* GetDropTarget(SWindow* swnd) const;

 protected:
  // The platform timer of the timeline starts and stops with its first and
  // last handler.
  virtual void StartTimeline() {}
  virtual void StopTimeline() {}
  virtual void SetHostCapture(bool) {}
  virtual void TrackHostLeave() {}
  // The keyboard is the container's: its caret may show.
  virtual bool HostHasKeys() const { return true; }

  SWindow* root_ = nullptr;
  SWindow* capture_ = nullptr;
  SWindow* hover_ = nullptr;
  SWindow* focus_ = nullptr;
  CaretState caret_;
  SwndToolTipInfo tip_;
  std::vector<ITimelineHandler*> timeline_;
  std::map<SWindow*, IDropTarget*> dropTargets_;
  SStringW trCtx_;
  bool hostHover_ = false;

 private:
  void SetHover(SWindow* swnd, LPARAM lp);
};

}  // namespace dui
