// Data objects on the process clipboard, drop targets of platform windows
// and the small in-memory helpers that embedded objects use (format
// enumerators, storages, advise holders).
#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "ole2.h"

namespace {

// Reference counting shared by the helpers below.
template <class Base>
class Counted : public Base {
 public:
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    ULONG r = --refs_;
    if (!r) delete this;
    return r;
  }
  virtual ~Counted() = default;

 protected:
  std::atomic<ULONG> refs_{1};
};

class FormatEnum : public Counted<IEnumFORMATETC> {
 public:
  explicit FormatEnum(std::vector<FORMATETC> f) : formats_(std::move(f)) {}
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!IsEqualIID(iid, IID_IUnknown)) return E_NOINTERFACE;
    *out = this;
    AddRef();
    return S_OK;
  }
  HRESULT Next(ULONG count, FORMATETC* out, ULONG* fetched) override {
    if (!out) return E_POINTER;
    ULONG n = 0;
    while (n < count && pos_ < formats_.size()) out[n++] = formats_[pos_++];
    if (fetched) *fetched = n;
    return n == count ? S_OK : S_FALSE;
  }
  HRESULT Skip(ULONG count) override {
    pos_ += count;
    if (pos_ <= formats_.size()) return S_OK;
    pos_ = formats_.size();
    return S_FALSE;
  }
  HRESULT Reset() override {
    pos_ = 0;
    return S_OK;
  }
  HRESULT Clone(IEnumFORMATETC** out) override {
    if (!out) return E_POINTER;
    auto* e = new FormatEnum(formats_);
    e->pos_ = pos_;
    *out = e;
    return S_OK;
  }

 private:
  std::vector<FORMATETC> formats_;
  size_t pos_ = 0;
};

// Storage names hashed as text is in most of the world's hash tables: a unit
// at a time, times 31. Names of running numbers, as every embedded object's
// storage has, then fall in neighbouring buckets, where a page of objects
// put in one after the other finds its buckets in the cache.
struct StorageNameHash {
  size_t operator()(std::wstring_view name) const noexcept {
    size_t h = 0;
    for (wchar_t c : name) h = h * 31 + size_t(c);
    return h;
  }
};

