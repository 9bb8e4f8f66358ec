// The host's group operations against the fake service and the store.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "chat_fixture.h"
#include "chat_instance.h"
#include "chat_manager.h"
#include "chat_objects.h"
#include "chat_pipeline.h"

namespace {

using chattest::ChatRunning;
using chattest::HostLog;
using quibrel::InstanceScope;
using testsupport::FakeReply;

// What the success and failure functions and the request function received.
struct Outcome {
  std::vector<std::string> successes;
  std::vector<int> failures;
  std::vector<std::vector<std::string>> failedLists;  // one per onFail with a list
  std::vector<std::string> replies;                   // "errcode" of each reply
  std::vector<std::string> replyGroups;               // the created group's id, else ""
  std::vector<std::string> shown;

  // The callbacks are plain static functions, so what they receive has to land in one shared
  // object; SetUp replaces its content before each test, so no test sees another's results.
  static Outcome& get() {
    static Outcome o;
    return o;
  }
  // A null id is written down as a marker text, since a std::string must not be built from null
  // and an empty id has to stay distinguishable.
  static void onSuccess(char* id) { get().successes.push_back(id ? id : "<null>"); }
  static void onFail(int code) { get().failures.push_back(code); }
  // This function owns the list: it copies the accounts first and then deletes it. Failures
  // without a list pass null, for which the copy is skipped and the delete does nothing.
  static void onApplyFail(int code, std::vector<std::string>* failed) {
    get().failures.push_back(code);
    if (failed) get().failedLists.push_back(*failed);
    delete failed;
  }
  // Each call adds one entry to both vectors, because operator[] yields an empty text when the
  // reply has no errcode and a null chat is recorded as "". The ids are copied; nothing is freed
  // here.
  static void onReply(std::map<std::string, std::string>* reply, void* chat) {
    get().replies.push_back((*reply)["errcode"]);
    auto* group = static_cast<GroupChat*>(chat);
    get().replyGroups.push_back(group ? group->sessionId : "");
  }
  static void onShow(QuibrelBaseChat* chat) { get().shown.push_back(chat->sessionId); }
};

// Each test starts with an initialised library and an empty Outcome. The helpers read and write
// the store directly through an InstanceScope, so a test can set up and check state without any
// request.
class ChatGroups : public ChatRunning {
 protected:
  void SetUp() override {
    ChatRunning::SetUp();
    Outcome::get() = Outcome();
    QuibrelMessageManager::SetCallBackForChatRequest(Outcome::onReply);
    CQuibrel::SetdidShowChatViewWithChatSession(Outcome::onShow);
    CQuibrel::SetdidGroupRemoved(HostLog::onGroupRemoved);
    CQuibrel::SetdidGroupUsersChanged(HostLog::onUsersChanged);
    // Init comes after the registrations, so a notice raised while starting would already reach
    // the recorders.
    CQuibrel::Init();
  }

