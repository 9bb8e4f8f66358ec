/*
 * Keeps one process-wide session record behind a mutex; setters replace single fields under the
 * lock, and readers take a whole copy, so no reference to the shared strings gets out.
 */
#include "http_session.h"

#include <mutex>

#include "http_util.h"

namespace ostrel {
namespace {
std::mutex g_mutex;
HttpSessionInfo g_session;
}  // namespace

void setHttpSessionScheme(const char* schemeSlot, const std::string& scheme) {
  std::lock_guard<std::mutex> lk(g_mutex);
  g_session.schemeSlot = schemeSlot;
  g_session.scheme = scheme;
}

void setHttpSessionApiHost(const std::string& apiHost) {
  std::lock_guard<std::mutex> lk(g_mutex);
  g_session.apiHost = apiHost;
}

void setHttpSessionToken(const std::string& token) {
  std::lock_guard<std::mutex> lk(g_mutex);
  g_session.token = token;
}

void resetHttpSession() {
  std::lock_guard<std::mutex> lk(g_mutex);
  g_session = HttpSessionInfo();
}

HttpSessionInfo httpSession() {
  std::lock_guard<std::mutex> lk(g_mutex);
  return g_session;
}

bool isApiHostUrl(const std::string& url) {
  std::string host = urlHost(url);
  if (host.empty()) return false;
  // The stored host has no scheme, so a dummy one lets urlHost() normalise both sides alike;
  // "a.b:443" and "a.b" still differ.
  std::string api = urlHost("x://" + httpSession().apiHost);
  return !api.empty() && host == api;
}

}  // namespace ostrel
