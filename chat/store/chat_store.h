#pragma once
// The per-user chat store: the file "zephal_chatsdk.db" in the user's data
// folder, its five tables and the operations on them. Every operation binds
// its values; none pastes a value into statement text.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "chat_db.h"
#include "chat_prune.h"
#include "chat_records.h"

namespace quibrel {

constexpr const char* kChatDbFileName = "zephal_chatsdk.db";

// The row-to-record fillers: every column the record knows sets its field
// (UTF-8 columns converted to the code page, numbers read as decimal text);
// other columns are ignored and missing ones keep the field's value.
void fillRecord(MessageRecord& r, const StringMap& row);
void fillRecord(SessionRecord& r, const StringMap& row);
void fillRecord(SessionMemberRecord& r, const StringMap& row);
void fillRecord(TextDraftRecord& r, const StringMap& row);

// Writes the disk did not take (full, read-only, or no store open), kept in
// their order in memory and written when it takes them again, so that what
// the room says and the presenter sends goes on meanwhile. Lookups by key see
// the messages, conversations and members kept here. Used under the
// connection's lock.
class WriteBacklog {
 public:
  enum Result { Written, Kept, Failed };
  // At most this many writes wait; beyond it the oldest go (counted).
  static constexpr size_t kMaxWrites = 50000;

  explicit WriteBacklog(DbConnection& db) : db_(db) {}
  // Runs the write, or keeps it when writes wait already or the disk does not
  // take it; Failed for a write the disk took and refused (or one inside a
  // transaction, which goes as a whole).
  Result write(const std::string& sql, SqlValues values);
  // Writes what waits, in order, as far as the disk takes it; true when
  // nothing waits then.
  bool flush();
  bool empty() const { return writes_.empty(); }
  size_t size() const { return writes_.size(); }
  // Called (under the lock) when a first write starts to wait.
  std::function<void()> onFirstKept;
  // What waits, handed on whole: the store that ends leaves it to the next
  // store of the same user (the chat starts again with each broadcast).
  void moveTo(WriteBacklog& next);
  // Whether writes wait while there is no connection: only for a store that
  // the disk did not let open (one never opened, or no database, has nowhere
  // to write them).
  bool keepWhileClosed = false;

  // The newest state of the rows whose writes wait.
  std::map<std::string, MessageRecord> messages;
  std::map<std::string, SessionRecord> sessions;
  std::set<std::pair<std::string, std::string>> members;

 private:
  struct Write {
    std::string sql;
    SqlValues values;
  };
  DbConnection& db_;
  std::deque<Write> writes_;
  size_t dropped_ = 0;
};

// Each table object works on the store's connection; while it is closed every
// operation returns its failure value without touching a file, but for the
// writes, which wait in the backlog.
class MessageTableDB {
 public:
  MessageTableDB(DbConnection& db, WriteBacklog& backlog, StorePruner& pruner)
      : db_(db), backlog_(backlog), pruner_(pruner) {}
  bool insertMessage(const MessageRecord& r);
  // Every column but messageId on the rows with the record's messageId.
  bool updateMessage(const MessageRecord& r);
  // The oldest row with this id.
  bool findMessageByMessageID(const char* messageId, MessageRecord* r);
  // 0 for a null id, -1 while closed.
  int countMessagesBySessionID(const char* sessionId);
  // Rows of any conversation whose local media file has this name (forwarded
  // copies share their source's file); 0 for a null or empty name, -1 while closed.
  int countMessagesByFileLocalName(const char* fileLocalName);
  // Rows at or before lastVisableDate (and below pk indexStorage when it is 1
  // or more), newest first, at most messageCount.
  bool queryMessagesBefore(const char* sessionId, int messageCount, int lastVisableDate,
                           int indexStorage, std::vector<MessageRecord>* list);
  // Rows at or after lastVisableDate (and above pk indexStorage when it is 1
  // or more), oldest first, at most messageCount.
  bool queryMessagesAfter(const char* sessionId, int messageCount, int lastVisableDate,
                          int indexStorage, std::vector<MessageRecord>* list);
  // Up to messageCount / 2 + 1 rows at or before the message (newest first),
  // then as many after it (oldest first).
  bool queryMessagesAround(const char* sessionId, const char* messageId, int messageCount,
                           std::vector<MessageRecord>* list);
  // Rows of every conversation whose text contains the keyword literally
  // (ASCII letters without regard to case), by sessionId.
  bool queryMessagesByKeyword(const char* keyword, std::vector<MessageRecord>* list);
  bool queryMessagesByType(int messageType, const char* sessionId,
                           std::vector<MessageRecord>* list);
  // Rows of every conversation in this status and direction, oldest first.
  bool queryMessagesByStatus(int status, int direction, std::vector<MessageRecord>* list);
  bool deleteMessageByMessageID(const char* messageId);
  bool deleteMessagesBySessionID(const char* sessionId);
  bool deleteAllMessages();

 private:
  bool queryPage(const std::string& sql, const char* sessionId, int messageCount,
                 int lastVisableDate, int indexStorage, std::vector<MessageRecord>* list);
  DbConnection& db_;
  WriteBacklog& backlog_;
  StorePruner& pruner_;
};

class SessionMemberTableDB {
 public:
  SessionMemberTableDB(DbConnection& db, WriteBacklog& backlog) : db_(db), backlog_(backlog) {}
  bool insertMember(const SessionMemberRecord& r);
  bool findMember(const char* sessionId, const char* memberAccount, SessionMemberRecord* r);
  // Members other than the logged-in user, in table order.
  bool queryOtherMembers(const char* sessionId, std::vector<SessionMemberRecord>* list);
  bool deleteMember(const char* sessionId, const char* memberAccount);
  bool deleteMembersBySessionID(const char* sessionId);

