// The requests of the live room on the service's API host: room, broadcast,
// participants, documents, marks, answer sheets, screen sharing, chat and
// settings.
#include <string>
#include <utility>

#include "Ostrel.h"
#include "http_util.h"
#include "mark_outbox.h"
#include "request_frame.h"
#include "text_utils.h"

using namespace ostrel;

namespace {

// Turns facade calls into requests on the service's API host through a few shared helpers. A call
// first takes a session use from requestSession; an empty one means the guard failed and nothing
// is sent. The asynchronous path runs through Async to sendAsync, and the reply reaches the
// program's result callback with the request's type and index. The synchronous path blocks in
// sendSync and returns a reply value as a new buffer, or the reply's code. Marks go to the outbox
// instead, and opening and closing the chat passes through a lane that keeps the order of the
// calls.
constexpr int kVersionQuerySeconds = 10;

// Points into the profile, so it is good only while the caller holds its session use; addHttpParam
// copies the text into the request.
const char* Ss(const std::shared_ptr<OstrelContext>& ctx) { return ctx->m_profile->m_session; }

// Null when the URL would not fit its buffer: apiUrl then gives an empty string, which
// buildRequest refuses. The context must have passed requestSession, since its profile is read
// unchecked.
ZVHttpRequest* ApiRequest(const std::shared_ptr<OstrelContext>& ctx, const char* path,
                          const RequestSpec& spec, Params params) {
  return buildRequest(ctx.get(), apiUrl(ctx->m_profile, path), spec, params);
}

// The default argument is evaluated at the call site, so the warning for a failed guard names the
// public method and not this helper. A null or empty value in `extra` drops that parameter, but
// the request still goes out.
void Async(Guard guard, const char* path, const RequestSpec& spec,
           std::initializer_list<std::pair<const char*, const char*>> extra,
           const char* caller = __builtin_FUNCTION()) {
  SessionUse ctx = requestSession(guard, caller);
  if (!ctx) return;
  ZVHttpRequest* r = ApiRequest(ctx, path, spec, extra);
  // Added after the extras, so the session's own token would replace an "ss" among them.
  if (r) addHttpParam("ss", Ss(ctx), r->m_params);
  // A null request is ignored by sendAsync, so a URL that is too long ends here without a
  // callback.
  sendAsync(ctx, r, Bridge::Install);
}

// A synchronous request whose reply value `key` is returned as new text.
char* SyncText(Guard guard, const char* path, const RequestSpec& spec,
               std::initializer_list<std::pair<const char*, const char*>> extra, bool sendSs,
               const char* key, const char* caller = __builtin_FUNCTION()) {
  // Null covers a failed guard, a URL that does not fit, a reply without values and a code other
  // than 0. A usable reply that merely lacks `key` gives an empty text instead. The caller owns
  // the buffer, which comes from new char[].
  SessionUse ctx = requestSession(guard, caller);
  if (!ctx) return nullptr;
  ZVHttpRequest* r = ApiRequest(ctx, path, spec, extra);
  if (!r) return nullptr;
  if (sendSs) addHttpParam("ss", Ss(ctx), r->m_params);
  return takeResultText(sendSync(r), key);
}

// Callers pass c_str() of this temporary in a parameter list. That holds because the temporary
// lives to the end of the whole call, and the request has copied the value by then.
std::string Decimal(int n) { return std::to_string(n); }

// Screen-share calls that return the reply's code; -1 when nothing was sent.
int ScreenCode(const char* path, const char* logFormat, const char* caller = __builtin_FUNCTION()) {
  SessionUse ctx = requestSession(kSessionAndHost, caller);
  if (!ctx) return -1;
  // sendSync accepts the null request of a URL that is too long and returns null, which becomes -1
  // below.
  ZVHttpResult* res = sendSync(ApiRequest(ctx, path, RequestSpec(), {{"ss", Ss(ctx)}}));
  if (!res) return -1;
  int code = res->m_errorCode;
  delete res;
  // `logFormat` is printed as plain text through "%s", never used as a format, so it needs no
  // placeholder of its own.
  ZephalDebugLog(ZEPHAL_LOG_INFO, kSdkTag, "%s = %d", logFormat, code);
  return code;
}

// Teacher-room and login-setting requests: GET, "data" returned, no session.
char* TeacherRoomGet(const std::string& path, int type, const char* logFormat,
                     const char* caller = __builtin_FUNCTION()) {
  // kContext is enough because these calls work before a session token exists; accordingly no "ss"
  // is added.
  SessionUse ctx = requestSession(kContext, caller);
  if (!ctx) return nullptr;
  RequestSpec spec{.method = ZEPHAL_HTTP_GET, .type = type};
  char* text = takeResultText(
      sendSync(buildRequest(ctx.get(), apiUrl(ctx->m_profile, path), spec, {})), "data");
  // A null `logFormat` keeps the reply out of the log altogether.
  if (text && logFormat) logRedacted(logFormat, text);
  return text;
}

}  // namespace

