// The taskbar list object: AddTab and DeleteTab set whether a window has its
// button, as TaskbarWindows reports it. Offered to the process through the
// class registry from static initialisation on.
#include <mutex>

#include "shobjidl.h"
#include "winbase/com_object.h"
#include "winui/automation.h"

namespace {

class TaskbarList final : public winbase::Object<ITaskbarList> {
 public:
  TaskbarList() : Object(IID_ITaskbarList) {}
  HRESULT HrInit() override { return S_OK; }
  HRESULT AddTab(HWND hwnd) override { return winui::SetTaskbarTab(hwnd, true) ? S_OK : E_FAIL; }
  HRESULT DeleteTab(HWND hwnd) override {
    return winui::SetTaskbarTab(hwnd, false) ? S_OK : E_FAIL;
  }
  HRESULT ActivateTab(HWND) override { return S_OK; }
  HRESULT SetActiveAlt(HWND) override { return S_OK; }
};

winbase::ClassFactory g_factory([]() -> IUnknown* { return new TaskbarList; });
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
