/*
 * Stands between OLE drag and drop and the rich edit's text services. An editable box lets the
 * services insert the data; a read-only one converts it and offers it to the host through an
 * event. Entering and leaving are passed to the services in both cases.
 */
#include "RichFormatConv.h"
#include "SImRichEdit.h"

// Holds a reference on the services but a plain pointer to the host, which must outlive any drop.
RichEditDropTarget::RichEditDropTarget(SImRichEdit* host)
    : host_(host), services_(host->GetTextServices()) {
  services_->AddRef();
}

RichEditDropTarget::~RichEditDropTarget() { services_->Release(); }

HRESULT RichEditDropTarget::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IDropTarget)) return E_NOINTERFACE;
  *out = static_cast<IDropTarget*>(this);
  AddRef();
  return S_OK;
}

// The count starts at 1 for the creator, so the object deletes itself once that reference and
// those added later are released.
ULONG RichEditDropTarget::Release() {
  ULONG r = --refs_;
  if (!r) delete this;
  return r;
}

HRESULT RichEditDropTarget::ServicesTarget(IDropTarget** out) {
  *out = nullptr;
  HRESULT hr = services_->TxGetDropTarget(out);
  // Turns success with a null target into a failure, so callers may use the pointer after checking
  // the result alone.
  if (SUCCEEDED(hr) && !*out) hr = E_FAIL;
  return hr;
}

HRESULT RichEditDropTarget::DragEnter(IDataObject* data, DWORD keys, POINTL pt, DWORD* effect) {
  IDropTarget* t = nullptr;
  HRESULT hr = ServicesTarget(&t);
  if (FAILED(hr)) return hr;
  hr = t->DragEnter(data, keys, pt, effect);
  t->Release();
  // Overrides the services' answer, so a read-only box still shows the copy cursor and can receive
  // the drop.
  if (effect) *effect = DROPEFFECT_COPY;
  return hr;
}

HRESULT RichEditDropTarget::DragOver(DWORD, POINTL, DWORD* effect) {
  if (effect) *effect = DROPEFFECT_COPY;
  return S_OK;
}

HRESULT RichEditDropTarget::DragLeave() {
  IDropTarget* t = nullptr;
  HRESULT hr = ServicesTarget(&t);
  if (FAILED(hr)) return hr;
  hr = t->DragLeave();
  t->Release();
  return hr;
}

HRESULT RichEditDropTarget::Drop(IDataObject* data, DWORD keys, POINTL pt, DWORD* effect) {
  if (!effect || *effect == DROPEFFECT_NONE) return S_FALSE;
  if (host_->CanEdit()) {
    IDropTarget* t = nullptr;
    HRESULT hr = ServicesTarget(&t);
    if (FAILED(hr)) return hr;
    hr = t->Drop(data, keys, pt, effect);
    t->Release();
    return hr;
  }
  RichFormatConv conv;
  if (conv.InitFromDataObject(data)) host_->FireQueryAccept(&conv);
  *effect = DROPEFFECT_COPY;
  // The services saw DragEnter but get no Drop here, so a leave ends their drag state.
  return DragLeave();
}
