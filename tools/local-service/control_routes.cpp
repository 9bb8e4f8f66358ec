/*
 * Lets a test steer the local service over HTTP and read back what it received. AddControlRoutes
 * registers a handler for each control path: they push an envelope to the room, set up failures or
 * a single reply for a path, put a generated picture there, or list the logged requests and what
 * was taken. ParseServiceOrder checks the three orders that name a path, and refusals go out
 * through Error as a JSON object. RequestLog keeps the newest requests with the values of secret
 * names masked, and its mutex guards the entries that Add and List share.
 */
#include "control_routes.h"

#include <sstream>
#include <string_view>

#include "demo_routes.h"
#include "hostile_pictures.h"
#include "service_routes.h"

namespace localservice {
namespace {

using testsupport::FakeReply;
using testsupport::RecordedRequest;

// A field longer than this is cut in the log (a mark's text is at most
// 10 KB); files are named only.
constexpr size_t kLoggedFieldBytes = 16384;

// The comparison is exact, case included, so a new secret parameter has to be added here to be
// masked.
bool IsSecret(std::string_view name) {
  for (std::string_view s : {"pwd", "password", "ss", "anchorPwd", "pass"})
    if (name == s) return true;
  return false;
}

// An empty value stays empty, so the log still tells a blank password from a given one.
std::string Masked(const std::string& name, const std::string& value) {
  return IsSecret(name) && !value.empty() ? "***" : value;
}

// The raw query with the values of secret names masked.
std::string MaskedQuery(const std::string& query) {
  std::string out;
  size_t at = 0;
  // The bound is inclusive so that a closing "&" yields one last empty pair and is kept.
  // "user=anna&pwd=1&x" comes out as "user=anna&pwd=***&x".
  while (at <= query.size()) {
    size_t end = query.find('&', at);
    if (end == std::string::npos) end = query.size();
    std::string pair = query.substr(at, end - at);
    const size_t eq = pair.find('=');
    if (eq != std::string::npos && IsSecret(pair.substr(0, eq)) && eq + 1 < pair.size())
      pair = pair.substr(0, eq + 1) + "***";
    out += (at ? "&" : "") + pair;
    at = end + 1;
  }
  return out;
}

FakeReply Answer(int status, const Json::Value& body) {
  return {.status = status, .body = testsupport::Compact(body)};
}

FakeReply Ok() {
  Json::Value ok(Json::objectValue);
  ok["ok"] = true;
  return Answer(200, ok);
}

// An order about a path of the service: a JSON object naming the "path",
// which is no path of the control route.
bool ParseServiceOrder(const RecordedRequest& r, Json::Value* request, std::string* path) {
  std::istringstream text(r.body);
  // The size is checked before any parsing, and isObject before the lookup, because jsoncpp's
  // operator[] by name is meant for objects.
  if (r.body.size() >= kMaxPushBytes ||
      !Json::parseFromStream(Json::CharReaderBuilder(), text, request, nullptr) ||
      !request->isObject() || !(*request)["path"].isString())
    return false;
  *path = (*request)["path"].asString();
  // An order for a control path is refused, so the routes below cannot be overridden through
  // themselves.
  return !path->empty() && (*path)[0] == '/' && path->rfind("/local-control/", 0) != 0;
}

FakeReply Error(int status, const std::string& why) {
  Json::Value root(Json::objectValue);
  root["ok"] = false;
  root["error"] = why;
  return Answer(status, root);
}

}  // namespace

void RequestLog::Add(const RecordedRequest& r) {
  // The control route's own requests are the tests', not the program's.
  if (r.path.rfind("/local-control/", 0) == 0) return;
  Json::Value e(Json::objectValue);
  e["method"] = r.method;
  e["path"] = r.path;
  e["query"] = MaskedQuery(r.query);
  // Parameters go in first, so a form field of the same name replaces the parameter's value.
  Json::Value fields(Json::objectValue);
  for (const auto& [name, value] : r.params)
    fields[name] = Masked(name, value.substr(0, kLoggedFieldBytes));
  Json::Value files(Json::arrayValue);
  for (const auto& part : r.parts) {
    // A part without a filename is a plain form field. Of a file the names and the size are kept,
    // not the content.
    if (part.filename.empty()) {
      fields[part.name] = Masked(part.name, part.content.substr(0, kLoggedFieldBytes));
    } else {
      Json::Value f(Json::objectValue);
      f["name"] = part.name;
      f["filename"] = part.filename;
      f["size"] = Json::UInt64(part.content.size());
      files.append(f);
    }
  }
  e["fields"] = fields;
  if (!files.empty()) e["files"] = files;
  // Taken only once the entry is built, so copying and masking happen outside the lock. The oldest
  // entries then go until limit_ is met.
  std::lock_guard<std::mutex> lk(mutex_);
  entries_.push_back(std::move(e));
  while (entries_.size() > limit_) entries_.pop_front();
}

// Returns a copy, oldest first, so the caller needs no lock to read it.
Json::Value RequestLog::List() const {
  Json::Value list(Json::arrayValue);
  std::lock_guard<std::mutex> lk(mutex_);
  for (const Json::Value& e : entries_) list.append(e);
  return list;
}

// The handlers are used after this call returns: svc and publisher are held by reference and
// pointer and must live as long as a handler can run, while the log is shared and roomId copied.
// publisher may be null; a push is then still added to the chat but answered with 503.
void AddControlRoutes(testsupport::FakeService& svc, RoomPublisher* publisher,
                      std::shared_ptr<RequestLog> log, const std::string& roomId) {
  svc.handle(kControlPushPath, [publisher, roomId](const RecordedRequest& r) {
    if (r.method != "POST") return Error(405, "POST a push");
    if (r.body.size() >= kMaxPushBytes) return Error(413, "the push is too long");
    Json::Value request;
    std::istringstream text(r.body);
    if (!Json::parseFromStream(Json::CharReaderBuilder(), text, &request, nullptr) ||
        !request.isObject())
      return Error(400, "the body is not a JSON object");
    Json::Value envelope;
    // A ready envelope is passed on as it is; otherwise BuildPush makes one from the request and
    // roomId and explains a refusal in why.
    if (request.isMember("envelope")) {
      envelope = request["envelope"];
      if (!envelope.isObject()) return Error(400, "\"envelope\" must be a JSON object");
    } else {
      std::string why;
      if (!BuildPush(request, roomId, &envelope, &why)) return Error(400, why);
    }
    // The service keeps what was said before it tells the room: a line the
    // broker does not take is still in the room's history.
    RoomChat().AddFromEnvelope(envelope);
    if (!publisher) return Error(503, "no broker was named (--broker)");
    if (!publisher->Publish(envelope)) return Error(503, "the broker did not take the push");
    return Ok();
  });
  svc.handle(kControlFailPath, [&svc](const RecordedRequest& r) {
    if (r.method != "POST") return Error(405, "POST the failures");
    Json::Value request;
    std::string path;
    if (!ParseServiceOrder(r, &request, &path) || !request["times"].isInt())
      return Error(400, "name a \"path\" of the service and how many \"times\"");
    const int times = request["times"].asInt();
    if (times < 1 || times > 16) return Error(400, "\"times\" is 1 to 16");
    const bool drop = request["drop"].isBool() && request["drop"].asBool();
    // One replyOnce for each failure, so "times" 3 registers three. With "drop" the reply has
    // dropAfter 0, otherwise status 500.
    for (int i = 0; i < times; ++i)
      svc.replyOnce(path, drop ? testsupport::FakeReply{.body = "{}", .dropAfter = 0}
                               : testsupport::FakeReply{.status = 500, .body = "{}"});
    return Ok();
  });
  // The status is fixed at 200 and the body must be a JSON object; failing replies belong to the
  // route above.
  svc.handle(kControlReplyPath, [&svc](const RecordedRequest& r) {
    if (r.method != "POST") return Error(405, "POST the reply");
    Json::Value request;
    std::string path;
    if (!ParseServiceOrder(r, &request, &path) || !request["body"].isObject())
      return Error(400, "name a \"path\" of the service and the \"body\" of its reply");
    svc.replyOnce(path, {.status = 200, .body = testsupport::Compact(request["body"])});
    return Ok();
  });
  svc.handle(kControlPicturePath, [&svc](const RecordedRequest& r) {
    if (r.method != "POST") return Error(405, "POST the picture");
    Json::Value request;
    std::string path;
    if (!ParseServiceOrder(r, &request, &path) || !request["kind"].isString() ||
        !request["width"].isInt() || !request["height"].isInt())
      return Error(400, "name a \"path\", the picture's \"kind\", \"width\" and \"height\"");
    const int w = request["width"].asInt(), h = request["height"].asInt();
    // Both sides are bounded before a picture is made, as the work grows with their product.
    if (w < 1 || h < 1 || w > 16384 || h > 16384)
      return Error(400, "\"width\" and \"height\" are 1 to 16384");
    // A missing or negative "band" falls back to the default.
    const uint32_t band = request["band"].isUInt() ? request["band"].asUInt() : 0x2E62AAu;
    const std::string kind = request["kind"].asString();
    std::string body, type;
    if (kind == "png") {
      body = testsupport::PagePng(w, h, band), type = "image/png";
    } else if (kind == "progressive-jpeg") {
      // A missing count becomes 0 and fails the range check, which makes "scans" required for this
      // kind.
      const int scans = request["scans"].isInt() ? request["scans"].asInt() : 0;
      if (scans < 1 || scans > 2080) return Error(400, "\"scans\" is 1 to 2080");
      body = testsupport::ManyScanJpeg(w, h, scans, band), type = "image/jpeg";
    } else {
      return Error(400, "\"kind\" is \"png\" or \"progressive-jpeg\"");
    }
    // An empty body is taken as a failure of the maker; the test has to come before the body is
    // moved away.
    if (body.empty()) return Error(500, "the picture could not be made");
    svc.reply(path, {.body = std::move(body), .contentType = type});
    return Ok();
  });
  // The captured shared_ptr keeps the log alive as long as the route exists.
  svc.handle(kControlRequestsPath, [log](const RecordedRequest& r) {
    if (r.method != "GET") return Error(405, "GET the requests");
    return Answer(200, log->List());
  });
  svc.handle(kControlTakenPath, [](const RecordedRequest& r) {
    if (r.method != "GET") return Error(405, "GET what was taken");
    return Answer(200, Taken().List());
  });
}

}  // namespace localservice
