// The taskbar list object: AddTab and DeleteTab set whether a window has its
// button, as TaskbarWindows reports it. Offered to the process through the
// class registry from static initialisation on.
#include <atomic>
#include <mutex>

#include "shobjidl.h"
#include "winui/automation.h"

namespace {

class TaskbarList final : public ITaskbarList {
 public:
  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_ITaskbarList) {
      *object = static_cast<ITaskbarList*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT HrInit() override { return S_OK; }
  HRESULT AddTab(HWND hwnd) override { return winui::SetTaskbarTab(hwnd, true) ? S_OK : E_FAIL; }
  HRESULT DeleteTab(HWND hwnd) override {
    return winui::SetTaskbarTab(hwnd, false) ? S_OK : E_FAIL;
  }
  HRESULT ActivateTab(HWND) override { return S_OK; }
  HRESULT SetActiveAlt(HWND) override { return S_OK; }

 private:
  std::atomic<ULONG> refs_{1};
};

class TaskbarListFactory final : public IClassFactory {
 public:
  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IClassFactory) {
      *object = static_cast<IClassFactory*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // The factory lives as long as the process.
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    auto* list = new TaskbarList;
    HRESULT hr = list->QueryInterface(riid, object);
    list->Release();
    return hr;
  }
  HRESULT LockServer(BOOL) override { return S_OK; }
};

TaskbarListFactory g_factory;
std::mutex g_lock;
DWORD g_cookie = 0;

void Offer() {
  if (g_cookie) return;
  CoRegisterClassObject(CLSID_TaskbarList, &g_factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                        &g_cookie);
}

const bool g_offered = [] {
  std::lock_guard<std::mutex> lk(g_lock);
  Offer();
  return true;
}();

}  // namespace

void winui::SetTaskbarListAvailable(bool available) {
  std::lock_guard<std::mutex> lk(g_lock);
  if (available) {
    Offer();
  } else if (g_cookie) {
    CoRevokeClassObject(g_cookie);
    g_cookie = 0;
  }
}
