#include "DuiEvents.h"

namespace dui {

void SEventSet::AddEvent(int id, const wchar_t* name) {
  Event& e = events_[id];
  if (name) e.name = name;
}

int SEventSet::Subscribe(int id, EventHandler fn) {
  auto it = events_.find(id);
  if (it == events_.end() || !fn) return 0;
  int token = nextToken_++;
  it->second.handlers.emplace_back(token, std::move(fn));
  return token;
}

int SEventSet::Subscribe(const wchar_t* name, EventHandler fn) {
  if (!name) return 0;
  for (auto& [id, e] : events_)
    if (EqualsNoCase(e.name, name)) return Subscribe(id, std::move(fn));
  return 0;
}

bool SEventSet::Unsubscribe(int token) {
  for (auto& [id, e] : events_)
    for (auto it = e.handlers.begin(); it != e.handlers.end(); ++it)
      if (it->first == token) {
        e.handlers.erase(it);
        return true;
      }
  return false;
}

bool SEventSet::FireEvent(EventArgs& args) {
  if (muted_) return false;
  auto it = events_.find(args.GetID());
  if (it == events_.end()) return false;
  // A handler may subscribe or unsubscribe while it runs: call a copy.
  auto handlers = it->second.handlers;
  for (auto& [token, fn] : handlers)
    if (fn(&args)) ++args.handled;
  return args.handled > 0;
}

}  // namespace dui
