#include "talvenor_run.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string_view>
#include <thread>

#include "child_process.h"
#include "mqtt_broker.h"

namespace testsupport {
namespace {

namespace fs = std::filesystem;

constexpr const char* kProgramName = "Talvenor";
constexpr const char* kSocketName = "talvenor.sock";
// A socket path must fit sockaddr_un (108 bytes with its end).
constexpr size_t kMaxSocketPath = 100;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string MakeTempFolder(const std::string& base, const std::string& prefix) {
  std::string tmpl = base + "/" + prefix + "-XXXXXX";
  std::error_code ec;
  fs::create_directories(base, ec);
  char* made = ::mkdtemp(tmpl.data());
  return made ? std::string(made) : std::string();
}

std::string TempBase() {
  const char* t = std::getenv("TMPDIR");
  return t && *t ? std::string(t) : std::string("/tmp");
}

// The settings of the build's program folder with the service host put in.
std::string ConfigWithService(const std::string& text, const std::string& host) {
  std::istringstream in(text);
  std::string out, line;
  while (std::getline(in, line)) {
    if (line.rfind("ApiHost=", 0) == 0)
      line = "ApiHost=" + host;
    else if (line.rfind("ApiHostAllowList=", 0) == 0)
      line = "ApiHostAllowList=" + host;
    out += line + "\n";
  }
  return out;
}

// The program folder of a run: the build's program as a hard link (its own
// path names this folder as the program's), every other entry of the build's
// folder as a symbolic link, and a config folder of its own (its settings
// name the run's service).
bool MakeProgramFolder(const std::string& program, const std::string& folder,
                       const std::string& serviceHost) {
  std::error_code ec;
  fs::path built(program);
  fs::path buildFolder = built.parent_path();
  fs::create_directories(folder + "/config", ec);
  if (ec) return false;
  fs::path mine = fs::path(folder) / kProgramName;
  fs::create_hard_link(built, mine, ec);
  if (ec) {
    ec.clear();
    fs::copy_file(built, mine, ec);
    if (ec) return false;
  }
  for (const auto& e : fs::directory_iterator(buildFolder, ec)) {
    std::string name = e.path().filename().string();
    if (name == built.filename().string() || name == "config") continue;
    fs::create_symlink(e.path(), fs::path(folder) / name, ec);
    if (ec) return false;
  }
  for (const auto& e : fs::directory_iterator(buildFolder / "config", ec)) {
    std::string text = ReadAll(e.path().string());
    if (e.path().filename() == "config.ini") text = ConfigWithService(text, serviceHost);
    std::ofstream(fs::path(folder) / "config" / e.path().filename(), std::ios::binary) << text;
  }
  return fs::exists(fs::path(folder) / "config" / "config.ini");
}

std::string Base64Decode(const std::string& in) {
  std::string out;
  unsigned value = 0;
  int bits = 0;
  for (char c : in) {
    int v;
    if (c >= 'A' && c <= 'Z')
      v = c - 'A';
    else if (c >= 'a' && c <= 'z')
      v = c - 'a' + 26;
    else if (c >= '0' && c <= '9')
      v = c - '0' + 52;
    else if (c == '+')
      v = 62;
    else if (c == '/')
      v = 63;
    else
      continue;  // padding and line ends
    value = (value << 6) | unsigned(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(char((value >> bits) & 0xFF));
    }
  }
  return out;
}

}  // namespace

double MachineSlowness() {
  double load = 0;
  if (FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%lf", &load) != 1) load = 0;
    std::fclose(f);
  }
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  const int count = ::sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 0;
  return std::clamp(load / std::max(count, 1), 1.0, 8.0);
}

int ScaledWaitMs(int ms) { return int(ms * MachineSlowness()); }

bool WaitUntil(const std::function<bool()>& pred, int timeoutMs, int pollMs) {
  const auto start = std::chrono::steady_clock::now();
  const auto deadline = start + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (pred()) return true;
    const auto now = std::chrono::steady_clock::now();
    if (now > deadline) return false;
    // Seen late by at most a tenth of the wait so far.
    const auto waitedMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(now - start).count();
    const int sleepMs = std::max(pollMs, int(std::min<long long>(waitedMs / 10, kLongWaitPollMs)));
    std::this_thread::sleep_for(std::chrono::milliseconds(sleepMs));
  }
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::error_code ec;
  fs::create_directories(fs::path(path).parent_path(), ec);
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return bool(out);
}

