#include "stand_in_control.h"

#include <httplib.h>

#include <sstream>

#include "control_routes.h"
#include "fake_service.h"
#include "service_routes.h"

namespace testsupport {
namespace {

// Has to run before the first request: it names the CA file that the server's certificate is
// checked against, and sets the timeouts in seconds.
void Configure(httplib::SSLClient& client) {
  client.set_ca_cert_path(FakeService::CaFile().c_str());
  client.enable_server_certificate_verification(true);
  client.set_connection_timeout(10);
  // A push waits for the broker's acknowledgement, at most seconds.
  client.set_read_timeout(30);
}

// POSTs an order to a control path: whether it was taken.
bool PostOrder(int port, const char* path, const Json::Value& order) {
  httplib::SSLClient client("127.0.0.1", port);
  Configure(client);
  auto res = client.Post(path, Compact(order), "application/json");
  // res is empty when no reply came, so it is tested before its status is read.
  return res && res->status == 200;
}

// GETs a control path's JSON answer.
bool GetFromStandIn(int port, const char* path, Json::Value* out) {
  httplib::SSLClient client("127.0.0.1", port);
  Configure(client);
  auto res = client.Get(path);
  if (!res || res->status != 200) return false;
  std::istringstream text(res->body);
  // Malformed JSON gives false; the parser's message is dropped because no error string is passed.
  return Json::parseFromStream(Json::CharReaderBuilder(), text, out, nullptr);
}

}  // namespace

int PostToStandIn(int port, const Json::Value& body, std::string* reply) {
  httplib::SSLClient client("127.0.0.1", port);
  Configure(client);
  auto res = client.Post(localservice::kControlPushPath, Compact(body), "application/json");
  // Without a response the text is the client's error name, so a caller that prints it sees why
  // the status is 0.
  if (reply) *reply = res ? res->body : httplib::to_string(res.error());
  return res ? res->status : 0;
}

bool FailAtStandIn(int port, const std::string& path, int times) {
  Json::Value order(Json::objectValue);
  order["path"] = path;
  order["times"] = times;
  return PostOrder(port, localservice::kControlFailPath, order);
}

bool DropAtStandIn(int port, const std::string& path, int times) {
  Json::Value order(Json::objectValue);
  order["path"] = path;
  order["times"] = times;
  // Uses the same route as FailAtStandIn; only this flag tells the two orders apart.
  order["drop"] = true;
  return PostOrder(port, localservice::kControlFailPath, order);
}

bool PictureAtStandIn(int port, const Json::Value& order) {
  return PostOrder(port, localservice::kControlPicturePath, order);
}

bool ReplyAtStandIn(int port, const std::string& path, const Json::Value& body) {
  Json::Value order(Json::objectValue);
  order["path"] = path;
  order["body"] = body;
  return PostOrder(port, localservice::kControlReplyPath, order);
}

bool StandInRequests(int port, Json::Value* list) {
  // An answer that parses but is no array also gives false, though *list has been written by then.
  return GetFromStandIn(port, localservice::kControlRequestsPath, list) && list->isArray();
}

bool StandInTaken(int port, Json::Value* taken) {
  return GetFromStandIn(port, localservice::kControlTakenPath, taken) && taken->isObject();
}

}  // namespace testsupport
