/*
 * Runs ChatStore against real SQLite files in a user's folder and checks both what its calls
 * return and what the file holds afterwards. The Store fixture supplies the path and a separate
 * read-only connection that looks past the store; Paging builds on it with an open store and a
 * fixed set of rows. The tests write through messages(), sessions(), members() or drafts() and
 * read back through the same store, a later one or that second connection. Further tests use the
 * store from several threads: while it prunes in the background, under its lock, and while it is
 * still opening.
 */
#include "chat_store.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "chat_fixture.h"
#include "winbase/paths.h"

using namespace quibrel;

namespace {

// Fills enough fields for a plain text line. Direction and status keep the record's defaults, so a
// test that depends on them sets them itself; createTime is the value the paging queries compare.
MessageRecord Message(const std::string& session, const std::string& id, int createTime,
                      const std::string& text = "hello") {
  MessageRecord m;
  m.sessionId = session;
  m.messageId = id;
  m.senderId = "teacher1";
  m.mimeType = "text";
  m.textContent = text;
  m.messageType = 1;
  m.createTime = createTime;
  return m;
}

// The name repeats the id. Unread count and pinning keep their defaults and are set by the tests
// that need them.
SessionRecord Session(const std::string& id, int type, const std::string& creater, int lastMsg) {
  SessionRecord s;
  s.sessionId = id;
  s.sessionName = id;
  s.createrName = creater;
  s.sessionType = type;
  s.lastMsgTime = lastMsg;
  return s;
}

// Keeps the order of the list, so comparing the result checks the sorting as well as the
// selection.
std::vector<std::string> Ids(const std::vector<MessageRecord>& list) {
  std::vector<std::string> ids;
  for (const auto& m : list) ids.push_back(m.messageId);
  return ids;
}

class Store : public chattest::LoggedIn {
 protected:
  std::string dbPath() const { return userFolder() + "/" + kChatDbFileName; }
  // A second, plain connection to look at the file itself.
  std::vector<std::string> Column(const std::string& sql) const {
    // Opened read-only and without the create flag, so looking at a missing file doesn't bring it
    // into being. If the open fails the list stays empty, and sqlite3_close is still called
    // because a failed open can leave a handle behind.
    sqlite3* db = nullptr;
    std::vector<std::string> out;
    if (sqlite3_open_v2(dbPath().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
      sqlite3_exec(
          db, sql.c_str(),
          [](void* v, int, char** values, char**) {
            // The first column counts and NULL becomes empty text, so a query should select the
            // one value the test wants.
            static_cast<std::vector<std::string>*>(v)->push_back(values[0] ? values[0] : "");
            return 0;
          },
          &out, nullptr);
    }
    sqlite3_close(db);
    return out;
  }
  std::vector<std::string> Schema() const {
    // Lists tables and indexes alike, sorted by name, so two snapshots can be compared with ==.
    return Column("SELECT name FROM sqlite_master ORDER BY name");
  }
};

// Ten messages m0..m9 of one conversation at times 100..109, with rows of another
// conversation between them: m3 has pk 5.
class Paging : public Store {
 protected:
  void SetUp() override {
    Store::SetUp();
    store_.openDataBase("teacher1");
    ASSERT_TRUE(store_.isOpen());
    for (int i = 0; i < 10; ++i) {
      store_.messages().insertMessage(Message("g1", "m" + std::to_string(i), 100 + i));
      // Adds x0, x3, x6 and x9 to g2. The inserts run m0, x0, m1, m2, m3, so pk grows faster than
      // the position within g1, and a query that mixed up the two would give other rows.
      if (i % 3 == 0)
        store_.messages().insertMessage(Message("g2", "x" + std::to_string(i), 100 + i));
    }
  }
  ChatStore store_;
};

}  // namespace

TEST_F(Store, FirstOpenCreatesTheSchemaOnceAndLaterOpensCreateNothing) {
  EXPECT_FALSE(PathFileExistsA(dbPath().c_str()));
  {
    ChatStore store;
    store.openDataBase("teacher1");
    ASSERT_TRUE(store.isOpen());
    EXPECT_EQ(store.dbVersion(), 1);
  }
  // Taken after the first store has gone out of scope, so it shows what a finished first run
  // leaves behind.
  const std::vector<std::string> schema = Schema();
  for (const char* table : {"QuibrelSDKTable", "ZephalMessageTable", "ZephalSessionMemberTable",
                            "ZephalSessionTable", "ZephalTextDraftTable"})
    EXPECT_NE(std::find(schema.begin(), schema.end(), table), schema.end()) << table;
  for (int run = 0; run < 2; ++run) {
    ChatStore store;
    store.openDataBase("teacher1");
    EXPECT_EQ(store.dbVersion(), 1);
  }
  EXPECT_EQ(Schema(), schema);
  // A single row: the later opens neither added a second version entry nor changed the first.
  EXPECT_EQ(Column("SELECT dbVersion FROM QuibrelSDKTable"), std::vector<std::string>{"1"});
}

TEST_F(Store, AnEmptyFileLeftByAnInterruptedStartGetsItsTables) {
  winbase::CreateFolders(userFolder());
  // SQLite accepts a file of zero bytes as an empty database, so the open succeeds although there
  // are no tables. The store can't take the mere existence of the file as a sign that its schema
  // is there.
  std::ofstream(dbPath()).close();
  ChatStore store;
  store.openDataBase("teacher1");
  ASSERT_TRUE(store.isOpen());
  EXPECT_EQ(store.dbVersion(), 1);
  EXPECT_TRUE(store.messages().insertMessage(Message("g1", "m1", 1)));
  EXPECT_EQ(store.messages().countMessagesBySessionID("g1"), 1);
}

TEST_F(Store, AFileThatIsNoDatabaseLeavesTheStoreClosedAndTheFileAlone) {
  winbase::CreateFolders(userFolder());
  // 4096 bytes that lack SQLite's file header. Such a file can be opened at first, and the error
  // shows when it is first read, so the store has to notice it then and close.
  const std::string junk(4096, 'j');
  std::ofstream(dbPath()) << junk;
  ChatStore store;
  store.openDataBase("teacher1");
  EXPECT_FALSE(store.isOpen());
  // Compared byte for byte: a store that started afresh over a file it can't read would destroy
  // whatever the user had there.
  EXPECT_EQ(testsupport::ReadFile(dbPath()), junk);
}

TEST_F(Store, AClosedStoreGivesFailureValuesAndTouchesNoFile) {
  ChatStore store;
  // A null user leaves the store closed, and the calls below must cope with that without opening
  // anything on their own.
  store.openDataBase(nullptr);
  MessageRecord m = Message("g1", "m1", 1);
  SessionRecord s;
  std::vector<MessageRecord> list;
  EXPECT_FALSE(store.messages().insertMessage(m));
  EXPECT_EQ(store.messages().countMessagesBySessionID("g1"), -1);
  // A null id is answered with 0 even on a closed store, while a count that couldn't be made gives
  // -1. Callers can tell the two apart.
  EXPECT_EQ(store.messages().countMessagesBySessionID(nullptr), 0);
  EXPECT_FALSE(store.messages().findMessageByMessageID("m1", &m));
  EXPECT_FALSE(store.messages().queryMessagesBefore("g1", 10, 100, 0, &list));
  EXPECT_FALSE(store.messages().deleteAllMessages());
  EXPECT_EQ(store.sessions().sumUnreadMessages(), -1);
  // The null list has to be tolerated here: the call returns false without writing through it.
  EXPECT_FALSE(store.sessions().queryAllSessions(nullptr));
  EXPECT_EQ(store.drafts().findDraftBySessionID("g1"), nullptr);
  EXPECT_FALSE(PathFileExistsA(dbPath().c_str()));
  store.closeDataBase();  // nothing to close
}

TEST_F(Store, TextsRoundTripByteForByte) {
  ChatStore store;
  store.openDataBase("teacher1");
  // Quotes and SQL text would break a statement pasted together from strings, and the last entry
  // holds the bytes C3 28, which aren't valid UTF-8. All of them have to come back unchanged.
  const std::string texts[] = {
      "He said \"hi\" and it's 100% _done_",        "'); DELETE FROM ZephalMessageTable; --",
      "中文消息 with emoji ~.1f600.~ and 'quotes'", "line one\r\nline two\ttabbed",
      std::string("broken \xC3\x28 bytes", 14),
  };
  MessageRecord m = Message("g1", "m0", 5);
  int n = 0;
  for (const auto& t : texts) {
    m.messageId = "m" + std::to_string(++n);
    m.textContent = t;
    // substr counts bytes, so for the Chinese text it takes one whole character of three bytes and
    // the first byte of the next. The extension then holds a broken character, and jsonTextToMap
    // below still has to parse it. None of the five cuts contains a double quote, which would end
    // the JSON string early.
    m.extension = "{\"na\":\"O'Brien\",\"room\":\"u1_r1\",\"text\":\"" + t.substr(0, 4) + "\"}";
    m.msgSummary = t;
    m.fileName = t;
    m.fileLocalName = "local " + t;
    m.fileThumbnailName = "thumb";
    m.fileId = "fid";
    m.fileThumbnailId = "tid";
    m.messageDirection = 2;
    m.messageStatus = 5;
    m.fileSize = 123456;
    m.mediaDuration = 9;
    m.sendTime = 77;
    // Set so that the comparison can show it isn't stored: the record read back must have it
    // empty.
    m.fp = "not stored";
    ASSERT_TRUE(store.messages().insertMessage(m));
    MessageRecord back;
    ASSERT_TRUE(store.messages().findMessageByMessageID(m.messageId.c_str(), &back));
    MessageRecord expected = m;
    expected.fp.clear();
    EXPECT_EQ(back.textContent, t);
    EXPECT_EQ(back.extension, m.extension);
    EXPECT_EQ(back.fileName, t);
    // Tying the fields compares them in one go. A new stored field has to be added to both lists,
    // or this test won't notice when it gets lost.
    EXPECT_EQ(
        std::tie(back.sessionId, back.messageId, back.senderId, back.mimeType, back.msgSummary,
                 back.fileId, back.fileThumbnailId, back.fileLocalName, back.fileThumbnailName,
                 back.messageDirection, back.messageType, back.messageStatus, back.mediaDuration,
                 back.fileSize, back.createTime, back.sendTime, back.fp),
        std::tie(expected.sessionId, expected.messageId, expected.senderId, expected.mimeType,
                 expected.msgSummary, expected.fileId, expected.fileThumbnailId,
                 expected.fileLocalName, expected.fileThumbnailName, expected.messageDirection,
                 expected.messageType, expected.messageStatus, expected.mediaDuration,
                 expected.fileSize, expected.createTime, expected.sendTime, expected.fp));
    StringMap ext;
    EXPECT_TRUE(jsonTextToMap(back.extension.c_str(), ext)) << back.extension;
    EXPECT_EQ(ext["na"], "O'Brien");
  }
  EXPECT_EQ(store.messages().countMessagesBySessionID("g1"), 5);

  // A text past the field's size is cut on a character boundary.
  m.messageId = "long";
  // The last character takes three bytes in UTF-8, so the text is kMaxText + 2 bytes long. A cut
  // at kMaxText bytes would keep one stray byte of it; the whole character has to go, which leaves
  // kMaxText - 1 letters.
  m.textContent = std::string(kMaxText - 1, 'a') + "中";
  ASSERT_TRUE(store.messages().insertMessage(m));
  MessageRecord back;
  ASSERT_TRUE(store.messages().findMessageByMessageID("long", &back));
  EXPECT_EQ(back.textContent, std::string(kMaxText - 1, 'a'));
}

TEST_F(Store, DuplicateMessageIdsStayInsertableAndTheOlderIsFound) {
  ChatStore store;
  store.openDataBase("teacher1");
  // The id isn't unique in the table, so the second insert succeeds too, and the lookup has to
  // settle on the row that was stored first.
  ASSERT_TRUE(store.messages().insertMessage(Message("g1", "dup", 1, "older")));
  ASSERT_TRUE(store.messages().insertMessage(Message("g1", "dup", 2, "newer")));
  MessageRecord found;
  ASSERT_TRUE(store.messages().findMessageByMessageID("dup", &found));
  EXPECT_EQ(found.textContent, "older");

  found.messageStatus = 9;
  // The update selects by message id, and two rows carry this one, so both are rewritten from the
  // record.
  EXPECT_TRUE(store.messages().updateMessage(found));
  std::vector<MessageRecord> list;
  store.messages().queryMessagesAfter("g1", 10, 0, 0, &list);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1].messageStatus, 9);
  EXPECT_EQ(list[1].textContent, "older");  // every row of the id takes the record's values

  // Removes both rows; if one were left, the lookup on the next line would still find it.
  EXPECT_TRUE(store.messages().deleteMessageByMessageID("dup"));
  EXPECT_FALSE(store.messages().findMessageByMessageID("dup", &found));
}

