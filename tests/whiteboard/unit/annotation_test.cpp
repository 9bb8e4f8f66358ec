// The annotation overlay on the virtual screen: what it looks like and which
// clicks it takes, the tools, pen and rectangle strokes, deletion and the
// state that survives closing the window.
#include <cstdlib>
#include <filesystem>

#include "annotation_helpers.h"
#include "winbase/process.h"

namespace drastelle {
namespace {

using namespace testing;

// No tool has been picked here, so the overlay is in its starting state: it covers the screen and
// takes the mouse, but a drag leaves nothing behind.
TEST_F(OverlayTest, StartsAsAClickTakingTopMostToolWindowThatDrawsNothing) {
  ASSERT_GT(Open(), 0);
  ASSERT_TRUE(::IsWindowVisible(Overlay()));
  EXPECT_STREQ(Annot().GetRuntimeClass()->m_lpszClassName, "CAnnotWindow");
  const DWORD ex = ExStyle();
  EXPECT_EQ(ex & (WS_EX_TOPMOST | WS_EX_LAYERED | WS_EX_TOOLWINDOW),
            DWORD(WS_EX_TOPMOST | WS_EX_LAYERED | WS_EX_TOOLWINDOW));
  EXPECT_EQ(ex & (WS_EX_TRANSPARENT | WS_EX_APPWINDOW), 0u);
  RECT r;
  ::GetWindowRect(Overlay(), &r);
  EXPECT_EQ(r.right, ::GetSystemMetrics(SM_CXSCREEN));
  EXPECT_EQ(r.bottom, ::GetSystemMetrics(SM_CYSCREEN));

  // The whole picture is black with alpha 1: nothing shows, every pixel takes the mouse.
  test::Image own = test::Snapshot(Overlay());
  // The full 640 x 480 screen is expected, not the fixture's 640 x 440 work area, so the overlay
  // lies over the part outside the work area as well.
  ASSERT_EQ(own.width * own.height, 640 * 480);
  int other = 0;
  for (int y = 0; y < own.height; ++y)
    for (int x = 0; x < own.width; ++x) other += own.Pixel(x, y) != 0x01000000u;
  EXPECT_EQ(other, 0);
  EXPECT_EQ(At(50, 50), kWhiteThrough);

  // The spy sits on the window beneath, so a count of 0 after the drag shows that the overlay kept
  // the press, while the stroke count shows that it did nothing with it.
  test::Spy spy(beneath.GetSafeHwnd(), {WM_LBUTTONDOWN});
  EXPECT_EQ(::WindowFromPoint(POINT{50, 50}), Overlay());
  Drag({{20, 20}, {80, 80}, {120, 40}});
  EXPECT_EQ(spy.Count(WM_LBUTTONDOWN), 0u);
  EXPECT_EQ(Strokes(), 0);
  EXPECT_EQ(At(80, 80), kWhiteThrough);
}

TEST_F(OverlayTest, PenDrawsOverTheScreenAndTheMouseToolLetsClicksThrough) {
  Open();
  test::Spy spy(beneath.GetSafeHwnd(), {WM_LBUTTONDOWN});
  ASSERT_EQ(CDrastelle::SetUseToolsType(WBTOOL_COLOR, RGB(255, 0, 0)), 0);
  ASSERT_EQ(CDrastelle::SetUseToolsType(WBTOOL_PEN, 0), 0);
  Drag({{10, 10}, {40, 10}, {100, 10}});
  EXPECT_EQ(At(50, 10), kOpaqueRed);
  EXPECT_EQ(At(50, 20), kWhiteThrough);

  // The cursor tool turns on click-through without touching the strokes. The click at (200, 100)
  // lies inside the 400 x 300 window beneath, which therefore gets exactly one button-down.
  ASSERT_EQ(CDrastelle::SetUseToolsType(WBTOOL_CURSOR, 0), 0);
  Click({200, 100});
  EXPECT_EQ(spy.Count(WM_LBUTTONDOWN), 1u);
  EXPECT_EQ(Strokes(), 1);
  EXPECT_EQ(At(50, 10), kOpaqueRed) << "strokes stay while the mouse passes through";

  ASSERT_EQ(CDrastelle::SetUseToolsType(WBTOOL_PEN, 0), 0);
  Drag({{10, 60}, {100, 60}});
  // Still 1, the click from before: picking the pen again took the mouse back from the window
  // beneath.
  EXPECT_EQ(spy.Count(WM_LBUTTONDOWN), 1u);
  EXPECT_EQ(Strokes(), 2);
  EXPECT_EQ(At(50, 60), kOpaqueRed);
}

TEST_F(OverlayTest, ToolsSetModeClickThroughAndStrokeKind) {
  Open();
  struct Row {
    WBToolsType tool;
    int mode, clickThrough, kind;
  };
  // Applied in order, each from the state the row before left.
  const Row rows[] = {
      {WBTOOL_PEN, 101, 0, 1},       {WBTOOL_CURSOR, 101, 1, 0}, {WBTOOL_DELETE, 103, 0, 0},
      {WBTOOL_RECTANGLE, 102, 0, 2}, {WBTOOL_CURSOR, 102, 1, 0}, {WBTOOL_CLEAR, 102, 1, 0},
      {WBTOOL_COLOR, 102, 1, 0},     {WBTOOL_DELETE, 103, 0, 0}, {WBTOOL_PEN, 101, 0, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.tool);
    ASSERT_EQ(CDrastelle::SetUseToolsType(row.tool, 0xFF), 0);
    EXPECT_EQ(Annot().m_nMode, row.mode);
    EXPECT_EQ(Annot().m_bClickThrough, row.clickThrough);
    // The flag and the window style have to agree: the flag is the overlay's own record, while the
    // style is what makes the system pass clicks on.
    EXPECT_EQ(bool(ExStyle() & WS_EX_TRANSPARENT), bool(row.clickThrough));
    EXPECT_EQ(Annot().m_canvas.m_nCurKind, row.kind);
  }
}

TEST_F(OverlayTest, CursorFollowsTheMode) {
  Open();
  CAnnotWindow& a = Annot();
  ASSERT_NE(a.m_hPenCursor, nullptr);
  ASSERT_NE(a.m_hDelCursor, nullptr);
  const std::pair<WBToolsType, HCURSOR> rows[] = {
      {WBTOOL_PEN, a.m_hPenCursor},
      {WBTOOL_RECTANGLE, a.m_hCrossCursor},
      {WBTOOL_DELETE, a.m_hDelCursor},
  };
  // The pointer goes to a new pixel before each check, 299 first and then 300, 301 and 302,
  // because a window sets its cursor in answer to mouse movement and not when the tool is picked.
  test::MoveTo({299, 200});
  test::RunUntilIdle();
  EXPECT_EQ(test::CurrentCursor(), ::LoadCursorW(nullptr, IDC_ARROW))
      << "no mode, the class's arrow";
  int x = 300;
  for (const auto& [tool, cursor] : rows) {
    CDrastelle::SetUseToolsType(tool, 0);
    test::MoveTo({x++, 200});
    test::RunUntilIdle();
    EXPECT_EQ(test::CurrentCursor(), cursor) << tool;
  }
}

TEST_F(OverlayTest, RectangleDrawsItsBorderAndDeleteTakesItWithinTenPixels) {
  Open();
  CDrastelle::SetUseToolsType(WBTOOL_RECTANGLE, 0);
  // The drag runs from the lower right corner to the upper left, so the rectangle has to come out
  // as 100 to 300 by 50 to 200 whichever corner was pressed first. The middle point (180, 90) is
  // there to show that only the two ends count.
  Drag({{300, 200}, {180, 90}, {100, 50}});
  ASSERT_EQ(Strokes(), 1);
  const uint32_t border[][2] = {{100, 120}, {300, 120}, {200, 50}, {200, 200}};
  for (auto& p : border) EXPECT_EQ(At(int(p[0]), int(p[1])), kOpaqueRed) << p[0] << "," << p[1];
  EXPECT_EQ(At(200, 120), kWhiteThrough) << "the inside stays clear";
  EXPECT_EQ(At(180, 90), kWhiteThrough) << "points between the corners are not drawn";

  CDrastelle::SetUseToolsType(WBTOOL_DELETE, 0);
  // x = 85 is 15 pixels left of the edge at 100 and misses; x = 95 below is 5 pixels away and
  // hits. Both clicks are 5 pixels above the top edge at 50, so only the horizontal distance
  // decides.
  Click({85, 45});
  EXPECT_EQ(Strokes(), 1);
  EXPECT_EQ(At(200, 50), kOpaqueRed);
  Click({95, 45});
  EXPECT_EQ(Strokes(), 0);
  EXPECT_EQ(At(200, 50), kWhiteThrough);
}

TEST_F(OverlayTest, OneDeleteClickRemovesTheOlderOfTwoOverlappingStrokes) {
  Open();
  CDrastelle::SetUseToolsType(WBTOOL_PEN, 0);
  Drag({{100, 100}, {200, 100}});
  CDrastelle::SetUseToolsType(WBTOOL_COLOR, RGB(0, 0, 255));
  // The blue vertical line crosses the red horizontal one at (150, 100), so a click there is on
  // both strokes and the order of the search decides which one goes.
  Drag({{150, 50}, {150, 150}});
  EXPECT_EQ(At(150, 100), kOpaqueBlue);  // the newer is drawn on top

  CDrastelle::SetUseToolsType(WBTOOL_DELETE, 0);
  Click({150, 100});
  ASSERT_EQ(Strokes(), 1);
  EXPECT_EQ(Annot().m_canvas.m_strokes[0]->color, kOpaqueBlue);
  // (120, 100) lies on the red stroke alone and (150, 120) on the blue one alone, so the two
  // pixels show that the picture was drawn again without the one and with the other.
  EXPECT_EQ(At(120, 100), kWhiteThrough);
  EXPECT_EQ(At(150, 120), kOpaqueBlue);
  Click({150, 100});
  EXPECT_EQ(Strokes(), 0);
}

TEST_F(OverlayTest, PenHitBoxes) {
  Open();
  CAnnotCanvas& canvas = Annot().m_canvas;
  SANNOT_STROKE stroke;
  stroke.kind = kAnnotPen;
  EXPECT_EQ(canvas.LookupSelectPen(10, 10, &stroke), 0) << "no points";
  stroke.points = {{10, 10}, {100, 10}};
  // The segment's box is 5..105 x 5..15; the last point's square 90..110 x 0..20;
  // left and top inclusive, right and bottom not.
  const struct {
    int x, y, hit;
  } rows[] = {
      {50, 14, 1},  {50, 16, 0},  {5, 5, 1},    {4, 10, 0}, {104, 14, 1},
      {109, 19, 1}, {110, 10, 0}, {100, 20, 0}, {95, 0, 1}, {10, 4, 0},
  };
  // For example, (104, 14) is inside the segment's box by one pixel each way, (109, 19) is outside
  // it but within the last point's square, and (110, 10) and (100, 20) lie on that square's
  // excluded right and bottom edges.
  for (const auto& row : rows)
    EXPECT_EQ(canvas.LookupSelectPen(row.x, row.y, &stroke), row.hit) << row.x << "," << row.y;

  // The collector is made only now, so the lines of the lookups above are not counted. Count
  // compares the whole message, so any change to its wording or spacing fails here.
  LogLines log;
  canvas.LookupSelectPen(50, 14, &stroke);
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.Count("LookupSelectPen(...), nCount = [2], i = [0], rectPoint.left = 5, "
                      "rectPoint.top = 5, rectPoint.right = 105, rectPoint.bottom = 15; point.x = "
                      "10, point.y = 10, pointCursor.x = 50, pointCursor.y = 14"),
            1);
}

TEST_F(OverlayTest, RemovingByIndexChecksTheIndexAndForgetsTheCurrentStroke) {
  Open();
  CAnnotCanvas& canvas = Annot().m_canvas;
  // The strokes start at x = 0, 10 and 20, which tells them apart after a removal; the last one
  // begun is the current stroke. None is ended, so the pointer to it stays set.
  for (int i = 0; i < 3; ++i) canvas.BeginStroke(10 * i, 10);
  SANNOT_STROKE* last = canvas.m_pCurrent;
  // Valid indexes are 0 to 2 here, so these are the nearest bad ones on either side; the list must
  // be left as it was.
  for (int bad : {-1, 3}) EXPECT_EQ(canvas.RemoveStroke(bad), 0) << bad;
  ASSERT_EQ(canvas.RemoveStroke(0), 1);
  EXPECT_EQ(canvas.m_pCurrent, last) << "another stroke went";
  EXPECT_EQ(canvas.m_strokes[0]->points[0].x, 10);
  // After the first removal the indexes have moved down by one, so index 1 is now the stroke that
  // began at x = 20, the current one. Its pointer has to be cleared with it, or later mouse moves
  // would write to a stroke that is gone.
  ASSERT_EQ(canvas.RemoveStroke(1), 1);
  EXPECT_EQ(canvas.m_pCurrent, nullptr);
  EXPECT_EQ(Strokes(), 1);
}

TEST_F(OverlayTest, AClickWithoutMovementMakesATwoPointStroke) {
  Open();
  CDrastelle::SetUseToolsType(WBTOOL_PEN, 0);
  Click({200, 150});
  ASSERT_EQ(Strokes(), 1);
  // The reference is used again after the move below, which is sound only because no stroke is
  // removed in between.
  const SANNOT_STROKE& s = *Annot().m_canvas.m_strokes[0];
  ASSERT_EQ(s.points.size(), 2u);
  EXPECT_EQ(s.points[0].x, 200);
  EXPECT_EQ(s.points[1].y, 150);
  EXPECT_EQ(s.width, 3);
  EXPECT_EQ(Annot().m_canvas.m_pCurrent, nullptr);
  // Moving afterwards, button up, adds nothing.
  test::MoveTo({260, 150});
  test::RunUntilIdle();
  EXPECT_EQ(s.points.size(), 2u);
}

TEST_F(OverlayTest, AStrokeEndsWhenTheMouseIsTakenAwayOrTheButtonComesUpInAnotherMode) {
  Open();
  CDrastelle::SetUseToolsType(WBTOOL_PEN, 0);
  test::MoveTo({10, 10});
  test::Press();
  test::MoveTo({50, 10});
  test::RunUntilIdle();
  // Taking the capture while the button is down is what ends the stroke, since the overlay never
  // sees the release.
  beneath.SetCapture();  // the button-up goes to the other window
  test::Release();
  test::RunUntilIdle();
  ::ReleaseCapture();
  // With the stroke still open this move would add a third point and draw a line from (50, 10)
  // down through (50, 50), the pixel checked below.
  test::MoveTo({50, 90});
  test::RunUntilIdle();
  ASSERT_EQ(Strokes(), 1);
  EXPECT_EQ(Annot().m_canvas.m_strokes[0]->points.size(), 2u);
  EXPECT_EQ(At(50, 50), kWhiteThrough);

  // The delete tool picked mid-drag: the button-up ends the stroke all the same.
  test::MoveTo({10, 200});
  test::Press();
  test::MoveTo({60, 200});
  test::RunUntilIdle();
  CDrastelle::SetUseToolsType(WBTOOL_DELETE, 0);
  test::Release();
  test::RunUntilIdle();
  // The pen has to be back before the move: in delete mode a stroke left open could go unnoticed,
  // while in pen mode the move to (60, 260) would lengthen it.
  CDrastelle::SetUseToolsType(WBTOOL_PEN, 0);
  test::MoveTo({60, 260});
  test::RunUntilIdle();
  ASSERT_EQ(Strokes(), 2);
  EXPECT_EQ(Annot().m_canvas.m_strokes[1]->points.size(), 2u);
}

TEST_F(OverlayTest, CloseAndCreateAgainKeepsModeFlagColourAndWidthButNotStrokes) {
  int id = Open();
  CDrastelle::SetUseToolsType(WBTOOL_COLOR, RGB(0, 0, 255));
  CDrastelle::SetUseToolsType(WBTOOL_RECTANGLE, 0);
  Drag({{20, 20}, {120, 120}});
  CDrastelle::SetUseToolsType(WBTOOL_CURSOR, 0);
  // 7 differs from the starting width of 3, so finding it after the reopening proves that it was
  // kept and not set afresh.
  Annot().m_canvas.m_nCurWidth = 7;
  ASSERT_EQ(CDrastelle::CloseWhiteboard(id), 0);
  // Closing releases the window, the strokes, the memory picture and the pen cursor, but the
  // overlay object itself lives on in the instance and carries the settings to the next window.
  EXPECT_EQ(Overlay(), nullptr);
  EXPECT_EQ(Strokes(), 0);
  EXPECT_EQ(Annot().m_canvas.m_hMemDC, nullptr);
  EXPECT_EQ(Annot().m_hPenCursor, nullptr);
  EXPECT_EQ(At(20, 50), 0xFFFFFFFFu) << "nothing over the screen any more";

  ASSERT_EQ(CDrastelle::CreateWhiteboard(WBTYPE_ANNOTATION, nullptr), id + 1);
  test::RunUntilIdle();
  EXPECT_EQ(Annot().m_nMode, 102);
  EXPECT_EQ(Annot().m_bClickThrough, 1);
  EXPECT_TRUE(ExStyle() & WS_EX_TRANSPARENT);
  EXPECT_EQ(Annot().m_canvas.m_nCurColor, kOpaqueBlue);
  EXPECT_EQ(Annot().m_canvas.m_nCurWidth, 7);
  EXPECT_EQ(Strokes(), 0);
  EXPECT_EQ(At(20, 50), kWhiteThrough);
  EXPECT_EQ(test::Snapshot(Overlay()).Pixel(20, 50), 0x01000000u);
}

TEST_F(OverlayTest, AWindowDestroyedFromOutsideIsMadeAgainCleanly) {
  Open();
  CDrastelle::SetUseToolsType(WBTOOL_PEN, 0);
  Drag({{10, 10}, {60, 10}});
  HWND old = Overlay();
  ::DestroyWindow(old);
  EXPECT_FALSE(::IsWindow(old));
  // The instance is still there, so the answer is -2 for a missing overlay and not -1.
  EXPECT_EQ(CDrastelle::SetUseToolsType(WBTOOL_PEN, 0), -2);
  ASSERT_GT(CDrastelle::CreateWhiteboard(WBTYPE_ANNOTATION, nullptr), 0);
  test::RunUntilIdle();
  EXPECT_EQ(Strokes(), 0);
  EXPECT_EQ(At(30, 10), kWhiteThrough);
  // No tool is picked for the new window: the pen mode set before the old one was destroyed still
  // holds.
  Drag({{10, 40}, {60, 40}});
  EXPECT_EQ(At(30, 40), kOpaqueRed);
}

// One picture of the composed screen, for a person to look at: a zig-zag in
// red and a blue rectangle over a white window, the grey desktop beside it.
TEST_F(OverlayTest, ComposedScreenPicture) {
  Open();
  CDrastelle::SetUseToolsType(WBTOOL_PEN, 0);
  std::vector<POINT> zigzag;
  // Thirteen points, 40 pixels apart from x = 40 to x = 520, alternate between y = 160 and y = 60.
  for (int i = 0; i <= 12; ++i) zigzag.push_back({40 + i * 40, i % 2 ? 60 : 160});
  Drag(zigzag);
  CDrastelle::SetUseToolsType(WBTOOL_COLOR, RGB(0, 0, 255));
  CDrastelle::SetUseToolsType(WBTOOL_RECTANGLE, 0);
  Drag({{250, 200}, {600, 420}});
  test::Image screen = test::SnapshotScreen();
  // TALVENOR_TEST_OUTPUT names the folder; else test-output in the build tree.
  const char* env = std::getenv("TALVENOR_TEST_OUTPUT");
  // A variable that is set but empty counts as not set.
  const std::string folder =
      env && *env ? std::string(env) : winbase::ProgramFolder() + "/../test-output";
  std::filesystem::create_directories(folder);
  const std::string path = folder + "/annotation_screen.png";
  ASSERT_TRUE(screen.SavePng(path)) << path;
  // The picture is read back from the file, so the checks cover what was saved and not just the
  // image in memory.
  test::Image png;
  ASSERT_TRUE(test::LoadPng(path, &png));
  // (60, 110) is the middle of the first zig-zag segment, from (40, 160) to (80, 60); (250, 300)
  // is on the rectangle's left edge, and (10, 250) is bare window.
  EXPECT_EQ(png.Pixel(60, 110), kOpaqueRed);
  EXPECT_EQ(png.Pixel(250, 300), kOpaqueBlue);
  EXPECT_EQ(png.Pixel(10, 250), kWhiteThrough);
}

}  // namespace
}  // namespace drastelle
