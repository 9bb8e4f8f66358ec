// CDrastelle: results and log lines without an instance, the instance's
// lifecycle, whiteboard ids, board windows, tool errors and colours.
#include <cstring>

#include "annotation_helpers.h"
#include "board_window.h"
#include "helpers.h"
#include "winbase/testing.h"
#include "winbase/verinfo.h"

namespace drastelle {
namespace {

using namespace testing;

using ApiTest = OverlayTest;

TEST_F(ApiTest, WithoutAnInstanceEveryCallLogsAndReturnsMinusOne) {
  // The lambdas capture nothing, so they convert to plain function pointers and calls with
  // different arguments fit in one table.
  const struct {
    int (*call)();
    const char* line;
  } rows[] = {
      {[] { return CDrastelle::unInit(); },
       "DRASTELLE-SDK: unInit(), drastInstance is NUll return -1"},
      {[] { return CDrastelle::CreateWhiteboard(WBTYPE_ANNOTATION, nullptr); },
       "DRASTELLE-SDK: CreateWhiteboard(...), drastInstance is NUll return -1"},
      {[] { return CDrastelle::CloseWhiteboard(1); },
       "DRASTELLE-SDK: CloseWhiteboard(...), drastInstance is NUll return -1"},
      {[] { return CDrastelle::SetUseToolsType(WBTOOL_PEN, 0); },
       "DRASTELLE-SDK: SetUseToolsType(...), drastInstance is NUll return -1"},
  };
  // Before the first init, and again after an unInit.
  for (int cycle = 0; cycle < 2; ++cycle) {
    for (const auto& row : rows) {
      // A new collector for each row keeps the count to the lines of that one call.
      LogLines log;
      EXPECT_EQ(row.call(), -1) << row.line;
      EXPECT_EQ(log.lines.size(), 1u) << row.line;
      EXPECT_EQ(log.Count(row.line), 1) << row.line;
    }
    EXPECT_EQ(Overlay(), nullptr);
    // An instance with an open overlay is made so that unInit has something to take down; the
    // second cycle then repeats the calls on what it left.
    Open();
    ASSERT_EQ(CDrastelle::unInit(), 0);
    EXPECT_EQ(drastInstance, nullptr);
  }
}

TEST_F(ApiTest, InitTwiceKeepsOneInstanceAndLogsTheVersionEachTime) {
  // A fixed version makes the expected log line independent of the version the library was really
  // built with.
  winbase::OverrideFileVersion("Drastelle.dll", 2, 7, 0, 19);
  LogLines log;
  ASSERT_EQ(CDrastelle::init(), 0);
  CDrastInstance* first = drastInstance;
  ASSERT_NE(first, nullptr);
  // 9 serves as a mark: a second init that replaced or reset the instance would bring back the
  // starting width of 3.
  first->annot.m_canvas.m_nCurWidth = 9;
  ASSERT_EQ(CDrastelle::init(), 0);
  winbase::ClearFileVersionOverrides();
  EXPECT_EQ(drastInstance, first);
  EXPECT_EQ(drastInstance->annot.m_canvas.m_nCurWidth, 9);
  EXPECT_EQ(log.Count("DRASTELLE-SDK: init(), Drastelle.dll Version: 2.7.0.19"), 2);
  EXPECT_EQ(log.Count("DRASTELLE-SDK: SharedDrastInstance()"), 1) << "GDI+ started once";

  ASSERT_GT(CDrastelle::CreateWhiteboard(WBTYPE_ANNOTATION, nullptr), 0);
  HWND overlay = Overlay();
  ASSERT_EQ(CDrastelle::unInit(), 0);
  EXPECT_EQ(log.Count("DRASTELLE-SDK: DeleteDrastInstance()"), 1);
  EXPECT_FALSE(::IsWindow(overlay)) << "the overlay goes with the instance";
  // A new instance starts from the defaults again.
  CDrastelle::init();
  EXPECT_EQ(drastInstance->annot.m_canvas.m_nCurWidth, 3);
  EXPECT_EQ(drastInstance->annot.m_canvas.m_nCurColor, kOpaqueRed);
  // The stroke kind starts as the pen's while the mode starts at 0, so a new overlay draws nothing
  // until a tool is picked, even though the kind is already set.
  EXPECT_EQ(drastInstance->annot.m_canvas.m_nCurKind, 1);
  EXPECT_EQ(drastInstance->annot.m_nMode, 0);
}

TEST_F(ApiTest, IdsRiseAcrossCyclesAndOnlyTheNewestClosesTheSharedOverlay) {
  const int first = Open();
  ASSERT_GT(first, 0);
  HWND overlay = Overlay();
  const int second = CDrastelle::CreateWhiteboard(WBTYPE_ANNOTATION, nullptr);
  EXPECT_EQ(second, first + 1);
  EXPECT_EQ(Overlay(), overlay) << "one window for both ids";

  LogLines log;
  // The result is 0 although the window stays open. Callers cannot tell a close from a refusal by
  // the result; only the log line says which it was.
  EXPECT_EQ(CDrastelle::CloseWhiteboard(first), 0);
  EXPECT_TRUE(::IsWindow(overlay));
  EXPECT_EQ(log.Count("DRASTELLE-SDK: InternalCloseWB(wbID = " + std::to_string(first) +
                      ") not closed, the last id is " + std::to_string(second)),
            1);
  EXPECT_EQ(CDrastelle::CloseWhiteboard(second), 0);
  EXPECT_FALSE(::IsWindow(overlay));
  EXPECT_EQ(log.Count("DRASTELLE-SDK: CloseWhiteboard(wbID = " + std::to_string(second) + ")"), 1);
  EXPECT_EQ(log.Count("DRASTELLE-SDK: InternalCloseWB(wbID = " + std::to_string(second) + ") ok"),
            1);
  EXPECT_EQ(CDrastelle::CloseWhiteboard(second), 0) << "closing twice changes nothing";
  EXPECT_EQ(log.Count("DRASTELLE-SDK: InternalCloseWB(wbID = " + std::to_string(second) +
                      ") not closed, no annotation window"),
            1);

  // Failed creates leave the counter; a new cycle goes on counting.
  ASSERT_EQ(CDrastelle::unInit(), 0);
  // The counter lives outside the instance, so unInit does not reset it and an id is not given out
  // twice across cycles.
  EXPECT_EQ(LastWhiteboardId(), second);
  CDrastelle::init();
  for (int bad : {3, -1}) {
    // A failed create returns 0, which is never a valid id, and not a negative error code.
    EXPECT_EQ(CDrastelle::CreateWhiteboard(WhiteboardType(bad), nullptr), 0);
    EXPECT_EQ(drastInstance->function.m_boardType, bad) << "stored before it is checked";
  }
  EXPECT_EQ(CDrastelle::CreateWhiteboard(WBTYPE_BOARD, nullptr), 0) << "a board needs a parent";
  EXPECT_EQ(CDrastelle::CreateWhiteboard(WBTYPE_ANNOTATION, nullptr), second + 1);
}

TEST_F(ApiTest, ToolErrorsAndTheLogLine) {
  CDrastelle::init();
  // -2 means that the instance exists but has no overlay, or that the tool is unknown; -1 is kept
  // for a missing instance.
  EXPECT_EQ(CDrastelle::SetUseToolsType(WBTOOL_COLOR, 255), -2) << "no overlay yet";
  const int id = CDrastelle::CreateWhiteboard(WBTYPE_ANNOTATION, nullptr);
  {
    LogLines log;
    EXPECT_EQ(CDrastelle::SetUseToolsType(WBTOOL_PEN, 0xFF), 0);
    EXPECT_EQ(log.Count("DRASTELLE-SDK: SetUseToolsType(nToolsType = 1, colorRGB = 0xff)"), 1);
  }
  // Tools run from 0 to 5, so 6 and -1 are the first values outside the range on each side.
  for (int bad : {6, -1, 100}) EXPECT_EQ(CDrastelle::SetUseToolsType(WBToolsType(bad), 0), -2);
  EXPECT_EQ(Annot().m_nMode, 101) << "a refused tool changes nothing";
  CDrastelle::CloseWhiteboard(id);
  // Every valid tool is tried, since even the colour, which needs no window to be stored, is
  // refused once the overlay is closed.
  for (int tool = 0; tool <= 5; ++tool)
    EXPECT_EQ(CDrastelle::SetUseToolsType(WBToolsType(tool), 0), -2) << tool;
}

TEST_F(ApiTest, ColourRefBecomesOpaqueArgb) {
  Open();
  // A colour comes in with red in its lowest byte and leaves with red above green and blue; the
  // top byte is dropped and replaced by full alpha. 0xAB123456 has red 0x56, green 0x34 and blue
  // 0x12, which gives 0xFF563412.
  const struct {
    unsigned long colorRGB;
    uint32_t argb;
  } rows[] = {
      {0x000000FF, 0xFFFF0000u}, {0x00FF0000, 0xFF0000FFu}, {0x0000FF00, 0xFF00FF00u},
      {0x00FFFF00, 0xFF00FFFFu}, {0x00000000, 0xFF000000u}, {0xAB123456, 0xFF563412u},
  };
  for (const auto& row : rows) {
    ASSERT_EQ(CDrastelle::SetUseToolsType(WBTOOL_COLOR, row.colorRGB), 0);
    EXPECT_EQ(Annot().m_canvas.m_nCurColor, row.argb) << std::hex << row.colorRGB;
  }
  // The other tools ignore the colour; strokes already drawn keep theirs.
  CDrastelle::SetUseToolsType(WBTOOL_PEN, 0x00FF00);
  // The current colour is still the one from the last row, because the pen call was given green
  // and ignored it.
  Drag({{10, 10}, {50, 10}});
  CDrastelle::SetUseToolsType(WBTOOL_COLOR, 0xFF0000);
  EXPECT_EQ(Annot().m_canvas.m_strokes[0]->color, 0xFF563412u);
  EXPECT_EQ(At(30, 10), 0xFF563412u);
}

TEST_F(ApiTest, BoardWindowsOneAtATimeNeverClosedByCloseWhiteboard) {
  CWnd parent;
  parent.CreateEx(0, AfxRegisterWndClass(0), L"", WS_POPUP | WS_VISIBLE, CRect(0, 0, 500, 400),
                  nullptr, 0);
  CDrastelle::init();
  const int id = CDrastelle::CreateWhiteboard(WBTYPE_BOARD, parent.GetSafeHwnd());
  ASSERT_GT(id, 0);
  test::RunUntilIdle();
  CGlassWBUI* board = drastInstance->board;
  ASSERT_NE(board, nullptr);
  HWND first = board->GetSafeHwnd();
  RECT r;
  ::GetClientRect(first, &r);
  // This board type fills its parent's 500 x 400 client area; the full-size type further down is
  // 1920 x 1200 whatever the parent measures.
  EXPECT_EQ(r.right, 500);
  EXPECT_EQ(r.bottom, 400);
  EXPECT_EQ(CDrastelle::CloseWhiteboard(id), 0);
  EXPECT_TRUE(::IsWindow(first));
  EXPECT_EQ(CDrastelle::SetUseToolsType(WBTOOL_PEN, 0), -2) << "tools act on the overlay only";

  // The next board takes the place of the first, which is destroyed and freed
  // (the leak check of the test build sees the rest).
  ASSERT_EQ(CDrastelle::CreateWhiteboard(WBTYPE_BOARD_FULLSIZE, parent.GetSafeHwnd()), id + 1);
  test::RunUntilIdle();
  EXPECT_FALSE(::IsWindow(first));
  // The board pointer is read again from the instance, because the object behind the earlier one
  // was freed with the first window.
  HWND second = drastInstance->board->GetSafeHwnd();
  ::GetWindowRect(second, &r);
  EXPECT_EQ(r.right - r.left, 1920);
  EXPECT_EQ(r.bottom - r.top, 1200);
  // The function object keeps a pointer of its own to the board window, which must move to the new
  // board or it would point at freed memory.
  EXPECT_EQ(drastInstance->function.m_pWnd, drastInstance->board);

  // The instance ends while the parent still exists, so it is unInit that destroys the board and
  // not the parent's own destruction.
  ASSERT_EQ(CDrastelle::unInit(), 0);
  EXPECT_FALSE(::IsWindow(second));
  parent.DestroyWindow();
}

TEST_F(ApiTest, TheEraserDeletesTheItemUnderAClick) {
  CWnd parent;
  parent.CreateEx(0, AfxRegisterWndClass(0), L"", WS_POPUP | WS_VISIBLE, CRect(0, 0, 500, 400),
                  nullptr, 0);
  CDrastelle::init();
  ASSERT_GT(CDrastelle::CreateWhiteboard(WBTYPE_BOARD, parent.GetSafeHwnd()), 0);
  test::RunUntilIdle();
  CFunction& fn = drastInstance->function;
  HWND board = drastInstance->board->GetSafeHwnd();
  // Two items stored on an 800 x 600 board; this one is 500 x 400, so a click
  // is scaled by 1.6 before it is tested against them.
  for (auto [id, rect] : {std::pair{1, RECT{10, 10, 60, 60}}, {2, RECT{300, 300, 360, 360}}}) {
    // Each item is saved into the payload of a signal and handed to ViewerDoSignal, so it reaches
    // the page as a stored record and not as an object placed there directly.
    auto item = Item(kKindRectangle, rect);
    std::strcpy(item->m_record.owner, "anna");
    item->m_record.ids[0] = id;
    auto signal = std::make_unique<SITEM_ACTION>();
    std::memset(signal.get(), 0, sizeof(SITEM_ACTION));
    signal->type = 1;
    SaveItemToBuffer(item.get(), &signal->payload);
    ASSERT_TRUE(fn.ViewerDoSignal(signal.get()));
  }
  fn.m_record.kind = kToolEraser;
  // Lists the first id of each item on the current page, in the page's order.
  auto ids = [&] {
    std::vector<int> out;
    fn.m_pages.ForEachCurrent([&](CBaseItem* i) { out.push_back(i->m_record.ids[0]); });
    return out;
  };
  auto surfaceAt = [&](int x, int y) { return ::GetPixel(fn.m_surface.m_dc.m_hDC, x, y); };
  // The left edge at x = 10 is drawn at 10 / 1.6 = 6.25, so in pixel column 6.
  ASSERT_EQ(surfaceAt(6, 16), kRed);  // item 1's left edge, scaled down

  test::Click(board, {50, 50});  // (80, 80) stored: beside item 1
  test::RunUntilIdle();
  EXPECT_EQ(ids(), (std::vector<int>{1, 2}));
  // The handler is called directly here so that its result can be checked. 30 times 1.6 is 48,
  // which is within item 1's 10 to 60.
  EXPECT_EQ(fn.LButtonDown(drastInstance->board, MK_LBUTTON, CRect(0, 0, 500, 400), 30, 30), 1);
  EXPECT_EQ(ids(), (std::vector<int>{2}));
  EXPECT_EQ(surfaceAt(6, 16), kWhite) << "the board is made again without it";
  // The eraser removes the item without leaving it selected in the tracker.
  EXPECT_EQ(fn.m_tracker.GetCount(), 0);
  test::Click(board, {200, 200});  // (320, 320) stored
  test::RunUntilIdle();
  EXPECT_TRUE(ids().empty());
  // An eraser click must not leave a drawing under way, or the next mouse move would be taken as
  // part of it.
  EXPECT_FALSE(fn.m_bDrawing);

  ASSERT_EQ(CDrastelle::unInit(), 0);
  parent.DestroyWindow();
}

}  // namespace
}  // namespace drastelle