  // Puts a complete group into the store without asking the service: the row, its members and one
  // message named after the group, "G1-m1" for "G1". A failed ASSERT leaves only this helper; the
  // test itself runs on with the failure recorded.
  void storeGroup(const std::string& id, const std::vector<std::string>& members) {
    InstanceScope scope;
    quibrel::SessionRecord row = quibrel::newSessionRow(id, SESSION_TYPE_GROUP);
    // A fresh time keeps the group from counting as outdated; otherwise queryChat would ask the
    // service to refresh it and the tests that expect no request would fail.
    row.lastInfoSyncTime = quibrel::nowSeconds();
    // The signed-in user is counted but is not in the member list, so {"a", "b"} gives a total of
    // 3.
    row.sessionMemberTotal = static_cast<int>(members.size()) + 1;
    ASSERT_TRUE(scope->store.sessions().insertSession(row));
    for (const auto& m : members) quibrel::ensureMember(scope->store, id, m);
    // The message gives the leaving test something to lose: its count must fall to 0.
    quibrel::MessageRecord message;
    message.messageId = id + "-m1";
    message.sessionId = id;
    message.messageType = MESSAGE_TYPE_TEXT;
    ASSERT_TRUE(scope->store.messages().insertMessage(message));
  }
  bool groupStored(const std::string& id) {
    InstanceScope scope;
    quibrel::SessionRecord row;
    return scope->store.sessions().findSessionBySessionID(id.c_str(), &row);
  }
  // A missing row is reported with its id, but a default row is still returned, so the caller's
  // next checks compare against defaults instead of stopping.
  quibrel::SessionRecord groupRow(const std::string& id) {
    InstanceScope scope;
    quibrel::SessionRecord row;
    EXPECT_TRUE(scope->store.sessions().findSessionBySessionID(id.c_str(), &row)) << id;
    return row;
  }
  // The caller owns the returned list, which the unique_ptr frees. Null becomes an empty vector,
  // so tests using this helper can't tell "no list" from "no members".
  std::vector<std::string> members(const std::string& id) {
    std::unique_ptr<std::vector<std::string>> list(
        QuibrelMessageManager::queryGroupUsers(id.c_str()));
    return list ? *list : std::vector<std::string>{};
  }
  // Returns every message of one type in the group, so a size check also catches a tip that was
  // written twice.
  std::vector<quibrel::MessageRecord> tips(const std::string& id, int type) {
    InstanceScope scope;
    std::vector<quibrel::MessageRecord> rows;
    scope->store.messages().queryMessagesByType(type, id.c_str(), &rows);
    return rows;
  }
  // The accounts are taken by value because applyGroup wants a pointer to a non-const vector; it
  // gets this copy, and the case tables stay as they are.
  void apply(std::vector<std::string> accounts, const char* name = "Class A") {
    QuibrelMessageManager::applyGroup(&accounts, name, Outcome::onSuccess, Outcome::onApplyFail);
  }
};

TEST_F(ChatGroups, ACreatedGroupIsStoredWithItsMembersAndJoinTipAndShown) {
  service_.reply("/3.0/createGroup.do", FakeReply{200, R"({"errcode":0,"gid":"G1","total":"3"})"});
  // The input is unsorted, names "b" twice and includes the user. The request must carry "a,b":
  // sorted, without duplicates and without "teacher1".
  apply({"b", "a", "b", "teacher1"});

  auto posts = service_.requestsTo("/3.0/createGroup.do");
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].params.at("members"), "a,b");
  EXPECT_EQ(posts[0].params.at("gname"), "Class A");
  EXPECT_EQ(posts[0].params.at("ptype"), "1");

  quibrel::SessionRecord row = groupRow("G1");
  EXPECT_EQ(row.sessionType, SESSION_TYPE_GROUP);
  EXPECT_EQ(row.sessionName, "Class A");
  // The reply names no owner, so the creator has to be the signed-in user.
  EXPECT_EQ(row.createrName, "teacher1");
  EXPECT_EQ(row.sessionMemberTotal, 3);
  EXPECT_TRUE(row.isEnableInvite);
  EXPECT_GT(row.lastInfoSyncTime, 0);
  EXPECT_GT(row.lastMemberSyncTime, 0);
  EXPECT_EQ(members("G1"), (std::vector<std::string>{"a", "b"}));
  auto joins = tips("G1", MESSAGE_TYPE_GROUP_JOIN_TIP);
  // Both members share one tip whose text is the joined list, and that tip becomes the last
  // message of the new conversation.
  ASSERT_EQ(joins.size(), 1u);
  EXPECT_EQ(joins[0].textContent, "a,b");
  EXPECT_EQ(row.lastMsgId, joins[0].messageId);

  Outcome& o = Outcome::get();
  EXPECT_EQ(o.successes, std::vector<std::string>{"G1"});
  EXPECT_TRUE(o.failures.empty());
  EXPECT_EQ(o.shown, std::vector<std::string>{"G1"});
  EXPECT_EQ(o.replyGroups, std::vector<std::string>{"G1"});
  std::unique_ptr<std::vector<QuibrelBaseChat*>> created(
      QuibrelMessageManager::queryAllMyCreatedGroups());
  // The query allocates the vector and the chats in it. The unique_ptr frees only the vector, so
  // the single chat is deleted by hand, and the ASSERT keeps the index valid.
  ASSERT_EQ(created->size(), 1u);
  delete (*created)[0];
}

