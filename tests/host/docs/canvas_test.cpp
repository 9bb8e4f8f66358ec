// The marks model and the canvas: points stored unscaled, the eraser's hit
// tests, what pushed marks may do to a stroke being drawn, and the canvas in
// a window with injected input (cursors, text box, strokes), drawn over a
// page picture.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "../chatpanel/picture_fixtures.h"
#include "CanvasStatic.h"
#include "DocListImageStatics.h"
#include "PagePictures.h"
#include "PathFunctions.h"
#include "docs_fixture.h"
#include "winbase/paths.h"
#include "winui/controls.h"
#include "winui/layer.h"

namespace {

using docstest::LogSince;
using docstest::Mark;

// The queued messages handled, the page pictures asked for meanwhile decoded
// (on their workers), and the paints they ask for handled.
void Settle() {
  test::RunUntilIdle();
  PagePictures::Get().WaitIdle();
  test::RunUntilIdle();
}

std::vector<std::string> IdsOf(const MarkList& list) {
  std::vector<std::string> ids;
  for (const MarkItem* m : list.GetMarks()) ids.push_back(m->markId);
  return ids;
}

class MarkListTest : public docstest::DocsTest {
 protected:
  void SetUp() override {
    DocsTest::SetUp();
    ASSERT_TRUE(LogIn());
  }
};

TEST_F(MarkListTest, PointsAreStoredUnscaled) {
  MarkList list;
  list.SetScale(2.0);
  list.SetTool(kMarkPath);
  list.BeginStroke(100, 50);
  list.AddPoint(101, 51);
  list.FinishStroke(7, 3);
  ASSERT_EQ(list.GetMarks().size(), 1u);
  EXPECT_EQ(list.GetMarks()[0]->points, (std::vector<MarkPoint>{{50, 25}, {50, 25}, {3, 1}}));
  EXPECT_EQ(list.Current(), nullptr);
  // A zoom that is no zoom is refused; far-off points stay in bounds.
  list.SetScale(0);
  list.SetScale(-1);
  EXPECT_EQ(list.Scale(), 2.0);
  list.SetScale(0.0001);
  list.BeginStroke(INT_MAX, INT_MIN);
  EXPECT_EQ(list.Current()->points[0], (MarkPoint{100000, -100000}));
}

TEST_F(MarkListTest, EraserHitsTheFirstMarkUnderThePoint) {
  struct Case {
    const char* what;
    int x, y;
    std::vector<std::string> left;
  };
  const Case cases[] = {
      {"pen segment box", 30, 13, {"line", "circle", "rectA", "rectB"}},
      {"pen: beside no segment", 30, 30, {"pen", "line", "circle", "rectA", "rectB"}},
      {"8 px beside a line end", 208, 100, {"pen", "circle", "rectA", "rectB"}},
      {"line box right edge", 210, 100, {"pen", "line", "circle", "rectA", "rectB"}},
      {"line box bottom edge", 150, 110, {"pen", "line", "circle", "rectA", "rectB"}},
      {"inside a circle far from its rim", 310, 310, {"pen", "line", "rectA", "rectB"}},
      {"on the rim", 300, 350, {"pen", "line", "rectA", "rectB"}},
      {"just outside the circle", 300, 351, {"pen", "line", "circle", "rectA", "rectB"}},
      {"two rectangles overlap", 520, 520, {"pen", "line", "circle", "rectB"}},
  };
  for (const Case& c : cases) {
    MarkList list;
    list.SetDocIdAndPage("d1", 1);
    list.Add(Mark(kMarkPath, {{10, 10}, {50, 10}, {50, 50}}, "pen").release());
    list.Add(Mark(kMarkLine, {{100, 100}, {200, 100}}, "line").release());
    list.Add(Mark(kMarkCircle, {{300, 300}, {300, 350}}, "circle").release());
    list.Add(Mark(kMarkRect, {{500, 500}, {540, 540}}, "rectA").release());
    list.Add(Mark(kMarkRect, {{510, 510}, {560, 560}}, "rectB").release());
    EXPECT_EQ(list.EraseAtPoint(c.x, c.y), c.left.size() == 4u) << c.what;
    EXPECT_EQ(IdsOf(list), c.left) << c.what;
  }
  EXPECT_EQ(Sent(1, 5), 5u);  // one delete per erased mark
  // At zoom 2 the marks are hit where they are drawn.
  MarkList zoomed;
  zoomed.SetScale(2.0);
  zoomed.Add(Mark(kMarkLine, {{100, 100}, {200, 100}}, "line").release());
  EXPECT_FALSE(zoomed.EraseAtPoint(150, 100));
  EXPECT_TRUE(zoomed.EraseAtPoint(300, 200));
}

TEST_F(MarkListTest, RemovingAndClearingLetGoOfTheCurrentMark) {
  MarkList list;
  list.SetDocIdAndPage("d1", 1);
  list.SetTool(kMarkLine);
  list.Add(Mark(kMarkLine, {{1, 1}, {2, 2}}, "twice").release());
  list.Add(Mark(kMarkLine, {{3, 3}, {4, 4}}, "other").release());
  list.Add(Mark(kMarkLine, {{5, 5}, {6, 6}}, "twice").release());
  list.RemoveById("twice");
  EXPECT_EQ(IdsOf(list), std::vector<std::string>{"other"});

  list.BeginStroke(10, 10);
  list.RemoveById(list.Current()->markId);
  EXPECT_EQ(list.Current(), nullptr);
  list.AddPoint(11, 11);
  list.FinishStroke(12, 12);
  list.BeginStroke(10, 10);
  list.EraseAt(1);
  EXPECT_EQ(list.Current(), nullptr);
  list.BeginStroke(10, 10);
  list.Clear();
  EXPECT_EQ(list.Current(), nullptr);
  list.FinishStroke(12, 12);
  EXPECT_TRUE(list.GetMarks().empty());
  EXPECT_EQ(Sent(0), 0u);
  EXPECT_EQ(Sent(1, 1), 1u);
}

// Width of the pen across a horizontal line drawn at x = 100.
int DrawnWidth(double scale, int penWidth) {
  MarkList list;
  list.SetScale(scale);
  auto line = Mark(kMarkLine, {{0, int(100 / scale)}, {int(300 / scale), int(100 / scale)}});
  line->penWidth = penWidth;
  Gdiplus::Bitmap bitmap(300, 200);
  {
    Gdiplus::Graphics g(&bitmap);
    g.Clear(Gdiplus::Color(255, 255, 255, 255));
    list.Draw(line.get(), &g);
  }
  int rows = 0;
  for (int y = 0; y < 200; ++y) {
    Gdiplus::Color c;
    bitmap.GetPixel(100, y, &c);
    if (c.GetG() < 128) ++rows;
  }
  return rows;
}

TEST_F(MarkListTest, PenWidthGrowsWithZoomOnlyAboveOne) {
  EXPECT_NEAR(DrawnWidth(2.0, 6), 12, 1);
  EXPECT_NEAR(DrawnWidth(1.0, 6), 6, 1);
  EXPECT_NEAR(DrawnWidth(0.5, 6), 6, 1);
}

// The debug log written from here on, read back.
// A page takes marks from any number of members up to its bounds in total:
// beyond the points or the ink it holds, further marks are refused, and the
// first refusal of the page is logged. The presenter's own marks are still
// taken; a mark deleted makes room again.
TEST_F(MarkListTest, APageTakesMarksUpToItsBoundsWhoeverSendsThem) {
  auto at = [](int v) { return std::to_string(v); };
  struct Fill {
    const char* what;
    std::function<FlatMap(int)> mark;
    bool byPoints;  // else by ink
  };
  const Fill fills[] = {
      // Lines 64 wide across the page.
      {"wide lines",
       [&](int n) {
         return FlatMap{{"type", "line"},     {"id", "w" + at(n)}, {"x1", "0"},
                        {"y1", at(n % 1000)}, {"x2", "1900"},      {"y2", at(n % 1000)},
                        {"strokeWidth", "64"}};
       },
       false},
      // 1,000-point strokes scribbled within two pixels.
      {"long strokes",
       [&](int n) {
         std::string path = "M 0 0 ";
         for (int p = 1; p < 1000; ++p) path += "L " + at(p % 2) + " " + at(n % 500 + p % 2) + " ";
         return FlatMap{{"type", "path"}, {"id", "p" + at(n)}, {"path", path}};
       },
       true},
  };
  LogSince log;
  const size_t logged = log.Count("no more taken");
  for (const Fill& f : fills) {
    SCOPED_TRACE(f.what);
    MarkList list;
    list.SetDocIdAndPage("d1", 1);
    int n = 0;
    while (n < 5000 && list.AddFromJson(f.mark(n), "member" + at(n))) ++n;
    ASSERT_GT(n, 20);
    ASSERT_LT(n, 5000);
    const MarkItem& one = *list.GetMarks().back();
    EXPECT_LE(list.TotalPoints(), kMarkPagePointLimit);
    EXPECT_LE(list.TotalArea(), kMarkPageAreaLimit);
    if (f.byPoints)
      EXPECT_GT(list.TotalPoints() + one.points.size(), kMarkPagePointLimit);
    else
      EXPECT_GT(list.TotalArea() + MarkDrawnArea(one), kMarkPageAreaLimit);
    for (int more = 0; more < 10; ++more) EXPECT_FALSE(list.AddFromJson(f.mark(n + more), "late"));
    EXPECT_EQ(list.GetMarks().size(), size_t(n));
    // The presenter draws on.
    list.SetTool(kMarkLine);
    list.BeginStroke(5, 5);
    list.FinishStroke(50, 50);
    EXPECT_EQ(list.GetMarks().size(), size_t(n) + 1);
    // Two members' marks deleted, there is room for one more; the totals
    // are what the marks on the page hold.
    list.RemoveById(list.GetMarks()[1]->markId);
    list.RemoveById(list.GetMarks()[0]->markId);
    EXPECT_TRUE(list.AddFromJson(f.mark(n + 10), "late"));
    size_t points = 0;
    double area = 0;
    for (const MarkItem* m : list.GetMarks()) points += m->points.size(), area += MarkDrawnArea(*m);
    EXPECT_EQ(list.TotalPoints(), points);
    EXPECT_NEAR(list.TotalArea(), area, 1);
  }
  EXPECT_EQ(log.Count("no more taken") - logged, 2u);  // once for each page
}

// ---- the canvas in a window ----

class CanvasTest : public docstest::DocsTest {
 protected:
  void SetUp() override {
    DocsTest::SetUp();
    ASSERT_TRUE(LogIn());
    top_.CreatePane(nullptr, 0, CRect(100, 100, 760, 520), WS_POPUP | WS_VISIBLE);
    ASSERT_TRUE(canvas_.Create(L"", WS_CHILD | WS_VISIBLE | SS_NOTIFY, CRect(10, 10, 650, 410),
                               &top_, 5000));
    canvas_.SetPage(1);
    canvas_.SetDocId("d1");
    SetRoomAssistantQuery([](const std::string& uid) { return uid == "ass"; });
    Settle();
  }
  void TearDown() override {
    canvas_.DestroyWindow();
    top_.DestroyWindow();
    DocsTest::TearDown();
  }
  HWND Canvas() { return canvas_.m_hWnd; }
  CRect BoxRect() {
    CRect r;
    canvas_.TextBox()->GetWindowRect(&r);
    canvas_.ScreenToClient(&r);
    return r;
  }
  static std::vector<uint32_t> CursorPixels(HCURSOR cursor) {
    winui::CursorInfo info;
    if (!winui::GetCursorInfoOf(cursor, &info)) return {};
    return info.systemId ? std::vector<uint32_t>{uint32_t(info.systemId)} : info.bgra;
  }
  static std::vector<uint32_t> FileCursor(const wchar_t* name) {
    HCURSOR c = ::LoadCursorFromFileW((GetExeDirectory() + L"res/cursor/" + name).c_str());
    std::vector<uint32_t> px = CursorPixels(c);
    if (c) ::DestroyCursor(c);
    return px;
  }

