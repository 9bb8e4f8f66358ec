// The board window with injected mouse and keys: painting, the mouse area,
// lost captures, relayed notices and the floating text edit.
#include "board_window.h"

#include <gtest/gtest.h>

#include <cstring>

#include "helpers.h"
#include "winui/test.h"

namespace drastelle {
namespace {

using namespace testing;

// 0xRRGGBB of a snapshot pixel (test::Image::Pixel is not exported).
uint32_t Rgb(const test::Image& img, int x, int y) {
  // Four bytes a pixel, row after row: (100, 150) in an 800 wide image starts at (150 * 800 + 100)
  // * 4 = 480400.
  const uint8_t* p = &img.rgba[(size_t(y) * size_t(img.width) + size_t(x)) * 4];
  // Red ends up in the high byte, the reverse of a COLORREF, so compare with 0xFF0000 and not with
  // kRed. Alpha is dropped.
  return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
}

// The board object exists from the start, but its window appears only with Create(), so a test can
// fill the pages first or try a creation that fails.
struct BoardWindowTest : ::testing::Test {
  BoardWindowTest() {
    // Boxes for glyphs: the edit's text needs no font machinery here.
    test::InitOptions options;
    options.fixedFont = {8, 16, 16};
    test::Init(options);
    parent.CreateEx(0, AfxRegisterWndClass(0), L"", WS_POPUP | WS_VISIBLE, CRect(0, 0, 1000, 700),
                    nullptr, 0);
    fn = std::make_unique<CFunction>();
    fn->InitWorkspace(L"gray");
    board = std::make_unique<CGlassWBUI>();
  }
  ~BoardWindowTest() override {
    // Taken down from the inside out: the board was handed fn, and its window is a child of
    // parent.
    board.reset();
    fn.reset();
    parent.DestroyWindow();
  }
  void Create(RECT rect = {0, 0, 800, 600}) {
    ASSERT_EQ(board->CreateBoard(&parent, fn.get(), rect), 1);
    test::RunUntilIdle();
  }
  HWND Hwnd() { return board->GetSafeHwnd(); }
  int Count() { return fn->m_pages.ItemCount(0); }

  CWnd parent;
  std::unique_ptr<CFunction> fn;
  std::unique_ptr<CGlassWBUI> board;
};

TEST_F(BoardWindowTest, NeedsAParent) {
  EXPECT_EQ(board->CreateBoard(nullptr, fn.get(), {0, 0, 100, 100}), 0);
  EXPECT_EQ(Hwnd(), nullptr);
}

TEST_F(BoardWindowTest, TheFirstPaintShowsTheBoard) {
  auto s = std::make_unique<SITEM_ACTION>();
  std::memset(s.get(), 0, sizeof(SITEM_ACTION));
  s->type = 1;
  auto item = Item(kKindRectangle, {100, 100, 300, 200}, kRed, 3);
  std::strcpy(item->m_record.owner, "anna");
  // Equal to the width of the board created below, so the rectangle shows at its own coordinates.
  item->m_record.width = 800;
  SaveItemToBuffer(item.get(), &s->payload);
  // Accepted before any board window exists; the item waits in the page for the first paint.
  ASSERT_TRUE(fn->ViewerDoSignal(s.get()));
  Create();  // the pointer has never been over the board
  test::Image img = test::Snapshot(Hwnd());
  // Looked at once: a white board with one red rectangle outline.
  EXPECT_EQ(Rgb(img, 100, 150), 0xFF0000u);
  EXPECT_EQ(Rgb(img, 200, 150), 0xFFFFFFu);
}

TEST_F(BoardWindowTest, AnInjectedPenDragDrawsAndStores) {
  Create();
  test::MoveTo(Hwnd(), {50, 50});
  test::Press();
  test::RunUntilIdle();
  for (int x = 51; x <= 250; ++x) {
    // Half a pixel down for each pixel across: x = 150 gives y = 50 + 100 / 2 = 100, the point
    // looked at below. Draining the queue after each step keeps the moves from being merged.
    test::MoveTo(Hwnd(), {x, 50 + (x - 50) / 2});
    test::RunUntilIdle();
  }
  test::Release();
  test::RunUntilIdle();
  ASSERT_EQ(Count(), 1);
  test::Image img = test::Snapshot(Hwnd());
  EXPECT_EQ(Rgb(img, 150, 100), 0x0000FFu);  // the default colour, blue
  EXPECT_EQ(Rgb(img, 150, 300), 0xFFFFFFu);
}

TEST_F(BoardWindowTest, MovesBeyondTheMouseAreaDoNothing) {
  Create({0, 0, 4100, 300});
  // Starts the stroke on the tool object directly, with (3990, 10) as its first point; the moves
  // then go through the window, where the limit applies.
  ASSERT_EQ(fn->LButtonDown(board.get(), MK_LBUTTON, CRect(0, 0, 4100, 300), 3990, 10), 1);
  board->SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(3995, 20));
  EXPECT_EQ(fn->m_nPoints, 2);
  // 3995 still counted as the second point, while 4000 and 4050 add none, although the board is
  // 4100 wide.
  for (int x : {4000, 4050}) board->SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(x, 20));
  EXPECT_EQ(fn->m_nPoints, 2);
}

