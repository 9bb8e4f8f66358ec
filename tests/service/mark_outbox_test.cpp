// Marks drawn while the service does not answer: each is sent again, in its
// turn, until the service answers, and the marks after it go after it.
#include "mark_outbox.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "OstrelTestSeam.h"
#include "session_fixture.h"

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