// ---- the stand-in service ----

LoopbackServerProcess::LoopbackServerProcess(std::vector<std::string> argv,
                                             std::vector<std::string> env)
    : argv_(std::move(argv)), env_(std::move(env)) {}

LoopbackServerProcess::~LoopbackServerProcess() { Stop(); }

bool LoopbackServerProcess::Start() {
  // Another process may take the free port before the server binds it: a
  // server that ended at once gets another port.
  for (int attempt = 0; attempt < 3; ++attempt) {
    port_ = FreeLoopbackPort();
    std::vector<std::string> argv = argv_;
    argv.push_back("--port");
    argv.push_back(std::to_string(port_));
    pid_ = StartProcess(argv, env_);
    if (pid_ < 0) return false;
    bool listening = WaitUntil(
        [&] {
          int status;
          if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return true;
          }
          return WaitForPort(port_, 0);
        },
        ScaledWaitMs(60000));
    if (listening && pid_ > 0) return true;
    Stop();
  }
  return false;
}

void LoopbackServerProcess::Stop() { EndProcess(pid_); }

std::string LoopbackServerProcess::host() const { return "127.0.0.1:" + std::to_string(port_); }

// ---- the program ----

TalvenorRun::TalvenorRun(TalvenorRunOptions options) : options_(std::move(options)) {}

TalvenorRun::~TalvenorRun() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  std::error_code ec;
  if (!root_.empty()) fs::remove_all(root_, ec);
  if (!runtime_.empty() && runtime_.rfind(root_, 0) != 0) fs::remove_all(runtime_, ec);
}

bool TalvenorRun::Restart() {
  if (pid_ > 0) KillForCpuMs();
  return Start();
}

