// Chat store against a bare SQLite connection running the same statements on
// a file of the same shape: 100,000 messages of one conversation, then page
// queries, finds by id and keyword searches.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "Ostrel.h"
#include "chat_settings.h"
#include "chat_store.h"
#include "context.h"
#include "winbase/paths.h"

using namespace quibrel;

namespace {

constexpr int kMessages = 100000;
constexpr int kBaseTime = 1700000000;
const char* const kSession = "room-1";

// Message 123 gets "u1-1700000012-123"; the index at the end keeps ids unique although ten
// messages share a second.
std::string IdOf(int i) {
  return "u1-" + std::to_string(kBaseTime + i / 10) + "-" + std::to_string(i);
}
// Ten messages to a second, so 100,000 of them span 10,000 seconds. Equal times are common, which
// is why the page query also sorts by pk.
int TimeOf(int i) { return kBaseTime + i / 10; }
// The word follows i % 7: message 16 reads "message 16 about question and more". The keyword cases
// depend on this spread.
std::string TextOf(int i) {
  static const char* words[] = {"函数", "homework", "question", "slide", "答案", "page", "zoom"};
  return std::string("message ") + std::to_string(i) + " about " + words[i % 7] + " and more";
}

// Both sides insert this same record; the file fields and the summary keep their defaults.
MessageRecord RecordOf(int i) {
  MessageRecord m;
  m.sessionId = kSession;
  m.messageId = IdOf(i);
  m.senderId = "teacher1";
  m.mimeType = "text";
  m.textContent = TextOf(i);
  m.extension = "{\"na\":\"teacher1\",\"room\":\"u1_r1\"}\n";
  m.messageDirection = 1;
  m.messageType = 1;
  m.messageStatus = 3;
  m.createTime = TimeOf(i);
  m.sendTime = TimeOf(i);
  return m;
}

// The bare side reads rows into the same record shape.
struct Bare {
  sqlite3* db = nullptr;
  sqlite3_stmt* insert = nullptr;
  sqlite3_stmt* before = nullptr;
  sqlite3_stmt* find = nullptr;
  sqlite3_stmt* keyword = nullptr;
  // The one column order for the bare side: twelve texts, then seven integers. The binds in add()
  // and the reads in rows() go by position, so a change here must be made in both. The pk is left
  // out, so SQLite assigns it, rising in the order of insertion.
  static constexpr const char* kColumns =
      "messageId, sessionId, senderId, mimeType, textContent, extension, msgSummary, fileId, "
      "fileThumbnailId, fileName, fileLocalName, fileThumbnailName, messageDirection, "
      "messageType, messageStatus, fileSize, mediaDuration, createTime, sendTime";