  CFlatColorPane top_{RGB(38, 43, 48)};
  CCanvasStatic canvas_;
};

TEST_F(CanvasTest, EachToolItsCursor) {
  const std::vector<uint32_t> arrow = CursorPixels(::LoadCursorW(nullptr, IDC_ARROW));
  const std::vector<uint32_t> cross = CursorPixels(::LoadCursorW(nullptr, IDC_CROSS));
  const std::vector<uint32_t> pen = FileCursor(L"PenCursor.cur");
  const std::vector<uint32_t> eraser = FileCursor(L"DelCursor.cur");
  ASSERT_FALSE(pen.empty());
  ASSERT_NE(pen, eraser);
  const std::pair<int, std::vector<uint32_t>> cases[] = {
      {kToolNone, arrow}, {kMarkPath, pen},   {kMarkRect, cross},    {kMarkCircle, cross},
      {kMarkLine, pen},   {kMarkText, arrow}, {kToolEraser, eraser},
  };
  int x = 40;
  for (const auto& [tool, cursor] : cases) {
    canvas_.SetTool(tool);
    test::MoveTo(Canvas(), {x += 7, 60});
    Settle();
    EXPECT_EQ(CursorPixels(test::CurrentCursor()), cursor) << tool;
  }
}

TEST_F(CanvasTest, AMissingCursorFileGivesTheDefaultCursor) {
  // A program folder without the cursor files: the pen and the eraser show
  // the window's own arrow; the shapes keep the system's cross.
  const std::vector<uint32_t> arrow = CursorPixels(::LoadCursorW(nullptr, IDC_ARROW));
  const std::vector<uint32_t> cross = CursorPixels(::LoadCursorW(nullptr, IDC_CROSS));
  const std::wstring empty = std::filesystem::temp_directory_path().wstring() + L"/no-cursors/";
  canvas_.ShowWindow(SW_HIDE);
  CCanvasStatic bare;
  bare.SetCursorFolder(empty);
  ASSERT_TRUE(
      bare.Create(L"", WS_CHILD | WS_VISIBLE | SS_NOTIFY, CRect(10, 10, 650, 410), &top_, 5001));
  bare.SetPage(1);
  bare.SetDocId("d1");
  const std::pair<int, std::vector<uint32_t>> cases[] = {
      {kMarkPath, arrow}, {kMarkRect, cross}, {kMarkLine, arrow}, {kToolEraser, arrow}};
  int x = 40;
  for (const auto& [tool, cursor] : cases) {
    bare.SetTool(tool);
    test::MoveTo(bare.m_hWnd, {x += 7, 60});
    Settle();
    EXPECT_EQ(CursorPixels(test::CurrentCursor()), cursor) << tool;
  }
  bare.DestroyWindow();
}

TEST_F(CanvasTest, TextBoxOpensGrowsAndCommits) {
  canvas_.SetTool(kMarkText);
  canvas_.SetColors(RGB(1, 2, 3), RGB(20, 90, 200));
  test::Click(Canvas(), {20, 30});
  Settle();
  ASSERT_NE(canvas_.TextBox(), nullptr);
  EXPECT_EQ(BoxRect(), CRect(20, 30, 220, 78));
  EXPECT_EQ(::GetDlgCtrlID(canvas_.TextBox()->m_hWnd) & 0xFFFF, int(kCanvasTextBoxNotifyId));
  // Closed empty: no mark.
  canvas_.EndTextInput();
  EXPECT_EQ(canvas_.TextBox(), nullptr);
  EXPECT_EQ(canvas_.MarkCount(), 0u);

  canvas_.SetSizes(6, 48);
  test::Click(Canvas(), {10, 10});
  Settle();
  ASSERT_NE(canvas_.TextBox(), nullptr);
  EXPECT_EQ(BoxRect(), CRect(10, 10, 410, 106));
  canvas_.EndTextInput();

  // Three lines at size 13: each Enter makes room for one more.
  canvas_.SetSizes(6, 13);
  test::Click(Canvas(), {20, 30});
  Settle();
  test::Type(L"板书");
  test::Key(VK_RETURN);
  test::Type(L"cd");
  test::Key(VK_RETURN);
  test::Type(L"ef");
  Settle();
  EXPECT_EQ(BoxRect(), CRect(20, 30, 220, 104));
  // A click elsewhere with the text tool commits it.
  test::Click(Canvas(), {400, 300});
  Settle();
  EXPECT_EQ(canvas_.TextBox(), nullptr);
  ASSERT_EQ(canvas_.MarkCount(), 1u);
  const MarkItem* text = canvas_.Marks().GetMarks()[0];
  EXPECT_EQ(text->kind, kMarkText);
  EXPECT_EQ(text->markText, L"板书\r\ncd\r\nef");
  EXPECT_EQ(text->points, (std::vector<MarkPoint>{{20, 30}, {220, 104}}));
  EXPECT_EQ(text->fontFamily, "Microsoft Yahei");
  EXPECT_EQ(text->fontSize, 13);
  EXPECT_EQ(text->textColor, RGB(20, 90, 200));
  EXPECT_EQ(Sent(0, 1), 1u);
}

TEST_F(CanvasTest, StrokesFromTheMouse) {
  canvas_.SetScale(2.0);
  canvas_.SetTool(kMarkPath);
  test::MoveTo(Canvas(), {100, 50});
  test::Press();
  test::MoveTo(Canvas(), {120, 60});
  test::MoveTo(Canvas(), {140, 80});
  test::Release();
  Settle();
  ASSERT_EQ(canvas_.MarkCount(), 1u);
  EXPECT_EQ(canvas_.Marks().GetMarks()[0]->points.front(), (MarkPoint{50, 25}));
  EXPECT_EQ(canvas_.Marks().GetMarks()[0]->points.back(), (MarkPoint{70, 40}));
  EXPECT_EQ(Sent(0, 1), 1u);

  // The mouse taken away mid-stroke: the stroke ends and is sent then.
  test::MoveTo(Canvas(), {200, 100});
  test::Press();
  test::MoveTo(Canvas(), {220, 100});
  Settle();
  ASSERT_NE(canvas_.Marks().Current(), nullptr);
  ::SetCapture(top_.m_hWnd);
  Settle();
  EXPECT_EQ(canvas_.Marks().Current(), nullptr);
  EXPECT_EQ(Sent(0, 2), 2u);
  ::ReleaseCapture();
  test::Release();
  Settle();
  EXPECT_EQ(Sent(0, 2), 2u);

  canvas_.SendAllMarks();
  EXPECT_EQ(Sent(0, 4), 4u);
  canvas_.ClearMarks(true);
  EXPECT_EQ(canvas_.MarkCount(), 0u);
  EXPECT_EQ(Sent(2, 1), 1u);
}

TEST_F(CanvasTest, PushedMarksAndTheStrokeBeingDrawn) {
  canvas_.SetTool(kMarkLine);
  // A viewer's clear is refused; an assistant's drops the stroke, and the
  // release then sends nothing.
  test::MoveTo(Canvas(), {10, 10});
  test::Press();
  test::MoveTo(Canvas(), {40, 40});
  Settle();
  canvas_.OpRecvMark({{"sktype", "0"}}, "viewer");
  EXPECT_EQ(canvas_.MarkCount(), 1u);
  canvas_.OpRecvMark({{"sktype", "0"}}, "ass");
  EXPECT_EQ(canvas_.MarkCount(), 0u);
  test::MoveTo(Canvas(), {50, 50});
  test::Release();
  Settle();
  EXPECT_EQ(canvas_.MarkCount(), 0u);
  EXPECT_EQ(Sent(0), 0u);

  // An assistant deletes the mark being drawn: moves and release after it
  // touch nothing that is gone (AddressSanitizer watches).
  test::MoveTo(Canvas(), {10, 10});
  test::Press();
  test::MoveTo(Canvas(), {30, 30});
  Settle();
  ASSERT_NE(canvas_.Marks().Current(), nullptr);
  canvas_.OpRecvMark({{"sktype", "3"}, {"id", canvas_.Marks().Current()->markId}}, "ass");
  test::MoveTo(Canvas(), {60, 60});
  test::Release();
  Settle();
  EXPECT_EQ(canvas_.MarkCount(), 0u);
  EXPECT_EQ(Sent(0), 0u);

  // Another client's marks: added under its name, deleted by it or an
  // assistant only, never sent on.
  const FlatMap line = {{"sktype", "1"}, {"type", "line"}, {"id", "peer-1"}, {"x1", "1"},
                        {"y1", "1"},     {"x2", "50"},     {"y2", "50"},     {"stroke", "#00ff00"}};
  canvas_.OpRecvMark(line, "peer");
  canvas_.OpRecvMark(line, "peer");
  canvas_.OpRecvMark({{"sktype", "1"}, {"type", "path"}, {"path", ""}}, "peer");
  canvas_.OpRecvMark({{"sktype", "7"}, {"type", "line"}}, "peer");
  ASSERT_EQ(canvas_.MarkCount(), 2u);
  EXPECT_EQ(canvas_.Marks().GetMarks()[0]->origin, "peer");
  canvas_.OpRecvMark({{"sktype", "3"}, {"id", "peer-1"}}, "other");
  EXPECT_EQ(canvas_.MarkCount(), 2u);
  canvas_.OpRecvMark({{"sktype", "3"}, {"id", "peer-1"}}, "peer");
  EXPECT_EQ(canvas_.MarkCount(), 0u);
  canvas_.DrawMark({{"type", "rect"}, {"id", "stored"}, {"width", "5"}, {"height", "5"}});
  canvas_.OpRecvMark({{"sktype", "3"}, {"id", "stored"}}, "peer");
  EXPECT_EQ(canvas_.MarkCount(), 1u);
  canvas_.OpRecvMark({{"sktype", "3"}, {"id", "stored"}}, "ass");
  EXPECT_EQ(canvas_.MarkCount(), 0u);
  EXPECT_EQ(Sent(0) + Sent(1) + Sent(2), 0u);
}

// Each mark the presenter draws goes to the room with its id. A viewer who
// pushes a mark under that id (or under the assistant's) has it refused, and
// its delete of the id takes nothing but the viewer's own marks; both are
// logged. The assistant still deletes any mark, but takes no one's id
// either.
TEST_F(CanvasTest, AMembersDeleteTakesOnlyItsOwnMarksAndNoOnesIdIsTaken) {
  LogSince log;
  const size_t refusedBefore = log.Count("the id is another's"),
               deleteRefusedBefore = log.Count("OpRecvMark refused: delete from viewer");
  MarkList& marks = canvas_.Marks();
  marks.SetTool(kMarkLine);
  marks.BeginStroke(10, 10);
  marks.FinishStroke(200, 10);
  const std::string presenters = marks.GetMarks().back()->markId;
  ASSERT_FALSE(presenters.empty());
  auto line = [](const std::string& id, const char* colour) {
    return FlatMap{{"sktype", "1"}, {"type", "line"}, {"id", id},   {"x1", "10"},
                   {"y1", "40"},    {"x2", "200"},    {"y2", "40"}, {"stroke", colour}};
  };
  auto del = [](const std::string& id) { return FlatMap{{"sktype", "3"}, {"id", id}}; };
  canvas_.OpRecvMark(line("ass-1", "#00ff00"), "ass");
  ASSERT_EQ(canvas_.MarkCount(), 2u);

  for (const std::string& id : {presenters, std::string("ass-1")}) {
    SCOPED_TRACE(id);
    // The log takes a sender's refusals once a second.
    canvas_.OpRecvMark(line(id, "#0000ff"), "viewer");
    EXPECT_EQ(canvas_.MarkCount(), 2u);
    test::Advance(1000);
    canvas_.OpRecvMark(del(id), "viewer");
    EXPECT_EQ(canvas_.MarkCount(), 2u);
    test::Advance(1000);
  }
  EXPECT_EQ(log.Count("the id is another's") - refusedBefore, 2u);
  EXPECT_EQ(log.Count("OpRecvMark refused: delete from viewer") - deleteRefusedBefore, 2u);
  EXPECT_EQ(marks.GetMarks()[0]->markId, presenters);
  EXPECT_EQ(marks.GetMarks()[0]->origin, "");
  EXPECT_EQ(marks.GetMarks()[1]->origin, "ass");

  // The viewer's own mark is its to delete.
  canvas_.OpRecvMark(line("viewer-1", "#0000ff"), "viewer");
  ASSERT_EQ(canvas_.MarkCount(), 3u);
  canvas_.OpRecvMark(del("viewer-1"), "viewer");
  EXPECT_EQ(IdsOf(marks), (std::vector<std::string>{presenters, "ass-1"}));

  // The assistant pushes nothing under the presenter's id, and deletes the
  // presenter's mark.
  canvas_.OpRecvMark(line(presenters, "#00ff00"), "ass");
  EXPECT_EQ(canvas_.MarkCount(), 2u);
  canvas_.OpRecvMark(del(presenters), "ass");
  EXPECT_EQ(IdsOf(marks), (std::vector<std::string>{"ass-1"}));
  // Nothing received was sent on: the presenter's one mark alone.
  EXPECT_EQ(Sent(0, 1), 1u);
  EXPECT_EQ(Sent(1), 0u);
}

// A page of a document: white, a title bar and lines of grey text.
std::string WritePage(const std::string& folder) {
  const int w = 640, h = 400;
  std::vector<uint8_t> px(size_t(w) * h * 4, 255);
  auto fill = [&](int l, int t, int r, int b, uint8_t red, uint8_t green, uint8_t blue) {
    for (int y = t; y < b; ++y)
      for (int x = l; x < r; ++x) {
        uint8_t* p = &px[(size_t(y) * w + x) * 4];
        p[0] = red, p[1] = green, p[2] = blue, p[3] = 255;
      }
  };
  fill(0, 0, w, 56, 46, 98, 170);
  fill(40, 20, 300, 36, 235, 240, 250);
  for (int row = 90; row < 370; row += 26)
    fill(40, row, 600 - (row % 3) * 70, row + 10, 196, 200, 206);
  std::string path = folder + "/page.png";
  test::Image(w, h, std::move(px)).SavePng(path);
  return path;
}

// Members flood the shown page with text marks of "a" and a line break
// 5,119 times at font size 1. The page takes the few its ink allows, and
// each paint (their arrival, a zoom, a member's delete) lays out only the
// lines that show: a band of the canvas draws the lines that meet it.
TEST_F(CanvasTest, AFloodOfTextMarksCostsAPaintOnlyTheLinesThatShow) {
  canvas_.SetImagePath(CString(WritePage(home_.path()).c_str()).GetString());
  canvas_.Invalidate();
  Settle();
  std::string text;
  for (int i = 0; i < 5119; ++i) text += "a\n";
  // What a paint of the whole 640 x 400 canvas may lay out for one such
  // mark: its shown rows, and in each 64-row band the lines reaching in
  // from beyond (a cell and 4 pixels each side).
  constexpr uint64_t kLinesPerMark = 400 + 7 * (2 * 5 + 2);
  auto paint = [&] {
    const uint64_t before = MarkList::TextLinesDrawn();
    canvas_.Invalidate();
    Settle();
    return MarkList::TextLinesDrawn() - before;
  };
  for (int n = 0; n < 10; ++n) {
    SCOPED_TRACE(n);
    canvas_.OpRecvMark({{"sktype", "1"},
                        {"type", "text"},
                        {"id", "flood" + std::to_string(n)},
                        {"left", std::to_string(20 + n * 50)},
                        {"top", "60"},
                        {"fontWeight", "200"},
                        {"height", "48"},
                        {"text", text},
                        {"fontSize", "1"},
                        {"fontFamily", "Microsoft Yahei"},
                        {"stroke", "#2e86de"}},
                       "member" + std::to_string(n));
    EXPECT_LE(paint(), kLinesPerMark);
  }
  const size_t taken = canvas_.MarkCount();
  EXPECT_GE(taken, 1u);
  EXPECT_LE(taken, 3u);
  EXPECT_LE(paint(), taken * kLinesPerMark);
  canvas_.SetScale(1.5);
  EXPECT_LE(paint(), taken * kLinesPerMark);
  canvas_.OpRecvMark({{"sktype", "3"}, {"id", "flood0"}}, "member0");
  EXPECT_EQ(canvas_.MarkCount(), taken - 1);
  EXPECT_LE(paint(), (taken - 1) * kLinesPerMark);
}

TEST_F(CanvasTest, APageWithAMarkOfEachKind) {
  canvas_.SetImagePath(CString(WritePage(home_.path()).c_str()).GetString());
  auto add = [&](FlatMap m) {
    m["sktype"] = "1";
    canvas_.OpRecvMark(m, "peer");
  };
  std::string wave = "M 60 300 ";
  for (int i = 1; i <= 24; ++i)
    wave +=
        "L " + std::to_string(60 + i * 10) + " " + std::to_string(300 + (i % 2 ? -14 : 14)) + " ";
  add({{"type", "path"}, {"id", "p"}, {"path", wave}, {"stroke", "#fb3838"}, {"strokeWidth", "4"}});
  add({{"type", "rect"},
       {"id", "r"},
       {"left", "36"},
       {"top", "84"},
       {"width", "330"},
       {"height", "48"},
       {"stroke", "#1e90ff"},
       {"strokeWidth", "3"}});
  add({{"type", "circle"},
       {"id", "c"},
       {"left", "450"},
       {"top", "180"},
       {"radius", "60"},
       {"stroke", "#2eaa4f"},
       {"strokeWidth", "4"}});
  add({{"type", "line"},
       {"id", "l"},
       {"x1", "40"},
       {"y1", "160"},
       {"x2", "400"},
       {"y2", "160"},
       {"stroke", "#ff9900"},
       {"strokeWidth", "5"}});
  add({{"type", "text"},
       {"id", "t"},
       {"left", "420"},
       {"top", "70"},
       {"fontWeight", "200"},
       {"height", "40"},
       {"text", "重点：第一章"},
       {"fontSize", "31"},
       {"fontFamily", "Microsoft Yahei"},
       {"stroke", "#d62828"}});
  ASSERT_EQ(canvas_.MarkCount(), 5u);
  canvas_.Invalidate();
  Settle();
  test::Image shot = test::Snapshot(Canvas());
  ASSERT_EQ(shot.width, 640);
  EXPECT_TRUE(shot.SavePng(hosttest::OutputFolder() + "/doc_canvas.png"));
  // The page under the marks, and each mark where it belongs.
  EXPECT_EQ(shot.Pixel(600, 20), 0xFF2E62AAu);            // title bar
  EXPECT_EQ(shot.Pixel(620, 380), 0xFFFFFFFFu);           // page
  EXPECT_EQ(shot.Pixel(200, 160) & 0xFFFFFF, 0xFF9900u);  // line
  EXPECT_EQ(shot.Pixel(36, 100) & 0xFFFFFF, 0x1E90FFu);   // rectangle's left side
}

// A committed text mark is drawn as the open box showed its text: the same
// glyphs in the same place, at any zoom and over several lines.
TEST_F(CanvasTest, ACommittedTextMarkStandsAsItWasTyped) {
  // A blank page: the text's edges blend with white alone, in the box and on
  // the page.
  const std::string blank = home_.path() + "/blank.png";
  ASSERT_TRUE(
      test::Image(640, 400, std::vector<uint8_t>(size_t(640) * 400 * 4, 255)).SavePng(blank));
  canvas_.SetImagePath(CString(blank.c_str()).GetString());
  canvas_.SetTool(kMarkText);
  canvas_.SetColors(RGB(1, 2, 3), RGB(200, 0, 120));
  // The text's ink (a strong magenta) inside `area`: its bounds and amount.
  struct Ink {
    CRect bounds;
    int pixels = 0;
  };
  auto ink = [&](const CRect& area, const std::string& png) {
    canvas_.Invalidate();
    Settle();
    const test::Image shot = test::Snapshot(Canvas());
    EXPECT_TRUE(shot.SavePng(hosttest::OutputFolder() + "/" + png));
    Ink out;
    for (int y = area.top; y < area.bottom; ++y)
      for (int x = area.left; x < area.right; ++x) {
        const uint32_t p = shot.Pixel(x, y);
        if (((p >> 16) & 0xFF) < 120 || ((p >> 8) & 0xFF) > 100) continue;
        out.bounds = out.pixels++ ? CRect(std::min(out.bounds.left, LONG(x)),
                                          std::min(out.bounds.top, LONG(y)),
                                          std::max(out.bounds.right, LONG(x + 1)),
                                          std::max(out.bounds.bottom, LONG(y + 1)))
                                  : CRect(x, y, x + 1, y + 1);
      }
    return out;
  };
  struct Case {
    double scale;
    int fontSize;
    std::vector<std::wstring> lines;
    CPoint at;
  };
  const Case cases[] = {
      {1.0, 24, {L"板书Ag"}, {60, 180}},
      {1.0, 13, {L"重点"}, {300, 240}},
      {1.5, 16, {L"第一行", L"y2"}, {90, 200}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fontSize);
    canvas_.Marks().Clear();
    canvas_.SetScale(c.scale);
    canvas_.SetSizes(6, c.fontSize);
    test::Click(Canvas(), c.at);
    Settle();
    ASSERT_NE(canvas_.TextBox(), nullptr);
    for (size_t i = 0; i < c.lines.size(); ++i) {
      if (i) test::Key(VK_RETURN);
      test::Type(c.lines[i]);
    }
    Settle();
    const CRect area(c.at.x - 20, c.at.y - 20, 640, 400);
    const std::string name = "doc_text_mark_" + std::to_string(c.fontSize);
    const Ink typed = ink(area, name + "_typed.png");
    ASSERT_GT(typed.pixels, 20);
    canvas_.EndTextInput();
    ASSERT_EQ(canvas_.MarkCount(), 1u);
    const Ink drawn = ink(area, name + "_committed.png");
    EXPECT_NEAR(drawn.bounds.left, typed.bounds.left, 1);
    EXPECT_NEAR(drawn.bounds.top, typed.bounds.top, 1);
    EXPECT_NEAR(drawn.bounds.right, typed.bounds.right, 1);
    EXPECT_NEAR(drawn.bounds.bottom, typed.bounds.bottom, 1);
    // As much ink, give or take the smoothing of the two text renderers.
    EXPECT_NEAR(drawn.pixels, typed.pixels, typed.pixels / 4);
  }
}

// A page picture far bigger than the canvas is decoded smaller; once the
// canvas grows past that, it is decoded again: 4-pixel black and white
// stripes, blurred to grey in an eighth, stand out again at half size.
TEST_F(CanvasTest, ABigJpegPageIsDecodedAgainWhenTheCanvasOutgrowsIt) {
  const int w = 1280, h = 800;
  picfix::Bytes px = picfix::Rgb(w, h, [](int x, int) { return (x / 4) % 2 ? 0xFFFFFFu : 0u; });
  const std::string path = home_.path() + "/stripes.jpg";
  ASSERT_TRUE(stbi_write_jpg(path.c_str(), w, h, 3, px.data(), 100));
  canvas_.MoveWindow(10, 10, 160, 100);
  canvas_.SetImagePath(CString(path.c_str()).GetString());
  canvas_.Invalidate();
  Settle();
  canvas_.MoveWindow(10, 10, 640, 400);
  canvas_.Invalidate();
  Settle();
  test::Image shot = test::Snapshot(Canvas());
  ASSERT_EQ(shot.width, 640);
  int dark = 0, light = 0;
  for (int x = 0; x < 640; ++x) {
    const uint32_t green = (shot.Pixel(x, 200) >> 8) & 0xFF;
    dark += green < 70;
    light += green > 185;
  }
  EXPECT_GT(dark, 200);
  EXPECT_GT(light, 200);
}

// A page downloaded again lands by a rename over the old file: the canvas
// and the list's item that show it take the new picture at their next paint.
// While the file stays, one decode serves both; one a worker made (the one
// that fetched the file) serves them without a decode of their own.
TEST_F(CanvasTest, APageReplacedOnDiskShowsItsNewPictureInTheCanvasAndTheListItem) {
  const std::string path = home_.path() + "/page.bmp";
  auto download = [&](uint32_t rgb) {
    const picfix::Bytes px = picfix::Rgb(640, 400, [rgb](int x, int y) {
      return x < 320 && y < 200 ? 0x202020u : rgb;  // a dark quarter: the page's top left
    });
    const std::string part = path + ".part";
    ASSERT_TRUE(stbi_write_bmp(part.c_str(), 640, 400, 3, px.data()));
    std::filesystem::rename(part, path);
  };
  CFlatColorPane list{RGB(38, 43, 48)};
  list.CreatePane(nullptr, 0, CRect(780, 100, 980, 260), WS_POPUP | WS_VISIBLE);
  CDocListImageStatic item;
  item.SetImagePath(CString(path.c_str()));
  item.SetDeleteHidden(true);
  // What each shows of the page's bottom right, after a paint.
  auto shown = [&] {
    canvas_.Invalidate();
    Settle();
    CClientDC dc(&list);
    item.DrawItem(dc, 10, 10, 170, 110);
    return std::pair<uint32_t, uint32_t>(dc.GetPixel(130, 90),
                                         test::Snapshot(Canvas()).Pixel(480, 300) & 0xFFFFFF);
  };
  canvas_.SetImagePath(CString(path.c_str()).GetString());
  struct Step {
    uint32_t rgb;
    bool decodedAhead;
  } const steps[] = {{0xD02020, false}, {0x2040E0, false}, {0x20A040, true}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.rgb);
    download(step.rgb);
    if (step.decodedAhead)
      std::thread([&] { PagePictures::Get().Prepare(CString(path.c_str()).GetString()); }).join();
    const int before = PagePictures::Get().Decodes();
    const auto [onItem, onCanvas] = shown();
    EXPECT_EQ(onItem, RGB(step.rgb >> 16, (step.rgb >> 8) & 0xFF, step.rgb & 0xFF));
    EXPECT_EQ(onCanvas, step.rgb);
    EXPECT_EQ(PagePictures::Get().Decodes() - before, step.decodedAhead ? 0 : 1);
  }
  list.DestroyWindow();
}

