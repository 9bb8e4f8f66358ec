/*
 * Builds events and hands them to the installed callback one at a time, oldest first. Producers
 * append under the queue's lock; a draining thread takes one event under that lock but calls the
 * callback after releasing it, so a callback may itself enqueue.
 */
#include "event_dispatcher.h"

namespace vorlatic {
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
  callback_.store(callback);
  // Storing comes before waiting: a delivery that enters the gate later loads the new pointer, and
  // one already inside is waited for.
  gate_.WaitForCallsInFlight();
}

bool EventDispatcher::Enqueue(Event event) {
  std::lock_guard<std::mutex> lk(mu_);
  // The newest event is the one refused: with 1024 waiting, the 1025th is dropped and the older
  // ones stay.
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
  // The pointer for numbers and text leads into the local event, so it holds only until the
  // callback returns.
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
  gate_.Enter();
  zvlive_event_cb callback = callback_.load();
  if (callback) callback(event.type, payload);
  gate_.Leave();
}

}  // namespace vorlatic
