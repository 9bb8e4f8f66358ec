/*
 * Runs SQL statements over one shared SQLite connection, one thread at a time. A caller's text and
 * values become a BoundStatement, which takes the connection's lock, fetches or prepares the
 * cached statement, binds the values and resets it on destruction; the write and query functions
 * step it and turn the outcome into maps, numbers or result codes. The lock is recursive, so a
 * StoreGuard can hold it, with or without a transaction, around several such calls. While another
 * thread opens the connection, lock() waits for it.
 */
#include "chat_db.h"

#include "chat_log.h"

namespace quibrel {
namespace {

constexpr const char* kDbTag = "QUIBREL-DB:";

// Values go to parameters 1, 2, 3 in list order, so ?2 takes the second value. More values than
// parameters fail with SQLITE_RANGE; a parameter without a value stays NULL.
bool bindValues(sqlite3_stmt* stmt, const SqlValues& values) {
  int index = 1;
  for (const auto& v : values) {
    int rc = SQLITE_OK;
    switch (v.kind) {
      case SqlValue::Null:
        rc = sqlite3_bind_null(stmt, index);
        break;
      case SqlValue::Integer:
        rc = sqlite3_bind_int64(stmt, index, v.number);
        break;
      case SqlValue::Text:
        // The values outlive the statement's use: BoundStatement clears the
        // bindings before its caller's values go.
        rc = sqlite3_bind_text(stmt, index, v.text.data(), static_cast<int>(v.text.size()),
                               SQLITE_STATIC);
        break;
    }
    if (rc != SQLITE_OK) return false;
    ++index;
  }
  return true;
}

// Reads every row as name/text pairs; `each` gets one map per row.
template <class Each>
void forEachRowMap(DbConnection& db, const std::string& sql, const SqlValues& values, Each each) {
  BoundStatement st(db, sql, values);
  if (!st) return;
  int columns = sqlite3_column_count(st.get());
  while (st.step() == SQLITE_ROW) {
    StringMap row;
    for (int i = 0; i < columns; ++i)
      row.emplace(sqlite3_column_name(st.get(), i), columnText(st.get(), i));
    each(row);
  }
}

}  // namespace

// The view points into SQLite's memory and lasts until the next step or reset. The length is asked
// after the text, since reading the text may convert the value, and it keeps bytes past an
// embedded NUL.
std::string_view columnText(sqlite3_stmt* stmt, int column) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
  if (!text) return std::string_view();
  return std::string_view(text, static_cast<size_t>(sqlite3_column_bytes(stmt, column)));
}

int DbConnection::open(const std::string& utf8Path) {
  std::lock_guard<std::recursive_mutex> lk(mutex_);
  if (db_) return SQLITE_OK;
  // The one connection is shared by every thread: refuse a library built
  // without thread safety instead of corrupting the store.
  if (sqlite3_threadsafe() == 0) return SQLITE_MISUSE;
  sqlite3* db = nullptr;
  // Every use of the connection holds its lock (lock(), StoreGuard,
  // BoundStatement): SQLite's own mutex on each call would only repeat it.
  int rc =
      sqlite3_open_v2(utf8Path.c_str(), &db,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    // SQLite usually hands out a handle even for a failed open, so it has to be closed.
    sqlite3_close(db);
    return rc;
  }
  sqlite3_busy_timeout(db, 2000);
  db_ = db;
  return SQLITE_OK;
}

void DbConnection::close() {
  std::lock_guard<std::recursive_mutex> lk(mutex_);
  // Statements go first: sqlite3_close refuses with SQLITE_BUSY while one is still unfinalized.
  for (auto& [sql, stmt] : statements_) sqlite3_finalize(stmt);
  statements_.clear();
  if (db_) sqlite3_close(db_);
  db_ = nullptr;
}

bool DbConnection::isOpen() const {
  auto lk = lock();
  return db_ != nullptr;
}

std::unique_lock<std::recursive_mutex> DbConnection::lock() const {
  // Waiting comes before taking mutex_: a waiter that already held it would block the thread that
  // is opening.
  awaitOpening();
  return std::unique_lock<std::recursive_mutex>(mutex_);
}

void DbConnection::beginOpening() {
  std::lock_guard<std::mutex> lk(openingMutex_);
  opener_ = std::thread::id();
  opening_ = true;
}

void DbConnection::openingHere() {
  std::lock_guard<std::mutex> lk(openingMutex_);
  opener_ = std::this_thread::get_id();
}

void DbConnection::finishOpening() {
  {
    std::lock_guard<std::mutex> lk(openingMutex_);
    opening_ = false;
    opener_ = std::thread::id();
  }
  opened_.notify_all();
}

void DbConnection::awaitOpening() const {
  if (!opening_.load()) return;
  std::unique_lock<std::mutex> lk(openingMutex_);
  // The opener passes because its own schema statements go through lock() too.
  opened_.wait(lk, [&] { return !opening_.load() || opener_ == std::this_thread::get_id(); });
}

