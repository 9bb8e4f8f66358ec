// JSON text to flat maps and back.
#include <gtest/gtest.h>
#include <json/json.h>

#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>

#include "ToolsFunction.h"

namespace {

// Takes the map by value, so a test can hand in entries that exist before the parse and get the
// merged map back.
FlatMap Parsed(const char* text, FlatMap map = {}) {
  ParseJsonToMap(text, &map);
  return map;
}

TEST(ToolsJson, ParseJsonToMapFlattensByKind) {
  // Members of nested objects move up into the one map, and the object's own name stays with empty
  // text. Whole numbers print as digits up to the unsigned 32-bit range: 3000000000 stays as it
  // is, while 5000000000 is treated as a real and gains six decimals. Null and arrays become the
  // writer's text with a newline at the end.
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
  // Comparing whole maps also proves what is absent: the empty object "e" leaves no entry.
  EXPECT_EQ(map, want);
}

TEST(ToolsJson, ParseJsonToMapOuterMemberWinsThenFirstMet) {
  // All members of one level are entered before any nested object is opened, and an existing entry
  // is not replaced. In the fourth case "k" is therefore taken from z, one level down, and not
  // from a.b, two levels down.
  struct Case {
    const char* text;
    const char* k;
  } cases[] = {
      {R"({"k":"1","o":{"k":"2"}})", "1"},        // outer, visited first
      {R"({"o":{"k":"2"},"z":{"k":"3"}})", "2"},  // the earlier nested object
      // An outer member is never shadowed by a nested one met before it.
      {R"({"a":{"k":"nested"},"k":"outer"})", "outer"},
      {R"({"a":{"b":{"k":"deep"}},"z":{"k":"shallow"}})", "shallow"},
      {R"({"k":{"k":"inner"}})", ""},  // the object's own name is the outer member
  };
  for (const Case& c : cases) EXPECT_EQ(Parsed(c.text)["k"], c.k) << c.text;
  // A pushed message's content cannot name its sender.
  FlatMap push = Parsed(R"({"src":"viewer","content":{"content":"x","src":"1000"}})");
  EXPECT_EQ(push["src"], "viewer");
  // "content" is an outer member whose value is an object, so its empty text takes the name first
  // and the nested "x" is dropped.
  EXPECT_EQ(push["content"], "");

  // Entries already in the map win over the parsed ones, so reusing a map for a second reply would
  // keep old values.
  FlatMap kept = Parsed(R"({"x":"new","y":"2"})", {{"x", "old"}});
  EXPECT_EQ(kept["x"], "old");
  EXPECT_EQ(kept["y"], "2");
}

TEST(ToolsJson, ParseJsonToMapLeavesTheMapOnBadInput) {
  // Valid JSON whose root is not an object is treated like broken text. `{"a":}` fails partway and
  // still adds nothing.
  for (const char* text : {"", "{", "[1,2]", "null", "\"s\"", "{\"a\":}"}) {
    FlatMap map = Parsed(text, {{"keep", "1"}});
    EXPECT_EQ(map, (FlatMap{{"keep", "1"}})) << text;
  }
  FlatMap map = Parsed("// reply\n{\"a\":\"1\" /* note */}");
  EXPECT_EQ(map["a"], "1");
  // Either argument may be null; these two calls only have to return.
  ParseJsonToMap(nullptr, &map);
  ParseJsonToMap("{}", nullptr);
  // A long array keeps one element per line.
  std::string styled = Parsed(R"({"a":["aaaaaaaaaaaaaaaaaaaa","bbbbbbbbbbbbbbbbbbbb",
                                      "cccccccccccccccccccc","dddddddddddddddddddd"]})")["a"];
  // Four quoted strings of 22 characters are too long for the one-line form "[ 1, 2 ]", so each
  // gets its own line with an indent of three spaces.
  EXPECT_EQ(styled,
            "[\n   \"aaaaaaaaaaaaaaaaaaaa\",\n   \"bbbbbbbbbbbbbbbbbbbb\",\n"
            "   \"cccccccccccccccccccc\",\n   \"dddddddddddddddddddd\"\n]\n");
}

