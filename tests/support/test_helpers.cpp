#include "test_helpers.h"

#include "mqtt_broker.h"
#include "winbase/online.h"
#include "winbase/testing.h"

namespace testsupport {

// A free port is bound but never listened on, then released: connections to
// it are refused.
int ClosedPort() { return FreeLoopbackPort(); }

ScopedOnlineState::ScopedOnlineState(bool online) {
  winbase::SetConnectedStateOverride(online ? winbase::ConnectedOverride::Online
                                            : winbase::ConnectedOverride::Offline);
}

ScopedOnlineState::~ScopedOnlineState() {
  winbase::SetConnectedStateOverride(winbase::ConnectedOverride::None);
}

}  // namespace testsupport
