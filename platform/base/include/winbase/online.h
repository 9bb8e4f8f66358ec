#pragma once
// The machine's internet connection state.
#include "winbase/export.h"
#include "winbase/wintypes.h"

#define INTERNET_CONNECTION_LAN 0x02u

// TRUE when an interface other than loopback is up with an address.
WINBASE_API BOOL InternetGetConnectedState(DWORD* flags, DWORD reserved);
