/*
 * Builds the messages a room pushes, publishes them over MQTT and keeps the chat lines among them.
 * BuildPush checks a control request and hands its fields to one of the message builders, whose
 * result Envelope wraps. RoomPublisher sends an envelope and blocks its caller until the broker
 * acknowledges it, while libmosquitto's thread reports connection and acknowledgement through the
 * On... callbacks. PushSchedule holds envelopes until they are due and publishes them from its own
 * thread, so its publisher must outlive it. RoomChatLog is independent of both and stores the
 * lines of whatever envelopes it is given.
 */
#include "room_pushes.h"

#include <mosquitto.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iterator>

#include "service_routes.h"

namespace localservice {
namespace {

// The chat library's system sender.
constexpr const char* kSystemSender = "1000";

std::string Text(int v) { return std::to_string(v); }

// The sender's name is not carried here; ChatLine is the builder that sends it.
Json::Value Sender(const PushSender& from) {
  Json::Value m(Json::objectValue);
  m["src"] = from.uid;
  m["role"] = Text(from.role);
  return m;
}

// Ids and names go into a message as texts, roles as numbers; anything else
// is not a push a test can have meant.
bool TextField(const Json::Value& r, const char* name, std::string* out, bool required,
               std::string* error) {
  const Json::Value& v = r[name];
  // A missing optional field leaves *out untouched, so the caller's default stays.
  if (v.isNull() && !required) return true;
  // An optional field may be an empty text, but a value of another type is refused even when the
  // field is optional.
  if (!v.isString() || (required && v.asString().empty())) {
    *error = std::string("\"") + name + "\" must be a non-empty text";
    return false;
  }
  *out = v.asString();
  return true;
}

// Takes a JSON number or a text holding a whole decimal number: 12 and "12" both give 12, while
// "12a" and "" are refused. A missing field is accepted and leaves *out as it was.
bool IntField(const Json::Value& r, const char* name, int* out, std::string* error) {
  const Json::Value& v = r[name];
  if (v.isNull()) return true;
  if (v.isInt()) {
    *out = v.asInt();
    return true;
  }
  if (v.isString()) {
    char* end = nullptr;
    long n = std::strtol(v.asCString(), &end, 10);
    // *end must be the terminator, so trailing characters fail. On overflow strtol returns its
    // extreme value, which the range check then refuses.
    if (!v.asString().empty() && !*end && n >= -1000000 && n <= 1000000) {
      *out = static_cast<int>(n);
      return true;
    }
  }
  *error = std::string("\"") + name + "\" must be a number";
  return false;
}

bool SenderField(const Json::Value& r, PushSender* from, std::string* error) {
  const Json::Value& f = r["from"];
  // Checked before the fields are read, because jsoncpp does not allow lookup by name on a text or
  // a number. A missing "from" is null and is refused here too.
  if (!f.isObject()) {
    *error = "\"from\" must be an object {uid, name, role}";
    return false;
  }
  // Only the uid is required. Without a name it stays empty, and without a role the default of
  // PushSender, 3, is kept.
  return TextField(f, "uid", &from->uid, true, error) &&
         TextField(f, "name", &from->name, false, error) && IntField(f, "role", &from->role, error);
}

bool OneOf(const std::string& v, std::initializer_list<const char*> allowed) {
  for (const char* a : allowed)
    if (v == a) return true;
  return false;
}

}  // namespace

PushSender ServiceSender() { return {kSystemSender, "", 0}; }

Json::Value Envelope(const Json::Value& message) {
  Json::Value root(Json::objectValue);
  root["errcode"] = 0;
  // Access by name creates "result" and "msg", and append turns the new null into an array, so
  // each envelope built here holds exactly one message.
  root["result"]["msg"].append(message);
  return root;
}

Json::Value ChatLine(const PushSender& from, const std::string& roomId, const std::string& id,
                     const std::string& text) {
  Json::Value ext(Json::objectValue);
  ext["na"] = from.name;
  ext["uid"] = from.uid;
  ext["role"] = Text(from.role);
  ext["headimgurl"] = "";
  Json::Value m(Json::objectValue);
  m["ptype"] = "1";
  m["type"] = "GMG";
  m["id"] = id;
  // "srcname" carries the uid; the shown name travels only as "na" in the extension.
  m["srcname"] = from.uid;
  m["group"] = roomId;
  m["mime"] = "text";
  m["text"] = text;
  m["time"] = std::to_string(static_cast<long long>(std::time(nullptr)));
  // The extension is sent as a text holding JSON, not as a nested object, so its quotes are
  // escaped once more in the envelope.
  m["ext"] = testsupport::Compact(ext);
  return m;
}

// Two "ptype" values are in play: the outer "0" marks a custom message, and the one inside the
// content tells a document action from a mark or chat control.
Json::Value CustomMessage(const PushSender& from, const Json::Value& content) {
  Json::Value m = Sender(from);
  m["ptype"] = "0";
  // The program reads the content as text holding JSON.
  m["content"] = testsupport::Compact(content);
  return m;
}

Json::Value DocAction(const PushSender& from, const std::string& action, const std::string& docid,
                      int page, bool hasStroke) {
  Json::Value c(Json::objectValue);
  c["ptype"] = "2";
  c["action"] = action;
  c["docid"] = docid;
  // Page 0, the default, means no page, and the key is left out. "hasstroke" is likewise absent
  // rather than "0" when there is none.
  if (page > 0) c["page"] = Text(page);
  if (hasStroke) c["hasstroke"] = "1";
  return CustomMessage(from, c);
}

Json::Value DocConversionProgress(const std::string& docid, int percent) {
  Json::Value c(Json::objectValue);
  c["ptype"] = "2";
  c["action"] = "finish";
  c["docid"] = docid;
  c["result"] = "3";
  c["percent"] = Text(percent);
  return CustomMessage(ServiceSender(), c);
}

Json::Value DocConversionFinish(const std::string& docid, bool converted,
                                const std::string& reason) {
  Json::Value c(Json::objectValue);
  c["ptype"] = "2";
  c["action"] = "finish";
  c["docid"] = docid;
  c["result"] = converted ? "1" : "2";
  if (!converted) c["reason"] = reason;
  return CustomMessage(ServiceSender(), c);
}

Json::Value MarkAction(const PushSender& from, const std::string& op, const std::string& docid,
                       int page, const std::string& markId, const Json::Value& mark) {
  Json::Value c(Json::objectValue);
  // The mark's own keys are copied first, so that the fixed keys set below win over any of the
  // same name. For "delete" and "clear" the mark is ignored.
  if (op == "add" && mark.isObject())
    for (const auto& key : mark.getMemberNames()) c[key] = mark[key];
  c["ptype"] = "3";
  c["wbid"] = docid;
  c["pagenum"] = Text(page);
  // Any op other than "add" and "delete" is sent as a clear, so callers must check the op first,
  // as BuildPush does.
  c["sktype"] = op == "add" ? "1" : op == "delete" ? "3" : "0";
  c["id"] = op == "clear" ? std::string("0") : markId;
  return CustomMessage(from, c);
}

Json::Value ChatControl(const PushSender& from, const std::string& action,
                        const std::string& messageId, const std::string& uid,
                        const std::string& name) {
  Json::Value c(Json::objectValue);
  c["ptype"] = "4";
  c["action"] = action;
  c["id"] = messageId;
  c["uid"] = uid;
  c["name"] = name;
  return CustomMessage(from, c);
}

// Reads "kind", then checks that kind's fields in turn and stops at the first bad one. *envelope
// is written only on success. *error should be empty on entry, since the first check fills in its
// own message only then.
bool BuildPush(const Json::Value& r, const std::string& roomId, Json::Value* envelope,
               std::string* error) {
  std::string kind;
  if (!r.isObject() || !TextField(r, "kind", &kind, true, error)) {
    if (error->empty()) *error = "the request is not an object";
    return false;
  }
  PushSender from;
  std::string action, docid, id, uid, name, text, reason, result;
  int page = 0, percent = 0;
  if (kind == "chat") {
    if (!SenderField(r, &from, error) || !TextField(r, "text", &text, true, error) ||
        !TextField(r, "id", &id, true, error))
      return false;
    *envelope = Envelope(ChatLine(from, roomId, id, text));
    return true;
  }
  if (kind == "doc") {
    if (!SenderField(r, &from, error) || !TextField(r, "action", &action, true, error) ||
        !TextField(r, "docid", &docid, true, error) || !IntField(r, "page", &page, error))
      return false;
    if (!OneOf(action, {"open", "close", "change"})) {
      *error = "\"action\" of a document is open, close or change";
      return false;
    }
    *envelope = Envelope(
        DocAction(from, action, docid, page, r["hasstroke"].isBool() && r["hasstroke"].asBool()));
    return true;
  }
  if (kind == "conversion") {
    if (!TextField(r, "docid", &docid, true, error) ||
        !TextField(r, "result", &result, false, error) ||
        !IntField(r, "percent", &percent, error) || !TextField(r, "reason", &reason, false, error))
      return false;
    // No result means the conversion is still running: {"percent":40} is sent as result "3" with
    // percent "40". A missing percent counts as 0.
    if (result.empty()) {
      *envelope = Envelope(DocConversionProgress(docid, percent));
    } else if (result == "1" || result == "2") {
      *envelope = Envelope(DocConversionFinish(docid, result == "1", reason));
    } else {
      *error = "\"result\" of a conversion is \"1\" or \"2\" (none for its progress)";
      return false;
    }
    return true;
  }
  if (kind == "mark") {
    // The chain runs left to right, so "op" is already in `action` when the last check decides
    // whether an id is required. Only "clear" may omit it.
    if (!SenderField(r, &from, error) || !TextField(r, "op", &action, true, error) ||
        !TextField(r, "docid", &docid, true, error) || !IntField(r, "page", &page, error) ||
        !TextField(r, "id", &id, action != "clear", error))
      return false;
    // A missing page stays 0 and is refused here, unlike for a document action.
    if (!OneOf(action, {"add", "delete", "clear"}) || page < 1) {
      *error = "a mark names \"op\" add, delete or clear and a \"page\" from 1";
      return false;
    }
    if (action == "add" && !r["mark"].isObject()) {
      *error = "an added mark needs its keys in \"mark\"";
      return false;
    }
    // A copy, because the request is const. The request's id replaces any id inside the mark.
    Json::Value mark = r["mark"];
    if (mark.isObject()) mark["id"] = id;
    *envelope = Envelope(MarkAction(from, action, docid, page, id, mark));
    return true;
  }
  if (kind == "chat-control") {
    if (!SenderField(r, &from, error) || !TextField(r, "action", &action, true, error) ||
        !TextField(r, "id", &id, false, error) || !TextField(r, "uid", &uid, false, error) ||
        !TextField(r, "name", &name, false, error))
      return false;
    if (!OneOf(action, {"delete", "tmute", "untmute", "kick", "unkick"})) {
      *error = "\"action\" of chat control is delete, tmute, untmute, kick or unkick";
      return false;
    }
    *envelope = Envelope(ChatControl(from, action, id, uid, name));
    return true;
  }
  *error = "unknown kind \"" + kind + "\" (chat, doc, conversion, mark, chat-control)";
  return false;
}

// ---- the publisher ----

namespace {
// The pointer is the `this` given to mosquitto_new, which libmosquitto hands back to each
// callback.
RoomPublisher* Self(void* obj) { return static_cast<RoomPublisher*>(obj); }
}  // namespace

RoomPublisher::RoomPublisher(const std::string& broker, const std::string& topic) : topic_(topic) {
  mosquitto_lib_init();
  const size_t colon = broker.rfind(':');
  const std::string host = colon == std::string::npos ? broker : broker.substr(0, colon);
  const int port = colon == std::string::npos ? 1883 : std::atoi(broker.c_str() + colon + 1);
  // With a null client id libmosquitto generates one, which it allows only for a clean session. If
  // this fails, mosq_ stays null and Publish returns false.
  mosq_ = mosquitto_new(nullptr, true, this);
  if (!mosq_) return;
  mosquitto_connect_callback_set(mosq_,
                                 [](mosquitto*, void* obj, int rc) { Self(obj)->OnConnect(rc); });
  mosquitto_disconnect_callback_set(mosq_,
                                    [](mosquitto*, void* obj, int) { Self(obj)->OnDisconnect(); });
  mosquitto_publish_callback_set(mosq_,
                                 [](mosquitto*, void* obj, int mid) { Self(obj)->OnPublish(mid); });
  // A broker that went (or is not up yet) is tried again soon, not in minutes.
  mosquitto_reconnect_delay_set(mosq_, 1, 2, false);
  // Connecting happens on the thread started next, so the constructor does not wait for the
  // broker. The callbacks are set before that, so the first connection is not missed.
  mosquitto_connect_async(mosq_, host.c_str(), port, 60);
  mosquitto_loop_start(mosq_);
}

// Stopping the loop joins its thread, so no callback can reach this object once its members are
// destroyed.
RoomPublisher::~RoomPublisher() {
  if (!mosq_) return;
  mosquitto_disconnect(mosq_);
  mosquitto_loop_stop(mosq_, true);
  mosquitto_destroy(mosq_);
}

void RoomPublisher::OnConnect(int rc) {
  std::lock_guard<std::mutex> lk(mutex_);
  connected_ = rc == 0;
  changed_.notify_all();
}

void RoomPublisher::OnDisconnect() {
  std::lock_guard<std::mutex> lk(mutex_);
  connected_ = false;
  changed_.notify_all();
}

void RoomPublisher::OnPublish(int mid) {
  std::lock_guard<std::mutex> lk(mutex_);
  // Acknowledgements nobody waits for any more are forgotten now and then.
  if (acked_.size() > 1000) acked_.clear();
  // Recorded even if Publish is not waiting yet: the acknowledgement may arrive before
  // mosquitto_publish has returned the id to it.
  acked_[mid] = true;
  changed_.notify_all();
}

bool RoomPublisher::Publish(const Json::Value& envelope, int timeoutMs) {
  if (!mosq_) return false;
  const std::string payload = testsupport::Compact(envelope);
  if (payload.size() >= kMaxPushBytes) return false;
  // One deadline covers both waits. With 5000 ms, a connection that takes 3000 leaves 2000 for the
  // acknowledgement.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  {
    // The lock is held only for the wait, since the callbacks need the same mutex on
    // libmosquitto's thread.
    std::unique_lock<std::mutex> lk(mutex_);
    if (!changed_.wait_until(lk, deadline, [this] { return connected_; })) return false;
  }
  int mid = 0;
  // QoS 1 makes the publish callback wait for the broker's acknowledgement. The message is not
  // retained, so later subscribers do not get it.
  if (mosquitto_publish(mosq_, &mid, topic_.c_str(), static_cast<int>(payload.size()),
                        payload.data(), 1, false) != MOSQ_ERR_SUCCESS)
    return false;
  std::unique_lock<std::mutex> lk(mutex_);
  // A false result does not prove that the push was lost: the broker may still take it after the
  // deadline.
  const bool taken = changed_.wait_until(lk, deadline, [&] { return acked_.count(mid) != 0; });
  acked_.erase(mid);
  return taken;
}

