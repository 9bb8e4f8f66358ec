// JSON text to flat maps and back.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ToolsFunction.h"

namespace {

FlatMap Parsed(const char* text, FlatMap map = {}) {
  ParseJsonToMap(text, &map);
  return map;
}

TEST(ToolsJson, ParseJsonToMapFlattensByKind) {
  FlatMap map = Parsed(R"({"room":{"roomid":"7","topic":"t"},"x":"y","n":5,"f":1.5,"b":true,
                          "z":null,"e":{},"a":[1,2],"u":3000000000,"big":5000000000,
                          "neg":-2147483648,"whole":5.0,"s":"中文"})");
  FlatMap want = {{"roomid", "7"},
                  {"topic", "t"},
                  {"room", ""},
                  {"x", "y"},
                  {"n", "5"},
                  {"f", "1.500000"},
                  {"b", "1"},
                  {"z", "null\n"},
                  {"a", "[ 1, 2 ]\n"},
                  {"u", "3000000000"},
                  {"big", "5000000000.000000"},
                  {"neg", "-2147483648"},
                  {"whole", "5.000000"},
                  {"s", "中文"}};
  EXPECT_EQ(map, want);
}

TEST(ToolsJson, ParseJsonToMapFirstInsertWins) {
  struct Case {
    const char* text;
    const char* k;
  } cases[] = {
      {R"({"k":"1","o":{"k":"2"}})", "1"},        // outer, visited first
      {R"({"o":{"k":"2"},"z":{"k":"3"}})", "2"},  // the earlier nested object
      {R"({"a":{"k":"nested"},"k":"outer"})", "nested"},
  };
  for (const Case& c : cases) EXPECT_EQ(Parsed(c.text)["k"], c.k) << c.text;

  FlatMap kept = Parsed(R"({"x":"new","y":"2"})", {{"x", "old"}});
  EXPECT_EQ(kept["x"], "old");
  EXPECT_EQ(kept["y"], "2");
}

TEST(ToolsJson, ParseJsonToMapLeavesTheMapOnBadInput) {
  for (const char* text : {"", "{", "[1,2]", "null", "\"s\"", "{\"a\":}"}) {
    FlatMap map = Parsed(text, {{"keep", "1"}});
    EXPECT_EQ(map, (FlatMap{{"keep", "1"}})) << text;
  }
  FlatMap map = Parsed("// reply\n{\"a\":\"1\" /* note */}");
  EXPECT_EQ(map["a"], "1");
  ParseJsonToMap(nullptr, &map);
  ParseJsonToMap("{}", nullptr);
  // A long array keeps one element per line.
  std::string styled = Parsed(R"({"a":["aaaaaaaaaaaaaaaaaaaa","bbbbbbbbbbbbbbbbbbbb",
                                      "cccccccccccccccccccc","dddddddddddddddddddd"]})")["a"];
  EXPECT_EQ(styled,
            "[\n   \"aaaaaaaaaaaaaaaaaaaa\",\n   \"bbbbbbbbbbbbbbbbbbbb\",\n"
            "   \"cccccccccccccccccccc\",\n   \"dddddddddddddddddddd\"\n]\n");
}

TEST(ToolsJson, GetJsonMapValueCopiesWithinTheBuffer) {
  FlatMap map = {{"a", "value"}, {"e", ""}};
  char out[8] = "zzzzzzz";
  GetJsonMapValue(map, "e", out, sizeof(out));
  EXPECT_STREQ(out, "zzzzzzz");  // empty value: buffer as it was
  GetJsonMapValue(map, "missing", out, sizeof(out));
  EXPECT_EQ(map.count("missing"), 1u);
  GetJsonMapValue(map, "a", out, sizeof(out));
  EXPECT_STREQ(out, "value");

  map["long"] = "12345678";  // 9 bytes with the NUL
  char small[8] = {};
  GetJsonMapValue(map, "long", small, sizeof(small));
  EXPECT_STREQ(small, "");

  FlatMap empty;
  GetJsonMapValue(empty, "a", out, sizeof(out));
  EXPECT_TRUE(empty.empty());
}

