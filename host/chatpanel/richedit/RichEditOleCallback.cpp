/*
 * Answers the rich edit's questions about embedded objects and the clipboard. Only classes listed
 * through RegisterOleClassId may be inserted, so a kind has to be registered before its first
 * object. Each object gets its own storage inside one temporary root storage that lives as long as
 * the callback. Pasted and copied data pass through RichFormatConv, which turns them into the
 * chat's content XML and back.
 */
#include "RichEditOleCallback.h"

#include <charconv>
#include <cwchar>
#include <vector>

#include "RichFormatConv.h"
#include "SImRichEdit.h"

namespace {
std::vector<CLSID>& ClassIds() {
  static auto* v = new std::vector<CLSID>();
  return *v;
}
}  // namespace

void RegisterOleClassId(const CLSID& clsid) {
  // Registering a class twice leaves one entry.
  if (!IsChatOleClassId(clsid)) ClassIds().push_back(clsid);
}

bool IsChatOleClassId(const CLSID& clsid) {
  for (const CLSID& c : ClassIds())
    if (IsEqualCLSID(c, clsid)) return true;
  return false;
}

RichEditOleCallback::RichEditOleCallback(SImRichEdit* edit) : edit_(edit) {
  // With no file name given, this makes a temporary file that is deleted on release. The root is
  // transacted, so new storages stay pending until a Commit.
  StgCreateDocfile(nullptr, STGM_TRANSACTED | STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_CREATE |
                                STGM_DELETEONRELEASE,
                   0, &root_);
}

RichEditOleCallback::~RichEditOleCallback() {
  if (root_) root_->Release();
}

HRESULT RichEditOleCallback::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IRichEditOleCallback))
    return E_NOINTERFACE;
  *out = static_cast<IRichEditOleCallback*>(this);
  AddRef();
  return S_OK;
}

ULONG RichEditOleCallback::Release() {
  ULONG r = --refs_;
  if (!r) delete this;
  return r;
}

HRESULT RichEditOleCallback::GetNewStorage(IStorage** out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  if (!root_) return E_FAIL;
  // Each object's storage is named afresh and goes with the object; the
  // count runs for the view's whole life, so it never turns negative.
  ++storages_;
  // The 42nd storage is "REStorage_42". Even 20 digits make only 30 characters, within the 31 that
  // a storage name may have.
  wchar_t name[40] = L"REStorage_";
  char digits[24];
  const char* end = std::to_chars(digits, digits + sizeof(digits), storages_).ptr;
  size_t at = std::wcslen(name);
  for (const char* d = digits; d < end; ++d) name[at++] = wchar_t(*d);
  name[at] = L'\0';
  // Pending changes are committed on every hundredth request, and also after a failed creation,
  // which is then tried once more.
  if (storages_ % 100 == 0) root_->Commit(STGC_DEFAULT);
  DWORD mode = STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
  HRESULT hr = root_->CreateStorage(name, mode, 0, 0, out);
  if (FAILED(hr)) {
    root_->Commit(STGC_DEFAULT);
    hr = root_->CreateStorage(name, mode, 0, 0, out);
  }
  return hr;
}

HRESULT RichEditOleCallback::GetInPlaceContext(void** frame, void** doc, void*) {
  if (frame) *frame = nullptr;
  if (doc) *doc = nullptr;
  return S_OK;
}

HRESULT RichEditOleCallback::QueryInsertObject(CLSID* clsid, IStorage*, LONG) {
  if (!clsid) return E_INVALIDARG;
  return IsChatOleClassId(*clsid) ? S_OK : E_FAIL;
}

HRESULT RichEditOleCallback::QueryAcceptData(IDataObject* data, CLIPFORMAT*, DWORD, BOOL really,
                                             HGLOBAL) {
  // A mere query is answered without looking at the data; conversion waits for the real paste or
  // drop.
  if (!really) return kAcceptAnything;
  RichFormatConv conv;
  if (!conv.InitFromDataObject(data)) return E_NOTIMPL;
  // The host is asked first, even when the control is read-only. S_FALSE is returned whether or
  // not anything was inserted.
  if (!edit_->FireQueryAccept(&conv) && !edit_->IsReadOnly()) {
    std::wstring xml;
    if (conv.ToRichContent(&xml)) {
      edit_->InsertContent(xml, -2);
      edit_->SetHostFocus();
    }
  }
  return S_FALSE;
}

HRESULT RichEditOleCallback::GetClipboardData(CHARRANGE* range, DWORD reco, IDataObject** out) {
  // Other operations, and failed conversions below, return E_NOTIMPL, on which the rich edit makes
  // its own clipboard data.
  if (reco != RECO_COPY && reco != RECO_CUT) return E_NOTIMPL;
  if (!range || !out) return E_NOTIMPL;
  RichFormatConv conv;
  if (!conv.InitFromRichContent(edit_->SaveContent(range->cpMin, range->cpMax)) ||
      !conv.ToDataObject(out))
    return E_NOTIMPL;
  return S_OK;
}
