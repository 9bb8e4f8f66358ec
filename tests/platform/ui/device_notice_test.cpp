// Device notices reach the windows registered for the device's class, each
// on its own thread, with the device's record; nobody else hears of them.
#include <atomic>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "dbt.h"
#include "ui_fixture.h"
#include "winbase/process.h"

namespace {

using DeviceNoticeTest = UiTest;

// One delivery as the handler saw it. The name is copied out of the record so that the test can
// compare it after the handler has returned.
struct Notice {
  WPARAM event;
  GUID cls;
  std::wstring name;
  DWORD thread;
};

// The stored handler keeps only the pointer `got`, so the vector must outlive the messages sent to
// the window. It runs on the thread that owns the window, which is why the thread id taken inside
// it shows where a notice was delivered. There is no lock: each vector is filled by one thread
// alone.
void Listen(Handlers* hs, std::vector<Notice>* got) {
  hs->on[WM_DEVICECHANGE] = [got](HWND, WPARAM wp, LPARAM lp) -> LRESULT {
    auto* rec = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(lp);
    EXPECT_EQ(rec->dbcc_devicetype, DWORD(DBT_DEVTYP_DEVICEINTERFACE));
    got->push_back(Notice{wp, rec->dbcc_classguid, rec->dbcc_name, GetCurrentThreadId()});
    return TRUE;
  };
}

// Builds a zeroed filter for one interface class and hands back whatever
// RegisterDeviceNotificationW returns, null being the refusal that the test checks for.
HDEVNOTIFY Register(HWND h, const GUID& cls, DWORD flags = DEVICE_NOTIFY_WINDOW_HANDLE) {
  DEV_BROADCAST_DEVICEINTERFACE_W filter{};
  filter.dbcc_size = sizeof filter;
  filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
  filter.dbcc_classguid = cls;
  return RegisterDeviceNotificationW(h, &filter, flags);
}

constexpr GUID kOtherClass = {
    0x65E8773D, 0x8F56, 0x11D0, {0xA3, 0xB9, 0, 0xA0, 0xC9, 0x22, 0x31, 0x96}};

TEST_F(DeviceNoticeTest, NoticesReachRegisteredWindowsOnlyOnTheirOwnThreads) {
  Handlers usbHs, otherHs, allHs, goneHs, quietHs;
  std::vector<Notice> usb, other, all, gone, quiet;
  Listen(&usbHs, &usb);
  Listen(&otherHs, &other);
  Listen(&allHs, &all);
  Listen(&goneHs, &gone);
  Listen(&quietHs, &quiet);
  HWND usbWnd = Make(WindowSpec{}, &usbHs);
  ASSERT_NE(Register(usbWnd, GUID_DEVINTERFACE_USB_DEVICE), nullptr);
  ASSERT_NE(Register(Make(WindowSpec{}, &otherHs), kOtherClass), nullptr);
  // The filter still names kOtherClass, but the flag makes the class irrelevant, so this window is
  // due both notices sent below.
  ASSERT_NE(Register(Make(WindowSpec{}, &allHs), kOtherClass, DEVICE_NOTIFY_ALL_INTERFACE_CLASSES),
            nullptr);
  HDEVNOTIFY dropped = Register(Make(WindowSpec{}, &goneHs), GUID_DEVINTERFACE_USB_DEVICE);
  EXPECT_TRUE(UnregisterDeviceNotification(dropped));
  EXPECT_FALSE(UnregisterDeviceNotification(dropped));
  Make(WindowSpec{}, &quietHs);  // never registered

  // A window of another thread, pumping its own loop.
  Handlers workerHs;
  std::vector<Notice> worker;
  Listen(&workerHs, &worker);
  // Carries the worker's thread id and also holds the test back until that thread has registered
  // its window; otherwise the first notice could be sent too early to reach it.
  std::promise<DWORD> ready;
  std::thread gui([&] {
    HWND h = CreateWindowExW(0, TestClass(), L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                             &workerHs);
    Register(h, GUID_DEVINTERFACE_USB_DEVICE);
    MSG m;
    PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE);  // the queue exists before anyone posts
    ready.set_value(GetCurrentThreadId());
    while (GetMessageW(&m, nullptr, 0, 0) > 0) DispatchMessageW(&m);
    // A window can be destroyed only by the thread that created it, so this is done here and not
    // after the join.
    DestroyWindow(h);
  });
  DWORD workerThread = ready.get_future().get();

  winui::InjectDeviceChange(DBT_DEVICEARRIVAL, GUID_DEVINTERFACE_USB_DEVICE,
                            L"/dev/bus/usb/001/007");
  winui::InjectDeviceChange(DBT_DEVICEREMOVECOMPLETE, kOtherClass, L"/dev/video2");
  // The quit is posted after both injections, and the join lets `worker` be read below without a
  // lock.
  PostThreadMessageW(workerThread, WM_QUIT, 0, 0);
  gui.join();

  ASSERT_EQ(usb.size(), 1u);
  EXPECT_EQ(usb[0].event, WPARAM(DBT_DEVICEARRIVAL));
  EXPECT_EQ(usb[0].cls, GUID_DEVINTERFACE_USB_DEVICE);
  EXPECT_EQ(usb[0].name, L"/dev/bus/usb/001/007");
  EXPECT_EQ(usb[0].thread, GetCurrentThreadId());
  ASSERT_EQ(worker.size(), 1u);
  EXPECT_EQ(worker[0].thread, workerThread);
  EXPECT_EQ(worker[0].name, L"/dev/bus/usb/001/007");
  ASSERT_EQ(other.size(), 1u);
  EXPECT_EQ(other[0].event, WPARAM(DBT_DEVICEREMOVECOMPLETE));
  EXPECT_EQ(other[0].name, L"/dev/video2");
  EXPECT_EQ(all.size(), 2u);
  EXPECT_TRUE(gone.empty());
  EXPECT_TRUE(quiet.empty());

  // Registrations go with their window; bad registrations are refused.
  DestroyWindow(usbWnd);
  // The count stays at the 1 from the first arrival, as the window that listened is gone.
  winui::InjectDeviceChange(DBT_DEVICEARRIVAL, GUID_DEVINTERFACE_USB_DEVICE, L"/dev/x");
  EXPECT_EQ(usb.size(), 1u);
  EXPECT_EQ(Register(nullptr, GUID_DEVINTERFACE_USB_DEVICE), nullptr);
  DEV_BROADCAST_HDR wrongKind{sizeof(DEV_BROADCAST_HDR), 2, 0};
  EXPECT_EQ(RegisterDeviceNotificationW(Make(WindowSpec{}), &wrongKind, 0), nullptr);
}

}  // namespace
