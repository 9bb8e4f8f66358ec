/*
 * Puts the library into a logged-in state for tests by passing a room object built from the
 * profile through importRoomValues(), then setting default limits and the success flags.
 */
#include <json/json.h>

#include "Ostrel.h"
#include "OstrelTestSeam.h"
#include "context.h"

namespace ostrel_testing {

void LogInForTests(const TestProfile& profile) {
  if (!ostrel::registeredContext()) COstrel::registerSDKWithApp();
  ostrel::OstrelContext* ctx = ostrel::registeredContext();
  // Registration may still leave no context; the profile is then not applied.
  if (!ctx) return;
  if (!profile.apiHost.empty()) COstrel::setRootHost(const_cast<char*>(profile.apiHost.c_str()));
  if (!profile.scheme.empty()) COstrel::setHttpType(const_cast<char*>(profile.scheme.c_str()));
  Json::Value room(Json::objectValue);
  room["hostname"] = profile.userName;
  room["anchoruid"] = profile.uid;
  room["roomid"] = profile.userRoomId;
  room["ss"] = profile.session;
  Json::StreamWriterBuilder w;
  w["emitUTF8"] = true;
  ostrel::importRoomValues(ctx, Json::writeString(w, room).c_str());
  ctx->m_profile->setDefaultLimits();
  ctx->m_flags |= ostrel::ZEPHAL_FLAG_INIT_DONE;
  ctx->m_profileStatus = ostrel::PROFILE_GET_SUCCESS;
  ctx->m_isSDKInitSuccess = true;
}

}  // namespace ostrel_testing
