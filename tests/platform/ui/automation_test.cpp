// What a display backend or an automation endpoint relies on: the screen's
// change count with the area changed, timers run on request, pictures as PNG.
#include <atomic>
#include <functional>
#include <thread>

#include "ui_fixture.h"

namespace {

using AutomationTest = UiTest;

// Drains what earlier steps changed, so the next step is seen alone.
void Settle() {
  test::RunUntilIdle();
  winui::WaitScreenChange(0);
  RECT ignored;
  winui::TakeScreenChangedRect(&ignored);
}

TEST_F(AutomationTest, ScreenChangesAreCountedWithTheAreaTheyTouch) {
  WindowSpec s;
  s.rect = RECT{100, 100, 200, 150};
  s.style = WS_POPUP;
  HWND h = Make(s);
  HWND other = Make(WindowSpec{RECT{500, 500, 520, 520}});
  Settle();
  EXPECT_FALSE(winui::WaitScreenChange(0));

  struct Step {
    const char* name;
    std::function<void()> act;
    RECT covers;  // empty: a change without an area
  } steps[] = {
      {"show", [&] { ShowWindow(h, SW_SHOWNA); }, RECT{100, 100, 200, 150}},
      {"move", [&] { SetWindowPos(h, nullptr, 300, 100, 0, 0, SWP_NOSIZE | SWP_NOZORDER); },
       RECT{100, 100, 400, 150}},
      {"paint",
       [&] {
         InvalidateRect(h, nullptr, TRUE);
         UpdateWindow(h);
       },
       RECT{300, 100, 400, 150}},
      {"z-order", [&] { SetWindowPos(other, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE); },
       RECT{500, 500, 520, 520}},
      {"minimise", [&] { ShowWindow(h, SW_MINIMIZE); }, RECT{300, 100, 400, 150}},
      {"cursor", [&] { SetCursor(LoadCursorW(nullptr, IDC_HAND)); }, RECT{}},
      {"hide", [&] { ShowWindow(other, SW_HIDE); }, RECT{500, 500, 520, 520}},
      {"title", [&] { SetWindowTextW(h, L"课堂"); }, RECT{}},
  };
  for (auto& st : steps) {
    Settle();
    uint64_t before = winui::ScreenChangeCount();
    st.act();
    EXPECT_TRUE(winui::WaitScreenChange(0)) << st.name;
    EXPECT_GT(winui::ScreenChangeCount(), before) << st.name;
    RECT got;
    bool area = winui::TakeScreenChangedRect(&got);
    EXPECT_EQ(area, !IsRectEmpty(&st.covers)) << st.name;
    if (area) {
      RECT both;
      UnionRect(&both, &got, &st.covers);
      EXPECT_TRUE(EqualRect(&both, &got))
          << st.name << ": " << got.left << "," << got.top << " " << got.right << "," << got.bottom;
    }
  }
  EXPECT_FALSE(winui::WaitScreenChange(0));  // nothing since the last step
}

TEST_F(AutomationTest, AWaitingThreadWakesOnAChange) {
  HWND h = Make(WindowSpec{RECT{0, 0, 50, 50}});
  Settle();
  std::atomic<bool> woke{false};
  std::thread waiter([&] {
    winui::WaitScreenChange(0);  // this thread's own starting point
    woke = winui::WaitScreenChange(60000);
  });
  // The waiter may start after the move; either way it sees a change.
  SetWindowPos(h, nullptr, 10, 10, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  for (int i = 0; !woke; ++i) {
    SetWindowPos(h, nullptr, 10 + i % 2, 10, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    std::this_thread::yield();
  }
  waiter.join();
  EXPECT_TRUE(woke);
}

TEST_F(AutomationTest, FireTimerRunsARegisteredTimerNowAndRefusesOthers) {
  Handlers hs;
  std::vector<WPARAM> fired;
  hs.on[WM_TIMER] = [&](HWND, WPARAM id, LPARAM) -> LRESULT {
    fired.push_back(id);
    return 0;
  };
  HWND h = Make(WindowSpec{}, &hs);
  SetTimer(h, 5, 60000, nullptr);
  SetTimer(h, 6, 60000, nullptr);
  test::RunUntilIdle();
  EXPECT_TRUE(fired.empty());

  // From another thread, as an endpoint asks; nothing runs until the
  // window's thread retrieves it, and the clock does not move.
  BOOL ok = FALSE;
  std::thread([&] { ok = winui::FireTimer(h, 5); }).join();
  EXPECT_TRUE(ok);
  test::RunUntilIdle();
  EXPECT_EQ(fired, std::vector<WPARAM>{5});
  test::RunUntilIdle();
  EXPECT_EQ(fired.size(), 1u);  // once, then back on its interval

  KillTimer(h, 6);
  EXPECT_FALSE(winui::FireTimer(h, 6));  // killed
  EXPECT_FALSE(winui::FireTimer(h, 7));  // never set
  EXPECT_FALSE(winui::FireTimer(nullptr, 5));
  test::RunUntilIdle();
  EXPECT_EQ(fired.size(), 1u);
}

TEST_F(AutomationTest, WindowSnapshotEncodesAsAPngOfItsSize) {
  HWND h = Make(WindowSpec{RECT{10, 10, 40, 30}});
  test::Fill(h, 0xFF0000FFu);
  std::vector<uint8_t> png = winui::EncodePng(winui::SnapshotWindow(h));
  ASSERT_FALSE(png.empty());
  std::string path = ::testing::TempDir() + "/snap.png";
  FILE* f = fopen(path.c_str(), "wb");
  fwrite(png.data(), 1, png.size(), f);
  fclose(f);
  test::Image back;
  ASSERT_TRUE(test::LoadPng(path, &back));
  EXPECT_EQ(back.width, 30);
  EXPECT_EQ(back.height, 20);
  EXPECT_EQ(back.Pixel(5, 5), 0xFF0000FFu);
  EXPECT_TRUE(winui::EncodePng(winui::RgbaImage{}).empty());
  EXPECT_EQ(winui::SnapshotWindow(reinterpret_cast<HWND>(0x7777)).width, 0);
}

}  // namespace