// A storage lives while it is held, and a child holds its parent: an embedded
// object's storage goes with the object, so a view that shows objects for
// hours holds only the storages of what it shows. The parent knows its open
// children by name, found in constant time however many are open.
class MemStorage : public Counted<IStorage> {
 public:
  MemStorage() = default;
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IStorage)) return E_NOINTERFACE;
    *out = this;
    AddRef();
    return S_OK;
  }
  ~MemStorage() override {
    // Children outlive no parent (each holds it), so none is left open here.
    if (!parent_) return;
    parent_->Forget(name_, this);
    parent_->Release();
  }
  HRESULT CreateStorage(const wchar_t* name, DWORD mode, DWORD, DWORD, IStorage** out) override {
    if (!name || !out) return E_INVALIDARG;
    *out = nullptr;
    const std::wstring_view key(name);
    if (MemStorage* open = FindChild(key)) {
      if (!(mode & STGM_CREATE)) return STG_E_FILEALREADYEXISTS;
      // The one open under that name stays open for its holders, nameless.
      Unlink(open);
    }
    // The child and its name are one block: the name goes where it goes.
    void* block = ::operator new(sizeof(MemStorage) + (key.size() + 1) * sizeof(wchar_t));
    auto* chars = reinterpret_cast<wchar_t*>(static_cast<char*>(block) + sizeof(MemStorage));
    key.copy(chars, key.size());
    chars[key.size()] = L'\0';
    auto* s = ::new (block) MemStorage(this, std::wstring_view(chars, key.size()));
    Link(s);
    *out = s;
    return S_OK;
  }
  HRESULT Commit(DWORD) override {
    ++commits_;
    return S_OK;
  }
  ULONG ChildCount() override { return ULONG(open_); }
  // Storages are made with the global allocator, a child with its name after
  // it, and go back to it whole.
  static void operator delete(void* p) { ::operator delete(p); }
  ULONG CommitCount() override { return commits_; }
  ULONG SearchCount() override { return searched_; }

 private:
  MemStorage(MemStorage* parent, std::wstring_view name) : parent_(parent), name_(name) {
    parent_->AddRef();
  }
  // A child closing takes its name off, unless another has taken it since.
  void Forget(std::wstring_view, MemStorage* child) { Unlink(child); }
  // The chain of children whose names fall in one bucket.
  MemStorage** Bucket(std::wstring_view name) {
    return &buckets_[StorageNameHash{}(name) & (buckets_.size() - 1)];
  }
  MemStorage* FindChild(std::wstring_view name) {
    if (buckets_.empty()) return nullptr;
    for (MemStorage* c = *Bucket(name); c; c = c->nextInBucket_) {
      ++searched_;
      if (c->name_ == name) return c;
    }
    return nullptr;
  }
  void Link(MemStorage* child) {
    if (open_ + 1 > buckets_.size()) {
      // Twice the buckets, never fewer than children: chains stay short.
      std::vector<MemStorage*> previous = std::move(buckets_);
      buckets_.assign(std::max<size_t>(16, previous.size() * 2), nullptr);
      for (MemStorage* head : previous)
        for (MemStorage* c = head; c;) {
          MemStorage* next = c->nextInBucket_;
          MemStorage** b = Bucket(c->name_);
          c->nextInBucket_ = *b;
          *b = c;
          c = next;
        }
    }
    MemStorage** b = Bucket(child->name_);
    child->nextInBucket_ = *b;
    *b = child;
    ++open_;
  }
  void Unlink(MemStorage* child) {
    if (buckets_.empty()) return;
    for (MemStorage** at = Bucket(child->name_); *at; at = &(*at)->nextInBucket_)
      if (*at == child) {
        *at = child->nextInBucket_;
        child->nextInBucket_ = nullptr;
        --open_;
        return;
      }
  }
  MemStorage* parent_ = nullptr;
  std::wstring_view name_;  // held in the child's own block
  // Open children, each in the chain of its bucket, linked through the child
  // itself; the buckets are made with the first child (an object's storage
  // has none) and are a power of two in number.
  std::vector<MemStorage*> buckets_;
  size_t open_ = 0;
  MemStorage* nextInBucket_ = nullptr;
  ULONG commits_ = 0;
  ULONG searched_ = 0;
};

class AdviseHolder : public Counted<IOleAdviseHolder> {
 public:
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!IsEqualIID(iid, IID_IUnknown)) return E_NOINTERFACE;
    *out = this;
    AddRef();
    return S_OK;
  }
  ~AdviseHolder() override {
    for (auto& s : sinks_) s.second->Release();
  }
  HRESULT Advise(IAdviseSink* sink, DWORD* connection) override {
    if (!sink || !connection) return E_INVALIDARG;
    sink->AddRef();
    sinks_[next_] = sink;
    *connection = next_++;
    return S_OK;
  }
  HRESULT Unadvise(DWORD connection) override {
    auto it = sinks_.find(connection);
    if (it == sinks_.end()) return E_INVALIDARG;
    it->second->Release();
    sinks_.erase(it);
    return S_OK;
  }
  HRESULT SendOnClose() override {
    auto copy = sinks_;
    for (auto& s : copy) s.second->OnClose();
    return S_OK;
  }

 private:
  std::map<DWORD, IAdviseSink*> sinks_;
  DWORD next_ = 1;
};

// ---- drop targets ----
std::mutex g_dropMutex;
std::map<HWND, IDropTarget*>& DropTargets() {
  static auto* m = new std::map<HWND, IDropTarget*>();
  return *m;
}

// The window whose target takes a drag at `screen`: the window under the
// point or its nearest registered ancestor.
IDropTarget* TargetAt(HWND hwnd, POINT screen) {
  if (!hwnd) hwnd = WindowFromPoint(screen);
  std::lock_guard<std::mutex> lock(g_dropMutex);
  for (HWND w = hwnd; w; w = GetParent(w)) {
    auto it = DropTargets().find(w);
    if (it != DropTargets().end()) {
      it->second->AddRef();
      return it->second;
    }
  }
  return nullptr;
}

