/*
 * Each entry point works on one registered context and one process-wide set of callback slots.
 * registerSDKWithApp publishes the context and unInit withdraws it; outside that span the text
 * getters return null, the numeric limits a default, and the setters that write the profile do
 * nothing. Notification callbacks can be stored at any time, result callbacks only while a context
 * is registered. The host and scheme setters write the profile first and then pass the stored text
 * on to the HTTP session, so the two agree.
 */
#include <cstdio>

#include "Ostrel.h"
#include "callbacks.h"
#include "context.h"
#include "download_worker.h"
#include "http_session.h"
#include "request_frame.h"
#include "winbase/online.h"

using namespace ostrel;

namespace ostrel {
// The set is built on the first call, so code that runs during static initialisation can already
// use it.
Callbacks& callbacks() {
  static Callbacks c;
  return c;
}
const char* sdkVersionText();
}  // namespace ostrel

namespace {

constexpr const char* kTag = "OSTREL-SDK:";

// Looks the context up anew on each call, so nothing here holds a profile pointer across unInit.
// Null means no context is registered or it has no profile.
ZVUserProfile* Profile() {
  OstrelContext* ctx = registeredContext();
  return ctx ? ctx->m_profile : nullptr;
}

// N is deduced from the member array, so one body serves slots of different sizes. The result
// points into the live profile and is no copy: a later write to the slot shows through it.
template <size_t N>
char* TextSlot(char (ZVUserProfile::*slot)[N]) {
  ZVUserProfile* p = Profile();
  return p ? (p->*slot) : nullptr;
}

// Without a profile every limit reads 4, not 0: getTextMaxLength() before registration returns 4.
int Limit(int ZVUserProfile::*limit) {
  ZVUserProfile* p = Profile();
  return p ? p->*limit : 4;
}

// Stores whether or not a context is registered, so a host may set these before
// registerSDKWithApp. A null function empties the slot.
template <class Fn>
void StoreNotification(std::atomic<Fn>& slot, Fn fun, const char* text) {
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "%s(fun = %p)", text, reinterpret_cast<void*>(fun));
  slot.store(fun);
}

// Without a registered context the function is dropped silently, so these setters must come after
// registerSDKWithApp.
template <class Fn>
void StoreResult(std::atomic<Fn>& slot, Fn fun) {
  if (registeredContext()) slot.store(fun);
}

}  // namespace

// The cast only fits the signature; the text is constant and must not be written through the
// result.
char* COstrel::sdkVersion() { return const_cast<char*>(sdkVersionText()); }

void COstrel::registerSDKWithApp() {
  ZephalDebugLog(ZEPHAL_LOG_INFO, kTag, "registerSDKWithAppKey(), SDK Version: %s",
                 sdkVersionText());
  // A context that is registered but neither initialised nor initialising passes this check and is
  // set up again below.
  if (OstrelContext* live = registeredContext()) {
    // Resetting a live session would take the chat library's readiness away
    // under it; the session stays as it is.
    if (live->m_isSDKInitSuccess || live->m_initRunning) {
      ZephalDebugLog(ZEPHAL_LOG_WARNING,
                     "OSTREL-WARNING:", "registerSDKWithApp() ignored: a session is live");
      return;
    }
  }
  OstrelContext* ctx = getOstrelContext();
  if (!ctx) return;
  // Nothing of an earlier registration is kept, its operator hosts included.
  ostrel::rereadOperatorHosts();
  setRegisteredContext(ctx);
  syncHttpSession(ctx);
  copySlot(ctx->m_sdkVersion, kSlot, sdkVersionText());
  // Writes "0,1,2,3"; the L suffixes match %ld.
  std::snprintf(ctx->m_capability, kSlot, "%ld,%ld,%ld,%ld", 0L, 1L, 2L, 3L);
  ctx->m_isSDKInitSuccess = false;
  ctx->m_profileStatus = PROFILE_GET_NONE;
}

// Returns false without a profile or for a null host, and the stored host then stays as it was.
bool COstrel::setRootHost(char* host) {
  ZVUserProfile* p = Profile();
  if (!p) return false;
  ZephalDebugLog(ZEPHAL_LOG_INFO, kTag, "setRootHost(host = %s)", host ? host : "(null)");
  if (!host) return false;
  copySlot(p->m_apiHost, host);
  // Passes the stored slot, not the argument, so the session starts from the same text getAPIHost
  // returns.
  setHttpSessionApiHost(p->m_apiHost);
  return true;
}

void COstrel::setHttpType(char* scheme) {
  ZVUserProfile* p = Profile();
  if (!p || !scheme) return;
  copySlot(p->m_httpType, scheme);
  setHttpSessionScheme(p->m_httpType, p->m_httpType);
}

char* COstrel::getHttpType() { return TextSlot(&ZVUserProfile::m_httpType); }

bool COstrel::isSDKInitSuccess() {
  OstrelContext* ctx = registeredContext();
  return ctx && ctx->m_isSDKInitSuccess;
}

void COstrel::ResetLongPushState() {
  if (OstrelContext* ctx = registeredContext()) ctx->m_flags = 0;
}

char* COstrel::getUploadDocInfo() {
  OstrelContext* ctx = registeredContext();
  return ctx ? ctx->m_docInfo : nullptr;
}

// A second call finds no context and returns at once. The notification slots are emptied before
// the logout, so code that reads them during it finds null; the context is unregistered last, so
// the logout still finds it.
void COstrel::unInit() {
  if (!registeredContext()) return;
  ZephalDebugLog(ZEPHAL_LOG_INFO, kTag, "unInit()");
  Callbacks& c = callbacks();
  c.fatal = nullptr;
  c.customMsg = nullptr;
  c.lpsStatus = nullptr;
  c.chat = nullptr;
  c.audioVideo = nullptr;
  c.meeting = nullptr;
  c.updateAll = nullptr;
  logoutZephal();
  setRegisteredContext(nullptr);
}

