// A room of 100,000 members: 75,000 joins and 25,000 leaves within a minute,
// 25 notices a push every 15 ms, and a chat line among every 100 notices,
// published on a loopback broker to the room's topic. The session's long
// push carries them to the chat library, which coalesces the joins and
// leaves and hands the chat lines to the chat view of a live broadcast (on
// the scripted media engine). Meanwhile a key is pressed every 50 ms: how
// long each waits to be taken (median, 99th percentile, worst); the resident
// memory at the start, at its highest, once the burst is over and 5 s later;
// the chat lines handed to the view and those it dropped (none is to be);
// the room's member count the library ends with against the last one sent;
// the rows its conversation holds; and the machine's load.
#include <benchmark/benchmark.h>
#include <json/json.h>
#include <mosquitto.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Ostrel.h"
#include "QNChatMessage.h"
#include "QNChatView.h"
#include "QNVideoView.h"
#include "QNWndMgr.h"
#include "Quibrel.h"
#include "WndMessages.h"
#include "bench_windows.h"
#include "fake_service.h"
#include "mqtt_broker.h"
#include "program_dui_app.h"
#include "service_routes.h"
#include "vorlatic_control.h"
#include "winui/layer.h"
#include "winui/test.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kNotices = 100000, kPerPush = 25, kPushEveryMs = 15, kLineEvery = 100;
constexpr int kLines = kNotices / kLineEvery;
constexpr const char* kRoom = "u1_r1";

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double ResidentMiB() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

double Load() {
  double load[1] = {0};
  return getloadavg(load, 1) == 1 ? load[0] : -1;
}

std::string Compact(const Json::Value& v) {
  Json::StreamWriterBuilder w;
  w["indentation"] = "";
  return Json::writeString(w, v);
}

// The chat lines the chat library hands the program, counted on their way.
std::atomic<int> g_lines{0}, g_any{0};
void CountingReceivedMsg(QuibrelBaseMessage* m, QuibrelBaseChat* c) {
  ++g_any;
  if (m && m->messageType == MESSAGE_TYPE_TEXT && std::strncmp(m->messageId, "line-", 5) == 0)
    ++g_lines;
  CQNChatMessage::ReceivedMsg(m, c);
}

struct World {
  std::string home;
  testsupport::MqttBroker broker;
  std::unique_ptr<testsupport::FakeService> svc;
  std::unique_ptr<dui::SApplication> dui;
  CQNChatView view;
  CQNVideoView video;
  mosquitto* pub = nullptr;
  bool ready = false;

