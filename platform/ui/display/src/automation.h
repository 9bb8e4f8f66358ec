#pragma once
// The automation endpoint's commands, apart from its socket.
#include <json/json.h>

#include <cstdint>
#include <optional>
#include <string>

#include "winuser.h"

namespace winui::display {

// A request still waiting (wait_for): asked again until it answers.
struct PendingWait {
  Json::Value id;
  std::string cls;
  std::string title;
  std::optional<bool> visible;
  uint64_t deadlineMs = 0;  // real time, milliseconds since the epoch of steady_clock
};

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
  std::string Poll(const PendingWait& wait, uint64_t nowMs);

  static std::string Write(const Json::Value& v);
  static std::string Error(const Json::Value& id, const std::string& message);

 private:
  Json::Value Run(const std::string& cmd, const Json::Value& req, std::optional<PendingWait>* wait);
  bool testMode_;
  int observer_ = 0;
};

// The ring of the last messages delivered to any window (numbers only).
void LogMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

uint64_t SteadyMs();

}  // namespace winui::display