bool TalvenorRun::Start() {
  // A second start (Restart) runs in the folders of the first.
  const bool again = !root_.empty();
  if (!again) root_ = MakeTempFolder(TempBase(), "talvenor-run");
  if (root_.empty()) return false;
  std::string home = root_ + "/home";
  std::error_code ec;
  for (const char* sub :
       {"/Documents", "/.local/share", "/.local/state", "/.config", "/.cache", "/tmp"})
    fs::create_directories(home + sub, ec);
  // The endpoint's socket lives directly in the user's own runtime folder.
  if (!again) {
    runtime_ = root_ + "/run";
    if (runtime_.size() + 1 + std::strlen(kSocketName) > kMaxSocketPath)
      runtime_ = MakeTempFolder("/tmp", "talvenor-run");
    else
      fs::create_directories(runtime_, ec);
  }
  if (runtime_.empty() || ::chmod(runtime_.c_str(), 0700) != 0) return false;
  socket_ = runtime_ + "/" + kSocketName;
  std::string folder = root_ + "/program";
  std::string programPath = folder + "/" + kProgramName;
  if (options_.installed) {
    // The installed program's settings stay as installed; the user's own
    // settings file names the run's service.
    programPath = options_.program;
    fs::create_directories(home + "/.config/talvenor", ec);
    std::ofstream(home + "/.config/talvenor/config.ini")
        << "[Service]\nApiHost=" << options_.serviceHost
        << "\nApiHostAllowList=" << options_.serviceHost << "\n";
  } else if (!again && !MakeProgramFolder(options_.program, folder, options_.serviceHost)) {
    return false;
  }

  std::vector<std::string> mine = {"HOME=" + home,
                                   "XDG_DOCUMENTS_DIR=" + home + "/Documents",
                                   "XDG_DATA_HOME=" + home + "/.local/share",
                                   "XDG_CONFIG_HOME=" + home + "/.config",
                                   "XDG_STATE_HOME=" + home + "/.local/state",
                                   "XDG_CACHE_HOME=" + home + "/.cache",
                                   "TMPDIR=" + home + "/tmp",
                                   "XDG_RUNTIME_DIR=" + runtime_,
                                   std::string("TALVENOR_AUTOMATION=") + kSocketName,
                                   "TALVENOR_DISPLAY=headless",
                                   "ZEPHAL_OPERATOR_LOGIN_HOST=" + options_.serviceHost,
                                   "ZEPHAL_OPERATOR_LIVE_HOST=" + options_.serviceHost,
                                   "TALVENOR_CA_FILE=" + options_.caFile};
  // The caller's entries replace ours of the same name (the child's getenv
  // would find the first of two).
  for (const auto& e : options_.env) {
    std::string name = e.substr(0, e.find('=') + 1);
    auto same = std::find_if(mine.begin(), mine.end(),
                             [&](const std::string& m) { return m.rfind(name, 0) == 0; });
    if (same != mine.end())
      *same = e;
    else
      mine.push_back(e);
  }
  // No desktop and no test switches reach the program from the caller.
  const std::vector<std::string> dropped = {
      "DISPLAY=", "WAYLAND_DISPLAY=", "TALVENOR_TEST_MODE=", "TALVENOR_SCREEN="};
  // Everything the child needs is made before the fork (the caller has threads).
  std::vector<std::string> argvText = {programPath};
  argvText.insert(argvText.end(), options_.args.begin(), options_.args.end());
  std::vector<char*> argv;
  for (auto& a : argvText) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& e : mine) envp.push_back(e.data());
  for (char** e = environ; *e; ++e) {
    std::string_view entry(*e);
    std::string_view name = entry.substr(0, entry.find('=') + 1);
    bool skip = false;
    for (const auto& m : mine) skip = skip || m.compare(0, name.size(), name) == 0;
    for (const auto& d : dropped) skip = skip || d == name;
    if (!skip) envp.push_back(*e);
  }
  envp.push_back(nullptr);
  std::string outPath = root_ + "/output.txt";
  int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  int devnull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (out < 0 || devnull < 0) return false;
  spawnedWallAt_ = std::chrono::system_clock::now();
  spawnedAt_ = std::chrono::steady_clock::now();
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(devnull, 0);
    ::dup2(out, 1);
    ::dup2(out, 2);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(out);
  ::close(devnull);
  return pid_ > 0;
}

namespace {

// The files under `root` in folders named `folder`, one after another in
// name order.
std::string FilesIn(const std::string& root, const char* folder) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(root, ec))
    if (e.is_regular_file() && e.path().parent_path().filename() == folder)
      files.push_back(e.path());
  std::sort(files.begin(), files.end());
  std::string text;
  for (const auto& f : files) text += ReadAll(f.string());
  return text;
}

}  // namespace

std::string TalvenorRun::LogText() const { return FilesIn(state(), "ZephalLog"); }

std::string TalvenorRun::WarningsText() const { return FilesIn(state(), "Warnings"); }

std::vector<LogLine> TalvenorRun::LogLines() const {
  std::vector<LogLine> lines;
  std::istringstream in(LogText());
  std::string line;
  while (std::getline(in, line)) {
    std::tm tm{};
    int ms = 0;
    if (line.size() > 24 &&
        std::sscanf(line.c_str(), "%d-%d-%d %d:%d:%d.%d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday,
                    &tm.tm_hour, &tm.tm_min, &tm.tm_sec, &ms) == 7) {
      tm.tm_year -= 1900;
      tm.tm_mon -= 1;
      tm.tm_isdst = -1;
      lines.push_back(LogLine{int64_t(std::mktime(&tm)) * 1000 + ms, line.substr(24)});
    } else if (!lines.empty()) {
      lines.back().text += "\n" + line;
    }
  }
  return lines;
}

std::string TalvenorRun::Output() const { return ReadAll(root_ + "/output.txt"); }

