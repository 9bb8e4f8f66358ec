#pragma once
// Reading a finished exchange's reply into its result record: the members of
// a JSON object, "name=value" lines or the plain text, as the request asks.
#include <string_view>

#include "Ostrel.h"

namespace ostrel {

// Fills `res` from `reply` in the given result format and returns the
// reply's error code (0 when it has none), or ZEPHAL_HTTP_BAD_REPLY for JSON
// that is no object. A code that ends the session reaches the fatal callback.
int parseReplyBody(int format, std::string_view reply, ZVHttpResult* res);

}  // namespace ostrel
