#pragma once
// Delivery of engine events to the one installed callback. Events wait in a
// bounded queue and are delivered by whichever thread drains it (the engine
// thread, or a caller in synchronous mode). Replacing the callback waits until
// no other thread is inside the old one, so after SetCallback(null) returns
// the old callback is never entered again.
#include <atomic>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>

#include "Vorlatic.h"
#include "winbase/callgate.h"

namespace vorlatic {

struct Event {
  enum class Payload { None, Int, Pair, Text, Raw };
  int type = 0;
  Payload payload = Payload::None;
  int values[2] = {0, 0};
  std::string text;
  void* raw = nullptr;

  static Event Plain(int type);
  static Event WithCode(int type, int code);
  static Event WithPair(int type, int a, int b);
  static Event WithText(int type, std::string text);
  static Event WithRaw(int type, void* raw);
};

class EventDispatcher {
 public:
  // Beyond this many undelivered events new ones are dropped.
  static constexpr size_t kCapacity = 1024;

  void SetCallback(zvlive_event_cb callback);
  bool HasCallback() const { return callback_.load() != nullptr; }
  // False when the queue is full and the event was dropped.
  bool Enqueue(Event event);
  bool Empty();
  // Delivers every queued event on the calling thread.
  void DeliverPending();
  // Forgets undelivered events.
  void Clear();

 private:
  void Deliver(Event& event);

  std::mutex mu_;
  std::deque<Event> queue_;
  std::atomic<zvlive_event_cb> callback_{nullptr};
  winbase::CallGate gate_;
};

}  // namespace vorlatic