// A repaint of part of the canvas draws the marks that reach into it, also
// those whose points all lie outside it: a wide pen's edge, a text that
// starts left of it.
TEST_F(CanvasTest, MarksReachingIntoAPartRepaintAreDrawnThere) {
  canvas_.SetImagePath(CString(WritePage(home_.path()).c_str()).GetString());
  canvas_.Invalidate();
  Settle();
  canvas_.Marks().AddFromJson({{"type", "line"},
                               {"id", "wide"},
                               {"x1", "100"},
                               {"y1", "200"},
                               {"x2", "400"},
                               {"y2", "200"},
                               {"stroke", "#ff9900"},
                               {"strokeWidth", "20"}});
  canvas_.Marks().AddFromJson({{"type", "text"},
                               {"id", "t"},
                               {"left", "150"},
                               {"top", "260"},
                               {"fontWeight", "300"},
                               {"height", "40"},
                               {"text", "重点标注重点标注"},
                               {"fontSize", "31"},
                               {"fontFamily", "Microsoft Yahei"},
                               {"stroke", "#d62828"}});
  canvas_.InvalidateRect(CRect(200, 206, 400, 300), FALSE);
  Settle();
  test::Image shot = test::Snapshot(Canvas());
  EXPECT_EQ(shot.Pixel(300, 207) & 0xFFFFFF, 0xFF9900u) << "the pen's edge";
  EXPECT_NE(shot.Pixel(300, 195) & 0xFFFFFF, 0xFF9900u) << "outside the repaint";
  int text = 0;
  for (int y = 260; y < 300; ++y)
    for (int x = 200; x < 400; ++x) text += (shot.Pixel(x, y) & 0xFFFFFF) == 0xD62828u;
  EXPECT_GT(text, 20) << "the text's end";
}

