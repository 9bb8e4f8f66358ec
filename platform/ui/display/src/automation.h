#pragma once
// The automation endpoint's commands, apart from its socket.
#include <json/json.h>

#include <cstdint>
#include <optional>
#include <string>

#include "winuser.h"

namespace winui::display {

// A request still waiting, asked again until it answers: a wait_for, or
// input (click, key, type) not yet taken by the thread of its window.
struct PendingWait {
  Json::Value id;
  std::string cls;
  std::string title;
  std::optional<bool> visible;
  std::optional<uint64_t> input;  // the input's mark (winui::InputMark)
  // A wait_painted: the visible top-level window that matches (cls, title,
  // not `notCls`) and each of its visible descendants has had a WM_PAINT
  // after the log entry `since` whose handling returned. Looked at again only
  // once another paint has returned (`seenPaints`, the count it last saw).
  bool painted = false;
  std::string notCls;
  uint64_t since = 0;
  uint64_t seenPaints = UINT64_MAX;
  uint64_t deadlineMs = 0;  // real time, milliseconds since the epoch of steady_clock
};

// How long the endpoint bears with its clients (real time).
struct EndpointLimits {
  // A client that takes none of its replies for this long is dropped.
  uint64_t sendTimeoutMs = 5000;
  // A client that asks nothing for this long is dropped.
  uint64_t idleTimeoutMs = 10 * 60 * 1000;
  // With every place taken, a newcomer gets the place of a client idle this long.
  uint64_t yieldIdleMs = 10000;
};
bool StartEndpoint(const std::string& name, bool testMode, const EndpointLimits& limits);

class Automation {
 public:
  explicit Automation(bool testMode);
  ~Automation();
  Automation(const Automation&) = delete;
  Automation& operator=(const Automation&) = delete;

  // Answers one request line; a wait_for that cannot answer yet leaves its
  // reply empty and fills `wait`.
  std::string Handle(const std::string& line, std::optional<PendingWait>* wait);
  // The reply of a pending wait once it matches or its time is up; empty while waiting.
  std::string Poll(PendingWait& wait, uint64_t nowMs);

  static std::string Write(const Json::Value& v);
  static std::string Error(const Json::Value& id, const std::string& message);

 private:
  Json::Value Run(const std::string& cmd, const Json::Value& req, std::optional<PendingWait>* wait);
  bool testMode_;
  int observer_ = 0;
};

// The ring of the last messages delivered to any window (numbers only).
void LogMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
// Stamps a logged WM_PAINT once its handling has returned.
void LogPaintDone(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

uint64_t SteadyMs();

}  // namespace winui::display
