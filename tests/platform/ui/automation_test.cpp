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
  // Its paint draws what it is asked to (a paint that draws nothing changes
  // nothing on the screen).
  Handlers paints;
  paints.on[WM_PAINT] = [](HWND w, WPARAM, LPARAM) -> LRESULT {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(w, &ps);
    FillRect(dc, &ps.rcPaint, static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH)));
    EndPaint(w, &ps);
    return 0;
  };
  HWND h = Make(s, &paints);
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

// Drawing through a window DC reports only the box it drew in, so that a
// display uploads that much and not the whole window.
TEST_F(AutomationTest, AWindowDcReportsOnlyWhatItDrew) {
  HWND h = Make(WindowSpec{RECT{100, 100, 200, 150}});
  WindowSpec cs;
  cs.rect = RECT{20, 20, 50, 40};
  cs.style = WS_CHILD | WS_VISIBLE;
  cs.parent = h;
  HWND child = Make(cs);
  auto fill = [](HWND w, RECT r) {
    return [w, r] {
      HDC dc = GetDC(w);
      FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
      ReleaseDC(w, dc);
    };
  };
  struct Step {
    const char* name;
    std::function<void()> draw;
    RECT covers;  // empty: nothing changed
  } steps[] = {
      {"a small fill", fill(h, RECT{10, 10, 30, 20}), RECT{110, 110, 130, 120}},
      {"a fill past the window's edge", fill(h, RECT{90, 40, 300, 300}), RECT{190, 140, 200, 150}},
      {"two fills, one box",
       [&] {
         HDC dc = GetDC(h);
         RECT a{0, 0, 5, 5}, b{50, 30, 60, 35};
         FillRect(dc, &a, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
         FillRect(dc, &b, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
         ReleaseDC(h, dc);
       },
       RECT{100, 100, 160, 135}},
      {"a child's fill", fill(child, RECT{0, 0, 5, 5}), RECT{120, 120, 125, 125}},
      {"a copy",
       [&] {
         HDC dc = GetDC(h), mem = CreateCompatibleDC(dc);
         HBITMAP bmp = CreateCompatibleBitmap(dc, 8, 8);
         HGDIOBJ old = SelectObject(mem, bmp);
         BitBlt(dc, 70, 5, 8, 8, mem, 0, 0, SRCCOPY);
         SelectObject(mem, old);
         DeleteObject(bmp);
         DeleteDC(mem);
         ReleaseDC(h, dc);
       },
       RECT{170, 105, 178, 113}},
      {"nothing drawn", [&] { ReleaseDC(h, GetDC(h)); }, RECT{}},
  };
  for (auto& st : steps) {
    Settle();
    st.draw();
    RECT got{};
    bool area = winui::TakeScreenChangedRect(&got);
    EXPECT_EQ(area, !IsRectEmpty(&st.covers)) << st.name;
    if (area) {
      EXPECT_TRUE(EqualRect(&got, &st.covers))
          << st.name << ": " << got.left << "," << got.top << " " << got.right << "," << got.bottom;
    }
  }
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