namespace ostrel {
int screenShareKeepliveInto(char* result, size_t size) {
  SessionUse ctx = requestSession(kSessionAndHost, __func__);
  if (!ctx) return -1;
  // Sent directly rather than through SyncText, because takeResultText would drop the code and any
  // reply whose code is not 0, and both matter here.
  ZVHttpResult* res =
      sendSync(ApiRequest(ctx, "screen/assistant/keeplive", RequestSpec(), {{"ss", Ss(ctx)}}));
  if (!res) return -1;
  // A failure without values is no answer; a bare code 0 is a kept-alive share.
  if (res->m_values->empty() && res->m_errorCode != 0) {
    delete res;
    return -1;
  }
  // The copy is limited to the smaller of `size` and kSlot: 512 stays 512, while 20000 becomes
  // 10240.
  auto it = res->m_values->find("result");
  if (it != res->m_values->end() && result && size > 0)
    copySlot(result, size < kSlot ? size : kSlot, it->second.c_str());
  int code = res->m_errorCode;
  delete res;
  if (result && size > 0) logRedacted("ScreenShareKeeplive result = ", result);
  return code;
}
}  // namespace ostrel

// Room, broadcast and participants.

void COstrel::getActorsList(int index) {
  Async(kSession, "room/get", {.type = REQUEST_GET_ACTORS_LIST, .index = index}, {});
}

void COstrel::startWebCast(int index) {
  Async(kSession, "room/start", {.type = REQUEST_START_WEBCAST, .index = index},
        {{"playback", "1"}});
}

void COstrel::stopWebCast(int index, bool canplay) {
  // Up to three tries, where the other requests here keep the default of one.
  Async(kSession, "room/stop", {.type = REQUEST_STOP_WEBCAST, .index = index, .tries = 3},
        {{"canplay", canplay ? "allow" : "deny"}});
}

void COstrel::setPartNum(int n) {
  // The empty spec means a POST of REQUEST_TYPE_NONE with index -1, and the reply is reported to
  // the program with those values.
  Async(kSession, "room/partnum", {}, {{"n", Decimal(n).c_str()}});
}

void COstrel::kickActor(char* uid, bool kick, int index) {
  Async(kSessionAndHost, "part/kick", {.type = REQUEST_KICK_ACTOR, .index = index},
        {{"uid", uid}, {"action", kick ? "kick" : "unkick"}});
}

void COstrel::forbidSay(char* uid, bool mute, int index) {
  Async(kSessionAndHost, "part/mute", {.type = REQUEST_FORBID_SAY, .index = index},
        {{"uid", uid}, {"action", mute ? "mute" : "unmute"}});
}

// Documents, marks and whiteboards.

void COstrel::getShareFileList(int index) {
  Async(kSession, "file/share/get", {.type = REQUEST_GET_SHARE_FILE_LIST, .index = index}, {});
}

void COstrel::getUploadFileList(int index) {
  Async(kSession, "file/upload/get", {.type = REQUEST_GET_UPLOAD_FILE_LIST, .index = index}, {});
}

char* COstrel::getFileListInfo() {
  return SyncText(kSession, "file/list/get", {.type = REQUEST_GET_FILE_LIST_INFO}, {}, true,
                  "result");
}

void COstrel::getShareFileDetails(char* docid, bool all, int index) {
  // A null value is skipped by addHttpParam, so without `all` the parameter is absent rather than
  // "0".
  Async(kSession, "file/details/get", {.type = REQUEST_GET_SHARE_FILE_DETAILS, .index = index},
        {{"docid", docid}, {"all", all ? "1" : nullptr}});
}

void COstrel::startShareFile(char* docid, int index) {
  Async(kSession, "file/share", {.type = REQUEST_START_SHARE_FILE, .index = index},
        {{"docid", docid}});
}

void COstrel::turnShareFile(char* docid, int pagenum, int index) {
  Async(kSession, "file/turn", {.type = REQUEST_TURN_SHARE_FILE, .index = index},
        {{"docid", docid}, {"pagenum", Decimal(pagenum).c_str()}});
}

void COstrel::closeShareFile(char* docid, int docnum, char* shareid, int index) {
  Async(kSession, "file/close", {.type = REQUEST_CLOSE_SHARE_FILE, .index = index},
        {{"docid", docid}, {"docnum", Decimal(docnum).c_str()}, {"shareid", shareid}});
}

void COstrel::deleteShareFile(char* docid, int index) {
  Async(kSession, "file/delete", {.type = REQUEST_DELETE_SHARE_FILE, .index = index},
        {{"docid", docid}});
}

