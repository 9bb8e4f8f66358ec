#pragma once
// The chat store's budget: what the room writes to disk is kept within a
// number of lines per conversation and a number of bytes for the whole store.
// A pass on a thread of its own prunes, a second after lines were stored,
// in small steps (the connection's lock is taken for one step at a time, so a
// history page or a send waits at most one step): first each conversation's
// oldest lines past its bound, then the oldest lines of all conversations
// while the store's pages in use pass its bytes. Lines the presenter sent
// are never pruned; the conversations themselves stay.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

#include "chat_db.h"
#include "chat_worker.h"

namespace quibrel {

struct StoreBudget {
  // Lines of others (received lines and tips) a conversation keeps.
  int64_t linesPerConversation = 20000;
  // Bytes of the store's pages in use (the file, less its free pages).
  int64_t bytes = 128LL << 20;
};

struct PruneStats {
  size_t passes = 0;
  size_t linesPruned = 0;
};

class StorePruner {
 public:
  explicit StorePruner(DbConnection& db) : db_(db) {}
  ~StorePruner() { stop(); }
  StorePruner(const StorePruner&) = delete;
  StorePruner& operator=(const StorePruner&) = delete;

  // A line of `sessionId` was stored: a pass runs within kPruneEveryMs.
  void note(const std::string& sessionId);
  void setBudget(const StoreBudget& budget);
  StoreBudget budget();
  // Ends the pass (the store closes); what was noted is forgotten.
  void stop();
  // Waits until nothing noted waits and no pass runs; false after `timeoutMs`.
  bool waitIdle(int timeoutMs);
  PruneStats stats();
  // Bytes of the store's pages in use; -1 while closed.
  int64_t bytesInUse();

  // At most one pass a second; each step deletes at most kStepLines lines.
  static constexpr uint64_t kPruneEveryMs = 1000;
  static constexpr int kStepLines = 500;

 private:
  void run(unsigned generation);
  // Deletes up to `count` of the oldest lines of others of `sessionId` (of
  // all conversations when empty) in one step; the lines deleted.
  int64_t deleteOldest(const std::string& sessionId, int64_t count);
  // Lines of others `sessionId` holds.
  int64_t linesOf(const std::string& sessionId);

  DbConnection& db_;
  WorkerThread worker_;
  std::set<std::string> noted_;
  StoreBudget budget_;
  PruneStats stats_;
  uint64_t nextPassMs_ = 0;
};

}  // namespace quibrel