TEST_F(Store, LookupsUseTheirIndexes) {
  ChatStore store;
  store.openDataBase("teacher1");
  // Closed first, so that the plans are made on a connection of the test's own against the schema
  // as it stands in the file.
  store.closeDataBase();
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(dbPath().c_str(), &db), SQLITE_OK);
  // Each statement is paired with the index it has to use. The texts are written out here, so when
  // a query in the store changes its shape, the case has to be changed with it.
  struct {
    const char* sql;
    const char* index;
  } cases[] = {
      {"SELECT * FROM ZephalMessageTable WHERE messageId = 'x' ORDER BY pk LIMIT 1",
       "ZephalMessageIdIndex"},
      {"SELECT * FROM ZephalMessageTable WHERE sessionId = 'g' AND createTime <= 5 "
       "ORDER BY createTime DESC, pk DESC LIMIT 20",
       "ZephalMessageSessionIndex"},
      {"SELECT * FROM ZephalSessionTable WHERE sessionId = 'g'", "ZephalSessionIdIndex"},
      {"SELECT * FROM ZephalSessionMemberTable WHERE sessionId = 'g' AND memberAccount = 'a'",
       "ZephalMemberSessionIndex"},
      {"SELECT * FROM ZephalTextDraftTable WHERE sessionId = 'g'", "ZephalDraftSessionIndex"},
  };
  for (const auto& c : cases) {
    std::string detail;
    // EXPLAIN QUERY PLAN returns its readable text in the last column, hence values[n - 1]. A plan
    // can have several rows, so their texts are joined before the search.
    sqlite3_exec(
        db, (std::string("EXPLAIN QUERY PLAN ") + c.sql).c_str(),
        [](void* v, int n, char** values, char**) {
          *static_cast<std::string*>(v) += values[n - 1] ? values[n - 1] : "";
          return 0;
        },
        &detail, nullptr);
    EXPECT_NE(detail.find(c.index), std::string::npos) << c.sql << ": " << detail;
    // SQLite reports a TEMP B-TREE when it has to sort the rows itself. Its absence means the
    // index already delivers them in order, so a query with a LIMIT can stop early instead of
    // reading the whole conversation.
    EXPECT_EQ(detail.find("TEMP B-TREE"), std::string::npos) << c.sql << ": " << detail;
  }
  sqlite3_close(db);
}

