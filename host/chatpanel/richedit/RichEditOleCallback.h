#pragma once
// The chat rich edit's answers to the engine: storage for embedded objects
// (an in-memory root with one sub-storage per object, held by the object's
// place in the text), which objects may go
// in, and the chat content's own conversion for copy, cut, paste and drop.
#include "RichEditOle.h"

class SImRichEdit;

// The class IDs of the embedded kinds: only these may be inserted.
void RegisterOleClassId(const CLSID& clsid);
bool IsChatOleClassId(const CLSID& clsid);

class RichEditOleCallback : public IRichEditOleCallback {
 public:
  // The success code that says "any data is acceptable" to a question.
  static constexpr HRESULT kAcceptAnything = 0x00040001;
  explicit RichEditOleCallback(SImRichEdit* edit);
  HRESULT QueryInterface(REFIID iid, void** out) override;
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override;
  HRESULT GetNewStorage(IStorage** out) override;
  HRESULT GetInPlaceContext(void** frame, void** doc, void* info) override;
  HRESULT ShowContainerUI(BOOL) override { return S_OK; }
  HRESULT QueryInsertObject(CLSID* clsid, IStorage* stg, LONG cp) override;
  HRESULT DeleteObject(IOleObject*) override { return S_OK; }
  HRESULT QueryAcceptData(IDataObject* data, CLIPFORMAT* format, DWORD reco, BOOL really,
                          HGLOBAL metaPict) override;
  HRESULT ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
  HRESULT GetClipboardData(CHARRANGE* range, DWORD reco, IDataObject** out) override;
  HRESULT GetDragDropEffect(BOOL, DWORD, DWORD*) override { return S_OK; }
  HRESULT GetContextMenu(WORD, IOleObject*, CHARRANGE*, HMENU* menu) override {
    if (menu) *menu = nullptr;
    return S_OK;
  }
  unsigned long long GetStorageCount() const { return storages_; }
  IStorage* GetRootStorage() const { return root_; }

 private:
  virtual ~RichEditOleCallback();
  SImRichEdit* edit_;
  IStorage* root_ = nullptr;
  unsigned long long storages_ = 0;
  ULONG refs_ = 1;
};
