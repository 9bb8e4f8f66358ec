#pragma once
// "richedit": the window-less rich edit. A window of the layer that hosts
// the rich-text engine: it gives the engine its view rectangle, caret,
// capture and repaints, passes it input and messages, draws it with a
// vertical scrollbar ("sbSkin") and keeps the engine's drop target
// registered with the container while drag and drop is enabled.
#include "DuiWindow.h"
#include "TextServices.h"

namespace dui {

class SRichEdit : public SWindow, public ITextHost {
 public:
  static constexpr const wchar_t* kClassName = L"richedit";
  // The base's own timer: it does nothing in this layer.
  static constexpr UINT kTimerId = 431;
  SRichEdit();
  ~SRichEdit() override;
  const wchar_t* GetObjectClass() const override { return kClassName; }
  BOOL IsClass(const wchar_t* name) const override;
  HRESULT SetAttribute(const SStringW& name, const SStringW& value, BOOL loading) override;
  void OnInitFinished(pugi::xml_node node) override;
  BOOL IsFocusable() const override { return TRUE; }
  RECT GetClientRect() const override;
  void OnPaint(SRenderTarget* rt) override;
  LRESULT SwndProc(UINT msg, WPARAM wp, LPARAM lp, BOOL& handled) override;
  void SetWindowText(const SStringW& text) override;

  // ---- the text services ----
  ITextServices* GetTextServices() const { return services_; }
  LRESULT SendMessage(UINT msg, WPARAM wp = 0, LPARAM lp = 0);
  SStringW GetWindowTextW();
  int GetTextLength() { return int(SendMessage(WM_GETTEXTLENGTH)); }
  bool IsReadOnly() const { return readOnly_; }
  void SetReadOnly(bool readOnly);
  bool IsDragDropEnabled() const { return dragDrop_; }
  // The client rectangle less the insets.
  RECT GetTextRect() const;
  RECT GetInset() const { return inset_; }
  void SetInset(const RECT& inset);
  int GetScrollSpeed() const { return scrollSpeed_; }
  bool HasFocus() const;
  // The vertical scroll state (pixels): position, range and page.
  int GetScrollPos() const;
  void GetScrollRange(int* min, int* max, int* page) const;
  bool IsVScrollVisible() const;
  // The vertical scrollbar's thumb in host client coordinates (empty when
  // hidden).
  RECT GetVScrollThumb() const;
  int ScrollBarWidth() const { return sbWidth_; }

  // Sizes the text to the window: call after Move. Runs OnResized when the
  // size changed.
  void SyncViewRect();

  // ---- ITextHost ----
  RECT TxGetViewRect() override { return GetTextRect(); }
  void TxInvalidate() override { Invalidate(); }
  void TxNotify(UINT code) override;
  void TxSetCaret(bool show, int x, int y, int height) override;
  void TxSetCapture(bool capture) override;
  void TxScrollChanged() override;
  POINT TxScreenToClient(POINT pt) override;

 protected:
  // Registers the engine's drop target when drag and drop is enabled, else
  // revokes it; the rich-edit control puts its own target here.
  virtual void RegisterDropTarget();
  // Scrolls the text (SB_* code, position for thumb codes).
  virtual BOOL OnScroll(BOOL vertical, UINT code, int pos);
  virtual void OnMouseWheel(int delta);
  // Before the engine learns the new size (the scroll state is still the
  // old one), then after.
  virtual void OnResizing() {}
  virtual void OnResized(SIZE oldSize);
  // The engine moved its own scroll position (caret, typing).
  virtual void OnTextServicesScrolled() {}
  virtual void OnTimer(UINT id);
  virtual void OnFocusChanged(bool focused);
  virtual void OnCreated() {}
  // Painting steps around the text: after the background, after the text.
  virtual void OnPaintBeforeText(SRenderTarget*) {}
  virtual void OnPaintAfterText(SRenderTarget*) {}
  // Puts `target` (a reference the window takes over; null for none) in
  // place of the window's drop target. The container keeps plain pointers,
  // so the window holds the reference while the target is registered.
  void SetDropTarget(IDropTarget* target);
  // Draws the scrollbar into `rt`.
  void DrawScrollBar(SRenderTarget* rt);

  ITextServices* services_ = nullptr;
  IDropTarget* dropTarget_ = nullptr;
  bool created_ = false;
  bool readOnly_ = false;
  bool multiLines_ = true;
  bool wordWrap_ = true;
  bool wantReturn_ = false;
  bool autoWordSel_ = false;
  bool autoVScroll_ = true;
  bool vscrollBar_ = false;
  bool dragDrop_ = true;
  bool autoSel_ = false;
  int scrollSpeed_ = 20;
  RECT inset_{2, 2, 2, 2};
  uint32_t bkColor_ = 0;
  ISkinObj* sbSkin_ = nullptr;
  int sbWidth_ = 10;
  DWORD richStyle_ = ES_AUTOVSCROLL;  // ES_* bits
  SIZE lastSize_{-1, -1};
  bool caretShown_ = false;
  bool thumbDrag_ = false;
  int thumbDragOffset_ = 0;
};

}  // namespace dui