// Reports the system's own view of its connection, 1 or 0; it does not show that a service host
// answers. The call needs the flags variable, but its value is not used.
int COstrel::checkInternetReachabilityStatus() {
  DWORD flags = 0;
  return InternetGetConnectedState(&flags, 0) ? 1 : 0;
}

void COstrel::downloadFileByUrl(char* url, char* filePath) {
  // The transfer loop may run on this thread: a teardown waits for it.
  SessionUse use(sessionRef());
  // Without a session to hold, no transfer is started.
  if (!use) return;
  // The qualifier is needed: the bare name would find this method and recurse.
  ostrel::downloadFileByUrl(url, filePath);
}

void COstrel::SetZephalFatalException(ZephalFatalExceptionCallBack fun) {
  StoreNotification(callbacks().fatal, fun, "SetZephalFatalException");
}
void COstrel::SetReceivedCustomUserMsg(ZephalMsgListCallBack fun) {
  StoreNotification(callbacks().customMsg, fun, "SetReceivedCustomUserMsg");
}
void COstrel::SetZephalLPSChangeStatus(ZephalLPSChangeStatusCallBack fun) {
  StoreNotification(callbacks().lpsStatus, fun, "SetZephalLPSChangeStatus");
}
void COstrel::SetChatNotification(ZephalMsgListCallBack fun) {
  StoreNotification(callbacks().chat, fun, "SetChatNotification");
}
void COstrel::SetAudioVideoNotification(ZephalMsgListCallBack fun) {
  StoreNotification(callbacks().audioVideo, fun, "SetAudioVideoNotification");
}
void COstrel::SetMeetingNotification(ZephalMsgListCallBack fun) {
  StoreNotification(callbacks().meeting, fun, "SetMeetingNotification");
}
void COstrel::SetUpdateAllInfoNotification(ZephalNotificationCallBack fun) {
  StoreNotification(callbacks().updateAll, fun, "SetUpdateAllInfoNotification");
}

void COstrel::setGetResultCallBack(GetResultCallBack fun) {
  StoreResult(callbacks().getResult, fun);
}
void COstrel::setLoginResultCallBack(LoginResultCallBack fun) {
  StoreResult(callbacks().loginResult, fun);
}
void COstrel::setUploadDownloadProgress(UploadDownloadProgressCallBack fun) {
  StoreResult(callbacks().progress, fun);
}
void COstrel::setUploadDownloadCallBack(UploadDownloadCallBack fun) {
  StoreResult(callbacks().download, fun);
}

char* COstrel::getUserName() { return TextSlot(&ZVUserProfile::m_userName); }
char* COstrel::getPwd() { return TextSlot(&ZVUserProfile::m_pwd); }
char* COstrel::getUid() { return TextSlot(&ZVUserProfile::m_uid); }
char* COstrel::getUserRoomID() { return TextSlot(&ZVUserProfile::m_userRoomId); }
char* COstrel::getHostInfo() { return TextSlot(&ZVUserProfile::m_hostInfo); }
char* COstrel::getHostMenu() { return TextSlot(&ZVUserProfile::m_hostMenu); }
char* COstrel::getCountTime() { return TextSlot(&ZVUserProfile::m_countTime); }
char* COstrel::getRoomTopic() { return TextSlot(&ZVUserProfile::m_topic); }
char* COstrel::getTopicImgUrl() { return TextSlot(&ZVUserProfile::m_topicImg); }
char* COstrel::getTopicCloseFlag() { return TextSlot(&ZVUserProfile::m_liveThemeShow); }
char* COstrel::getPostImgUrl() { return TextSlot(&ZVUserProfile::m_posterUrl); }
char* COstrel::getLogoUrl() { return TextSlot(&ZVUserProfile::m_entLogo); }
char* COstrel::getFdfsUrl() { return TextSlot(&ZVUserProfile::m_fdfs); }
char* COstrel::getKickUserId() { return TextSlot(&ZVUserProfile::m_kickUser); }
char* COstrel::getMuteUserId() { return TextSlot(&ZVUserProfile::m_muteUser); }
char* COstrel::getGroupState() { return TextSlot(&ZVUserProfile::m_chatStatus); }
char* COstrel::getVoteId() { return TextSlot(&ZVUserProfile::m_voteInfo); }
char* COstrel::getAPIHost() { return TextSlot(&ZVUserProfile::m_apiHost); }
char* COstrel::getPushUrl() { return TextSlot(&ZVUserProfile::m_rtmp); }

// A null state leaves the slot as it is.
void COstrel::setGroupState(char* state) {
  ZVUserProfile* p = Profile();
  if (p && state) copySlot(p->m_chatStatus, state);
}

int COstrel::getMaxNumOfCreateGroups() { return Limit(&ZVUserProfile::m_maxGroups); }
int COstrel::getMaxNumOfGroupUsers() { return Limit(&ZVUserProfile::m_maxGroupUsers); }
int COstrel::getTextMaxLength() { return Limit(&ZVUserProfile::m_textMaxLength); }
int COstrel::getAudioMaxDuration() { return Limit(&ZVUserProfile::m_audioMaxDuration); }
int COstrel::getVideoMaxDuration() { return Limit(&ZVUserProfile::m_videoMaxDuration); }
long COstrel::getMediaMmsMaxSize() { return Limit(&ZVUserProfile::m_mmsMaxSize); }
