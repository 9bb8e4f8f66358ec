#include "program_run.h"

#include "recording_checks.h"
#include "stand_in_control.h"

namespace e2e {
namespace {

// A control request for the stand-in's builder of `kind`, sent by `from`.
Json::Value Request(const char* kind, const RoomMember& from) {
  Json::Value body(Json::objectValue);
  body["kind"] = kind;
  body["from"]["uid"] = from.uid;
  body["from"]["name"] = from.name;
  body["from"]["role"] = from.role;
  return body;
}

}  // namespace

unsigned ProgramRun::ColourAt(const std::string& scratch, int x, int y) {
  const std::string path = OutputFolder() + "/" + scratch;
  std::vector<uint8_t> png = client_.Snapshot();
  if (png.empty() || !testsupport::WriteFile(path, png)) return 0xFFFFFFFFu;
  return testsupport::AverageColour(path, 0, x - 2, y - 2, 4);
}

bool ProgramRun::PushToRoom(const Json::Value& body) {
  if (!service_ || !run_) return false;
  // The program's long push subscribes to the room's topic some time after
  // the login; what is published before that reaches nobody.
  if (!subscribed_)
    subscribed_ = client_.Until(
        [&] { return run_->LogText().find("didSubscribe(") != std::string::npos; }, kWaitMs, 50);
  if (!subscribed_) {
    ADD_FAILURE() << "the program never subscribed to the room's topic";
    return false;
  }
  std::string reply;
  const int status = testsupport::PostToStandIn(service_->port(), body, &reply);
  if (status != 200) {
    ADD_FAILURE() << "the push was not published: " << status << " " << reply;
    return false;
  }
  return true;
}

bool ProgramRun::PushChatLine(const RoomMember& from, const std::string& text,
                              const std::string& id) {
  Json::Value body = Request("chat", from);
  body["text"] = text;
  body["id"] = id;
  return PushToRoom(body);
}

bool ProgramRun::PushDocAction(const RoomMember& from, const std::string& action,
                               const std::string& docid, int page) {
  Json::Value body = Request("doc", from);
  body["action"] = action;
  body["docid"] = docid;
  if (page > 0) body["page"] = page;
  return PushToRoom(body);
}

bool ProgramRun::PushMarkAction(const RoomMember& from, const std::string& op,
                                const std::string& docid, int page, const std::string& markId,
                                const Json::Value& mark) {
  Json::Value body = Request("mark", from);
  body["op"] = op;
  body["docid"] = docid;
  body["page"] = page;
  if (!markId.empty()) body["id"] = markId;
  if (op == "add") body["mark"] = mark;
  return PushToRoom(body);
}

bool ProgramRun::PushChatControl(const RoomMember& from, const std::string& action,
                                 const std::string& messageId, const std::string& uid,
                                 const std::string& name) {
  Json::Value body = Request("chat-control", from);
  body["action"] = action;
  body["id"] = messageId;
  body["uid"] = uid;
  body["name"] = name;
  return PushToRoom(body);
}

bool ProgramRun::PushConversion(const std::string& docid, bool converted,
                                const std::string& reason) {
  Json::Value body(Json::objectValue);
  body["kind"] = "conversion";
  body["docid"] = docid;
  body["result"] = converted ? "1" : "2";
  if (!reason.empty()) body["reason"] = reason;
  return PushToRoom(body);
}

Json::Value ProgramRun::ServiceRequests() {
  if (!service_) return Json::Value(Json::arrayValue);
  Json::Value list;
  if (!testsupport::StandInRequests(service_->port(), &list)) {
    ADD_FAILURE() << "the stand-in did not list its requests";
    return Json::Value(Json::arrayValue);
  }
  return list;
}

std::vector<Json::Value> ProgramRun::ServiceRequestsTo(const std::string& path) {
  std::vector<Json::Value> out;
  for (const Json::Value& r : ServiceRequests())
    if (r["path"].asString() == path) out.push_back(r);
  return out;
}

}  // namespace e2e
