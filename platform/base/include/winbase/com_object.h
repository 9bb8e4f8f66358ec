#pragma once
// What the platform's COM-style objects share: the reference count, an
// object offering one interface, an enumerator handing out items in order,
// and the class factory that makes a class's objects for the whole run.
#include <atomic>
#include <cstddef>

#include "objbase.h"

namespace winbase {

// Hands a new object's interface to the caller and drops the creator's
// reference.
template <class T>
HRESULT Hand(T* object, REFIID iid, void** out) {
  HRESULT hr = object->QueryInterface(iid, out);
  object->Release();
  return hr;
}

// A reference count; the object goes with the last reference.
class Counted {
 public:
  Counted() = default;
  Counted(const Counted&) = delete;
  Counted& operator=(const Counted&) = delete;
  virtual ~Counted() = default;
  ULONG AddRefCount() { return ++refs_; }
  ULONG ReleaseCount() {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

 private:
  std::atomic<ULONG> refs_{1};
};

#define WINBASE_COUNTED                            \
  ULONG AddRef() override { return AddRefCount(); } \
  ULONG Release() override { return ReleaseCount(); }

// Hands out `self` as the interface when `riid` names it.
template <class I>
bool Offer(REFIID riid, const IID& iid, I* self, void** object) {
  if (!(riid == iid)) return false;
  *object = self;
  self->AddRef();
  return true;
}

// A counted object offering one interface besides IUnknown.
template <class I>
class Object : public I, public Counted {
 public:
  explicit Object(const IID& iid) : iid_(iid) {}
  WINBASE_COUNTED
  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (Offer<I>(riid, IID_IUnknown, this, object) || Offer<I>(riid, iid_, this, object))
      return S_OK;
    return E_NOINTERFACE;
  }

 private:
  IID iid_;
};

// Hands out `size` items in order; Take(i) makes the caller's reference to
// item i, or null when it cannot (the hand-out stops there).
template <class Enum, class Item>
class Enumerator : public Object<Enum> {
 public:
  Enumerator(const IID& iid, size_t size) : Object<Enum>(iid), size_(size) {}
  HRESULT Next(ULONG count, Item** out, ULONG* fetched) override {
    if (!out) return E_POINTER;
    ULONG n = 0;
    while (n < count && next_ < size_) {
      Item* item = Take(next_);
      if (!item) break;
      out[n++] = item;
      ++next_;
    }
    if (fetched) *fetched = n;
    return n == count ? S_OK : S_FALSE;
  }
  HRESULT Reset() override {
    next_ = 0;
    return S_OK;
  }

 protected:
  virtual Item* Take(size_t index) = 0;

 private:
  size_t size_;
  size_t next_ = 0;
};

// One factory per class for the whole run, making its objects with `make`;
// `make` answers null when no object can be made now.
class ClassFactory : public IClassFactory {
 public:
  using Make = IUnknown* (*)();
  explicit ClassFactory(Make make) : make_(make) {}
  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (!(riid == IID_IUnknown) && !(riid == IID_IClassFactory)) return E_NOINTERFACE;
    *object = static_cast<IClassFactory*>(this);
    return S_OK;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    IUnknown* made = make_();
    return made ? Hand(made, riid, object) : E_FAIL;
  }
  HRESULT LockServer(BOOL) override { return S_OK; }

 private:
  Make make_;
};

}  // namespace winbase