// ---- clipboard ----
std::mutex g_clipMutex;
IDataObject* g_current = nullptr;  // the object OleSetClipboard put there
DWORD g_currentSequence = 0;

// What the process clipboard holds, as a data object. Every GetData copies
// the block, so the caller owns what it gets.
class ClipboardData : public Counted<IDataObject> {
 public:
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IDataObject)) return E_NOINTERFACE;
    *out = this;
    AddRef();
    return S_OK;
  }
  HRESULT GetData(FORMATETC* f, STGMEDIUM* m) override {
    if (!f || !m) return E_INVALIDARG;
    if (!(f->tymed & TYMED_HGLOBAL)) return DV_E_TYMED;
    if (f->dwAspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
    if (!OpenClipboard(nullptr)) return E_FAIL;
    HGLOBAL src = GetClipboardData(f->cfFormat);
    HRESULT hr = DV_E_FORMATETC;
    if (src) {
      size_t n = GlobalSize(src);
      HGLOBAL copy = GlobalAlloc(GMEM_MOVEABLE, n);
      void* from = GlobalLock(src);
      void* to = copy ? GlobalLock(copy) : nullptr;
      if (from && to) {
        std::memcpy(to, from, n);
        m->tymed = TYMED_HGLOBAL;
        m->hGlobal = copy;
        m->pUnkForRelease = nullptr;
        hr = S_OK;
      } else {
        hr = E_OUTOFMEMORY;
      }
      if (to) GlobalUnlock(copy);
      if (from) GlobalUnlock(src);
      if (FAILED(hr) && copy) GlobalFree(copy);
    }
    CloseClipboard();
    return hr;
  }
  HRESULT QueryGetData(FORMATETC* f) override {
    if (!f) return E_INVALIDARG;
    if (f->dwAspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
    if (!(f->tymed & TYMED_HGLOBAL)) return DV_E_TYMED;
    return IsClipboardFormatAvailable(f->cfFormat) ? S_OK : DV_E_FORMATETC;
  }
  HRESULT SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
  HRESULT EnumFormatEtc(DWORD dir, IEnumFORMATETC** out) override {
    if (!out) return E_POINTER;
    if (dir != DATADIR_GET) return E_NOTIMPL;
    std::vector<FORMATETC> fs;
    auto add = [&](UINT cf) {
      if (IsClipboardFormatAvailable(cf))
        fs.push_back(FORMATETC{CLIPFORMAT(cf), nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL});
    };
    for (UINT cf : {CF_UNICODETEXT, CF_TEXT, CF_DIB, CF_HDROP}) add(cf);
    for (UINT cf = 0xC000; cf < 0xC100; ++cf) add(cf);
    *out = new FormatEnum(std::move(fs));
    return S_OK;
  }
};

}  // namespace

HRESULT SHCreateStdEnumFmtEtc(UINT count, const FORMATETC* formats, IEnumFORMATETC** out) {
  if (!out || (count && !formats)) return E_INVALIDARG;
  *out = new FormatEnum(std::vector<FORMATETC>(formats, formats + count));
  return S_OK;
}

HRESULT StgCreateDocfile(const wchar_t* name, DWORD, DWORD, IStorage** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (name) return E_INVALIDARG;  // no files: the storage lives in memory only
  *out = new MemStorage();
  return S_OK;
}

HRESULT CreateOleAdviseHolder(IOleAdviseHolder** out) {
  if (!out) return E_POINTER;
  *out = new AdviseHolder();
  return S_OK;
}

HRESULT RegisterDragDrop(HWND hwnd, IDropTarget* target) {
  if (!hwnd || !IsWindow(hwnd)) return DRAGDROP_E_INVALIDHWND;
  if (!target) return E_INVALIDARG;
  std::lock_guard<std::mutex> lock(g_dropMutex);
  auto& m = DropTargets();
  if (m.count(hwnd)) return DRAGDROP_E_ALREADYREGISTERED;
  target->AddRef();
  m[hwnd] = target;
  return S_OK;
}

