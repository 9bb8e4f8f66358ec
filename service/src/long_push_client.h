#pragma once
// The session's long-push connection, as the rest of the library sees it.
namespace ostrel {

struct OstrelContext;

// Starts, keeps or restarts the long push for the profile's push server
// ("host:port" in the "lps" slot); stops it when the profile names none.
void connectZephalLongPushServer(OstrelContext* ctx);

// Stops and releases the session's long-push client (session teardown).
void releaseLongPushClient(OstrelContext* ctx);

}  // namespace ostrel
