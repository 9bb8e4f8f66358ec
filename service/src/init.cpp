// Initialisation: the room join, the user's profile and the long push.
#include <string>

#include "Ostrel.h"
#include "long_push_client.h"
#include "mark_outbox.h"
#include "request_frame.h"
#include "text_utils.h"

using namespace ostrel;

namespace {

constexpr const char* kWarningTag = "OSTREL-WARNING:";
constexpr const char* kProfilePackage = "ruv.ozuzorazove.vize";

// Codes of a failed init besides the replies' own.
constexpr int kInitNoReply = 2;
constexpr int kInitMissingArgument = 3;
constexpr int kInitNotRegistered = 4;

const char* OrEmpty(const char* text) { return text ? text : ""; }

// Releases the init guard on every path.
struct InitGuard {
  explicit InitGuard(OstrelContext* c) : ctx(c) {}
  ~InitGuard() { ctx->m_initRunning = false; }
  OstrelContext* ctx;
};

// The code a failed reply reports: its own, but never 0 for a failure.
int FailureCode(const ZVHttpResult* result) {
  return result->m_errorCode != 0 ? result->m_errorCode : ZEPHAL_HTTP_BAD_REPLY;
}

// Profile reply codes the program knows by their own init codes.
int MappedProfileCode(int code) {
  switch (code) {
    case 1003:
      return 1001;
    case 1010:
      return 1003;
    case ZEPHAL_FATAL_ACCOUNT:
      return 1004;
    default:
      return code;
  }
}

// The body of init once the arguments are checked and the guard is held.
// Returns 0 on success, else the failure code.
int getCloudServiceConfigInfo(OstrelContext* ctx, const char* roomid, const char* password,
                              const char* nickname) {
  ZephalDebugLog(ZEPHAL_LOG_INFO, kSdkTag, "getCloudServiceConfigInfo(roomid = %s, nickname = %s)",
                 roomid, OrEmpty(nickname));
  ZVUserProfile* p = ctx->m_profile;
  RequestSpec join;
  join.type = REQUEST_ANCHOR_JOIN;
  join.tries = 3;
  ZVHttpResult* room = sendSync(
      buildRequest(ctx, apiUrl(p, "room/anchorjoin"), join,
                   {{"os", "pc"}, {"room", roomid}, {"pwd", password}, {"nickname", nickname}}));
  if (!room) return kInitNoReply;
  // A teardown meanwhile ends the init whatever the reply (it may be the
  // teardown's cancelling).
  if (ctx->m_closed) {
    delete room;
    return kInitNotRegistered;
  }
  auto roomValue = room->m_values->find("room");
  // Joined only with code 0 and the room's values; the profile stays as it was otherwise.
  if (room->m_errorCode != 0 || roomValue == room->m_values->end()) {
    int code = FailureCode(room);
    delete room;
    return code;
  }
  std::string roomText = roomValue->second;
  delete room;
  importRoomValues(ctx, roomText.c_str());
  loadUserProfiles(ctx);

  ctx->m_profileStatus = PROFILE_GET_START;
  ZVHttpResult* profile = sendSync(buildRequest(ctx, apiUrl(p, "message/getProfile"), RequestSpec(),
                                                {{"ss", p->m_session},
                                                 {"pkgnm", kProfilePackage},
                                                 {"os", "windows"},
                                                 {"osv", getOSVersionName()},
                                                 {"sdkver", ctx->m_sdkVersion},
                                                 {"mid", p->m_uid},
                                                 {"mf", "Microsoft"},
                                                 {"md", "PC"},
                                                 {"cap", ctx->m_capability}}));
  if (!profile) {
    ctx->m_profileStatus = PROFILE_GET_FAILED;
    return kInitNoReply;
  }
  if (ctx->m_closed) {
    delete profile;
    ctx->m_profileStatus = PROFILE_GET_FAILED;
    return kInitNotRegistered;
  }
  int code = profile->m_errorCode;
  if (profile->m_values->empty() || code != 0) {
    // An unlisted code is a failure as much as a listed one.
    int failure = profile->m_values->empty() ? FailureCode(profile) : MappedProfileCode(code);
    delete profile;
    ctx->m_profileStatus = PROFILE_GET_FAILED;
    return failure;
  }
  importMyProfile(ctx, *profile->m_values);
  delete profile;
  return 0;
}

}  // namespace

void COstrel::init(char* roomid, char* password, char* nickname, InitSuccessCallBack onSuccess,
                   InitFailCallBack onFail) {
  auto fail = [&](int code) {
    if (onFail) onFail(code);
  };
  // The teardown waits for this use: the init ends before it takes the session down.
  SessionUse ctx(sessionRef());
  if (!ctx) {
    fail(kInitNotRegistered);
    return;
  }
  // The password is never written to the log.
  ZephalDebugLog(ZEPHAL_LOG_INFO, kSdkTag, "init(roomid = %s, nickname = %s)", OrEmpty(roomid),
                 OrEmpty(nickname));
  if (!roomid || !*roomid || !password || !*password) {
    fail(kInitMissingArgument);
    return;
  }
  bool idle = false;
  if (!ctx->m_initRunning.compare_exchange_strong(idle, true)) {
    ZephalDebugLog(ZEPHAL_LOG_WARNING, kWarningTag, "getProfileStatus = PROFILE_GET_START");
    return;
  }
  InitGuard guard(ctx.get());
  int code = getCloudServiceConfigInfo(ctx.get(), roomid, password, nickname);
  if (code != 0) {
    fail(code);
    return;
  }
  {
    // Either the teardown has closed the session, or it waits until the
    // session is connected and then stops what this started.
    std::lock_guard<std::mutex> lk(ctx->m_lifecycle);
    if (ctx->m_closed) {
      code = kInitNotRegistered;
    } else {
      ctx->m_flags |= ZEPHAL_FLAG_INIT_DONE;
      ctx->m_isSDKInitSuccess = true;
      ctx->m_profileStatus = PROFILE_GET_SUCCESS;
      connectZephalLongPushServer(ctx.get());
    }
  }
  if (code == 0) resumeWaitingMarks();
  if (code != 0) {
    fail(code);
    return;
  }
  if (onSuccess) onSuccess();
}