  World() {
    std::string tmpl = "/tmp/room_joins_bench.XXXXXX";
    home = mkdtemp(tmpl.data());
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
    setenv("XDG_DOCUMENTS_DIR", (home + "/Documents").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    setenv("XDG_STATE_HOME", (home + "/.local/state").c_str(), 1);
    setenv("TMPDIR", home.c_str(), 1);
    if (!broker.Start()) return;
    svc = std::make_unique<testsupport::FakeService>(true);
    testsupport::ServiceAccount account;
    account.lps = broker.address();
    testsupport::AddServiceRoutes(*svc, account);
    COstrel::setDebugMode(true);
    COstrel::registerSDKWithApp();
    std::string host = svc->host();
    COstrel::setRootHost(host.data());
    char http[] = "http", room[] = "u1_r1", pwd[] = "room-pass", nick[] = "Tea";
    COstrel::setHttpType(http);
    COstrel::init(
        room, pwd, nick, [] {}, [](int) {});
    dui = chatviewtest::MakeProgramDuiApp();
    view.CreateEx(0, nullptr, L"", WS_POPUP | WS_VISIBLE, CRect(400, 100, 700, 680), nullptr, 0);
    vorlatic::control::Reset();
    vorlatic::control::SetSynchronousEvents(true);
    video.CreatePane(nullptr, 1, CRect(0, 0, 100, 100), WS_POPUP);
    video.PostMessage(WM_START_WEBCAST_SUCCESS);
    test::RunUntilIdle();
    CQuibrel::SetdidReceivedMsg(CountingReceivedMsg);
    CQuibrel::Init();
    mosquitto_lib_init();
    pub = mosquitto_new(nullptr, true, nullptr);
    if (!pub || mosquitto_connect(pub, "127.0.0.1", broker.port(), 60) != MOSQ_ERR_SUCCESS ||
        mosquitto_loop_start(pub) != MOSQ_ERR_SUCCESS)
      return;
    // The session subscribes some time after it logs in: a probe line until
    // one arrives.
    for (int i = 0; i < 300 && g_lines == 0; ++i) {
      Publish({Line(-1)});
      for (int k = 0; k < 10 && g_lines == 0; ++k) {
        // The session's timers run on the window system's clock.
        test::Advance(10);
        test::RunUntilIdle();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
    ready = g_lines > 0 && video.IsStartVideo();
    if (!ready)
      std::fprintf(stderr, "init %d, live %d, messages %d, lines %d, home %s\n",
                   int(COstrel::isSDKInitSuccess()), int(video.IsStartVideo()), int(g_any),
                   int(g_lines), home.c_str());
  }
  ~World() {
    if (pub) {
      mosquitto_disconnect(pub);
      mosquitto_loop_stop(pub, true);
      mosquitto_destroy(pub);
      mosquitto_lib_cleanup();
    }
    if (video.m_hWnd) video.DestroyWindow();
    if (view.m_hWnd) view.DestroyWindow();
    test::RunUntilIdle();
    CQNWndMgr::ReleaseInstance();
    dui.reset();
    CQuibrel::UnInit();
    COstrel::unInit();
    if (ready) std::filesystem::remove_all(home);
  }

  static Json::Value Line(int n) {
    Json::Value m(Json::objectValue);
    m["ptype"] = "1";
    m["type"] = "GMG";
    m["id"] = "line-" + std::to_string(n);
    m["srcname"] = "v" + std::to_string(n % 50);
    m["group"] = kRoom;
    m["mime"] = "text";
    m["text"] = "line " + std::to_string(n);
    m["time"] = "1700000000";
    m["ext"] = R"({"na":"viewer","role":"3"})";
    return m;
  }
  static Json::Value Membership(bool join, int n, int total) {
    Json::Value m(Json::objectValue);
    m["ptype"] = "1";
    m["type"] = join ? "JMG" : "LMG";
    m["group"] = kRoom;
    m["srcname"] = "joiner-" + std::to_string(n);
    m[join ? "join" : "leave"] = "joiner-" + std::to_string(n);
    if (!join) m["ltype"] = "1";
    m["total"] = std::to_string(total);
    return m;
  }
  void Publish(const std::vector<Json::Value>& messages) {
    Json::Value root(Json::objectValue);
    root["errcode"] = 0;
    for (const Json::Value& m : messages) root["result"]["msg"].append(m);
    const std::string payload = Compact(root);
    mosquitto_publish(pub, nullptr, kRoom, int(payload.size()), payload.data(), 0, false);
  }
  // The chat view's log lines that tell of lines dropped or left out.
  long DroppedInLog() const {
    long dropped = 0;
    const std::string told = "chat lines dropped in the last second = ";
    for (const auto& e : std::filesystem::recursive_directory_iterator(home + "/.local/state")) {
      if (!e.is_regular_file() || e.path().parent_path().filename() == "Warnings") continue;
      std::ifstream f(e.path());
      for (std::string line; std::getline(f, line);)
        if (size_t at = line.find(told); at != std::string::npos)
          dropped += std::atol(line.c_str() + at + told.size());
    }
    return dropped;
  }
};

void BM_RoomJoinsAndLeaves(benchmark::State& state) {
  static World w;
  if (!w.ready) return state.SkipWithError("the room's pushes never reached the chat view");
  w.view.GetRichEidtMgr()->SetInputFocus();
  test::RunUntilIdle();
  std::atomic<int> keys{0};
  const int observer = winui::AddMessageObserver(nullptr, [&](HWND, UINT msg, WPARAM, LPARAM) {
    if (msg == WM_KEYDOWN) ++keys;
  });
  const int linesBefore = g_lines;
  const double loadStart = Load();
  std::vector<double> waits, rss;
  double rssStart = ResidentMiB(), rssMax = rssStart, burstMs = 0;
  int lastTotal = 0;
  for (auto _ : state) {
    std::atomic<bool> done{false}, typed{false};
    const auto start = Clock::now();
    std::thread publisher([&] {
      int total = 1, line = 0, n = 0;
      std::vector<Json::Value> push;
      for (int p = 0; n < kNotices; ++p) {
        while (int(push.size()) < kPerPush && n < kNotices) {
          // Three joins and a leave of an earlier joiner, in turn.
          const bool join = n % 4 != 3;
          push.push_back(World::Membership(join, join ? n : n - 3, join ? ++total : --total));
          if (++n % kLineEvery == 0) push.push_back(World::Line(line++));
        }
        w.Publish(push);
        push.clear();
        std::this_thread::sleep_until(start + std::chrono::milliseconds((p + 1) * kPushEveryMs));
      }
      lastTotal = total;
      burstMs = MsSince(start);
      done = true;
    });
    std::thread typist([&] {
      auto due = start;
      while (!done) {
        std::this_thread::sleep_until(due);
        const int before = keys;
        test::Key('A');
        while (keys == before && MsSince(due) < 60000)
          std::this_thread::sleep_for(std::chrono::microseconds(200));
        waits.push_back(MsSince(due));
        due = std::max(due + std::chrono::milliseconds(50), Clock::now());
      }
      typed = true;
    });
    // The virtual clock follows the real one, so the view's seconds and the
    // library's turns run; the memory read every 200 ms.
    double virtualMs = 0, nextRss = 0;
    auto pump = [&] {
      test::RunUntilIdle();
      const double now = MsSince(start);
      if (now - virtualMs >= 1) {
        test::Advance(uint64_t(now - virtualMs));
        virtualMs += double(uint64_t(now - virtualMs));
      }
      if (now >= nextRss) {
        rssMax = std::max(rssMax, ResidentMiB());
        nextRss = now + 200;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    while (!typed) pump();
    typist.join();
    publisher.join();
    // The rest of the lines and the library's last turn.
    const auto tail = Clock::now();
    while ((g_lines - linesBefore < kLines || MsSince(tail) < 1500) && MsSince(tail) < 30000)
      pump();
    state.SetIterationTime(MsSince(start) / 1e3);
  }
  winui::RemoveMessageObserver(observer);
  const double rssAfter = ResidentMiB();
  const auto settle = Clock::now();
  while (MsSince(settle) < 5000) {
    test::RunUntilIdle();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const double rssLater = ResidentMiB();

  std::sort(waits.begin(), waits.end());
  if (!waits.empty()) {
    state.counters["key_median_ms"] = waits[waits.size() / 2];
    state.counters["key_p99_ms"] = waits[std::min(waits.size() - 1, waits.size() * 99 / 100)];
    state.counters["key_worst_ms"] = waits.back();
  }
  state.counters["keys"] = double(waits.size());
  state.counters["burst_s"] = burstMs / 1e3;
  state.counters["rss_start_mib"] = rssStart;
  state.counters["rss_peak_growth_mib"] = rssMax - rssStart;
  state.counters["rss_after_burst_growth_mib"] = rssAfter - rssStart;
  state.counters["rss_5s_later_growth_mib"] = rssLater - rssStart;
  state.counters["lines_sent"] = kLines;
  state.counters["lines_to_view"] = g_lines - linesBefore;
  state.counters["lines_dropped_by_view"] = double(w.DroppedInLog());
  std::unique_ptr<QuibrelBaseChat> room(QuibrelMessageManager::queryChat(kRoom));
  state.counters["member_total"] = room ? room->sessionMemberTotal : -1;
  state.counters["member_total_sent"] = lastTotal;
  // Rows of the room's conversation: the chat lines and the tips kept.
  state.counters["room_rows"] = QuibrelMessageManager::queryChatMsgCountBySession(kRoom);
  state.counters["load_start"] = loadStart;
  state.counters["load_end"] = Load();
}
BENCHMARK(BM_RoomJoinsAndLeaves)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

WINDOW_BENCHMARK_MAIN()
