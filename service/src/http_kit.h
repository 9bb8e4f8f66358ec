#pragma once
// Internal side of the HTTP kit.

namespace ostrel {
// Makes the transfer loop's next `count` socket waits fail, as a broken
// multi handle would. For tests of the loop's recovery.
void failNextTransferWaits(int count);
}  // namespace ostrel
