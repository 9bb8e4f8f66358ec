// A room of many members: their joins and leaves cost the library a bounded
// amount of work, whatever their number. What waits is coalesced into one
// batch, applied a few times a second from the latest state: the members and
// their count as they are now, one tip for the joins and one for the leaves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chat_fixture.h"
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

}  // namespace
