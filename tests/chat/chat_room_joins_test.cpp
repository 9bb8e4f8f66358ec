// A room of many members: their joins and leaves cost the library a bounded
// amount of work, whatever their number. What waits is coalesced into one
// batch, applied a few times a second from the latest state: the members and
// their count as they are now, one tip for the joins and one for the leaves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chat_fixture.h"
#include "chat_gate.h"
#include "chat_instance.h"
#include "chat_pipeline.h"
#include "winbase/clock.h"

namespace {

using chattest::HostLog;
using chattest::Push;
using quibrel::InstanceScope;

class RoomJoins : public chattest::ChatRunning {
 protected:
  void SetUp() override {
    ChatRunning::SetUp();
    CQuibrel::SetdidReceivedMsg(HostLog::onMessage);
    CQuibrel::SetdidGroupUsersChanged(HostLog::onUsersChanged);
    CQuibrel::Init();
    room_.reset(GroupChat::initGroupChat("room"));
  }
  void TearDown() override {
    winbase::Clock::UseVirtual(false);
    ChatRunning::TearDown();
  }
  static std::string Join(int n, int total) {
    return "{\"ptype\":\"1\",\"type\":\"JMG\",\"group\":\"room\",\"srcname\":\"joiner-" +
           std::to_string(n) + "\",\"join\":\"joiner-" + std::to_string(n) + "\",\"total\":\"" +
           std::to_string(total) + "\"}";
  }
  static std::string Leave(int n, int total) {
    return "{\"ptype\":\"1\",\"type\":\"LMG\",\"group\":\"room\",\"ltype\":\"1\",\"srcname\":"
           "\"joiner-" +
           std::to_string(n) + "\",\"leave\":\"joiner-" + std::to_string(n) + "\",\"total\":\"" +
           std::to_string(total) + "\"}";
  }
  std::unique_ptr<GroupChat> room_;
};

// 20,000 joins and 5,000 leaves of those who joined, 100 notices a push,
// while the worker waits for the turn of its next batch: the library queues
// one batch, stores two tips, tells the host once of each, and ends with the
// 15,000 members left and the count the last notice gave.
TEST_F(RoomJoins, JoinsAndLeavesOfAThousandsStrongRoomAreCoalesced) {
  winbase::Clock::UseVirtual(true);
  Push({Join(-1, 1)});
  ASSERT_TRUE(quibrel::waitGroupNoticesIdle(10000));
  HostLog::get().clear();
  int total = 1;
  std::vector<std::string> push;
  for (int n = 0; n < 20000; ++n) {
    push.push_back(Join(n, ++total));
    if (n % 4 == 3) push.push_back(Leave(n - 3, --total));
    if (push.size() >= 100) Push(push), push.clear();
  }
  Push(push);
  const quibrel::GroupNoticeStats waiting = quibrel::groupNoticeStats();
  winbase::Clock::Advance(quibrel::kGroupBatchEveryMs);
  ASSERT_TRUE(quibrel::waitGroupNoticesIdle(60000));

  const quibrel::GroupNoticeStats stats = quibrel::groupNoticeStats();
  EXPECT_LE(waiting.mostQueued, 1u);
  EXPECT_EQ(stats.refused, 0u);
  EXPECT_EQ(stats.batches, 2u);
  InstanceScope scope;
  std::vector<quibrel::SessionMemberRecord> members;
  ASSERT_TRUE(scope->store.members().queryOtherMembers("room", &members));
  EXPECT_EQ(members.size(), 15001u);
  quibrel::SessionMemberRecord m;
  EXPECT_FALSE(scope->store.members().findMember("room", "joiner-0", &m));
  EXPECT_TRUE(scope->store.members().findMember("room", "joiner-1", &m));
  quibrel::SessionRecord row;
  ASSERT_TRUE(scope->store.sessions().findSessionBySessionID("room", &row));
  EXPECT_EQ(row.sessionMemberTotal, total);
  // The first join's tip and the batch's two.
  EXPECT_EQ(scope->store.messages().countMessagesBySessionID("room"), 3);
  EXPECT_EQ(HostLog::get().messages().size(), 2u);
  EXPECT_EQ(HostLog::get().usersChanged.size(), 1u);
}

// What waits is bounded: past it a notice is refused and counted, and what
// waited is applied.
TEST_F(RoomJoins, WhatWaitsIsBounded) {
  winbase::Clock::UseVirtual(true);
  Push({Join(-1, 1)});
  ASSERT_TRUE(quibrel::waitGroupNoticesIdle(10000));
  const size_t over = 100;
  std::vector<std::string> push;
  for (size_t n = 0; n < quibrel::kGroupPendingAccounts + over; ++n) {
    push.push_back(Join(int(n), 2));
    if (push.size() >= 100) Push(push), push.clear();
  }
  Push(push);
  EXPECT_EQ(quibrel::groupNoticeStats().mostPendingAccounts, quibrel::kGroupPendingAccounts);
  EXPECT_EQ(quibrel::groupNoticeStats().refused, over);
  winbase::Clock::Advance(quibrel::kGroupBatchEveryMs);
  ASSERT_TRUE(quibrel::waitGroupNoticesIdle(120000));
  InstanceScope scope;
  std::vector<quibrel::SessionMemberRecord> members;
  ASSERT_TRUE(scope->store.members().queryOtherMembers("room", &members));
  EXPECT_EQ(members.size(), quibrel::kGroupPendingAccounts + 1);
}

std::string Notice(const std::string& type, const std::string& group, const std::string& rest) {
  return "{\"ptype\":\"1\",\"type\":\"" + type + "\",\"group\":\"" + group +
         "\",\"srcname\":\"joiner-1\"" + rest + "}";
}

// 2,000 joins, leaves and refreshes naming 2,000 groups the presenter is not
// in cost the service nothing and store nothing: they are refused at the
// door. The room's own group, not stored yet, is stored only once the
// service has answered for it.
TEST_F(RoomJoins, NoticesOfGroupsThePresenterIsNotInAreRefusedAtTheDoor) {
  const size_t refused = quibrel::refusedPushCount();
  std::vector<std::string> push;
  for (int n = 0; n < 2000; ++n) {
    const std::string group = "made-up-" + std::to_string(n);
    push.push_back(n % 3 == 0   ? Notice("JMG", group, ",\"join\":\"x\"")
                   : n % 3 == 1 ? Notice("LMG", group, ",\"leave\":\"teacher1\",\"ltype\":\"2\"")
                                : Notice("GUP", group, ""));
    if (push.size() >= 100) Push(push), push.clear();
  }
  ASSERT_TRUE(quibrel::waitGroupNoticesIdle(10000));
  EXPECT_EQ(quibrel::refusedPushCount() - refused, 2000u);
  EXPECT_TRUE(service_.requests().empty());
  InstanceScope scope;
  quibrel::SessionRecord row;
  EXPECT_FALSE(scope->store.sessions().findSessionBySessionID("made-up-0", &row));

  // The room's group ("u1_r1"): no answer, no row; answered, stored.
  Push({Notice("JMG", "u1_r1", ",\"join\":\"ann\"")});
  ASSERT_TRUE(quibrel::waitGroupNoticesIdle(10000));
  EXPECT_EQ(service_.requestsTo("/3.0/getGroupInfo.do").size(), 1u);
  EXPECT_FALSE(scope->store.sessions().findSessionBySessionID("u1_r1", &row));
  service_.reply("/3.0/getGroupInfo.do", testsupport::FakeReply{200, "{\"errcode\":0,\"gname\":\"R\"}"});
  service_.reply("/3.0/getGroupMemberInfo.do",
                 testsupport::FakeReply{200, "{\"errcode\":0,\"result\":[\"ann\"]}"});
  Push({Notice("JMG", "u1_r1", ",\"join\":\"ann\"")});
  ASSERT_TRUE(quibrel::waitGroupNoticesIdle(10000));
  ASSERT_TRUE(scope->store.sessions().findSessionBySessionID("u1_r1", &row));
  EXPECT_EQ(row.sessionName, "R");
}

// 1,000 refreshes of the room's group, pushed while one runs: one runs, one
// waits, the rest join it; and the requests they make keep to the room's
// budget: the next refresh waits its turn.
TEST_F(RoomJoins, RefreshesOfAGroupAreCoalescedAndAskTheServiceWithinTheRoomsBudget) {
  winbase::Clock::UseVirtual(true);
  service_.reply("/3.0/getGroupInfo.do", testsupport::FakeReply{200, "{\"errcode\":0,\"gname\":\"R\"}"});
  service_.reply("/3.0/getGroupMemberInfo.do",
                 testsupport::FakeReply{200, "{\"errcode\":0,\"result\":[\"ann\"]}"});
  // The first refresh runs at once.
  Push({Notice("GUP", "room", "")});
  ASSERT_TRUE(service_.waitForRequests(2));
  std::vector<std::string> push;
  for (int n = 1; n < 1000; ++n) {
    push.push_back(Notice("GUP", "room", ""));
    if (push.size() >= 100) Push(push), push.clear();
  }
  Push(push);
  // The next waits for the room's budget; the others joined it.
  EXPECT_EQ(quibrel::groupNoticeStats().coalescedRefreshes, 998u);
  EXPECT_EQ(service_.requestsTo("/3.0/getGroupInfo.do").size(), 1u);
  winbase::Clock::Advance(2 * 1000 / quibrel::kGroupRequestsPerSecond);
  ASSERT_TRUE(quibrel::waitGroupNoticesIdle(10000));
  EXPECT_EQ(service_.requestsTo("/3.0/getGroupInfo.do").size(), 2u);
  EXPECT_EQ(quibrel::groupNoticeStats().serviceRequests, 4u);
}

}  // namespace