TEST_F(BoardWindowTest, LosingTheCaptureMidDragEndsTheStroke) {
  Create();
  test::MoveTo(Hwnd(), {50, 50});
  test::Press();
  test::MoveTo(Hwnd(), {120, 90});
  test::RunUntilIdle();
  ASSERT_TRUE(fn->m_bDrawing);
  // Windows tells the old owner with WM_CAPTURECHANGED before SetCapture returns, so the stroke is
  // over without running the queue.
  parent.SetCapture();
  EXPECT_FALSE(fn->m_bDrawing);
  RECT clip;
  ::GetClipCursor(&clip);
  EXPECT_GE(clip.right, 1920);
  ::ReleaseCapture();
  // The button comes up after the stroke was dropped and must not store it.
  test::Release();
  test::RunUntilIdle();
  EXPECT_EQ(Count(), 0);
}

TEST_F(BoardWindowTest, RelaysNoticesAndCommandsWhileVisible) {
  Create();
  test::Spy spy(parent.GetSafeHwnd(), {WM_COMMAND, WM_BOARD_PAGE_FULL, WM_USER + 206});
  board->SendMessage(WM_BOARD_PAGE_FULL, 1, 0);
  board->SendMessage(WM_USER + 206, 5, 6);
  board->SendMessage(WM_COMMAND, 32750, 0);
  // The edit's own notification stays with the board. Of the five messages sent, this one and the
  // command sent while hidden do not reach the parent, which leaves three.
  board->SendMessage(WM_COMMAND, MAKEWPARAM(kEditId, EN_SETFOCUS), 0);
  board->ShowWindow(SW_HIDE);
  board->SendMessage(WM_COMMAND, 32750, 0);
  auto msgs = spy.Messages();
  ASSERT_EQ(msgs.size(), 3u);
  EXPECT_EQ(msgs[0].wParam, 1u);
  EXPECT_EQ(msgs[1].lParam, 6);
  EXPECT_EQ(msgs[2].wParam, 32750u);
}

// A box for the edit, the key that ends it and the number of items expected on the page
// afterwards.
struct TextCase {
  RECT box;
  UINT key;
  int items;
};

TEST_F(BoardWindowTest, TheFloatingEditCommitsOnEnterAndDropsOnEsc) {
  Create();
  fn->m_record.kind = kKindText;
  const TextCase cases[] = {{{0, 0, 200, 40}, VK_RETURN, 1},  // at the corner too
                            {{300, 300, 500, 340}, VK_RETURN, 1},
                            {{300, 300, 500, 340}, VK_ESCAPE, 0}};
  for (const TextCase& c : cases) {
    fn->m_pages.ClearPage(0);
    // The box is set by hand in both the record and the text tracker, in place of being dragged
    // out with the mouse.
    fn->m_record.rect = c.box;
    fn->m_textTracker.m_rect = c.box;
    fn->PlaceEdit(c.box, L"", 0);
    test::RunUntilIdle();
    test::Type(L"note");
    test::Key(c.key);
    test::RunUntilIdle();
    ASSERT_EQ(Count(), c.items) << c.box.left << " " << c.key;
    // The edit is hidden whichever key ended it; just the stored item differs.
    EXPECT_FALSE(fn->m_pEdit->IsWindowVisible());
    if (c.items) {
      CBaseItem* item = nullptr;
      fn->m_pages.ForEachCurrent([&](CBaseItem* i) { item = i; });
      auto* text = static_cast<CItemTextTag*>(item);
      // Built from the stored length, so the comparison does not depend on a terminator.
      EXPECT_EQ(std::u16string(text->m_text.text, size_t(text->m_text.length)), u"note");
    }
  }
}

TEST_F(BoardWindowTest, TheEditIsColouredWithThePenAndABareRequestIsHarmless) {
  Create();
  fn->PlaceEdit({10, 10, 400, 200}, L"", 0);
  test::RunUntilIdle();
  // Changed after the edit was placed: the board has to look up the colour at the time of the
  // request.
  fn->m_record.color = RGB(200, 10, 20);
  LPARAM edit = LPARAM(fn->m_pEdit->GetSafeHwnd());
  HDC dc = ::CreateCompatibleDC(nullptr);
  // The device context travels in wParam and the edit's window in lParam. A memory context lets
  // the text colour be read back.
  board->SendMessage(WM_CTLCOLOREDIT, WPARAM(dc), edit);
  EXPECT_EQ(::GetTextColor(dc), RGB(200, 10, 20));
  ::DeleteDC(dc);
  // A request without a device context colours nothing and does not fault.
  board->SendMessage(WM_CTLCOLOREDIT, 0, edit);
}

TEST_F(BoardWindowTest, TheEditTakesNinetyTwoCharacters) {
  Create();
  fn->PlaceEdit({10, 10, 400, 200}, L"", 0);
  test::RunUntilIdle();
  test::Type(std::wstring(93, L'x'));
  test::RunUntilIdle();
  // The 93rd character is refused and the first 92 stay.
  EXPECT_EQ(fn->m_pEdit->GetWindowTextLength(), 92);
  test::Key(VK_BACK);
  // The limit goes by the present length, not by keys typed: Backspace leaves 91, so y fits and
  // lands at index 91.
  test::Type(L"y");
  test::RunUntilIdle();
  CString text;
  fn->m_pEdit->GetWindowText(text);
  ASSERT_EQ(text.GetLength(), 92);
  EXPECT_EQ(text.GetString()[91], L'y');
}

}  // namespace
}  // namespace drastelle