TEST_F(Paging, PagesBeforeAfterAndAroundAMessage) {
  // The arguments are session, count, time bound, pk bound and list. The time bound is inclusive,
  // so before 104 starts with m4; the pk bound is exclusive, so below pk 5 starts with m2 and m3
  // itself is left out; a pk of 0 sets no bound. Before runs from new to old, After from old to
  // new. Around m5 with 4 gives m5 and two older, then three newer: each side takes 4 / 2 + 1
  // rows, the older side counting the message itself. Around m9 with 10 gives 10 / 2 + 1 = 6.
  struct Case {
    const char* name;
    std::function<bool(std::vector<MessageRecord>*)> query;
    bool result;
    std::vector<std::string> ids;
  } cases[] = {
      {"newest three",
       [&](auto l) { return store_.messages().queryMessagesBefore("g1", 3, 109, 0, l); },
       true,
       {"m9", "m8", "m7"}},
      {"before a date",
       [&](auto l) { return store_.messages().queryMessagesBefore("g1", 2, 104, 0, l); },
       true,
       {"m4", "m3"}},
      {"below pk 5",
       [&](auto l) { return store_.messages().queryMessagesBefore("g1", 10, 109, 5, l); },
       true,
       {"m2", "m1", "m0"}},
      {"after a date",
       [&](auto l) { return store_.messages().queryMessagesAfter("g1", 3, 105, 0, l); },
       true,
       {"m5", "m6", "m7"}},
      {"above pk 5",
       [&](auto l) { return store_.messages().queryMessagesAfter("g1", 3, 0, 5, l); },
       true,
       {"m4", "m5", "m6"}},
      {"none after",
       [&](auto l) { return store_.messages().queryMessagesAfter("g1", 3, 110, 0, l); },
       false,
       {}},
      {"count zero",
       [&](auto l) { return store_.messages().queryMessagesBefore("g1", 0, 109, 0, l); },
       false,
       {}},
      {"negative count",
       [&](auto l) { return store_.messages().queryMessagesBefore("g1", -1, 109, 0, l); },
       false,
       {}},
      {"negative date",
       [&](auto l) { return store_.messages().queryMessagesAfter("g1", 3, -1, 0, l); },
       false,
       {}},
      {"around m5",
       [&](auto l) { return store_.messages().queryMessagesAround("g1", "m5", 4, l); },
       true,
       {"m5", "m4", "m3", "m6", "m7", "m8"}},
      {"around the newest",
       [&](auto l) { return store_.messages().queryMessagesAround("g1", "m9", 10, l); },
       true,
       {"m9", "m8", "m7", "m6", "m5", "m4"}},
      {"around an unknown id",
       [&](auto l) { return store_.messages().queryMessagesAround("g1", "nope", 10, l); },
       false,
       {"kept"}},
      {"by type",
       [&](auto l) { return store_.messages().queryMessagesByType(1, "g2", l); },
       true,
       {"x0", "x3", "x6", "x9"}},
  };
  for (auto& c : cases) {
    std::vector<MessageRecord> list;
    // The case with the unknown id starts with a row in the list and expects to find it there
    // afterwards: a message that can't be found leaves the caller's list as it was.
    if (c.ids == std::vector<std::string>{"kept"}) list.push_back(Message("g1", "kept", 0));
    EXPECT_EQ(c.query(&list), c.result) << c.name;
    EXPECT_EQ(Ids(list), c.ids) << c.name;
  }
}

