#pragma once
// What every embedded kind of the chat rich edits shares: a content object
// that is also an OLE object (IOleObject and IViewObject2 over one count),
// whose face is a small layout in an OleWindow drawn into the rich edit's
// device context. Animated objects tick through one shared handler.
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "DuiContainer.h"
#include "DuiWindow.h"
#include "RichEditObj.h"
#include "RichEditOle.h"

class OleWindow : public dui::SwndContainerImpl {
 public:
  OleWindow();
  ~OleWindow() override;
  dui::SWindow* GetRoot() const;
  bool HasRoot() const { return root_ != nullptr; }
  void SetHost(IRichEditObjHost* host);
  IRichEditObjHost* GetHost() const { return host_; }
  void SetRect(const RECT& rc) { rect_ = rc; }
  RECT GetRect() const { return rect_; }
  void SetDelayDraw(bool delay) { delayDraw_ = delay; }
  int GetSerial() const { return serial_; }

  BOOL OnFireEvent(dui::EventArgs&) override { return FALSE; }
  HWND GetHostHwnd() override;
  dui::SRenderTarget* OnGetRenderTarget(const RECT& rc, int flags) override;
  void OnReleaseRenderTarget(dui::SRenderTarget* rt, const RECT& rc, int flags) override;
  void UpdateWindow() override;
  BOOL IsTranslucent() const override { return TRUE; }
  BOOL IsSendWheel2Hover() const override { return TRUE; }
  RECT GetContainerRect() const override { return rect_; }
  void OnRedraw(const RECT& rc) override;
  BOOL OnCreateCaret(dui::SWindow*, HBITMAP, int, int) override { return FALSE; }
  BOOL OnShowCaret(BOOL) override { return FALSE; }
  BOOL OnSetCaretPos(int, int) override { return FALSE; }
  BOOL UpdateTooltip() override { return FALSE; }
  BOOL RegisterTimelineHandler(dui::ITimelineHandler* handler) override;
  BOOL UnregisterTimelineHandler(dui::ITimelineHandler* handler) override;

 private:
  std::unique_ptr<dui::SWindow> root_;
  dui::ISwndContainer* hostContainer_ = nullptr;
  IRichEditObjHost* host_ = nullptr;
  RECT rect_{0, 0, 0, 0};
  bool delayDraw_ = false;
  int serial_ = 0;
  std::vector<dui::ITimelineHandler*> handlers_;  // registered through this window
};

// One per program: every animated object's tick goes through it. It is
// registered with a container while it has handlers, and moves to another
// container of its handlers when that one goes.
class OleTimerHandler : public dui::ITimelineHandler {
 public:
  static OleTimerHandler& Instance();
  // Lists `handler` (false when already listed) for objects in `container`.
  bool Add(dui::ITimelineHandler* handler, dui::ISwndContainer* container);
  bool Remove(dui::ITimelineHandler* handler);
  // Every handler of that container goes with it.
  void OnContainerGone(dui::ISwndContainer* container);
  void OnNextFrame() override;
  size_t Count() const { return handlers_.size(); }
  dui::ISwndContainer* RegisteredWith() const { return registered_; }

 private:
  void Reregister();
  std::map<dui::ITimelineHandler*, dui::ISwndContainer*> handlers_;
  dui::ISwndContainer* registered_ = nullptr;
};

class RichEditOleBase : public RichEditObj, public IOleObject, public IViewObject2 {
 public:
  RichEditOleBase();
  // A kind's class ID, its layout and its size before the layout loads.
  RichEditOleBase(const CLSID& clsid, const wchar_t* layout, int width, int height);
  ~RichEditOleBase() override;

  // ---- content object ----
  HRESULT SetAttribute(const std::wstring& name, const std::wstring& value, BOOL loading) override;
  LRESULT HandleMessage(UINT msg, WPARAM wp, LPARAM lp, BOOL& handled) override;
  bool UpdateToolTip(int x, int y, dui::SwndToolTipInfo& info) override;
  bool InsertIntoHost(IRichEditObjHost* host) override;
  void SetDirty(bool dirty) override;
  virtual BOOL LoadOleLayout(IRichEditObjHost* host);
  virtual void PrepareReObject(REOBJECT&) {}
  // The element that saves the object (kinds that are saved override it).
  virtual std::wstring ToContentXml() { return L""; }
  virtual void RedrawObject();