// ---- pushes published later ----

namespace {
// Far more than an upload's or the demo's pushes ever keep waiting.
constexpr size_t kMaxWaitingPushes = 1000;
}  // namespace

// The thread starts in the initializer list, and Run uses the other members at once. thread_ is
// therefore declared last in the class and must stay there.
PushSchedule::PushSchedule(RoomPublisher* publisher)
    : publisher_(publisher), thread_([this] { Run(); }) {}

// Pushes still waiting are dropped. The join waits for a Publish already under way, which can last
// its whole timeout. The flag is set under the lock so that Run cannot miss the wake-up between
// its check and its wait.
PushSchedule::~PushSchedule() {
  {
    std::lock_guard<std::mutex> lk(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

bool PushSchedule::After(int delayMs, Json::Value envelope, std::string tag) {
  std::lock_guard<std::mutex> lk(mutex_);
  if (jobs_.size() >= kMaxWaitingPushes) return false;
  jobs_.emplace(std::chrono::steady_clock::now() + std::chrono::milliseconds(delayMs),
                std::make_pair(std::move(tag), std::move(envelope)));
  // The new push may be due before the one Run is sleeping for, so Run has to look again.
  changed_.notify_all();
  return true;
}

// A push that Run has already taken out is still published. Run needs no wake-up: it finds the job
// gone when it next wakes and reads the queue afresh.
void PushSchedule::Cancel(const std::string& tag) {
  std::lock_guard<std::mutex> lk(mutex_);
  for (auto it = jobs_.begin(); it != jobs_.end();)
    it = it->second.first == tag ? jobs_.erase(it) : std::next(it);
}

void PushSchedule::Run() {
  std::unique_lock<std::mutex> lk(mutex_);
  while (!stopping_) {
    if (jobs_.empty()) {
      changed_.wait(lk);
      continue;
    }
    // A copy, not a reference: the wait below releases the mutex, and Cancel may erase the job
    // meanwhile.
    const auto due = jobs_.begin()->first;
    if (std::chrono::steady_clock::now() < due) {
      changed_.wait_until(lk, due);
      continue;
    }
    Json::Value envelope = std::move(jobs_.begin()->second.second);
    jobs_.erase(jobs_.begin());
    // Publish can block for seconds, so the lock is released to let After and Cancel go on. Pushes
    // go out one at a time, so a slow one delays those due after it.
    lk.unlock();
    // A push the broker does not take is lost, as a room's would be.
    if (publisher_ && !publisher_->Publish(envelope))
      std::fprintf(stderr, "talvenor-local-service: a push did not reach the broker\n");
    lk.lock();
  }
}

void RoomChatLog::AddFromEnvelope(const Json::Value& envelope) {
  // Both levels must be objects before they are read by name. An envelope of another shape is
  // ignored.
  if (!envelope.isObject() || !envelope["result"].isObject()) return;
  const Json::Value& list = envelope["result"]["msg"];
  if (!list.isArray()) return;
  std::lock_guard<std::mutex> lk(mutex_);
  for (const Json::Value& m : list) {
    // The comparison is with texts, so a "ptype" sent as the number 1 does not match. A line
    // without a text id is skipped, as the duplicate check relies on ids.
    if (!m.isObject() || m["ptype"] != "1" || m["mime"] != "text" || !m["id"].isString()) continue;
    // One line per id, as the service stores it: a push sent again is the
    // same line.
    if (std::any_of(lines_.begin(), lines_.end(),
                    [&](const Json::Value& l) { return l["id"] == m["id"]; }))
      continue;
    Json::Value line(Json::objectValue);
    // A key the message lacks is stored as null. "srcname" is renamed to "src", the history's name
    // for it.
    for (const char* key : {"id", "time", "mime", "text", "ext"}) line[key] = m[key];
    line["src"] = m["srcname"];
    lines_.push_back(std::move(line));
    while (lines_.size() > kMaxLines) lines_.pop_front();
  }
}

Json::Value RoomChatLog::Newest(size_t limit) const {
  Json::Value out(Json::arrayValue);
  std::lock_guard<std::mutex> lk(mutex_);
  // New lines are added at the back, so walking backwards gives the newest first: of a, b, c with
  // limit 2 the result is c, b.
  for (auto it = lines_.rbegin(); it != lines_.rend() && (limit == 0 || out.size() < limit); ++it)
    out.append(*it);
  return out;
}

RoomChatLog& RoomChat() {
  // Never deleted, so threads still running while the process exits can go on using the log.
  static RoomChatLog* log = new RoomChatLog;
  return *log;
}

}  // namespace localservice
