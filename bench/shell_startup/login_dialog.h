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
