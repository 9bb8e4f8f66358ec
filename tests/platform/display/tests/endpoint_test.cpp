// The automation endpoint against a program on the layer run as a real
// process (headless, test mode), over its socket as a client would.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <json/json.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "automation.h"
#include "display_internal.h"
#include "winbase/clock.h"
#include "winbase/process.h"
#include "winui/controls.h"
#include "winui/test.h"

namespace {

namespace fs = std::filesystem;

struct Reply {
  bool ok = false;
  Json::Value result;
  std::string error;
  bool closed = false;  // the endpoint ended the connection
};

class Program {
 public:
  // Starts the fixture with `env` added; returns once it is ready.
  explicit Program(const std::vector<std::string>& env) {
    int in[2], out[2];
    EXPECT_EQ(pipe2(in, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
    std::string exe = winbase::ProgramFolder() + "/automation_fixture";
    std::vector<std::string> vars = env;
    vars.push_back("TALVENOR_DISPLAY=headless");
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      for (auto& v : vars) putenv(v.data());
      execl(exe.c_str(), exe.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    stdin_ = in[1];
    char buf[6] = {};
    ready_ = read(out[0], buf, 6) == 6 && std::string(buf, 6) == "ready\n";
    close(out[0]);
  }
  ~Program() {
    close(stdin_);  // the fixture ends when its input closes
    int status = 0;
    waitpid(pid_, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  bool ready() const { return ready_; }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  bool ready_ = false;
};

class Client {
 public:
  explicit Client(const std::string& path) {
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  ~Client() { close(fd_); }
  bool connected() const { return connected_; }

  Reply SendLine(const std::string& line) {
    if (!PostLine(line)) return Reply{false, {}, {}, true};
    return ReadReply();
  }
  Reply Send(const Json::Value& req) { return SendLine(Line(req)); }
  // Sends a request without waiting for its reply.
  bool PostLine(const std::string& line) {
    std::string s = line + "\n";
    return send(fd_, s.data(), s.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(s.size());
  }
  bool Post(const std::string& cmd, Json::Value args) {
    args["cmd"] = cmd;
    args["id"] = ++id_;
    return PostLine(Line(args));
  }
  // A whole reply line has arrived (nothing is waited for).
  bool ReplyArrived() {
    char b[65536];
    ssize_t n;
    while ((n = recv(fd_, b, sizeof b, MSG_DONTWAIT)) > 0) buf_.append(b, static_cast<size_t>(n));
    return buf_.find('\n') != std::string::npos || n == 0;
  }
  // The reply of a request posted earlier.
  Reply Read() { return ReadReply(); }
  int fd() const { return fd_; }
  static std::string Line(const Json::Value& req) {
    Json::StreamWriterBuilder b;
    b["indentation"] = "";
    b["emitUTF8"] = true;
    return Json::writeString(b, req);
  }
  // The newest entry of the message log so far.
  Json::UInt64 Mark() {
    Json::Value req(Json::objectValue);
    req["since"] = 0;
    req["max"] = 10000;
    for (;;) {
      Reply log = Cmd("message_log", req);
      if (!log.ok || log.result.empty()) return req["since"].asUInt64();
      req["since"] = log.result[log.result.size() - 1]["seq"];
    }
  }
  // Waits until the message log shows `name` for the window (with the low
  // word of wParam when given); the program runs on its own.
  bool Logged(const Json::Value& hwnd, const std::string& name, int wParamLow = -1,
              Json::UInt64 since = 0) {
    Json::Value req(Json::objectValue);
    req["hwnd"] = hwnd;
    req["since"] = since;
    for (int i = 0; i < 1000; ++i) {
      Reply log = Cmd("message_log", req);
      for (const auto& m : log.result) {
        if (m["name"].asString() == name &&
            (wParamLow < 0 || static_cast<int>(m["wParam"].asUInt64() & 0xFFFF) == wParamLow))
          return true;
        req["since"] = m["seq"];
      }
      usleep(10000);
    }
    return false;
  }
  Reply Cmd(const std::string& cmd, Json::Value args = Json::Value(Json::objectValue)) {
    args["cmd"] = cmd;
    args["id"] = ++id_;
    Reply r = Send(args);
    if (!r.closed) {
      EXPECT_EQ(lastId_, id_);
    }
    return r;
  }

 private:
  Reply ReadReply() {
    Reply r;
    while (buf_.find('\n') == std::string::npos) {
      char b[65536];
      ssize_t n = recv(fd_, b, sizeof b, 0);
      if (n <= 0) return r.closed = true, r;
      buf_.append(b, static_cast<size_t>(n));
    }
    std::string line = buf_.substr(0, buf_.find('\n'));
    buf_.erase(0, line.size() + 1);
    Json::Value v;
    std::istringstream is(line);
    EXPECT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), is, &v, nullptr)) << line;
    r.ok = v["ok"].asBool();
    r.result = v["result"];
    r.error = v["error"].asString();
    lastId_ = v["id"].isInt() ? v["id"].asInt() : -1;
    return r;
  }
  int fd_ = -1;
  bool connected_ = false;
  std::string buf_;
  int id_ = 0;
  int lastId_ = 0;
};

class Endpoint : public ::testing::Test {
 protected:
  void SetUp() override {
    runtime_ = fs::path(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") /
               ("endpoint-" + std::to_string(getpid()));
    fs::remove_all(runtime_);
    fs::create_directories(runtime_);
    chmod(runtime_.c_str(), 0700);
    socket_ = (runtime_ / "talvenor.sock").string();
  }
  void TearDown() override { fs::remove_all(runtime_); }

  std::unique_ptr<Program> Start(bool testMode = true, const std::string& name = "talvenor.sock") {
    std::vector<std::string> env{"XDG_RUNTIME_DIR=" + runtime_.string(),
                                 "TALVENOR_AUTOMATION=" + name};
    if (testMode) env.push_back("TALVENOR_TEST_MODE=1");
    auto p = std::make_unique<Program>(env);
    EXPECT_TRUE(p->ready());
    return p;
  }

  static Json::Value Find(const Json::Value& list, const std::string& cls) {
    for (const auto& w : list)
      if (w["class"].asString() == cls) return w;
    return Json::Value();
  }

  fs::path runtime_;
  std::string socket_;
};

TEST_F(Endpoint, CommandsDriveTheProgram) {
  auto program = Start();
  struct stat st;
  ASSERT_EQ(stat(socket_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  Client c(socket_);
  ASSERT_TRUE(c.connected());

  Reply all = c.Cmd("list_windows");
  ASSERT_TRUE(all.ok) << all.error;
  Json::Value main = Find(all.result, "FixtureMain"), button = Find(all.result, "BUTTON"),
              edit = Find(all.result, "EDIT");
  ASSERT_TRUE(main.isObject() && button.isObject() && edit.isObject());
  EXPECT_EQ(main["title"].asString(), "Fixture");
  EXPECT_EQ(button["parent"], main["hwnd"]);
  EXPECT_EQ(button["id"].asInt(), 1001);
  EXPECT_TRUE(main["visible"].asBool());
  Json::Value tops(Json::objectValue);
  tops["top"] = true;
  EXPECT_FALSE(Find(c.Cmd("list_windows", tops).result, "BUTTON").isObject());

  // A click on the button reaches its parent as a command.
  Json::Value click(Json::objectValue);
  click["hwnd"] = button["hwnd"];
  click["x"] = 5;
  click["y"] = 5;
  ASSERT_TRUE(c.Cmd("click", click).ok);
  EXPECT_TRUE(c.Logged(main["hwnd"], "WM_COMMAND", 1001));

  // A drag presses at its first point, moves with the button down and
  // releases at its last, in the window's client coordinates.
  {
    Json::Value drag(Json::objectValue);
    drag["hwnd"] = main["hwnd"];
    for (auto [x, y] : {std::pair{150, 150}, {200, 180}, {260, 220}}) {
      Json::Value p(Json::arrayValue);
      p.append(x);
      p.append(y);
      drag["points"].append(p);
    }
    Json::UInt64 since = c.Mark();
    ASSERT_TRUE(c.Cmd("drag", drag).ok);
    ASSERT_TRUE(c.Logged(main["hwnd"], "WM_LBUTTONUP", -1, since));
    Json::Value req(Json::objectValue);
    req["hwnd"] = main["hwnd"];
    req["since"] = since;
    std::vector<std::string> seen;
    for (const auto& m : c.Cmd("message_log", req).result) {
      const std::string name = m["name"].asString();
      const unsigned lp = static_cast<unsigned>(m["lParam"].asInt64());
      const bool held = m["wParam"].asUInt64() & MK_LBUTTON;
      if (name == "WM_LBUTTONDOWN" || name == "WM_LBUTTONUP" || (name == "WM_MOUSEMOVE" && held))
        seen.push_back(name + " " + std::to_string(lp & 0xFFFF) + "," + std::to_string(lp >> 16));
    }
    ASSERT_GE(seen.size(), 3u);
    EXPECT_EQ(seen.front(), "WM_LBUTTONDOWN 150,150");
    EXPECT_EQ(seen[seen.size() - 2], "WM_MOUSEMOVE 260,220");
    EXPECT_EQ(seen.back(), "WM_LBUTTONUP 260,220");
  }

  // Typing reaches the edit that has the focus; Ctrl+A, Ctrl+C copy it out.
  click["hwnd"] = edit["hwnd"];
  Json::UInt64 before = c.Mark();
  ASSERT_TRUE(c.Cmd("click", click).ok);
  ASSERT_TRUE(c.Logged(edit["hwnd"], "WM_SETFOCUS", -1, before));
  Json::Value type(Json::objectValue);
  type["text"] = "你好 typed";
  ASSERT_TRUE(c.Cmd("type", type).ok);
  Json::Value wait(Json::objectValue);
  wait["class"] = "EDIT";
  wait["title"] = "你好 typed";
  wait["timeout_ms"] = 10000;
  EXPECT_TRUE(c.Cmd("wait_for", wait).ok);
  for (const char* k : {"A", "C"}) {
    Json::Value key(Json::objectValue);
    key["name"] = k;
    key["mods"].append("ctrl");
    ASSERT_TRUE(c.Cmd("key", key).ok);
  }
  ASSERT_TRUE(c.Logged(edit["hwnd"], "WM_COPY"));
  Reply clip = c.Cmd("clipboard");
  EXPECT_EQ(clip.result["text"].asString(), "你好 typed");
  EXPECT_EQ(clip.result["formats"].size(), 2u);

  // The timer opens a window two seconds in, on the program's virtual clock.
  Json::Value late(Json::objectValue);
  late["class"] = "LateWindow";
  late["timeout_ms"] = 50;
  Reply early = c.Cmd("wait_for", late);
  EXPECT_FALSE(early.ok);
  EXPECT_EQ(early.error, "timeout");
  Json::Value advance(Json::objectValue);
  advance["ms"] = 2000;
  ASSERT_TRUE(c.Cmd("advance_clock", advance).ok);
  late["timeout_ms"] = 10000;
  late["visible"] = true;  // shown: created to the end
  Reply seen = c.Cmd("wait_for", late);
  ASSERT_TRUE(seen.ok) << seen.error;
  EXPECT_EQ(seen.result["title"].asString(), "Late");

  Json::Value snap(Json::objectValue);
  snap["hwnd"] = main["hwnd"];
  Reply shot = c.Cmd("snapshot", snap);
  ASSERT_TRUE(shot.ok) << shot.error;
  EXPECT_EQ(shot.result["width"].asInt(), 400);
  EXPECT_EQ(shot.result["height"].asInt(), 300);
  std::string b64 = shot.result["png"].asString(), png;
  auto val = [](char ch) -> int {
    const std::string k = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    return static_cast<int>(k.find(ch));
  };
  for (size_t i = 0; i + 3 < b64.size(); i += 4) {
    uint32_t n = (val(b64[i]) << 18) | (val(b64[i + 1]) << 12);
    png += static_cast<char>(n >> 16);
    if (b64[i + 2] != '=') png += static_cast<char>(((n | val(b64[i + 2]) << 6) >> 8) & 0xFF);
    if (b64[i + 3] != '=')
      png += static_cast<char>((val(b64[i + 2]) << 6 | val(b64[i + 3])) & 0xFF);
  }
  std::string file = (runtime_ / "shot.png").string();
  std::ofstream(file, std::ios::binary) << png;
  test::Image img;
  ASSERT_TRUE(test::LoadPng(file, &img));
  EXPECT_EQ(img.width, 400);
  EXPECT_EQ(img.height, 300);
  EXPECT_TRUE(c.Cmd("snapshot").result["width"].asInt() > 400);  // the whole screen
}

TEST_F(Endpoint, ListsWhatTheProgramAskedOfTheDesktop) {
  auto program = Start();
  Client c(socket_);
  Reply opens = c.Cmd("shell_opens");
  ASSERT_TRUE(opens.ok) << opens.error;
  ASSERT_EQ(opens.result.size(), 1u);
  EXPECT_EQ(opens.result[0]["file"].asString(), "https://example.com/room?id=7");
  EXPECT_TRUE(opens.result[0]["allowed"].asBool());
  Reply spawned = c.Cmd("spawned");
  ASSERT_TRUE(spawned.ok) << spawned.error;
  ASSERT_EQ(spawned.result.size(), 1u);
  EXPECT_EQ(spawned.result[0]["application"].asString(), "/bin/true");
  EXPECT_EQ(spawned.result[0]["arguments"][1].asString(), "--from-fixture");
  EXPECT_EQ(spawned.result[0]["processId"].asUInt(), 0u);  // recorded, not started

  // A registered timer runs on request; one nobody set is refused.
  Json::Value top(Json::objectValue);
  top["top"] = true;
  Json::Value main = Find(c.Cmd("list_windows", top).result, "FixtureMain");
  Json::Value fire(Json::objectValue);
  fire["hwnd"] = main["hwnd"];
  fire["timer"] = 8;
  Reply unknown = c.Cmd("fire_timer", fire);
  EXPECT_FALSE(unknown.ok);
  EXPECT_EQ(unknown.error, "no such timer");
  fire["timer"] = 7;
  ASSERT_TRUE(c.Cmd("fire_timer", fire).ok);
  Json::Value late(Json::objectValue);
  late["class"] = "LateWindow";
  late["timeout_ms"] = 10000;
  EXPECT_TRUE(c.Cmd("wait_for", late).ok);
}

TEST_F(Endpoint, RefusesWhatItDoesNotKnow) {
  auto program = Start(false);
  Client c(socket_);
  ASSERT_TRUE(c.connected());
  struct Case {
    std::string line;
    std::string error;
  };
  const Case cases[] = {
      {"{\"cmd\":", "invalid JSON"},
      // Nested deeper than the reader goes: refused, not the end of the program.
      {std::string(65, '[') + std::string(65, ']'), "invalid JSON"},
      {"{\"cmd\":\"list_windows\",\"x\":" + std::string(64, '[') + std::string(64, ']') + "}",
       "invalid JSON"},
      {[] {
         std::string deep;
         for (int i = 0; i < 65; ++i) deep += "{\"a\":";
         return deep + "1" + std::string(65, '}');
       }(),
       "invalid JSON"},
      {"[1,2]", "a request is a JSON object"},
      {"{\"id\":1}", "cmd must be a string"},
      {"{\"id\":1,\"cmd\":\"format_disk\"}", "unknown command"},
      {"{\"id\":1,\"cmd\":\"click\",\"x\":\"1\",\"y\":2}",
       "x must be an integer from -65536 to 65536"},
      {"{\"id\":1,\"cmd\":\"click\",\"hwnd\":\"12\",\"x\":1,\"y\":2}",
       "hwnd must be a window number"},
      {"{\"id\":1,\"cmd\":\"click\",\"hwnd\":12345,\"x\":1,\"y\":2}", "no such window"},
      {"{\"id\":1,\"cmd\":\"drag\",\"points\":[[1,2]]}",
       "points is a list of 2 to 256 [x, y] pairs"},
      {"{\"id\":1,\"cmd\":\"drag\",\"points\":[[1,2],[3,\"4\"]]}",
       "points is a list of 2 to 256 [x, y] pairs"},
      {"{\"id\":1,\"cmd\":\"type\",\"text\":5}", "text must be a string"},
      {"{\"id\":1,\"cmd\":\"key\",\"name\":\"Hyper\"}", "unknown key name"},
      {"{\"id\":1,\"cmd\":\"key\",\"vk\":13,\"mods\":[\"meta\"]}", "mods are shift, ctrl or alt"},
      {"{\"id\":1,\"cmd\":\"list_windows\",\"top\":1}", "top must be a boolean"},
      {"{\"id\":1,\"cmd\":\"wait_for\",\"timeout_ms\":60001}",
       "timeout_ms must be an integer from 0 to 60000"},
      {"{\"id\":1,\"cmd\":\"advance_clock\",\"ms\":10}", "advance_clock needs test mode"},
      {"{\"id\":1,\"cmd\":\"fire_timer\",\"hwnd\":1,\"timer\":7}", "fire_timer needs test mode"},
      {"{\"id\":1,\"cmd\":\"message_log\",\"max\":0}", "max must be an integer from 1 to 10000"},
  };
  for (const auto& k : cases) {
    Reply r = c.SendLine(k.line);
    ASSERT_FALSE(r.closed) << k.line;
    EXPECT_FALSE(r.ok) << k.line;
    EXPECT_EQ(r.error, k.error) << k.line;
  }
  // A line past the bound ends the connection; the endpoint still serves others.
  Reply huge = c.SendLine("{\"cmd\":\"type\",\"text\":\"" + std::string(70 * 1024, 'x') + "\"}");
  EXPECT_TRUE(huge.closed);
  Client again(socket_);
  EXPECT_TRUE(again.Cmd("clipboard").ok);
}

TEST_F(Endpoint, StaysOffOutsideAPrivateRuntimeFolder) {
  chmod(runtime_.c_str(), 0755);
  {
    auto program = Start();
    EXPECT_FALSE(fs::exists(socket_));
  }
  chmod(runtime_.c_str(), 0700);
  fs::path other = runtime_ / "elsewhere";
  fs::create_directories(other);
  for (std::string name :
       {(other / "x.sock").string(), std::string("../x.sock"), std::string("/tmp/x.sock")}) {
    auto program = Start(true, name);
    EXPECT_FALSE(fs::exists(other / "x.sock")) << name;
    EXPECT_FALSE(fs::exists(runtime_.parent_path() / "x.sock")) << name;
  }
  // A socket left by an earlier run, with nobody listening, is replaced.
  {
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s", socket_.c_str());
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    close(fd);
    auto program = Start();
    Client c(socket_);
    EXPECT_TRUE(c.Cmd("clipboard").ok);
  }
  EXPECT_FALSE(fs::exists(socket_));  // removed at exit
  // Something that is not our socket is never replaced.
  { std::ofstream(socket_) << "not a socket"; }
  {
    auto program = Start();
    EXPECT_FALSE(Client(socket_).connected());
  }
  EXPECT_TRUE(fs::is_regular_file(socket_));
}

TEST_F(Endpoint, AnotherUserIsTurnedAway) {
  if (getuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  auto program = Start();
  // Even with the folder opened up, a client of another uid gets no answer.
  chmod(runtime_.c_str(), 0755);
  chmod(socket_.c_str(), 0666);
  pid_t child = fork();
  if (child == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    Client c(socket_);
    if (!c.connected()) _exit(0);
    Reply r = c.SendLine("{\"id\":1,\"cmd\":\"clipboard\"}");
    _exit(r.closed ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  chmod(runtime_.c_str(), 0700);
}

// The endpoint started in this process, on windows of the test's own thread,
// which pumps only when the test says so.
class EndpointHere : public Endpoint {
 protected:
  void SetUp() override {
    Endpoint::SetUp();
    test::Init();
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    if (old) savedRuntime_ = old;
    hadRuntime_ = old != nullptr;
    setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
  }
  void TearDown() override {
    winui::display::StopEndpoint();
    if (hadRuntime_)
      setenv("XDG_RUNTIME_DIR", savedRuntime_.c_str(), 1);
    else
      unsetenv("XDG_RUNTIME_DIR");
    test::Init();
    Endpoint::TearDown();
  }
  void StartHere(const winui::display::EndpointLimits& limits = {}) {
    ASSERT_TRUE(winui::display::StartEndpoint("talvenor.sock", true, limits));
  }
  // Posts a request and pumps this thread until its reply is there.
  static Reply Pumped(Client& c, const std::string& cmd, const Json::Value& args) {
    if (!c.Post(cmd, args)) return Reply{false, {}, {}, true};
    EXPECT_TRUE(test::PumpUntil([&] { return c.ReplyArrived(); }, 60000)) << cmd;
    return c.Read();
  }
  // Waits (up to a minute) until the endpoint has closed the connection.
  static bool ClosedByEndpoint(int fd) {
    pollfd p{fd, POLLRDHUP, 0};
    return poll(&p, 1, 60000) == 1 && (p.revents & (POLLRDHUP | POLLHUP));
  }

  std::string savedRuntime_;
  bool hadRuntime_ = false;
};

std::wstring TextOf(HWND h) {
  wchar_t buf[128] = {};
  GetWindowTextW(h, buf, 128);
  return buf;
}

// Input commands answer once the program has taken the input, and keys go to
// the focus as it is then: a client clicks a field and types at once, with
// no pause and no look at the message log. Keys typed into a password field
// stay out of the message log, and its text out of every reply.
TEST_F(EndpointHere, ClickThenTypeAtOnceFillsTheClickedField) {
  HWND top = CreateWindowExW(0, L"STATIC", L"Form", WS_POPUP | WS_VISIBLE, 100, 100, 300, 200,
                             nullptr, nullptr, nullptr, nullptr);
  auto field = [&](int y, DWORD style) {
    return CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE | style, 10, y, 200, 24, top,
                           nullptr, nullptr, nullptr);
  };
  HWND name = field(10, 0), password = field(50, ES_PASSWORD);
  SetActiveWindow(top);
  SetFocus(password);
  test::RunUntilIdle();
  StartHere();
  Client a(socket_), b(socket_);
  ASSERT_TRUE(a.connected() && b.connected());

  auto at = [](HWND h) {
    Json::Value click(Json::objectValue);
    click["hwnd"] = static_cast<Json::UInt64>(reinterpret_cast<uintptr_t>(h));
    click["x"] = 5;
    click["y"] = 5;
    return click;
  };
  // The click is not answered while this thread has not taken it. (Once b is
  // answered, the endpoint has handled a's earlier request too.)
  ASSERT_TRUE(a.Post("click", at(name)));
  ASSERT_TRUE(b.Cmd("list_windows").ok);
  EXPECT_FALSE(a.ReplyArrived());
  EXPECT_TRUE(test::PumpUntil([&] { return a.ReplyArrived(); }, 60000));
  ASSERT_TRUE(a.Read().ok);

  Json::Value text(Json::objectValue);
  text["text"] = "demo";
  ASSERT_TRUE(Pumped(a, "type", text).ok);
  ASSERT_TRUE(Pumped(a, "click", at(password)).ok);
  text["text"] = "secret!";
  ASSERT_TRUE(Pumped(a, "type", text).ok);
  Json::Value back(Json::objectValue);
  back["name"] = "backspace";
  ASSERT_TRUE(Pumped(a, "key", back).ok);
  test::RunUntilIdle();
  EXPECT_EQ(TextOf(name), L"demo");
  EXPECT_EQ(TextOf(password), L"secret");

  // The log shows the name's characters, and none of the password's keys.
  Json::Value all(Json::objectValue);
  all["max"] = 10000;
  std::string nameChars;
  for (const auto& m : a.Cmd("message_log", all).result) {
    std::string what = m["name"].asString();
    if (m["hwnd"].asUInt64() == reinterpret_cast<uintptr_t>(name) && what == "WM_CHAR")
      nameChars += static_cast<char>(m["wParam"].asUInt64());
    if (m["hwnd"].asUInt64() == reinterpret_cast<uintptr_t>(password)) {
      UINT msg = m["msg"].asUInt();
      EXPECT_FALSE((msg >= WM_KEYFIRST && msg <= WM_KEYLAST) || msg == WM_GETDLGCODE) << what;
    }
  }
  EXPECT_EQ(nameChars, "demo");

  // Nor does any text query show what the password field holds: the window
  // list gives its length in asterisks, and a wait for its text finds nothing.
  bool listed = false;
  for (const auto& w : a.Cmd("list_windows").result) {
    EXPECT_EQ(w["title"].asString().find("secret"), std::string::npos) << w["title"];
    if (w["hwnd"].asUInt64() != reinterpret_cast<uintptr_t>(password)) continue;
    listed = true;
    EXPECT_EQ(w["title"].asString(), "******");
  }
  EXPECT_TRUE(listed);
  Json::Value guess(Json::objectValue);
  guess["class"] = "EDIT";
  guess["timeout_ms"] = 0;
  for (const char* title : {"secret", "demo", "******"}) {
    guess["title"] = title;
    Reply r = a.Cmd("wait_for", guess);
    EXPECT_EQ(r.ok, std::string(title) != "secret") << title;
    if (r.ok) {
      EXPECT_EQ(r.result["title"].asString(), title);
    }
  }
}

// A logged WM_PAINT states when its handling returned, on the same tick
// count: here a paint takes 10 ms of the virtual clock, paints its child
// (5 ms, nested) and takes 20 ms more. Other entries state no end.
LRESULT TimedPaintProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg != WM_PAINT) return DefWindowProcW(h, msg, wp, lp);
  PAINTSTRUCT ps;
  BeginPaint(h, &ps);
  HWND child = GetWindow(h, GW_CHILD);
  winbase::Clock::Advance(child ? 10 : 5);
  if (child) {
    InvalidateRect(child, nullptr, FALSE);
    UpdateWindow(child);
    winbase::Clock::Advance(20);
  }
  EndPaint(h, &ps);
  return 0;
}

TEST_F(EndpointHere, APaintStatesWhenItsHandlingReturned) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = TimedPaintProc;
  wc.lpszClassName = L"TimedPaint";
  RegisterClassW(&wc);
  HWND top = CreateWindowExW(0, L"TimedPaint", L"", WS_POPUP | WS_VISIBLE, 0, 0, 200, 100,
                             nullptr, nullptr, nullptr, nullptr);
  HWND child = CreateWindowExW(0, L"TimedPaint", L"", WS_CHILD | WS_VISIBLE, 10, 10, 50, 50, top,
                               nullptr, nullptr, nullptr);
  test::RunUntilIdle();
  StartHere();
  Client c(socket_);
  ASSERT_TRUE(c.connected());
  const Json::UInt64 since = c.Mark();
  const uint32_t start = GetTickCount();
  InvalidateRect(top, nullptr, FALSE);
  UpdateWindow(top);
  Json::Value req(Json::objectValue);
  req["since"] = since;
  std::map<HWND, Json::Value> paints;
  for (const auto& m : c.Cmd("message_log", req).result) {
    HWND h = reinterpret_cast<HWND>(static_cast<uintptr_t>(m["hwnd"].asUInt64()));
    if (m["name"].asString() == "WM_PAINT")
      EXPECT_TRUE(paints.emplace(h, m).second) << "one paint each";
    else
      EXPECT_FALSE(m.isMember("doneTime")) << m["name"].asString();
  }
  ASSERT_EQ(paints.size(), 2u);
  struct Case {
    HWND hwnd;
    uint32_t begins, ends;  // after `start`
  } cases[] = {{top, 0, 35}, {child, 10, 15}};
  for (const auto& k : cases) {
    const Json::Value& m = paints[k.hwnd];
    EXPECT_EQ(m["time"].asUInt() - start, k.begins);
    ASSERT_TRUE(m.isMember("doneTime"));
    ASSERT_TRUE(m.isMember("threadCpuUs"));
    EXPECT_EQ(m["doneTime"].asUInt() - start, k.ends);
    EXPECT_GE(m["doneThreadCpuUs"].asUInt64(), m["threadCpuUs"].asUInt64());
    EXPECT_GE(m["doneThreadFaults"].asUInt64(), m["threadFaults"].asUInt64());
  }
  DestroyWindow(top);
}

// A client waits for a window's first paints without asking again and again:
// the endpoint answers once the top-level window and each visible window in
// it has painted after the mark, with the end of the paint that returned last.
TEST_F(EndpointHere, WaitPaintedAnswersOnceEveryWindowHasPainted) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = TimedPaintProc;
  wc.lpszClassName = L"TimedPaint";
  RegisterClassW(&wc);
  HWND top = CreateWindowExW(0, L"TimedPaint", L"Painted", WS_POPUP | WS_VISIBLE, 0, 0, 200, 100,
                             nullptr, nullptr, nullptr, nullptr);
  HWND child = CreateWindowExW(0, L"TimedPaint", L"", WS_CHILD | WS_VISIBLE, 10, 10, 50, 50, top,
                               nullptr, nullptr, nullptr);
  test::RunUntilIdle();
  StartHere();
  Client c(socket_);
  ASSERT_TRUE(c.connected());
  const Json::UInt64 since = c.Mark();
  Json::Value req(Json::objectValue);
  req["title"] = "Painted";
  req["since"] = since;
  req["timeout_ms"] = 60000;
  ASSERT_TRUE(c.Post("wait_painted", req));
  const uint32_t start = GetTickCount();
  InvalidateRect(top, nullptr, FALSE);
  UpdateWindow(top);
  ASSERT_TRUE(test::PumpUntil([&] { return c.ReplyArrived(); }, 60000));
  Reply r = c.Read();
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.result["top"].asUInt64(), Json::UInt64(reinterpret_cast<uintptr_t>(top)));
  // The top-level window's paint returned last (the child's inside it).
  EXPECT_EQ(r.result["hwnd"].asUInt64(), Json::UInt64(reinterpret_cast<uintptr_t>(top)));
  EXPECT_EQ(r.result["time"].asUInt() - start, 35u);
  EXPECT_EQ(r.result["windows"].asUInt(), 2u);
  EXPECT_TRUE(r.result.isMember("threadCpuUs"));
  // No paint after a later mark: the wait ends with its time-out.
  req["since"] = c.Mark();
  req["timeout_ms"] = 50;
  Reply late = Pumped(c, "wait_painted", req);
  EXPECT_FALSE(late.ok);
  EXPECT_EQ(late.error, "timeout");
  DestroyWindow(top);
  (void)child;
}

// The thread's CPU time and faults are stated on the entries that start or
// end a span of work (paints, timers, input), rising from one to the next,
// and left out of the others.
TEST_F(EndpointHere, UsageIsStatedOnPaintsTimersAndInput) {
  HWND h = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                           nullptr);
  test::RunUntilIdle();
  StartHere();
  Client c(socket_);
  ASSERT_TRUE(c.connected());
  struct Case {
    UINT msg;
    bool stated;
  } cases[] = {{WM_TIMER, true},      {WM_LBUTTONDOWN, true}, {WM_MOUSEMOVE, true},
               {WM_KEYDOWN, true},    {WM_CHAR, true},        {WM_PAINT, true},
               {WM_SETCURSOR, false}, {WM_USER + 7, false},   {WM_ERASEBKGND, false}};
  const Json::UInt64 since = c.Mark();
  for (const auto& k : cases) SendMessageW(h, k.msg, 0, 0);
  Json::Value req(Json::objectValue);
  req["since"] = since;
  req["hwnd"] = static_cast<Json::UInt64>(reinterpret_cast<uintptr_t>(h));
  std::map<UINT, Json::Value> got;
  for (const auto& m : c.Cmd("message_log", req).result) got.emplace(m["msg"].asUInt(), m);
  Json::UInt64 lastUs = 0;
  for (const auto& k : cases) {
    SCOPED_TRACE(k.msg);
    ASSERT_TRUE(got.count(k.msg));
    const Json::Value& m = got[k.msg];
    EXPECT_EQ(m.isMember("threadCpuUs"), k.stated);
    EXPECT_EQ(m.isMember("threadFaults"), k.stated);
    if (!k.stated) continue;
    EXPECT_GT(m["threadCpuUs"].asUInt64(), 0u);
    EXPECT_GE(m["threadCpuUs"].asUInt64(), lastUs);
    lastUs = m["threadCpuUs"].asUInt64();
  }
  DestroyWindow(h);
}

// A client that takes none of its replies holds no one up: it is dropped
// after the send time-out, the others are answered meanwhile, and what it
// did get is whole replies (and at most the start of the last).
TEST_F(EndpointHere, AClientThatDoesNotReadIsDroppedAndStallsNoOne) {
  HWND h = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                           nullptr);
  winui::display::EndpointLimits limits;
  limits.sendTimeoutMs = 300;
  StartHere(limits);
  // Replies of about a megabyte: far more than a socket holds.
  for (int i = 0; i < 8000; ++i) SendMessageW(h, WM_USER, i, i);
  Client stuck(socket_), other(socket_);
  int small = 4096;
  setsockopt(stuck.fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  Json::Value log(Json::objectValue);
  log["max"] = 10000;
  for (int i = 0; i < 8; ++i) ASSERT_TRUE(stuck.Post("message_log", log));
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(other.Cmd("list_windows").ok);
  EXPECT_TRUE(ClosedByEndpoint(stuck.fd()));
  EXPECT_TRUE(other.Cmd("list_windows").ok);
  std::string got;
  char buf[65536];
  ssize_t n;
  while ((n = recv(stuck.fd(), buf, sizeof buf, 0)) > 0) got.append(buf, static_cast<size_t>(n));
  size_t start = 0, nl;
  while ((nl = got.find('\n', start)) != std::string::npos) {
    Json::Value v;
    std::istringstream is(got.substr(start, nl - start));
    EXPECT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), is, &v, nullptr));
    start = nl + 1;
  }
  DestroyWindow(h);
}

// Clients are served in turn, one request each: one that has queued many
// slow requests (snapshots) does not hold up another's one request
// until its whole queue is done.
TEST_F(EndpointHere, ClientsAreServedInTurn) {
  HWND h = CreateWindowExW(0, L"STATIC", L"", WS_POPUP | WS_VISIBLE, 0, 0, 480, 360, nullptr,
                           nullptr, nullptr, nullptr);
  test::RunUntilIdle();
  StartHere();
  Client busy(socket_), other(socket_);
  ASSERT_TRUE(busy.connected() && other.connected());
  constexpr int kQueued = 8;
  std::atomic<int> busyReplies{0};
  // The busy client takes its replies as they come, so none waits on it.
  std::thread reader([&] {
    while (busyReplies < kQueued && !busy.Read().closed) ++busyReplies;
  });
  const std::string snapshot =
      "\"cmd\":\"snapshot\",\"hwnd\":" + std::to_string(reinterpret_cast<uintptr_t>(h)) + "}";
  std::string lines;
  for (int i = 0; i < kQueued; ++i)
    lines += (i ? "\n" : "") + std::string("{\"id\":") + std::to_string(i + 1) + "," + snapshot;
  ASSERT_TRUE(busy.PostLine(lines));
  EXPECT_TRUE(other.Cmd("list_windows").ok);
  const int before = busyReplies;
  reader.join();
  EXPECT_EQ(busyReplies, kQueued);
  EXPECT_LE(before, kQueued / 2);
  DestroyWindow(h);
}

// Idle clients do not keep others out: with every place taken, a newcomer
// gets the place of the client idle longest; an idle client is dropped after
// the idle time-out.
TEST_F(EndpointHere, IdleClientsGiveWayAndTimeOut) {
  winui::display::EndpointLimits limits;
  limits.yieldIdleMs = 0;
  StartHere(limits);
  std::vector<std::unique_ptr<Client>> idle;
  for (int i = 0; i < 4; ++i) {
    idle.push_back(std::make_unique<Client>(socket_));
    ASSERT_TRUE(idle.back()->Cmd("list_windows").ok) << i;  // in, then idle
  }
  Client newcomer(socket_);
  Reply r = newcomer.Cmd("list_windows");
  EXPECT_FALSE(r.closed);
  EXPECT_TRUE(r.ok);
  EXPECT_TRUE(ClosedByEndpoint(idle[0]->fd()));
  EXPECT_TRUE(idle[3]->Cmd("list_windows").ok);
  winui::display::StopEndpoint();

  limits = {};
  limits.idleTimeoutMs = 200;
  StartHere(limits);
  Client quiet(socket_);
  ASSERT_TRUE(quiet.Cmd("list_windows").ok);
  EXPECT_TRUE(ClosedByEndpoint(quiet.fd()));
}

}  // namespace
