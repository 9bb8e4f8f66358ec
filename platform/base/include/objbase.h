#pragma once
// COM basics: identifiers, result codes, the base interface, per-thread
// initialisation and object creation from a class registry inside the
// process. Classes are offered by the deliverables that implement them
// (CoRegisterClassObject with a class factory); there are no out-of-process
// servers and no system registry.
#include <cstddef>
#include <cstring>

#include "winbase/export.h"
#include "winbase/wintypes.h"

struct GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
};
static_assert(sizeof(GUID) == 16, "a GUID is 16 bytes");
typedef GUID IID;
typedef GUID CLSID;
typedef const GUID& REFGUID;
typedef const IID& REFIID;
typedef const CLSID& REFCLSID;

inline bool IsEqualGUID(REFGUID a, REFGUID b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }
inline bool operator==(const GUID& a, const GUID& b) { return IsEqualGUID(a, b); }
#define IsEqualIID(a, b) IsEqualGUID(a, b)
#define IsEqualCLSID(a, b) IsEqualGUID(a, b)

#define SUCCEEDED(hr) (((HRESULT)(hr)) >= 0)
#define FAILED(hr) (((HRESULT)(hr)) < 0)
#define S_OK ((HRESULT)0)
#define S_FALSE ((HRESULT)1)
#define E_NOTIMPL ((HRESULT)0x80004001L)
#define E_NOINTERFACE ((HRESULT)0x80004002L)
#define E_POINTER ((HRESULT)0x80004003L)
#define E_ABORT ((HRESULT)0x80004004L)
#define E_FAIL ((HRESULT)0x80004005L)
#define E_UNEXPECTED ((HRESULT)0x8000FFFFL)
#define E_ACCESSDENIED ((HRESULT)0x80070005L)
#define E_HANDLE ((HRESULT)0x80070006L)
#define E_OUTOFMEMORY ((HRESULT)0x8007000EL)
#define E_INVALIDARG ((HRESULT)0x80070057L)
#define CLASS_E_NOAGGREGATION ((HRESULT)0x80040110L)
#define CLASS_E_CLASSNOTAVAILABLE ((HRESULT)0x80040111L)
#define REGDB_E_CLASSNOTREG ((HRESULT)0x80040154L)
#define CO_E_NOTINITIALIZED ((HRESULT)0x800401F0L)
#define RPC_E_CHANGED_MODE ((HRESULT)0x80010106L)

// A system error code (GetLastError) as a result code.
inline HRESULT HRESULT_FROM_WIN32(DWORD code) {
  return code == 0 ? S_OK : static_cast<HRESULT>((code & 0x0000FFFFu) | 0x80070000u);
}

struct IUnknown {
  virtual HRESULT QueryInterface(REFIID riid, void** object) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;
};

struct IClassFactory : IUnknown {
  virtual HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) = 0;
  virtual HRESULT LockServer(BOOL lock) = 0;
};

inline constexpr IID IID_IUnknown = {
    0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IClassFactory = {
    0x00000001, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

#define CLSCTX_INPROC_SERVER 0x1u
#define CLSCTX_INPROC_HANDLER 0x2u
#define CLSCTX_LOCAL_SERVER 0x4u
#define CLSCTX_REMOTE_SERVER 0x10u
#define CLSCTX_INPROC (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER)
#define CLSCTX_ALL (CLSCTX_INPROC | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER)

#define COINIT_MULTITHREADED 0x0u
#define COINIT_APARTMENTTHREADED 0x2u

#define REGCLS_SINGLEUSE 0u
#define REGCLS_MULTIPLEUSE 1u

// Per thread and counted: the first call on a thread gives S_OK, each further
// one S_FALSE and needs its own CoUninitialize; asking for the other threading
// model on an initialised thread gives RPC_E_CHANGED_MODE.
WINBASE_API HRESULT CoInitialize(LPVOID reserved);
WINBASE_API HRESULT CoInitializeEx(LPVOID reserved, DWORD coInit);
WINBASE_API void CoUninitialize();
// COM in the apartment model plus OLE's own count, on the calling thread.
WINBASE_API HRESULT OleInitialize(LPVOID reserved);
WINBASE_API void OleUninitialize();

// A random (version 4) identifier.
WINBASE_API HRESULT CoCreateGuid(GUID* out);

// Offers `factory` (an IClassFactory) for `clsid` to the whole process until
// revoked; the registry holds a reference. The newest registration of a class
// answers. Needs no initialised thread, so deliverables may offer their
// classes during static initialisation.
WINBASE_API HRESULT CoRegisterClassObject(REFCLSID clsid, IUnknown* factory, DWORD clsContext,
                                          DWORD flags, DWORD* cookie);
WINBASE_API HRESULT CoRevokeClassObject(DWORD cookie);
// Creates an object of a registered class: E_POINTER without `object`,
// CO_E_NOTINITIALIZED on a thread without COM, REGDB_E_CLASSNOTREG for a
// class nobody offers in the asked context; otherwise the factory's answer.
WINBASE_API HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD clsContext, REFIID riid,
                                     LPVOID* object);

WINBASE_API LPVOID CoTaskMemAlloc(size_t size);
WINBASE_API LPVOID CoTaskMemRealloc(LPVOID block, size_t size);
WINBASE_API void CoTaskMemFree(LPVOID block);
