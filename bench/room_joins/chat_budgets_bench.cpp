// What the room's pushes may make the chat library spend, through the
// service core's long-push dispatch against a fake service:
// - one line from each of 20,000 senders, then 20 ordinary joins of the
//   room: the CPU and the resident memory of the joins;
// - 2,000 joins and refreshes naming 2,000 made-up groups, and 1,000
//   refreshes of the room's own group answered with 5,003 members: the
//   service requests per notice and the CPU;
// - an hour's flood at the room's bounds (740,000 lines of 255 characters
//   from 50 senders and the room, the rate the flood measured came at,
//   pushed as fast as the library takes them): the store's bytes in use
//   and its file as it goes.
// With the machine's load.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Ostrel.h"
#include "Quibrel.h"
#include "chat_gate.h"
#include "chat_instance.h"
#include "chat_pipeline.h"
#include "context.h"
#include "fake_service.h"
#include "long_push_dispatch.h"

namespace {

constexpr const char* kRoom = "u1_r1";

// One-minute load average; -1 when the system gives no sample.
double Load() {
  double load[1] = {0};
  return getloadavg(load, 1) == 1 ? load[0] : -1;
}

// User plus system time of the whole process, so work the library does on its own threads is
// counted too, while sleeping and waiting cost nothing.
double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The second field of statm is the resident set in pages, hence the multiplication by the page
// size; an unreadable file yields 0.
double ResidentMiB() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

std::string Text(size_t n, char c) { return std::string(n, c); }

// One chat line as JSON put together by hand. Nothing is escaped, so the arguments must hold no
// quotes or backslashes. The ext value is itself JSON inside a string, which is why its quotes are
// escaped twice. Only a GMG line names the room.
std::string Line(const std::string& type, const std::string& id, const std::string& from,
                 const std::string& text) {
  std::string extra = type == "GMG" ? std::string(",\"group\":\"") + kRoom + "\"" : "";
  return "{\"ptype\":\"1\",\"type\":\"" + type + "\",\"id\":\"" + id + "\",\"srcname\":\"" + from +
         "\",\"mime\":\"text\",\"text\":\"" + text +
         "\",\"time\":\"1700000000\",\"ext\":\"{\\\"na\\\":\\\"viewer\\\",\\\"role\\\":\\\"3\\\"}\"" +
         extra + "}";
}

// A membership notice for joiner n; the "join" field goes only with JMG, so a GUP names its sender
// alone.
std::string Notice(const std::string& type, const std::string& group, int n) {
  std::string who = "joiner-" + std::to_string(n);
  return "{\"ptype\":\"1\",\"type\":\"" + type + "\",\"group\":\"" + group + "\",\"srcname\":\"" +
         who + "\"" + (type == "JMG" ? ",\"join\":\"" + who + "\"" : std::string()) + "}";
}

// Wraps the messages in the envelope of a long push and hands it straight to the dispatcher, with
// no broker in between.
void Push(const std::vector<std::string>& messages) {
  std::string list;
  for (const auto& m : messages) list += (list.empty() ? "" : ",") + m;
  const std::string envelope = "{\"result\":{\"msg\":[" + list + "]}}";
  ostrel::dispatchLongPushPayload(envelope.c_str());
}

// The presenter logged in and the chat running, in a home of its own.
struct World {
  std::string home;
  std::unique_ptr<testsupport::FakeService> svc;
  std::unique_ptr<GroupChat> room;

