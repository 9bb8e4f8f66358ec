#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Ostrel.h"

TEST(HttpRecords, NewRequestDefaults) {
  ZVHttpRequest r;
  EXPECT_EQ(r.m_method, ZEPHAL_HTTP_POST);
  EXPECT_STREQ(r.m_httpType, "http");
  EXPECT_EQ(r.m_resultFormat, 5);
  EXPECT_EQ(r.m_tryTimes, 1);
  EXPECT_EQ(r.m_timeout, 600);
  EXPECT_TRUE(r.m_convertResponse);
  EXPECT_EQ(r.m_requestType, -1);
  EXPECT_EQ(r.m_index, -1);
  EXPECT_EQ(r.m_transferType, 0);
  EXPECT_NE(r.m_curl, nullptr);
  EXPECT_STREQ(r.m_url, "");
  ZVHttpResult res;
  EXPECT_EQ(res.m_errorCode, 0);
  EXPECT_EQ(res.m_requestType, -1);
  EXPECT_EQ(res.m_index, -1);
}

// Records reuse the buffers of freed ones: whatever the last owner wrote, a
// new record's texts and reply buffers hold nothing of it.
TEST(HttpRecords, ANewRecordHoldsNothingOfAFreedOne) {
  for (int round = 0; round < 2; ++round) {
    std::vector<std::unique_ptr<ZVHttpRequest>> requests;
    std::vector<std::unique_ptr<ZVHttpResult>> results;
    for (int i = 0; i < 3; ++i) {
      requests.emplace_back(new ZVHttpRequest);
      results.emplace_back(new ZVHttpResult);
    }
    for (size_t i = 0; i < requests.size(); ++i) {
      ZVHttpRequest& r = *requests[i];
      ZVHttpResult& res = *results[i];
      const std::pair<char*, size_t> buffers[] = {
          {r.m_url, ZEPHAL_HTTP_TEXT_SIZE},
          {r.m_downloadPath, ZEPHAL_HTTP_TEXT_SIZE},
          {r.m_requestId, ZEPHAL_HTTP_TEXT_SIZE},
          {r.m_extraText1, ZEPHAL_HTTP_TEXT_SIZE},
          {r.m_extraText2, ZEPHAL_HTTP_TEXT_SIZE},
          {r.m_progress->m_requestId, ZEPHAL_HTTP_TEXT_SIZE},
          {r.m_response, ZEPHAL_HTTP_REPLY_SIZE},
          {res.m_requestId, ZEPHAL_HTTP_TEXT_SIZE},
          {res.m_filePath, ZEPHAL_HTTP_TEXT_SIZE},
          {res.m_text, ZEPHAL_HTTP_REPLY_SIZE},
          {res.m_extraText1, ZEPHAL_HTTP_TEXT_SIZE},
          {res.m_extraText2, ZEPHAL_HTTP_TEXT_SIZE},
          {res.m_errmsg, ZEPHAL_HTTP_TEXT_SIZE},
      };
      for (size_t b = 0; b < std::size(buffers); ++b) {
        auto [p, size] = buffers[b];
        SCOPED_TRACE(::testing::Message() << "round " << round << ", buffer " << b);
        EXPECT_EQ(std::count(p, p + size, '\0'), static_cast<long>(size));
        // A text to the last byte before its end; the reply buffers whole.
        std::memset(p, 'x', size == ZEPHAL_HTTP_TEXT_SIZE ? size - 1 : size);
      }
    }
  }
}

// A reply buffer comes back zero however its last owner left it: a short
// text, a text with a stray byte behind its end (a reply kept as it came may
// hold a zero byte), a text longer than a page.
TEST(HttpRecords, AReplyBufferComesBackZeroAfterAnyText) {
  struct Case {
    const char* what;
    size_t text;
    size_t stray;  // 0: none
  };
  const Case cases[] = {
      {"short text", 300, 0},
      {"stray byte in the first page", 300, 2000},
      {"stray byte at the first page's end", 300, 4095},
      {"stray byte right behind the text", 300, 301},
      {"text over two pages", 6000, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (int round = 0; round < 2; ++round) {
      std::vector<std::unique_ptr<ZVHttpResult>> results;
      for (int i = 0; i < 3; ++i) results.emplace_back(new ZVHttpResult);
      for (auto& res : results) {
        char* p = res->m_text;
        ASSERT_EQ(std::count(p, p + ZEPHAL_HTTP_REPLY_SIZE, '\0'), ZEPHAL_HTTP_REPLY_SIZE);
        std::memset(p, 'x', c.text);
        if (c.stray) p[c.stray] = 'y';
      }
    }
  }
}

TEST(HttpRecords, StringParamsEncodeEveryNameAndValue) {
  struct Case {
    std::map<std::string, std::string> params;
    const char* expected;
  };
  const Case cases[] = {
      {{{"ss", "a b"}, {"nickname", "x y"}, {"pagenum", "2"}}, "nickname=x%20y&pagenum=2&ss=a%20b"},
      // Outside text cannot add or override a field.
      {{{"nickname", "x&ss=evil"}}, "nickname=x%26ss%3Devil"},
      {{{"docid", "1"}, {"skdata", "{\"a\":[1,2]}"}}, "docid=1&skdata=%7B%22a%22%3A%5B1%2C2%5D%7D"},
      {{{"skdata", "v"}}, "skdata=v"},
      // UTF-8 text travels percent-encoded.
      {{{"name", "\xe4\xb8\xad"}}, "name=%E4%B8%AD"},
      {{}, ""},
  };
  for (const auto& c : cases) {
    ZVHttpRequest r;
    *r.m_params = c.params;
    char out[ZEPHAL_HTTP_TEXT_SIZE] = {0};
    r.getStringParams(out);
    EXPECT_STREQ(out, c.expected);
  }
}

TEST(HttpRecords, StringParamsAppendAndNeverCutAPair) {
  ZVHttpRequest r;
  (*r.m_params)["a"] = "1";
  char out[ZEPHAL_HTTP_TEXT_SIZE] = "x=0";
  r.getStringParams(out);
  EXPECT_STREQ(out, "x=0&a=1");

  (*r.m_params)["big"] = std::string(ZEPHAL_HTTP_TEXT_SIZE, 'v');
  char full[ZEPHAL_HTTP_TEXT_SIZE] = "keep";
  r.getStringParams(full);
  EXPECT_STREQ(full, "keep");
}