  // ---- IUnknown (both faces) ----
  HRESULT QueryInterface(REFIID iid, void** out) override;
  ULONG AddRef() override { return ULONG(RichEditObj::AddRef()); }
  ULONG Release() override { return ULONG(RichEditObj::Release()); }

  // ---- IOleObject ----
  HRESULT SetClientSite(IOleClientSite* site) override;
  HRESULT GetClientSite(IOleClientSite** site) override;
  HRESULT Close(DWORD) override { return S_OK; }
  HRESULT GetUserClassID(CLSID* out) override;
  HRESULT SetExtent(DWORD aspect, SIZEL* size) override;
  HRESULT GetExtent(DWORD aspect, SIZEL* size) override;
  HRESULT Advise(IAdviseSink* sink, DWORD* connection) override;
  HRESULT Unadvise(DWORD connection) override;

  // ---- IViewObject2 ----
  HRESULT Draw(DWORD aspect, LONG index, void* aspectInfo, void* targetDevice, HDC targetDC,
               HDC dc, const RECTL* bounds, const RECTL* window, BOOL (*cont)(ULONG_PTR),
               ULONG_PTR contArg) override;
  HRESULT GetExtent(DWORD aspect, LONG index, void* targetDevice, SIZEL* size) override;
  HRESULT SetAdvise(DWORD aspects, DWORD flags, IAdviseSink* sink) override;
  HRESULT GetAdvise(DWORD* aspects, DWORD* flags, IAdviseSink** sink) override;

  void SetExtentFromSize();
  // Tells the rich edit that the object's face or size changed.
  void NotifyViewChange();
  // After a size change: the window is placed again at the next draw, its
  // root takes the new size and the rich edit is told.
  void Reposition();
  // A window of the object's layout by name, or null.
  dui::SWindow* FindChild(const wchar_t* name) const;
  bool IsAttached() const { return site_ != nullptr; }
  void DrawSelectionFrame(HDC dc, const RECT& rc);
  HRESULT InsertOleObject(IRichEditObjHost* host);
  LPARAM ToObjectCoordinates(UINT msg, LPARAM lp) const;
  void RelayoutWindow(dui::SWindow* wnd);
  // The object's window, made when first asked for: most pictures never
  // need one, and a chat page holds tens of thousands of them.
  OleWindow& Window();
  // Where the window goes and whether it draws late, kept until it is made.
  void SetWindowRect(const RECT& rc);
  void SetWindowHost(IRichEditObjHost* host);
  void SetWindowDelayDraw(bool delay);
  bool IsSelectable() const { return selectable_ != 0; }
  void SetClassId(const CLSID& clsid) { clsid_ = clsid; }
  // One of the program's own layouts, by a name that lives as long as the
  // program does (a literal): every object of a kind holds the same.
  void SetLayoutName(const wchar_t* name) { layout_ = name ? name : L""; }
  // Makes the object's window where a kind makes it only when it is needed.
  virtual void EnsureWindow() {}
  void SetSize(int w, int h) {
    width_ = w;
    height_ = h;
  }
  SIZE GetSize() const { return SIZE{width_, height_}; }

 protected:
  IOleClientSite* site_ = nullptr;
  IOleAdviseHolder* advise_ = nullptr;
  IAdviseSink* viewSink_ = nullptr;
  SIZEL extent_{0, 0};
  std::unique_ptr<OleWindow> window_;
  RECT windowRect_{0, 0, 0, 0};
  IRichEditObjHost* windowHost_ = nullptr;
  bool delayDraw_ = false;
  int width_ = 0, height_ = 0;
  CLSID clsid_{};
  std::wstring_view layout_;
  int selectable_ = 1;
};
