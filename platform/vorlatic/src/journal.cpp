/*
 * Keeps a bounded log of calls with their formatted arguments, and a table of result codes forced
 * by function name. Recording a call also looks up its forced code under the same lock. The state
 * is global to the file, so every Journal object shares it.
 */
#include "journal.h"

#include <cstdio>
#include <deque>
#include <map>
#include <mutex>

namespace vorlatic {
namespace {
std::mutex g_mutex;
std::deque<control::Call> g_calls;
std::map<std::string, int> g_forced;
}  // namespace

bool Journal::Record(const char* function, const void* pointer, bool* forced, int* code,
                     const char* format, ...) {
  char args[1024];
  va_list ap;
  va_start(ap, format);
  // Longer arguments are cut to 1023 characters and still terminated.
  std::vsnprintf(args, sizeof(args), format, ap);
  va_end(ap);
  std::lock_guard<std::mutex> lk(g_mutex);
  if (g_calls.size() >= kCapacity) g_calls.pop_front();
  g_calls.push_back(control::Call{function, args, pointer});
  // A lookup doesn't use the code up: it applies to later calls until it is replaced or cleared.
  auto it = g_forced.find(function);
  *forced = it != g_forced.end();
  *code = *forced ? it->second : 0;
  return *forced;
}

void Journal::Force(const std::string& function, int code) {
  std::lock_guard<std::mutex> lk(g_mutex);
  g_forced[function] = code;
}

std::vector<control::Call> Journal::Calls() {
  std::lock_guard<std::mutex> lk(g_mutex);
  return std::vector<control::Call>(g_calls.begin(), g_calls.end());
}

void Journal::Clear(bool alsoForced) {
  std::lock_guard<std::mutex> lk(g_mutex);
  g_calls.clear();
  if (alsoForced) g_forced.clear();
}

Journal& TheJournal() {
  static Journal journal;
  return journal;
}

}  // namespace vorlatic