void COstrel::uploadShareFile(char* filePath, char* fname, int index) {
  SessionUse ctx = requestSession(kSession, __func__);
  if (!ctx) return;
  ZVHttpRequest* r =
      ApiRequest(ctx, "file/upload", {.type = REQUEST_UPLOAD_SHARE_FILE, .index = index},
                 {{"ss", Ss(ctx)}, {"fname", fname}});
  if (!r) return;
  // The kit reports a missing path as its file-read code through the result.
  (*r->m_uploadFiles)["file"] = filePath ? filePath : "";
  r->m_transferType = ZEPHAL_TRANSFER_UPLOAD;
  // Bridge::Upload also binds the progress callback to this request. As an asynchronous send it is
  // not cut to the synchronous bound, and its wait is left out of the longest-pending figure.
  sendAsync(ctx, r, Bridge::Upload);
}

void COstrel::markDraw(char* docid, int pagenum, char* skid, char* skdata, char* sktype) {
  // Kept in the order drawn until the service has them (see the outbox).
  MarkOrder mark;
  // The strings are copied because the mark may wait in the outbox long after the caller's buffers
  // are gone.
  mark.docid = docid ? docid : "";
  mark.pagenum = pagenum;
  mark.skid = skid ? skid : "";
  mark.skdata = skdata ? skdata : "";
  mark.sktype = sktype ? sktype : "";
  if (!sendMarkInTurn(std::move(mark)))
    ZephalDebugLog(ZEPHAL_LOG_ERROR, kSdkTag, "markDraw skid = %s: too many marks wait",
                   skid ? skid : "");
}

void COstrel::getShareFileMarks(char* docid, int pagenum) {
  // The page number doubles as the index, so the callback can tell which page the marks belong to.
  Async(kSession, "wb/snapshot", {.type = REQUEST_GET_SHARE_FILE_MARKS, .index = pagenum},
        {{"docid", docid}, {"pagenum", Decimal(pagenum).c_str()}});
}

char* COstrel::createWhiteBroad() {
  return SyncText(kSession, "wb/create", {}, {}, true, "result");
}

// Answer sheets.

char* COstrel::createAnswer(char* creatorString) {
  return SyncText(kSession, "vote/create", {}, {{"creatorString", creatorString}}, true, "result");
}

void COstrel::getVoteAnswer(char* voteid) {
  Async(kSession, "vote/get", {.type = REQUEST_GET_VOTE_ANSWER}, {{"voteid", voteid}});
}

void COstrel::getAnswersContent(char* voteid) {
  Async(kSession, "vote/analysis", {.type = REQUEST_GET_ANSWERS_CONTENT},
        {{"voteid", voteid}, {"neednum", "0"}});
}

void COstrel::changeAnswers(char* voteid, char* status) {
  Async(kSession, "vote/change", {}, {{"voteid", voteid}, {"status", status}});
}

// Screen sharing.

void COstrel::startScreenShare(int index) {
  Async(kSessionAndHost, "screen/share", {.type = REQUEST_START_SCREEN_SHARE, .index = index}, {});
}

void COstrel::stopScreenShare(int index) {
  Async(kSessionAndHost, "screen/close", {.type = REQUEST_STOP_SCREEN_SHARE, .index = index}, {});
}

// Unlike the overload with an index, this one blocks until the reply and returns its code without
// using the result callback.
int COstrel::startScreenShare() { return ScreenCode("screen/share", "StartScreenShare opCode"); }

int COstrel::stopScreenShare() { return ScreenCode("screen/close", "StopScreenShare opCode"); }

int COstrel::screenShareKeeplive(char* result) {
  // `result` must have room for kSlot bytes, as that is the size passed on.
  return ostrel::screenShareKeepliveInto(result, kSlot);
}

// Room, chat, settings and teacher rooms.

namespace {
// Start-up waits for this answer: an unreachable service must not hold it
// for the default ten minutes.
char* VersionQuery(const std::shared_ptr<OstrelContext>& ctx, const std::string& url) {
  // sendSync lowers this time-out to the synchronous bound when that is shorter; a longer bound
  // does not extend it.
  ZVHttpRequest* r = buildRequest(ctx.get(), url, {.timeout = kVersionQuerySeconds},
                                  {{"type", "anchor"}});
  if (!r) return nullptr;
  char* text = takeResultText(sendSync(r), "result");
  if (text) logRedacted("GetVersionInfo versionInfo = ", text);
  return text;
}
}  // namespace

char* COstrel::getVersionInfo() {
  SessionUse ctx = requestSession(kContext, __func__);
  if (!ctx) return nullptr;
  return VersionQuery(ctx, apiUrl(ctx->m_profile, "assistant/get"));
}

