// Lines refused at the chat library's door, under the running program of
// this build driven as the program-level tests drive it (tests/e2e's
// fixture: headless, against the stand-in service and mosquitto, the
// broadcast live): one viewer's 2,400 one-character lines, each with an id
// of 90 KB, nine a push every 15 ms, published on the room's topic. Every
// line is refused; meanwhile a key is pressed every 50 ms and its round trip
// timed (the endpoint answers once the GUI thread took it): median, 99th
// percentile, worst; the program's resident memory before and after, and
// the machine's load. Run it on a release build, pinned (taskset).
#include <gtest/gtest.h>
#include <json/json.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "demo_routes.h"
#include "mqtt_publisher.h"
#include "program_run.h"
#include "service_routes.h"

namespace e2e {
namespace {

using Clock = std::chrono::steady_clock;

double Load() {
  double load[1] = {0};
  return getloadavg(load, 1) == 1 ? load[0] : -1;
}

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double ResidentMiB(pid_t pid) {
  std::ifstream statm("/proc/" + std::to_string(pid) + "/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// The GUI thread's (the process's first) CPU time and time waiting for a
// processor (scheduler statistics, nanoseconds).
struct ThreadTimes {
  double cpuMs = 0, runWaitMs = 0;
};
ThreadTimes GuiThread(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/schedstat");
  double cpu = 0, wait = 0;
  f >> cpu >> wait;
  return {cpu / 1e6, wait / 1e6};
}

// What the GUI thread is doing, sampled every millisecond from
// /proc/<pid>/task/<pid>/syscall while `on`: the system call it is in (by
// number; "running" when in none; a futex wait with its address), counted.
class GuiSampler {
 public:
  explicit GuiSampler(pid_t pid)
      : path_("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/syscall"),
        thread_([this] { Run(); }) {}
  ~GuiSampler() {
    on_ = false;
    if (thread_.joinable()) thread_.join();
  }
  std::string Summary() {
    on_ = false;
    if (thread_.joinable()) thread_.join();
    std::vector<std::pair<int, std::string>> sorted;
    for (const auto& [what, n] : counts_) sorted.push_back({n, what});
    std::sort(sorted.rbegin(), sorted.rend());
    std::string out;
    for (size_t i = 0; i < sorted.size() && i < 6; ++i)
      out += (i ? ", " : "") + sorted[i].second + " " + std::to_string(sorted[i].first);
    return out;
  }

 private:
  void Run() {
    while (on_) {
      std::ifstream f(path_);
      std::string nr, a0, a1;
      f >> nr >> a0 >> a1;
      std::string what = nr == "running" ? nr : "syscall " + nr;
      if (nr == "202") what += " " + a0 + " op " + a1;  // futex
      ++counts_[what];
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  std::string path_;
  std::atomic<bool> on_{true};
  std::map<std::string, int> counts_;
  std::thread thread_;
};

std::string Push(const std::vector<Json::Value>& lines) {
  Json::Value root(Json::objectValue);
  root["errcode"] = 0;
  for (const Json::Value& m : lines) root["result"]["msg"].append(m);
  return testsupport::Compact(root);
}

uint32_t NowTickMs() {
  return uint32_t(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch())
          .count());
}

std::string Figures(std::vector<double> ms) {
  if (ms.empty()) return "none";
  std::sort(ms.begin(), ms.end());
  char text[160];
  std::snprintf(text, sizeof text, "%zu: median %.1f ms, p99 %.1f ms, worst %.1f ms", ms.size(),
                ms[ms.size() / 2], ms[std::min(ms.size() - 1, ms.size() * 99 / 100)], ms.back());
  return text;
}

class RoomGate : public ProgramRun {
 protected:
  // A key pressed: its round trip (the endpoint answers once the GUI thread
  // took it), and when it was pressed on the program's clock (the machine's
  // monotonic one).
  void Press() {
    pressed_.push_back(NowTickMs());
    const auto before = Clock::now();
    client_.Key("shift");
    trips_.push_back(MsSince(before));
  }
  // From the program's message log after `mark`: how long each key pressed
  // since the last call waited until the GUI thread took it (the i-th key
  // down logged against the i-th pressed). Clears what was pressed.
  std::vector<double> Waits(Json::UInt64 mark) {
    std::vector<double> waits;
    Json::Value req(Json::objectValue);
    req["since"] = mark;
    req["max"] = 10000;
    size_t i = 0;
    for (bool more = true; more;) {
      const Json::Value log = client_.Cmd("message_log", req).result;
      more = log.size() > 0;
      for (const Json::Value& e : log) {
        req["since"] = e["seq"];
        if (e["name"] == "WM_KEYDOWN" && i < pressed_.size())
          waits.push_back(double(int32_t(e["time"].asUInt() - pressed_[i++])));
      }
    }
    pressed_.clear();
    return waits;
  }
  std::vector<uint32_t> pressed_;
  std::vector<double> trips_;
};

TEST_F(RoomGate, HeavyIdLines) {
  if (!CanBroadcast()) GTEST_SKIP() << kNoMicrophone;
  Json::UInt64 frame = 0;
  ASSERT_NO_FATAL_FAILURE(StartBroadcasting(&frame));
  ASSERT_TRUE(Logged("didSubscribe("));
  testsupport::MqttPublisher room(broker_.address());
  ASSERT_TRUE(room.connected());
  const std::string topic = localservice::DemoAccount().roomId;
  ASSERT_TRUE(room.Publish(topic, Push({ViewerLine("before-heavy", "before")})));
  ASSERT_TRUE(Logged("newest = before-heavy"));

  constexpr int kLines = 2400, kPerPush = 9;
  const std::string heavyId(90 * 1024, 'h');
  std::vector<std::string> pushes;
  for (int n = 0; n < kLines;) {
    std::vector<Json::Value> lines;
    for (int i = 0; i < kPerPush && n < kLines; ++i, ++n) lines.push_back(ViewerLine(heavyId, "x"));
    pushes.push_back(Push(lines));
  }
  // Keys before the flood, for comparison.
  auto quietSampler = std::make_unique<GuiSampler>(run_->pid());
  Json::UInt64 mark = client_.Mark();
  for (auto due = Clock::now(), end = due + std::chrono::seconds(3); Clock::now() < end;) {
    std::this_thread::sleep_until(due);
    Press();
    due = std::max(due + std::chrono::milliseconds(50), Clock::now());
  }
  std::printf("quiet room, load %.2f: keys taken %s; round trips %s\n", Load(),
              Figures(Waits(mark)).c_str(), Figures(trips_).c_str());
  trips_.clear();
  std::printf("  GUI thread sampled: %s\n", quietSampler->Summary().c_str());
  quietSampler.reset();
  const double load = Load(), rssBefore = ResidentMiB(run_->pid());
  const ThreadTimes guiBefore = GuiThread(run_->pid());
  // ROOM_GATE_PUSH_MS: the time between two pushes (15 ms; 0: as fast as
  // the broker takes them).
  const char* paceText = std::getenv("ROOM_GATE_PUSH_MS");
  const int pace = paceText ? std::atoi(paceText) : 15;
  std::atomic<bool> published{false};
  const auto start = Clock::now();
  std::thread publisher([&] {
    for (size_t p = 0; p < pushes.size(); ++p) {
      room.Publish(topic, pushes[p]);
      std::this_thread::sleep_until(start + std::chrono::milliseconds(int(p + 1) * pace));
    }
    room.Publish(topic, Push({ViewerLine("after-heavy", "after")}));
    published = true;
  });
  auto floodSampler = std::make_unique<GuiSampler>(run_->pid());
  mark = client_.Mark();
  double floodMs = -1, rssPeak = rssBefore;
  auto due = start;
  while (MsSince(start) < 120000) {
    std::this_thread::sleep_until(due);
    Press();
    rssPeak = std::max(rssPeak, ResidentMiB(run_->pid()));
    due = std::max(due + std::chrono::milliseconds(50), Clock::now());
    if (published && run_->LogText().find("newest = after-heavy") != std::string::npos)
      floodMs = MsSince(start);
    if (floodMs >= 0) break;
  }
  publisher.join();
  const std::string floodSampled = floodSampler->Summary();
  floodSampler.reset();
  const double rssAfter = ResidentMiB(run_->pid());
  const ThreadTimes guiAfter = GuiThread(run_->pid());
  std::printf(
      "heavy-id lines: %d in pushes of %d, all taken in %.2f s; keys taken %s; round trips %s; RSS "
      "%.1f MiB before, %.1f MiB peak, %.1f MiB after; load %.2f -> "
      "%.2f; GUI thread: %.0f ms CPU, %.0f ms waiting for a processor\n",
      kLines, kPerPush, floodMs / 1000, Figures(Waits(mark)).c_str(), Figures(trips_).c_str(),
      rssBefore, rssPeak, rssAfter, load, Load(), guiAfter.cpuMs - guiBefore.cpuMs,
      guiAfter.runWaitMs - guiBefore.runWaitMs);
  std::printf("  GUI thread sampled: %s\n", floodSampled.c_str());
  EXPECT_NE(run_->LogText().find("refused: id of 92160 bytes"), std::string::npos);
  CloseAndEnd(frame);
}

}  // namespace
}  // namespace e2e

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
