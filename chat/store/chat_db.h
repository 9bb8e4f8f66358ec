#pragma once
// The store's one SQLite connection and the statement functions every table
// operation runs through.
//
// Threading: the connection is shared by every thread of the library and
// opened without SQLite's own mutex: each statement function holds the
// connection's lock for its call, and a compound operation (find-then-insert,
// find-then-update, grouped deletes) holds it across its statements with a
// StoreGuard, so no other thread's store call interleaves. Never keep a guard
// across a host callback or an HTTP request.
#include <sqlite3.h>

#include <atomic>
#include <condition_variable>
#include <initializer_list>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "shared_functions.h"

namespace quibrel {

// One bound value of a statement. Texts are copied into the statement.
struct SqlValue {
  enum Kind { Null, Integer, Text };
  Kind kind = Null;
  long long number = 0;
  std::string text;

  SqlValue() = default;
  SqlValue(int v) : kind(Integer), number(v) {}
  SqlValue(long long v) : kind(Integer), number(v) {}
  SqlValue(std::string_view v) : kind(Text), text(v) {}
  SqlValue(const std::string& v) : kind(Text), text(v) {}
  SqlValue(const char* v) : kind(v ? Text : Null), text(v ? v : "") {}
};
using SqlValues = std::vector<SqlValue>;

class DbConnection {
 public:
  DbConnection() = default;
  ~DbConnection() { close(); }
  DbConnection(const DbConnection&) = delete;
  DbConnection& operator=(const DbConnection&) = delete;

  // Opens (creating when missing); SQLite's result code. Every call on the
  // handle is made with lock() held.
  int open(const std::string& utf8Path);
  void close();
  bool isOpen() const;
  sqlite3* handle() const { return db_; }
  // The connection's lock, taken once no other thread is opening it.
  std::unique_lock<std::recursive_mutex> lock() const;

  // An open on another thread: from beginOpening() until finishOpening()
  // every user of the connection waits in lock(), except the thread that
  // called openingHere() (the one opening it).
  void beginOpening();
  void openingHere();
  void finishOpening();
  // Returns once no other thread is opening the connection.
  void awaitOpening() const;

  // A prepared statement of fixed text, kept for reuse while the connection
  // is open; null when it does not prepare. Call with the lock held.
  sqlite3_stmt* cached(const std::string& sql);

 private:
  sqlite3* db_ = nullptr;
  mutable std::recursive_mutex mutex_;
  std::unordered_map<std::string, sqlite3_stmt*> statements_;
  std::atomic<bool> opening_{false};
  mutable std::mutex openingMutex_;
  mutable std::condition_variable opened_;
  std::thread::id opener_;
};

// Holds the connection's lock for a compound operation. With `transaction`
// the statements inside also commit together (rolled back unless commit()).
class StoreGuard {
 public:
  explicit StoreGuard(DbConnection& db, bool transaction = false);
  ~StoreGuard();
  StoreGuard(const StoreGuard&) = delete;
  StoreGuard& operator=(const StoreGuard&) = delete;
  bool commit();

 private:
  DbConnection& db_;
  std::unique_lock<std::recursive_mutex> lock_;
  bool transaction_ = false;
};

// A cached statement with its values bound, locked for the life of the object
// and reset afterwards. The values are bound without a copy: they must outlive
// the object (pass a named list, not a temporary). False when the connection is closed or the
// statement does not prepare or bind.
class BoundStatement {
 public:
  BoundStatement(DbConnection& db, const std::string& sql, const SqlValues& values);
  ~BoundStatement();
  BoundStatement(const BoundStatement&) = delete;
  BoundStatement& operator=(const BoundStatement&) = delete;
  explicit operator bool() const { return stmt_ != nullptr; }
  sqlite3_stmt* get() const { return stmt_; }
  // SQLITE_ROW, SQLITE_DONE or an error code.
  int step() { return sqlite3_step(stmt_); }

 private:
  std::unique_lock<std::recursive_mutex> lock_;
  sqlite3_stmt* stmt_ = nullptr;
};

// Runs a statement without rows (INSERT, UPDATE, DELETE); logs and returns
// false on failure.
bool ExecuteWithoutResult(DbConnection& db, const std::string& sql, const SqlValues& values);
// The same, with SQLite's code: SQLITE_OK when it ran, SQLITE_CANTOPEN
// without a connection.
int ExecuteWrite(DbConnection& db, const std::string& sql, const SqlValues& values);
// Whether a write failed for want of a disk that takes it (full, read-only,
// failing, busy, or no store open), so that it may go in later as it is.
bool IsDiskFailure(int rc);
// Runs a schema statement; SQLite's result code (failures logged).
int ExecuteDBCommand(DbConnection& db, const std::string& sql);
// Column name to column text of the rows; a name already present keeps the
// first row's value; NULL reads as empty text.
void QuerySingleRow(DbConnection& db, const std::string& sql, const SqlValues& values,
                    StringMap& row);
void QueryRows(DbConnection& db, const std::string& sql, const SqlValues& values,
               std::vector<StringMap>& rows);
// The last column of the last row as an int; 0 without a row.
int QueryIntValue(DbConnection& db, const std::string& sql, const SqlValues& values);

std::string_view columnText(sqlite3_stmt* stmt, int column);

}  // namespace quibrel