int TalvenorRun::Wait(int timeoutMs) {
  if (pid_ <= 0) return -1;
  int status = 0;
  bool ended = WaitUntil([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, timeoutMs);
  if (!ended) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return -1;
  }
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

double TalvenorRun::KillForCpuMs() {
  if (pid_ <= 0) return -1;
  ::kill(pid_, SIGKILL);
  int status = 0;
  rusage usage{};
  ::wait4(pid_, &status, 0, &usage);
  pid_ = -1;
  auto ms = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// ---- the endpoint's client ----

AutomationClient::~AutomationClient() {
  if (fd_ >= 0) ::close(fd_);
}

bool AutomationClient::Connect(const std::string& socketPath, int timeoutMs) {
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  if (socketPath.size() >= sizeof a.sun_path) return false;
  std::memcpy(a.sun_path, socketPath.c_str(), socketPath.size());
  return WaitUntil(
      [&] {
        if (fd_ >= 0) ::close(fd_);
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0) return false;
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return false;
        // A program that stops answering ends the request, not the caller.
        timeval tv{120, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        closed_ = false;  // a program started again
        return true;
      },
      timeoutMs, 1);
}

AutomationClient::Reply AutomationClient::Cmd(const std::string& cmd, Json::Value args) {
  args["cmd"] = cmd;
  args["id"] = ++id_;
  Json::StreamWriterBuilder b;
  b["indentation"] = "";
  b["emitUTF8"] = true;
  std::string line = Json::writeString(b, args) + "\n";
  if (fd_ < 0 || ::send(fd_, line.data(), line.size(), MSG_NOSIGNAL) != ssize_t(line.size())) {
    closed_ = true;
    Reply r;
    r.closed = true;
    return r;
  }
  Reply r = ReadReply();
  closed_ = closed_ || r.closed;
  return r;
}

AutomationClient::Reply AutomationClient::ReadReply() {
  Reply r;
  while (buf_.find('\n') == std::string::npos) {
    char b[65536];
    ssize_t n = ::recv(fd_, b, sizeof b, 0);
    if (n <= 0) {
      r.closed = true;
      return r;
    }
    buf_.append(b, size_t(n));
  }
  std::string line = buf_.substr(0, buf_.find('\n'));
  buf_.erase(0, line.size() + 1);
  Json::Value v;
  std::istringstream is(line);
  if (!Json::parseFromStream(Json::CharReaderBuilder(), is, &v, nullptr)) {
    r.error = "unreadable reply";
    return r;
  }
  r.ok = v["ok"].asBool();
  r.result = v["result"];
  r.error = v["error"].asString();
  return r;
}

bool AutomationClient::Until(const std::function<bool()>& pred, int timeoutMs, int pollMs) {
  bool met = false;
  WaitUntil(
      [&] {
        met = pred();
        return met || closed_;
      },
      timeoutMs, pollMs);
  return met;
}

Json::Value AutomationClient::Windows() {
  Reply r = Cmd("list_windows");
  return r.ok ? r.result : Json::Value(Json::arrayValue);
}

Json::Value AutomationClient::Find(const std::function<bool(const Json::Value&)>& pred) {
  for (const auto& w : Windows())
    if (pred(w)) return w;
  return Json::Value();
}

Json::Value AutomationClient::FindControl(int id, Json::UInt64 top) {
  // list_windows gives each top-level window followed by its descendants.
  Json::UInt64 currentTop = 0;
  for (const auto& w : Windows()) {
    if (w["parent"].asUInt64() == 0) currentTop = w["hwnd"].asUInt64();
    if ((top == 0 || currentTop == top) && w["id"].asInt() == id && w["visible"].asBool()) return w;
  }
  return Json::Value();
}

Json::Value AutomationClient::WaitForControl(int id, Json::UInt64 top, const std::string& title,
                                             int timeoutMs) {
  Json::Value found;
  Until(
      [&] {
        found = FindControl(id, top);
        return found.isObject() && found["title"].asString() == title;
      },
      timeoutMs);
  return found.isObject() && found["title"].asString() == title ? found : Json::Value();
}

std::string AutomationClient::Masked(const std::string& text) {
  size_t chars = 0;
  for (unsigned char c : text) chars += (c & 0xC0) != 0x80;
  return std::string(chars, '*');
}

bool AutomationClient::TypeInto(int id, Json::UInt64 top, const std::string& text, int timeoutMs) {
  Json::Value edit = FindControl(id, top);
  if (!edit.isObject()) return false;
  // A field that has the keys already (the first field of a page) gets no
  // new focus from the click.
  const bool hadFocus = edit["focused"].asBool();
  Json::UInt64 mark = Mark();
  if (!Click(edit, 20, 10) ||
      (!hadFocus && !WaitLogged(edit, "WM_SETFOCUS", mark, timeoutMs)) || !Type(text))
    return false;
  const std::string masked = Masked(text);
  auto holds = [&](const Json::Value& w) {
    return w.isObject() && (w["title"].asString() == text || w["title"].asString() == masked);
  };
  return Until([&] { return holds(FindControl(id, top)); }, timeoutMs);
}

bool AutomationClient::Click(const Json::Value& window, int x, int y) {
  Json::Value a(Json::objectValue);
  a["hwnd"] = window["hwnd"];
  a["x"] = x;
  a["y"] = y;
  return Cmd("click", a).ok;
}

bool AutomationClient::ClickToEnd(const Json::Value& window, int x, int y) {
  return Click(window, x, y) || closed_;
}

bool AutomationClient::Type(const std::string& text) {
  Json::Value a(Json::objectValue);
  a["text"] = text;
  return Cmd("type", a).ok;
}

bool AutomationClient::Key(const std::string& name) {
  Json::Value a(Json::objectValue);
  a["name"] = name;
  return Cmd("key", a).ok;
}

Json::UInt64 AutomationClient::Mark() {
  Json::Value req(Json::objectValue);
  req["since"] = 0;
  req["max"] = 10000;
  for (;;) {
    Reply log = Cmd("message_log", req);
    if (!log.ok || log.result.empty()) return req["since"].asUInt64();
    req["since"] = log.result[log.result.size() - 1]["seq"];
  }
}

bool AutomationClient::WaitLogged(const Json::Value& window, const std::string& name,
                                  Json::UInt64 since, int timeoutMs) {
  Json::Value req(Json::objectValue);
  req["hwnd"] = window["hwnd"];
  req["since"] = since;
  req["max"] = 10000;
  return Until(
      [&] {
        for (const auto& m : Cmd("message_log", req).result) {
          if (m["name"].asString() == name) return true;
          req["since"] = m["seq"];
        }
        return false;
      },
      timeoutMs);
}

Json::Value AutomationClient::WaitFirstPaint(Json::UInt64 top, Json::UInt64 since, int timeoutMs) {
  // Each window's first WM_PAINT after `since`, read again until the log
  // states that its handling returned ("doneTime").
  std::map<Json::UInt64, Json::Value> first;
  Json::Value req(Json::objectValue);
  req["since"] = since;
  req["max"] = 10000;
  auto done = [&](Json::UInt64 hwnd) {
    auto it = first.find(hwnd);
    return it != first.end() && it->second.isMember("doneTime");
  };
  // The visible windows of `top` in a listing (a top-level window comes
  // before those inside it).
  auto visibleOfTop = [top](const Json::Value& list) {
    std::vector<Json::UInt64> out;
    bool inside = false;
    for (const auto& w : list) {
      if (w["parent"].asUInt64() == 0) inside = w["hwnd"].asUInt64() == top;
      if (inside && w["visible"].asBool()) out.push_back(w["hwnd"].asUInt64());
    }
    return out;
  };
  // Those whose first paint has not returned yet; -1 when none is visible.
  auto unpainted = [&](const Json::Value& list) {
    std::vector<Json::UInt64> shown = visibleOfTop(list);
    if (shown.empty()) return -1;
    return int(std::count_if(shown.begin(), shown.end(), [&](Json::UInt64 h) { return !done(h); }));
  };
  auto readLog = [&] {
    // The entries that came since the last read.
    for (const auto& m : Cmd("message_log", req).result) {
      req["since"] = m["seq"];
      if (m["name"].asString() == "WM_PAINT") first.emplace(m["hwnd"].asUInt64(), m);
    }
    // A first paint still running gains its end in its own entry: that entry
    // alone is read again. (Reading again everything after it would have the
    // program describe thousands of entries a millisecond while the frame is
    // being built, holding up the very thread being measured.)
    for (auto& [hwnd, m] : first) {
      if (m.isMember("doneTime")) continue;
      Json::Value one(Json::objectValue);
      one["since"] = m["seq"].asUInt64() - 1;
      one["hwnd"] = hwnd;
      one["max"] = 1;
      const Json::Value again = Cmd("message_log", one).result;
      if (again.size() == 1 && again[0]["seq"] == m["seq"]) m = again[0];
    }
  };
  // Listing every window costs the program's window manager far more than
  // reading the log: the list is read again only once each window of the
  // last one has painted (or, in case one went without painting, after a
  // while).
  Json::Value windows;
  auto listedAt = std::chrono::steady_clock::now();
  auto allPainted = [&] {
    readLog();
    if (!windows.isNull() && unpainted(windows) > 0 &&
        std::chrono::steady_clock::now() - listedAt < std::chrono::milliseconds(100))
      return false;
    windows = Windows();
    listedAt = std::chrono::steady_clock::now();
    return unpainted(windows) == 0;
  };
  // The end is the log's own time stamp, so a slower poll loses no precision;
  // polling every millisecond had the endpoint thread use as much CPU as the
  // GUI thread being measured.
  if (!Until(allPainted, timeoutMs, kTimedPollMs)) return Json::Value();
  // The end: the paint of the last listing's windows that returned last
  // (the later entry of two in the same millisecond).
  const Json::Value* last = nullptr;
  for (Json::UInt64 hwnd : visibleOfTop(windows)) {
    const Json::Value& m = first[hwnd];
    if (!last || int32_t(m["doneTime"].asUInt() - (*last)["doneTime"].asUInt()) > 0 ||
        (m["doneTime"] == (*last)["doneTime"] && m["seq"].asUInt64() > (*last)["seq"].asUInt64()))
      last = &m;
  }
  Json::Value end = *last;
  end["time"] = end["doneTime"];
  end["threadCpuUs"] = end["doneThreadCpuUs"];
  end["threadFaults"] = end["doneThreadFaults"];
  return end;
}

Json::Value AutomationClient::WaitPainted(const std::string& title, const std::string& notClass,
                                          Json::UInt64 since, int timeoutMs) {
  Json::Value req(Json::objectValue);
  req["title"] = title;
  if (!notClass.empty()) req["not_class"] = notClass;
  req["since"] = since;
  req["timeout_ms"] = std::min(timeoutMs, 60000);
  Reply r = Cmd("wait_painted", req);
  return r.ok ? r.result : Json::Value();
}

Json::Value AutomationClient::WaitEntry(Json::UInt64 since,
                                        const std::function<bool(const Json::Value&)>& pred,
                                        int timeoutMs) {
  Json::Value req(Json::objectValue), found;
  req["since"] = since;
  req["max"] = 10000;
  Until(
      [&] {
        for (const auto& m : Cmd("message_log", req).result) {
          if (pred(m)) {
            found = m;
            return true;
          }
          req["since"] = m["seq"];
        }
        return false;
      },
      timeoutMs, kTimedPollMs);
  return found;
}

std::vector<uint8_t> AutomationClient::Snapshot() {
  Reply r = Cmd("snapshot");
  if (!r.ok) return {};
  std::string png = Base64Decode(r.result["png"].asString());
  return std::vector<uint8_t>(png.begin(), png.end());
}

std::vector<uint8_t> AutomationClient::SteadySnapshot(int tries) {
  std::vector<uint8_t> last = Snapshot();
  for (int i = 1; i < tries; ++i) {
    std::vector<uint8_t> next = Snapshot();
    if (next == last) break;
    last = std::move(next);
  }
  return last;
}

}  // namespace testsupport
