// The pointer leaving a window of ours in one quick move, for another
// program's window or the bare desktop: X reports no motion over either, so
// the leave comes from the crossing, and the window that drew its hover
// (as a page thumbnail draws its border) draws it away.
#include "winui/automation.h"
#include "x11_session.h"

namespace x11test {
namespace {

using X11PointerLeave = X11Session;

constexpr uint32_t kHovered = 0xFFC03030u, kAtRest = 0xFF3070C0u;

// Hovered while the pointer is over it, as the thumbnails are: the leave it
// asks for on the first move ends the hover.
LRESULT HoverProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_MOUSEMOVE && !GetPropW(h, L"hovered")) {
    SetPropW(h, L"hovered", HANDLE(1));
    TRACKMOUSEEVENT t{sizeof t, TME_LEAVE, h, 0};
    TrackMouseEvent(&t);
    test::Fill(h, kHovered);
    return 0;
  }
  if (m == WM_MOUSELEAVE) {
    RemovePropW(h, L"hovered");
    test::Fill(h, kAtRest);
    return 0;
  }
  return DefWindowProcW(h, m, w, l);
}

TEST_P(X11PointerLeave, AQuickMoveOutOfTheWindowEndsItsHover) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = HoverProc;
  wc.lpszClassName = L"X11HoverWnd";
  RegisterClassExW(&wc);
  const RECT ours{100, 100, 500, 400};
  HWND h = CreateWindowExW(0, L"X11HoverWnd", L"Hover", WS_POPUP, ours.left, ours.top,
                           ours.right - ours.left, ours.bottom - ours.top, nullptr, nullptr,
                           nullptr, nullptr);
  test::Fill(h, kAtRest);
  ShowWindow(h, SW_SHOWNA);
  OtherWindow(RECT{600, 100, 900, 400}, 0x30A030);
  ASSERT_NE(ShownWindow(h), 0u);
  test::Spy spy(h, {WM_MOUSEMOVE, WM_MOUSELEAVE});
  struct Case {
    const char* where;
    POINT to;
  };
  const Case cases[] = {{"another program's window", {750, 250}},
                        {"the bare desktop", {1500, 900}}};
  size_t leaves = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    MovePointer(300, 250);
    ASSERT_TRUE(Until([&] { return RootPixel(300, 250) == (kHovered & 0xFFFFFF); }));
    // One jump: no motion anywhere between.
    MovePointer(c.to.x, c.to.y);
    EXPECT_TRUE(Until([&] { return spy.Count(WM_MOUSELEAVE) == leaves + 1; }));
    leaves = spy.Count(WM_MOUSELEAVE);
    EXPECT_TRUE(Until([&] { return RootPixel(300, 250) == (kAtRest & 0xFFFFFF); }));
  }
  SaveRoot(composited() ? "x11_pointer_left_composited.png" : "x11_pointer_left.png");
  // The leave is told once: nothing more without a new hover.
  test::RunUntilIdle();
  EXPECT_EQ(spy.Count(WM_MOUSELEAVE), leaves);
  DestroyWindow(h);
}

INSTANTIATE_TEST_SUITE_P(Compositing, X11PointerLeave, ::testing::Values(false, true),
                         CompositingName);

}  // namespace
}  // namespace x11test
