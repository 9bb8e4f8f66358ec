#pragma once
// What the room pushes to the presenter over the long-push broker: the
// builders of each pushed message the program reads, and the one client that
// publishes them on the room's topic. The demo's viewers, the conversion of
// uploads and the tests' control route all publish through it.
#include <json/json.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

struct mosquitto;

namespace localservice {

// The largest envelope published (the program reads no longer one).
constexpr size_t kMaxPushBytes = 1024000;

// The sender of a pushed message: a room member (its uid, shown name and
// role as chat lines carry them: 1 presenter, 3 viewer, 4 assistant).
struct PushSender {
  std::string uid;
  std::string name;
  int role = 3;
};

// The service itself (the conversion's "finish"): the system sender.
PushSender ServiceSender();

// The envelope of one push: {"errcode":0,"result":{"msg":[<messages>]}}.
Json::Value Envelope(const Json::Value& message);

// A chat line of the room (chat kind "1", a group message of the room `roomId`
// with the sender's name, uid and role in its extension). `id` is the
// message's id: the chat library stores each id once.
Json::Value ChatLine(const PushSender& from, const std::string& roomId, const std::string& id,
                     const std::string& text);

// A custom message (kind "0") from `from` whose "content" is the JSON text of
// `content`; the builders below make the contents.
Json::Value CustomMessage(const PushSender& from, const Json::Value& content);

// A document action (content kind "2"): "open", "close" or "change" (with
// `page`, 1-based, and `hasStroke`) of the document `docid`.
Json::Value DocAction(const PushSender& from, const std::string& action, const std::string& docid,
                      int page = 0, bool hasStroke = false);
// The conversion of an uploaded document: still running (`percent` done, a
// "finish" whose result "3" the program leaves alone), done ("1") or failed
// ("2" with `reason`). Sent by the service.
Json::Value DocConversionProgress(const std::string& docid, int percent);
Json::Value DocConversionFinish(const std::string& docid, bool converted,
                                const std::string& reason = "");

// A mark action (content kind "3") on page `page` of `docid`: "add" a mark
// (its keys, as the mark JSON has them, in `mark`; its "id" is `markId`),
// "delete" the mark `markId`, or "clear" the page.
Json::Value MarkAction(const PushSender& from, const std::string& op, const std::string& docid,
                       int page, const std::string& markId = "",
                       const Json::Value& mark = Json::Value(Json::objectValue));

// A chat control action (content kind "4"): "delete" (the line `messageId`),
// "tmute", "untmute", "kick" or "unkick" (the participant `uid` named `name`).
Json::Value ChatControl(const PushSender& from, const std::string& action,
                        const std::string& messageId, const std::string& uid,
                        const std::string& name);

// Builds the push a control request names: {"kind": K, ...fields}, where K is
// "chat" (from, text, id), "doc" (from, action, docid, page, hasstroke),
// "conversion" (docid, percent or result "1"/"2" with reason), "mark" (from,
// op, docid, page, id, mark) or "chat-control" (from, action, id, uid, name);
// "from" is an object {uid, name, role}. False with `error` set for a request
// that names no kind or lacks what the kind needs.
bool BuildPush(const Json::Value& request, const std::string& roomId, Json::Value* envelope,
               std::string* error);

// The stand-in's MQTT client: connected to the broker in the background (and
// again after the broker went), it publishes on one topic, with QoS 1.
class RoomPublisher {
 public:
  // `broker` is "host:port"; `topic` the room's (the user-room id).
  RoomPublisher(const std::string& broker, const std::string& topic);
  ~RoomPublisher();
  RoomPublisher(const RoomPublisher&) = delete;
  RoomPublisher& operator=(const RoomPublisher&) = delete;

  // Publishes the envelope's compact JSON; true once the broker has taken it
  // (acknowledged), false when it is too long, no broker is connected within
  // `timeoutMs`, or the broker did not take it in that time.
  bool Publish(const Json::Value& envelope, int timeoutMs = 5000);

  // The callbacks of libmosquitto, on its thread.
  void OnConnect(int rc);
  void OnDisconnect();
  void OnPublish(int mid);

 private:
  std::string topic_;
  mosquitto* mosq_ = nullptr;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool connected_ = false;
  std::map<int, bool> acked_;  // message id -> taken, for publishes waited on
};

// The room's chat as the service keeps it: every chat line pushed to the
// room, in the order said, served first by the chat history (newest first)
// as a real service serves what was said, whether or not the broker took
// the push. Bounded: the oldest lines go first.
class RoomChatLog {
 public:
  static constexpr size_t kMaxLines = 2000;
  // Keeps the chat lines (ptype "1", mime "text") of a push's envelope.
  void AddFromEnvelope(const Json::Value& envelope);
  // At most `limit` (0: all) history lines, newest first, in the history's
  // form (id, time, mime, text, src, ext).
  Json::Value Newest(size_t limit) const;

 private:
  mutable std::mutex mutex_;
  std::deque<Json::Value> lines_;
};

// The stand-in's one room chat.
RoomChatLog& RoomChat();

// Pushes published later, each after its own delay, on a thread of its own:
// the conversion of an upload, the demo's chat lines. Jobs carry a tag by
// which the ones still waiting can be dropped.
class PushSchedule {
 public:
  explicit PushSchedule(RoomPublisher* publisher);
  ~PushSchedule();
  PushSchedule(const PushSchedule&) = delete;
  PushSchedule& operator=(const PushSchedule&) = delete;

  // Publishes `envelope` `delayMs` from now; false (nothing kept) when too
  // many are waiting already.
  bool After(int delayMs, Json::Value envelope, std::string tag = "");
  // Drops the waiting pushes of `tag`.
  void Cancel(const std::string& tag);

 private:
  void Run();
  RoomPublisher* publisher_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::multimap<std::chrono::steady_clock::time_point, std::pair<std::string, Json::Value>> jobs_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace localservice
