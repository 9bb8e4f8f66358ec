/*
 * Keeps one process-wide list of calls under a mutex, and Record adds to it only while KeepCalls
 * has switched recording on.
 */
#include "call_record.h"

#include <mutex>

namespace callrecord {
namespace {
std::mutex g_mutex;
bool g_keep = false;
std::vector<std::string>& Log() {
  // Allocated once and not freed, so a call recorded during static destruction still finds it.
  static auto* log = new std::vector<std::string>();
  return *log;
}
}  // namespace

void KeepCalls(bool keep) {
  std::lock_guard<std::mutex> lk(g_mutex);
  g_keep = keep;
  if (!keep) Log().clear();
}

void Record(const std::string& call) {
  std::lock_guard<std::mutex> lk(g_mutex);
  if (g_keep) Log().push_back(call);
}

std::vector<std::string> Calls() {
  std::lock_guard<std::mutex> lk(g_mutex);
  return Log();
}

void ClearCalls() {
  std::lock_guard<std::mutex> lk(g_mutex);
  Log().clear();
}

size_t CountCalls(const std::string& prefix) {
  size_t n = 0;
  // Calls() locks and returns a copy; holding g_mutex here as well would deadlock.
  for (const auto& c : Calls())
    if (c.rfind(prefix, 0) == 0) ++n;
  return n;
}
}  // namespace callrecord
