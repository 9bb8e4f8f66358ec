#pragma once
// The program Talvenor run as a user runs it, for the program-level tests and
// the start-up benchmarks: a program folder of its own (the build's program
// linked in, the build's files beside it, settings naming the service), a
// fresh home and runtime folder, headless, the automation endpoint on; and a
// client of that endpoint. Nothing here depends on the test framework.
#include <json/json.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace testsupport {

// A program of the build run as a child process on a free loopback port it
// is told with "--port N" (the stand-in service), stopped by its own pid.
class LoopbackServerProcess {
 public:
  // `argv`: the program's full path and its arguments before "--port";
  // `env`: environment entries ("NAME=value") it gets beside the caller's.
  explicit LoopbackServerProcess(std::vector<std::string> argv, std::vector<std::string> env = {});
  ~LoopbackServerProcess();
  LoopbackServerProcess(const LoopbackServerProcess&) = delete;
  LoopbackServerProcess& operator=(const LoopbackServerProcess&) = delete;

  // Starts it and returns once it accepts connections; false when it ended
  // or did not listen within a minute.
  bool Start();
  void Stop();
  int port() const { return port_; }
  // Its process (-1 when not running), for a test that stops and resumes it.
  pid_t pid() const { return pid_; }
  // "127.0.0.1:<port>".
  std::string host() const;

 private:
  std::vector<std::string> argv_;
  std::vector<std::string> env_;
  int port_ = 0;
  pid_t pid_ = -1;
};

// A line of the program's log with its time stamp.
struct LogLine {
  int64_t epochMs = 0;  // milliseconds since the epoch (the stamp is local time)
  std::string text;     // the line after the stamp, continuation lines joined
};

struct TalvenorRunOptions {
  // The build's program (its folder holds the libraries' links, res/, skins/
  // and config/).
  std::string program;
  // Written as ApiHost and ApiHostAllowList of the run's config/config.ini
  // (so the update host as well); also the operator hosts.
  std::string serviceHost;
  // Trusted beside the system's certificate authorities (TALVENOR_CA_FILE).
  std::string caFile;
  // More environment entries ("NAME=value"), set last.
  std::vector<std::string> env;
  // Arguments after the program's name.
  std::vector<std::string> args;
  // `program` is an installed one (its command, say): it runs from where it
  // is, its folder untouched, and the service is named in the user's own
  // settings file ($XDG_CONFIG_HOME/talvenor/config.ini) of the fresh home.
  bool installed = false;
};

class TalvenorRun {
 public:
  explicit TalvenorRun(TalvenorRunOptions options);
  // Kills the program when it still runs, then removes the run's folders.
  ~TalvenorRun();
  TalvenorRun(const TalvenorRun&) = delete;
  TalvenorRun& operator=(const TalvenorRun&) = delete;

  // Makes the folders and spawns the program; false when that failed.
  bool Start();
  // Kills the program (SIGKILL) when it still runs and starts it again with
  // the same home, program folder and endpoint; its log goes on.
  bool Restart();
  pid_t pid() const { return pid_; }
  // When the program was spawned (just before the fork).
  std::chrono::steady_clock::time_point spawnedAt() const { return spawnedAt_; }
  std::chrono::system_clock::time_point spawnedWallAt() const { return spawnedWallAt_; }
  // The endpoint's socket.
  const std::string& socketPath() const { return socket_; }
  // The run's documents folder (what the teacher saves).
  std::string documents() const { return root_ + "/home/Documents"; }
  // The run's state folder (logs under <state>/talvenor/ZephalLog).
  std::string state() const { return root_ + "/home/.local/state"; }
  // Every log file of the run, in name order, one after another.
  std::string LogText() const;
  // The warnings and worse the run logged, kept in their own files
  // (ZephalLog/Warnings), in name order.
  std::string WarningsText() const;
  std::vector<LogLine> LogLines() const;
  // What the program wrote to its standard output and error.
  std::string Output() const;

  // Waits up to `timeoutMs` for the end: the exit code; -1 when it ended by a
  // signal or was still running (then it is killed).
  int Wait(int timeoutMs);
  // Kills the program now and reaps it: the CPU time it used (user and
  // system, every thread), in milliseconds; -1 when it was not running.
  double KillForCpuMs();

 private:
  TalvenorRunOptions options_;
  std::string root_;
  std::string runtime_;
  std::string socket_;
  pid_t pid_ = -1;
  std::chrono::steady_clock::time_point spawnedAt_{};
  std::chrono::system_clock::time_point spawnedWallAt_{};
};

// The automation endpoint's client: one JSON request a line, one reply a
// line (docs/automation.md).
class AutomationClient {
 public:
  struct Reply {
    bool ok = false;
    Json::Value result;
    std::string error;
    bool closed = false;  // the endpoint ended the connection (the program went)
  };

  AutomationClient() = default;
  ~AutomationClient();
  AutomationClient(const AutomationClient&) = delete;
  AutomationClient& operator=(const AutomationClient&) = delete;