TEST_F(ChatGroups, AccountListsThatNeedNoRequest) {
  // One empty account spoils the whole list even between valid ones. A list naming only the user
  // gets a different code from an empty list.
  struct Case {
    const char* name;
    std::vector<std::string> accounts;
    int code;
  } cases[] = {
      {"an empty account", {"a", "", "b"}, 3},
      {"no account", {}, 3},
      {"only the user", {"teacher1"}, 5},
  };
  for (const auto& c : cases) {
    // Clearing for each case makes the comparison exact: a second failure call or a leftover code
    // would give a vector of two.
    Outcome::get() = Outcome();
    apply(c.accounts);
    EXPECT_EQ(Outcome::get().failures, std::vector<int>{c.code}) << c.name;
  }
  QuibrelMessageManager::applyGroup(nullptr, "x", Outcome::onSuccess, Outcome::onApplyFail);
  // Outcome was not cleared after the loop, so the last case's 5 is still there and only the
  // newest entry belongs to this call.
  EXPECT_EQ(Outcome::get().failures.back(), 3);
  EXPECT_TRUE(service_.requestsTo("/3.0/createGroup.do").empty());

  // The account list is valid this time, so the code 4 can come only from the stopped library,
  // which still answers through the failure function.
  CQuibrel::UnInit();
  Outcome::get() = Outcome();
  apply({"a"});
  EXPECT_EQ(Outcome::get().failures, std::vector<int>{4});
}

TEST_F(ChatGroups, RefusedCreatesReportTheirCodeAndStoreNothing) {
  // Some service codes are translated, as 3001 to 2024 and 3002 to 2023, while one without a
  // translation, 4321, reaches the host unchanged.
  struct Case {
    const char* reply;
    int code;
  } cases[] = {
      {R"({"errcode":1006})", 5},
      {R"({"errcode":3001})", 2024},
      {R"({"errcode":3002})", 2023},
      {R"({"errcode":4321})", 4321},
      // A success that names no group cannot be kept.
      {R"({"errcode":0,"total":"2"})", 5},
  };
  for (const auto& c : cases) {
    Outcome::get() = Outcome();
    service_.replyOnce("/3.0/createGroup.do", FakeReply{200, c.reply});
    apply({"a"});
    EXPECT_EQ(Outcome::get().failures, std::vector<int>{c.code}) << c.reply;
    EXPECT_TRUE(Outcome::get().successes.empty()) << c.reply;
    EXPECT_TRUE(Outcome::get().shown.empty()) << c.reply;
  }
  // Checked once after all cases, so a row left behind by any of them would show up here.
  std::unique_ptr<std::vector<GroupChat*>> groups(QuibrelMessageManager::queryAllGroups());
  EXPECT_TRUE(groups->empty());

  Outcome::get() = Outcome();
  // The service names the accounts it refused as one text; "x,y" has to arrive as two entries, and
  // "z", which was not refused, must not appear.
  service_.replyOnce("/3.0/createGroup.do", FakeReply{200, R"({"errcode":3003,"fail":"x,y"})"});
  apply({"x", "y", "z"});
  EXPECT_EQ(Outcome::get().failures, std::vector<int>{5});
  ASSERT_EQ(Outcome::get().failedLists.size(), 1u);
  EXPECT_EQ(Outcome::get().failedLists[0], (std::vector<std::string>{"x", "y"}));
  // The request function sees the service's own 3003, while the failure function was given 5 for
  // the same reply.
  EXPECT_EQ(Outcome::get().replies, std::vector<std::string>{"3003"});
}

TEST_F(ChatGroups, LeavingKeepsRowsUnlessTheServiceConfirms) {
  storeGroup("G1", {"a"});
  // This refusal still counts as success for the host, but with a null id, and neither the rows
  // nor the removal notice may be touched.
  service_.replyOnce("/3.0/leaveGroup.do", FakeReply{200, R"({"errcode":3004})"});
  QuibrelMessageManager::quitGroup("G1", Outcome::onSuccess, Outcome::onFail);
  EXPECT_EQ(Outcome::get().successes, std::vector<std::string>{"<null>"});
  EXPECT_TRUE(groupStored("G1"));
  EXPECT_TRUE(HostLog::get().removed.empty());

  service_.replyOnce("/3.0/leaveGroup.do", FakeReply{200, R"({"errcode":0})"});
  QuibrelMessageManager::quitGroup("G1", Outcome::onSuccess, Outcome::onFail);
  EXPECT_EQ(service_.last().params.at("gid"), "G1");
  EXPECT_FALSE(groupStored("G1"));
  EXPECT_TRUE(members("G1").empty());
  EXPECT_EQ(QuibrelMessageManager::queryChatMsgCountBySession("G1"), 0);
  // Exactly one notice after two calls shows that the first, unconfirmed leave sent none.
  ASSERT_EQ(HostLog::get().removed.size(), 1u);
  EXPECT_EQ(HostLog::get().removed[0], std::make_pair(std::string("G1"), 1));

  // "G2" was never stored, yet the request is made and the service's code comes back as it is.
  service_.replyOnce("/3.0/leaveGroup.do", FakeReply{200, R"({"errcode":3010})"});
  QuibrelMessageManager::quitGroup("G2", Outcome::onSuccess, Outcome::onFail);
  EXPECT_EQ(Outcome::get().failures, std::vector<int>{3010});
}