// A page with many marks is painted in bands, several at once; what shows
// is what a paint in one go shows, pixel for pixel, also where marks cross
// from one band into the next. Fewer than 16 marks are painted in one go: the
// same 15 marks, with a 16th far off the page, are painted in bands.
TEST_F(CanvasTest, ABandedPaintShowsWhatAPaintInOneGoShows) {
  canvas_.SetImagePath(CString(WritePage(home_.path()).c_str()).GetString());
  auto at = [](int v) { return std::to_string(v); };
  for (int i = 0; i < 15; ++i) {
    const std::string id = "m" + std::to_string(i);
    const int x = 20 + (i * 97) % 520, y = 30 + (i * 61) % 330;
    switch (i % 5) {
      case 0: {
        std::string path = "M " + at(x) + " " + at(y) + " ";
        for (int p = 1; p < 30; ++p)
          path += "L " + at(x + p * 3) + " " + at(y + (p % 2 ? 9 : -9)) + " ";
        canvas_.Marks().AddFromJson({{"type", "path"},
                                     {"id", id},
                                     {"path", path},
                                     {"stroke", "#fb3838"},
                                     {"strokeWidth", "4"}});
        break;
      }
      case 1:
        canvas_.Marks().AddFromJson({{"type", "rect"},
                                     {"id", id},
                                     {"left", at(x)},
                                     {"top", at(y)},
                                     {"width", "90"},
                                     {"height", "70"},
                                     {"stroke", "#1e90ff"},
                                     {"strokeWidth", "3"}});
        break;
      case 2:
        canvas_.Marks().AddFromJson({{"type", "circle"},
                                     {"id", id},
                                     {"left", at(x)},
                                     {"top", at(y)},
                                     {"radius", "36"},
                                     {"stroke", "#2eaa4f"},
                                     {"strokeWidth", "5"}});
        break;
      case 3:
        canvas_.Marks().AddFromJson({{"type", "line"},
                                     {"id", id},
                                     {"x1", at(x)},
                                     {"y1", at(y)},
                                     {"x2", at(x + 120)},
                                     {"y2", at(y + 70)},
                                     {"stroke", "#ff9900"},
                                     {"strokeWidth", "6"}});
        break;
      default:
        canvas_.Marks().AddFromJson({{"type", "text"},
                                     {"id", id},
                                     {"left", at(x)},
                                     {"top", at(y)},
                                     {"fontWeight", "200"},
                                     {"height", "40"},
                                     {"text", "重点标注"},
                                     {"fontSize", "31"},
                                     {"fontFamily", "Microsoft Yahei"},
                                     {"stroke", "#d62828"}});
        break;
    }
  }
  canvas_.Invalidate();
  Settle();
  const test::Image oneGo = test::Snapshot(Canvas());
  canvas_.Marks().AddFromJson({{"type", "line"},
                               {"id", "far"},
                               {"x1", "-5000"},
                               {"y1", "-5000"},
                               {"x2", "-4990"},
                               {"y2", "-4990"},
                               {"stroke", "#000000"}});
  canvas_.Invalidate();
  Settle();
  const test::Image banded = test::Snapshot(Canvas());
  ASSERT_EQ(banded.width, 640);
  int differ = 0;
  for (int y = 0; y < 400; ++y)
    for (int x = 0; x < 640; ++x) differ += banded.Pixel(x, y) != oneGo.Pixel(x, y);
  EXPECT_EQ(differ, 0);
  EXPECT_EQ(banded.Pixel(620, 380), 0xFFFFFFFFu) << "the page";
}