// The rows are chosen so that % and _ would give other results as LIKE wildcards: "100%" would
// also match "1000 SURE", "e_n" would match "filexname", and "_" would match every text that isn't
// empty.
TEST_F(Paging, KeywordSearchMatchesLiterally) {
  store_.messages().insertMessage(Message("g3", "cjk", 1, "今天上课讲函数"));
  store_.messages().insertMessage(Message("g3", "pct", 2, "score 100% sure"));
  store_.messages().insertMessage(Message("g3", "und", 3, "file_name here"));
  store_.messages().insertMessage(Message("g3", "plain", 4, "filexname 1000 SURE"));
  struct {
    const char* keyword;
    std::vector<std::string> ids;
  } cases[] = {
      {"上课", {"cjk"}}, {"100%", {"pct"}},          {"_", {"und"}},
      {"e_n", {"und"}},  {"sure", {"pct", "plain"}}, {"\\", {}},
  };
  for (const auto& c : cases) {
    std::vector<MessageRecord> list;
    // The return value says whether anything was found. A lone backslash matches nothing here and
    // must not upset the escaping either; "sure" finds "SURE" too, as case is ignored for ASCII
    // letters.
    EXPECT_EQ(store_.messages().queryMessagesByKeyword(c.keyword, &list), !c.ids.empty());
    EXPECT_EQ(Ids(list), c.ids) << c.keyword;
  }
}

