/*
 * Builds JSON reply bodies from one ServiceAccount and registers them by path on a FakeService.
 * AddServiceRoutes is the entry point: it renders the join and profile replies, then walks two
 * tables of paths, and ends with three replies written out as JSON text. The bodies are made while
 * registering, so a later change to the account does not show in them. No path is registered
 * twice, so the order of the calls does not matter. Compact and LbPath are shared helpers, and the
 * room's pushes are written with Compact too.
 */
#include "service_routes.h"

#include <json/json.h>

namespace testsupport {

std::string Compact(const Json::Value& v) {
  Json::StreamWriterBuilder w;
  w["indentation"] = "";
  w["emitUTF8"] = true;
  return Json::writeString(w, v);
}

namespace {

// Names without the "/lb/" prefix, which LbPath adds. "room/get" is served at "/lb/room/get" with
// {"errcode":0,"result":"ok:room/get"}.
const char* const kResultEndpoints[] = {"room/get",
                                        "room/start",
                                        "room/stop",
                                        "room/partnum",
                                        "part/kick",
                                        "part/mute",
                                        "file/share/get",
                                        "file/upload/get",
                                        "file/list/get",
                                        "file/details/get",
                                        "file/share",
                                        "file/turn",
                                        "file/close",
                                        "file/delete",
                                        "file/upload",
                                        "wb/stroke",
                                        "wb/snapshot",
                                        "wb/create",
                                        "vote/create",
                                        "vote/get",
                                        "vote/analysis",
                                        "vote/change",
                                        "screen/share",
                                        "screen/close",
                                        "screen/assistant/keeplive",
                                        "assistant/get",
                                        "time/account",
                                        "room/getplayback",
                                        "message/getHisMessage",
                                        "message/del",
                                        "message/state"};

// Full paths, registered as they stand, so an entry under "/lb/" must spell the prefix itself.
// Their text goes under "data", not "result".
const char* const kDataPaths[] = {"/lb/login/setting/get",
                                  "/lb/teacherroom/anonymous/create",
                                  "/lb/teacherroom/create",
                                  "/live/get/LiveForPexora",
                                  "/live/crtLiveForPexora",
                                  "/live/pexora/new/create",
                                  "/live/updateLiveForPexora",
                                  "/live/pexora/new/update",
                                  "/live/pexora/new/start",
                                  "/live/getWhPage",
                                  "/live/getOneWh"};

}  // namespace

std::string LbPath(const std::string& endpoint) { return "/lb/" + endpoint; }

std::string RoomJoinReply(const ServiceAccount& a) {
  Json::Value room(Json::objectValue);
  room["roomid"] = a.roomId;
  room["hostname"] = a.userName;
  room["anchoruid"] = a.uid;
  room["ss"] = a.session;
  room["rtmp"] = a.pushUrlBase + "/" + a.roomId;
  room["topic"] = a.topic;
  room["docinfo"] = a.docInfo;
  // An empty value leaves its key out, so the client sees a missing field and not an empty text.
  if (!a.countTime.empty()) room["countime"] = a.countTime;
  if (!a.chatStatus.empty()) room["chatstatus"] = a.chatStatus;
  if (!a.voteInfo.empty()) room["voteinfo"] = a.voteInfo;
  Json::Value root(Json::objectValue);
  root["errcode"] = 0;
  root["room"] = room;
  return Compact(root);
}

std::string ProfileReply(const ServiceAccount& a) {
  Json::Value root(Json::objectValue);
  root["errcode"] = 0;
  root["ss"] = a.session;
  // This is profilePassword; the account's own password appears in neither login reply.
  root["pwd"] = a.profilePassword;
  root["uid"] = a.uid;
  root["fdfs"] = "http://files.test/";
  // The limits are sent as texts, not as JSON numbers.
  root["groupmax"] = "40";
  root["attendeemax"] = "200";
  root["mmsmax"] = "1048576";
  if (!a.lps.empty()) root["lps"] = a.lps;
  return Compact(root);
}

void AddServiceRoutes(FakeService& svc, const ServiceAccount& account) {
  svc.reply(LbPath("room/anchorjoin"), {.body = RoomJoinReply(account)});
  svc.reply(LbPath("message/getProfile"), {.body = ProfileReply(account)});
  for (const char* endpoint : kResultEndpoints) {
    Json::Value root(Json::objectValue);
    root["errcode"] = 0;
    // The text repeats the endpoint, so a caller can tell which route answered.
    root["result"] = std::string("ok:") + endpoint;
    svc.reply(LbPath(endpoint), {.body = Compact(root)});
  }
  for (const char* path : kDataPaths) {
    Json::Value root(Json::objectValue);
    root["errcode"] = 0;
    root["data"] = std::string("data:") + path;
    svc.reply(path, {.body = Compact(root)});
  }
  svc.reply("/api/login", {.body = "{\"errcode\":0,\"realname\":\"Teacher\",\"uid\":7}"});
  svc.reply("/api/qrlogincontent",
            {.body = "{\"errcode\":0,\"status\":\"1\",\"content\":\"qr-content\",\"qrid\":"
                     "\"QRID-1\",\"qrenc\":\"QRENC-1\"}"});
  // The poll's body is JSON under a plain-text content type and has no "errcode". Its uid is the
  // text "7", where "/api/login" sends the number 7.
  svc.reply("/api/qrloginmonitor",
            {.body = "{\"status\":\"1\",\"uid\":\"7\"}", .contentType = "text/plain"});
}

}  // namespace testsupport
