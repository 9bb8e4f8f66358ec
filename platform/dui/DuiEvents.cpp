/*
 * Keeps a small table of known events and calls the handlers subscribed to them. An event must be
 * added before Subscribe accepts a handler or FireEvent calls one. Tokens come from one counter
 * shared by the whole set and start at 1, which leaves 0 free to mean failure.
 */
#include "DuiEvents.h"

namespace dui {

SEventSet::Event* SEventSet::Find(int id) {
  for (Event& e : events_)
    if (e.id == id) return &e;
  return nullptr;
}

const SEventSet::Event* SEventSet::Find(int id) const {
  return const_cast<SEventSet*>(this)->Find(id);
}

void SEventSet::AddEvent(int id, const wchar_t* name) {
  Event* e = Find(id);
  if (!e) {
    events_.emplace_back();
    e = &events_.back();
    e->id = id;
  }
  if (name) e->name = name;
}

int SEventSet::Subscribe(int id, EventHandler fn) {
  Event* e = Find(id);
  if (!e || !fn) return 0;
  int token = nextToken_++;
  e->handlers.emplace_back(token, std::move(fn));
  return token;
}

int SEventSet::Subscribe(const wchar_t* name, EventHandler fn) {
  if (!name) return 0;
  for (Event& e : events_)
    if (e.name && EqualsNoCase(e.name, name)) return Subscribe(e.id, std::move(fn));
  return 0;
}

bool SEventSet::Unsubscribe(int token) {
  for (Event& e : events_)
    for (auto it = e.handlers.begin(); it != e.handlers.end(); ++it)
      if (it->first == token) {
        e.handlers.erase(it);
        return true;
      }
  return false;
}

// The result rests on args.handled, which is not reset here, so a count brought in by the caller
// also makes it true. A handler unsubscribed during the call still runs, from the copy.
bool SEventSet::FireEvent(EventArgs& args) {
  if (muted_) return false;
  Event* e = Find(args.GetID());
  if (!e) return false;
  // A handler may subscribe or unsubscribe while it runs: call a copy.
  auto handlers = e->handlers;
  for (auto& [token, fn] : handlers)
    if (fn(&args)) ++args.handled;
  return args.handled > 0;
}

}  // namespace dui