TEST_F(Store, SessionsMembersAndDrafts) {
  ChatStore store;
  store.openDataBase("teacher1");
  // With no sessions the sum is 0; the -1 of a closed store must not appear here, although SQL's
  // SUM over no rows is NULL.
  EXPECT_EQ(store.sessions().sumUnreadMessages(), 0);

  // The pinned session has the oldest last message, 1, and is still expected first. The others
  // follow by last message from new to old: 30, 20, 10.
  SessionRecord a = Session("a", 0, "teacher1", 30), g1 = Session("g1", 1, "teacher1", 10),
                g2 = Session("g2", 1, "other", 20), pinned = Session("p", 0, "teacher1", 1);
  a.unreadMessageTotal = 2;
  g2.unreadMessageTotal = 5;
  pinned.isTop = true;
  pinned.setTopTime = 9;
  pinned.isRemind = true;
  for (const auto* s : {&a, &g1, &g2, &pinned}) ASSERT_TRUE(store.sessions().insertSession(*s));
  EXPECT_EQ(store.sessions().sumUnreadMessages(), 7);

  std::vector<SessionRecord> list;
  ASSERT_TRUE(store.sessions().queryAllSessions(&list));
  std::vector<std::string> order;
  for (const auto& s : list) order.push_back(s.sessionId);
  EXPECT_EQ(order, (std::vector<std::string>{"p", "a", "g2", "g1"}));
  EXPECT_TRUE(list[0].isTop);
  EXPECT_TRUE(list[0].isRemind);
  EXPECT_FALSE(list[1].isTop);

  // Runs a query that fills a list and returns the session ids in the order they came. The bool
  // the query returns is dropped, as the ids already show the result.
  auto groupIds = [&](auto query) {
    std::vector<SessionRecord> l;
    query(&l);
    std::vector<std::string> ids;
    for (const auto& s : l) ids.push_back(s.sessionId);
    return ids;
  };
  EXPECT_EQ(groupIds([&](auto l) { return store.sessions().queryGroupSessions(l); }),
            (std::vector<std::string>{"g2", "g1"}));
  // With true the call gives the groups this account created, with false the groups of others. The
  // private sessions a and p were also created by teacher1 and must not show up.
  EXPECT_EQ(
      groupIds([&](auto l) { return store.sessions().queryGroupsByCreater("teacher1", true, l); }),
      std::vector<std::string>{"g1"});
  EXPECT_EQ(
      groupIds([&](auto l) { return store.sessions().queryGroupsByCreater("teacher1", false, l); }),
      std::vector<std::string>{"g2"});

  SessionRecord found;
  // The record is read before it is changed, because the update takes a whole record: one built
  // from scratch would overwrite the other columns with defaults.
  ASSERT_TRUE(store.sessions().findSessionBySessionID("g2", &found));
  found.remarkName = "备注 'x'";
  found.unreadMessageTotal = 0;
  EXPECT_TRUE(store.sessions().updateSession(found));
  ASSERT_TRUE(store.sessions().findSessionBySessionID("g2", &found));
  EXPECT_EQ(found.remarkName, "备注 'x'");
  // The total was 7, and g2's share of 5 has been set to 0, so the 2 of session a remain.
  EXPECT_EQ(store.sessions().sumUnreadMessages(), 2);
  EXPECT_FALSE(store.sessions().findSessionBySessionID("missing", &found));
  // found still held g2 before this lookup. A miss has to clear it, so that a caller who overlooks
  // the result doesn't go on with the previous session.
  EXPECT_EQ(found.sessionId, "");
  EXPECT_TRUE(store.sessions().deleteSessionBySessionID("g2"));
  EXPECT_FALSE(store.sessions().findSessionBySessionID("g2", &found));

  for (const char* account : {"alice", "teacher1", "bob"})
    ASSERT_TRUE(store.members().insertMember({"g1", account, std::string("nick ") + account}));
  SessionMemberRecord member;
  EXPECT_TRUE(store.members().findMember("g1", "bob", &member));
  EXPECT_EQ(member.memberNickname, "nick bob");
  std::vector<SessionMemberRecord> others;
  // Three members were inserted and two come back: teacher1, the user the store was opened for, is
  // left out.
  ASSERT_TRUE(store.members().queryOtherMembers("g1", &others));
  ASSERT_EQ(others.size(), 2u);
  EXPECT_EQ(others[0].memberAccount, "alice");
  EXPECT_EQ(others[1].memberAccount, "bob");
  EXPECT_TRUE(store.members().deleteMember("g1", "alice"));
  EXPECT_FALSE(store.members().findMember("g1", "alice", &member));
  // Alice was already removed on her own by session and account; this call clears whatever members
  // the session still has.
  EXPECT_TRUE(store.members().deleteMembersBySessionID("g1"));
  EXPECT_FALSE(store.members().findMember("g1", "bob", &member));

  EXPECT_EQ(store.drafts().findDraftBySessionID("g1"), nullptr);
  ASSERT_TRUE(store.drafts().insertDraft({"g1", "draft \"one\"", "{\"k\":\"it's\"}", 5}));
  // Replaces the draft of the same session. The count read from the file at the end shows that no
  // second row was added.
  ASSERT_TRUE(store.drafts().updateDraft({"g1", "draft two", "", 6}));
  auto draft = store.drafts().findDraftBySessionID("g1");
  ASSERT_NE(draft, nullptr);
  EXPECT_EQ(draft->textContent, "draft two");
  EXPECT_EQ(draft->createTime, 6);
  EXPECT_EQ(Column("SELECT COUNT(*) FROM ZephalTextDraftTable"), std::vector<std::string>{"1"});
}

