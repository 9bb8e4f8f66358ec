#include "event_dispatcher.h"

namespace vorlatic {
namespace {
// Depth of callbacks the current thread is inside; a thread replacing the
// callback from within it must not wait for itself.
thread_local int t_depth = 0;
}  // namespace

Event Event::Plain(int type) {
  Event e;
  e.type = type;
  return e;
}

Event Event::WithCode(int type, int code) {
  Event e = Plain(type);
  e.payload = Payload::Int;
  e.values[0] = code;
  return e;
}

Event Event::WithPair(int type, int a, int b) {
  Event e = Plain(type);
  e.payload = Payload::Pair;
  e.values[0] = a;
  e.values[1] = b;
  return e;
}

Event Event::WithText(int type, std::string text) {
  Event e = Plain(type);
  e.payload = Payload::Text;
  e.text = std::move(text);
  return e;
}

Event Event::WithRaw(int type, void* raw) {
  Event e = Plain(type);
  e.payload = Payload::Raw;
  e.raw = raw;
  return e;
}

void EventDispatcher::SetCallback(zvlive_event_cb callback) {
  std::unique_lock<std::mutex> lk(mu_);
  callback_ = callback;
  cv_.wait(lk, [&] { return inFlight_ <= t_depth; });
}

bool EventDispatcher::HasCallback() {
  std::lock_guard<std::mutex> lk(mu_);
  return callback_ != nullptr;
}

bool EventDispatcher::Enqueue(Event event) {
  std::lock_guard<std::mutex> lk(mu_);
  if (queue_.size() >= kCapacity) return false;
  queue_.push_back(std::move(event));
  return true;
}

bool EventDispatcher::Empty() {
  std::lock_guard<std::mutex> lk(mu_);
  return queue_.empty();
}

void EventDispatcher::Clear() {
  std::lock_guard<std::mutex> lk(mu_);
  queue_.clear();
}

void EventDispatcher::DeliverPending() {
  for (;;) {
    Event event;
    {
      std::lock_guard<std::mutex> lk(mu_);
      if (queue_.empty()) return;
      event = std::move(queue_.front());
      queue_.pop_front();
    }
    Deliver(event);
  }
}

void EventDispatcher::Deliver(Event& event) {
  zvlive_event_cb callback;
  {
    std::lock_guard<std::mutex> lk(mu_);
    callback = callback_;
    if (!callback) return;
    ++inFlight_;
  }
  void* payload = nullptr;
  switch (event.payload) {
    case Event::Payload::None:
      break;
    case Event::Payload::Int:
    case Event::Payload::Pair:
      payload = event.values;
      break;
    case Event::Payload::Text:
      payload = event.text.data();
      break;
    case Event::Payload::Raw:
      payload = event.raw;
      break;
  }
  ++t_depth;
  callback(event.type, payload);
  --t_depth;
  {
    std::lock_guard<std::mutex> lk(mu_);
    --inFlight_;
  }
  cv_.notify_all();
}

}  // namespace vorlatic
