#pragma once
// Events of the window-less layer: every window has an event set; handlers
// subscribe by event id or by name and are called synchronously, in the
// order they subscribed, on the UI thread.
#include <functional>
#include <map>
#include <vector>

#include "DuiObject.h"

namespace dui {

class SObjectImpl;

// The header every event carries: who raised it, with its id and name.
struct EventArgs {
  explicit EventArgs(SObjectImpl* s) : sender(s) {}
  virtual ~EventArgs() = default;
  virtual int GetID() const = 0;
  virtual const wchar_t* GetName() const = 0;

  SObjectImpl* sender = nullptr;
  int idFrom = 0;        // the sender's id
  SStringW nameFrom;     // the sender's name
  int handled = 0;       // how many handlers said they handled it
  bool bubbleUp = true;  // go on to the container when no handler took it
};

// One template gives each event class its fixed id and name: a class sets
// EventID and EventName and adds its own fields.
template <class T>
struct TplEventArgs : EventArgs {
  explicit TplEventArgs(SObjectImpl* s) : EventArgs(s) {}
  int GetID() const override { return T::EventID; }
  const wchar_t* GetName() const override { return T::EventName; }
};

enum : int {
  EVT_CMD = 10000,
  EVT_CTXMENU = 10001,
  EVT_MOUSE_HOVER = 10002,
  EVT_MOUSE_LEAVE = 10003,
  EVT_EXTERNAL_BEGIN = 10000000,  // ids of events the chat panel adds
};

struct EventCmd : TplEventArgs<EventCmd> {
  static constexpr int EventID = EVT_CMD;
  static constexpr const wchar_t* EventName = L"on_command";
  using TplEventArgs::TplEventArgs;
};

struct EventCtxMenu : TplEventArgs<EventCtxMenu> {
  static constexpr int EventID = EVT_CTXMENU;
  static constexpr const wchar_t* EventName = L"on_context_menu";
  using TplEventArgs::TplEventArgs;
  POINT pt{0, 0};        // host client coordinates
  bool bCancel = false;  // a handler may cancel the default menu
};

struct EventSwndMouseHover : TplEventArgs<EventSwndMouseHover> {
  static constexpr int EventID = EVT_MOUSE_HOVER;
  static constexpr const wchar_t* EventName = L"on_mouse_hover";
  using TplEventArgs::TplEventArgs;
};

struct EventSwndMouseLeave : TplEventArgs<EventSwndMouseLeave> {
  static constexpr int EventID = EVT_MOUSE_LEAVE;
  static constexpr const wchar_t* EventName = L"on_mouse_leave";
  using TplEventArgs::TplEventArgs;
};

// A handler returns true when it handled the event.
using EventHandler = std::function<bool(EventArgs*)>;

class SEventSet {
 public:
  // Known events only can be subscribed to and fired; adding twice is harmless.
  template <class T>
  void AddEvent() {
    AddEvent(T::EventID, T::EventName);
  }
  bool IsEventKnown(int id) const { return Find(id) != nullptr; }
  // Returns a token for Unsubscribe, or 0 when the event is unknown.
  int Subscribe(int id, EventHandler fn);
  int Subscribe(const wchar_t* name, EventHandler fn);
  bool Unsubscribe(int token);
  // Calls the handlers of the event in order; returns true when any handled
  // it. Unknown events are not fired.
  bool FireEvent(EventArgs& args);
  void Mute(bool mute) { muted_ = mute; }

 private:
  struct Event {
    int id = 0;
    const wchar_t* name = nullptr;  // an event class's own constant
    std::vector<std::pair<int, EventHandler>> handlers;
  };
  // A window knows a handful of events and is made often: they are kept in
  // one small array, with their names where the event classes keep them.
  void AddEvent(int id, const wchar_t* name);
  Event* Find(int id);
  const Event* Find(int id) const;
  std::vector<Event> events_;
  int nextToken_ = 1;
  bool muted_ = false;
};

}  // namespace dui
