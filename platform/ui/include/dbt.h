#pragma once
// Device notices: a window registers for device-interface notices of a class
// (or of all classes) and gets WM_DEVICECHANGE on its own thread when a
// device of that class arrives (DBT_DEVICEARRIVAL) or is gone
// (DBT_DEVICEREMOVECOMPLETE), lParam pointing at the device's record for
// the length of the message. USB devices are watched through udev.
#include "objbase.h"
#include "winuser.h"

#define DBT_DEVICEARRIVAL 0x8000
#define DBT_DEVICEREMOVECOMPLETE 0x8004
#define DBT_DEVTYP_DEVICEINTERFACE 0x00000005

#define DEVICE_NOTIFY_WINDOW_HANDLE 0x00000000
#define DEVICE_NOTIFY_ALL_INTERFACE_CLASSES 0x00000004

struct DEV_BROADCAST_HDR {
  DWORD dbch_size;
  DWORD dbch_devicetype;
  DWORD dbch_reserved;
};

// The filter given to RegisterDeviceNotificationW and the record of a
// notice; dbcc_name holds the device's path, NUL-terminated, and the record
// is as long as dbcc_size says.
struct DEV_BROADCAST_DEVICEINTERFACE_W {
  DWORD dbcc_size;
  DWORD dbcc_devicetype;
  DWORD dbcc_reserved;
  GUID dbcc_classguid;
  wchar_t dbcc_name[1];
};
typedef DEV_BROADCAST_DEVICEINTERFACE_W* PDEV_BROADCAST_DEVICEINTERFACE_W;
#define DEV_BROADCAST_DEVICEINTERFACE DEV_BROADCAST_DEVICEINTERFACE_W

typedef struct HDEVNOTIFY__* HDEVNOTIFY;

// `recipient` is a window (DEVICE_NOTIFY_WINDOW_HANDLE); `filter` a
// DEV_BROADCAST_DEVICEINTERFACE_W of type DBT_DEVTYP_DEVICEINTERFACE naming
// the class (ignored with DEVICE_NOTIFY_ALL_INTERFACE_CLASSES). Null when
// the window or the filter is not one. Registrations go with their window.
WINUI_API HDEVNOTIFY RegisterDeviceNotificationW(HANDLE recipient, LPVOID filter, DWORD flags);
#define RegisterDeviceNotification RegisterDeviceNotificationW
WINUI_API BOOL UnregisterDeviceNotification(HDEVNOTIFY handle);

// The device interface class of USB devices, the one udev notices carry.
inline constexpr GUID GUID_DEVINTERFACE_USB_DEVICE = {
    0xA5DCBF10, 0x6530, 0x11D2, {0x90, 0x1F, 0x00, 0xC0, 0x4F, 0xB9, 0x51, 0xED}};
