// Requests to the platform operator's login and live-room services.
#include <string>

#include "Ostrel.h"
#include "http_util.h"
#include "request_frame.h"

using namespace ostrel;

namespace {

// Builds requests to the operator's login and live-room hosts and sends them in one of two ways.
// The queries that return text block the calling thread until the send ends, then hand the reply's
// text to the caller, or null when there is no session or a required argument is missing. The
// updates and the QR monitor are queued with sendAsync and return nothing, so the caller learns of
// an outcome only through a bridge. Required arguments are tested for null and empty text before a
// request is built; a missing one ends the call without a message from here.
bool Given(const char* text) { return text && *text; }

// A value placed in an operator URL: UTF-8, percent-encoded.
std::string Encoded(const char* text) { return formEncode(ansiToUtf8Text(text ? text : "")); }

ZVHttpRequest* OperatorRequest(const std::shared_ptr<OstrelContext>& ctx, const std::string& host,
                               const std::string& path, const RequestSpec& spec, Params params) {
  return buildRequest(ctx.get(), operatorUrl(ctx->m_profile, host, path), spec, params);
}

// A live-room query: POST with form parameters, the reply's "data" returned and logged.
char* LiveText(const char* path, Params params, const char* logFormat,
               const char* caller = __builtin_FUNCTION()) {
  // The default argument of caller is evaluated where LiveText is called, so the session check
  // gets the public method's name, such as getLiveRecord, and not LiveText. ctx holds the session
  // until the reply has been read.
  SessionUse ctx = requestSession(kContext, caller);
  if (!ctx) return nullptr;
  char* text = takeResultText(
      sendSync(OperatorRequest(ctx, operatorLiveHost(), path, RequestSpec(), params)), "data");
  if (text) logRedacted(logFormat, text);
  return text;
}

// The live-room updates report through whatever bridge an earlier request installed.
void LiveUpdate(const char* path, Params params, const char* caller = __builtin_FUNCTION()) {
  SessionUse ctx = requestSession(kContext, caller);
  if (!ctx) return;
  sendAsync(ctx, OperatorRequest(ctx, operatorLiveHost(), path, RequestSpec(), params),
            Bridge::Existing);
}

}  // namespace

char* COstrel::velMoriaLogin(char* schoolid, char* name, char* pwd, char* ip) {
  SessionUse ctx = requestSession(kContext, __func__);
  if (!ctx || !Given(name)) return nullptr;
  // Only name is required. With name "li" and the other three null the path is
  // "/api/login?schoolid=&name=li&pwd=&ip=". The query is complete here, so the parameter list
  // stays empty.
  std::string path = "/api/login?schoolid=" + Encoded(schoolid) + "&name=" + Encoded(name) +
                     "&pwd=" + Encoded(pwd) + "&ip=" + Encoded(ip);
  // The reply and the URL carry the account's secrets: neither is logged here.
  return takeAllValues(
      sendSync(OperatorRequest(ctx, operatorLoginHost(), path, {.method = ZEPHAL_HTTP_GET}, {})));
}

char* COstrel::qrLoginContent(char* clientid, char* mobiletip) {
  SessionUse ctx = requestSession(kContext, __func__);
  if (!ctx || !Given(clientid) || !Given(mobiletip)) return nullptr;
  char* text = takeAllValues(sendSync(
      OperatorRequest(ctx, operatorLoginHost(), "/api/qrlogincontent?", {.method = ZEPHAL_HTTP_GET},
                      {{"clientid", clientid}, {"mobiletip", mobiletip}})));
  if (text) logRedacted("QRLoginContent vInfo = ", text);
  return text;
}

void COstrel::qrLoginMonitor(char* clientid, char* qrid, char* enc) {
  SessionUse ctx = requestSession(kContext, __func__);
  if (!ctx || !Given(clientid) || !Given(qrid) || !Given(enc)) return;
  std::string path = "/api/qrloginmonitor?qrid=" + Encoded(qrid) + "&enc=" + Encoded(enc) +
                     "&clientid=" + Encoded(clientid);
  RequestSpec spec{
      .method = ZEPHAL_HTTP_GET, .type = REQUEST_QR_LOGIN_MONITOR, .format = ZEPHAL_RESULT_TEXT};
  // Installs the bridge, unlike the live-room updates, which rely on one being there already.
  sendAsync(ctx, OperatorRequest(ctx, operatorLoginHost(), path, spec, {}), Bridge::Install);
}

char* COstrel::getVelMoriaLiveRoom(char* uid) {
  if (!Given(uid)) return nullptr;
  return LiveText("/live/get/LiveForPexora?", {{"uid", uid}}, "GetVelMoriaLiveRoom vInfo = ");
}

char* COstrel::createLiveRoom(char* puid) {
  if (!Given(puid)) return nullptr;
  return LiveText("/live/crtLiveForPexora?", {{"puid", puid}}, "CreateLiveRoom vInfo = ");
}

// Shares its name and log prefix with the one-argument overload but posts to another path, so the
// log text does not tell the two apart.
char* COstrel::createLiveRoom(char* userId, char* liveId) {
  if (!Given(userId)) return nullptr;
  return LiveText("/live/pexora/new/create?", {{"userId", userId}, {"liveId", liveId}},
                  "CreateLiveRoom vInfo = ");
}

void COstrel::updateLiveRoom(char* title, char* introduce, char* puid, char* roomId) {
  if (!Given(title) || !Given(introduce) || !Given(puid) || !Given(roomId)) return;
  LiveUpdate("/live/updateLiveForPexora?",
             {{"roomId", roomId}, {"title", title}, {"introduce", introduce}, {"puid", puid}});
}

void COstrel::updateLiveRoom(char* title, char* introduce, char* liveId) {
  if (!Given(title) || !Given(introduce) || !Given(liveId)) return;
  LiveUpdate("/live/pexora/new/update?",
             {{"title", title}, {"introduce", introduce}, {"liveId", liveId}});
}

// The overloads differ only in how many char* they take: three, four or six arguments select the
// path, and this one posts to "start", not "update". The compiler cannot notice swapped arguments.
void COstrel::updateLiveRoom(char* title, char* introduce, char* userId, char* roomId, char* liveId,
                             char* subRoomId) {
  if (!Given(title) || !Given(introduce) || !Given(userId) || !Given(roomId) || !Given(liveId) ||
      !Given(subRoomId))
    return;
  LiveUpdate("/live/pexora/new/start?", {{"roomId", roomId},
                                         {"title", title},
                                         {"introduce", introduce},
                                         {"userId", userId},
                                         {"liveId", liveId},
                                         {"subRoomId", subRoomId}});
}

char* COstrel::getLiveRecord(char* id, int pageNum, int pageSize) {
  if (!Given(id)) return nullptr;
  // These strings own the text behind the c_str() pointers below and must outlive the call;
  // LiveText sends before it returns, so locals suffice.
  std::string num = std::to_string(pageNum), size = std::to_string(pageSize);
  return LiveText("/live/getWhPage?",
                  {{"id", id}, {"pageNum", num.c_str()}, {"pageSize", size.c_str()}},
                  "GetLiveRecord vInfo = ");
}

char* COstrel::getLiveRoomUrl(char* subroomId) {
  if (!Given(subroomId)) return nullptr;
  return LiveText("/live/getOneWh?", {{"subroomId", subroomId}}, "GetLiveRoomUrl vInfo = ");
}