  // Connects, trying again until the socket answers or `timeoutMs` passed.
  bool Connect(const std::string& socketPath, int timeoutMs);
  Reply Cmd(const std::string& cmd, Json::Value args = Json::Value(Json::objectValue));

  // Polls `pred` like WaitUntil, but gives up as soon as the endpoint has
  // ended the connection (the program went): true when `pred` held.
  bool Until(const std::function<bool()>& pred, int timeoutMs, int pollMs = 5);
  // The endpoint ended the connection.
  bool closed() const { return closed_; }

  // Every window (top-level ones in z-order, each followed by its descendants).
  Json::Value Windows();
  // The first window the predicate accepts; null when none.
  Json::Value Find(const std::function<bool(const Json::Value&)>& pred);
  // The visible window with the control id `id` under the top-level window
  // `top` (any top-level window when 0); null when none.
  Json::Value FindControl(int id, Json::UInt64 top = 0);
  // Waits for the visible control `id` under `top` (any top-level window
  // when 0) with the title `title`; null after the wait.
  Json::Value WaitForControl(int id, Json::UInt64 top, const std::string& title, int timeoutMs);
  // Clicks into the edit `id` under `top`, waits until it has the focus
  // (input is routed when it arrives), types `text` and waits until the edit
  // holds it (a password field: as many asterisks as it has characters).
  bool TypeInto(int id, Json::UInt64 top, const std::string& text, int timeoutMs);
  // What the endpoint shows of a password field holding `text`.
  static std::string Masked(const std::string& text);
  // Clicks at (x, y) of the window's client area.
  bool Click(const Json::Value& window, int x, int y);
  // A click that ends the program (an exit confirmed): the program may end
  // before the click's reply is written, and the endpoint closing the
  // connection then says the click was taken.
  bool ClickToEnd(const Json::Value& window, int x, int y);
  bool Type(const std::string& text);
  bool Key(const std::string& name);
  // The newest entry of the message log so far (0 when it is empty).
  Json::UInt64 Mark();
  // Waits until the message log shows `name` for the window after `since`;
  // false after the wait or when the program went.
  bool WaitLogged(const Json::Value& window, const std::string& name, Json::UInt64 since,
                  int timeoutMs);
  // Waits for the first entry of the message log after `since` that `pred`
  // accepts (its "time" is the program's own); null after the wait.
  Json::Value WaitEntry(Json::UInt64 since, const std::function<bool(const Json::Value&)>& pred,
                        int timeoutMs);
  // Waits until the top-level window `top` and each of its visible
  // descendants has had a WM_PAINT after the log entry `since` whose handling
  // has returned, as the log states it. Returns the entry of the one of
  // those first paints that returned last, with "time", "threadCpuUs" and
  // "threadFaults" as they were when it returned (the program's tick count,
  // its GUI thread's CPU time and page faults); null after the wait.
  Json::Value WaitFirstPaint(Json::UInt64 top, Json::UInt64 since, int timeoutMs);
  // The same, answered by the program when it happens (no polling by the
  // client): the visible top-level window titled `title` (of any class but
  // `notClass` when that is given) and each of its visible descendants has
  // had its first paint after `since`. The reply carries "top" (the window)
  // and "time", "threadCpuUs", "threadFaults" of the paint that returned last;
  // null after the wait.
  Json::Value WaitPainted(const std::string& title, const std::string& notClass, Json::UInt64 since,
                          int timeoutMs);
  // The composed screen as PNG bytes; empty when the request failed.
  std::vector<uint8_t> Snapshot();
  // The screen once two pictures in a row are the same (what was painted
  // last is all there), at most `tries` pictures; the last one taken.
  std::vector<uint8_t> SteadySnapshot(int tries = 40);

 private:
  Reply ReadReply();
  int fd_ = -1;
  int id_ = 0;
  bool closed_ = false;
  std::string buf_;
};

// How often the waits that end on a time stamp of the program's own log ask
// the endpoint: each ask costs the program's endpoint thread CPU time beside
// the GUI thread being measured, and a slower poll loses no precision.
constexpr int kTimedPollMs = 10;

// How many times longer than on an idle machine the programs of a run may
// take here now: the load average of the last minute per processor this
// process may run on, at least 1 and at most 8. Work of others on the
// machine leaves each of our processes a share of a processor; the waits on
// a run stretch with it, so that a slow but sound run is not taken for a
// stuck one.
double MachineSlowness();
// `ms` stretched by MachineSlowness() as it is now.
int ScaledWaitMs(int ms);

// Polls `pred` until it holds or `timeoutMs` passed: every `pollMs`
// milliseconds at first, then less often as the wait lasts (at most a tenth
// of the time waited so far, up to every kLongWaitPollMs). Each poll of a
// program costs it an answer (a whole window list, under the sanitizers):
// a wait of seconds polled every few milliseconds kept it busier answering
// than doing what was waited for.
bool WaitUntil(const std::function<bool()>& pred, int timeoutMs, int pollMs = 5);
constexpr int kLongWaitPollMs = 50;

// Writes bytes to a file; false when it could not be written.
bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace testsupport
