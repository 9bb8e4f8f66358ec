#pragma once
// The live-room service and the operator's services as the fake service plays
// them: standing replies for every endpoint the service core calls, so a test
// logs in with `LogInAgainst` and then exercises any request.
#include <json/json.h>

#include <string>

#include "fake_service.h"

namespace testsupport {

struct ServiceAccount {
  std::string roomId = "u1_r1";
  std::string password = "room-pass";
  std::string userName = "teacher1";
  std::string uid = "u1";
  std::string session = "S1";
  std::string profilePassword = "pw-from-profile";
  std::string lps;  // "host:port" of the long-push broker; empty for none
  // The room's push URL ("rtmp") is "<pushUrlBase>/<roomId>".
  std::string pushUrlBase = "rtmp://push.test/live";
  std::string docInfo = "[{\"docid\":\"d1\"}]";
  std::string topic = "Topic";
  // Room values sent only when set: the running time of the broadcast in
  // seconds ("countime") and the room chat's state ("chatstatus").
  std::string countTime;
  std::string chatStatus;
  // The id of an answer sheet still running in the room ("voteinfo").
  std::string voteInfo;
};

// The room-join and profile replies of a successful login.
std::string RoomJoinReply(const ServiceAccount& account);
std::string ProfileReply(const ServiceAccount& account);

// A reply body: compact JSON, UTF-8 as it is.
std::string Compact(const Json::Value& v);

// Paths of the service's API ("/lb/" + endpoint) and of the operator.
std::string LbPath(const std::string& endpoint);

// Standing replies: the two login replies, {"errcode":0,"result":...} on every
// other "/lb/" endpoint, {"errcode":0,"data":...} on the teacher-room, login
// setting and operator endpoints, and a raw text on the QR-login poll.
void AddServiceRoutes(FakeService& svc, const ServiceAccount& account = ServiceAccount());

}  // namespace testsupport
