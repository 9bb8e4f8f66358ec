/*
 * Provides the COM basics within one process: initialization counts per thread, a shared registry
 * of class factories, object creation, GUIDs and task memory. A factory registered by
 * CoRegisterClassObject is found again by CoCreateInstance, which needs the calling thread to be
 * initialized first. The registry holds its own reference to each factory until the cookie is
 * revoked.
 */
#include <sys/random.h>

#include <cstdlib>
#include <map>
#include <mutex>

#include "objbase.h"

namespace {

struct ThreadCom {
  int count = 0;
  DWORD model = COINIT_APARTMENTTHREADED;
  int oleCount = 0;
};
thread_local ThreadCom t_com;

struct ClassEntry {
  CLSID clsid;
  IUnknown* factory;
  DWORD context;
};

struct ClassRegistry {
  std::mutex mutex;
  DWORD nextCookie = 1;
  std::map<DWORD, ClassEntry> byCookie;
};

ClassRegistry& Classes() {
  // Never destroyed: deliverables may revoke their classes from their own
  // static destructors, after this file's statics would be gone.
  static ClassRegistry* r = new ClassRegistry;
  return *r;
}

// The newest registration of `clsid` offered in `context`, with a reference
// for the caller; null when there is none.
IUnknown* FindFactory(REFCLSID clsid, DWORD context) {
  ClassRegistry& r = Classes();
  std::lock_guard<std::mutex> lk(r.mutex);
  // Cookies are handed out in rising order, so walking the map backwards meets the newest
  // registration first.
  for (auto it = r.byCookie.rbegin(); it != r.byCookie.rend(); ++it) {
    if (IsEqualGUID(it->second.clsid, clsid) && (it->second.context & context)) {
      // Taken under the lock: a revoke on another thread could otherwise drop the last reference
      // before the caller has its own.
      it->second.factory->AddRef();
      return it->second.factory;
    }
  }
  return nullptr;
}

}  // namespace

HRESULT CoInitialize(LPVOID reserved) { return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED); }

HRESULT CoInitializeEx(LPVOID /*reserved*/, DWORD coInit) {
  DWORD model =
      (coInit & COINIT_APARTMENTTHREADED) ? COINIT_APARTMENTTHREADED : COINIT_MULTITHREADED;
  if (t_com.count > 0) {
    // A refused change of model is not counted, so it must not be matched by a CoUninitialize.
    if (t_com.model != model) return RPC_E_CHANGED_MODE;
    ++t_com.count;
    // S_FALSE is still a success and was counted, so it needs its own CoUninitialize.
    return S_FALSE;
  }
  t_com.model = model;
  t_com.count = 1;
  return S_OK;
}

void CoUninitialize() {
  if (t_com.count > 0) --t_com.count;
}

HRESULT OleInitialize(LPVOID reserved) {
  HRESULT hr = CoInitializeEx(reserved, COINIT_APARTMENTTHREADED);
  if (FAILED(hr)) return hr;
  // Reports the first OLE initialization, whether or not COM was already initialized on the
  // thread.
  return ++t_com.oleCount == 1 ? S_OK : S_FALSE;
}

void OleUninitialize() {
  // Without this check an unmatched call would take away a count that belongs to a CoInitialize.
  if (t_com.oleCount == 0) return;
  --t_com.oleCount;
  CoUninitialize();
}

HRESULT CoCreateGuid(GUID* out) {
  if (!out) return E_POINTER;
  unsigned char bytes[sizeof(GUID)];
  if (getrandom(bytes, sizeof(bytes), 0) != static_cast<ssize_t>(sizeof(bytes))) return E_FAIL;
  std::memcpy(out, bytes, sizeof(GUID));
  // Marks a random GUID of version 4: 0xABCD becomes 0x4BCD. The next line sets the variant in the
  // top two bits, so 0xFF becomes 0xBF.
  out->Data3 = static_cast<uint16_t>((out->Data3 & 0x0FFF) | 0x4000);
  out->Data4[0] = static_cast<uint8_t>((out->Data4[0] & 0x3F) | 0x80);
  return S_OK;
}

HRESULT CoRegisterClassObject(REFCLSID clsid, IUnknown* factory, DWORD clsContext, DWORD /*flags*/,
                              DWORD* cookie) {
  if (!factory || !cookie) return E_INVALIDARG;
  ClassRegistry& r = Classes();
  factory->AddRef();
  std::lock_guard<std::mutex> lk(r.mutex);
  *cookie = r.nextCookie++;
  r.byCookie[*cookie] = ClassEntry{clsid, factory, clsContext};
  return S_OK;
}

HRESULT CoRevokeClassObject(DWORD cookie) {
  ClassRegistry& r = Classes();
  IUnknown* factory = nullptr;
  {
    std::lock_guard<std::mutex> lk(r.mutex);
    auto it = r.byCookie.find(cookie);
    if (it == r.byCookie.end()) return E_INVALIDARG;
    factory = it->second.factory;
    r.byCookie.erase(it);
  }
  // Released outside the lock, since the factory's own code may run here and call back into the
  // registry, whose mutex is not recursive.
  factory->Release();
  return S_OK;
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD clsContext, REFIID riid,
                         LPVOID* object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (t_com.count == 0) return CO_E_NOTINITIALIZED;
  IUnknown* unknown = FindFactory(clsid, clsContext);
  if (!unknown) return REGDB_E_CLASSNOTREG;
  IClassFactory* factory = nullptr;
  HRESULT hr = unknown->QueryInterface(IID_IClassFactory, reinterpret_cast<void**>(&factory));
  // Gives back FindFactory's reference; a successful QueryInterface has added one for the class
  // factory pointer.
  unknown->Release();
  if (FAILED(hr) || !factory) return FAILED(hr) ? hr : E_NOINTERFACE;
  hr = factory->CreateInstance(outer, riid, object);
  factory->Release();
  if (FAILED(hr)) *object = nullptr;
  return hr;
}

// A size of 0 is raised to 1, so a null result means that memory ran out. The same in
// CoTaskMemRealloc keeps a size of 0 from freeing the block.
LPVOID CoTaskMemAlloc(size_t size) { return std::malloc(size ? size : 1); }

LPVOID CoTaskMemRealloc(LPVOID block, size_t size) { return std::realloc(block, size ? size : 1); }

void CoTaskMemFree(LPVOID block) { std::free(block); }