  void open(const std::string& path) {
    sqlite3_open_v2(path.c_str(), &db,
                    SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
    sqlite3_exec(db,
                 "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;"
                 "CREATE TABLE ZephalMessageTable (createTime NUMERIC, extension TEXT, "
                 "msgSummary TEXT, fileId TEXT, fileThumbnailId TEXT, fileLocalName TEXT, "
                 "fileName TEXT, fileSize NUMERIC, fileThumbnailName TEXT, mediaDuration "
                 "NUMERIC, messageDirection NUMERIC, messageId TEXT, messageStatus NUMERIC, "
                 "messageType NUMERIC, mimeType TEXT, pk INTEGER PRIMARY KEY, senderId TEXT, "
                 "sendTime NUMERIC, sessionId TEXT, textContent TEXT);"
                 "CREATE INDEX a ON ZephalMessageTable (messageId);"
                 "CREATE INDEX b ON ZephalMessageTable (sessionId, createTime);",
                 nullptr, nullptr, nullptr);
    // Runs after the schema is created, since a statement cannot be prepared against a table that
    // does not exist yet. The persistent flag tells SQLite that the statement will be kept and
    // reused.
    auto prep = [&](const std::string& sql, sqlite3_stmt** s) {
      sqlite3_prepare_v3(db, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, s, nullptr);
    };
    prep(std::string("INSERT INTO ZephalMessageTable (") + kColumns +
             ") VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)",
         &insert);
    std::string select = std::string("SELECT ") + kColumns + " FROM ZephalMessageTable ";
    // A ?3 below 1 switches the pk bound off. The index on sessionId and createTime leads straight
    // to the newest matching row, and LIMIT stops the walk after one page.
    prep(select +
             "WHERE sessionId = ?1 AND createTime <= ?2 AND (?3 < 1 OR pk < ?3) "
             "ORDER BY createTime DESC, pk DESC LIMIT ?4",
         &before);
    prep(select + "WHERE messageId = ? ORDER BY pk LIMIT 1", &find);
    // The pattern starts with a wildcard, so no index can narrow the search and the text of every
    // row is tested.
    prep(select + "WHERE textContent LIKE ?1 ESCAPE '\\' ORDER BY sessionId ASC, createTime, pk",
         &keyword);
  }
  void close() {
    // Statements go before their connection, which SQLite would otherwise keep alive until the
    // last of them is finalized. Null handles are ignored here, and the reset to an empty Bare
    // below makes a second close harmless.
    for (sqlite3_stmt* st : {insert, before, find, keyword}) sqlite3_finalize(st);
    sqlite3_close_v2(db);
    *this = Bare{};
  }
  void add(const MessageRecord& m) {
    const std::string* texts[] = {&m.messageId,  &m.sessionId,     &m.senderId,
                                  &m.mimeType,   &m.textContent,   &m.extension,
                                  &m.msgSummary, &m.fileId,        &m.fileThumbnailId,
                                  &m.fileName,   &m.fileLocalName, &m.fileThumbnailName};
    // Bind positions count from 1, whereas the column reads in rows() count from 0.
    int i = 1;
    for (const auto* t : texts)
      sqlite3_bind_text(insert, i++, t->c_str(), static_cast<int>(t->size()), SQLITE_TRANSIENT);
    for (int v : {m.messageDirection, m.messageType, m.messageStatus, m.fileSize, m.mediaDuration,
                  m.createTime, m.sendTime})
      sqlite3_bind_int(insert, i++, v);
    sqlite3_step(insert);
    // Makes the statement ready for the next record. The old bindings survive a reset, but the
    // next add() overwrites all nineteen.
    sqlite3_reset(insert);
  }
  // Appends to out and returns its whole size, so the result is the number of rows found only when
  // the caller passes an empty vector.
  size_t rows(sqlite3_stmt* s, std::vector<MessageRecord>* out) {
    while (sqlite3_step(s) == SQLITE_ROW) {
      MessageRecord& m = out->emplace_back();
      std::string* texts[] = {&m.messageId,  &m.sessionId,     &m.senderId,
                              &m.mimeType,   &m.textContent,   &m.extension,
                              &m.msgSummary, &m.fileId,        &m.fileThumbnailId,
                              &m.fileName,   &m.fileLocalName, &m.fileThumbnailName};
      int c = 0;
      for (auto* t : texts) {
        // The text is fetched before its byte count, because the fetch may convert the value and
        // change its length. A NULL column gives a null pointer and a length of 0, and becomes an
        // empty string.
        const char* v = reinterpret_cast<const char*>(sqlite3_column_text(s, c));
        t->assign(v ? v : "", static_cast<size_t>(sqlite3_column_bytes(s, c)));
        ++c;
      }
      int32_t* numbers[] = {&m.messageDirection, &m.messageType, &m.messageStatus, &m.fileSize,
                            &m.mediaDuration,    &m.createTime,  &m.sendTime};
      for (auto* n : numbers) *n = sqlite3_column_int(s, c++);
    }
    // Without the reset the next search could not bind new values to this statement.
    sqlite3_reset(s);
    return out->size();
  }
};

// Both databases and the temporary directory they share, kept for the whole run. The cases use it
// through world() and swap the files underneath with FreshStore and FreshBare.
struct World {
  std::string dir;
  ChatStore store;
  Bare bare;

