#pragma once
// Another process's CPU time (in all and per thread), resident memory and
// thread count, read from /proc: what the benchmarks that spawn the program
// (or a tool beside it) measure it by.
#include <dirent.h>
#include <sys/types.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

// A process's CPU time per thread (milliseconds, by "name/tid") and in all,
// its resident memory and its thread count, from /proc.
struct Usage {
  std::map<std::string, double> threadMs;
  double cpuMs = 0;
  double rssMb = 0;
  int threads = 0;
};

// utime + stime of a /proc stat line, in milliseconds.
inline double StatMs(const std::string& stat, std::string* name) {
  size_t open = stat.find('('), close = stat.rfind(')');
  if (open == std::string::npos || close == std::string::npos) return 0;
  if (name) *name = stat.substr(open + 1, close - open - 1);
  std::istringstream rest(stat.substr(close + 2));
  std::string field;
  double ticks = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i)
    if (i >= 14) ticks += std::stod(field);
  return ticks * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline Usage Measure(pid_t pid) {
  Usage u;
  const std::string proc = "/proc/" + std::to_string(pid);
  u.cpuMs = StatMs(ReadAll(proc + "/stat"), nullptr);
  std::istringstream status(ReadAll(proc + "/status"));
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) u.rssMb = std::stod(line.substr(6)) / 1024.0;
    if (line.rfind("Threads:", 0) == 0) u.threads = std::stoi(line.substr(8));
  }
  if (DIR* d = opendir((proc + "/task").c_str())) {
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] == '.') continue;
      std::string name;
      double ms = StatMs(ReadAll(proc + "/task/" + e->d_name + "/stat"), &name);
      u.threadMs[name + "/" + e->d_name] = ms;
    }
    closedir(d);
  }
  return u;
}
