// Marks drawn while the service does not answer: each is sent again, in its
// turn, until the service answers, and the marks after it go after it.
#include "mark_outbox.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "OstrelTestSeam.h"
#include "session_fixture.h"
#include "winbase/paths.h"

using namespace servicetest;
using testsupport::FakeReply;
using testsupport::LbPath;

namespace {

char* C(const char* s) { return const_cast<char*>(s); }

class MarkOutbox : public Session {
 protected:
  void SetUp() override {
    Session::SetUp();
    ostrel_testing::LogInForTests({});
  }
  std::vector<std::string> PostedMarks() {
    std::vector<std::string> ids;
    for (const auto& r : svc_.requestsTo(LbPath("wb/stroke")))
      ids.push_back(r.params.at("sktype") + ":" + r.params.at("skid"));
    return ids;
  }
};

TEST_F(MarkOutbox, UnansweredMarksGoAgainInTheirTurnAndAreReportedOnce) {
  svc_.replyOnce(LbPath("wb/stroke"), FakeReply{500, ""});
  svc_.replyOnce(LbPath("wb/stroke"), FakeReply{503, ""});
  COstrel::markDraw(C("d1"), 1, C("k1"), C("{\"type\":\"line\"}"), C("1"));
  COstrel::markDraw(C("d1"), 1, C("k2"), C("{\"type\":\"line\"}"), C("1"));
  COstrel::markDraw(C("d1"), 1, C("k1"), C(""), C("3"));
  ASSERT_TRUE(results().waitFor(3));
  EXPECT_EQ(PostedMarks(), (std::vector<std::string>{"1:k1", "1:k1", "1:k1", "1:k2", "3:k1"}));
  // Nothing left to go (the report of the last comes just before it leaves).
  for (int i = 0; i < 2000 && ostrel::marksWaiting() > 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(ostrel::marksWaiting(), 0u);
  for (const Report& r : results().all()) EXPECT_EQ(r.ret, 0);
}

TEST_F(MarkOutbox, AMarkTheServiceRefusesIsNotSentAgain) {
  svc_.replyOnce(LbPath("wb/stroke"), FakeReply{200, "{\"errcode\":1003}"});
  COstrel::markDraw(C("d1"), 1, C("k1"), C("{}"), C("1"));
  COstrel::markDraw(C("d1"), 1, C("k2"), C("{}"), C("1"));
  ASSERT_TRUE(results().waitFor(2));
  EXPECT_EQ(PostedMarks(), (std::vector<std::string>{"1:k1", "1:k2"}));
  EXPECT_EQ(results().all()[0].ret, 1003);
}

}  // namespace

namespace {

std::string JournalPath() {
  return winbase::GetKnownFolder(winbase::KnownFolder::LocalAppData) + "/Talvenor/marks/" +
         COstrel::getUid() + ".journal";
}

std::string AddLine(int seq, const std::string& room, long long at, const std::string& skid) {
  return "{\"op\":\"add\",\"seq\":" + std::to_string(seq) + ",\"room\":\"" + room +
         "\",\"at\":" + std::to_string(at) + ",\"docid\":\"d1\",\"pagenum\":1,\"skid\":\"" + skid +
         "\",\"skdata\":\"{}\",\"sktype\":\"1\"}\n";
}

// What an earlier run left in the journal goes at the login to the same
// room, once, before what is drawn now: marks the service answered for,
// another room's and those a day old do not. A mark drawn while the service
// fails is on disk until the service took it.
TEST_F(MarkOutbox, MarksAnEarlierRunLeftGoAtTheNextLoginToTheSameRoom) {
  ostrel_testing::LogInForTests({});
  const std::string room = COstrel::getUserRoomID();
  const long long now = std::time(nullptr);
  std::filesystem::create_directories(std::filesystem::path(JournalPath()).parent_path());
  {
    std::ofstream out(JournalPath());
    out << AddLine(1, room, now - 60, "k1") << AddLine(2, "elsewhere", now - 60, "k2")
        << AddLine(3, room, now - 30, "k3") << "{\"op\":\"done\",\"seq\":3}\n"
        << AddLine(4, room, now - 90000, "k4") << "not a line\n";
  }
  svc_.reply(LbPath("wb/stroke"), FakeReply{500, ""});
  ostrel::resumeWaitingMarks();
  COstrel::markDraw(C("d1"), 1, C("k5"), C("{}"), C("1"));
  // Both wait, and both are on disk.
  ASSERT_TRUE(svc_.waitForRequestTo(LbPath("wb/stroke")));
  for (int i = 0; i < 2000 && testsupport::ReadFile(JournalPath()).find("k5") == std::string::npos;
       ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const std::string kept = testsupport::ReadFile(JournalPath());
  EXPECT_NE(kept.find("\"k1\""), std::string::npos);
  EXPECT_NE(kept.find("\"k5\""), std::string::npos);
  for (const char* gone : {"\"k2\"", "\"k3\"", "\"k4\""})
    EXPECT_EQ(kept.find(gone), std::string::npos) << gone;

  // The two that can no longer go are told to the program, once.
  ASSERT_TRUE(results().waitFor(1));
  EXPECT_EQ(results().all()[0].type, REQUEST_MARKS_NOT_SENT);
  EXPECT_EQ(results().all()[0].index, 2);
  EXPECT_EQ(COstrel::takeMarksNotSent(), 2);
  EXPECT_EQ(COstrel::takeMarksNotSent(), 0);

  svc_.reply(LbPath("wb/stroke"), FakeReply{200, "{\"errcode\":0}"});
  ASSERT_TRUE(results().waitFor(3));
  std::vector<std::string> taken;
  for (const auto& r : svc_.requestsTo(LbPath("wb/stroke")))
    if (taken.empty() || taken.back() != r.params.at("skid")) taken.push_back(r.params.at("skid"));
  EXPECT_EQ(taken, (std::vector<std::string>{"k1", "k5"}));
  // Nothing waits: the journal is gone.
  for (int i = 0; i < 2000 && std::filesystem::exists(JournalPath()); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_FALSE(std::filesystem::exists(JournalPath()));
}

}  // namespace
