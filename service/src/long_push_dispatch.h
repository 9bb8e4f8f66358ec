#pragma once
// Sorts the messages of one pushed envelope by kind and hands them to the
// host's custom-message callback (kind 0) and the chat callback (kind 1).
#include <cstddef>
#include <string>
#include <vector>

namespace ostrel {

// The largest pushed payload taken apart; longer ones are not delivered.
constexpr size_t kLongPushPayloadSize = 1024000;

// Entry from the long-push client, on its loop thread.
void dispatchLongPushPayload(const char* payload);

}  // namespace ostrel
