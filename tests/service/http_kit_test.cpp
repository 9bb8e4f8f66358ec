#include "http_kit.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "Ostrel.h"
#include "callbacks.h"
#include "debug_log.h"
#include "fake_service.h"
#include "http_reply.h"
#include "http_session.h"
#include "temp_home.h"
#include "test_helpers.h"
#include "winbase/clock.h"

using testsupport::FakeReply;
using testsupport::FakeService;
using testsupport::RecordedRequest;

namespace {

// Reports of the callbacks, which are plain function pointers.
struct Reports {
  std::mutex m;
  std::condition_variable cv;
  std::vector<std::pair<std::string, int>> done;  // request id, code
  std::vector<std::string> doneFilePaths;
  std::vector<int> requestTypes;
  std::vector<float> progress;
  std::vector<int> fatal;
  std::vector<std::string> tags;  // which of two callbacks got a report

  bool waitDone(size_t n) {
    std::unique_lock<std::mutex> lk(m);
    return cv.wait_for(lk, std::chrono::seconds(20), [&] { return done.size() >= n; });
  }
};
Reports* g_reports = nullptr;

void Record(ZVHttpResult* r, const char* tag) {
  std::lock_guard<std::mutex> lk(g_reports->m);
  g_reports->done.emplace_back(r->m_requestId, r->m_errorCode);
  g_reports->doneFilePaths.emplace_back(r->m_filePath);
  g_reports->requestTypes.push_back(r->m_requestType);
  g_reports->tags.emplace_back(tag);
  g_reports->cv.notify_all();
}
void OnDone(ZVHttpResult* r) { Record(r, "A"); }
void OnDoneB(ZVHttpResult* r) { Record(r, "B"); }
void OnResult(ZVHttpResult* r, int) { Record(r, "T"); }
void OnProgress(ZVHttpProgress* p) {
  std::lock_guard<std::mutex> lk(g_reports->m);
  g_reports->progress.push_back(p->m_transferType == 1 ? p->m_uploadProgress
                                                       : p->m_downloadProgress);
}
void OnFatal(int code) {
  std::lock_guard<std::mutex> lk(g_reports->m);
  g_reports->fatal.push_back(code);
}

std::string ReadAll(const std::string& path) { return testsupport::ReadFile(path); }
void WriteAll(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::string Content(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s.push_back(static_cast<char>('a' + i % 26));
  return s;
}

class HttpKit : public ::testing::Test {
 protected:
  void SetUp() override {
    g_reports = &reports_;
    ostrel::resetHttpSession();
    ostrel::callbacks().fatal = OnFatal;
    RAZezaDud::HttpCallFuntionFromApp = nullptr;
    RAZezaDud::HttpProgressFuntionFromApp = nullptr;
    RAZezaDud::HttpResultFuntionFromApp = nullptr;
  }
  void TearDown() override {
    RAZezaDud::FreeInstance();
    ostrel::setStallSeconds(0);
    ostrel::resetHttpSession();
    ostrel::callbacks().fatal = nullptr;
    g_reports = nullptr;
  }

  ZVHttpRequest* Request(const std::string& path, const char* id = "r1") {
    auto* r = new ZVHttpRequest;
    std::snprintf(r->m_url, ZEPHAL_HTTP_TEXT_SIZE, "%s", svc_.url(path).c_str());
    std::snprintf(r->m_requestId, ZEPHAL_HTTP_TEXT_SIZE, "%s", id);
    return r;
  }
  // Synchronous send; the request goes with the result.
  std::unique_ptr<ZVHttpResult> Send(ZVHttpRequest* r) {
    std::unique_ptr<ZVHttpRequest> owner(r);
    return std::unique_ptr<ZVHttpResult>(RAZezaDud::sendHTTPRequest(r));
  }
  int Execute(ZVHttpRequest* r) {
    size_t before = reports_.done.size();
    RAZezaDud::GetInstance()->execute(r, OnDone, OnProgress);
    EXPECT_TRUE(reports_.waitDone(before + 1));
    std::lock_guard<std::mutex> lk(reports_.m);
    return reports_.done.back().second;
  }

  Reports reports_;
  FakeService svc_;
  testsupport::ScopedOnlineState online_{true};
  testsupport::TempHome home_;
};

}  // namespace

TEST_F(HttpKit, StatusToCodeForEveryWayOfSending) {
  struct Case {
    int status;
    const char* body;
    int syncCode;
    int queuedCode;
  };
  const Case cases[] = {
      {200, R"({"errcode":7,"errmsg":"no"})", 7, 7},
      {200, "", 0, 0},
      {200, "<html>busy</html>", ZEPHAL_HTTP_BAD_REPLY, ZEPHAL_HTTP_BAD_REPLY},
      {404, "", 4, 4},
      {408, "", 5, 5},
      {500, R"({"errcode":0})", 6, 8},
      {504, "", 5, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    svc_.reply("/s", {.status = c.status, .body = c.body});
    EXPECT_EQ(Send(Request("/s"))->m_errorCode, c.syncCode);
    EXPECT_EQ(Execute(Request("/s")), c.queuedCode);
    auto* threaded = Request("/s");
    threaded->m_requestType = REQUEST_GET_ACTORS_LIST;
    size_t before = reports_.done.size();
    RAZezaDud::SendAPIHttpRequest(threaded, OnResult);
    ASSERT_TRUE(reports_.waitDone(before + 1));
    EXPECT_EQ(reports_.done.back().second, c.syncCode);
    EXPECT_EQ(reports_.requestTypes.back(), REQUEST_GET_ACTORS_LIST);
  }
}

TEST_F(HttpKit, FatalServerCodesRaiseTheCallbackOnce) {
  svc_.replyOnce("/f", {.body = R"({"errcode":1011})"});
  svc_.replyOnce("/f", {.body = R"({"errcode":"1999"})"});
  EXPECT_EQ(Send(Request("/f"))->m_errorCode, 1011);
  EXPECT_EQ(Send(Request("/f"))->m_errorCode, 1999);
  EXPECT_EQ(reports_.fatal, (std::vector<int>{1, 2}));
}

TEST_F(HttpKit, JsonMembersBecomeText) {
  svc_.reply("/j", {.body = R"({"errcode":0,"errmsg":"ok","fail":["a","b"],"n":3,"t":true,)"
                            R"("f":false,"big":3000000000,"r":1.5,"o":{"k":1},)"
                            R"("msglist":["x",null,true,4]})"});
  auto res = Send(Request("/j"));
  EXPECT_EQ(res->m_errorCode, 0);
  EXPECT_STREQ(res->m_errmsg, "ok");
  auto& v = *res->m_values;
  EXPECT_EQ(v["fail"], "a,b");
  EXPECT_EQ(v["n"], "3");
  EXPECT_EQ(v["t"], "1");
  EXPECT_EQ(v["f"], "0");
  EXPECT_EQ(v["big"], "3000000000");
  EXPECT_EQ(v["r"], "1.5");
  EXPECT_NE(v["o"].find("\"k\" : 1"), std::string::npos) << v["o"];
  EXPECT_EQ(v.count("errcode"), 0u);
  EXPECT_EQ(*res->m_msgList, (std::vector<std::string>{"x", "", "true", "4"}));
}

TEST_F(HttpKit, KeyValueAndTextReplies) {
  const char* body = "errcode=5\r\nmsg=hello\na=b=c\nnoequals\n\na=again\n";
  svc_.reply("/kv", {.body = body, .contentType = "text/plain"});
  auto* r4 = Request("/kv");
  r4->m_resultFormat = 4;
  auto res4 = Send(r4);
  EXPECT_EQ(res4->m_errorCode, 5);
  EXPECT_EQ(*res4->m_msgList, std::vector<std::string>{"hello"});
  EXPECT_EQ(*res4->m_values, (std::map<std::string, std::string>{{"a", "b=c"}}));

  auto* r3 = Request("/kv");
  r3->m_resultFormat = 3;
  auto res3 = Send(r3);
  EXPECT_EQ(*res3->m_values, (std::map<std::string, std::string>{{"a", "b=c"}, {"msg", "hello"}}));

  auto* r2 = Request("/kv");
  r2->m_resultFormat = 2;
  EXPECT_STREQ(Send(r2)->m_text, body);
}

TEST_F(HttpKit, CutOrOversizedRepliesAreErrors) {
  svc_.reply("/cut", {.body = R"({"errcode":0,"a":"long value"})", .dropAfter = 5});
  EXPECT_EQ(Send(Request("/cut"))->m_errorCode, ZEPHAL_HTTP_NETWORK);
  std::string huge = "{\"a\":\"" + std::string(ZEPHAL_HTTP_REPLY_SIZE, 'x') + "\"}";
  svc_.reply("/huge", {.body = huge});
  auto res = Send(Request("/huge"));
  EXPECT_EQ(res->m_errorCode, ZEPHAL_HTTP_REPLY_TOO_LONG);
  EXPECT_TRUE(res->m_values->empty());
  // A text reply that fits as received but not once its broken UTF-8 is
  // repaired is not handed on cut either.
  svc_.reply("/text", {.body = std::string(600000, '\xff'), .contentType = "text/plain"});
  auto* text = Request("/text");
  text->m_resultFormat = ZEPHAL_RESULT_TEXT;
  res = Send(text);
  EXPECT_EQ(res->m_errorCode, ZEPHAL_HTTP_REPLY_TOO_LONG);
  EXPECT_STREQ(res->m_text, "");
}

TEST_F(HttpKit, AnErrcodeThatIsNoNumberIsABadReply) {
  const struct {
    const char* body;
    int code;
  } json[] = {
      {R"({"errcode":7,"v":"x"})", 7},
      {R"({"errcode":"7","v":"x"})", 7},
      {R"({"errcode":-3,"v":"x"})", -3},
      {R"({"errcode":7.0,"v":"x"})", 7},
      {R"({"errcode":"abc","v":"x"})", ZEPHAL_HTTP_BAD_REPLY},
      {R"({"errcode":"7abc","v":"x"})", ZEPHAL_HTTP_BAD_REPLY},
      {R"({"errcode":"","v":"x"})", ZEPHAL_HTTP_BAD_REPLY},
      {R"({"errcode":1e300,"v":"x"})", ZEPHAL_HTTP_BAD_REPLY},
      {R"({"errcode":1.5,"v":"x"})", ZEPHAL_HTTP_BAD_REPLY},
      {R"({"errcode":3000000000,"v":"x"})", ZEPHAL_HTTP_BAD_REPLY},
      {R"({"errcode":{"a":0},"v":"x"})", ZEPHAL_HTTP_BAD_REPLY},
      {R"({"errcode":[0],"v":"x"})", ZEPHAL_HTTP_BAD_REPLY},
      {R"({"errcode":null,"v":"x"})", ZEPHAL_HTTP_BAD_REPLY},
      {R"({"errcode":true,"v":"x"})", ZEPHAL_HTTP_BAD_REPLY},
  };
  for (const auto& c : json) {
    SCOPED_TRACE(c.body);
    svc_.reply("/e", {.body = c.body});
    auto res = Send(Request("/e"));
    EXPECT_EQ(res->m_errorCode, c.code);
    // Nothing of a reply without a readable code is handed on.
    EXPECT_EQ(res->m_values->count("v"), c.code == ZEPHAL_HTTP_BAD_REPLY ? 0u : 1u);
  }
  for (const auto& [body, code] : {std::pair<const char*, int>{"errcode=5\nv=x\n", 5},
                                   {"errcode=abc\nv=x\n", ZEPHAL_HTTP_BAD_REPLY}}) {
    SCOPED_TRACE(body);
    svc_.reply("/kv", {.body = body, .contentType = "text/plain"});
    auto* r = Request("/kv");
    r->m_resultFormat = ZEPHAL_RESULT_KEYVALUE;
    EXPECT_EQ(Send(r)->m_errorCode, code);
  }
  EXPECT_TRUE(reports_.fatal.empty());
}

// The request's reply buffer holds the reply as handed on (converted, the
// escaped punctuation restored, zeros after it), and nothing of a reply that
// was not handed on.
TEST_F(HttpKit, TheReplyBufferHoldsOnlyAReplyThatWasHandedOn) {
  const std::string huge = "{\"a\":\"" + std::string(ZEPHAL_HTTP_REPLY_SIZE, 'x') + "\"}";
  const struct {
    const char* name;
    FakeReply reply;
    const char* kept;
  } cases[] = {
      {"converted", {.body = "{\"errmsg\":\"a\\u3002b\"}"}, "{\"errmsg\":\"a\u3002b\"}"},
      {"beyond ASCII, a broken byte replaced",
       {.body = "{\"t\":\"\xe4\xb8\xad\xff\\u3002\"}"},
       "{\"t\":\"\xe4\xb8\xad\xef\xbf\xbd\xe3\x80\x82\"}"},
      {"server error", {.status = 500, .body = "{\"errcode\":1}"}, ""},
      {"cut short", {.body = "{\"errcode\":0,\"a\":\"long\"}", .dropAfter = 5}, ""},
      {"too long", {.body = huge}, ""},
      // Each broken byte becomes three when repaired: past the buffer.
      {"too long once repaired", {.body = std::string(600000, '\xff')}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    svc_.reply("/r", c.reply);
    std::unique_ptr<ZVHttpRequest> r(Request("/r"));
    std::unique_ptr<ZVHttpResult> res(RAZezaDud::sendHTTPRequest(r.get()));
    const char* buf = r->m_response;
    EXPECT_STREQ(buf, c.kept);
    EXPECT_EQ(std::count(buf, buf + ZEPHAL_HTTP_REPLY_SIZE, '\0'),
              static_cast<long>(ZEPHAL_HTTP_REPLY_SIZE - std::strlen(c.kept)));
  }
}

TEST_F(HttpKit, GetQueryJoiningAndFormEncoding) {
  svc_.reply("/q", {.body = "{}"});
  const std::pair<const char*, const char*> cases[] = {
      {"/q", "a=1%202&n=%E4%B8%AD"},
      {"/q?", "a=1%202&n=%E4%B8%AD"},
      {"/q?x=1", "x=1&a=1%202&n=%E4%B8%AD"},
  };
  for (const auto& [path, query] : cases) {
    auto* r = Request(path);
    r->m_method = ZEPHAL_HTTP_GET;
    (*r->m_params)["a"] = "1 2";
    (*r->m_params)["n"] = "\xe4\xb8\xad";
    Send(r);
    EXPECT_EQ(svc_.last().query, query);
  }
  // A POST form: values that look like fields stay values.
  auto* r = Request("/q");
  (*r->m_params)["nickname"] = "x y&admin=1";
  (*r->m_params)["skdata"] = R"({"p":[1,2]})";
  Send(r);
  RecordedRequest rec = svc_.last();
  EXPECT_EQ(rec.method, "POST");
  EXPECT_EQ(rec.params, (std::map<std::string, std::string>{{"nickname", "x y&admin=1"},
                                                            {"skdata", R"({"p":[1,2]})"}}));
}

TEST_F(HttpKit, MultipartUploadWithFieldsAndAFile) {
  svc_.reply("/up", {.body = R"({"errcode":0})"});
  // Large enough that libcurl would otherwise ask for "100-continue".
  std::string bytes = Content(1100000);
  std::string path = home_.path() + "/doc.bin";
  WriteAll(path, bytes);
  auto* r = Request("/up");
  (*r->m_params)["title"] = "\xe4\xb8\xad abc";
  (*r->m_uploadFiles)["file"] = path;
  r->m_transferType = 1;
  RAZezaDud::HttpProgressFuntionFromApp = OnProgress;
  EXPECT_EQ(Send(r)->m_errorCode, 0);
  RecordedRequest rec = svc_.last();
  EXPECT_FALSE(rec.hasHeader("Expect"));
  ASSERT_NE(rec.part("title"), nullptr);
  EXPECT_EQ(rec.part("title")->content, "\xe4\xb8\xad abc");
  ASSERT_NE(rec.part("file"), nullptr);
  EXPECT_EQ(rec.part("file")->filename, "doc.bin");
  EXPECT_TRUE(rec.part("file")->content == bytes);
  ASSERT_FALSE(reports_.progress.empty());
  EXPECT_FLOAT_EQ(reports_.progress.back(), 1.0f);

  // An unreadable file is a file error, and nothing is sent.
  size_t sent = svc_.requests().size();
  auto* missing = Request("/up");
  (*missing->m_uploadFiles)["file"] = home_.path() + "/nope.bin";
  EXPECT_EQ(Send(missing)->m_errorCode, ZEPHAL_HTTP_FILE_READ);
  EXPECT_EQ(svc_.requests().size(), sent);
}

TEST_F(HttpKit, ThreeTriesAgainstAClosedPortWaitThenGiveTheNetworkCode) {
  winbase::Clock::UseVirtual(true);
  auto* r = new ZVHttpRequest;
  std::snprintf(r->m_url, ZEPHAL_HTTP_TEXT_SIZE, "http://127.0.0.1:%d/x",
                testsupport::ClosedPort());
  r->m_tryTimes = 3;
  uint64_t start = winbase::Clock::NowMs();
  auto pending = std::async(std::launch::async, [&] { return Send(r); });
  // Move the clock along until the retry waits have passed.
  while (pending.wait_for(std::chrono::milliseconds(2)) != std::future_status::ready)
    winbase::Clock::Advance(250);
  auto res = pending.get();
  uint64_t waited = winbase::Clock::NowMs() - start;
  winbase::Clock::UseVirtual(false);
  EXPECT_EQ(res->m_errorCode, ZEPHAL_HTTP_NETWORK);
  EXPECT_GE(waited, 8000u);

  testsupport::ScopedOnlineState offline(false);
  auto* once = new ZVHttpRequest;
  std::snprintf(once->m_url, ZEPHAL_HTTP_TEXT_SIZE, "http://127.0.0.1:%d/x",
                testsupport::ClosedPort());
  EXPECT_EQ(Send(once)->m_errorCode, ZEPHAL_HTTP_OFFLINE);
}

TEST_F(HttpKit, OnlyHttpAndHttpsAreSent) {
  auto* r = new ZVHttpRequest;
  std::snprintf(r->m_url, ZEPHAL_HTTP_TEXT_SIZE, "file:///etc/passwd");
  EXPECT_EQ(Send(r)->m_errorCode, ZEPHAL_HTTP_BAD_URL);
}

TEST_F(HttpKit, SessionTokenGoesToTheApiHostOnly) {
  svc_.reply("/t", {.body = "{}"});
  ostrel::setHttpSessionToken("secret");
  ostrel::setHttpSessionApiHost("elsewhere.example:8080");
  Execute(Request("/t"));
  EXPECT_EQ(svc_.last().params.count("ss"), 0u);

  ostrel::setHttpSessionApiHost(svc_.host());
  Execute(Request("/t"));
  EXPECT_EQ(svc_.last().params["ss"], "secret");
}

TEST_F(HttpKit, ChatRequestsAreCompletedForTheApiHost) {
  static const char kScheme[] = "http";
  ostrel::setHttpSessionScheme(kScheme, "http");
  ostrel::setHttpSessionApiHost(svc_.host());
  ostrel::setHttpSessionToken("tok");
  svc_.reply("/3.0/chat/send", {.body = R"({"errcode":0})"});
  auto* r = new ZVHttpRequest;
  std::snprintf(r->m_url, ZEPHAL_HTTP_TEXT_SIZE, "chat/send");
  std::unique_ptr<ZVHttpRequest> owner(r);
  std::unique_ptr<ZVHttpResult> res(RAZezaDud::sendAVHTTPRequest(r));
  EXPECT_EQ(res->m_errorCode, 0);
  EXPECT_EQ(r->m_httpType, kScheme);
  RecordedRequest rec = svc_.last();
  EXPECT_EQ(rec.path, "/3.0/chat/send");
  EXPECT_EQ(rec.params, (std::map<std::string, std::string>{{"ptype", "2"}, {"ss", "tok"}}));
}

TEST_F(HttpKit, SameIdTwiceWhileInFlightSendsAndReportsOnce) {
  std::promise<void> release;
  svc_.reply("/slow", {.body = "{}", .holdUntil = release.get_future().share()});
  auto loop = std::async(std::launch::async, [&] {
    RAZezaDud::GetInstance()->execute(Request("/slow", "same"), OnDone, nullptr);
  });
  EXPECT_TRUE(svc_.waitForRequests(1));
  EXPECT_TRUE(RAZezaDud::GetInstance()->isExistsRequestId(const_cast<char*>("same")));
  RAZezaDud::GetInstance()->execute(Request("/slow", "same"), OnDone, nullptr);
  release.set_value();
  loop.get();
  EXPECT_EQ(svc_.requests().size(), 1u);
  EXPECT_EQ(reports_.done.size(), 1u);
}

TEST_F(HttpKit, CallbacksStayWithTheRequestTheyWereQueuedWith) {
  std::promise<void> release;
  svc_.reply("/slow", {.body = "{}", .holdUntil = release.get_future().share()});
  svc_.reply("/fast", {.body = "{}"});
  RAZezaDud::SetHttpCallBack(OnDone);
  auto loop = std::async(std::launch::async,
                         [&] { RAZezaDud::GetInstance()->execute(Request("/slow", "first")); });
  EXPECT_TRUE(svc_.waitForRequests(1));
  RAZezaDud::SetHttpCallBack(OnDoneB);
  RAZezaDud::GetInstance()->execute(Request("/fast", "second"));
  release.set_value();
  loop.get();
  ASSERT_TRUE(reports_.waitDone(2));
  std::map<std::string, std::string> byId;
  for (size_t i = 0; i < 2; ++i) byId[reports_.done[i].first] = reports_.tags[i];
  EXPECT_EQ(byId["first"], "A");
  EXPECT_EQ(byId["second"], "B");
}

TEST_F(HttpKit, ResumedDownloadAppendsTheRestAndEndsAtOne) {
  std::string content = Content(1500);
  svc_.reply("/file", {.body = content, .contentType = "application/octet-stream", .ranged = true});
  for (const char* method : {ZEPHAL_HTTP_GET, ZEPHAL_HTTP_POST}) {
    SCOPED_TRACE(method);
    std::string path = home_.path() + "/part.bin";
    WriteAll(path, content.substr(0, 500));
    reports_.progress.clear();
    auto* r = Request("/file", method);
    r->m_method = method;
    r->m_transferType = 2;
    std::snprintf(r->m_downloadPath, ZEPHAL_HTTP_TEXT_SIZE, "%s", path.c_str());
    EXPECT_EQ(Execute(r), 0);
    EXPECT_EQ(svc_.last().header("Range"), "bytes=500-");
    EXPECT_EQ(reports_.doneFilePaths.back(), path);
    EXPECT_TRUE(ReadAll(path) == content);
    ASSERT_FALSE(reports_.progress.empty());
    EXPECT_GE(reports_.progress.front(), 500.0f / 1500.0f - 1e-4f);
    EXPECT_FLOAT_EQ(reports_.progress.back(), 1.0f);
  }
}

TEST_F(HttpKit, WholeFileToARangedRequestRewritesTheTarget) {
  std::string content = Content(1500);
  svc_.reply("/file", {.body = content, .contentType = "application/octet-stream"});
  std::string path = home_.path() + "/stale.bin";
  WriteAll(path, std::string(500, '#'));
  auto* r = Request("/file");
  r->m_method = ZEPHAL_HTTP_GET;
  r->m_transferType = 2;
  std::snprintf(r->m_downloadPath, ZEPHAL_HTTP_TEXT_SIZE, "%s", path.c_str());
  EXPECT_EQ(Execute(r), 0);
  EXPECT_TRUE(ReadAll(path) == content);
  EXPECT_FLOAT_EQ(reports_.progress.back(), 1.0f);
}

TEST_F(HttpKit, ErrorStatusLeavesTheTargetUntouched) {
  std::string path = home_.path() + "/keep.bin";
  WriteAll(path, "abc");
  auto* r = Request("/missing");
  r->m_method = ZEPHAL_HTTP_GET;
  r->m_transferType = 2;
  std::snprintf(r->m_downloadPath, ZEPHAL_HTTP_TEXT_SIZE, "%s", path.c_str());
  EXPECT_EQ(Execute(r), ZEPHAL_HTTP_NOT_FOUND);
  EXPECT_EQ(ReadAll(path), "abc");
  EXPECT_TRUE(reports_.progress.empty());
}

TEST_F(HttpKit, ADownloadIsBoundedByTheLimit) {
  ostrel::setDownloadLimit(1000);
  const struct {
    const char* name;
    FakeReply reply;
    size_t resumedFrom;
    int code;
  } cases[] = {
      {"at the limit", {.body = Content(1000)}, 0, 0},
      {"announced beyond it", {.body = Content(1001)}, 0, ZEPHAL_HTTP_REPLY_TOO_LONG},
      {"no length, beyond it",
       {.body = Content(5000), .chunked = true},
       0,
       ZEPHAL_HTTP_REPLY_TOO_LONG},
      {"resumed beyond it",
       {.body = Content(1500), .ranged = true},
       600,
       ZEPHAL_HTTP_REPLY_TOO_LONG},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    svc_.reply("/file", c.reply);
    std::string path = home_.path() + "/limited.bin";
    std::remove(path.c_str());
    if (c.resumedFrom) WriteAll(path, c.reply.body.substr(0, c.resumedFrom));
    auto* r = Request("/file");
    r->m_method = ZEPHAL_HTTP_GET;
    r->m_transferType = 2;
    std::snprintf(r->m_downloadPath, ZEPHAL_HTTP_TEXT_SIZE, "%s", path.c_str());
    EXPECT_EQ(Execute(r), c.code);
    // A download past the limit leaves no file to resume from.
    EXPECT_EQ(std::ifstream(path).good(), c.code == 0);
  }
  ostrel::setDownloadLimit(0);
}

TEST_F(HttpKit, NoDownloadProgressWhileTheSizeIsUnknown) {
  svc_.reply("/chunks", {.body = Content(3000), .chunked = true});
  std::string path = home_.path() + "/chunked.bin";
  auto* r = Request("/chunks");
  r->m_method = ZEPHAL_HTTP_GET;
  r->m_transferType = 2;
  std::snprintf(r->m_downloadPath, ZEPHAL_HTTP_TEXT_SIZE, "%s", path.c_str());
  EXPECT_EQ(Execute(r), 0);
  EXPECT_EQ(ReadAll(path).size(), 3000u);
  for (float p : reports_.progress) EXPECT_TRUE(std::isfinite(p) && p > 0 && p <= 1) << p;
}

TEST_F(HttpKit, FailedWaitDoesNotStrandTheNextTransfer) {
  // The reply to /a waits for /b, so /a is still in flight when the wait fails.
  std::promise<void> bCame;
  std::once_flag once;
  svc_.reply("/a", {.body = "{}", .holdUntil = bCame.get_future().share()});
  svc_.handle("/b", [&](const RecordedRequest&) {
    std::call_once(once, [&] { bCame.set_value(); });
    return FakeReply{.body = "{}"};
  });
  ostrel::failNextTransferWaits(1);
  RAZezaDud::GetInstance()->execute(Request("/a", "a"), OnDone, nullptr);
  // The loop ended on the failed wait; the next execute runs it again and it
  // finishes both transfers.
  RAZezaDud::GetInstance()->execute(Request("/b", "b"), OnDone, nullptr);
  ASSERT_TRUE(reports_.waitDone(2));
  std::map<std::string, int> codes(reports_.done.begin(), reports_.done.end());
  EXPECT_EQ(codes, (std::map<std::string, int>{{"a", 0}, {"b", 0}}));
}

TEST_F(HttpKit, UnopenableDownloadFileIsRefusedWithoutReport) {
  auto* r = Request("/file");
  r->m_transferType = 2;
  std::snprintf(r->m_downloadPath, ZEPHAL_HTTP_TEXT_SIZE, "%s/no/such/dir/f.bin",
                home_.path().c_str());
  RAZezaDud::GetInstance()->execute(r, OnDone, nullptr);
  EXPECT_TRUE(reports_.done.empty());
  EXPECT_TRUE(svc_.requests().empty());
}

TEST_F(HttpKit, SendMsgInfoReportsUploadProgressOnly) {
  svc_.reply("/media", {.body = R"({"errcode":0})"});
  std::string path = home_.path() + "/voice.amr";
  WriteAll(path, Content(4000));
  ZVHttpRequest r;
  std::snprintf(r.m_url, ZEPHAL_HTTP_TEXT_SIZE, "%s", svc_.url("/media").c_str());
  (*r.m_uploadFiles)["file"] = path;
  r.m_transferType = 1;
  RAZezaDud::SetHttpProgressCallBack(OnProgress);
  RAZezaDud::SetHttpCallBack(OnDone);
  RAZezaDud::GetInstance()->SendMsgInfo(&r);
  EXPECT_EQ(svc_.last().part("file")->content.size(), 4000u);
  ASSERT_FALSE(reports_.progress.empty());
  EXPECT_FLOAT_EQ(reports_.progress.back(), 1.0f);
  EXPECT_TRUE(reports_.done.empty());
}

// A dropped exchange still answers its caller (a chat send waits for that
// answer), with the cancelled code.
TEST_F(HttpKit, FreeingTheKitEndsARunningLoopAndReportsCancelled) {
  std::promise<void> endOfTest;  // the reply never comes while the test runs
  svc_.reply("/slow", {.body = "{}", .holdUntil = endOfTest.get_future().share()});
  auto loop = std::async(std::launch::async, [&] {
    RAZezaDud::GetInstance()->execute(Request("/slow", "gone"), OnDone, nullptr);
  });
  ASSERT_TRUE(svc_.waitForRequests(1));
  RAZezaDud::FreeInstance();  // waits for the loop on the other thread to let go
  loop.get();
  {
    std::lock_guard<std::mutex> lk(reports_.m);
    ASSERT_EQ(reports_.done.size(), 1u);
    EXPECT_EQ(reports_.done[0].second, ZEPHAL_HTTP_CANCELLED);
  }
  // A new kit works as before.
  svc_.reply("/fast", {.body = "{}"});
  EXPECT_EQ(Execute(Request("/fast")), 0);
}

namespace {

// A loopback service of bare connections: each one accepted is served by
// `serve` on a thread of its own and closed when `serve` returns; those still
// served are shut down when the service goes. A
// receive buffer of `receiveBuffer` bytes (when given) keeps the kernel from
// taking much of a body the service does not read.
class RawService {
 public:
  explicit RawService(std::function<void(int)> serve, int receiveBuffer = 0)
      : serve_(std::move(serve)) {
    listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (receiveBuffer > 0)
      ::setsockopt(listen_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(listen_, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(listen_, 16) != 0 ||
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      return;
    port_ = ntohs(a.sin_port);
    accepting_ = std::thread([this] {
      for (int c; (c = ::accept(listen_, nullptr, nullptr)) >= 0;) {
        std::lock_guard<std::mutex> lk(mutex_);
        open_.push_back(c);
        serving_.emplace_back([this, c] {
          serve_(c);
          std::lock_guard<std::mutex> done(mutex_);
          open_.erase(std::find(open_.begin(), open_.end(), c));
          ::close(c);
        });
      }
    });
  }
  ~RawService() {
    ::shutdown(listen_, SHUT_RDWR);
    ::close(listen_);
    if (accepting_.joinable()) accepting_.join();
    // The connections still served end with the service.
    {
      std::lock_guard<std::mutex> lk(mutex_);
      for (int c : open_) ::shutdown(c, SHUT_RDWR);
    }
    for (auto& t : serving_) t.join();
  }
  RawService(const RawService&) = delete;
  RawService& operator=(const RawService&) = delete;
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

 private:
  std::function<void(int)> serve_;
  int listen_ = -1;
  int port_ = 0;
  std::mutex mutex_;
  std::vector<int> open_;
  std::thread accepting_;
  std::vector<std::thread> serving_;
};

// Reads from `c` into *in until the head of a request is whole: the length
// of the head with its blank line, or 0 when the connection ended first.
size_t ReadHead(int c, std::string* in) {
  char buf[65536];
  for (ssize_t n; (n = ::read(c, buf, sizeof buf)) > 0;) {
    in->append(buf, size_t(n));
    const size_t head = in->find("\r\n\r\n");
    if (head != std::string::npos) return head + 4;
  }
  return 0;
}

// The value of the header `name` (in lower case) of a request's head, empty
// when it has none.
std::string HeaderOf(const std::string& head, const std::string& name) {
  std::string lower = head;
  for (char& ch : lower) ch = char(std::tolower(static_cast<unsigned char>(ch)));
  const size_t at = lower.find("\r\n" + name + ":");
  if (at == std::string::npos) return std::string();
  const size_t from = head.find_first_not_of(' ', at + name.size() + 3);
  return head.substr(from, head.find("\r\n", from) - from);
}

// Reads the rest of a body of `length` bytes of which `have` came with its
// head, `chunk` bytes at a time with `pause` before each read.
void ReadBody(int c, size_t have, size_t length, size_t chunk = 65536,
              std::chrono::milliseconds pause = std::chrono::milliseconds(0)) {
  std::vector<char> buf(chunk);
  while (have < length) {
    if (pause.count()) std::this_thread::sleep_for(pause);
    const ssize_t n = ::read(c, buf.data(), std::min(chunk, length - have));
    if (n <= 0) return;
    have += size_t(n);
  }
}

bool WriteText(int c, const std::string& text) {
  return ::write(c, text.data(), text.size()) == ssize_t(text.size());
}

// A service that keeps its connections: a GET gets "{}" and the connection
// stays open; a POST's body is read whole, then the connection is dropped
// without a word, as a service that dies under an upload. It counts the
// bodies it took.
class KeptConnections {
 public:
  std::string url(const std::string& path) const { return raw_.url(path); }
  int bodies() const { return bodies_.load(); }

 private:
  void Serve(int c) {
    std::string in;
    for (size_t head; (head = ReadHead(c, &in)) > 0;) {
      if (in.rfind("GET", 0) == 0) {
        if (!WriteText(c, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}")) break;
        in.clear();
        continue;
      }
      const std::string length = HeaderOf(in.substr(0, head), "content-length");
      ReadBody(c, in.size() - head, length.empty() ? 0 : std::stoul(length));
      ++bodies_;
      break;
    }
    ::shutdown(c, SHUT_RDWR);
  }
  std::atomic<int> bodies_{0};
  RawService raw_{[this](int c) { Serve(c); }};
};

}  // namespace

// The body of an upload is sent once per try: a connection kept from earlier
// exchanges that dies under it is no reason to send it again on the next one.
TEST_F(HttpKit, AnUploadIsSentOncePerTryWhateverConnectionsAreKept) {
  KeptConnections service;
  // Three connections kept open, from three exchanges at the same time.
  std::vector<std::thread> earlier;
  for (int i = 0; i < 3; ++i)
    earlier.emplace_back([&] {
      ZVHttpRequest get;
      std::snprintf(get.m_url, ZEPHAL_HTTP_TEXT_SIZE, "%s", service.url("/get").c_str());
      get.m_method = ZEPHAL_HTTP_GET;
      delete RAZezaDud::sendHTTPRequest(&get);
    });
  for (auto& t : earlier) t.join();
  const std::string path = home_.path() + "/doc.bin";
  WriteAll(path, Content(2 << 20));
  ZVHttpRequest up;
  std::snprintf(up.m_url, ZEPHAL_HTTP_TEXT_SIZE, "%s", service.url("/up").c_str());
  (*up.m_uploadFiles)["file"] = path;
  up.m_transferType = 1;
  std::unique_ptr<ZVHttpResult> res(ostrel::sendHttpRequestWithProgress(&up, OnProgress));
  EXPECT_EQ(res->m_errorCode, ZEPHAL_HTTP_NETWORK);
  EXPECT_EQ(service.bodies(), 1);
  std::lock_guard<std::mutex> lk(reports_.m);
  EXPECT_EQ(std::count(reports_.progress.begin(), reports_.progress.end(), 1.0f), 1);
}

// A thread that must never wait for the network (the program's GUI thread)
// has every blocking transfer it starts counted and logged; other threads not.
TEST_F(HttpKit, BlockingTransfersOnAThreadThatMustNotWaitAreNoted) {
  svc_.reply("/x", {.body = R"({"errcode":0})"});
  const int before = ostrel::forbiddenNetworkWaits();
  std::thread([&] {
    EXPECT_FALSE(ostrel::networkWaitsForbiddenHere());
    EXPECT_EQ(Send(Request("/x", "worker"))->m_errorCode, 0);
  }).join();
  EXPECT_EQ(ostrel::forbiddenNetworkWaits(), before);
  ostrel::resetMainLogPath();
  COstrel::setDebugMode(true);
  std::thread([&] {
    OstrelForbidNetworkWaitsOnThisThread();
    EXPECT_TRUE(ostrel::networkWaitsForbiddenHere());
    EXPECT_EQ(Send(Request("/x?ss=secret", "gui-sync"))->m_errorCode, 0);
    EXPECT_EQ(Execute(Request("/x", "gui-queued")), 0);
    ZVHttpRequest media;
    std::snprintf(media.m_url, ZEPHAL_HTTP_TEXT_SIZE, "%s", svc_.url("/x").c_str());
    RAZezaDud::GetInstance()->SendMsgInfo(&media);
  }).join();
  COstrel::setDebugMode(false);
  ostrel::resetMainLogPath();
  EXPECT_EQ(ostrel::forbiddenNetworkWaits(), before + 3);
  const std::string folder = home_.logs();
  std::string log;
  for (const std::string& f : testsupport::ListFiles(folder)) log += ReadAll(folder + "/" + f);
  for (const char* id : {"gui-sync", "gui-queued"})
    EXPECT_NE(log.find(std::string("(requestId = ") + id + ", url = " + svc_.url("/x") +
                       ") waits for the network on a thread that must not"),
              std::string::npos)
        << id << "\n"
        << log;
  EXPECT_EQ(log.find("secret"), std::string::npos);
}

namespace {

// A service that stops under a transfer, as one stopped by a signal, or keeps
// it moving slowly. Stops: a POST to /body has its head read and no more of
// it; one to /reply its body read and no answer; a GET of /file gets the
// head and the first half of `file`, then nothing (a ranged GET gets the
// rest). Those connections stay open, silent, until Release(). Moves: a POST
// to /slow-body is read 64 kB at a time, 10 ms apart, then answered; a GET of
// /slow-file gets `file` 1 kB at a time, 250 ms apart.
class PacedService {
 public:
  explicit PacedService(std::string file) : file_(std::move(file)) {}
  ~PacedService() { Release(); }
  std::string url(const std::string& path) const { return raw_.url(path); }
  void Release() {
    std::lock_guard<std::mutex> lk(mutex_);
    if (!released_) release_.set_value();
    released_ = true;
  }

 private:
  void Serve(int c) {
    std::string in;
    const size_t head = ReadHead(c, &in);
    if (head == 0) return;
    const std::string request = in.substr(0, in.find(" HTTP/"));
    const std::string length = HeaderOf(in.substr(0, head), "content-length");
    const std::string range = HeaderOf(in.substr(0, head), "range");
    const size_t body = length.empty() ? 0 : std::stoul(length);
    const auto answer = [&](const char* status, const std::string& extra, size_t size) {
      return WriteText(c, std::string("HTTP/1.1 ") + status + "\r\nContent-Length: " +
                              std::to_string(size) + "\r\n" + extra + "Connection: close\r\n\r\n");
    };
    if (request == "POST /reply") ReadBody(c, in.size() - head, body);
    bool stalled = false;
    if (request == "GET /file" && !range.empty()) {
      const size_t from = std::stoul(range.substr(range.find('=') + 1));
      if (answer("206 Partial Content",
                 "Content-Range: bytes " + std::to_string(from) + "-" +
                     std::to_string(file_.size() - 1) + "/" + std::to_string(file_.size()) + "\r\n",
                 file_.size() - from))
        WriteText(c, file_.substr(from));
    } else if (request == "GET /file") {
      if (answer("200 OK", "", file_.size())) WriteText(c, file_.substr(0, file_.size() / 2));
      stopped_.wait();
      stalled = true;
    } else if (request == "POST /slow-body") {
      ReadBody(c, in.size() - head, body, 65536, std::chrono::milliseconds(10));
      if (answer("200 OK", "", 2)) WriteText(c, "{}");
    } else if (request == "GET /slow-file") {
      bool sent = answer("200 OK", "", file_.size());
      for (size_t at = 0; sent && at < file_.size(); at += 1024) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        sent = WriteText(c, file_.substr(at, 1024));
      }
    } else {
      stopped_.wait();
      stalled = true;
    }
    if (stalled) {
      // A stalled connection is reset, so that a sender still waiting to
      // write hears of it.
      const linger reset{1, 0};
      ::setsockopt(c, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    } else {
      ::shutdown(c, SHUT_RDWR);
    }
  }
  const std::string file_;
  std::mutex mutex_;
  bool released_ = false;
  std::promise<void> release_;
  std::shared_future<void> stopped_ = release_.get_future().share();
  // Small, so that a body the service does not read fills it at once.
  RawService raw_{[this](int c) { Serve(c); }, 65536};
};

ZVHttpRequest* RequestTo(const std::string& url, const char* id, const char* method) {
  auto* r = new ZVHttpRequest;
  std::snprintf(r->m_url, ZEPHAL_HTTP_TEXT_SIZE, "%s", url.c_str());
  std::snprintf(r->m_requestId, ZEPHAL_HTTP_TEXT_SIZE, "%s", id);
  r->m_method = method;
  return r;
}

}  // namespace

// A service that stops reading an upload mid-body, or answering a request, or
// sending a download: each transfer fails as timed out once it has moved no
// byte for the stall bound, long before its own time-out (600 s), whether it
// was sent synchronously or queued. The stalled download kept its part and
// resumes from it.
TEST_F(HttpKit, ATransferThatStopsMovingEndsAsTimedOutAndADownloadResumes) {
  ostrel::setStallSeconds(1);
  const std::string content = Content(200000);
  PacedService service(content);
  const std::string upload = home_.path() + "/big.bin";
  // Far more than the socket buffers on both sides take.
  WriteAll(upload, Content(16 << 20));
  const std::string part = home_.path() + "/part.bin";
  const struct {
    const char* id;
    const char* path;
    bool queued;
  } cases[] = {
      {"upload-sync", "/body", false},
      {"upload-queued", "/body", true},
      {"reply-sync", "/reply", false},
      {"download-queued", "/file", true},
  };
  // Each on a thread of its own, so that the waits run side by side.
  std::vector<std::pair<std::string, std::future<int>>> sends;
  for (const auto& c : cases) {
    const bool download = std::string(c.path) == "/file";
    ZVHttpRequest* r =
        RequestTo(service.url(c.path), c.id, download ? ZEPHAL_HTTP_GET : ZEPHAL_HTTP_POST);
    if (std::string(c.path) == "/body") {
      (*r->m_uploadFiles)["file"] = upload;
      r->m_transferType = ZEPHAL_TRANSFER_UPLOAD;
    }
    if (download) {
      r->m_transferType = ZEPHAL_TRANSFER_DOWNLOAD;
      std::snprintf(r->m_downloadPath, ZEPHAL_HTTP_TEXT_SIZE, "%s", part.c_str());
    }
    sends.emplace_back(c.id, std::async(std::launch::async, [this, r, queued = c.queued] {
                         if (!queued) return Send(r)->m_errorCode;
                         RAZezaDud::GetInstance()->execute(r, OnDone, nullptr);
                         return -1;
                       }));
  }
  // Generous: what counts is that each ends, not when.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  bool ended = true;
  for (auto& [id, send] : sends)
    ended = send.wait_until(until) == std::future_status::ready && ended;
  {
    std::unique_lock<std::mutex> lk(reports_.m);
    ended = reports_.cv.wait_until(lk, until, [&] { return reports_.done.size() >= 2; }) && ended;
  }
  // Whatever came of it, the stalled connections go now, so nothing waits on.
  service.Release();
  EXPECT_TRUE(ended);
  std::map<std::string, int> codes;
  for (auto& [id, send] : sends) codes[id] = send.get();
  {
    std::lock_guard<std::mutex> lk(reports_.m);
    for (const auto& [id, code] : reports_.done) codes[id] = code;
  }
  for (const auto& c : cases) EXPECT_EQ(codes[c.id], ZEPHAL_HTTP_TIMEOUT) << c.id;
  EXPECT_TRUE(ReadAll(part) == content.substr(0, content.size() / 2));

  // Asked again, the download takes the rest after its part.
  ZVHttpRequest* again = RequestTo(service.url("/file"), "download-again", ZEPHAL_HTTP_GET);
  again->m_transferType = ZEPHAL_TRANSFER_DOWNLOAD;
  std::snprintf(again->m_downloadPath, ZEPHAL_HTTP_TEXT_SIZE, "%s", part.c_str());
  EXPECT_EQ(Execute(again), 0);
  EXPECT_TRUE(ReadAll(part) == content);
}

// An upload the service reads slowly and a download it sends slowly take
// several times the stall bound: both finish, for they never stop moving.
TEST_F(HttpKit, ATransferThatKeepsMovingGoesOnPastTheStallBound) {
  ostrel::setStallSeconds(2);
  const std::string content = Content(16 * 1024);
  PacedService service(content);
  const std::string upload = home_.path() + "/big.bin";
  // Some seconds at the pace the service reads, and many times what the
  // socket buffers hold.
  WriteAll(upload, Content(24 << 20));
  auto up = std::async(std::launch::async, [&] {
    ZVHttpRequest* r = RequestTo(service.url("/slow-body"), "slow-up", ZEPHAL_HTTP_POST);
    (*r->m_uploadFiles)["file"] = upload;
    r->m_transferType = ZEPHAL_TRANSFER_UPLOAD;
    return Send(r)->m_errorCode;
  });
  const std::string path = home_.path() + "/slow.bin";
  ZVHttpRequest* down = RequestTo(service.url("/slow-file"), "slow-down", ZEPHAL_HTTP_GET);
  down->m_transferType = ZEPHAL_TRANSFER_DOWNLOAD;
  std::snprintf(down->m_downloadPath, ZEPHAL_HTTP_TEXT_SIZE, "%s", path.c_str());
  EXPECT_EQ(Send(down)->m_errorCode, 0);
  EXPECT_TRUE(ReadAll(path) == content);
  EXPECT_EQ(up.get(), 0);
}

// Whatever way a request goes (sent on the caller's thread, queued, on a
// thread of its own), its outcome sets the state of the service link: the
// cause of a failure at once, and the first answer ends it. A certificate
// nobody trusts stops the request before anything is sent.
TEST_F(HttpKit, EveryExchangeTellsTheServiceLinkWithItsCause) {
  FakeService untrusted(false, true);  // the build's certificate, not trusted here
  untrusted.reply("/s", {.body = "{}"});
  const std::string closed = "http://127.0.0.1:" + std::to_string(testsupport::ClosedPort()) + "/s";
  struct Case {
    const char* name;
    std::string url;
    FakeReply reply;
    int fault;
  };
  const Case cases[] = {
      {"refused", closed, {}, SERVICE_LINK_UNREACHABLE},
      {"answered", svc_.url("/s"), {.body = "{}"}, SERVICE_LINK_UP},
      {"untrusted", untrusted.url("/s"), {}, SERVICE_LINK_UNTRUSTED},
      {"refusal of the service's own", svc_.url("/s"), {.status = 404}, SERVICE_LINK_UP},
      {"bad gateway", svc_.url("/s"), {.status = 502, .body = "x"}, SERVICE_LINK_ERRORS},
      {"cut short",
       svc_.url("/s"),
       {.body = "{\"errcode\":0}", .dropAfter = 3},
       SERVICE_LINK_ERRORS},
      {"answered again", svc_.url("/s"), {.body = "{}"}, SERVICE_LINK_UP},
  };
  auto request = [](const std::string& url) {
    auto* r = new ZVHttpRequest;
    std::snprintf(r->m_url, ZEPHAL_HTTP_TEXT_SIZE, "%s", url.c_str());
    std::snprintf(r->m_requestId, ZEPHAL_HTTP_TEXT_SIZE, "link");
    return r;
  };
  for (int way = 0; way < 3; ++way) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", way " + std::to_string(way));
      svc_.reply("/s", c.reply);
      if (way == 0) {
        Send(request(c.url));
      } else if (way == 1) {
        Execute(request(c.url));
      } else {
        size_t before = reports_.done.size();
        RAZezaDud::SendAPIHttpRequest(request(c.url), OnResult);
        ASSERT_TRUE(reports_.waitDone(before + 1));
      }
      EXPECT_EQ(COstrel::getServiceLinkFault(), c.fault);
    }
  }
  EXPECT_TRUE(untrusted.requests().empty());
}

// One record sent again: nothing the first exchange set on its handle (the
// download's range, file and size limit, the form) carries over to the second.
TEST_F(HttpKit, ARecordSentAgainCarriesNothingOfItsLastExchange) {
  // The download may take 500 bytes more than its first part.
  ostrel::setDownloadLimit(1000);
  std::string content = Content(900);
  svc_.reply("/file", {.body = content, .contentType = "application/octet-stream", .ranged = true});
  // A reply longer than the download's limit left.
  const std::string value(700, 'v');
  svc_.reply("/j", {.body = R"({"errcode":0,"n":")" + value + R"("})"});
  std::string path = home_.path() + "/part.bin";
  WriteAll(path, content.substr(0, 500));
  std::unique_ptr<ZVHttpRequest> r(Request("/file"));
  r->m_method = ZEPHAL_HTTP_POST;
  r->m_transferType = 2;
  (*r->m_params)["a"] = "1";
  std::snprintf(r->m_downloadPath, ZEPHAL_HTTP_TEXT_SIZE, "%s", path.c_str());
  std::unique_ptr<ZVHttpResult> first(RAZezaDud::sendHTTPRequest(r.get()));
  EXPECT_EQ(first->m_errorCode, 0);
  EXPECT_EQ(svc_.last().header("Range"), "bytes=500-");
  EXPECT_TRUE(ReadAll(path) == content);

  std::snprintf(r->m_url, ZEPHAL_HTTP_TEXT_SIZE, "%s", svc_.url("/j").c_str());
  std::memset(r->m_downloadPath, 0, ZEPHAL_HTTP_TEXT_SIZE);
  r->m_method = ZEPHAL_HTTP_GET;
  r->m_transferType = 0;
  r->m_params->clear();
  std::unique_ptr<ZVHttpResult> second(RAZezaDud::sendHTTPRequest(r.get()));
  ostrel::setDownloadLimit(0);
  EXPECT_EQ(second->m_errorCode, 0);
  EXPECT_EQ((*second->m_values)["n"], value);
  EXPECT_EQ(svc_.last().method, "GET");
  EXPECT_FALSE(svc_.last().hasHeader("Range"));
  EXPECT_TRUE(svc_.last().body.empty());
  EXPECT_TRUE(ReadAll(path) == content);
}

// A flat reply is read by a short way; whatever the reply, the result is the
// one the general JSON reader gives (which reads the same reply with a
// comment behind it).
TEST(HttpReply, FlatRepliesReadAsTheGeneralReaderReadsThem) {
  const std::string many = [] {
    std::string s = "{";
    for (int i = 0; i < 20; ++i)
      s += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::to_string(i);
    return s + "}";
  }();
  const std::string replies[] = {
      R"({"errcode":0,"result":"pong"})",
      R"({})",
      " \r\n\t{ \"errcode\" : 7 ,\n \"errmsg\" : \"busy\" , \"a\":\"\" } \n",
      R"({"errcode":"12","name":"中文名","n":-42,"big":123456789012345678})",
      R"({"errcode":"+12"})",
      R"({"errcode":"007"})",
      R"({"errcode":"x1"})",
      R"({"errcode":3000000000})",
      R"({"errcode":-5,"":"empty name"})",
      R"({"n":007})",
      R"({"n":-0})",
      R"({"n":0,"m":-1})",
      R"({"n":1.5})",
      R"({"n":1e3})",
      R"({"n":1234567890123456789})",
      R"({"a":"x","a":"y"})",
      R"({"a":"tab\there"})",
      R"({"a":"\u4e2d"})",
      R"({"t":true,"f":false,"z":null})",
      R"({"msglist":["x",1],"fail":["a"]})",
      R"({"msglist":"plain","fail":"plain"})",
      R"({"o":{"k":1}})",
      R"({"a":"b"} trailing)",
      R"({"a":"b",})",
      R"({"a" "b"})",
      R"(["a"])",
      R"({"a":"b")",
      "",
      many,
  };
  for (const std::string& reply : replies) {
    SCOPED_TRACE(reply);
    ZVHttpResult fast, general;
    const int code = ostrel::parseReplyBody(ZEPHAL_RESULT_JSON, reply, &fast);
    const int expected = ostrel::parseReplyBody(ZEPHAL_RESULT_JSON, reply + " // end", &general);
    EXPECT_EQ(code, expected);
    EXPECT_EQ(*fast.m_values, *general.m_values);
    EXPECT_EQ(*fast.m_msgList, *general.m_msgList);
    EXPECT_STREQ(fast.m_errmsg, general.m_errmsg);
  }
}
