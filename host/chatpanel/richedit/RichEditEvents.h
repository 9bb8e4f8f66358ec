#pragma once
// The chat rich edit's own events and the drop target that hands what is
// dropped on a read-only box to its owner instead of inserting it.
#include "DuiEvents.h"
#include "ole2.h"

class RichEditObj;
class RichFormatConv;
class SImRichEdit;
struct ITextServices;

// Dropped or pasted data, converted to the chat content's terms.
struct EventQueryAccept : dui::TplEventArgs<EventQueryAccept> {
  static constexpr int EventID = 10000600;
  static constexpr const wchar_t* EventName = L"on_re_query_accept_data";
  using TplEventArgs::TplEventArgs;
  RichFormatConv* conv = nullptr;
};

// A notification of an embedded object (codes 0 to 12).
struct EventRichEditObj : dui::TplEventArgs<EventRichEditObj> {
  static constexpr int EventID = 10000601;
  static constexpr const wchar_t* EventName = L"on_re_ole";
  using TplEventArgs::TplEventArgs;
  RichEditObj* obj = nullptr;
  int code = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;  // a file link's path is a pointer
};

// A wheel turn at the top (with its notch count) or a scroll that ends at
// the bottom.
struct EventRichEditScroll : dui::TplEventArgs<EventRichEditScroll> {
  static constexpr int EventID = 10000602;
  static constexpr const wchar_t* EventName = L"on_re_scroll";
  using TplEventArgs::TplEventArgs;
  int nWheel = 0;
  bool bAtTop = false;
  bool bAtBottom = false;
};

class RichEditDropTarget : public IDropTarget {
 public:
  explicit RichEditDropTarget(SImRichEdit* host);
  virtual ~RichEditDropTarget();
  HRESULT QueryInterface(REFIID iid, void** out) override;
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override;
  HRESULT DragEnter(IDataObject* data, DWORD keys, POINTL pt, DWORD* effect) override;
  HRESULT DragOver(DWORD keys, POINTL pt, DWORD* effect) override;
  HRESULT DragLeave() override;
  HRESULT Drop(IDataObject* data, DWORD keys, POINTL pt, DWORD* effect) override;

 private:
  // The text services' own target (a reference), or the failure.
  HRESULT ServicesTarget(IDropTarget** out);
  SImRichEdit* host_;
  ITextServices* services_;
  ULONG refs_ = 1;
};
