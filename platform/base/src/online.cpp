#include "winbase/online.h"

#include <ifaddrs.h>
#include <net/if.h>

#include <atomic>

namespace {
std::atomic<winbase::ConnectedOverride> g_override{winbase::ConnectedOverride::None};

bool AnyInterfaceUp() {
  struct ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return false;
  bool up = false;
  for (struct ifaddrs* it = list; it && !up; it = it->ifa_next) {
    if (!it->ifa_addr) continue;
    int family = it->ifa_addr->sa_family;
    if (family != AF_INET && family != AF_INET6) continue;
    unsigned flags = it->ifa_flags;
    up = (flags & IFF_UP) && (flags & IFF_RUNNING) && !(flags & IFF_LOOPBACK);
  }
  freeifaddrs(list);
  return up;
}
}  // namespace

BOOL InternetGetConnectedState(DWORD* flags, DWORD /*reserved*/) {
  bool online;
  switch (g_override.load()) {
    case winbase::ConnectedOverride::Online:
      online = true;
      break;
    case winbase::ConnectedOverride::Offline:
      online = false;
      break;
    default:
      online = AnyInterfaceUp();
  }
  if (flags) *flags = online ? INTERNET_CONNECTION_LAN : 0;
  return online ? TRUE : FALSE;
}

namespace winbase {
void SetConnectedStateOverride(ConnectedOverride state) { g_override.store(state); }
}  // namespace winbase