 private:
  DbConnection& db_;
  WriteBacklog& backlog_;
};

class TextDraftTableDB {
 public:
  TextDraftTableDB(DbConnection& db, WriteBacklog& backlog) : db_(db), backlog_(backlog) {}
  bool insertDraft(const TextDraftRecord& r);
  bool updateDraft(const TextDraftRecord& r);
  // Null when there is no draft or the id is null.
  std::unique_ptr<TextDraftRecord> findDraftBySessionID(const char* sessionId);

 private:
  DbConnection& db_;
  WriteBacklog& backlog_;
};

class SessionTableDB {
 public:
  SessionTableDB(DbConnection& db, WriteBacklog& backlog) : db_(db), backlog_(backlog) {}
  bool insertSession(const SessionRecord& r);
  // Every column but sessionId on the rows with the record's sessionId.
  bool updateSession(const SessionRecord& r);
  // Not found: the record's sessionId is emptied and false returned.
  bool findSessionBySessionID(const char* sessionId, SessionRecord* r);
  bool queryAllSessions(std::vector<SessionRecord>* list);
  // The conversations a list shows (one-to-one ones with a line, groups with
  // a line once their information came), in queryAllSessions' order: at most
  // `limit`.
  // With `keys`, each row's pk (the last of the order) is appended there.
  bool queryShownSessions(size_t limit, std::vector<SessionRecord>* list,
                          std::vector<int64_t>* keys = nullptr);
  // A conversation and its pk; false when it is not stored.
  bool findListedSession(const char* sessionId, SessionRecord* r, int64_t* key);
  // Whether queryShownSessions lists the conversation.
  static bool isListed(const SessionRecord& r);
  // The conversations written (inserted, updated, deleted) since the last
  // call, so a list can be brought up to date by change; `all` when the
  // table changed as a whole (opened, closed) or more than kChangesKept did.
  struct Changes {
    bool all = true;
    std::set<std::string> ids;
  };
  static constexpr size_t kChangesKept = 256;
  Changes takeChanges();
  bool queryGroupSessions(std::vector<SessionRecord>* list);
  bool queryGroupsByCreater(const char* createrName, bool created,
                            std::vector<SessionRecord>* list);
  // 0 for an empty table, -1 while closed.
  int sumUnreadMessages();
  bool deleteSessionBySessionID(const char* sessionId);
  // Whether a group's conversation is stored: read from memory, without the
  // connection's lock (the push thread asks it of every group notice).
  bool holdsGroup(const std::string& groupId) const;
  // Reads the stored groups' ids (the store opens) or forgets them (it closes).
  void loadGroups();
  void forgetGroups();

 private:
  DbConnection& db_;
  WriteBacklog& backlog_;
  mutable std::mutex groupsMutex_;
  std::set<std::string> groups_;
  void changed(const std::string& sessionId);
  void changedAll();
  std::mutex changesMutex_;
  Changes changes_;
};

class ChatStore {
 public:
  ChatStore();
  ~ChatStore();
  ChatStore(const ChatStore&) = delete;
  ChatStore& operator=(const ChatStore&) = delete;

  // Opens the logged-in user's store, creating the file, its tables and its
  // version row when missing; nothing for a null userName (used for the log).
  void openDataBase(const char* userName);
  // The same open on a thread of its own: every operation, isOpen() and
  // dbVersion() wait until it has finished, so none sees a half-open store.
  void startOpening(const char* userName);
  // Waits for an open under way, then closes (writing what waits first, when
  // the disk takes it now).
  void closeDataBase();
  // Told (on a thread of the store's own) false when writes start to wait
  // for the disk and true once they are all written.
  void setWritableListener(std::function<void(bool writable)> listener);
  // Writes waiting for the disk.
  size_t waitingWrites();
  // How long the store waits between tries to write what waits.
  static constexpr int kRetryMs = 1000;
  // Creates what is missing of the schema and the version row, in one
  // transaction; 0 on success, else SQLite's code of the failed step.
  int CreateNewTable();
  int readDbVersion();

  bool isOpen() const {
    db_.awaitOpening();
    return open_.load();
  }
  int dbVersion() const {
    db_.awaitOpening();
    return dbVersion_.load();
  }
  // For compound operations; see StoreGuard.
  StoreGuard lock(bool transaction = false) { return StoreGuard(db_, transaction); }

  MessageTableDB& messages() { return messages_; }
  // What keeps the store within its budget.
  StorePruner& pruner() { return pruner_; }
  SessionMemberTableDB& members() { return members_; }
  TextDraftTableDB& drafts() { return drafts_; }
  SessionTableDB& sessions() { return sessions_; }

 private:
  void open(const char* userName);
  void setUser(const char* userName);
  void joinOpener();
  // Writes what waits once the disk takes it again (opening the store first
  // when it is not open), then tells the listener.
  void startRetrying();
  void retry();
  void stopRetrying();

  // The connection comes first: the table objects are bound to it.
  DbConnection db_;
  std::mutex openerMutex_;
  std::thread opener_;
  std::atomic<bool> open_{false};
  std::atomic<int> dbVersion_{0};
  WriteBacklog backlog_{db_};
  StorePruner pruner_{db_};
  std::string user_;
  std::mutex retryMutex_;
  std::condition_variable retryWake_;
  std::thread retrier_;
  bool retrying_ = false;
  bool stopRetry_ = false;
  std::function<void(bool)> writableListener_;
  MessageTableDB messages_;
  SessionMemberTableDB members_;
  TextDraftTableDB drafts_;
  SessionTableDB sessions_;
};

}  // namespace quibrel
