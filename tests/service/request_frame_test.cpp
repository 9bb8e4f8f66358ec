#include "request_frame.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <regex>
#include <set>
#include <thread>

#include "OstrelTestSeam.h"
#include "redact.h"

using namespace ostrel;

namespace {
int Suffix(const char* id) {
  std::string s = id;
  return s.size() < 4 ? -1 : std::stoi(s.substr(s.size() - 3));
}
}  // namespace

TEST(RequestFrame, RequestIdsCountAndRollOverUnderConcurrency) {
  char first[kSlot];
  makeRequestId(first);
  // Four threads take 250 ids each: every counter value 0..999 exactly once.
  std::mutex m;
  std::multiset<int> counters;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 250; ++i) {
        char id[kSlot];
        makeRequestId(id);
        std::string s = id;
        ASSERT_GE(s.size(), 4u);
        std::lock_guard<std::mutex> lk(m);
        counters.insert(std::stoi(s.substr(s.size() - 3)));
      }
    });
  }
  for (auto& t : threads) t.join();
  ASSERT_EQ(counters.size(), 1000u);
  for (int i = 0; i < 1000; ++i) EXPECT_EQ(counters.count(i), 1u) << i;
  // A full round later the counter is one past where it was.
  char id[kSlot];
  makeRequestId(id);
  EXPECT_EQ(Suffix(id), (Suffix(first) + 1) % 1000);
  EXPECT_EQ(std::string(id).size(), std::to_string(std::time(nullptr)).size() + 3);

  // Message ids have their own counter, untouched by the request ids.
  char a[kSlot], b[kSlot];
  makeMessageId("u9", a);
  makeMessageId("u9", b);
  EXPECT_TRUE(std::regex_match(a, std::regex(R"(u9-\d+-\d{3})"))) << a;
  EXPECT_EQ(Suffix(b), (Suffix(a) + 1) % 1000);
}

TEST(RequestFrame, AddHttpParamSkipsEmptiesAndReplaces) {
  std::map<std::string, std::string> params;
  addHttpParam("a", "1", &params);
  addHttpParam("a", "2", &params);
  addHttpParam("b", "", &params);
  addHttpParam("c", nullptr, &params);
  addHttpParam("", "x", &params);
  addHttpParam(nullptr, "x", &params);
  addHttpParam("d", "4", nullptr);
  EXPECT_EQ(params, (std::map<std::string, std::string>{{"a", "2"}}));
}

TEST(RequestFrame, UrlsAreRefusedRatherThanCut) {
  COstrel::registerSDKWithApp();
  ZVUserProfile* p = registeredContext()->m_profile;
  copySlot(p->m_httpType, "https");
  copySlot(p->m_apiHost, "api.test");
  EXPECT_EQ(apiUrl(p, "room/start"), "https://api.test/lb/room/start");
  EXPECT_EQ(operatorUrl(p, "op.test", "/api/x?"), "https://op.test/api/x?");
  EXPECT_EQ(apiUrl(p, std::string(kSlot, 'x')), "");
  COstrel::unInit();
}

// The core starts anew with each registration: the operator's hosts are the
// environment's as it stands then, not as it stood at the first request.
TEST(RequestFrame, EachRegistrationTakesTheOperatorHostsOfItsTime) {
  setOperatorHosts("", "");
  struct Case {
    const char* env;  // both variables; null: unset
    std::string login, live;
  } cases[] = {
      {"first.test:1", "first.test:1", "first.test:1"},
      {"second.test:2", "second.test:2", "second.test:2"},
      {nullptr, "login.velmoria.example", "live.velmoria.example"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.env ? c.env : "unset");
    for (const char* name : {"ZEPHAL_OPERATOR_LOGIN_HOST", "ZEPHAL_OPERATOR_LIVE_HOST"})
      c.env ? setenv(name, c.env, 1) : unsetenv(name);
    COstrel::registerSDKWithApp();
    EXPECT_EQ(operatorLoginHost(), c.login);
    EXPECT_EQ(operatorLiveHost(), c.live);
    COstrel::unInit();
  }
  // Hosts named outright stay over a registration.
  setOperatorHosts("named-login.test", "named-live.test");
  COstrel::registerSDKWithApp();
  EXPECT_EQ(operatorLoginHost(), "named-login.test");
  EXPECT_EQ(operatorLiveHost(), "named-live.test");
  COstrel::unInit();
  setOperatorHosts("", "");
}

TEST(Redaction, SecretsLeaveEveryShapeOfText) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {R"({"anchorPwd":"s3","roomId":"r1"})", R"({"anchorPwd":"***","roomId":"r1"})"},
      {R"({"data":"{\"qrenc\":\"E\",\"qrid\":\"Q\",\"x\":1}","ss":"T"})",
       R"({"data":"{\"qrenc\":\"***\",\"qrid\":\"***\",\"x\":1}","ss":"***"})"},
      {"{\"PWD\":123,\"n\":[{\"enc\":\"e\"}]}\n", "{\"PWD\":\"***\",\"n\":[{\"enc\":\"***\"}]}\n"},
      // Cut short, so no whole JSON: found by the quoted names.
      {R"({"a":"b","pwd":"sec\"ret","data":"{\"enc\":\"E)",
       R"({"a":"b","pwd":"***","data":"{\"enc\":\"***\")"},
      {R"({"ss" : 77, "k":"v")", R"({"ss" : "***", "k":"v")"},
      {"name=ann&pwd=p%26w&ip=1 ss=T", "name=ann&pwd=***&ip=1 ss=***"},
      {"no secrets: pass=1 apwd=2", "no secrets: pass=1 apwd=2"},
      // A query inside a JSON text value, and the room's push address.
      {R"({"url":"https://a.test/x?token=SECRET&n=1","rtmp":"rtmp://h/live/key9"})",
       R"({"rtmp":"***","url":"https://a.test/x?token=***&n=1"})"},
  };
  for (const Case& c : cases) EXPECT_EQ(redactForLog(c.in), c.out) << c.in;
}

TEST(TestSeam, LogsInWithoutTheService) {
  ostrel_testing::LogInForTests({.userName = "ann", .apiHost = "api.test", .scheme = "https"});
  EXPECT_TRUE(COstrel::isSDKInitSuccess());
  EXPECT_STREQ(COstrel::getUserName(), "ann");
  EXPECT_STREQ(COstrel::getUserRoomID(), "u1_r1");
  EXPECT_STREQ(COstrel::getAPIHost(), "api.test");
  EXPECT_EQ(COstrel::getTextMaxLength(), 1024);
  COstrel::unInit();
  EXPECT_FALSE(COstrel::isSDKInitSuccess());
}
