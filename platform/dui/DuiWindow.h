#pragma once
// The window tree: every widget is a window with a class name, a name and
// an id, children it owns, a position over its parent's client rectangle,
// an event set and a paint chain.
#include <memory>
#include <vector>

#include "DuiContainer.h"
#include "DuiPos.h"
#include "DuiSkin.h"

namespace dui {

// Window states, as skins number them.
enum : DWORD {
  WndState_Normal = 0,
  WndState_Hover = 1,
  WndState_PushDown = 2,
  WndState_Disable = 4,
  WndState_Check = 8,
};

class SWindow : public SObjectImpl {
 public:
  static constexpr const wchar_t* kClassName = L"window";
  SWindow();
  ~SWindow() override;
  SWindow(const SWindow&) = delete;
  SWindow& operator=(const SWindow&) = delete;

  const wchar_t* GetObjectClass() const override { return kClassName; }
  BOOL IsClass(const wchar_t* name) const override;
  int GetObjectType() const override { return OT_WINDOW; }
  HRESULT SetAttribute(const SStringW& name, const SStringW& value, BOOL loading) override;
  int GetID() const override { return id_; }
  SStringW GetName() const override { return name_; }
  // Attributes, then the element's children through the class factory
  // (unknown elements are skipped with their content), then OnInitFinished.
  BOOL InitFromXml(pugi::xml_node node) override;
  // Builds children from every element child of `node`.
  BOOL CreateChildren(pugi::xml_node node);

  // ---- tree ----
  SWindow* GetParent() const { return parent_; }
  const std::vector<SWindow*>& GetChildren() const { return children_; }
  void InsertChild(SWindow* child);  // takes ownership; appended
  void DestroyChild(SWindow* child);
  SWindow* FindChildByName(const SStringW& name, int depth = -1) const;
  SWindow* FindChildByID(int id, int depth = -1) const;
  template <class T>
  T* FindChildByName2(const SStringW& name, int depth = -1) const {
    SWindow* w = FindChildByName(name, depth);
    return w && w->IsClass(T::kClassName) ? static_cast<T*>(w) : nullptr;
  }
  ISwndContainer* GetContainer() const { return container_; }
  SwndContainerImpl* GetContainerImpl() const;
  void SetContainer(ISwndContainer* c);  // this window and its subtree

  // ---- geometry ----
  RECT GetWindowRect() const { return rect_; }
  virtual RECT GetClientRect() const;
  void Move(const RECT& rc);  // host client coordinates; lays the children out
  const PosSpec& GetPos() const { return pos_; }
  // The size a two-coordinate position uses (the "size" attribute, else
  // what the content needs).
  virtual SIZE GetDesiredSize();
  // Asks the parent to lay its children out again before the next paint.
  void RequestRelayout();
  // Lays the children out over the client rectangle when asked to.
  void UpdateLayout();
  bool IsLayoutDirty() const { return layoutDirty_; }

  // ---- state ----
  BOOL IsVisible(BOOL checkParents = FALSE) const;
  void SetVisible(BOOL visible);
  BOOL IsDisabled(BOOL checkParents = FALSE) const;
  void EnableWindow(BOOL enable);
  DWORD GetState() const { return state_; }
  DWORD ModifyState(DWORD add, DWORD remove);
  const SStringW& GetWindowText() const { return text_; }
  virtual void SetWindowText(const SStringW& text);
  virtual BOOL IsFocusable() const { return FALSE; }
  const SStringW& GetToolTipText() const { return tip_; }

  // ---- events ----
  SEventSet* GetEventSet() { return &events_; }
  int SubscribeEvent(int id, EventHandler fn) { return events_.Subscribe(id, std::move(fn)); }
  // The window's own subscribers first; unhandled events go on to the
  // container.
  BOOL FireEvent(EventArgs& evt);
  BOOL FireCommand();

  // ---- drawing ----
  void Invalidate();
  void InvalidateRect(const RECT& rc);
  // Paints this window and its visible children that meet `rgn` (null:
  // everything) into `rt`.
  void RedrawRegion(SRenderTarget* rt, HRGN rgn);
  virtual void OnPaint(SRenderTarget* rt);
  // The font and colour for this window's text; restored by AfterPaint.
  struct PaintState {
    HFONT oldFont = nullptr;
    COLORREF oldColor = 0;
  };
  void BeforePaint(SRenderTarget* rt, PaintState& st);
  void AfterPaint(SRenderTarget* rt, const PaintState& st);
  // The tip for `pt`; false when this window has none.
  virtual BOOL OnUpdateToolTip(POINT pt, SwndToolTipInfo& info);

  // ---- input ----
  // The deepest visible, enabled window under `pt` (host client coordinates).
  SWindow* SwndFromPoint(POINT pt);
  // Messages the container routes to this window: mouse (lParam in host
  // client coordinates), keys, timers, WM_SETCURSOR. Sets `handled`.
  virtual LRESULT SwndProc(UINT msg, WPARAM wp, LPARAM lp, BOOL& handled);
  void SetCapture();
  void ReleaseCapture();
  void SetFocus();
  // A timer of this window, routed through the container's platform window.
  BOOL SetTimer(UINT id, UINT ms);
  void KillTimer(UINT id);
  HCURSOR GetCursor() const { return cursor_; }

 protected:
  virtual void OnMouseHover() {}
  virtual void OnMouseLeave() {}
  virtual void OnLButtonDown(POINT) {}
  virtual void OnLButtonUp(POINT) {}
  virtual BOOL OnSetCursor(POINT pt);
  virtual void DrawBackground(SRenderTarget* rt);
  virtual void DrawText(SRenderTarget* rt);
  virtual void OnDestroy() {}

  SWindow* parent_ = nullptr;
  std::vector<SWindow*> children_;
  ISwndContainer* container_ = nullptr;
  SStringW name_;
  int id_ = 0;
  PosSpec pos_;
  SIZE size_{-1, -1};
  RECT rect_{};
  bool visible_ = true;
  bool layoutDirty_ = true;
  DWORD state_ = WndState_Normal;
  SStringW text_;
  SStringW tip_;
  FontDesc font_;
  bool fontSet_ = false;
  uint32_t textColor_ = 0xFF000000;
  uint32_t disabledTextColor_ = 0xFF808080;
  bool disabledColorSet_ = false;
  uint32_t bkColor_ = 0;  // 0: transparent
  ISkinObj* bkSkin_ = nullptr;
  UINT textAlign_ = DT_LEFT | DT_VCENTER | DT_SINGLELINE;
  HCURSOR cursor_ = nullptr;
  SEventSet events_;

 private:
  void LayoutChildren();
  int depth_ = 0;
};

// A window the layouts can also name "windowex".
using SWindowEx = SWindow;

}  // namespace dui
