// What marks cost to hold and to draw: a text mark is counted and drawn by
// its lines, a mark's memory follows what it holds, and the marks of a
// document and of the program are bounded in total.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
// The address sanitizer's runtime (its header is not always installed).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

#include "MarkList.h"
#include "docs_fixture.h"

namespace {

using docstest::LogSince;

// Bytes the heap hands out now.
size_t HeapInUse() {
#if defined(__SANITIZE_ADDRESS__)
  return __sanitizer_get_current_allocated_bytes();
#else
  return mallinfo2().uordblks;
#endif
}

// A text mark of `lines` lines of `line` each ended by a line break, as a
// member pushes it.
FlatMap TextMark(const std::string& id, int lines, int fontSize = 1, const std::string& line = "a",
                 int top = 20) {
  std::string text;
  for (int i = 0; i < lines; ++i) text += line + "\n";
  return {{"type", "text"},
          {"id", id},
          {"left", "20"},
          {"top", std::to_string(top)},
          {"fontWeight", "200"},
          {"height", "48"},
          {"text", text},
          {"fontSize", std::to_string(fontSize)},
          {"fontFamily", "Microsoft Yahei"},
          {"stroke", "#2e86de"}};
}

FlatMap TinyLine(const std::string& id) {
  return {{"type", "line"}, {"id", id},  {"x1", "5"},         {"y1", "5"},
          {"x2", "6"},      {"y2", "5"}, {"strokeWidth", "1"}};
}

class MarkBoundsTest : public docstest::DocsTest {
 protected:
  void SetUp() override {
    DocsTest::SetUp();
    ASSERT_TRUE(LogIn());
  }
};

// "a" and a line break 5,119 times at font size 1 is 5,119 lines to lay
// out: counted as such, a page takes three of them, not eight hundred.
TEST_F(MarkBoundsTest, ATextMarkIsCountedByItsLines) {
  std::unique_ptr<MarkItem> mark = ReadMarkFromJson(TextMark("t", 5119), "member");
  ASSERT_TRUE(mark);
  // Each line its character and one more, and the empty line after the last
  // break, at the least counted cell.
  const double cell = kMarkTextLeastCountedCell;
  EXPECT_DOUBLE_EQ(MarkDrawnArea(*mark), (5119 * 2 + 1) * cell * cell);
  // A line of text at a size above the least counts at its size.
  EXPECT_DOUBLE_EQ(MarkDrawnArea(*ReadMarkFromJson(TextMark("u", 1, 31, "abc"), "m")),
                   (4 + 1) * 31.0 * 31.0);
  MarkList list;
  list.SetDocIdAndPage("d1", 1);
  int taken = 0;
  while (taken < 1000 &&
         list.AddFromJson(TextMark("t" + std::to_string(taken), 5119), "m" + std::to_string(taken)))
    ++taken;
  EXPECT_GE(taken, 1);
  EXPECT_LE(taken, int(kMarkPageAreaLimit / MarkDrawnArea(*mark)));
}

// A text mark's ink box is its lines, one cell apart, as wide as they may
// run; a band of the page draws only the lines that may reach into it, and
// shows pixel for pixel what drawing every line shows there.
TEST_F(MarkBoundsTest, ATextMarkIsDrawnOnlyWhereItsLinesMeetTheBand) {
  MarkList list;
  ASSERT_TRUE(list.AddFromJson(TextMark("tall", 5119), "member"));
  const MarkItem& tall = *list.GetMarks()[0];
  struct Case {
    double zoom;
    int bandTop;
  };
  for (const Case c :
       {Case{1.0, 0}, Case{1.0, 2000}, Case{2.0, 6000}, Case{0.5, 100}, Case{1.0, 6000}}) {
    SCOPED_TRACE(testing::Message() << "zoom " << c.zoom << ", band at " << c.bandTop);
    list.SetScale(c.zoom);
    const int cell = std::max(1, int(c.zoom));
    const RECT box = list.Bounds(tall);
    EXPECT_LE(box.bottom - box.top, 5120 * cell + 2 * (cell + 4) + 4);
    EXPECT_LE(box.right - box.left, 2 * cell + 2 * (cell + 4) + 4);
    Gdiplus::Bitmap band(640, 64);
    Gdiplus::Graphics g(&band);
    g.TranslateTransform(0, Gdiplus::REAL(-c.bandTop));
    const RECT part{0, c.bandTop, 640, c.bandTop + 64};
    const uint64_t before = MarkList::TextLinesDrawn();
    list.DrawAll(&g, &part);
    const uint64_t drawn = MarkList::TextLinesDrawn() - before;
    // The band's rows and what a line may reach beyond its cell.
    EXPECT_LE(drawn, uint64_t(64 / cell + 2 * (cell + 4) / cell + 2));
    if (c.bandTop < box.bottom) {
      EXPECT_GT(drawn, 0u);
    }
  }

  // Lines of real text, the bands cutting through them.
  MarkList text;
  ASSERT_TRUE(text.AddFromJson(TextMark("text", 12, 31, "第一章 重点 Ågÿ", 10), "member"));
  for (int bandTop : {0, 64, 128, 192, 256, 320}) {
    SCOPED_TRACE(bandTop);
    auto draw = [&](const RECT* shown) {
      auto bitmap = std::make_unique<Gdiplus::Bitmap>(640, 64);
      Gdiplus::Graphics g(bitmap.get());
      g.Clear(Gdiplus::Color(255, 255, 255, 255));
      g.TranslateTransform(0, Gdiplus::REAL(-bandTop));
      text.DrawAll(&g, shown);
      return bitmap;
    };
    const RECT part{0, bandTop, 640, bandTop + 64};
    auto all = draw(nullptr), band = draw(&part);
    int differ = 0;
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 640; ++x) {
        Gdiplus::Color a, b;
        all->GetPixel(x, y, &a);
        band->GetPixel(x, y, &b);
        differ += a.GetValue() != b.GetValue();
      }
    EXPECT_EQ(differ, 0);
  }
}