  World() {
    // A writable array, because mkdtemp replaces the X's in place.
    char tmpl[] = "/tmp/chat-store-bench-XXXXXX";
    dir = mkdtemp(tmpl);
    // Set before the SDK is registered and the store opened, so that a data folder looked up
    // through these variables lands in the temporary directory.
    setenv("XDG_DATA_HOME", dir.c_str(), 1);
    setenv("HOME", dir.c_str(), 1);
    COstrel::registerSDKWithApp();
    ostrel::importRoomValues(
        ostrel::registeredContext(),
        "{\"hostname\":\"teacher1\",\"anchoruid\":\"u1\",\"roomid\":\"u1_r1\"}");
    store.openDataBase("teacher1");
    bare.open(dir + "/bare.db");
  }
  ~World() {
    // The store is closed before the directory that is to hold its file is deleted.
    store.closeDataBase();
    COstrel::unInit();
    std::string cmd = "rm -rf '" + dir + "'";
    if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", dir.c_str());
  }
};

// Built by the first case that asks for it and destroyed at exit, when the directory is removed.
World& world() {
  static World w;
  return w;
}

// The store's file is the logged-in user's whatever name it is opened with:
// it is removed to start afresh.
void FreshStore() {
  world().store.closeDataBase();
  std::string file = winbase::NativePath(getUserDataFolder() + "/" + kChatDbFileName);
  // In WAL mode a database can have two side files; an old log must not be left beside a new,
  // empty database. A file that is missing is simply passed over.
  for (const char* part : {"", "-wal", "-shm"}) std::remove((file + part).c_str());
  world().store.openDataBase("teacher1");
}

void FillStore() {
  // One guard spans all the inserts and is committed once, as the counterpart of BEGIN IMMEDIATE
  // and COMMIT in FillBare.
  StoreGuard guard = world().store.lock(true);
  for (int i = 0; i < kMessages; ++i) world().store.messages().insertMessage(RecordOf(i));
  guard.commit();
}

// The name must not have been used before: open() would find the table and its old rows still
// there. Earlier files stay on disk until World is destroyed.
void FreshBare(const std::string& name) {
  world().bare.close();
  world().bare.open(world().dir + "/" + name + ".db");
}

void FillBare() {
  Bare& b = world().bare;
  sqlite3_exec(b.db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  for (int i = 0; i < kMessages; ++i) b.add(RecordOf(i));
  sqlite3_exec(b.db, "COMMIT", nullptr, nullptr, nullptr);
}

// The query cases read files made for them, each side's own, whichever cases
// ran before (an insert case leaves its last file behind, or none when it is
// filtered out).
bool g_queryFiles = false;
// Shared by the insert case and QueryFiles, so that no file name comes up twice.
int g_freshBare = 0;

// Called ahead of the timed loop. The first query case pays for filling both files and the later
// ones reuse them, until an insert case clears the flag.
void QueryFiles() {
  if (g_queryFiles) return;
  FreshStore();
  FillStore();
  FreshBare("bare-" + std::to_string(++g_freshBare));
  FillBare();
  g_queryFiles = true;
}

// Insert the 100,000 messages in one transaction on each side, each time
// into a fresh file (the opening not timed).
void BM_Insert_Store(benchmark::State& state) {
  // This case replaces the store's file, so the next query case has to build its files again.
  g_queryFiles = false;
  for (auto _ : state) {
    state.PauseTiming();
    FreshStore();
    state.ResumeTiming();
    FillStore();
  }
  state.SetItemsProcessed(state.iterations() * kMessages);
}

void BM_Insert_Bare(benchmark::State& state) {
  g_queryFiles = false;
  for (auto _ : state) {
    state.PauseTiming();
    FreshBare("bare-" + std::to_string(++g_freshBare));
    state.ResumeTiming();
    FillBare();
  }
  state.SetItemsProcessed(state.iterations() * kMessages);
}

// Gives 0 to 99,999. Paired cases start from the same seed and so ask for the same messages in the
// same order.
int RandomIndex(std::mt19937& rng) { return static_cast<int>(rng() % kMessages); }

void BM_PageBefore_Store(benchmark::State& state) {
  QueryFiles();
  std::mt19937 rng(1);
  for (auto _ : state) {
    std::vector<MessageRecord> page;
    world().store.messages().queryMessagesBefore(kSession, 20, TimeOf(RandomIndex(rng)), 0, &page);
    benchmark::DoNotOptimize(page.data());
  }
}

// Drawing index 12345 gives the time 1700001234, shared by messages 12340 to 12349, so the page
// runs from 12349 down to 12330. An index below 10 finds only ten rows.
void BM_PageBefore_Bare(benchmark::State& state) {
  QueryFiles();
  std::mt19937 rng(1);
  Bare& b = world().bare;
  for (auto _ : state) {
    std::vector<MessageRecord> page;
    sqlite3_bind_text(b.before, 1, kSession, -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(b.before, 2, TimeOf(RandomIndex(rng)));
    // Zero means no pk bound, so only the time limits the page.
    sqlite3_bind_int(b.before, 3, 0);
    sqlite3_bind_int(b.before, 4, 20);
    b.rows(b.before, &page);
    benchmark::DoNotOptimize(page.data());
  }
}

void BM_FindById_Store(benchmark::State& state) {
  QueryFiles();
  std::mt19937 rng(2);
  for (auto _ : state) {
    MessageRecord m;
    std::string id = IdOf(RandomIndex(rng));
    benchmark::DoNotOptimize(world().store.messages().findMessageByMessageID(id.c_str(), &m));
  }
}

void BM_FindById_Bare(benchmark::State& state) {
  QueryFiles();
  std::mt19937 rng(2);
  Bare& b = world().bare;
  for (auto _ : state) {
    std::vector<MessageRecord> found;
    std::string id = IdOf(RandomIndex(rng));
    sqlite3_bind_text(b.find, 1, id.c_str(), -1, SQLITE_TRANSIENT);
    benchmark::DoNotOptimize(b.rows(b.find, &found));
  }
}

// The four words are in about a seventh of the messages each, 14,285 or 14,286 rows. "9999 " with
// its trailing space matches only numbers that end in 9999, which makes ten rows: a search with
// few hits.
const char* const kKeywords[] = {"函数", "homework", "答案", "9999 ", "zoom"};

// Counter rows_per_search: both sides find the same rows.
void BM_Keyword_Store(benchmark::State& state) {
  QueryFiles();
  size_t k = 0, rows = 0;
  for (auto _ : state) {
    std::vector<MessageRecord> hits;
    world().store.messages().queryMessagesByKeyword(kKeywords[k++ % 5], &hits);
    rows += hits.size();
    benchmark::DoNotOptimize(hits.data());
  }
  state.counters["rows_per_search"] = double(rows) / double(state.iterations());
}

void BM_Keyword_Bare(benchmark::State& state) {
  QueryFiles();
  size_t k = 0, rows = 0;
  Bare& b = world().bare;
  for (auto _ : state) {
    std::vector<MessageRecord> hits;
    // The keywords contain no %, _ or backslash, so they go into the pattern without escaping.
    std::string pattern = std::string("%") + kKeywords[k++ % 5] + "%";
    sqlite3_bind_text(b.keyword, 1, pattern.c_str(), -1, SQLITE_TRANSIENT);
    rows += b.rows(b.keyword, &hits);
    benchmark::DoNotOptimize(hits.data());
  }
  // 100 searches use each keyword 20 times, which comes to 11,430.6 rows on average; a count that
  // is not a multiple of five would shift the mix.
  state.counters["rows_per_search"] = double(rows) / double(state.iterations());
}

}  // namespace

// Cases run in the order registered. With both insert cases first, the query files are built once;
// an insert case placed among the queries would force another fill. The fixed counts also give
// both sides of a pair the same number of draws.
BENCHMARK(BM_Insert_Store)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Insert_Bare)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PageBefore_Store)->Iterations(5000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PageBefore_Bare)->Iterations(5000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FindById_Store)->Iterations(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FindById_Bare)->Iterations(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Keyword_Store)->Iterations(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Keyword_Bare)->Iterations(100)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
