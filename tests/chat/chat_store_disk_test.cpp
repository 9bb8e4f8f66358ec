// The chat on a disk that stops taking writes: what the room says is still
// announced and what the presenter sends still goes out; the writes wait in
// memory and go in once the disk takes them again, and the host is told
// both times. The disk here is SQLite's file layer wrapped so that its
// writes fail as on a full disk while a switch is on.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "chat_fixture.h"
#include "chat_store.h"

using namespace quibrel;

namespace {

// ---- a file layer that fails its writes while the disk is "full"

std::atomic<bool> g_diskFull{false};
// Set when a FullDiskLayer is constructed; FullOpen goes through it to reach the real files, so a
// layer has to exist before a database is opened by way of the wrapper.
sqlite3_vfs* g_real = nullptr;

// SQLite hands out a sqlite3_file pointer and the functions below cast it back to FullFile, so
// base has to stay the first member. The real file's object lies directly behind this struct in
// the same allocation, and real points to it.
struct FullFile {
  sqlite3_file base;
  sqlite3_file* real;
};

sqlite3_file* Real(sqlite3_file* f) { return reinterpret_cast<FullFile*>(f)->real; }

// The refusal comes before the real write, so a failed call leaves the file as it was. Reads,
// locks and syncs don't look at the switch, so a database already open stays readable while the
// disk is full.
int FullWrite(sqlite3_file* f, const void* data, int n, sqlite3_int64 at) {
  if (g_diskFull) return SQLITE_FULL;
  return Real(f)->pMethods->xWrite(Real(f), data, n, at);
}
// Fails under the same switch as writes, so the file can't change its size either while the disk
// counts as full.
int FullTruncate(sqlite3_file* f, sqlite3_int64 size) {
  if (g_diskFull) return SQLITE_FULL;
  return Real(f)->pMethods->xTruncate(Real(f), size);
}
int Close(sqlite3_file* f) { return Real(f)->pMethods->xClose(Real(f)); }
int Read(sqlite3_file* f, void* out, int n, sqlite3_int64 at) {
  return Real(f)->pMethods->xRead(Real(f), out, n, at);
}
int Sync(sqlite3_file* f, int flags) { return Real(f)->pMethods->xSync(Real(f), flags); }
int FileSize(sqlite3_file* f, sqlite3_int64* size) {
  return Real(f)->pMethods->xFileSize(Real(f), size);
}
int Lock(sqlite3_file* f, int level) { return Real(f)->pMethods->xLock(Real(f), level); }
int Unlock(sqlite3_file* f, int level) { return Real(f)->pMethods->xUnlock(Real(f), level); }
int CheckLock(sqlite3_file* f, int* out) {
  return Real(f)->pMethods->xCheckReservedLock(Real(f), out);
}
int Control(sqlite3_file* f, int op, void* arg) {
  return Real(f)->pMethods->xFileControl(Real(f), op, arg);
}
int SectorSize(sqlite3_file* f) { return Real(f)->pMethods->xSectorSize(Real(f)); }
int Characteristics(sqlite3_file* f) { return Real(f)->pMethods->xDeviceCharacteristics(Real(f)); }
// The four shared-memory methods are what version 2 of the method table adds, and SQLite uses them
// for write-ahead logging. They are forwarded unchanged and don't look at the switch.
int ShmMap(sqlite3_file* f, int region, int size, int extend, void volatile** out) {
  return Real(f)->pMethods->xShmMap(Real(f), region, size, extend, out);
}
int ShmLock(sqlite3_file* f, int offset, int n, int flags) {
  return Real(f)->pMethods->xShmLock(Real(f), offset, n, flags);
}
void ShmBarrier(sqlite3_file* f) { Real(f)->pMethods->xShmBarrier(Real(f)); }
int ShmUnmap(sqlite3_file* f, int remove) { return Real(f)->pMethods->xShmUnmap(Real(f), remove); }

// Memory-mapped pages are left out: every write goes through xWrite.
const sqlite3_io_methods kFullMethods = {
    2,        Close,     Read,    FullWrite,  FullTruncate,    Sync,   FileSize, Lock,
    Unlock,   CheckLock, Control, SectorSize, Characteristics, ShmMap, ShmLock,  ShmBarrier,
    ShmUnmap, nullptr,   nullptr};

// SQLite allocates szOsFile bytes for each file, which the layer sets to this struct plus the real
// size. So file + 1 is the first byte of the room reserved for the real object, and nothing has to
// be allocated or freed here.
int FullOpen(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* outFlags) {
  auto* file = reinterpret_cast<FullFile*>(f);
  file->real = reinterpret_cast<sqlite3_file*>(file + 1);
  const int rc = g_real->xOpen(g_real, name, file->real, flags, outFlags);
  // SQLite calls xClose after a failed open too if pMethods is set. Taking over the null from the
  // real file keeps Close from being forwarded to a file that has no methods.
  file->base.pMethods = file->real->pMethods ? &kFullMethods : nullptr;
  return rc;
}

sqlite3_vfs g_fullVfs;

// The wrapped layer as SQLite's default while it lives.
class FullDiskLayer {
 public:
  FullDiskLayer() {
    g_real = sqlite3_vfs_find(nullptr);
    // The copy brings along the path, delete, access, time and other functions of the real layer,
    // so opening is the one call that has to be replaced.
    g_fullVfs = *g_real;
    g_fullVfs.zName = "full-disk";
    // Room for both objects in one block: with the real size alone, the real file's object would
    // run past the end of what SQLite allocates.
    g_fullVfs.szOsFile = int(sizeof(FullFile)) + g_real->szOsFile;
    g_fullVfs.xOpen = FullOpen;
    g_fullVfs.pNext = nullptr;
    // The 1 makes this layer the default, so a database opened without naming a layer gets its
    // files from FullOpen.
    sqlite3_vfs_register(&g_fullVfs, 1);
  }
  // Registering the real layer again with 1 makes it the default once more, so tests that follow
  // get plain files. The switch is a global and has to be turned off for them as well.
  ~FullDiskLayer() {
    g_diskFull = false;
    sqlite3_vfs_unregister(&g_fullVfs);
    sqlite3_vfs_register(g_real, 1);
  }
};

// Names the "unix" layer outright and so goes past the wrapper: it shows what is in the file
// itself, not what a store holds in memory. It gives the first column of each row, with NULL as
// empty text; a failed open or query gives an empty list, as no rows do.
std::vector<std::string> Column(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  std::vector<std::string> out;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, "unix") == SQLITE_OK)
    sqlite3_exec(
        db, sql.c_str(),
        [](void* v, int, char** values, char**) {
          static_cast<std::vector<std::string>*>(v)->push_back(values[0] ? values[0] : "");
          return 0;
        },
        &out, nullptr);
  sqlite3_close(db);
  return out;
}

