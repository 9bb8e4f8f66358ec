#pragma once
// What the benchmarks that spawn the program share: its options against the
// stand-in service, and its start up to the login dialog on the screen.
#include <json/json.h>

#include <string>

#include "fake_service.h"
#include "talvenor_run.h"

inline testsupport::TalvenorRunOptions StandInRunOptions(const std::string& serviceHost) {
  testsupport::TalvenorRunOptions options;
  options.program = TALVENOR_PROGRAM;
  options.serviceHost = serviceHost;
  options.caFile = testsupport::FakeService::CaFile();
  return options;
}

// Spawns the program, connects to its endpoint and waits for the visible
// login dialog captioned `caption`; false when one of them failed.
inline bool StartToLoginDialog(testsupport::TalvenorRun& run, testsupport::AutomationClient& c,
                               const std::string& caption, int timeoutMs, Json::Value* dialog) {
  return run.Start() && c.Connect(run.socketPath(), timeoutMs) &&
         c.Until(
             [&] {
               *dialog = c.Find([&](const Json::Value& w) {
                 return w["parent"].asUInt64() == 0 && w["visible"].asBool() &&
                        w["class"].asString() == "#32770" && w["title"].asString() == caption;
               });
               return dialog->isObject();
             },
             timeoutMs);
}

// The visible control `id` under any top-level window, once there; null
// after the wait.
inline Json::Value WaitControl(testsupport::AutomationClient& c, int id, int timeoutMs) {
  Json::Value found;
  c.Until(
      [&] {
        found = c.FindControl(id);
        return found.isObject();
      },
      timeoutMs);
  return found;
}

// Spawns the program and logs in with the demo account and `password`; the
// main frame's window (0 when that failed).
inline Json::UInt64 LogInDemo(testsupport::TalvenorRun& run, testsupport::AutomationClient& c,
                              const std::string& caption, const std::string& password,
                              int timeoutMs) {
  constexpr int kAccountLink = 1050, kNameEdit = 1001, kPasswordEdit = 1003, kRoomCaption = 30003;
  Json::Value dialog;
  bool ready = StartToLoginDialog(run, c, caption, timeoutMs, &dialog);
  const Json::UInt64 login = ready ? dialog["hwnd"].asUInt64() : 0;
  Json::Value link =
      ready ? c.WaitForControl(kAccountLink, login, "（账号登录）", timeoutMs) : Json::Value();
  ready = link.isObject() && c.Click(link, 10, 8) &&
          c.WaitForControl(kAccountLink, login, "返回扫码", timeoutMs).isObject() &&
          c.TypeInto(kNameEdit, login, "demo", timeoutMs) &&
          c.TypeInto(kPasswordEdit, login, password, timeoutMs) && c.Key("return");
  Json::Value roomCaption = ready ? WaitControl(c, kRoomCaption, timeoutMs) : Json::Value();
  if (!roomCaption.isObject()) return 0;
  Json::UInt64 frame = 0;
  for (const auto& w : c.Windows()) {
    if (w["parent"].asUInt64() == 0) frame = w["hwnd"].asUInt64();
    if (w["hwnd"] == roomCaption["hwnd"]) break;
  }
  c.SteadySnapshot();  // whatever the arrival drew is done
  return frame;
}

// The broadcast started from the main frame as the presenter starts it: the
// video view's start button, then the live-room dialog's; false when one of
// them was not there.
inline bool StartBroadcastFromFrame(testsupport::AutomationClient& c, Json::UInt64 frame,
                                    int timeoutMs) {
  constexpr int kStartStopButton = 60004, kCreateStartButton = 1060;
  Json::Value start = c.FindControl(kStartStopButton, frame);
  if (!start.isObject() || !c.Click(start, 20, 10)) return false;
  Json::Value createStart = WaitControl(c, kCreateStartButton, timeoutMs);
  return createStart.isObject() && c.WaitLogged(createStart, "WM_PAINT", 0, timeoutMs) &&
         c.Click(createStart, 20, 10);
}
