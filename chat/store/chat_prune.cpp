/*
 * Trims the oldest stored lines of others on a background thread. note() collects session ids
 * under the worker's mutex and starts the thread when needed; run() takes the collected set, trims
 * each of those sessions to its line bound, then the whole store to its byte bound. Deletions go
 * through deleteOldest() in steps, each with its own hold of the connection's lock, and between
 * steps a changed generation ends the pass.
 */
#include "chat_prune.h"

#include "chat_log.h"
#include "winbase/clock.h"

namespace quibrel {
namespace {

constexpr const char* kPruneTag = "QUIBREL-DB:";
// messageDirection of a line the presenter sent.
constexpr int kOwnLine = 1;

}  // namespace

void StorePruner::note(const std::string& sessionId) {
  std::lock_guard<std::mutex> lk(worker_.mutex);
  if (!noted_.insert(sessionId).second && worker_.thread.joinable()) return;
  if (!worker_.thread.joinable())
    worker_.thread = std::thread([this, g = worker_.generation] { run(g); });
  worker_.changed.notify_all();
}

void StorePruner::setBudget(const StoreBudget& budget) {
  std::lock_guard<std::mutex> lk(worker_.mutex);
  budget_ = budget;
}

StoreBudget StorePruner::budget() {
  std::lock_guard<std::mutex> lk(worker_.mutex);
  return budget_;
}

PruneStats StorePruner::stats() {
  std::lock_guard<std::mutex> lk(worker_.mutex);
  return stats_;
}

void StorePruner::stop() {
  worker_.stop([&] {
    noted_.clear();
    nextPassMs_ = 0;
  });
}

bool StorePruner::waitIdle(int timeoutMs) {
  return worker_.waitIdle(timeoutMs, [&] { return noted_.empty(); });
}

int64_t StorePruner::bytesInUse() {
  auto lk = db_.lock();
  if (!db_.handle()) return -1;
  // 1000 pages with 200 free at 4096 bytes are 3276800 bytes in use. Deleting moves pages to the
  // free list while the file need not shrink, so subtracting them is what lets the pruning loop
  // see progress.
  const int64_t pages = QueryIntValue(db_, "PRAGMA page_count", {});
  const int64_t free = QueryIntValue(db_, "PRAGMA freelist_count", {});
  return (pages - free) * QueryIntValue(db_, "PRAGMA page_size", {});
}

int64_t StorePruner::linesOf(const std::string& sessionId) {
  // IS NOT also counts lines whose direction is NULL, matching what deleteOldest() removes.
  return QueryIntValue(
      db_, "SELECT COUNT(*) FROM ZephalMessageTable WHERE sessionId = ? AND messageDirection IS NOT ?",
      {sessionId, kOwnLine});
}

int64_t StorePruner::deleteOldest(const std::string& sessionId, int64_t count) {
  static const std::string kOfSession =
      "DELETE FROM ZephalMessageTable WHERE pk IN (SELECT pk FROM ZephalMessageTable WHERE "
      "sessionId = ?1 AND messageDirection IS NOT ?2 ORDER BY createTime ASC, pk ASC LIMIT ?3)";
  static const std::string kOfAll =
      "DELETE FROM ZephalMessageTable WHERE pk IN (SELECT pk FROM ZephalMessageTable WHERE "
      "messageDirection IS NOT ?2 ORDER BY pk ASC LIMIT ?3)";
  // Held through sqlite3_changes(), which reports the connection's latest write: another thread's
  // write in between would falsify the count.
  auto lk = db_.lock();
  if (!db_.handle()) return 0;
  // kOfAll does not use ?1, but its highest parameter is ?3, so the same three values bind to both
  // texts.
  const SqlValues values{sessionId, kOwnLine, static_cast<long long>(count)};
  if (ExecuteWrite(db_, sessionId.empty() ? kOfAll : kOfSession, values) != SQLITE_OK) return 0;
  return sqlite3_changes(db_.handle());
}

void StorePruner::run(unsigned generation) {
  std::unique_lock<std::mutex> lk(worker_.mutex);
  for (;;) {
    worker_.changed.wait(lk, [&] { return generation != worker_.generation || !noted_.empty(); });
    if (generation != worker_.generation) return;
    // Lines stored meanwhile join this pass.
    winbase::Clock::WaitUntil(worker_.changed, lk, nextPassMs_,
                              [&] { return generation != worker_.generation; });
    if (generation != worker_.generation) return;
    std::set<std::string> sessions = std::move(noted_);
    noted_.clear();
    const StoreBudget budget = budget_;
    worker_.busy = true;
    // Storing a line takes the connection's lock and then this mutex in note(); holding the mutex
    // while deleting would take them in reverse and could deadlock.
    lk.unlock();
    int64_t pruned = 0;
    auto stopped = [&] {
      std::lock_guard<std::mutex> g(worker_.mutex);
      return generation != worker_.generation;
    };
    for (const std::string& id : sessions) {
      // With 21200 lines and a bound of 20000, over is 1200 and the steps delete 500, 500 and 200.
      for (int64_t over = linesOf(id) - budget.linesPerConversation; over > 0 && !stopped();) {
        const int64_t done = deleteOldest(id, std::min<int64_t>(over, kStepLines));
        if (done <= 0) break;
        over -= done;
        pruned += done;
      }
    }
    for (int64_t used = bytesInUse(); used > budget.bytes && !stopped(); used = bytesInUse()) {
      const int64_t done = deleteOldest(std::string(), kStepLines);
      // Perhaps just the presenter's lines are left; without this exit the loop would not end.
      if (done <= 0) break;
      pruned += done;
    }
    if (pruned > 0)
      chatLog(ZEPHAL_LOG_INFO, kPruneTag, "store budget: %lld lines pruned, %lld bytes in use",
              static_cast<long long>(pruned), static_cast<long long>(bytesInUse()));
    lk.lock();
    ++stats_.passes;
    stats_.linesPruned += static_cast<size_t>(pruned);
    nextPassMs_ = winbase::Clock::NowMs() + kPruneEveryMs;
    worker_.busy = false;
    worker_.changed.notify_all();
  }
}

}  // namespace quibrel
