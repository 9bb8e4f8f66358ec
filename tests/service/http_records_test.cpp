#include <gtest/gtest.h>

#include <cstring>
#include <string>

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