TEST(ToolsJson, BuildJsonObjectAndArrayExactBytes) {
  char out[64] = {};
  FlatMap map = {{"b", "2"}, {"a", "1"}};
  BuildJsonObject(&map, out, sizeof(out));
  EXPECT_STREQ(out, R"({"a":"1","b":"2"})");

  char arr[64] = {};
  FlatMapList list = {{{"a", "1"}}, {{"b", "2"}}};
  BuildJsonArray(&list, arr, sizeof(arr));
  EXPECT_STREQ(arr, "[{\"a\":\"1\"}\n,{\"b\":\"2\"}\n]");

  // Escapes by the writer, UTF-8 kept as it is.
  char esc[64] = {};
  FlatMap special = {{"q", "say \"hi\"\n"}, {"z", "中"}};
  BuildJsonObject(&special, esc, sizeof(esc));
  EXPECT_STREQ(esc, "{\"q\":\"say \\\"hi\\\"\\n\",\"z\":\"中\"}");

  // 17 characters need 18 bytes with the caller's zero after them.
  char tight[17];
  std::memset(tight, 'x', sizeof(tight));
  BuildJsonObject(&map, tight, sizeof(tight));
  EXPECT_EQ(std::string(tight, sizeof(tight)), std::string(17, 'x'));
  char tightArr[10] = {};
  BuildJsonArray(&list, tightArr, sizeof(tightArr));
  EXPECT_STREQ(tightArr, "");

  FlatMap none;
  FlatMapList noList;
  BuildJsonObject(&none, out, sizeof(out));
  BuildJsonObject(nullptr, out, sizeof(out));
  BuildJsonArray(&noList, arr, sizeof(arr));
  EXPECT_STREQ(out, R"({"a":"1","b":"2"})");
}

TEST(ToolsJson, ParseJsonArrayToMapsReadsEveryKindWithoutThrowing) {
  FlatMapList list;
  ParseJsonArrayToMaps(R"([{"id":"3","n":4,"t":true,"f":false,"z":null,"r":-2.7,
                           "u":3000000000,"big":5000000000,"neg":-5000000000,"huge":1e20,
                           "arr":[1],"obj":{"k":1}},
                          7,"text",null,[1],{"only":"x"}])",
                       &list);
  ASSERT_EQ(list.size(), 2u);
  FlatMap want = {{"id", "3"},
                  {"n", "4"},
                  {"t", "1"},
                  {"f", "0"},
                  {"z", "0"},
                  {"r", "-2"},
                  {"u", "3000000000"},
                  {"big", "5000000000"},
                  {"neg", "-5000000000"},
                  {"huge", "100000000000000000000"},
                  {"arr", ""},
                  {"obj", ""}};
  EXPECT_EQ(list[0], want);
  EXPECT_EQ(list[1], (FlatMap{{"only", "x"}}));

  for (const char* text : {"", "[", "{\"a\":1}", "3"}) {
    FlatMapList none;
    ParseJsonArrayToMaps(text, &none);
    EXPECT_TRUE(none.empty()) << text;
  }
}

TEST(ToolsJson, ParseJsonStringArrayKeepsNonEmptyStrings) {
  TextList list = {"before"};
  ParseJsonStringArray(R"(["a","",1,null,"b",["c"]])", &list);
  EXPECT_EQ(list, (TextList{"before", "a", "b"}));
  TextList none;
  ParseJsonStringArray(R"({"a":"b"})", &none);
  ParseJsonStringArray("nonsense", &none);
  EXPECT_TRUE(none.empty());
}

TEST(ToolsJson, ParseHasMsgReply) {
  char hasmsg[16] = {};
  FlatMapList list;
  ParseHasMsgReply(R"({"hasmsg":1,"msg":[0,null,[],{},"s",{"id":"m1","ts":3000000000},
                                       {"id":"m2","ext":{"a":1}}]})",
                   hasmsg, &list);
  EXPECT_STREQ(hasmsg, "1");
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0], (FlatMap{{"id", "m1"}, {"ts", "3000000000"}}));
  EXPECT_EQ(list[1], (FlatMap{{"id", "m2"}, {"ext", ""}}));

  char untouched[16] = {};
  FlatMapList none;
  for (const char* text : {"[1]", R"({"hasmsg":"1","msg":{"a":1}})", R"({"hasmsg":5000000000})"})
    ParseHasMsgReply(text, untouched, &none);
  EXPECT_STREQ(untouched, "");
  EXPECT_TRUE(none.empty());
}

}  // namespace