// Random arrays (nested containers, strings with escapes and UTF-8, numbers
// of every kind, lengths around the one-line limits) come out of the flat map
// exactly as jsoncpp's styled writer writes them.
TEST(ToolsJson, ArraysReadTheWayTheStyledWriterWritesThem) {
  // The fixed seed produces the same documents on every run, so a failing round can be repeated.
  std::mt19937 rng(20261214);
  // Returns 0 to n - 1; n must be above 0.
  auto pick = [&](int n) { return int(rng() % unsigned(n)); };
  const char* pieces[] = {"a",    "Z",    " ",    "/",  "\"", "\\", "\n", "\t", "\b", "\f", "\r",
                          "\x01", "\x1f", "\x7f", "中", "😀",  "é",  "{",  "]",  ":",  ","};
  std::function<Json::Value(int)> make = [&](int depth) -> Json::Value {
    // Below depth 2 only the six scalar kinds can be picked, which ends the recursion. The outer
    // array's elements start at depth 1, so containers nest at most two levels inside it.
    switch (depth > 2 ? pick(6) : pick(9)) {
      case 0:
        return Json::Value(pick(2000) - 1000);
      case 1:
        // A 32-bit random value times 4096, less 2^40, gives signed numbers of both signs that
        // mostly lie outside the 32-bit range.
        return Json::Value(Json::Int64(rng()) * 4096 - (Json::Int64(1) << 40));
      case 2:
        // Values from 3000000000 to 3000000999 are above the largest int but still fit 32 unsigned
        // bits.
        return Json::Value(Json::UInt64(3000000000u) + rng() % 1000);
      case 3: {
        double reals[] = {1.5, -0.0, 5.0, 0.1, 1e-7, 1e20, 123456.789, -2.5e-300, 3.0e15};
        return Json::Value(reals[pick(9)] * (pick(2) ? 1 : -1));
      }
      case 4: {
        std::string text;
        for (int n = pick(12); n > 0; --n) text += pieces[pick(21)];
        return Json::Value(text);
      }
      case 5:
        return pick(2) ? Json::Value(pick(2) == 1) : Json::Value();
      case 6:
      case 7: {
        Json::Value a(Json::arrayValue);
        // Two times in three an array gets 0 to 7 elements, otherwise 0 to 29, so both short and
        // long forms occur.
        for (int n = pick(3) ? pick(8) : pick(30); n > 0; --n) a.append(make(depth + 1));
        return a;
      }
      default: {
        Json::Value o(Json::objectValue);
        // The "k" suffix keeps names readable as members of their own; a piece picked twice
        // overwrites the earlier member, so an object may end up with fewer than n.
        for (int n = pick(5); n > 0; --n) o[std::string(pieces[pick(21)]) + "k"] = make(depth + 1);
        return o;
      }
    }
  };
  Json::StreamWriterBuilder styled;
  // These settings have to match the text ParseJsonToMap produces: three spaces, no comments, and
  // UTF-8 left unescaped. The compact builder only makes the input.
  styled["indentation"] = "   ";
  styled["commentStyle"] = "None";
  styled["emitUTF8"] = true;
  Json::StreamWriterBuilder compact;
  compact["indentation"] = "";
  compact["emitUTF8"] = true;
  for (int round = 0; round < 400; ++round) {
    Json::Value array(Json::arrayValue);
    // Three rounds in four use 0 to 9 elements, the rest 20 to 29.
    for (int n = pick(4) ? pick(10) : 20 + pick(10); n > 0; --n) array.append(make(1));
    Json::Value root(Json::objectValue);
    root["a"] = array;
    std::string text = Json::writeString(compact, root);
    // The writer's view of the value as the reader gives it back.
    Json::Value reread;
    std::string errors;
    std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
    ASSERT_TRUE(reader->parse(text.data(), text.data() + text.size(), &reread, &errors)) << text;
    // writeString adds no newline after the value, while the flat map's array text ends with one,
    // so it is appended here.
    ASSERT_EQ(Parsed(text.c_str())["a"], Json::writeString(styled, reread["a"]) + "\n") << text;
  }
}

TEST(ToolsJson, GetJsonMapValueCopiesWithinTheBuffer) {
  FlatMap map = {{"a", "value"}, {"e", ""}};
  char out[8] = "zzzzzzz";
  GetJsonMapValue(map, "e", out, sizeof(out));
  EXPECT_STREQ(out, "zzzzzzz");  // empty value: buffer as it was
  GetJsonMapValue(map, "missing", out, sizeof(out));
  // Looking up a missing name adds it to the map with empty text, so the call changes the map it
  // is given.
  EXPECT_EQ(map.count("missing"), 1u);
  GetJsonMapValue(map, "a", out, sizeof(out));
  EXPECT_STREQ(out, "value");

  map["long"] = "12345678";  // 9 bytes with the NUL
  char small[8] = {};
  GetJsonMapValue(map, "long", small, sizeof(small));
  // Text that does not fit is refused whole; no shortened value is written.
  EXPECT_STREQ(small, "");

  // An empty map is left alone: here the lookup that would add "a" does not take place.
  FlatMap empty;
  GetJsonMapValue(empty, "a", out, sizeof(out));
  EXPECT_TRUE(empty.empty());
}

