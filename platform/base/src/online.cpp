/*
 * Reports whether the machine is online by scanning its network interfaces, unless a testing hook
 * supplies the answer.
 */
#include "winbase/online.h"

#include <ifaddrs.h>
#include <net/if.h>

#include "testing_hooks.h"

namespace {

bool AnyInterfaceUp() {
  struct ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return false;
  bool up = false;
  for (struct ifaddrs* it = list; it && !up; it = it->ifa_next) {
    if (!it->ifa_addr) continue;
    int family = it->ifa_addr->sa_family;
    if (family != AF_INET && family != AF_INET6) continue;
    unsigned flags = it->ifa_flags;
    // The first match ends the loop; loopback is excluded because it is up even offline.
    up = (flags & IFF_UP) && (flags & IFF_RUNNING) && !(flags & IFF_LOOPBACK);
  }
  freeifaddrs(list);
  return up;
}
}  // namespace

BOOL InternetGetConnectedState(DWORD* flags, DWORD /*reserved*/) {
  // A negative pin means ask the interfaces; 1 is online, 0 offline.
  int pinned = winbase_testing_connected_state ? winbase_testing_connected_state() : -1;
  bool online = pinned < 0 ? AnyInterfaceUp() : pinned == 1;
  if (flags) *flags = online ? INTERNET_CONNECTION_LAN : 0;
  return online ? TRUE : FALSE;
}
