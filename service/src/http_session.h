#pragma once
// What the HTTP kit takes from the session. The service facade sets these when
// a session starts and clears them at its teardown.
#include <string>

namespace ostrel {

struct HttpSessionInfo {
  // The session's scheme slot: a request whose m_httpType is this very pointer
  // is a request of the configured service.
  const char* schemeSlot = nullptr;
  std::string scheme;   // "http" or "https"
  std::string apiHost;  // "host[:port]"; the session token goes to this host only
  std::string token;    // the session token "ss"
};

void setHttpSessionScheme(const char* schemeSlot, const std::string& scheme);
void setHttpSessionApiHost(const std::string& apiHost);
void setHttpSessionToken(const std::string& token);
void resetHttpSession();

HttpSessionInfo httpSession();
// True when the URL's host is the configured API host.
bool isApiHostUrl(const std::string& url);

}  // namespace ostrel
