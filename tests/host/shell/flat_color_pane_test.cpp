// The flat-colour pane: its hook runs once the window exists, and it paints
// its whole client area in its colour over whatever was there.
#include "FlatColorPane.h"
#include "host_fixture.h"

namespace {

using FlatColorPaneTest = hosttest::HostTest;

class HookedPane : public CFlatColorPane {
 public:
  HookedPane() : CFlatColorPane(RGB(38, 43, 48)) {}
  HWND seenAtCreate = nullptr;
  int created = 0;

 protected:
  void OnPaneCreated() override {
    seenAtCreate = m_hWnd;
    ++created;
  }
};

TEST_F(FlatColorPaneTest, HookRunsAtCreateAndThePaneIsOneColour) {
  CFlatColorPane parent(RGB(255, 255, 255));
  ASSERT_TRUE(parent.CreatePane(nullptr, 0, CRect(0, 0, 200, 120), WS_POPUP | WS_VISIBLE));
  HookedPane pane;
  ASSERT_TRUE(pane.CreatePane(&parent, 4711, CRect(10, 20, 90, 70)));
  EXPECT_EQ(pane.created, 1);
  EXPECT_EQ(pane.seenAtCreate, pane.m_hWnd);
  EXPECT_EQ(::GetDlgCtrlID(pane.m_hWnd), 4711);

  test::Fill(pane.m_hWnd, 0xFFFF0000);  // something else under the paint
  pane.Invalidate();
  test::RunUntilIdle();
  const test::Image shot = test::Snapshot(parent.m_hWnd);
  for (POINT p : {POINT{10, 20}, POINT{89, 69}, POINT{50, 45}})
    EXPECT_EQ(shot.Pixel(p.x, p.y), 0xFF262B30u) << p.x << "," << p.y;
  for (POINT p : {POINT{9, 20}, POINT{90, 69}, POINT{50, 70}})
    EXPECT_EQ(shot.Pixel(p.x, p.y), 0xFFFFFFFFu) << p.x << "," << p.y;
  pane.DestroyWindow();
  parent.DestroyWindow();
}

}  // namespace