// The store's budget: each conversation keeps its newest lines of others
// within the bound, the presenter's own lines all; past the bytes in all,
// the oldest lines of others of every conversation go first. The pass runs
// on a thread of its own, after the lines were stored.
TEST_F(Store, ABackgroundPassKeepsTheStoreWithinItsBudget) {
  ChatStore store;
  store.openDataBase("teacher1");
  ASSERT_TRUE(store.isOpen());
  // Fifty lines for each conversation and 2^40 bytes in all, a size this test can't reach, so the
  // first part exercises the line bound alone.
  store.pruner().setBudget({50, int64_t(1) << 40});
  // Direction 1 marks the presenter's own lines and 2 those of others. An ASSERT leaves just the
  // function it stands in, here the lambda, so the loops would run on after a failed insert.
  auto line = [&](const std::string& session, int n, int direction, size_t bytes) {
    MessageRecord m = Message(session, session + "-" + std::to_string(n), 1000 + n,
                              std::string(bytes, 'x'));
    m.messageDirection = direction;
    ASSERT_TRUE(store.messages().insertMessage(m));
  };
  // Every twentieth line is the presenter's own: 0, 20 and so on up to 180, which makes ten.
  for (int n = 0; n < 200; ++n) line("room", n, n % 20 == 0 ? 1 : 2, 10);
  line("other", 0, 2, 10);
  // The pass runs on another thread, so the counts below mean something once it has come to rest.
  ASSERT_TRUE(store.pruner().waitIdle(10000));
  EXPECT_NE(store.pruner().stats().passes, 0u);
  // The newest 50 of others and the ten the presenter sent.
  EXPECT_EQ(store.messages().countMessagesBySessionID("room"), 60);
  MessageRecord r;
  EXPECT_TRUE(store.messages().findMessageByMessageID("room-0", &r));
  EXPECT_FALSE(store.messages().findMessageByMessageID("room-1", &r));
  // From 199 down to 148 there are 52 lines; 180 and 160 are the presenter's own and don't count,
  // which leaves exactly 50 of others. So 148 is the oldest one kept and 147 the first to go.
  EXPECT_FALSE(store.messages().findMessageByMessageID("room-147", &r));
  EXPECT_TRUE(store.messages().findMessageByMessageID("room-148", &r));
  EXPECT_TRUE(store.messages().findMessageByMessageID("room-199", &r));
  EXPECT_EQ(store.messages().countMessagesBySessionID("other"), 1);

  // Past the bytes in all: 4 MB of lines of 4 KB over a budget of 2 MB.
  store.pruner().setBudget({1 << 20, 2 << 20});
  // 1000 lines of 4000 bytes are 4,000,000 bytes of text against a budget of 2,097,152, so roughly
  // half has to go. Odd numbers go to a and even ones to b, which makes b-998 the newest of b.
  for (int n = 0; n < 1000; ++n) line(n % 2 ? "a" : "b", n, 2, 4000);
  ASSERT_TRUE(store.pruner().waitIdle(20000));
  EXPECT_LE(store.pruner().bytesInUse(), 2 << 20);
  // The line room-0 has the same time as b-0, 1000, and outlives it, because it is the presenter's
  // own.
  EXPECT_TRUE(store.messages().findMessageByMessageID("room-0", &r));
  EXPECT_TRUE(store.messages().findMessageByMessageID("b-998", &r));
  EXPECT_FALSE(store.messages().findMessageByMessageID("b-0", &r));
}

