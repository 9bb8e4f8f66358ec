#include "demo_routes.h"

#include <json/json.h>

#include <memory>
#include <mutex>
#include <random>

#include "service_routes.h"

namespace localservice {
namespace {

using testsupport::Compact;
using testsupport::FakeReply;
using testsupport::RecordedRequest;

FakeReply Reply(const Json::Value& v) { return {.body = Compact(v)}; }

FakeReply Refused(int code, const char* why) {
  Json::Value root(Json::objectValue);
  root["errcode"] = code;
  root["errmsg"] = why;
  return Reply(root);
}

// The service's session code for a session it does not know.
constexpr int kBadSession = 1003;

std::string Param(const RecordedRequest& r, const char* name) {
  auto it = r.params.find(name);
  return it == r.params.end() ? std::string() : it->second;
}

// Title and introduction change with the room updates; the rest is fixed.
struct Room {
  DemoAccount account;
  std::mutex mutex;

  Json::Value Data() {
    std::lock_guard<std::mutex> lk(mutex);
    Json::Value d(Json::objectValue);
    d["roomId"] = account.roomId;
    d["anchorPwd"] = account.anchorPwd;
    d["nickName"] = account.realName;
    d["invitationCode"] = "DEMO01";
    d["watchUrl"] = "https://" + account.host + "/watch/" + account.roomId;
    d["title"] = account.title;
    d["introduce"] = account.introduce;
    d["liveId"] = account.liveId;
    return d;
  }

  FakeReply DataReply() {
    Json::Value root(Json::objectValue);
    root["errcode"] = 0;
    root["data"] = Data();
    return Reply(root);
  }

  // The room as the service's room join describes it: not live (running time
  // 0), chat open.
  testsupport::ServiceAccount ServiceView() {
    std::lock_guard<std::mutex> lk(mutex);
    testsupport::ServiceAccount s;
    s.roomId = account.roomId;
    s.password = account.anchorPwd;
    s.userName = account.realName;
    s.uid = account.uid;
    s.session = account.session;
    s.profilePassword = account.profilePassword;
    s.lps = account.broker;
    s.docInfo.clear();
    s.topic = account.title;
    s.countTime = "0";
    s.chatStatus = "1";
    return s;
  }

  // A live-room request is the demo's when every id it names is the demo's,
  // and it names at least one.
  bool Names(const RecordedRequest& r) {
    const std::pair<const char*, const std::string*> ids[] = {{"uid", &account.uid},
                                                              {"puid", &account.uid},
                                                              {"userId", &account.uid},
                                                              {"roomId", &account.roomId},
                                                              {"liveId", &account.liveId}};
    int named = 0;
    for (const auto& [name, value] : ids) {
      std::string given = Param(r, name);
      if (given.empty()) continue;
      if (given != *value) return false;
      ++named;
    }
    return named > 0;
  }
};

}  // namespace

std::string RandomToken(size_t bytes) {
  std::random_device random;
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < bytes; ++i) {
    unsigned b = random() & 0xff;
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 15]);
  }
  return out;
}

void AddDemoRoutes(testsupport::FakeService& svc, const DemoAccount& account) {
  auto room = std::make_shared<Room>();
  room->account = account;
  testsupport::AddServiceRoutes(svc, room->ServiceView());

  Json::Value settings(Json::objectValue);
  settings["errcode"] = 0;
  settings["data"]["safe"] = "0";
  settings["data"]["low"] = "0";
  svc.reply(testsupport::LbPath("login/setting/get"), Reply(settings));

  Json::Value version(Json::objectValue);
  version["errcode"] = 0;
  version["result"]["version"] = account.version;
  version["result"]["assistant_url"] = "";
  svc.reply(testsupport::LbPath("assistant/get"), Reply(version));

  // Account login: a refusal is a reply of the login service, not an error.
  svc.handle("/api/login", [room](const RecordedRequest& r) {
    const DemoAccount& a = room->account;
    Json::Value root(Json::objectValue);
    root["errcode"] = 0;
    if (Param(r, "name") != a.name || Param(r, "pwd") != a.password) {
      root["result"] = "0";
      root["errorMsg"] = "账号或密码错误！";
      return Reply(root);
    }
    root["result"] = "1";
    root["uid"] = a.uid;
    root["realname"] = a.realName;
    root["isCertify"] = "1";
    return Reply(root);
  });

  // The QR code is never scanned here: the poll always answers "not yet".
  Json::Value qr(Json::objectValue);
  std::string qrId = RandomToken(8);
  qr["errcode"] = 0;
  qr["status"] = "1";
  qr["content"] = "https://" + account.host + "/qrlogin/" + qrId;
  qr["qrid"] = qrId;
  qr["qrenc"] = RandomToken(8);
  svc.reply("/api/qrlogincontent", Reply(qr));
  svc.reply("/api/qrloginmonitor", {.body = "{\"status\":\"0\"}", .contentType = "text/plain"});

  for (const char* path :
       {"/live/get/LiveForPexora", "/live/crtLiveForPexora", "/live/pexora/new/create"}) {
    svc.handle(path, [room](const RecordedRequest& r) {
      return room->Names(r) ? room->DataReply() : Refused(1, "unknown user");
    });
  }
  for (const char* path :
       {"/live/updateLiveForPexora", "/live/pexora/new/update", "/live/pexora/new/start"}) {
    svc.handle(path, [room](const RecordedRequest& r) {
      if (!room->Names(r)) return Refused(1, "unknown live room");
      {
        std::lock_guard<std::mutex> lk(room->mutex);
        if (!Param(r, "title").empty()) room->account.title = Param(r, "title");
        if (!Param(r, "introduce").empty()) room->account.introduce = Param(r, "introduce");
      }
      return room->DataReply();
    });
  }

  svc.handle(testsupport::LbPath("room/anchorjoin"), [room](const RecordedRequest& r) {
    testsupport::ServiceAccount s = room->ServiceView();
    if (Param(r, "room") != s.roomId || Param(r, "pwd") != s.password)
      return Refused(4001, "wrong room or password");
    return FakeReply{.body = testsupport::RoomJoinReply(s)};
  });
  svc.handle(testsupport::LbPath("message/getProfile"), [room](const RecordedRequest& r) {
    testsupport::ServiceAccount s = room->ServiceView();
    if (Param(r, "ss") != s.session) return Refused(kBadSession, "unknown session");
    return FakeReply{.body = testsupport::ProfileReply(s)};
  });
  for (const char* endpoint : {"room/start", "room/stop"}) {
    svc.handle(testsupport::LbPath(endpoint), [room, endpoint](const RecordedRequest& r) {
      if (Param(r, "ss") != room->account.session) return Refused(kBadSession, "unknown session");
      Json::Value root(Json::objectValue);
      root["errcode"] = 0;
      root["result"] = endpoint;
      return Reply(root);
    });
  }
}

}  // namespace localservice
