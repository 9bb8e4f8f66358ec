#include "long_push_client.h"

#include <cstring>
#include <string>

#include "Ostrel.h"
#include "context.h"

// Until the MQTT client joins the library, the session names its push server
// and nothing connects to it.
namespace ostrel {

void connectZephalLongPushServer(OstrelContext* ctx) {
  if (!ctx || !ctx->m_profile) return;
  const char* lps = ctx->m_profile->m_lps;
  if (!lps[0]) return;
  const char* colon = std::strchr(lps, ':');
  std::string host = colon ? std::string(lps, colon - lps) : std::string(lps);
  std::string port = colon ? std::string(colon + 1) : std::string();
  ZephalDebugLog(ZEPHAL_LOG_INFO, "OSTREL-SDK:",
                 "connectZephalLongPushServer(), userRoomID = %s, szLpsServer = %s, "
                 "szLpsServerPort = %s)",
                 ctx->m_profile->m_userRoomId, host.substr(0, 255).c_str(),
                 port.substr(0, 11).c_str());
}

void releaseLongPushClient(OstrelContext*) {}

}  // namespace ostrel