TEST_F(Store, ConcurrentWritersLoseNoUpdate) {
  ChatStore store;
  store.openDataBase("teacher1");
  ASSERT_TRUE(store.sessions().insertSession(Session("room", 1, "teacher1", 0)));
  constexpr int kThreads = 8, kEach = 25;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value, since the loop goes on changing its own copy while the thread runs.
    threads.emplace_back([&store, t] {
      for (int i = 0; i < kEach; ++i) {
        std::string id = "t" + std::to_string(t) + "-" + std::to_string(i);
        store.messages().insertMessage(Message("room", id, i));
        // Find-then-update under the store lock: the read and the write stay together.
        StoreGuard guard = store.lock();
        SessionRecord s;
        if (store.sessions().findSessionBySessionID("room", &s)) {
          s.unreadMessageTotal += 1;
          s.lastMsgId = id;
          store.sessions().updateSession(s);
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(store.messages().countMessagesBySessionID("room"), kThreads * kEach);
  // Each round adds 1 to the same row, so 8 threads with 25 rounds must give 200. Two threads that
  // read the same old value would lose one and end below that.
  EXPECT_EQ(store.sessions().sumUnreadMessages(), kThreads * kEach);
}

TEST_F(Store, AGroupedDeleteCommitsTogether) {
  ChatStore store;
  store.openDataBase("teacher1");
  store.sessions().insertSession(Session("g1", 1, "teacher1", 0));
  store.messages().insertMessage(Message("g1", "m1", 1));
  store.members().insertMember({"g1", "alice", "A"});
  {
    // With true the guard also opens a transaction. If it goes out of scope without commit(), its
    // destructor rolls the deletes back.
    StoreGuard guard = store.lock(true);
    store.messages().deleteMessagesBySessionID("g1");
    store.members().deleteMembersBySessionID("g1");
    // Not committed: everything comes back.
  }
  EXPECT_EQ(store.messages().countMessagesBySessionID("g1"), 1);
  {
    StoreGuard guard = store.lock(true);
    store.messages().deleteMessagesBySessionID("g1");
    store.members().deleteMembersBySessionID("g1");
    store.sessions().deleteSessionBySessionID("g1");
    // The commit has to come before the guard's scope ends; its result tells whether the deletes
    // were taken over together.
    EXPECT_TRUE(guard.commit());
  }
  EXPECT_EQ(store.messages().countMessagesBySessionID("g1"), 0);
  SessionRecord s;
  EXPECT_FALSE(store.sessions().findSessionBySessionID("g1", &s));
}

TEST_F(Store, RowMapsFillRecords) {
  ChatStore store;
  store.openDataBase("teacher1");
  MessageRecord m = Message("g1", "m1", 42, "文字");
  m.fileSize = 7;
  store.messages().insertMessage(m);
  store.messages().insertMessage(Message("g1", "m2", 43, "second"));
  // A private connection slot of the same file shows the statement functions on their own.
  DbConnection db;
  ASSERT_EQ(db.open(winbase::NativePath(dbPath())), SQLITE_OK);
  StringMap row;
  // Two rows match the condition. The ORDER BY decides which one is first and therefore which
  // values end up in the map.
  QuerySingleRow(db, "SELECT * FROM ZephalMessageTable WHERE sessionId = ? ORDER BY pk", {"g1"},
                 row);
  EXPECT_EQ(row["messageId"], "m1");  // the first row's values stand
  EXPECT_EQ(row["fileName"], "");     // NULL reads as empty text
  MessageRecord filled;
  filled.fp = "kept";
  // The table has no column for fp, so the row carries no such key and the value set before stays.
  // Filling a record changes the fields the row names and doesn't reset the rest.
  fillRecord(filled, row);
  EXPECT_EQ(filled.textContent, "文字");
  EXPECT_EQ(filled.fileSize, 7);
  EXPECT_EQ(filled.fp, "kept");
  std::vector<StringMap> rows;
  QueryRows(db, "SELECT messageId FROM ZephalMessageTable ORDER BY pk", {}, rows);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1]["messageId"], "m2");
  // The statement gives two columns, 2 rows and a latest time of 43, and 43 is expected: with
  // several columns the last one is the value returned.
  EXPECT_EQ(QueryIntValue(db, "SELECT COUNT(*), MAX(createTime) FROM ZephalMessageTable", {}), 43);
  // A statement that can't be prepared comes back as false, so callers have to look at the result
  // to learn of the error.
  EXPECT_FALSE(ExecuteWithoutResult(db, "INSERT INTO NoSuchTable VALUES (?)", {1}));
}

// An open started on its own thread: operations from any thread issued at once
// wait for it and find what the file holds; a close right after it ends it
// whole; a file that is no database leaves the store closed as before.
TEST_F(Store, OperationsIssuedWhileTheStoreOpensWaitForItAndFindTheirData) {
  // What the folder holds before the open: nothing, a database with one row, or a file that SQLite
  // can't read.
  enum Start { Fresh, Stored, Junk };
  struct Case {
    const char* name;
    Start start;
    bool opens;
  } cases[] = {{"fresh home", Fresh, true}, {"earlier rows", Stored, true}, {"junk", Junk, false}};
  const std::string junk(4096, 'j');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts without the folder, so rows or junk from the case before can't influence
    // it.
    std::filesystem::remove_all(userFolder());
    if (c.start == Stored) {
      // This store ends with the block, so its row is in the file and its connection closed before
      // the store under test starts to open.
      ChatStore earlier;
      earlier.openDataBase("teacher1");
      ASSERT_TRUE(earlier.messages().insertMessage(Message("g1", "old", 1)));
    } else if (c.start == Junk) {
      winbase::CreateFolders(userFolder());
      std::ofstream(dbPath()) << junk;
    }
    ChatStore store;
    store.startOpening("teacher1");
    // The threads write their results at the same time, each to its own element. That is allowed
    // for int but not for vector<bool>, whose elements share bytes.
    std::vector<int> inserted(4, 0), found(4, 0);
    std::vector<std::thread> users;
    for (int t = 0; t < 4; ++t)
      users.emplace_back([&, t] {
        const std::string id = "t" + std::to_string(t);
        inserted[size_t(t)] = store.messages().insertMessage(Message("g1", id, 10 + t));
        MessageRecord back;
        found[size_t(t)] = store.messages().findMessageByMessageID(id.c_str(), &back);
      });
    MessageRecord old;
    // Called from the test's thread right after startOpening, with no wait of its own. If the
    // lookup didn't wait for the open, the case with earlier rows would miss the stored message.
    const bool foundOld = store.messages().findMessageByMessageID("old", &old);
    for (auto& u : users) u.join();
    // Checked after the joins, when the operations that had to wait for the open have returned.
    EXPECT_EQ(store.isOpen(), c.opens);
    EXPECT_EQ(store.dbVersion(), c.opens ? 1 : 0);
    EXPECT_EQ(foundOld, c.start == Stored);
    EXPECT_EQ(inserted, std::vector<int>(4, c.opens ? 1 : 0));
    EXPECT_EQ(found, inserted);
    // Four inserts, plus the earlier row in the stored case, make 4 or 5. The junk case leaves the
    // store closed, so the count gives -1.
    EXPECT_EQ(store.messages().countMessagesBySessionID("g1"),
              c.opens ? 4 + (c.start == Stored ? 1 : 0) : -1);
    if (c.start == Junk) {
      EXPECT_EQ(testsupport::ReadFile(dbPath()), junk);
    }
  }
  // Closed as soon as started: the open runs to its end, then the close.
  std::filesystem::remove_all(userFolder());
  {
    ChatStore store;
    store.startOpening("teacher1");
    // Called with the open possibly still under way. The close has to wait for it, since
    // abandoning it halfway could leave a file without its tables.
    store.closeDataBase();
    EXPECT_FALSE(store.isOpen());
  }
  // The version row is in the file, which shows that the open ran through to creating the schema
  // although the close was requested at once.
  EXPECT_EQ(Column("SELECT dbVersion FROM QuibrelSDKTable"), std::vector<std::string>{"1"});
}