char* COstrel::getVersionInfo(const char* scheme, const char* host) {
  SessionUse ctx = requestSession(kContext, __func__);
  if (!ctx || !scheme || !host || !*host) return nullptr;
  const std::string s = scheme;
  // The comparison is exact, so "HTTPS" in capitals is refused.
  if (s != "http" && s != "https") return nullptr;
  std::string url = s + "://" + host + ZVLIVE_API_SERVER_PATH + "assistant/get";
  // Same length rule as apiUrl: an empty URL makes buildRequest return null, and the caller gets
  // null.
  return VersionQuery(ctx, url.size() < kSlot ? url : std::string());
}

void COstrel::countOnlineTime(char* isPlayback, char* processing, int index) {
  Async(kSessionAndHost, "time/account", {.type = REQUEST_COUNT_ONLINE_TIME, .index = index},
        {{"is_playback", isPlayback}, {"processing", processing}});
}

void COstrel::getRoomPlayBack(char* room) {
  Async(kSession, "room/getplayback", {.type = REQUEST_GET_ROOM_PLAYBACK}, {{"room", room}});
}

void COstrel::getChatHisMessage(char* sl, int limit, char* type) {
  SessionUse ctx = requestSession(kSessionAndHost, __func__);
  // Without a room id there is no "dst" to ask for; this return writes no warning, unlike a failed
  // guard.
  if (!ctx || !ctx->m_profile->m_userRoomId[0]) return;
  ZVHttpRequest* r =
      ApiRequest(ctx, "message/getHisMessage", {.type = REQUEST_GET_CHAT_HIS_MESSAGE},
                 {{"ss", Ss(ctx)},
                  {"dst", ctx->m_profile->m_userRoomId},
                  {"sl", sl},
                  {"limit", Decimal(limit).c_str()},
                  {"type", type}});
  // Chat history stays in UTF-8 for the chat panel.
  if (r) r->m_convertResponse = false;
  sendAsync(ctx, r, Bridge::Install);
}

void COstrel::deleteGroupMsg(char* id, int index) {
  Async(kSessionAndHost, "message/del", {.type = REQUEST_DELETE_GROUP_MSG, .index = index},
        {{"id", id}});
}

void COstrel::groupMsgState(bool open, int index) {
  SessionUse ctx = requestSession(kSessionAndHost, __func__);
  if (!ctx) return;
  const ZVUserProfile* p = ctx->m_profile;
  char id[kSlot];
  // Gives uid, seconds and counter, such as "42-1700000000-001", so two switches within one second
  // still get different ids.
  makeMessageId(p->m_uid, id);
  // The sender record as the chat clients read it; empty members stay in.
  FlatMap sender{
      {"headimgurl", ""}, {"na", p->m_userName}, {"room", p->m_userRoomId}, {"uid", p->m_uid}};
  std::string ext(kSlot * 8, '\0');
  mapToJsonObject(&sender, ext.data(), ext.size());
  ZVHttpRequest* r = ApiRequest(
      ctx, "message/state", {.type = REQUEST_GROUP_MSG_STATE, .index = index},
      {{"ss", Ss(ctx)}, {"id", id}, {"ext", ext.c_str()}, {"action", open ? "open" : "close"}});
  // The chat is opened and closed in the order the presenter clicked: the
  // last one the service takes is the state the mute box shows.
  static RequestLane& lane = *new RequestLane;  // outlives the request threads
  // sendAsync takes the lane ticket on this thread, which fixes the order before any worker runs.
  // A null request returns before a ticket is taken, so it cannot leave later ones waiting for a
  // turn that never ends.
  sendAsync(ctx, r, Bridge::Install, &lane);
}

char* COstrel::getCloudGetLoginSetting() {
  return TeacherRoomGet("login/setting/get", REQUEST_GET_LOGIN_SETTING, nullptr);
}

char* COstrel::getCloudGetAnonymousLiveRoom() {
  return TeacherRoomGet("teacherroom/anonymous/create", REQUEST_ANONYMOUS_LIVE_ROOM, nullptr);
}

char* COstrel::getCloudLiveRoom(char* uid, char* name) {
  // Refused before requestSession, so a missing uid leaves no warning in the log.
  if (!uid || !*uid) return nullptr;
  // Values placed in a URL are encoded, so none can add a parameter.
  std::string path = "teacherroom/create?uid=" + formEncode(ansiToUtf8Text(uid)) +
                     "&name=" + formEncode(ansiToUtf8Text(name ? name : ""));
  // A null name still sends an empty "name=", since the query is built by hand and addHttpParam's
  // skipping does not apply. Long values can push the URL past its buffer, and the result is then
  // null.
  return TeacherRoomGet(path, REQUEST_TYPE_NONE, "GetCloudLiveRoom vInfo = ");
}
