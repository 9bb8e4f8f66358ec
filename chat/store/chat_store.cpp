/*
 * Keeps messages, sessions, members and drafts in SQLite, with one column table per record type
 * from which the SQL, the bound values and the reading of rows are derived. The table classes send
 * writes through a shared WriteBacklog, which runs them or, when the disk refuses, queues them in
 * order; message, session and member lookups by id check the waiting records before the database.
 * ChatStore opens the file, on the caller's thread or its own, creates the schema, retries waiting
 * writes from a thread and, on closing, hands what still waits to the same user's next store.
 */
#include "chat_store.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <span>
#include <system_error>

#include "Ostrel.h"
#include "chat_log.h"
#include "chat_settings.h"
#include "winbase/paths.h"

namespace quibrel {
namespace {

constexpr const char* kDbTag = "QUIBREL-DB:";
constexpr const char* kCreateTag = "ZEPHAL-AV-DB:";

// How a record field is kept in its column.
enum class Kind { AsIs, Utf8, Number, Flag };

// One column of a record. Exactly one of the three member pointers is set, the one that kind calls
// for, and bindable() and setField() choose by kind which to follow.
template <class R>
struct Field {
  const char* column;
  Kind kind;
  std::string R::*text = nullptr;
  int32_t R::*number = nullptr;
  bool R::*flag = nullptr;
};

template <class R>
constexpr Field<R> text(const char* c, std::string R::*m, bool utf8 = false) {
  return {c, utf8 ? Kind::Utf8 : Kind::AsIs, m, nullptr, nullptr};
}
template <class R>
constexpr Field<R> utf8(const char* c, std::string R::*m) {
  return text(c, m, true);
}
template <class R>
constexpr Field<R> number(const char* c, int32_t R::*m) {
  return {c, Kind::Number, nullptr, m, nullptr};
}
template <class R>
constexpr Field<R> flag(const char* c, bool R::*m) {
  return {c, Kind::Flag, nullptr, nullptr, m};
}

using M = MessageRecord;
using S = SessionRecord;
using Mb = SessionMemberRecord;
using D = TextDraftRecord;

// The key column comes first: updates set every column after it.
const Field<M> kMessageFields[] = {
    text("messageId", &M::messageId),
    text("sessionId", &M::sessionId),
    text("senderId", &M::senderId),
    text("mimeType", &M::mimeType),
    utf8("textContent", &M::textContent),
    utf8("extension", &M::extension),
    utf8("msgSummary", &M::msgSummary),
    text("fileId", &M::fileId),
    text("fileThumbnailId", &M::fileThumbnailId),
    utf8("fileName", &M::fileName),
    utf8("fileLocalName", &M::fileLocalName),
    utf8("fileThumbnailName", &M::fileThumbnailName),
    number("messageDirection", &M::messageDirection),
    number("messageType", &M::messageType),
    number("messageStatus", &M::messageStatus),
    number("fileSize", &M::fileSize),
    number("mediaDuration", &M::mediaDuration),
    number("createTime", &M::createTime),
    number("sendTime", &M::sendTime),
};

const Field<S> kSessionFields[] = {
    text("sessionId", &S::sessionId),
    utf8("sessionName", &S::sessionName),
    text("createrName", &S::createrName),
    utf8("remarkName", &S::remarkName),
    text("customBgImageName", &S::customBgImageName),
    text("lastMsgId", &S::lastMsgId),
    number("sessionType", &S::sessionType),
    number("sessionMemberTotal", &S::sessionMemberTotal),
    number("unreadMessageTotal", &S::unreadMessageTotal),
    number("createTime", &S::createTime),
    number("lastMsgTime", &S::lastMsgTime),
    number("lastInfoSyncTime", &S::lastInfoSyncTime),
    number("lastMemberSyncTime", &S::lastMemberSyncTime),
    number("setTopTime", &S::setTopTime),
    flag("isRemind", &S::isRemind),
    flag("isEnableInvite", &S::isEnableInvite),
    flag("isTop", &S::isTop),
};

// One conversation has many member rows with the same sessionId, so updateSql() over this table
// would set all of them alike; the code here inserts and deletes members instead.
const Field<Mb> kMemberFields[] = {
    text("sessionId", &Mb::sessionId),
    text("memberAccount", &Mb::memberAccount),
    utf8("memberNickname", &Mb::memberNickname),
};

// The draft's extension is stored as it is, like every other text.
const Field<D> kDraftFields[] = {
    text("sessionId", &D::sessionId),
    utf8("textContent", &D::textContent),
    utf8("extension", &D::extension),
    number("createTime", &D::createTime),
};

template <class R>
struct Table {
  const char* name;
  std::span<const Field<R>> fields;
};

// sessionType of a group's conversation.
constexpr int kGroupSessionType = 1;

const Table<M> kMessages{"ZephalMessageTable", kMessageFields};
const Table<S> kSessions{"ZephalSessionTable", kSessionFields};
const Table<Mb> kMembers{"ZephalSessionMemberTable", kMemberFields};
const Table<D> kDrafts{"ZephalTextDraftTable", kDraftFields};

// Selects list the columns in field order and appendRows() reads them back by position, so both
// must come from the same table.
template <class R>
std::string columnList(const Table<R>& t) {
  std::string s;
  for (const auto& f : t.fields) {
    if (!s.empty()) s += ", ";
    s += f.column;
  }
  return s;
}

template <class R>
std::string selectSql(const Table<R>& t, const std::string& rest) {
  return "SELECT " + columnList(t) + " FROM " + t.name + " " + rest;
}

// The same with the row's pk after the table's columns.
template <class R>
std::string selectWithKeySql(const Table<R>& t, const std::string& rest) {
  // pk lands at index fields.size(), where appendRows() looks for it: the 17 session fields occupy
  // columns 0 to 16 and pk is column 17.
  return "SELECT " + columnList(t) + ", pk FROM " + t.name + " " + rest;
}

template <class R>
std::string insertSql(const Table<R>& t) {
  std::string marks;
  for (size_t i = 0; i < t.fields.size(); ++i) marks += i ? ", ?" : "?";
  return "INSERT INTO " + std::string(t.name) + " (" + columnList(t) + ") VALUES (" + marks + ")";
}

// Sets every column after the key from the record, on the rows of its key.
template <class R>
std::string updateSql(const Table<R>& t) {
  // For drafts this gives UPDATE ZephalTextDraftTable SET textContent = ?, extension = ?,
  // createTime = ? WHERE sessionId = ?, and recordValues() with forUpdate binds in that order.
  std::string set;
  for (size_t i = 1; i < t.fields.size(); ++i)
    set.append(i > 1 ? ", " : "").append(t.fields[i].column).append(" = ?");
  return "UPDATE " + std::string(t.name) + " SET " + set + " WHERE " + t.fields[0].column + " = ?";
}

template <class R>
SqlValue bindable(const R& r, const Field<R>& f) {
  switch (f.kind) {
    case Kind::Number:
      return SqlValue(r.*f.number);
    case Kind::Flag:
      return SqlValue((r.*f.flag) ? 1 : 0);
    case Kind::AsIs:
      return SqlValue(cutText(r.*f.text));
    case Kind::Utf8:
      break;
  }
  // Cut first, at a UTF-8 boundary, then converted on a copy, so the caller's record is untouched.
  // A failed conversion leaves the bytes as they were, and the text is stored unconverted rather
  // than lost.
  std::string copy(cutText(r.*f.text));
  ansiToUtf8(copy);
  return SqlValue(copy);
}

// Values in column order; for an update the key moves to the end.
template <class R>
SqlValues recordValues(const Table<R>& t, const R& r, bool forUpdate) {
  SqlValues values;
  values.reserve(t.fields.size());
  for (size_t i = forUpdate ? 1 : 0; i < t.fields.size(); ++i)
    values.push_back(bindable(r, t.fields[i]));
  if (forUpdate) values.push_back(bindable(r, t.fields[0]));
  return values;
}

// Record numbers are 32-bit while SQLite integers are 64-bit: 5000000000 becomes 2147483647
// instead of wrapping.
int32_t clampToInt(long long v) {
  return static_cast<int32_t>(v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v);
}

// Numbers go through toInt(), so unreadable text gives 0 and oversized values are clamped; a flag
// is set by any number but 0.
template <class R>
void setField(R& r, const Field<R>& f, std::string_view value) {
  switch (f.kind) {
    case Kind::Number:
      r.*f.number = toInt(value);
      return;
    case Kind::Flag:
      r.*f.flag = toInt(value) != 0;
      return;
    case Kind::AsIs:
    case Kind::Utf8:
      break;
  }
  std::string& out = r.*f.text;
  out.assign(cutText(value));
  // The code page is UTF-8: stored text passes as it is, but for a NUL
  // inside it (where the conversion ends the text).
  if (f.kind == Kind::Utf8 && std::memchr(out.data(), 0, out.size())) {
    utf8ToAnsi(out);
    // The conversion may change the length, so the limit is applied once more.
    out.resize(cutText(out).size());
  }
}

// A column the row lacks leaves its field as it was, so a partial row overwrites only what it
// names.
template <class R>
void fillFromMap(const Table<R>& t, R& r, const StringMap& row) {
  for (const auto& f : t.fields) {
    auto it = row.find(f.column);
    if (it != row.end()) setField(r, f, it->second);
  }
}

// Steps a select of the table's columns and appends one record per row.
// With `keys`, the select's column after the table's (its pk) is appended
// there, one per row.
template <class R>
bool appendRows(DbConnection& db, const Table<R>& t, const std::string& sql,
                const SqlValues& values, std::vector<R>* list, size_t maxRows = SIZE_MAX,
                std::vector<int64_t>* keys = nullptr) {
  // False stands for a null list, a statement that did not prepare or bind, or no rows at all.
  // Records already in the list stay, and new ones follow them.
  if (!list) return false;
  BoundStatement st(db, sql, values);
  if (!st) return false;
  size_t added = 0;
  while (added < maxRows && st.step() == SQLITE_ROW) {
    R& r = list->emplace_back();
    if (keys) keys->push_back(sqlite3_column_int64(st.get(), static_cast<int>(t.fields.size())));
    for (size_t i = 0; i < t.fields.size(); ++i) {
      const Field<R>& f = t.fields[i];
      int column = static_cast<int>(i);
      // Stored numbers are read as they are (one call into the connection);
      // only text in a number column is parsed.
      if (f.kind == Kind::Number) {
        sqlite3_value* value = sqlite3_column_value(st.get(), column);
        // The columns are declared NUMERIC, yet SQLite may hold text or NULL in one; those fall
        // through to setField().
        if (sqlite3_value_type(value) == SQLITE_INTEGER) {
          r.*f.number = clampToInt(sqlite3_value_int64(value));
          continue;
        }
      }
      setField(r, f, columnText(st.get(), column));
    }
    ++added;
  }
  return added > 0;
}

// The first row (lowest pk) of a lookup fills the record.
template <class R>
bool findFirst(DbConnection& db, const Table<R>& t, const std::string& sql, const SqlValues& values,
               R* r) {
  // Rows go to a list of its own, so the caller's record is not touched when nothing is found.
  std::vector<R> rows;
  if (!r || !appendRows(db, t, sql, values, &rows, 1)) return false;
  *r = std::move(rows.front());
  return true;
}

// The user's keyword matched literally: LIKE's own wildcards are escaped.
std::string likePattern(const char* keyword) {
  // Converted first, as the stored text is UTF-8 and might not match otherwise. The keyword 50%_
  // becomes %50\%\_%, with the backslash named by the query's ESCAPE clause.
  std::string k = keyword;
  ansiToUtf8(k);
  std::string out = "%";
  // Escaping byte by byte works in UTF-8, where %, _ and the backslash do not occur inside a
  // longer sequence.
  for (char c : k) {
    if (c == '%' || c == '_' || c == '\\') out += '\\';
    out += c;
  }
  return out + "%";
}

// Fixed statements, built once from the column tables.
const std::string kInsertMessage = insertSql(kMessages);
const std::string kUpdateMessage = updateSql(kMessages);
// messageId is not unique in the schema; the lowest pk decides.
const std::string kFindMessage = selectSql(kMessages, "WHERE messageId = ? ORDER BY pk LIMIT 1");
// ?2 is the latest createTime, ?3 the pk to stay below and ?4 the row limit; ?3 below 1 switches
// the pk condition off. With ?2 = 100 and ?3 = 42 a row of createTime 100 and pk 41 qualifies and
// pk 42 does not; with ?3 = 0 both do.
const std::string kMessagesBefore =
    selectSql(kMessages,
              "WHERE sessionId = ?1 AND createTime <= ?2 AND (?3 < 1 OR pk < ?3) "
              "ORDER BY createTime DESC, pk DESC LIMIT ?4");
const std::string kMessagesAfter =
    selectSql(kMessages,
              "WHERE sessionId = ?1 AND createTime >= ?2 AND (?3 < 1 OR pk > ?3) "
              "ORDER BY createTime ASC, pk ASC LIMIT ?4");
// Strictly later, unlike the pages above, so that queryMessagesAround() does not list rows of the
// found message's own second twice.
const std::string kMessagesLater = selectSql(
    kMessages, "WHERE sessionId = ?1 AND createTime > ?2 ORDER BY createTime ASC, pk ASC LIMIT ?3");
const std::string kMessagesByKeyword = selectSql(
    kMessages, "WHERE textContent LIKE ?1 ESCAPE '\\' ORDER BY sessionId ASC, createTime, pk");
const std::string kMessagesByType = selectSql(
    kMessages, "WHERE messageType = ?1 AND sessionId = ?2 ORDER BY createTime ASC, pk ASC");
const std::string kMessagesByStatus =
    selectSql(kMessages,
              "WHERE messageStatus = ?1 AND messageDirection = ?2 ORDER BY createTime ASC, pk ASC");

const std::string kInsertSession = insertSql(kSessions);
const std::string kUpdateSession = updateSql(kSessions);
const std::string kFindSession = selectSql(kSessions, "WHERE sessionId = ? ORDER BY pk LIMIT 1");

const std::string kInsertMember = insertSql(kMembers);
const std::string kInsertDraft = insertSql(kDrafts);
const std::string kUpdateDraft = updateSql(kDrafts);

// The schema: exactly these tables and columns, and plain indexes on the
// lookup columns (duplicate keys stay insertable).
const char* const kCreateChatSDKTable =
    "CREATE TABLE IF NOT EXISTS QuibrelSDKTable (dbVersion INT, pk INTEGER PRIMARY KEY)";
// Adds version 1 unless a row with a version other than 0 is there, so running the schema again
// changes nothing.
const char* const kInsertVersion =
    "INSERT INTO QuibrelSDKTable (dbVersion) SELECT 1 WHERE NOT EXISTS "
    "(SELECT 1 FROM QuibrelSDKTable WHERE dbVersion <> 0)";
// An INTEGER PRIMARY KEY is SQLite's rowid and is filled in on insert, which is why insertSql()
// can leave pk out.
const char* const kCreateMessageTable =
    "CREATE TABLE IF NOT EXISTS ZephalMessageTable (createTime NUMERIC, extension TEXT, "
    "msgSummary TEXT, fileId TEXT, fileThumbnailId TEXT, fileLocalName TEXT, fileName TEXT, "
    "fileSize NUMERIC, fileThumbnailName TEXT, mediaDuration NUMERIC, messageDirection NUMERIC, "
    "messageId TEXT, messageStatus NUMERIC, messageType NUMERIC, mimeType TEXT, pk INTEGER "
    "PRIMARY KEY, senderId TEXT, sendTime NUMERIC, sessionId TEXT, textContent TEXT)";
const char* const kCreateSessionMemberTable =
    "CREATE TABLE IF NOT EXISTS ZephalSessionMemberTable (memberAccount TEXT, memberNickname "
    "TEXT, pk INTEGER PRIMARY KEY, sessionId TEXT)";
const char* const kCreateSessionTable =
    "CREATE TABLE IF NOT EXISTS ZephalSessionTable (createrName TEXT, createTime NUMERIC, "
    "customBgImageName TEXT, isEnableInvite NUMERIC, isRemind NUMERIC, isTop NUMERIC, "
    "lastInfoSyncTime NUMERIC, lastMemberSyncTime NUMERIC, lastMsgId TEXT, lastMsgTime NUMERIC, "
    "pk INTEGER PRIMARY KEY, remarkName TEXT, sessionId TEXT, sessionMemberTotal NUMERIC, "
    "sessionName TEXT, sessionType NUMERIC, setTopTime NUMERIC, unreadMessageTotal NUMERIC)";
const char* const kCreateTextDraftTable =
    "CREATE TABLE IF NOT EXISTS ZephalTextDraftTable (createTime NUMERIC, extension TEXT, pk "
    "INTEGER PRIMARY KEY, sessionId TEXT, textContent TEXT)";
const char* const kCreateIndexes =
    "CREATE INDEX IF NOT EXISTS ZephalMessageIdIndex ON ZephalMessageTable (messageId);"
    "CREATE INDEX IF NOT EXISTS ZephalMessageSessionIndex ON ZephalMessageTable "
    "(sessionId, createTime);"
    "CREATE INDEX IF NOT EXISTS ZephalSessionIdIndex ON ZephalSessionTable (sessionId);"
    "CREATE INDEX IF NOT EXISTS ZephalMemberSessionIndex ON ZephalSessionMemberTable "
    "(sessionId, memberAccount);"
    "CREATE INDEX IF NOT EXISTS ZephalDraftSessionIndex ON ZephalTextDraftTable (sessionId)";

}  // namespace

void fillRecord(MessageRecord& r, const StringMap& row) { fillFromMap(kMessages, r, row); }
void fillRecord(SessionRecord& r, const StringMap& row) { fillFromMap(kSessions, r, row); }
void fillRecord(SessionMemberRecord& r, const StringMap& row) { fillFromMap(kMembers, r, row); }
void fillRecord(TextDraftRecord& r, const StringMap& row) { fillFromMap(kDrafts, r, row); }

// ---- writes waiting for the disk

WriteBacklog::Result WriteBacklog::write(const std::string& sql, SqlValues values) {
  // The lock spans the test of the queue and the write, so no other thread's write can slip
  // between and arrive out of order.
  auto lk = db_.lock();
  // While closed, writes wait only if keepWhileClosed allows it, which open() sets when the disk
  // was at fault; otherwise they fail at once.
  if (!db_.handle() && !keepWhileClosed) return Failed;
  // Once one write waits, later ones queue behind it without trying the disk: an UPDATE or DELETE
  // run ahead of its waiting INSERT would find no row.
  if (writes_.empty()) {
    const int rc = ExecuteWrite(db_, sql, values);
    if (rc == SQLITE_OK) return Written;
    // A transaction's writes go in together or not at all: one of them
    // alone later would be half of it.
    const bool inTransaction = db_.handle() && !sqlite3_get_autocommit(db_.handle());
    // An error that is not the disk's, such as a statement SQLite rejects, would fail again later,
    // so it is not queued.
    if (!IsDiskFailure(rc) || inTransaction) return Failed;
  }
  // A full queue gives up its oldest write for the new one. The log names the 1st, 1001st and
  // 2001st drop and so on, so a long outage does not flood it.
  if (writes_.size() >= kMaxWrites) {
    writes_.pop_front();
    if (dropped_++ % 1000 == 0)
      chatLog(ZEPHAL_LOG_ERROR, kDbTag, "writes waiting for the disk: %zu, oldest dropped = %zu",
              writes_.size(), dropped_);
  }
  const bool first = writes_.empty();
  writes_.push_back({sql, std::move(values)});
  // Only the step from an empty to a waiting queue calls onFirstKept, which starts the retry
  // thread; the connection's lock is still held then.
  if (first) {
    chatLog(ZEPHAL_LOG_ERROR, kDbTag, "the disk takes no writes: they wait in memory");
    if (onFirstKept) onFirstKept();
  }
  return Kept;
}

// Runs the queue from the front until it is empty or the disk refuses again; true means nothing
// waits. The records in memory are dropped once the queue is empty, because until then a lookup in
// the database could miss them.
bool WriteBacklog::flush() {
  auto lk = db_.lock();
  size_t written = 0;
  while (!writes_.empty()) {
    const int rc = ExecuteWrite(db_, writes_.front().sql, writes_.front().values);
    if (rc != SQLITE_OK && IsDiskFailure(rc)) break;
    // One the disk refuses for itself (logged) would refuse again: it goes.
    writes_.pop_front();
    ++written;
  }
  if (written)
    chatLog(ZEPHAL_LOG_INFO, kDbTag, "writes that waited for the disk written = %zu, waiting = %zu",
            written, writes_.size());
  if (!writes_.empty()) return false;
  messages.clear();
  sessions.clear();
  members.clear();
  dropped_ = 0;
  return true;
}

// Hands over the queue and its records, replacing what next held. next keeps its own connection,
// keepWhileClosed and onFirstKept, so the writes later run on the new store's database. Moved-from
// containers have unspecified contents, hence the clears.
void WriteBacklog::moveTo(WriteBacklog& next) {
  next.writes_ = std::move(writes_);
  next.messages = std::move(messages);
  next.sessions = std::move(sessions);
  next.members = std::move(members);
  next.dropped_ = dropped_;
  writes_.clear();
  messages.clear();
  sessions.clear();
  members.clear();
  dropped_ = 0;
}

namespace {

// Writes a store left waiting when it ended, and whose they are.
std::mutex g_leftMutex;
std::string g_leftUser;
// Owned here and guarded by g_leftMutex together with g_leftUser; setUser() deletes it once a
// store has taken its contents over.
WriteBacklog* g_left = nullptr;

}  // namespace

// ---- messages

bool MessageTableDB::insertMessage(const MessageRecord& r) {
  // Held from the write to the map, so a lookup on another thread cannot run between them and miss
  // a waiting message.
  auto lk = db_.lock();
  const auto done = backlog_.write(kInsertMessage, recordValues(kMessages, r, false));
  if (done == WriteBacklog::Kept) backlog_.messages[r.messageId] = r;
  // Only a stored line counts for the pruner; a waiting one takes no room on the disk yet.
  if (done == WriteBacklog::Written) pruner_.note(r.sessionId);
  return done != WriteBacklog::Failed;
}

bool MessageTableDB::updateMessage(const MessageRecord& r) {
  auto lk = db_.lock();
  const auto done = backlog_.write(kUpdateMessage, recordValues(kMessages, r, true));
  // Replaces the kept copy, or adds one for a message whose row is on the disk already, because
  // that row still shows the old values.
  if (done == WriteBacklog::Kept) backlog_.messages[r.messageId] = r;
  return done != WriteBacklog::Failed;
}

bool MessageTableDB::findMessageByMessageID(const char* messageId, MessageRecord* r) {
  if (!messageId) return false;
  auto lk = db_.lock();
  // A waiting record is newer than its row, so it answers first. With a null r the result is false
  // even for a known id, as in findFirst().
  if (auto kept = backlog_.messages.find(messageId); kept != backlog_.messages.end()) {
    if (r) *r = kept->second;
    return r != nullptr;
  }
  return findFirst(db_, kMessages, kFindMessage, {messageId}, r);
}

int MessageTableDB::countMessagesBySessionID(const char* sessionId) {
  if (!sessionId) return 0;
  auto lk = db_.lock();
  // A closed store answers -1, which sets it apart from a session without rows, which gives 0.
  if (!db_.handle()) return -1;
  return QueryIntValue(db_, "SELECT COUNT(*) FROM ZephalMessageTable WHERE sessionId = ?",
                       {sessionId});
}

int MessageTableDB::countMessagesByFileLocalName(const char* fileLocalName) {
  // An empty name would match the messages that have no local file.
  if (!fileLocalName || !*fileLocalName) return 0;
  auto lk = db_.lock();
  if (!db_.handle()) return -1;
  return QueryIntValue(db_, "SELECT COUNT(*) FROM ZephalMessageTable WHERE fileLocalName = ?",
                       {fileLocalName});
}

bool MessageTableDB::queryPage(const std::string& statement, const char* sessionId,
                               int messageCount, int lastVisableDate, int indexStorage,
                               std::vector<MessageRecord>* list) {
  // lastVisableDate bounds createTime and indexStorage bounds pk, with values below 1 meaning no
  // pk bound. A negative messageCount is refused here, as SQLite takes a negative LIMIT for no
  // limit.
  if (!sessionId || !list || messageCount < 0 || lastVisableDate < 0) return false;
  return appendRows(db_, kMessages, statement,
                    {sessionId, lastVisableDate, indexStorage, messageCount}, list);
}

bool MessageTableDB::queryMessagesBefore(const char* sessionId, int messageCount,
                                         int lastVisableDate, int indexStorage,
                                         std::vector<MessageRecord>* list) {
  return queryPage(kMessagesBefore, sessionId, messageCount, lastVisableDate, indexStorage, list);
}

bool MessageTableDB::queryMessagesAfter(const char* sessionId, int messageCount,
                                        int lastVisableDate, int indexStorage,
                                        std::vector<MessageRecord>* list) {
  return queryPage(kMessagesAfter, sessionId, messageCount, lastVisableDate, indexStorage, list);
}

bool MessageTableDB::queryMessagesAround(const char* sessionId, const char* messageId,
                                         int messageCount, std::vector<MessageRecord>* list) {
  if (!sessionId || !messageId || !list) return false;
  // One lock over the three statements: the two halves meet at the same message.
  StoreGuard guard(db_);
  MessageRecord found;
  if (!findMessageByMessageID(messageId, &found)) return false;
  // A messageCount of 20 gives up to 11 rows on each side, and 0 or less still gives 1. The first
  // half covers the found message's own second and comes newest first; the second half comes
  // oldest first.
  int half = (messageCount < 0 ? 0 : messageCount) / 2 + 1;
  appendRows(db_, kMessages, kMessagesBefore, {sessionId, found.createTime, 0, half}, list);
  appendRows(db_, kMessages, kMessagesLater, {sessionId, found.createTime, half}, list);
  return !list->empty();
}

bool MessageTableDB::queryMessagesByKeyword(const char* keyword, std::vector<MessageRecord>* list) {
  if (!keyword) return false;
  // An empty keyword gives the pattern %%, which matches any text that is not NULL.
  return appendRows(db_, kMessages, kMessagesByKeyword, {likePattern(keyword)}, list);
}

bool MessageTableDB::queryMessagesByType(int messageType, const char* sessionId,
                                         std::vector<MessageRecord>* list) {
  if (!sessionId || messageType < 0) return false;
  return appendRows(db_, kMessages, kMessagesByType, {messageType, sessionId}, list);
}

bool MessageTableDB::queryMessagesByStatus(int status, int direction,
                                           std::vector<MessageRecord>* list) {
  return appendRows(db_, kMessages, kMessagesByStatus, {status, direction}, list);
}

bool MessageTableDB::deleteMessageByMessageID(const char* messageId) {
  if (!messageId) return false;
  auto lk = db_.lock();
  // Without this, findMessageByMessageID() would go on answering from memory after the delete. The
  // DELETE itself queues behind a waiting INSERT of the same id, so that message does not come
  // back later.
  backlog_.messages.erase(messageId);
  return backlog_.write("DELETE FROM ZephalMessageTable WHERE messageId = ?", {messageId}) !=
         WriteBacklog::Failed;
}

bool MessageTableDB::deleteMessagesBySessionID(const char* sessionId) {
  if (!sessionId) return false;
  auto lk = db_.lock();
  std::erase_if(backlog_.messages, [&](const auto& m) { return m.second.sessionId == sessionId; });
  return backlog_.write("DELETE FROM ZephalMessageTable WHERE sessionId = ?", {sessionId}) !=
         WriteBacklog::Failed;
}

bool MessageTableDB::deleteAllMessages() {
  auto lk = db_.lock();
  backlog_.messages.clear();
  return backlog_.write("DELETE FROM ZephalMessageTable", {}) != WriteBacklog::Failed;
}

// ---- members

bool SessionMemberTableDB::insertMember(const SessionMemberRecord& r) {
  auto lk = db_.lock();
  const auto done = backlog_.write(kInsertMember, recordValues(kMembers, r, false));
  if (done == WriteBacklog::Kept) backlog_.members.emplace(r.sessionId, r.memberAccount);
  return done != WriteBacklog::Failed;
}

bool SessionMemberTableDB::findMember(const char* sessionId, const char* memberAccount,
                                      SessionMemberRecord* r) {
  if (!sessionId || !memberAccount) return false;
  auto lk = db_.lock();
  // A waiting member is known by its two ids alone, so the record comes back reset, with an empty
  // nickname, until the row is written.
  if (backlog_.members.count({sessionId, memberAccount})) {
    if (r) {
      *r = SessionMemberRecord();
      r->sessionId = sessionId;
      r->memberAccount = memberAccount;
    }
    return r != nullptr;
  }
  static const std::string kFind =
      selectSql(kMembers, "WHERE sessionId = ? AND memberAccount = ? ORDER BY pk LIMIT 1");
  return findFirst(db_, kMembers, kFind, {sessionId, memberAccount}, r);
}

bool SessionMemberTableDB::queryOtherMembers(const char* sessionId,
                                             std::vector<SessionMemberRecord>* list) {
  if (!sessionId) return false;
  static const std::string kOthers =
      selectSql(kMembers, "WHERE sessionId = ? AND memberAccount IS NOT ? ORDER BY pk");
  // IS NOT keeps rows whose memberAccount is NULL. A missing user name turns into an empty string,
  // which shuts out just the rows with an empty account.
  const char* self = COstrel::getUserName();
  return appendRows(db_, kMembers, kOthers, {sessionId, self ? self : ""}, list);
}

bool SessionMemberTableDB::deleteMember(const char* sessionId, const char* memberAccount) {
  if (!sessionId || !memberAccount) return false;
  auto lk = db_.lock();
  backlog_.members.erase({sessionId, memberAccount});
  return backlog_.write(
             "DELETE FROM ZephalSessionMemberTable WHERE sessionId = ? AND memberAccount = ?",
             {sessionId, memberAccount}) != WriteBacklog::Failed;
}

bool SessionMemberTableDB::deleteMembersBySessionID(const char* sessionId) {
  if (!sessionId) return false;
  auto lk = db_.lock();
  std::erase_if(backlog_.members, [&](const auto& m) { return m.first == sessionId; });
  return backlog_.write("DELETE FROM ZephalSessionMemberTable WHERE sessionId = ?", {sessionId}) !=
         WriteBacklog::Failed;
}

// ---- drafts

bool TextDraftTableDB::insertDraft(const TextDraftRecord& r) {
  return backlog_.write(kInsertDraft, recordValues(kDrafts, r, false)) != WriteBacklog::Failed;
}

bool TextDraftTableDB::updateDraft(const TextDraftRecord& r) {
  return backlog_.write(kUpdateDraft, recordValues(kDrafts, r, true)) != WriteBacklog::Failed;
}

std::unique_ptr<TextDraftRecord> TextDraftTableDB::findDraftBySessionID(const char* sessionId) {
  if (!sessionId) return nullptr;
  static const std::string kFind = selectSql(kDrafts, "WHERE sessionId = ? ORDER BY pk LIMIT 1");
  auto r = std::make_unique<TextDraftRecord>();
  if (!findFirst(db_, kDrafts, kFind, {sessionId}, r.get())) return nullptr;
  return r;
}

// ---- sessions

bool SessionTableDB::insertSession(const SessionRecord& r) {
  auto lk = db_.lock();
  const auto done = backlog_.write(kInsertSession, recordValues(kSessions, r, false));
  // try_emplace lets an earlier waiting session of the same id stand, as the lowest pk does among
  // rows.
  if (done == WriteBacklog::Kept) backlog_.sessions.try_emplace(r.sessionId, r);
  if (done != WriteBacklog::Failed) changed(r.sessionId);
  if (done != WriteBacklog::Failed && r.sessionType == kGroupSessionType) {
    std::lock_guard<std::mutex> groups(groupsMutex_);
    groups_.insert(r.sessionId);
  }
  return done != WriteBacklog::Failed;
}

// Answers from memory, without touching the connection's lock, so it does not wait for a running
// query.
bool SessionTableDB::holdsGroup(const std::string& groupId) const {
  std::lock_guard<std::mutex> groups(groupsMutex_);
  return groups_.count(groupId) > 0;
}

void SessionTableDB::loadGroups() {
  changedAll();
  // The query runs before groupsMutex_ is taken: insertSession() holds the connection's lock and
  // then takes this mutex, and the reverse order here could deadlock. Ids are added to the set and
  // do not replace it.
  std::vector<StringMap> rows;
  QueryRows(db_, "SELECT sessionId FROM ZephalSessionTable WHERE sessionType = ?",
            {kGroupSessionType}, rows);
  std::lock_guard<std::mutex> groups(groupsMutex_);
  for (StringMap& row : rows) groups_.insert(std::move(row["sessionId"]));
}

void SessionTableDB::forgetGroups() {
  changedAll();
  std::lock_guard<std::mutex> groups(groupsMutex_);
  groups_.clear();
}

bool SessionTableDB::updateSession(const SessionRecord& r) {
  auto lk = db_.lock();
  const auto done = backlog_.write(kUpdateSession, recordValues(kSessions, r, true));
  if (done == WriteBacklog::Kept) backlog_.sessions[r.sessionId] = r;
  if (done != WriteBacklog::Failed) changed(r.sessionId);
  return done != WriteBacklog::Failed;
}

bool SessionTableDB::findSessionBySessionID(const char* sessionId, SessionRecord* r) {
  if (!sessionId) return false;
  auto lk = db_.lock();
  if (auto kept = backlog_.sessions.find(sessionId); kept != backlog_.sessions.end()) {
    if (r) *r = kept->second;
    return r != nullptr;
  }
  if (findFirst(db_, kSessions, kFindSession, {sessionId}, r)) return true;
  // Callers reuse the record; an empty id tells them nothing was found.
  if (r) r->sessionId.clear();
  return false;
}

// The order of a list of conversations: pinned first, then by pin time, then
// by the last line.
constexpr const char* kListOrder = "ORDER BY isTop DESC, setTopTime DESC, lastMsgTime DESC, pk";

bool SessionTableDB::queryAllSessions(std::vector<SessionRecord>* list) {
  static const std::string kAll = selectSql(kSessions, kListOrder);
  return appendRows(db_, kSessions, kAll, {}, list);
}

bool SessionTableDB::queryShownSessions(size_t limit, std::vector<SessionRecord>* list,
                                        std::vector<int64_t>* keys) {
  // Type 0 needs a lastMsgTime, a group also a lastInfoSyncTime. isListed() tests the same on a
  // record, so the two have to change together.
  static const std::string kShown = selectWithKeySql(
      kSessions, std::string("WHERE lastMsgTime > 0 AND (sessionType = 0 OR (sessionType = 1 AND "
                             "lastInfoSyncTime > 0)) ") +
                     kListOrder + " LIMIT ?");
  // The clamp keeps a limit like SIZE_MAX from turning negative in the cast.
  const SqlValues values{static_cast<long long>(std::min<size_t>(limit, INT64_MAX))};
  return appendRows(db_, kSessions, kShown, values, list, SIZE_MAX, keys);
}

bool SessionTableDB::findListedSession(const char* sessionId, SessionRecord* r, int64_t* key) {
  static const std::string kFind =
      selectWithKeySql(kSessions, "WHERE sessionId = ? ORDER BY pk LIMIT 1");
  if (!sessionId || !r || !key) return false;
  std::vector<SessionRecord> rows;
  std::vector<int64_t> keys;
  if (!appendRows(db_, kSessions, kFind, {sessionId}, &rows, 1, &keys)) return false;
  *r = std::move(rows.front());
  *key = keys.front();
  return true;
}

// A group with lastMsgTime 500 and lastInfoSyncTime 0 is not listed; a type 0 session with the
// same times is.
bool SessionTableDB::isListed(const SessionRecord& r) {
  return r.lastMsgTime > 0 &&
         (r.sessionType == 0 || (r.sessionType == kGroupSessionType && r.lastInfoSyncTime > 0));
}

// Collects ids until takeChanges() picks them up. Past kChangesKept ids the list gives way to one
// flag that stands for all sessions, which bounds the memory when nobody collects; from then on
// single ids add nothing.
void SessionTableDB::changed(const std::string& sessionId) {
  std::lock_guard<std::mutex> lk(changesMutex_);
  if (changes_.all) return;
  changes_.ids.insert(sessionId);
  if (changes_.ids.size() > kChangesKept) {
    changes_.ids.clear();
    changes_.all = true;
  }
}

void SessionTableDB::changedAll() {
  std::lock_guard<std::mutex> lk(changesMutex_);
  changes_.ids.clear();
  changes_.all = true;
}

SessionTableDB::Changes SessionTableDB::takeChanges() {
  std::lock_guard<std::mutex> lk(changesMutex_);
  Changes taken = std::move(changes_);
  // A moved-from value is unspecified, so the next round is set explicitly to no changes.
  changes_ = Changes{false, {}};
  return taken;
}

bool SessionTableDB::queryGroupSessions(std::vector<SessionRecord>* list) {
  static const std::string kGroups =
      selectSql(kSessions, "WHERE sessionType = 1 ORDER BY lastMsgTime DESC, pk");
  return appendRows(db_, kSessions, kGroups, {}, list);
}

bool SessionTableDB::queryGroupsByCreater(const char* createrName, bool created,
                                          std::vector<SessionRecord>* list) {
  if (!createrName) return false;
  static const std::string kMine = selectSql(
      kSessions, "WHERE sessionType = 1 AND createrName = ? ORDER BY lastMsgTime DESC, pk");
  // IS NOT also returns groups whose createrName is NULL, which <> would leave out.
  static const std::string kOthers = selectSql(
      kSessions, "WHERE sessionType = 1 AND createrName IS NOT ? ORDER BY lastMsgTime DESC, pk");
  return appendRows(db_, kSessions, created ? kMine : kOthers, {createrName}, list);
}

int SessionTableDB::sumUnreadMessages() {
  auto lk = db_.lock();
  if (!db_.handle()) return -1;
  // SUM over no rows is NULL; COALESCE makes it 0.
  return QueryIntValue(db_, "SELECT COALESCE(SUM(unreadMessageTotal), 0) FROM ZephalSessionTable",
                       {});
}

bool SessionTableDB::deleteSessionBySessionID(const char* sessionId) {
  if (!sessionId) return false;
  auto lk = db_.lock();
  backlog_.sessions.erase(sessionId);
  {
    // The inner block lets groupsMutex_ go before the write, which may take as long as the disk
    // does.
    std::lock_guard<std::mutex> groups(groupsMutex_);
    groups_.erase(sessionId);
  }
  changed(sessionId);
  return backlog_.write("DELETE FROM ZephalSessionTable WHERE sessionId = ?", {sessionId}) !=
         WriteBacklog::Failed;
}

// ---- the store

ChatStore::ChatStore()
    : messages_(db_, backlog_, pruner_),
      members_(db_, backlog_),
      drafts_(db_, backlog_),
      sessions_(db_, backlog_) {
  // The callback runs from inside write(), with the connection's lock held.
  backlog_.onFirstKept = [this] { startRetrying(); };
}

ChatStore::~ChatStore() { closeDataBase(); }

void ChatStore::setWritableListener(std::function<void(bool writable)> listener) {
  std::lock_guard<std::mutex> lk(retryMutex_);
  writableListener_ = std::move(listener);
}

size_t ChatStore::waitingWrites() {
  auto lk = db_.lock();
  return backlog_.size();
}

void ChatStore::startRetrying() {
  std::lock_guard<std::mutex> lk(retryMutex_);
  if (retrying_ || stopRetry_) return;
  // The one before has ended (it ends by clearing retrying_).
  if (retrier_.joinable()) retrier_.join();
  retrying_ = true;
  try {
    retrier_ = std::thread([this] { retry(); });
  } catch (const std::system_error&) {
    // No thread to be had: the next write that waits tries again.
    retrying_ = false;
  }
}

// Tells the listener false, then tries every kRetryMs to open the store if need be and to flush;
// once nothing waits it tells true and ends. Being stopped ends it without that second call.
void ChatStore::retry() {
  auto tell = [this](bool writable) {
    // The listener is copied out and called without the mutex, so it may call
    // setWritableListener() itself.
    std::function<void(bool)> listener;
    {
      std::lock_guard<std::mutex> lk(retryMutex_);
      listener = writableListener_;
    }
    if (listener) listener(writable);
  };
  tell(false);
  std::unique_lock<std::mutex> lk(retryMutex_);
  while (!stopRetry_) {
    retryWake_.wait_for(lk, std::chrono::milliseconds(kRetryMs), [this] { return stopRetry_; });
    if (stopRetry_) break;
    // Released before the connection's lock is taken: a write that starts the retrying holds that
    // lock and then takes this mutex, so the reverse order could deadlock.
    lk.unlock();
    bool done;
    {
      auto db = db_.lock();
      // A store that could not be opened (or made) is opened now.
      if (!open_.load() && !user_.empty()) open(user_.c_str());
      done = open_.load() && backlog_.flush();
    }
    lk.lock();
    if (done) {
      retrying_ = false;
      lk.unlock();
      tell(true);
      return;
    }
  }
  retrying_ = false;
}

void ChatStore::stopRetrying() {
  {
    // Call without the connection's lock: retry() may be waiting for it, and the join would not
    // return.
    std::lock_guard<std::mutex> lk(retryMutex_);
    stopRetry_ = true;
  }
  retryWake_.notify_all();
  if (retrier_.joinable() && retrier_.get_id() != std::this_thread::get_id()) retrier_.join();
  std::lock_guard<std::mutex> lk(retryMutex_);
  // Lets a store that is opened again after closing start retrying anew.
  stopRetry_ = false;
}

void ChatStore::setUser(const char* userName) {
  bool adopted = false;
  {
    auto lk = db_.lock();
    user_ = userName;
    std::lock_guard<std::mutex> left(g_leftMutex);
    // Waiting writes go only to a store of the same user; those of another user stay where they
    // are.
    if (g_left && g_leftUser == user_) {
      g_left->moveTo(backlog_);
      delete g_left;
      g_left = nullptr;
      adopted = !backlog_.empty();
    }
  }
  // These writes did not pass through this backlog's write(), so onFirstKept was not called for
  // them.
  if (adopted) startRetrying();
}

void ChatStore::openDataBase(const char* userName) {
  if (!userName || isOpen()) return;
  setUser(userName);
  open(userName);
}

void ChatStore::startOpening(const char* userName) {
  if (!userName || isOpen()) return;
  setUser(userName);
  std::lock_guard<std::mutex> lk(openerMutex_);
  if (opener_.joinable()) opener_.join();  // an earlier open, finished (isOpen waited)
  // Set before the thread exists, so a call made right after this returns waits for the open
  // instead of finding the connection closed.
  db_.beginOpening();
  try {
    opener_ = std::thread([this, user = std::string(userName)] {
      // Comes before open(), whose statements would otherwise wait in lock() for this very thread.
      db_.openingHere();
      open(user.c_str());
      db_.finishOpening();
    });
  } catch (const std::system_error&) {
    // No thread to be had: open here.
    db_.openingHere();
    open(userName);
    db_.finishOpening();
  }
}

void ChatStore::joinOpener() {
  std::lock_guard<std::mutex> lk(openerMutex_);
  if (opener_.joinable()) opener_.join();
}

void ChatStore::open(const char* userName) {
  std::string folder = getUserDataFolder();
  std::string path = folder + "/" + kChatDbFileName;
  // Stays so when there is no data folder; it counts as a disk failure, so writes wait and retry()
  // can try again.
  int rc = SQLITE_CANTOPEN;
  if (!folder.empty()) {
    // SQLite takes its file name in UTF-8, whatever the system code page is.
    std::string utf8Path = winbase::NativePath(path);
    ansiToUtf8(utf8Path);
    rc = db_.open(utf8Path);
    // Every received message is its own write: the write-ahead log with normal
    // syncing makes each one cheap and still never leaves a torn file.
    if (rc == SQLITE_OK) rc = ExecuteDBCommand(db_, "PRAGMA journal_mode = WAL");
    if (rc == SQLITE_OK) rc = ExecuteDBCommand(db_, "PRAGMA synchronous = NORMAL");
    // An interrupted first start left at most part of the schema: complete it.
    if (rc == SQLITE_OK) rc = CreateNewTable();
    if (rc == SQLITE_OK) readDbVersion();
  }
  // A store the disk does not let us open or write keeps its writes for
  // later; one that is no database has nowhere to put them.
  backlog_.keepWhileClosed = rc == SQLITE_OK || IsDiskFailure(rc);
  if (rc == SQLITE_OK) {
    // Done before open_ is set, so that whoever sees the store open finds the groups loaded.
    sessions_.loadGroups();
    open_ = true;
  } else {
    // Not a database, or not writable: stay closed so every operation fails
    // fast; the file is left as it is.
    db_.close();
  }
  chatLog(rc == SQLITE_OK ? ZEPHAL_LOG_INFO : ZEPHAL_LOG_ERROR, kDbTag,
          "openDataBase(userName = %s), OpenDB(DBFullPath = %s, pDB = %p) return res = %d",
          userName, path.c_str(), static_cast<void*>(db_.handle()), rc);
}

void ChatStore::closeDataBase() {
  // The opener, the retrier and the pruner are ended before the lock is taken below, because each
  // of them takes it in its own work.
  joinOpener();
  stopRetrying();
  pruner_.stop();
  {
    auto lk = db_.lock();
    // One last try; a store that is not open has nothing to write to.
    if (open_.load()) backlog_.flush();
    if (!backlog_.empty() && !user_.empty()) {
      // Kept for the user's next store (only the latest user's are kept).
      std::lock_guard<std::mutex> left(g_leftMutex);
      if (!g_left) g_left = new WriteBacklog(db_);
      g_leftUser = user_;
      backlog_.moveTo(*g_left);
    }
  }
  sessions_.forgetGroups();
  // exchange() makes a second close, such as the destructor's after an explicit one, stop here.
  if (!open_.exchange(false)) return;
  db_.close();
  chatLog(ZEPHAL_LOG_INFO, kDbTag, "closeDataBase()");
}

int ChatStore::CreateNewTable() {
  struct Step {
    const char* name;
    const char* sql;
  };
  const Step steps[] = {
      {"CreateChatSDKTable", kCreateChatSDKTable},
      {"SqlCmd", kInsertVersion},
      {"CreateMessageTable", kCreateMessageTable},
      {"CreateSessionMemberTable", kCreateSessionMemberTable},
      {"CreateSessionTable", kCreateSessionTable},
      {"CreateTextDraftTable", kCreateTextDraftTable},
      {"CreateIndexes", kCreateIndexes},
  };
  // One transaction spans the steps: an early return below leaves the guard uncommitted, and its
  // destructor rolls back. Each step tolerates what is already there, so the whole can run at
  // every open.
  StoreGuard guard(db_, true);
  for (const auto& step : steps) {
    int rc = ExecuteDBCommand(db_, step.sql);
    chatLog(rc == SQLITE_OK ? ZEPHAL_LOG_INFO : ZEPHAL_LOG_ERROR, kCreateTag,
            "CreateNewTable: %s = %s, ExecuteDBCommand return res = %d", step.name, step.sql, rc);
    if (rc != SQLITE_OK) return rc;
  }
  return guard.commit() ? SQLITE_OK : SQLITE_ERROR;
}

int ChatStore::readDbVersion() {
  StringMap row;
  QuerySingleRow(db_, "SELECT dbVersion FROM QuibrelSDKTable WHERE dbVersion <> 0 ORDER BY pk", {},
                 row);
  // Without a row, operator[] adds an empty text and toInt() gives 0. With several rows the lowest
  // pk counts, as QuerySingleRow() keeps the first.
  dbVersion_ = toInt(row["dbVersion"]);
  return dbVersion_;
}

}  // namespace quibrel