sqlite3_stmt* DbConnection::cached(const std::string& sql) {
  if (!db_) return nullptr;
  // The text is the key, so callers bind varying values instead of writing them into the SQL. Two
  // live uses of the same text on one thread would share one statement.
  auto it = statements_.find(sql);
  if (it != statements_.end()) return it->second;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v3(db_, sql.c_str(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                         &stmt, nullptr) != SQLITE_OK) {
    chatLog(ZEPHAL_LOG_ERROR, kDbTag, "prepare(sqliteCmd = %s, pDB = %p), errMsg = %s", sql.c_str(),
            static_cast<void*>(db_), sqlite3_errmsg(db_));
    sqlite3_finalize(stmt);
    return nullptr;
  }
  statements_.emplace(sql, stmt);
  return stmt;
}

StoreGuard::StoreGuard(DbConnection& db, bool transaction) : db_(db), lock_(db.lock()) {
  // Only the outermost guard of a thread opens the transaction.
  if (transaction && db.handle() && sqlite3_get_autocommit(db.handle()))
    transaction_ =
        sqlite3_exec(db.handle(), "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool StoreGuard::commit() {
  if (!transaction_) return db_.handle() != nullptr;
  // Cleared first, so the destructor does not roll back again after the COMMIT or the ROLLBACK
  // below.
  transaction_ = false;
  if (sqlite3_exec(db_.handle(), "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK) return true;
  sqlite3_exec(db_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
  return false;
}

StoreGuard::~StoreGuard() {
  if (transaction_) sqlite3_exec(db_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

BoundStatement::BoundStatement(DbConnection& db, const std::string& sql, const SqlValues& values)
    : lock_(db.lock()) {
  sqlite3_stmt* stmt = db.cached(sql);
  if (!stmt) return;
  if (!bindValues(stmt, values)) {
    // Texts bound before the failure still point into the caller's values.
    sqlite3_clear_bindings(stmt);
    return;
  }
  stmt_ = stmt;
}

BoundStatement::~BoundStatement() {
  if (!stmt_) return;
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

bool ExecuteWithoutResult(DbConnection& db, const std::string& sql, const SqlValues& values) {
  return ExecuteWrite(db, sql, values) == SQLITE_OK;
}

int ExecuteWrite(DbConnection& db, const std::string& sql, const SqlValues& values) {
  BoundStatement st(db, sql, values);
  // Closed gives SQLITE_CANTOPEN, which IsDiskFailure accepts, so the write may wait; text that
  // does not prepare gives SQLITE_ERROR, which it rejects.
  if (!st) return db.handle() ? SQLITE_ERROR : SQLITE_CANTOPEN;
  const int rc = st.step();
  if (rc == SQLITE_DONE) return SQLITE_OK;
  chatLog(ZEPHAL_LOG_FATAL, kDbTag, "ExecuteWithoutResult(sqliteCmd = %s, pDB = %p), errMsg = %s",
          sql.c_str(), static_cast<void*>(db.handle()), sqlite3_errmsg(db.handle()));
  return rc == SQLITE_ROW ? SQLITE_ERROR : rc;
}

bool IsDiskFailure(int rc) {
  // Extended codes carry the primary code in the low byte: SQLITE_IOERR_WRITE, 778, gives 778 &
  // 0xFF = 10, SQLITE_IOERR.
  switch (rc & 0xFF) {
    case SQLITE_FULL:
    case SQLITE_IOERR:
    case SQLITE_READONLY:
    case SQLITE_CANTOPEN:
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return true;
    default:
      return false;
  }
}

int ExecuteDBCommand(DbConnection& db, const std::string& sql) {
  auto lk = db.lock();
  if (!db.handle()) return SQLITE_MISUSE;
  char* err = nullptr;
  // sqlite3_exec runs each statement of a semicolon-separated text, which the index script relies
  // on.
  int rc = sqlite3_exec(db.handle(), sql.c_str(), nullptr, nullptr, &err);
  if (rc != SQLITE_OK) {
    chatLog(ZEPHAL_LOG_FATAL, kDbTag, "ExecuteDBCommand(sqliteCmd = %s, pDB = %p), errMsg = %s",
            sql.c_str(), static_cast<void*>(db.handle()), err ? err : "");
  }
  sqlite3_free(err);
  return rc;
}

void QuerySingleRow(DbConnection& db, const std::string& sql, const SqlValues& values,
                    StringMap& row) {
  // merge() moves over only the names that row lacks, so the first row wins.
  forEachRowMap(db, sql, values, [&](StringMap& r) { row.merge(r); });
}

void QueryRows(DbConnection& db, const std::string& sql, const SqlValues& values,
               std::vector<StringMap>& rows) {
  forEachRowMap(db, sql, values, [&](StringMap& r) { rows.push_back(std::move(r)); });
}

int QueryIntValue(DbConnection& db, const std::string& sql, const SqlValues& values) {
  BoundStatement st(db, sql, values);
  if (!st) return 0;
  long long value = 0;
  while (st.step() == SQLITE_ROW) {
    int last = sqlite3_column_count(st.get()) - 1;
    value = last >= 0 ? sqlite3_column_int64(st.get(), last) : 0;
  }
  // Clamped, not wrapped: 3000000000 comes back as 2147483647.
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int>(value);
}

}  // namespace quibrel
