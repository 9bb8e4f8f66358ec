#pragma once
// Loopback TCP ports of the local servers: a free one, and whether one
// answers.

namespace testsupport {

// A loopback TCP port that was free a moment ago.
int FreeLoopbackPort();

// True when a TCP connection to 127.0.0.1:port succeeds within `timeoutMs`
// (tried at least once).
bool WaitForPort(int port, int timeoutMs);

}  // namespace testsupport