HRESULT RevokeDragDrop(HWND hwnd) {
  IDropTarget* t = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_dropMutex);
    auto it = DropTargets().find(hwnd);
    if (it == DropTargets().end()) return DRAGDROP_E_NOTREGISTERED;
    t = it->second;
    DropTargets().erase(it);
  }
  t->Release();
  return S_OK;
}

HRESULT DeliverDragDrop(HWND hwnd, DragStep step, IDataObject* data, DWORD keys, POINT screen,
                        DWORD* effect) {
  IDropTarget* t = TargetAt(hwnd, screen);
  if (!t) return DRAGDROP_E_NOTREGISTERED;
  DWORD none = DROPEFFECT_NONE;
  if (!effect) effect = &none;
  POINTL pt{screen.x, screen.y};
  HRESULT hr = E_INVALIDARG;
  switch (step) {
    case DragStep::Enter:
      hr = data ? t->DragEnter(data, keys, pt, effect) : E_INVALIDARG;
      break;
    case DragStep::Over:
      hr = t->DragOver(keys, pt, effect);
      break;
    case DragStep::Drop:
      hr = data ? t->Drop(data, keys, pt, effect) : E_INVALIDARG;
      break;
    case DragStep::Leave:
      hr = t->DragLeave();
      break;
  }
  t->Release();
  return hr;
}

HRESULT DoDragDrop(IDataObject*, IDropSource*, DWORD, DWORD* effect) {
  if (effect) *effect = DROPEFFECT_NONE;
  return DRAGDROP_S_CANCEL;
}

HRESULT OleSetClipboard(IDataObject* data) {
  std::lock_guard<std::mutex> lock(g_clipMutex);
  if (!OpenClipboard(nullptr)) return E_ACCESSDENIED;
  EmptyClipboard();
  if (g_current) g_current->Release();
  g_current = nullptr;
  HRESULT hr = S_OK;
  if (data) {
    IEnumFORMATETC* e = nullptr;
    if (SUCCEEDED(data->EnumFormatEtc(DATADIR_GET, &e)) && e) {
      FORMATETC f;
      ULONG got = 0;
      while (e->Next(1, &f, &got) == S_OK && got == 1) {
        if (!(f.tymed & TYMED_HGLOBAL)) continue;
        f.tymed = TYMED_HGLOBAL;
        STGMEDIUM m{};
        if (FAILED(data->GetData(&f, &m))) continue;
        if (m.tymed == TYMED_HGLOBAL && m.hGlobal) {
          // The clipboard takes a block of its own: the medium may belong to
          // the object (pUnkForRelease).
          size_t n = GlobalSize(m.hGlobal);
          HGLOBAL copy = GlobalAlloc(GMEM_MOVEABLE, n);
          void* from = GlobalLock(m.hGlobal);
          void* to = copy ? GlobalLock(copy) : nullptr;
          if (from && to) std::memcpy(to, from, n);
          if (to) GlobalUnlock(copy);
          if (from) GlobalUnlock(m.hGlobal);
          if (from && to) {
            if (!SetClipboardData(f.cfFormat, copy)) GlobalFree(copy);
          } else if (copy) {
            GlobalFree(copy);
          }
        }
        ReleaseStgMedium(&m);
      }
      e->Release();
    } else {
      hr = E_FAIL;
    }
    data->AddRef();
    g_current = data;
  }
  CloseClipboard();
  g_currentSequence = GetClipboardSequenceNumber();
  return hr;
}

HRESULT OleGetClipboard(IDataObject** out) {
  if (!out) return E_POINTER;
  std::lock_guard<std::mutex> lock(g_clipMutex);
  if (g_current && g_currentSequence == GetClipboardSequenceNumber()) {
    g_current->AddRef();
    *out = g_current;
    return S_OK;
  }
  *out = new ClipboardData();
  return S_OK;
}

HRESULT OleFlushClipboard() {
  std::lock_guard<std::mutex> lock(g_clipMutex);
  if (g_current) g_current->Release();
  g_current = nullptr;
  return S_OK;
}

BOOL OleIsCurrentClipboard(IDataObject* data) {
  std::lock_guard<std::mutex> lock(g_clipMutex);
  return data && data == g_current && g_currentSequence == GetClipboardSequenceNumber();
}
