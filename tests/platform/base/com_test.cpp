/*
 * Exercises the COM layer: initialisation counts per thread, creation of objects through a
 * registered class factory, and GUID generation. A small counted object and its factory stand in
 * for a real server. A creation call finds the factory by class id and context, and the factory
 * makes the object and asks it for the wanted interface. A thread has to initialise COM before it
 * can create anything.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "objbase.h"

namespace {

constexpr CLSID kClock = {
    0x6b1c2f10, 0x41d2, 0x4c55, {0x9a, 0x1e, 0x27, 0x3b, 0x88, 0x01, 0x5c, 0x7d}};
constexpr IID kIClock = {
    0x6b1c2f11, 0x41d2, 0x4c55, {0x9a, 0x1e, 0x27, 0x3b, 0x88, 0x01, 0x5c, 0x7d}};

struct IClock : IUnknown {
  virtual int Now() = 0;
};

// A counted object of the test class, and its factory.
class Clock final : public IClock {
 public:
  HRESULT QueryInterface(REFIID riid, void** out) override {
    if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, kIClock)) {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    *out = static_cast<IClock*>(this);
    return S_OK;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    ULONG n = --refs_;
    if (n == 0) delete this;
    return n;
  }
  int Now() override { return 7; }

 private:
  // Starts at 0, so a new object belongs to nobody until its creator calls AddRef.
  std::atomic<ULONG> refs_{0};
};

class ClockFactory : public IClassFactory {
 public:
  HRESULT QueryInterface(REFIID riid, void** out) override {
    if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IClassFactory)) {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    *out = static_cast<IClassFactory*>(this);
    return S_OK;
  }
  ULONG AddRef() override { return ++refs; }
  // Does not delete at zero, unlike Clock: the test keeps the factory on its stack and reads refs
  // afterwards.
  ULONG Release() override { return --refs; }
  // The creator's own reference keeps the object alive during the query. On success the count goes
  // 1, 2, 1 and the caller owns the last one; on failure it goes 1, 0 and the object deletes
  // itself.
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** out) override {
    if (outer) return CLASS_E_NOAGGREGATION;
    auto* clock = new Clock;
    clock->AddRef();
    HRESULT hr = clock->QueryInterface(riid, out);
    clock->Release();
    return hr;
  }
  HRESULT LockServer(BOOL) override { return S_OK; }

  std::atomic<ULONG> refs{0};
};

}  // namespace

TEST(Com, InitialisationIsCountedPerThread) {
  EXPECT_EQ(CoInitialize(nullptr), S_OK);
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_FALSE);
  // A refused change of mode adds nothing to the count, so it needs no matching CoUninitialize.
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
  EXPECT_EQ(OleInitialize(nullptr), S_OK);
  EXPECT_EQ(OleInitialize(nullptr), S_FALSE);
  // A new thread starts uninitialised whatever its parent did, and is free to choose the other
  // mode.
  std::thread([] {
    void* object = nullptr;
    EXPECT_EQ(CoCreateInstance(kClock, nullptr, CLSCTX_ALL, kIClock, &object), CO_E_NOTINITIALIZED);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    CoUninitialize();
  }).join();
  OleUninitialize();
  OleUninitialize();
  CoUninitialize();
  // One count left: the thread still has COM.
  void* object = nullptr;
  EXPECT_EQ(CoCreateInstance(kClock, nullptr, CLSCTX_ALL, kIClock, &object), REGDB_E_CLASSNOTREG);
  CoUninitialize();
  EXPECT_EQ(CoCreateInstance(kClock, nullptr, CLSCTX_ALL, kIClock, &object), CO_E_NOTINITIALIZED);
  CoUninitialize();  // unbalanced: no effect
  EXPECT_EQ(CoInitialize(nullptr), S_OK);
  CoUninitialize();
}

TEST(Com, ClassRegistryCreatesRegisteredClassesOnly) {
  ASSERT_EQ(CoInitialize(nullptr), S_OK);
  ClockFactory factory;
  DWORD cookie = 0;
  IClock* clock = nullptr;
  auto create = [&](DWORD context, REFIID riid) {
    return CoCreateInstance(kClock, nullptr, context, riid, reinterpret_cast<void**>(&clock));
  };
  EXPECT_EQ(create(CLSCTX_ALL, kIClock), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(clock, nullptr);

  ASSERT_EQ(
      CoRegisterClassObject(kClock, &factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie),
      S_OK);
  ASSERT_EQ(create(CLSCTX_ALL, kIClock), S_OK);
  ASSERT_NE(clock, nullptr);
  EXPECT_EQ(clock->Now(), 7);
  clock->Release();
  // Reset so that the null check after the failed calls below proves something.
  clock = nullptr;

  // The factory is registered for in-process use, which CLSCTX_ALL includes and
  // CLSCTX_LOCAL_SERVER does not.
  EXPECT_EQ(create(CLSCTX_LOCAL_SERVER, kIClock), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(create(CLSCTX_ALL, IID_IClassFactory), E_NOINTERFACE);
  EXPECT_EQ(clock, nullptr);
  EXPECT_EQ(CoCreateInstance(kClock, nullptr, CLSCTX_ALL, kIClock, nullptr), E_POINTER);
  // Any non-null outer object will do to trigger the refusal.
  IUnknown* outer = &factory;
  EXPECT_EQ(CoCreateInstance(kClock, outer, CLSCTX_ALL, kIClock, reinterpret_cast<void**>(&clock)),
            CLASS_E_NOAGGREGATION);

  EXPECT_EQ(CoRevokeClassObject(cookie), S_OK);
  EXPECT_EQ(CoRevokeClassObject(cookie), E_INVALIDARG);
  // Back at zero: registration and creation have returned every reference they took.
  EXPECT_EQ(factory.refs.load(), 0u);
  EXPECT_EQ(create(CLSCTX_ALL, kIClock), REGDB_E_CLASSNOTREG);
  CoUninitialize();
}

TEST(Com, GuidsAreRandomVersionFour) {
  GUID a, b;
  ASSERT_EQ(CoCreateGuid(&a), S_OK);
  ASSERT_EQ(CoCreateGuid(&b), S_OK);
  EXPECT_FALSE(a == b);
  // The version is the top four bits of Data3, and the variant is the top two bits of Data4[0],
  // which must be 10.
  EXPECT_EQ(a.Data3 >> 12, 4);
  EXPECT_EQ(a.Data4[0] & 0xC0, 0x80);
  EXPECT_EQ(CoCreateGuid(nullptr), E_POINTER);
  void* block = CoTaskMemAlloc(16);
  ASSERT_NE(block, nullptr);
  CoTaskMemFree(block);
}