  World() {
    std::string tmpl = "/tmp/chat_budgets_bench.XXXXXX";
    // mkdtemp fills in the X's in place, so it needs a writable buffer; home copies the result.
    home = mkdtemp(tmpl.data());
    // The environment is set before the first library call, so that what the library stores lands
    // under the temporary home, where storeFile() looks for it and the destructor removes it.
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
    setenv("XDG_DOCUMENTS_DIR", (home + "/Documents").c_str(), 1);
    svc = std::make_unique<testsupport::FakeService>();
    // teacher1 and 5,002 made-up names give 5,003 members, the total the getGroupInfo reply
    // states; change both together. The array is closed where the reply is registered.
    std::string members = "{\"errcode\":0,\"result\":[\"teacher1\"";
    for (int i = 0; i < 5002; ++i) members += ",\"member-" + std::to_string(i) + "\"";
    svc->reply("/3.0/getGroupInfo.do",
               testsupport::FakeReply{200, "{\"errcode\":0,\"gname\":\"Room\",\"total\":5003}"});
    svc->reply("/3.0/getGroupMemberInfo.do", testsupport::FakeReply{200, members + "]}"});
    COstrel::registerSDKWithApp();
    ostrel::importRoomValues(
        ostrel::registeredContext(),
        R"({"hostname":"teacher1","anchoruid":"u1","roomid":"u1_r1","ss":"S"})");
    // Set by hand, since COstrel::init is not called here to log in.
    ostrel::registeredContext()->m_isSDKInitSuccess = true;
    std::string host = svc->host();
    char http[] = "http";
    COstrel::setRootHost(host.data());
    COstrel::setHttpType(http);
    CQuibrel::Init();
    room.reset(GroupChat::initGroupChat(kRoom));
  }
  // The room goes before the chat library it belongs to, and the folder last, once both libraries
  // are shut down. The fake service is a member, so it outlives this body and can still answer
  // during the shutdown.
  ~World() {
    room.reset();
    CQuibrel::UnInit();
    COstrel::unInit();
    std::filesystem::remove_all(home);
  }
  // Searches the whole home, so the bench need not know which subfolder the library chose.
  std::string storeFile() const {
    for (const auto& e : std::filesystem::recursive_directory_iterator(home))
      if (e.path().filename() == "zephal_chatsdk.db") return e.path().string();
    return "";
  }
};

// Built on first use and shared by the benchmarks until the process exits, so each one starts from
// the library state the earlier ones left. Run one alone with a filter for figures free of that.
World& world() {
  static World w;
  return w;
}

void BM_TwentyThousandSendersThenTwentyJoins(benchmark::State& state) {
  world();
  const double load = Load(), rssStart = ResidentMiB();
  double cpu = 0, rssBefore = 0, rssAfter = 0;
  for (auto _ : state) {
    std::vector<std::string> push;
    for (int n = 0; n < 20000; ++n) {
      push.push_back(Line("MMS", "single-" + std::to_string(n), "sender-" + std::to_string(n), "hi"));
      // 20,000 lines make exactly 400 pushes of 50, so nothing is left over after the loop.
      if (push.size() == 50) Push(push), push.clear();
    }
    // Both queues must be empty before the baseline is read, or the storing of the senders' lines
    // would be charged to the joins.
    quibrel::waitReceivedIdle(600000);
    quibrel::waitGroupNoticesIdle(600000);
    rssBefore = ResidentMiB();
    const double cpuStart = CpuSeconds();
    for (int n = 0; n < 20; ++n) {
      Push({Notice("JMG", kRoom, n)});
      // Waiting after each join keeps the twenty apart; sent together they could be coalesced and
      // cost less than twenty.
      quibrel::waitGroupNoticesIdle(600000);
    }
    cpu = CpuSeconds() - cpuStart;
    rssAfter = ResidentMiB();
  }
  state.counters["rss_start_mib"] = rssStart;
  state.counters["rss_after_senders_mib"] = rssBefore;
  state.counters["rss_after_joins_mib"] = rssAfter;
  state.counters["joins_cpu_s"] = cpu;
  state.counters["load_start"] = load;
  state.counters["load_end"] = Load();
}

void BM_GroupNotices(benchmark::State& state) {
  World& w = world();
  const double load = Load();
  double cpuMadeUp = 0, cpuUpdates = 0;
  size_t madeUpRequests = 0, updateRequests = 0;
  for (auto _ : state) {
    // Requests are counted as the growth of the service's record, so those of earlier benchmarks
    // don't matter.
    size_t before = w.svc->requests().size();
    double cpuStart = CpuSeconds();
    std::vector<std::string> push;
    for (int n = 0; n < 2000; ++n) {
      // Even n join and odd n refresh, 1,000 of each, and each names a group of its own, so no
      // answer for one group can serve another notice.
      push.push_back(Notice(n % 2 ? "GUP" : "JMG", "made-up-" + std::to_string(n), n));
      if (push.size() == 50) Push(push), push.clear();
    }
    quibrel::waitGroupNoticesIdle(600000);
    cpuMadeUp = CpuSeconds() - cpuStart;
    madeUpRequests = w.svc->requests().size() - before;
    // Baselines are taken anew only after the idle wait, so late requests for the made-up groups
    // are not counted as the room's.
    before = w.svc->requests().size();
    cpuStart = CpuSeconds();
    // A thousand updates of the room, ten a push, a push every 10 ms.
    for (int n = 0; n < 1000; ++n) {
      push.push_back(Notice("GUP", kRoom, n));
      if (push.size() == 10) {
        Push(push), push.clear();
        usleep(10000);
      }
    }
    quibrel::waitGroupNoticesIdle(600000);
    cpuUpdates = CpuSeconds() - cpuStart;
    updateRequests = w.svc->requests().size() - before;
  }
  state.counters["made_up_requests_per_notice"] = double(madeUpRequests) / 2000;
  state.counters["made_up_cpu_s"] = cpuMadeUp;
  state.counters["update_requests_per_notice"] = double(updateRequests) / 1000;
  state.counters["update_requests"] = double(updateRequests);
  state.counters["updates_cpu_s"] = cpuUpdates;
  state.counters["load_start"] = load;
  state.counters["load_end"] = Load();
}

// 122,902 rows in 10 minutes measured: 737,412 an hour.
void BM_HourOfFloodAtTheBounds(benchmark::State& state) {
  World& w = world();
  constexpr int kLines = 740000, kSenders = 50;
  const double load = Load();
  const std::string text = Text(255, 'x');
  double bytesAtQuarter = 0, bytesAtHalf = 0, bytesAtEnd = 0, fileEnd = 0;
  // Gives access to the store's pruner; taken after world(), which initialises the chat library.
  quibrel::InstanceScope scope;
  for (auto _ : state) {
    std::vector<std::string> push;
    for (int n = 0; n < kLines; ++n) {
      // Of every 51 lines, 0 to 49 are single lines from v0 to v49 and the last goes to the room:
      // n = 50 is a room line, n = 51 is v0's again.
      const int sender = n % (kSenders + 1);
      push.push_back(sender == kSenders
                         ? Line("GMG", "flood-" + std::to_string(n), "v0", text)
                         : Line("MMS", "flood-" + std::to_string(n), "v" + std::to_string(sender),
                                text));
      if (push.size() == 50) {
        Push(push), push.clear();
        // What waits is bounded: the flood goes as fast as it is stored.
        if (n % 5000 == 4999) quibrel::waitReceivedIdle(600000);
      }
      // At n = 185,000 and 370,000. The line just made still waits in push, so exactly a quarter
      // and a half of the lines have been sent.
      if (n == kLines / 4 || n == kLines / 2) {
        quibrel::waitReceivedIdle(600000);
        // Pruning follows storing, so the pruner is waited for only after the received lines are
        // in.
        scope->store.pruner().waitIdle(600000);
        (n == kLines / 4 ? bytesAtQuarter : bytesAtHalf) = double(scope->store.pruner().bytesInUse());
      }
    }
    quibrel::waitReceivedIdle(600000);
    scope->store.pruner().waitIdle(600000);
    bytesAtEnd = double(scope->store.pruner().bytesInUse());
    fileEnd = double(std::filesystem::file_size(w.storeFile()));
  }
  const quibrel::StoreBudget budget = scope->store.pruner().budget();
  state.counters["lines"] = kLines;
  state.counters["in_use_mib_quarter"] = bytesAtQuarter / 1048576;
  state.counters["in_use_mib_half"] = bytesAtHalf / 1048576;
  state.counters["in_use_mib_end"] = bytesAtEnd / 1048576;
  state.counters["file_mib_end"] = fileEnd / 1048576;
  state.counters["budget_mib"] = double(budget.bytes) / 1048576;
  state.counters["budget_lines"] = double(budget.linesPerConversation);
  state.counters["pruned"] = double(scope->store.pruner().stats().linesPruned);
  state.counters["load_start"] = load;
  state.counters["load_end"] = Load();
}

}  // namespace

// A single iteration each: a second would send the same ids and names again, and the counters keep
// only the last pass.
BENCHMARK(BM_TwentyThousandSendersThenTwentyJoins)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_GroupNotices)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_HourOfFloodAtTheBounds)->Iterations(1)->Unit(benchmark::kSecond);

BENCHMARK_MAIN();