TEST(ToolsJson, BuildJsonObjectAndArrayExactBytes) {
  char out[64] = {};
  FlatMap map = {{"b", "2"}, {"a", "1"}};
  // The members come out in key order, not in the order they were listed.
  BuildJsonObject(&map, out, sizeof(out));
  EXPECT_STREQ(out, R"({"a":"1","b":"2"})");

  char arr[64] = {};
  // Each object is followed by a newline, and the comma opens the next line. Callers that compare
  // or sign the text depend on these exact bytes.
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
  // Nothing was written, not even a NUL, so the comparison passes the length instead of reading
  // `tight` as a C string.
  EXPECT_EQ(std::string(tight, sizeof(tight)), std::string(17, 'x'));
  char tightArr[10] = {};
  BuildJsonArray(&list, tightArr, sizeof(tightArr));
  EXPECT_STREQ(tightArr, "");

  FlatMap none;
  FlatMapList noList;
  // No entries, a null map and an empty list write nothing, not "{}" or "[]", so `out` still holds
  // the result of the first call.
  BuildJsonObject(&none, out, sizeof(out));
  BuildJsonObject(nullptr, out, sizeof(out));
  BuildJsonArray(&noList, arr, sizeof(arr));
  EXPECT_STREQ(out, R"({"a":"1","b":"2"})");
}

TEST(ToolsJson, ParseJsonArrayToMapsReadsEveryKindWithoutThrowing) {
  FlatMapList list;
  // Elements that are not objects are skipped, which leaves two maps out of six elements.
  ParseJsonArrayToMaps(R"([{"id":"3","n":4,"t":true,"f":false,"z":null,"r":-2.7,
                           "u":3000000000,"big":5000000000,"neg":-5000000000,"huge":1e20,
                           "arr":[1],"obj":{"k":1}},
                          7,"text",null,[1],{"only":"x"}])",
                       &list);
  ASSERT_EQ(list.size(), 2u);
  // The rules differ from ParseJsonToMap: null becomes "0", reals lose their fraction toward zero
  // (-2.7 gives "-2"), large numbers print all their digits, and arrays or objects become empty
  // text without moving their members up.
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

// One parse gives what the member's text, read again, gives.
TEST(ToolsJson, ParseJsonMemberArrayToMapsMatchesReadingTheMemberTextAgain) {
  const char* const replies[] = {
      R"({"code":0,"data":[{"id":"m1","left":"12.5","w":3},7,{"id":"m2","n":1e20}]})",
      R"({"data":"[{\"id\":\"s1\",\"top\":4}]"})",                  // text holding the array
      R"({"a":{"data":[{"id":"nested"}]},"data":[{"id":"top"}]})",  // the outer one wins
      R"({"data":{"x":[{"id":"inner"}]}})",                         // an object: empty text
      R"({"data":{},"z":{"data":[{"id":"after"}]}})",               // an empty object is skipped
      R"({"data":5})",
      R"({"data":null})",
      R"({"data":""})",
      R"({"other":[{"id":"x"}]})",
      R"([{"data":[{"id":"x"}]}])",
      "{",
      "",
  };
  for (const char* reply : replies) {
    FlatMap map;
    ParseJsonToMap(reply, &map);
    FlatMapList twice, once;
    auto data = map.find("data");
    // The reference result takes two steps: flatten the reply, then parse the text stored under
    // "data". The single call has to agree with it, including where the member is missing and both
    // lists stay empty.
    if (data != map.end()) ParseJsonArrayToMaps(data->second.c_str(), &twice);
    ParseJsonMemberArrayToMaps(reply, "data", &once);
    EXPECT_EQ(once, twice) << reply;
  }
  // The loop would also pass if both ways returned nothing, so the first reply is checked against
  // written-out values too.
  FlatMapList marks;
  ParseJsonMemberArrayToMaps(replies[0], "data", &marks);
  ASSERT_EQ(marks.size(), 2u);
  EXPECT_EQ(marks[0], (FlatMap{{"id", "m1"}, {"left", "12.5"}, {"w", "3"}}));
}

TEST(ToolsJson, ParseJsonStringArrayKeepsNonEmptyStrings) {
  TextList list = {"before"};
  // Strings are appended after what the list already holds; the empty string, the number, the null
  // and the nested array are dropped.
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
  // From "msg" only objects with members are kept, so {} is skipped along with the scalars and the
  // empty array. The numeric flag is stored as text.
  ParseHasMsgReply(R"({"hasmsg":1,"msg":[0,null,[],{},"s",{"id":"m1","ts":3000000000},
                                       {"id":"m2","ext":{"a":1}}]})",
                   hasmsg, &list);
  EXPECT_STREQ(hasmsg, "1");
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0], (FlatMap{{"id", "m1"}, {"ts", "3000000000"}}));
  EXPECT_EQ(list[1], (FlatMap{{"id", "m2"}, {"ext", ""}}));

  char untouched[16] = {};
  FlatMapList none;
  // A flag given as a string, or one too large for 32 bits, leaves the buffer as it was, and so
  // does a root that is not an object. A "msg" that is not an array adds nothing.
  for (const char* text : {"[1]", R"({"hasmsg":"1","msg":{"a":1}})", R"({"hasmsg":5000000000})"})
    ParseHasMsgReply(text, untouched, &none);
  EXPECT_STREQ(untouched, "");
  EXPECT_TRUE(none.empty());
}

}  // namespace
