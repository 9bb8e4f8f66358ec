// Device notices: registrations of windows for device-interface classes, the
// delivery of WM_DEVICECHANGE to each registered window on its own thread,
// and a udev monitor of USB devices that feeds it. Test binaries feed it
// through the test seam instead; the monitor stays off there.
#include <libudev.h>
#include <poll.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dbt.h"
#include "test_seam.h"
#include "winbase/codepage.h"
#include "wm_internal.h"

namespace winui {
namespace {

struct Registration {
  HWND hwnd = nullptr;
  GUID cls{};
  bool allClasses = false;
};

struct Registry {
  std::mutex m;
  std::map<uintptr_t, Registration> regs;
  uintptr_t next = 1;
  bool monitorStarted = false;
};

Registry& Devices() {
  static auto* r = new Registry();
  return *r;
}

// Watches udev for USB devices coming and going, for the life of the process.
void RunUsbMonitor(udev* u, udev_monitor* mon) {
  int fd = udev_monitor_get_fd(mon);
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, -1) <= 0) continue;
    udev_device* dev = udev_monitor_receive_device(mon);
    if (!dev) continue;
    const char* action = udev_device_get_action(dev);
    const char* node = udev_device_get_devnode(dev);
    const char* path = node ? node : udev_device_get_syspath(dev);
    std::string act = action ? action : "";
    UINT event = act == "add" ? DBT_DEVICEARRIVAL : act == "remove" ? DBT_DEVICEREMOVECOMPLETE : 0;
    if (event && path)
      DeliverDeviceChange(event, GUID_DEVINTERFACE_USB_DEVICE, winbase::Utf8ToWide(path));
    udev_device_unref(dev);
  }
  (void)u;
}

// Under the registry's lock.
void StartUsbMonitor() {
  auto& r = Devices();
  if (r.monitorStarted || UnderTestHarness()) return;
  r.monitorStarted = true;
  udev* u = udev_new();
  udev_monitor* mon = u ? udev_monitor_new_from_netlink(u, "udev") : nullptr;
  if (!mon || udev_monitor_filter_add_match_subsystem_devtype(mon, "usb", "usb_device") < 0 ||
      udev_monitor_enable_receiving(mon) < 0) {
    // No udev here (a container, a build machine): no notices, nothing else lost.
    if (mon) udev_monitor_unref(mon);
    if (u) udev_unref(u);
    return;
  }
  std::thread(RunUsbMonitor, u, mon).detach();
}

}  // namespace

void DeliverDeviceChange(UINT event, const GUID& cls, const std::wstring& path) {
  std::vector<std::pair<uintptr_t, HWND>> targets;
  {
    auto& r = Devices();
    std::lock_guard<std::mutex> lk(r.m);
    for (auto& [id, reg] : r.regs)
      if (reg.allClasses || reg.cls == cls) targets.emplace_back(id, reg.hwnd);
  }
  // The record, as long as its name needs, lives for the length of each send.
  size_t bytes =
      offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name) + (path.size() + 1) * sizeof(wchar_t);
  std::vector<uint64_t> storage((bytes + 7) / 8 + 1);
  for (auto [id, hwnd] : targets) {
    if (!IsWindow(hwnd)) {  // registrations go with their window
      auto& r = Devices();
      std::lock_guard<std::mutex> lk(r.m);
      r.regs.erase(id);
      continue;
    }
    std::fill(storage.begin(), storage.end(), 0);
    auto* rec = reinterpret_cast<DEV_BROADCAST_DEVICEINTERFACE_W*>(storage.data());
    rec->dbcc_size = static_cast<DWORD>(bytes);
    rec->dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    rec->dbcc_classguid = cls;
    std::copy(path.begin(), path.end(), rec->dbcc_name);
    SendMessageW(hwnd, WM_DEVICECHANGE, event, reinterpret_cast<LPARAM>(rec));
  }
}

}  // namespace winui

using namespace winui;

HDEVNOTIFY RegisterDeviceNotificationW(HANDLE recipient, LPVOID filter, DWORD flags) {
  auto hwnd = static_cast<HWND>(recipient);
  auto* f = static_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(filter);
  if (!IsWindow(hwnd) || !f || (flags & ~DWORD(DEVICE_NOTIFY_ALL_INTERFACE_CLASSES)) ||
      f->dbcc_devicetype != DBT_DEVTYP_DEVICEINTERFACE ||
      f->dbcc_size < offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name))
    return nullptr;
  auto& r = Devices();
  std::lock_guard<std::mutex> lk(r.m);
  uintptr_t id = r.next++;
  r.regs[id] =
      Registration{hwnd, f->dbcc_classguid, (flags & DEVICE_NOTIFY_ALL_INTERFACE_CLASSES) != 0};
  StartUsbMonitor();
  return reinterpret_cast<HDEVNOTIFY>(id);
}

BOOL UnregisterDeviceNotification(HDEVNOTIFY handle) {
  auto& r = Devices();
  std::lock_guard<std::mutex> lk(r.m);
  return r.regs.erase(reinterpret_cast<uintptr_t>(handle)) ? TRUE : FALSE;
}