TEST_F(ChatGroups, KickInviteAndInviteRightUpdateTheStore) {
  storeGroup("G1", {"a", "b"});
  // The total of 7 deliberately disagrees with the store, where 3 minus the removed member would
  // be 2, so the later check proves that the reply's number is taken.
  service_.reply("/3.0/kickFromGroup.do", FakeReply{200, R"({"errcode":0,"total":"7"})"});
  QuibrelMessageManager::kickUser("b", "G1", Outcome::onSuccess, Outcome::onFail);
  EXPECT_EQ(service_.last().params.at("member"), "b");
  EXPECT_EQ(members("G1"), std::vector<std::string>{"a"});
  auto leaves = tips("G1", MESSAGE_TYPE_GROUP_LEAVE_TIP);
  ASSERT_EQ(leaves.size(), 1u);
  EXPECT_EQ(leaves[0].textContent, "b");
  EXPECT_EQ(groupRow("G1").sessionMemberTotal, 7);

  service_.reply("/3.0/inviteGroup.do", FakeReply{200, R"({"errcode":0})"});
  // As with creating a group, the user is dropped and the rest sorted: "d", "c" and "teacher1" are
  // sent as "c,d".
  std::vector<std::string> invited{"d", "c", "teacher1"};
  QuibrelMessageManager::inviteUsers(&invited, "G1", Outcome::onSuccess, Outcome::onFail);
  EXPECT_EQ(service_.last().params.at("members"), "c,d");
  EXPECT_EQ(members("G1"), (std::vector<std::string>{"a", "c", "d"}));
  // storeGroup writes no join tip, so the one found here covers both invited members.
  EXPECT_EQ(tips("G1", MESSAGE_TYPE_GROUP_JOIN_TIP).size(), 1u);

  service_.reply("/3.0/operatorGroupAuthority.do", FakeReply{200, R"({"errcode":0})"});
  QuibrelMessageManager::modifyGroupInviteAuth(false, "G1", Outcome::onSuccess, Outcome::onFail);
  EXPECT_EQ(service_.last().params.at("status"), "0");
  EXPECT_FALSE(groupRow("G1").isEnableInvite);

  EXPECT_EQ(Outcome::get().successes.size(), 3u);
  EXPECT_TRUE(Outcome::get().failures.empty());
  EXPECT_EQ(Outcome::get().replies, (std::vector<std::string>{"0", "0", "0"}));
  EXPECT_FALSE(HostLog::get().usersChanged.empty());

  // An unanswered request reports the kit's code; the store stays.
  service_.reply("/3.0/kickFromGroup.do", FakeReply{500, "busy"});
  QuibrelMessageManager::kickUser("a", "G1", Outcome::onSuccess, Outcome::onFail);
  ASSERT_EQ(Outcome::get().failures.size(), 1u);
  // Only a code other than 0 is required, because the exact value for an unanswered request is the
  // kit's business.
  EXPECT_NE(Outcome::get().failures[0], 0);
  EXPECT_EQ(members("G1"), (std::vector<std::string>{"a", "c", "d"}));
}

