// The forward counts of received files. 3,000 file lines, each naming
// another file, counted from a thread of their own as the long push counts
// them: the time each count takes and how often the counts file is written
// meanwhile and in all (watched with inotify). And the chat settings made
// with a counts file of 1,000, 10,000 and 100,000 names: the time, the reads
// of the file and the names kept. With the machine's load.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "Ostrel.h"
#include "chat_settings.h"
#include "context.h"
#include "winbase/paths.h"

namespace {

using Clock = std::chrono::steady_clock;

double Load() {
  double load[1] = {0};
  return getloadavg(load, 1) == 1 ? load[0] : -1;
}

// A user logged in in a home of its own.
struct Home {
  std::string root;
  Home() {
    std::string tmpl = "/tmp/forward_counts_bench.XXXXXX";
    root = mkdtemp(tmpl.data());
    setenv("HOME", root.c_str(), 1);
    setenv("XDG_DATA_HOME", (root + "/.local/share").c_str(), 1);
    setenv("XDG_DOCUMENTS_DIR", (root + "/Documents").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root + "/.config").c_str(), 1);
    setenv("XDG_STATE_HOME", (root + "/.local/state").c_str(), 1);
    COstrel::registerSDKWithApp();
    ostrel::importRoomValues(ostrel::registeredContext(),
                             R"({"hostname":"teacher1","anchoruid":"u1","roomid":"u1_r1"})");
    { quibrel::ChatSettings made; }  // the user's folder
  }
  ~Home() {
    COstrel::unInit();
    std::filesystem::remove_all(root);
  }
  std::string countsFile() const {
    return winbase::NativePath(quibrel::getUserDataFolder() + "/" + quibrel::kForwardCountsFile);
  }
};

Home& TheHome() {
  static Home home;
  return home;
}

size_t WritesOf(int fd) {
  size_t count = 0;
  alignas(inotify_event) char buf[65536];
  for (ssize_t n; (n = read(fd, buf, sizeof(buf))) > 0;)
    for (char* p = buf; p < buf + n;) {
      auto* e = reinterpret_cast<inotify_event*>(p);
      if (e->len && std::string(quibrel::kForwardCountsFile) == e->name) ++count;
      p += sizeof(inotify_event) + e->len;
    }
  return count;
}

void BM_ThreeThousandFileLines(benchmark::State& state) {
  Home& home = TheHome();
  std::filesystem::remove(home.countsFile());
  const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  inotify_add_watch(fd, winbase::NativePath(quibrel::getUserDataFolder()).c_str(),
                    IN_CLOSE_WRITE | IN_MOVED_TO);
  const double load = Load();
  size_t during = 0;
  double countMs = 0;
  for (auto _ : state) {
    quibrel::ChatSettings settings;
    std::thread push([&] {
      const auto start = Clock::now();
      for (int i = 0; i < 3000; ++i)
        settings.countFileTranspond(("lesson-" + std::to_string(i) + ".pdf").c_str());
      countMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    });
    push.join();
    during = WritesOf(fd);
    state.SetIterationTime(countMs / 1e3);
  }
  state.counters["count_us_per_line"] = countMs * 1000 / 3000;
  state.counters["writes_while_counting"] = double(during);
  state.counters["writes_in_all"] = double(during + WritesOf(fd));
  state.counters["file_bytes"] = double(std::filesystem::file_size(home.countsFile()));
  state.counters["load"] = load;
  close(fd);
}
BENCHMARK(BM_ThreeThousandFileLines)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_SettingsWithACountsFileOf(benchmark::State& state) {
  Home& home = TheHome();
  const int names = int(state.range(0));
  {
    std::ofstream f(home.countsFile(), std::ios::binary);
    f << "[chatconfig]\r\n";
    for (int i = 0; i < names; ++i) f << "name-" << i << ".png=" << (i % 7 + 1) << "\r\n";
  }
  const double load = Load();
  const size_t reads = quibrel::forwardCountsFileReads();
  size_t kept = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    quibrel::ChatSettings settings;
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    kept = settings.forwardCountKeys();
  }
  state.counters["file_bytes"] = double(std::filesystem::file_size(home.countsFile()));
  state.counters["reads_per_start"] =
      double(quibrel::forwardCountsFileReads() - reads) / double(state.iterations());
  state.counters["names_kept"] = double(kept);
  state.counters["load"] = load;
}
BENCHMARK(BM_SettingsWithACountsFileOf)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
