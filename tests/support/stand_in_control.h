#pragma once
// A client of the stand-in service's control route (its loopback port, over
// TLS with the build's certificate): pushes published to the room and the
// requests the service was sent.
#include <json/json.h>

#include <string>

namespace testsupport {

// POSTs `body` ({"envelope": ...} or {"kind": ..., fields}) to the push
// route of the stand-in on `port`: the reply's status (0 when none came) and
// body in *reply.
int PostToStandIn(int port, const Json::Value& body, std::string* reply = nullptr);

// The next `times` requests to `path` of the stand-in on `port` fail (status
// 500); false when it did not take the order.
bool FailAtStandIn(int port, const std::string& path, int times);

// The next `times` requests to `path` of the stand-in on `port` are taken
// whole, then their connections are dropped without a reply; false when it
// did not take the order.
bool DropAtStandIn(int port, const std::string& path, int times);

// From now on the stand-in on `port` serves a hostile page picture at
// order["path"] (the order as its picture route takes it: "kind", "width",
// "height", "scans", "band"); false when it did not take the order.
bool PictureAtStandIn(int port, const Json::Value& order);

// The next request to `path` of the stand-in on `port` is answered with
// `body`; false when it did not take the order.
bool ReplyAtStandIn(int port, const std::string& path, const Json::Value& body);

// The requests the stand-in on `port` was sent so far (a JSON array); false
// when it did not list them.
bool StandInRequests(int port, Json::Value* list);

// What the stand-in on `port` took of the presenter's, once each, in order
// ({"lines": [ids], "marks": [skids]}); false when it did not say.
bool StandInTaken(int port, Json::Value* taken);

}  // namespace testsupport