// The memory of a mark is what it holds: 2,000 small marks take under a
// kilobyte each, a text mark its text.
TEST_F(MarkBoundsTest, AMarksMemoryFollowsItsContent) {
  std::vector<std::unique_ptr<MarkItem>> marks;
  marks.reserve(2000);
  const size_t before = HeapInUse();
  for (int i = 0; i < 2000; ++i)
    marks.push_back(ReadMarkFromJson(TinyLine("demo-uid" + std::to_string(i)), "demo-viewer-1"));
  const size_t perMark = (HeapInUse() - before) / marks.size();
  EXPECT_LT(perMark, 1024u);
  EXPECT_LT(MarkHeldBytes(*marks[0]), 1024u);
  EXPECT_GE(MarkHeldBytes(*ReadMarkFromJson(TextMark("t", 5000), "m")), 10000 * sizeof(wchar_t));
  // The presenter's own mark too, once drawn.
  MarkList list;
  list.SetTool(kMarkPath);
  list.BeginStroke(1, 1);
  for (int i = 0; i < 100; ++i) list.AddPoint(i, i);
  list.FinishStroke(200, 200);
  EXPECT_LT(MarkHeldBytes(*list.GetMarks()[0]), 1024 + 102 * sizeof(MarkPoint));
}

// Pages of one document, filled with received marks page after page until
// one is refused on a page that is not full (64 pages at most); the marks
// the document took.
size_t FillDocument(std::vector<std::unique_ptr<MarkList>>* pages, const std::string& docid,
                    const std::function<FlatMap(size_t)>& mark) {
  size_t taken = 0;
  for (int page = 1; page <= 64; ++page) {
    auto list = std::make_unique<MarkList>();
    list->SetDocIdAndPage(docid.c_str(), page);
    while (list->GetMarks().size() < kMarkPageLimit &&
           list->AddFromJson(mark(taken), "member" + std::to_string(taken % 50)))
      ++taken;
    const bool full = list->GetMarks().size() == kMarkPageLimit;
    pages->push_back(std::move(list));
    if (!full) break;
  }
  return taken;
}