// What the host's store callback was told, in order.
std::mutex g_toldMutex;
// A global because the callback is a plain function without a context argument. It outlives each
// test, so SetUp empties it; the mutex allows for calls from other threads.
std::vector<bool> g_told;
void OnWritable(bool writable) {
  std::lock_guard<std::mutex> lk(g_toldMutex);
  g_told.push_back(writable);
}
std::vector<bool> Told() {
  std::lock_guard<std::mutex> lk(g_toldMutex);
  return g_told;
}

// Looks every 10 ms, up to 3000 times, so it gives up after about 30 seconds. The condition is
// evaluated once more for the result, so it must be repeatable and must still hold on that second
// look.
bool Eventually(const std::function<bool()>& done) {
  for (int i = 0; i < 3000 && !done(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return done();
}

// The layer is a member, so it is in place before SetUp runs and stays until after TearDown;
// databases opened in between go through it.
class ChatOnFullDisk : public chattest::ChatRunning {
 protected:
  void SetUp() override {
    chattest::ChatRunning::SetUp();
    std::lock_guard<std::mutex> lk(g_toldMutex);
    g_told.clear();
  }
  std::string dbPath() const { return userFolder() + "/" + kChatDbFileName; }
  FullDiskLayer layer_;
};

TEST_F(ChatOnFullDisk, WritesWaitInMemoryAreFoundByKeyAndGoInOnceTheDiskTakesThem) {
  ChatStore store;
  std::vector<bool> told;
  std::mutex toldMutex;
  store.setWritableListener([&](bool w) {
    std::lock_guard<std::mutex> lk(toldMutex);
    told.push_back(w);
  });
  store.openDataBase("teacher1");
  ASSERT_TRUE(store.isOpen());
  // Turned on after the open, because creating the tables has to write to the file.
  g_diskFull = true;
  MessageRecord m;
  m.sessionId = "g1";
  m.messageId = "m1";
  m.messageType = 1;
  m.textContent = "kept";
  SessionRecord s;
  s.sessionId = "g1";
  s.sessionType = 1;
  s.unreadMessageTotal = 1;
  EXPECT_TRUE(store.messages().insertMessage(m));
  EXPECT_TRUE(store.sessions().insertSession(s));
  m.messageStatus = 3;
  EXPECT_TRUE(store.messages().updateMessage(m));
  // Insert, insert and update make three: the update waits as an entry of its own and isn't folded
  // into the insert of the same message.
  EXPECT_EQ(store.waitingWrites(), 3u);
  MessageRecord found;
  // The lookup has to combine the waiting insert with the waiting update: status 3 was set after
  // the row was inserted, and neither is in the file yet.
  ASSERT_TRUE(store.messages().findMessageByMessageID("m1", &found));
  EXPECT_EQ(found.messageStatus, 3);
  SessionRecord session;
  EXPECT_TRUE(store.sessions().findSessionBySessionID("g1", &session));
  EXPECT_TRUE(Column(dbPath(), "SELECT messageId FROM ZephalMessageTable").empty());

  g_diskFull = false;
  // The test issues no further write here, so the store has to try the waiting ones again by
  // itself.
  ASSERT_TRUE(Eventually([&] { return store.waitingWrites() == 0; }));
  EXPECT_EQ(Column(dbPath(), "SELECT messageStatus FROM ZephalMessageTable WHERE messageId = 'm1'"),
            std::vector<std::string>{"3"});
  EXPECT_EQ(Column(dbPath(), "SELECT sessionId FROM ZephalSessionTable"),
            std::vector<std::string>{"g1"});
  // The listener may be called a little after the count reaches zero, so this gets a wait of its
  // own.
  ASSERT_TRUE(Eventually([&] {
    std::lock_guard<std::mutex> lk(toldMutex);
    return told.size() == 2;
  }));
  std::lock_guard<std::mutex> lk(toldMutex);
  EXPECT_EQ(told, (std::vector<bool>{false, true}));
}

TEST_F(ChatOnFullDisk, WritesLeftWaitingByAStoreThatEndsGoInWithTheUsersNextStore) {
  {
    ChatStore first;
    first.openDataBase("teacher1");
    g_diskFull = true;
    MessageRecord m;
    m.sessionId = "g1";
    m.messageId = "left";
    m.messageType = 1;
    EXPECT_TRUE(first.messages().insertMessage(m));
  }
  // The switch goes off after the first store has ended, so that store had no chance to write the
  // row in its destructor.
  g_diskFull = false;
  ChatStore next;
  next.openDataBase("teacher1");
  MessageRecord found;
  EXPECT_TRUE(next.messages().findMessageByMessageID("left", &found));
  ASSERT_TRUE(Eventually([&] { return next.waitingWrites() == 0; }));
  // Exactly one row: the write that was handed over goes in once.
  EXPECT_EQ(Column(dbPath(), "SELECT messageId FROM ZephalMessageTable"),
            std::vector<std::string>{"left"});
}

TEST_F(ChatOnFullDisk, RoomLinesAreAnnouncedAndOwnLinesSentWhileNothingCanBeStored) {
  service_.reply("/lb/message/send", {.body = "{\"errcode\":0}"});
  CQuibrel::SetdidReceivedMsg(chattest::HostLog::onMessage);
  CQuibrel::SetdidChatDiskWritable(OnWritable);
  CQuibrel::Init();
  // Called while the disk still takes writes. The returned object belongs to the caller and isn't
  // needed, so it is deleted at once.
  delete GroupChat::initGroupChat("u1_r1");
  g_diskFull = true;
  // Two lines of the room, one at a time, and the same line again.
  chattest::Push(
      {chattest::ChatMsg("GMG", "r1", "viewer1", "text", "one", ",\"group\":\"u1_r1\"")});
  chattest::Push(
      {chattest::ChatMsg("GMG", "r2", "viewer1", "text", "two", ",\"group\":\"u1_r1\"")});
  // The repeat has to be recognised although r2 isn't in the file, so the check for known ids must
  // see waiting rows too.
  chattest::Push(
      {chattest::ChatMsg("GMG", "r2", "viewer1", "text", "two", ",\"group\":\"u1_r1\"")});
  std::vector<std::string> shown;
  for (const auto& r : chattest::HostLog::get().messages()) shown.push_back(r.messageId);
  EXPECT_EQ(shown, (std::vector<std::string>{"r1", "r2"}));
  // The presenter's line goes out and ends sent.
  std::unique_ptr<TextMessage> own(TextMessage::buildMsg("u1_r1", "mine", ""));
  QuibrelMessageManager::sendChatMsg(own.get());
  ASSERT_TRUE(Eventually([&] { return service_.requestsTo("/lb/message/send").size() == 1; }));
  // The request is seen before its answer has been handled, so the status needs a second wait. The
  // query returns an object the caller owns, or null, hence the test of row.
  ASSERT_TRUE(Eventually([&] {
    std::unique_ptr<QuibrelBaseMessage> row(QuibrelMessageManager::queryChatMsg(own->messageId));
    return row && row->messageStatus == MESSAGE_STATUS_SENT;
  }));
  EXPECT_TRUE(Column(dbPath(), "SELECT messageId FROM ZephalMessageTable").empty());

  // The disk takes writes again: all of it is stored, and the host was told
  // once each way.
  g_diskFull = false;
  ASSERT_TRUE(Eventually([&] { return Told().size() == 2; }));
  EXPECT_EQ(Told(), (std::vector<bool>{false, true}));
  // Read without a further wait: the rows are expected in the file by the time the second call is
  // told. Sorting by pk shows that they went in in the order they were issued, with r2 once.
  auto ids = Column(dbPath(),
                    "SELECT messageId || ':' || messageStatus FROM ZephalMessageTable "
                    "ORDER BY pk");
  EXPECT_EQ(ids, (std::vector<std::string>{"r1:5", "r2:5", std::string(own->messageId) + ":3"}));
}

}  // namespace
