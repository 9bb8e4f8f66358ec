#pragma once
// A platform window that shows a window tree built from a layout resource
// ("LAYOUT:name" or a bare name). The layout's top element gives the size
// ("size" or "width"/"height"), "appWnd", "frame", "resizable" and
// "translucent"; its child "root" is the root window (background colour,
// "cache"). A pane or dialog derives from it and overrides ProcessWindowMessage: what
// it does not take goes on to the host, then notifications are reflected to
// the child controls that sent them.
#include <map>
#include <memory>

#include "DuiWindow.h"

class CToolTipCtrl;

namespace dui {

// Reflected notifications reach a child control as OCM__BASE + the message.
constexpr UINT OCM__BASE = WM_USER + 0x1C00;

class SHostWnd : public SwndContainerImpl {
 public:
  explicit SHostWnd(const wchar_t* layoutId = nullptr);
  ~SHostWnd() override;
  SHostWnd(const SHostWnd&) = delete;
  SHostWnd& operator=(const SHostWnd&) = delete;

  // Loads the layout and creates the platform window: a child of `parent`
  // when `style` has WS_CHILD, else a popup owned by it. A zero size takes
  // the layout's. Null when the layout does not load.
  HWND Create(HWND parent, DWORD style = WS_POPUP, DWORD exStyle = 0, int x = 0, int y = 0,
              int cx = 0, int cy = 0);
  HWND m_hWnd = nullptr;

  SWindow* GetRoot() const { return root_; }
  SWindow* FindChildByName(const SStringW& name) const {
    return root_ ? root_->FindChildByName(name) : nullptr;
  }
  template <class T>
  T* FindChildByName2(const SStringW& name) const {
    return root_ ? root_->FindChildByName2<T>(name) : nullptr;
  }
  // Events no window handled arrive here.
  SEventSet* GetEventSet() { return &events_; }
  bool IsAppWnd() const { return appWnd_; }
  bool IsResizable() const { return resizable_; }
  bool HasFrame() const { return frame_; }
  SIZE GetLayoutSize() const { return layoutSize_; }
  // The tooltip control that shows the tips of the tree's windows.
  HWND GetToolTipHwnd() const;
  // The composed picture of the tree (what the last paint drew).
  SRenderTarget* GetCache() const { return cache_.get(); }

  // The window procedure a pane or dialog extends; TRUE when the message was taken.
  virtual BOOL ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT& result);

  // ISwndContainer
  BOOL OnFireEvent(EventArgs& evt) override;
  HWND GetHostHwnd() override { return m_hWnd; }
  SRenderTarget* OnGetRenderTarget(const RECT& rc, int flags) override;
  void OnReleaseRenderTarget(SRenderTarget* rt, const RECT& rc, int flags) override;
  void UpdateWindow() override;
  BOOL IsTranslucent() const override { return translucent_; }
  RECT GetContainerRect() const override;
  void OnRedraw(const RECT& rc) override;
  BOOL SetSwndTimer(SWindow* swnd, UINT id, UINT ms) override;
  void KillSwndTimer(SWindow* swnd, UINT id) override;

  // The platform timer that ticks the timeline (tests look for it).
  static constexpr UINT_PTR kTimelineTimer = 0x7FFF0001;

 protected:
  void StartTimeline() override;
  void StopTimeline() override;
  void SetHostCapture(bool on) override;
  void TrackHostLeave() override;
  bool HostHasKeys() const override { return m_hWnd && ::GetFocus() == m_hWnd; }
  virtual void OnPaint(HDC dc, const RECT& rcPaint);
  void DestroyTree();

 private:
  static LRESULT HostProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  bool ReflectNotification(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result);
  // Relays a mouse message to the tooltip control and gives it the tip of
  // the window under the mouse.
  void RelayToolTip(UINT msg, WPARAM wp, LPARAM lp);

  SStringW layoutId_;
  pugi::xml_document layout_;
  SEventSet events_;
  std::unique_ptr<SRenderTarget> cache_;
  SIZE layoutSize_{0, 0};
  bool appWnd_ = false, frame_ = false, resizable_ = false, translucent_ = false;
  // Platform timer id -> (window, its own id).
  std::map<UINT_PTR, std::pair<SWindow*, UINT>> timers_;
  UINT_PTR nextTimer_ = 0x100;
  std::unique_ptr<CToolTipCtrl> tooltip_;
  SWindow* tipOwner_ = nullptr;
  SStringW tipText_;
};

}  // namespace dui