// Every page shown keeps its marks: a document takes received marks up to
// its bound in marks (small ones) or in memory (marks with long ids), said
// once in the log; another document still takes them, the presenter still
// draws, and a mark deleted makes room for one.
TEST_F(MarkBoundsTest, ADocumentHoldsReceivedMarksUpToItsBoundsInAll) {
  const size_t held = MarkList::ProgramMarks();
  LogSince log;
  const size_t loggedBefore = log.Count("no more received taken");
  struct Fill {
    const char* what;
    std::function<FlatMap(size_t)> mark;
    bool byBytes;
  };
  const Fill fills[] = {
      {"small marks", [](size_t n) { return TinyLine("s" + std::to_string(n)); }, false},
      // All as long, told apart at their start.
      {"long ids",
       [](size_t n) {
         char number[16];
         std::snprintf(number, sizeof number, "%06zu", n);
         return TinyLine(number + std::string(10000, 'x'));
       },
       true},
  };
  for (const Fill& f : fills) {
    SCOPED_TRACE(f.what);
    const std::string docid = std::string("doc-") + f.what;
    std::vector<std::unique_ptr<MarkList>> pages;
    const size_t taken = FillDocument(&pages, docid, f.mark);
    EXPECT_EQ(MarkList::DocumentMarks(docid), taken);
    EXPECT_LE(MarkList::DocumentBytes(docid), kMarkDocumentByteLimit);
    if (f.byBytes) {
      EXPECT_LT(taken, kMarkDocumentLimit);
      EXPECT_GT(MarkList::DocumentBytes(docid) + MarkHeldBytes(*pages[0]->GetMarks()[0]),
                kMarkDocumentByteLimit);
    } else {
      EXPECT_EQ(taken, kMarkDocumentLimit);
    }
    MarkList& last = *pages.back();
    for (size_t more = 0; more < 5; ++more)
      EXPECT_FALSE(last.AddFromJson(f.mark(taken + more), "late"));
    // Another document takes them.
    MarkList other;
    other.SetDocIdAndPage("another", 1);
    EXPECT_TRUE(other.AddFromJson(f.mark(taken + 10), "late"));
    // The presenter's own mark is held beyond the bound.
    last.SetTool(kMarkLine);
    last.BeginStroke(5, 5);
    last.FinishStroke(50, 50);
    EXPECT_EQ(MarkList::DocumentMarks(docid), taken + 1);
    // A member's mark and the presenter's deleted, one more is taken.
    pages.front()->RemoveById(pages.front()->GetMarks()[0]->markId);
    last.RemoveById(last.GetMarks().back()->markId);
    EXPECT_TRUE(last.AddFromJson(f.mark(taken + 20), "late"));
  }
  EXPECT_EQ(log.Count("no more received taken") - loggedBefore, 2u);  // once for each
  // The pages gone, so are their marks' totals.
  EXPECT_EQ(MarkList::ProgramMarks(), held);
}

// The documents together hold received marks up to the program's bound.
TEST_F(MarkBoundsTest, TheProgramHoldsReceivedMarksUpToItsBoundInAll) {
  LogSince log;
  const size_t loggedBefore = log.Count("in all: no more received taken");
  std::vector<std::unique_ptr<MarkList>> pages;
  size_t taken = MarkList::ProgramMarks();
  for (int doc = 0; doc < 10; ++doc) {
    const std::string docid = "doc" + std::to_string(doc);
    taken += FillDocument(&pages, docid,
                          [&](size_t n) { return TinyLine(docid + "-" + std::to_string(n)); });
    if (MarkList::DocumentMarks(docid) < kMarkDocumentLimit) break;
  }
  EXPECT_EQ(taken, kMarkProgramLimit);
  EXPECT_EQ(MarkList::ProgramMarks(), kMarkProgramLimit);
  MarkList fresh;
  fresh.SetDocIdAndPage("fresh", 1);
  EXPECT_FALSE(fresh.AddFromJson(TinyLine("f1"), "late"));
  EXPECT_EQ(log.Count("in all: no more received taken") - loggedBefore, 1u);
  pages.front()->RemoveById(pages.front()->GetMarks()[0]->markId);
  EXPECT_TRUE(fresh.AddFromJson(TinyLine("f2"), "late"));
}

}  // namespace
