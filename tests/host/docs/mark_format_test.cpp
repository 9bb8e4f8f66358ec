// The JSON of a mark as the service and the other clients read it: path
// texts, each kind's keys byte for byte, the reader's rules and limits, and
// what each mark operation sends to the service.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>

#include "MarkList.h"
#include "docs_fixture.h"

namespace {

using docstest::Mark;

// The first point becomes M and the last one L; those between are taken in pairs, as control point
// and end point of a Q. A control point left without a partner is written twice: five points leave
// three between the ends, so the third gives "Q 7 8 7 8". Two points have none between and give no
// Q. Each number is followed by a space, the last one too, and the comparison counts it.
TEST(MarkFormat, PathTextRepeatsALoneControlPoint) {
  struct Case {
    std::vector<MarkPoint> points;
    const wchar_t* text;
  };
  const Case cases[] = {
      {{{10, 20}, {30, 40}, {50, 60}, {70, 80}}, L"M 10 20 Q 30 40 50 60 L 70 80 "},
      {{{1, 2}, {3, 4}, {5, 6}}, L"M 1 2 Q 3 4 3 4 L 5 6 "},
      {{{1, 2}, {5, 6}}, L"M 1 2 L 5 6 "},
      {{{1, 2}, {3, 4}, {5, 6}, {7, 8}, {9, 10}}, L"M 1 2 Q 3 4 5 6 Q 7 8 7 8 L 9 10 "},
  };
  for (const Case& c : cases) EXPECT_EQ(CQNDocViewMgr::BuildPathData(c.points), c.text);
  EXPECT_EQ(IntToString(-7), "-7");
  EXPECT_EQ(LongToString(123456), "123456");
}

TEST(MarkFormat, EachKindByteForByte) {
  auto path = Mark(kMarkPath, {{10, 20}, {30, 40}, {50, 60}, {70, 80}}, "p1");
  EXPECT_EQ(BuildMarkJson(*path),
            "{\"fill\":\"\",\"from\":\"draw\",\"height\":\"60\",\"id\":\"p1\",\"left\":\"10\","
            "\"path\":\"M 10 20 Q 30 40 50 60 L 70 80 \",\"stroke\":\"#fb3838\",\"strokeWidth\":"
            "\"6\",\"top\":\"20\",\"type\":\"path\",\"width\":\"60\"}");

  // Drawn either way, a rectangle sends the same box.
  auto down = Mark(kMarkRect, {{10, 20}, {30, 22}, {50, 60}}, "r1");
  // The corners come in the opposite order and without the middle point, yet the text must be the
  // same: left is the smaller x, 10, and width the distance 50 - 10 = 40. Points between the first
  // and the last do not change the box.
  auto up = Mark(kMarkRect, {{50, 60}, {10, 20}}, "r1");
  const std::string rect =
      "{\"fill\":\"\",\"from\":\"draw\",\"height\":\"40\",\"id\":\"r1\",\"left\":\"10\","
      "\"stroke\":\"#fb3838\",\"strokeWidth\":\"6\",\"top\":\"20\",\"type\":\"rect\",\"width\":"
      "\"40\"}";
  EXPECT_EQ(BuildMarkJson(*down), rect);
  EXPECT_EQ(BuildMarkJson(*up), rect);

  // The first point is the centre and the last lies on the rim. The offsets 3 and 4 give a radius
  // of 5, so left and top are 100 - 5 = 95.
  auto circle = Mark(kMarkCircle, {{100, 100}, {103, 104}}, "c1");
  EXPECT_EQ(BuildMarkJson(*circle),
            "{\"fill\":\"\",\"from\":\"draw\",\"id\":\"c1\",\"left\":\"95\",\"radius\":\"5\","
            "\"stroke\":\"#fb3838\",\"strokeWidth\":\"6\",\"top\":\"95\",\"type\":\"circle\"}");

  // Just the two ends are sent; the middle point (9, 9) must not show up in x1 to y2.
  auto line = Mark(kMarkLine, {{1, 2}, {9, 9}, {3, 4}}, "l1");
  line->color = Gdiplus::Color::MakeARGB(255, 0, 0x80, 0xff);
  line->penWidth = 2;
  EXPECT_EQ(BuildMarkJson(*line),
            "{\"fill\":\"\",\"from\":\"draw\",\"id\":\"l1\",\"stroke\":\"#0080ff\",\"strokeWidth\":"
            "\"2\",\"type\":\"line\",\"x1\":\"1\",\"x2\":\"3\",\"y1\":\"2\",\"y2\":\"4\"}");

  // A text sends its height, 68 - 20 = 48, but no width. Its textColor fills both fill and stroke,
  // and the line break \r\n goes out as a single \n.
  auto text = Mark(kMarkText, {{10, 20}, {210, 68}}, "t1");
  text->markText = L"a\r\nb";
  text->textColor = RGB(1, 2, 3);
  text->fontSize = 13;
  text->fontFamily = "Microsoft Yahei";
  EXPECT_EQ(BuildMarkJson(*text),
            "{\"fill\":\"#010203\",\"fontFamily\":\"Microsoft Yahei\",\"fontSize\":\"13\","
            "\"fontWeight\":\"200\",\"from\":\"draw\",\"height\":\"48\",\"id\":\"t1\",\"left\":"
            "\"10\",\"stroke\":\"#010203\",\"strokeWidth\":\"1\",\"text\":\"a\\nb\",\"top\":\"20\","
            "\"type\":\"text\"}");

  // Kinds that are not sent, and marks without the points they need.
  EXPECT_EQ(BuildMarkJson(*Mark(7, {{1, 1}, {2, 2}})), "");
  EXPECT_EQ(BuildMarkJson(*Mark(kMarkPath, {})), "");
  EXPECT_EQ(BuildMarkJson(*Mark(kMarkLine, {{1, 1}})), "");
}

TEST(MarkFormat, ALongStrokeIsWrittenWhole) {
  // The 4998 points between the ends pair up evenly, so no control point is repeated and the count
  // read back can equal the count written. An odd number between them would add a repeated point
  // to the text.
  auto stroke = Mark(kMarkPath, {});
  for (int i = 0; i < 5000; ++i) stroke->points.push_back({i, 1000 + i % 7});
  const std::string json = BuildMarkJson(*stroke);
  EXPECT_GT(json.size(), 50000u);
  FlatMap back;
  ParseJsonToMap(json.c_str(), &back);
  EXPECT_EQ(MarkList::ParsePathData(back["path"]).size(), 5000u);
}

// The second argument comes back as the mark's origin. A null result means that the map gave no
// mark, so tests check the pointer before they use it.
std::unique_ptr<MarkItem> Read(const FlatMap& map) { return ReadMarkFromJson(map, "peer"); }

TEST(MarkFormat, ReaderRules) {
  auto circle = Read({{"type", "circle"},
                      {"radius", "5"},
                      {"top", "95"},
                      {"left", "95"},
                      {"stroke", "#FB3838"},
                      {"strokeWidth", "4"},
                      {"id", "c1"}});
  ASSERT_TRUE(circle);
  // The centre is left + radius and top + radius, 95 + 5 = 100 each. The rim point is put straight
  // above it, at y = 100 - 5, because the JSON does not say where the drawing ended.
  EXPECT_EQ(circle->points, (std::vector<MarkPoint>{{100, 100}, {100, 95}}));
  EXPECT_EQ(circle->color, Gdiplus::Color::MakeARGB(255, 251, 56, 56));
  EXPECT_EQ(circle->penWidth, 4);
  EXPECT_EQ(circle->markId, "c1");
  EXPECT_EQ(circle->origin, "peer");

  // What a rectangle drawn upwards sent reads back from its upper left.
  auto rect = Read({{"type", "rect"},
                    {"width", "40"},
                    {"height", "40"},
                    {"top", "20"},
                    {"left", "10"},
                    {"stroke", "#0080ff"}});
  ASSERT_TRUE(rect);
  EXPECT_EQ(rect->points, (std::vector<MarkPoint>{{10, 20}, {50, 60}}));
  EXPECT_EQ(rect->color, Gdiplus::Color::MakeARGB(255, 0, 0x80, 0xff));

  // Numbers are read as far as they go: a leading space is skipped, "-3x" gives -3, and "abc"
  // gives 0 instead of refusing the mark.
  auto line = Read({{"type", "line"}, {"x1", " 7"}, {"y1", "-3x"}, {"x2", "abc"}, {"y2", "12"}});
  ASSERT_TRUE(line);
  EXPECT_EQ(line->points, (std::vector<MarkPoint>{{7, -3}, {0, 12}}));
  // A colour that cannot be read is the presenter's default red.
  EXPECT_EQ(line->color, Gdiplus::Color::MakeARGB(255, 251, 56, 56));
  EXPECT_EQ(Read({{"type", "line"}, {"stroke", "red"}})->color,
            Gdiplus::Color::MakeARGB(255, 251, 56, 56));

  // No fill is given here, so the text colour has to come from stroke. The box ends at y = 6 + 30
  // = 36.
  auto text = Read({{"type", "text"},
                    {"text", "板书\nb"},
                    {"fontSize", "20"},
                    {"fontFamily", "Microsoft Yahei"},
                    {"stroke", "#010203"},
                    {"left", "5"},
                    {"top", "6"},
                    {"fontWeight", "100"},
                    {"height", "30"},
                    {"strokeWidth", "9"}});
  ASSERT_TRUE(text);
  EXPECT_EQ(text->markText, L"板书\nb");
  EXPECT_EQ(text->textColor, RGB(1, 2, 3));
  EXPECT_EQ(text->fontSize, 20);
  EXPECT_EQ(text->fontFamily, "Microsoft Yahei");
  EXPECT_EQ(text->points, (std::vector<MarkPoint>{{5, 6}, {105, 36}}));

  // The text breaks off after the x of its last point; that lone 7 is used for y as well.
  auto path = Read({{"type", "path"}, {"path", "M 1 2 Q 3 4 5 6 L 7"}});
  ASSERT_TRUE(path);
  EXPECT_EQ(path->points, (std::vector<MarkPoint>{{1, 2}, {3, 4}, {5, 6}, {7, 7}}));

  // Nothing is added for another type or a pen path without points.
  EXPECT_FALSE(Read({{"type", "star"}}));
  EXPECT_FALSE(Read({{"type", "path"}, {"path", "M L "}}));
  EXPECT_FALSE(Read({}));
}

TEST(MarkFormat, ReceivedValuesAreHeldToTheirLimits) {
  struct Case {
    FlatMap map;
    std::vector<MarkPoint> points;
    int penWidth;
    int fontSize;
  };
  const std::string huge = std::to_string(INT_MAX), tiny = std::to_string(INT_MIN);
  // Sums are formed from the values as read and held to ±100000 afterwards. For the rectangle, top
  // + height is INT_MAX + INT_MIN = -1, which stays -1; limiting each value first would give
  // another result. Its left + width passes the int range and must end at 100000, not wrap. The
  // circle's centre y is -1 in the same way, and its rim y, INT_MIN, becomes -100000. Pen widths
  // are held to 1..64 and font sizes to 1..512.
  const Case cases[] = {
      {{{"type", "line"},
        {"x1", "99999999999"},
        {"y1", tiny},
        {"x2", "-5"},
        {"y2", "5"},
        {"strokeWidth", "0"}},
       {{100000, -100000}, {-5, 5}},
       1,
       0},
      {{{"type", "rect"},
        {"left", huge},
        {"top", huge},
        {"width", huge},
        {"height", tiny},
        {"strokeWidth", "999"}},
       {{100000, 100000}, {100000, -1}},
       64,
       0},
      {{{"type", "circle"}, {"left", huge}, {"top", tiny}, {"radius", huge}},
       {{100000, -1}, {100000, -100000}},
       1,
       0},
      {{{"type", "text"}, {"left", "1"}, {"top", "1"}, {"fontSize", "0"}}, {{1, 1}, {1, 1}}, 0, 1},
      {{{"type", "text"}, {"fontSize", "100000"}}, {{0, 0}, {0, 0}}, 0, 512},
  };
  for (const Case& c : cases) {
    auto mark = Read(c.map);
    ASSERT_TRUE(mark);
    EXPECT_EQ(mark->points, c.points) << c.map.at("type");
    EXPECT_EQ(mark->penWidth, c.penWidth) << c.map.at("type");
    EXPECT_EQ(mark->fontSize, c.fontSize) << c.map.at("type");
  }
  // The points are (0, 1), (1, 1) and so on up to (11999, 1), so the x of a point tells its place
  // in the path.
  std::string longPath = "M";
  for (int i = 0; i < 12000; ++i) longPath += " " + std::to_string(i) + " 1";
  EXPECT_EQ(MarkList::ParsePathData(longPath).size(), kMarkPathPointLimit);
  // A received path is thinned to what a screen can show, its ends kept.
  const std::vector<MarkPoint> thin = Read({{"type", "path"}, {"path", longPath}})->points;
  EXPECT_LE(thin.size(), kMarkPathShownPoints);
  // The lower bound catches thinning that drops far more points than the limit asks for.
  EXPECT_GT(thin.size(), kMarkPathShownPoints / 2);
  EXPECT_EQ(thin.front(), (MarkPoint{0, 1}));
  // The end kept is that of the parsed points: parsing stops at its limit, after x = 9999, before
  // the path is thinned. The points from 10000 on are gone by then.
  EXPECT_EQ(thin.back(), (MarkPoint{9999, 1}));
  // Far-apart points still give a radius (summed in 64 bits).
  auto wide = Mark(kMarkCircle, {{-100000, -100000}, {100000, 100000}});
  FlatMap back;
  ParseJsonToMap(BuildMarkJson(*wide).c_str(), &back);
  // 200000² + 200000² is 80,000,000,000, beyond 32 bits. Its root is about 282842.7, and the
  // fraction is cut off.
  EXPECT_EQ(back["radius"], "282842");
}

TEST(MarkFormat, ThinningKeepsTheEndsAndTheShape) {
  std::vector<MarkPoint> stroke;  // a dense stroke, each point twice
  // The result is 6000 points, 3000 of them distinct. x grows by 3 each time, so equal points
  // stand only side by side.
  for (int i = 0; i < 3000; ++i) stroke.insert(stroke.end(), 2, MarkPoint{i * 3, (i % 50) * 3});
  struct Case {
    const char* what;
    std::vector<MarkPoint> points;
    size_t limit;
    size_t at_most, at_least;
  };
  // The first case keeps its repeated point, since three points already fit. In the second,
  // dropping repeats brings 6000 down to exactly 3000 and nothing more may go. In the third, every
  // second point would still leave 1500, over 1024, while every third leaves about 1000.
  const Case cases[] = {
      {"within the limit: unchanged", {{0, 0}, {0, 0}, {1, 1}}, 3, 3, 3},
      {"repeats dropped first", stroke, 3000, 3000, 3000},
      {"then every n-th point", stroke, 1024, 1024, 700},
      {"the least: the ends", stroke, 2, 2, 2},
  };
  for (const Case& c : cases) {
    const std::vector<MarkPoint> thin = ThinMarkPath(c.points, c.limit);
    EXPECT_LE(thin.size(), c.at_most) << c.what;
    EXPECT_GE(thin.size(), c.at_least) << c.what;
    EXPECT_EQ(thin.front(), c.points.front()) << c.what;
    EXPECT_EQ(thin.back(), c.points.back()) << c.what;
    // Every point kept is one of the stroke's, in its order.
    auto from = c.points.begin();
    for (const MarkPoint& p : thin) {
      // Each search goes on from the last match, so a point out of order is not found in what
      // remains. After one miss the search stands at the end and the later points fail too.
      from = std::find(from, c.points.end(), p);
      EXPECT_NE(from, c.points.end()) << c.what;
    }
  }
}

// What each operation sends, as the service receives it.
class MarkSendTest : public docstest::DocsTest {
 protected:
  void SetUp() override {
    DocsTest::SetUp();
    ASSERT_TRUE(LogIn());
  }
  // The next stroke request (they are sent one thread each, so one at a time).
  testsupport::RecordedRequest Next(const std::function<void()>& send) {
    // Counted before the send, so that the wait is for one request more than had already arrived.
    const size_t before = svc_.requestsTo(testsupport::LbPath("wb/stroke")).size();
    send();
    EXPECT_TRUE(svc_.waitForRequests(before + 1));
    auto all = svc_.requestsTo(testsupport::LbPath("wb/stroke"));
    return all.empty() ? testsupport::RecordedRequest() : all.back();
  }
  static std::string Param(const testsupport::RecordedRequest& r, const char* name) {
    auto it = r.params.find(name);
    return it == r.params.end() ? "<none>" : it->second;
  }
};

TEST_F(MarkSendTest, OperationsAsTheServiceReceivesThem) {
  auto line = Mark(kMarkLine, {{1, 2}, {3, 4}}, "u1-line");
  auto add = Next([&] { SendMarkDrawInfo("d1", 2, line.get(), kMarkAdd); });
  EXPECT_EQ(Param(add, "docid"), "d1");
  EXPECT_EQ(Param(add, "pagenum"), "2");
  EXPECT_EQ(Param(add, "skid"), "u1-line");
  EXPECT_EQ(Param(add, "sktype"), "1");
  EXPECT_EQ(Param(add, "skdata"), BuildMarkJson(*line));
  EXPECT_EQ(Param(add, "ss"), "S1");

  // A delete names its mark by skid alone and carries no skdata.
  auto del = Next([&] { SendMarkDrawInfo("d1", 2, line.get(), kMarkDelete); });
  EXPECT_EQ(Param(del, "skid"), "u1-line");
  EXPECT_EQ(Param(del, "sktype"), "3");
  EXPECT_EQ(Param(del, "skdata"), "<none>");

  // Clearing a page needs no mark, so null is valid here, and skid is sent as "0".
  auto clear = Next([&] { SendMarkDrawInfo("d1", 2, nullptr, kMarkClearPage); });
  EXPECT_EQ(Param(clear, "skid"), "0");
  EXPECT_EQ(Param(clear, "sktype"), "0");
  EXPECT_EQ(Param(clear, "skdata"), "<none>");

  // A kind that is not sent, and a delete without a mark, send nothing: the
  // next request to arrive is the clear after them.
  auto odd = Mark(7, {{1, 1}, {2, 2}});
  auto after = Next([&] {
    SendMarkDrawInfo("d1", 2, odd.get(), kMarkAdd);
    SendMarkDrawInfo("d1", 2, nullptr, kMarkDelete);
    SendMarkDrawInfo("d1", 2, nullptr, kMarkAdd);
    SendMarkDrawInfo("d9", 5, nullptr, kMarkClearPage);
  });
  EXPECT_EQ(Param(after, "docid"), "d9");
  // The add, the delete and the two clears make four. A request from one of the three calls that
  // should send nothing would raise the count.
  EXPECT_EQ(svc_.requestsTo(testsupport::LbPath("wb/stroke")).size(), 4u);
}

TEST_F(MarkSendTest, FormCharactersArriveIntact) {
  auto text = Mark(kMarkText, {{0, 0}, {200, 48}}, "u1-text");
  // Each of these characters means something in a form body. Unescaped, the & would end skdata and
  // start a second sktype of 0, the value of a page clear; %20 and + would both turn into spaces.
  text->markText = L"a&sktype=0%20+b";
  auto sent = Next([&] { SendMarkDrawInfo("d1", 1, text.get(), kMarkAdd); });
  EXPECT_EQ(Param(sent, "sktype"), "1");
  FlatMap got;
  ParseJsonToMap(Param(sent, "skdata").c_str(), &got);
  EXPECT_EQ(got["text"], "a&sktype=0%20+b");

  // A mark of any size is sent whole: a 5,000-point stroke arrives intact.
  auto stroke = Mark(kMarkPath, {}, "u1-long");
  for (int i = 0; i < 5000; ++i) stroke->points.push_back({i % 1500, i / 3});
  auto longer = Next([&] { SendMarkDrawInfo("d1", 1, stroke.get(), kMarkAdd); });
  EXPECT_GT(Param(longer, "skdata").size(), 40000u);  // far past the old 8 KB
  // Comparing the whole text also catches a change in the middle, which the size alone would not
  // show.
  EXPECT_EQ(Param(longer, "skdata"), BuildMarkJson(*stroke));
}

}  // namespace