// Members delete their marks, one between two paints or several at once:
// what shows is what a fresh draw of the marks left shows, over an opaque
// page (a bitmap) and over one with alpha (a PNG).
TEST_F(CanvasTest, ADeleteShowsWhatAFreshDrawOfTheMarksLeftShows) {
  const std::string bmp = home_.path() + "/page.bmp";
  const picfix::Bytes px = picfix::Rgb(640, 400, [](int x, int y) {
    return y < 56 ? 0x2E62AAu : (y / 26) % 2 && x > 40 && x < 560 ? 0xC4C8CEu : 0xFFFFFFu;
  });
  ASSERT_TRUE(stbi_write_bmp(bmp.c_str(), 640, 400, 3, px.data()));
  const std::string pages[] = {bmp, WritePage(home_.path())};
  auto at = [](int v) { return std::to_string(v); };
  for (const std::string& page : pages) {
    SCOPED_TRACE(page);
    canvas_.Marks().Clear();
    canvas_.SetImagePath(CString(page.c_str()).GetString());
    for (int i = 0; i < 24; ++i) {
      const int x = 30 + (i * 83) % 480, y = 40 + (i * 47) % 300;
      FlatMap m = {{"sktype", "1"}, {"id", "k" + at(i)}, {"stroke", i % 2 ? "#2e86de" : "#fb3838"}};
      switch (i % 5) {
        case 0: {
          std::string path = "M " + at(x) + " " + at(y) + " ";
          for (int p = 1; p < 40; ++p)
            path += "L " + at(x + p * 5) + " " + at(y + (p % 2 ? 30 : -30)) + " ";
          m.insert({{"type", "path"}, {"path", path}, {"strokeWidth", at(4 + i)}});
          break;
        }
        case 1:
          m.insert({{"type", "rect"},
                    {"left", at(x)},
                    {"top", at(y)},
                    {"width", "150"},
                    {"height", "90"},
                    {"strokeWidth", "9"}});
          break;
        case 2:
          m.insert({{"type", "circle"},
                    {"left", at(x)},
                    {"top", at(y)},
                    {"radius", "60"},
                    {"strokeWidth", "7"}});
          break;
        case 3:
          m.insert({{"type", "line"},
                    {"x1", at(x)},
                    {"y1", at(y)},
                    {"x2", at(x + 200)},
                    {"y2", at(y + 120)},
                    {"strokeWidth", "12"}});
          break;
        default:
          m.insert({{"type", "text"},
                    {"left", at(x)},
                    {"top", at(y)},
                    {"fontWeight", "200"},
                    {"height", "40"},
                    {"text", "重点标注\n第二行"},
                    {"fontSize", "31"},
                    {"fontFamily", "Microsoft Yahei"}});
          break;
      }
      canvas_.OpRecvMark(m, "member" + at(i));
    }
    ASSERT_EQ(canvas_.MarkCount(), 24u);
    canvas_.Invalidate();
    Settle();
    const std::vector<std::vector<int>> steps = {{3}, {7, 8}, {0}, {24 - 5}, {10, 11, 12}};
    for (const std::vector<int>& step : steps) {
      for (int i : step)
        canvas_.OpRecvMark({{"sktype", "3"}, {"id", "k" + at(i)}}, "member" + at(i));
      Settle();
      const test::Image shown = test::Snapshot(Canvas());
      // Drawn afresh: a hidden canvas keeps no layer.
      canvas_.ShowWindow(SW_HIDE);
      canvas_.ShowWindow(SW_SHOW);
      Settle();
      const test::Image fresh = test::Snapshot(Canvas());
      ASSERT_EQ(shown.width, 640);
      // The same, but for the smoothing's rounding at a few pixels where a
      // stroke's edge blends into what lies under it.
      int differ = 0, far = 0;
      for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 640; ++x) {
          const uint32_t a = shown.Pixel(x, y), b = fresh.Pixel(x, y);
          differ += a != b;
          for (int c = 0; c < 32; c += 8)
            far += std::abs(int((a >> c) & 0xFF) - int((b >> c) & 0xFF)) > 16;
        }
      EXPECT_EQ(far, 0) << "after deleting k" << (step.empty() ? -1 : step[0]);
      EXPECT_LT(differ, 64) << "after deleting k" << (step.empty() ? -1 : step[0]);
    }
    EXPECT_EQ(canvas_.MarkCount(), 16u);
  }
}

}  // namespace