TEST_F(ChatGroups, RemarksAreLocalAndTheRequestFunctionSticks) {
  EXPECT_EQ(QuibrelMessageManager::modifyGroupRemark("r", "nope"), 2021);
  // "G1" is not stored yet, so getting 3 and not 2021 shows that the null text is checked before
  // the group is looked up.
  EXPECT_EQ(QuibrelMessageManager::modifyGroupRemark(nullptr, "G1"), 3);
  storeGroup("G1", {});
  EXPECT_EQ(QuibrelMessageManager::modifyGroupRemark("Physics", "G1"), 0);
  std::unique_ptr<QuibrelBaseChat> chat(QuibrelMessageManager::queryChat("G1"));
  ASSERT_NE(chat, nullptr);
  EXPECT_STREQ(chat->showName, "Physics");
  // Setting the remark and reading the conversation back must both work without the service, which
  // relies on the fresh time written by storeGroup.
  EXPECT_TRUE(service_.requests().empty());

  // Registering null does not clear the function; the one set in SetUp must still be in place.
  QuibrelMessageManager::SetCallBackForChatRequest(nullptr);
  EXPECT_EQ(QuibrelMessageManager::callBackForResult.load(), &Outcome::onReply);
  CQuibrel::UnInit();
  EXPECT_EQ(QuibrelMessageManager::modifyGroupRemark("r", "G1"), 4);
}

TEST_F(ChatGroups, AResyncDropsMembersWhoLeft) {
  // Against the service's "a", "d" and "teacher1", the stored "b" and "c" must go, "d" must come
  // in and the user must stay out of the list.
  storeGroup("G1", {"a", "b", "c"});
  service_.reply("/3.0/getGroupInfo.do",
                 FakeReply{200, R"({"errcode":0,"gname":"New","owner":"o","total":"3"})"});
  service_.reply("/3.0/getGroupMemberInfo.do",
                 FakeReply{200, R"({"errcode":0,"result":["a","d","teacher1"]})"});
  {
    // The inner block ends this scope and its row before the helpers below open their own.
    InstanceScope scope;
    quibrel::SessionRecord row;
    ASSERT_TRUE(quibrel::syncGetGroupChatInfo(*scope.get(), "G1", &row));
  }
  EXPECT_EQ(members("G1"), (std::vector<std::string>{"a", "d"}));
  EXPECT_EQ(groupRow("G1").sessionName, "New");

  // A failed member list leaves the members as they are.
  service_.reply("/3.0/getGroupMemberInfo.do", FakeReply{200, R"({"errcode":3004})"});
  {
    // The result is not checked, since only the unchanged member list matters here.
    InstanceScope scope;
    quibrel::SessionRecord row;
    quibrel::syncGetGroupChatInfo(*scope.get(), "G1", &row);
  }
  EXPECT_EQ(members("G1"), (std::vector<std::string>{"a", "d"}));
}

TEST_F(ChatGroups, TheAllGroupsRunStoresEveryGroupOnceAtATime) {
  // The service holds the list back until the second notification has come.
  std::promise<void> secondCame;
  // The handler captures the future by copy, which a shared_future allows and a plain future does
  // not.
  std::shared_future<void> released = secondCame.get_future().share();
  service_.handle("/3.0/getMyGroups.do", [released](const testsupport::RecordedRequest&) {
    // The wait is limited, so a test that stops early can't block the service for good.
    released.wait_for(std::chrono::seconds(10));
    return FakeReply{200, R"({"errcode":0,"result":[{"gid":"G7","gname":"Seven","invite":"0",)"
                          R"("total":"2","created":"5","owner":"o"}]})"};
  });
  service_.reply("/3.0/getGroupMemberInfo.do", FakeReply{200, R"({"errcode":0,"result":["m1"]})"});
  // The first call has to return while the list is still held back, otherwise the second could not
  // meet a running synchronisation.
  quibrel::updateAllInfoNotification();
  quibrel::updateAllInfoNotification();
  secondCame.set_value();
  // Polls for at most 1000 times 10 ms, about ten seconds.
  for (int i = 0; i < 1000 && quibrel::isAllGroupsSyncRunning(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The checks below read what the run stores, so they make sense only once it has ended.
  ASSERT_FALSE(quibrel::isAllGroupsSyncRunning());
  EXPECT_EQ(service_.requestsTo("/3.0/getMyGroups.do").size(), 1u);
  quibrel::SessionRecord row = groupRow("G7");
  EXPECT_EQ(row.sessionName, "Seven");
  EXPECT_FALSE(row.isEnableInvite);
  EXPECT_EQ(row.createrName, "o");
  EXPECT_EQ(members("G7"), std::vector<std::string>{"m1"});
}

}  // namespace
