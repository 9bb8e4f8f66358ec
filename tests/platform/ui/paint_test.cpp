// The window layer and the drawing layer together: window DCs, the paint
// cycle, layered windows from a memory DC, regions as GDI objects.
#include <thread>

#include "gdi_fixture.h"
#include "ui_fixture.h"
#include "wingdi.h"
#include "winui/layer.h"

namespace {

constexpr COLORREF kBlue = RGB(0, 0, 255);
constexpr COLORREF kRed = RGB(255, 0, 0);

// 0xAARRGGBB of a composed screen pixel.
uint32_t Argb(COLORREF c) {
  return 0xFF000000u | (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c);
}

void Fill(HDC dc, RECT r, COLORREF c) {
  HBRUSH b = CreateSolidBrush(c);
  FillRect(dc, &r, b);
  DeleteObject(b);
}

const wchar_t* WhiteClass() {
  static bool done = false;
  if (!done) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = HandlerProc;
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = L"PaintWhite";
    RegisterClassExW(&wc);
    done = true;
  }
  return L"PaintWhite";
}

class PaintTest : public UiTest {
 protected:
  // A window of the white class whose WM_PAINT fills its whole paint
  // rectangle's DC area with `color` from client (0, 0) on.
  HWND Painted(RECT r, DWORD style, COLORREF color, RECT fill, HWND parent = nullptr) {
    auto& hs = *owned_.emplace_back(std::make_unique<Handlers>());
    hs.on[WM_PAINT] = [color, fill, this](HWND h, WPARAM, LPARAM) -> LRESULT {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(h, &ps);
      ++paints;
      Fill(dc, fill, color);
      EndPaint(h, &ps);
      return 0;
    };
    return CreateWindowExW(0, WhiteClass(), L"", style, r.left, r.top, r.right - r.left,
                           r.bottom - r.top, parent, nullptr, nullptr, &hs);
  }
  int paints = 0;
};

TEST_F(PaintTest, BeginPaintErasesWithClassBrushAndDrawsAtClientOrigin) {
  HWND h = Painted({100, 100, 300, 260}, WS_OVERLAPPEDWINDOW | WS_VISIBLE, kBlue, {0, 0, 20, 10});
  test::RunUntilIdle();
  ASSERT_EQ(paints, 1);
  POINT o{0, 0};
  ClientToScreen(h, &o);
  test::Image s = test::SnapshotScreen();
  EXPECT_EQ(s.Pixel(o.x, o.y), Argb(kBlue));
  EXPECT_EQ(s.Pixel(o.x + 19, o.y + 9), Argb(kBlue));
  EXPECT_EQ(s.Pixel(o.x + 20, o.y + 9), Argb(RGB(255, 255, 255)));  // erased, not painted
  EXPECT_EQ(s.Pixel(o.x, o.y + 10), Argb(RGB(255, 255, 255)));
  // Nothing painted left of the client area.
  EXPECT_NE(s.Pixel(o.x - 1, o.y), Argb(kBlue));
}

TEST_F(PaintTest, PaintIsClippedToUpdateRectAndChildren) {
  HWND h =
      Painted({0, 0, 100, 100}, WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, kRed, {0, 0, 100, 100});
  HWND child = Painted({60, 60, 90, 90}, WS_CHILD | WS_VISIBLE, kBlue, {0, 0, 0, 0}, h);
  test::RunUntilIdle();
  test::Image s = test::SnapshotScreen();
  EXPECT_EQ(s.Pixel(10, 10), Argb(kRed));
  EXPECT_EQ(s.Pixel(70, 70), Argb(RGB(255, 255, 255)));  // the child's own erase
  // A later paint of a small area leaves the rest as it was.
  PAINTSTRUCT ps;
  HDC dc = GetDC(h);
  Fill(dc, {0, 0, 100, 100}, RGB(0, 255, 0));
  ReleaseDC(h, dc);
  RECT small{5, 5, 15, 15};
  InvalidateRect(h, &small, FALSE);
  test::RunUntilIdle();
  s = test::SnapshotScreen();
  EXPECT_EQ(s.Pixel(5, 5), Argb(kRed));
  EXPECT_EQ(s.Pixel(14, 14), Argb(kRed));
  EXPECT_EQ(s.Pixel(15, 15), Argb(RGB(0, 255, 0)));
  EXPECT_EQ(s.Pixel(70, 70), Argb(RGB(255, 255, 255)));  // GetDC kept off the child too
  EXPECT_EQ(BeginPaint(child, &ps) != nullptr, true);
  EXPECT_TRUE(IsRectEmpty(&ps.rcPaint));  // nothing left to paint
  EndPaint(child, &ps);
}

TEST_F(PaintTest, LayeredWindowFromMemoryDCBlendsOverAnother) {
  HWND below = Make({{0, 0, 50, 50}, WS_POPUP | WS_VISIBLE});
  HDC dc = GetDC(below);
  Fill(dc, {0, 0, 50, 50}, kRed);
  ReleaseDC(below, dc);
  HWND top = Make({{0, 0, 50, 50}, WS_POPUP | WS_VISIBLE, WS_EX_LAYERED});
  Surface src(40, 40, RGB(0, 0, 0));
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x)
      src.bits[y * 40 + x] = x < 20 ? 0x80000080u : 0u;  // half blue | nothing
  POINT dst{0, 0}, from{0, 0};
  SIZE size{40, 40};
  BLENDFUNCTION bf{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  ASSERT_TRUE(UpdateLayeredWindow(top, nullptr, &dst, &size, src.dc, &from, 0, &bf, ULW_ALPHA));
  test::Image s = test::SnapshotScreen();
  uint32_t p = s.Pixel(5, 5);
  EXPECT_NEAR(int((p >> 16) & 0xFF), 127, 2);
  EXPECT_EQ(int((p >> 8) & 0xFF), 0);
  EXPECT_NEAR(int(p & 0xFF), 128, 2);
  EXPECT_EQ(s.Pixel(30, 5), Argb(kRed));
  // Clicks fall through where the layered window is transparent.
  EXPECT_EQ(WindowFromPoint({5, 5}), top);
  EXPECT_EQ(WindowFromPoint({30, 5}), below);
  // A source rectangle outside the bitmap is refused.
  size = SIZE{41, 40};
  EXPECT_FALSE(UpdateLayeredWindow(top, nullptr, &dst, &size, src.dc, &from, 0, &bf, ULW_ALPHA));
}

TEST_F(PaintTest, RoundRectRegionClipsDrawingAndHitTests) {
  HWND below = Make({{0, 0, 100, 100}, WS_POPUP | WS_VISIBLE});
  HWND shaped = Painted({0, 0, 100, 100}, WS_POPUP | WS_VISIBLE, kBlue, {0, 0, 100, 100});
  HRGN rgn = CreateRoundRectRgn(0, 0, 100, 100, 40, 40);
  EXPECT_EQ(GetObjectType(rgn), DWORD(OBJ_REGION));
  SetWindowRgn(shaped, rgn, TRUE);
  EXPECT_EQ(GetObjectType(rgn), 0u);  // the window owns it now
  test::RunUntilIdle();
  test::Image s = test::SnapshotScreen();
  EXPECT_EQ(s.Pixel(50, 50), Argb(kBlue));
  EXPECT_NE(s.Pixel(1, 1), Argb(kBlue));
  EXPECT_EQ(WindowFromPoint({1, 1}), below);
  EXPECT_EQ(WindowFromPoint({50, 1}), shaped);
  EXPECT_EQ(WindowFromPoint({98, 98}), below);

  // The same shape as a DC clip and as fills.
  Surface surf(100, 100);
  HRGN clip = CreateRoundRectRgn(0, 0, 100, 100, 40, 40);
  EXPECT_EQ(SelectClipRgn(surf.dc, clip), COMPLEXREGION);
  surf.Fill(kRed);
  EXPECT_EQ(surf.At(1, 1), RGB(255, 255, 255));
  EXPECT_EQ(surf.At(50, 0), kRed);
  HRGN hole = CreateRectRgn(40, 40, 60, 60);
  ExtSelectClipRgn(surf.dc, hole, RGN_DIFF);
  surf.Fill(kBlue);
  EXPECT_EQ(surf.At(50, 50), kRed);
  EXPECT_EQ(surf.At(30, 50), kBlue);
  SelectClipRgn(surf.dc, nullptr);
  HBRUSH green = CreateSolidBrush(RGB(0, 255, 0));
  EXPECT_TRUE(FrameRgn(surf.dc, hole, green, 2, 2));
  EXPECT_EQ(surf.At(40, 50), RGB(0, 255, 0));
  EXPECT_EQ(surf.At(41, 50), RGB(0, 255, 0));
  EXPECT_EQ(surf.At(42, 50), kRed);
  EXPECT_TRUE(FillRgn(surf.dc, hole, green));
  EXPECT_EQ(surf.At(50, 50), RGB(0, 255, 0));
  LOOK_ON_FAILURE(surf, "regions");
  for (HGDIOBJ o : {HGDIOBJ(clip), HGDIOBJ(hole), HGDIOBJ(green)}) EXPECT_TRUE(DeleteObject(o));
  EXPECT_FALSE(DeleteObject(hole));
}

TEST_F(PaintTest, PaintCycleLeavesObjectCountAsItWas) {
  size_t start = test::GdiObjectCount();
  auto& hs = *owned_.emplace_back(std::make_unique<Handlers>());
  hs.on[WM_PAINT] = [](HWND h, WPARAM, LPARAM) -> LRESULT {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(h, &ps);
    HPEN pen = CreatePen(PS_SOLID, 1, kRed);
    HGDIOBJ old = SelectObject(dc, pen);
    HRGN r = CreateEllipticRgn(0, 0, 30, 30);
    SelectObject(dc, r);
    Rectangle(dc, 0, 0, 40, 40);
    SelectObject(dc, old);
    DeleteObject(pen);
    DeleteObject(r);
    EndPaint(h, &ps);
    return 0;
  };
  HWND h = CreateWindowExW(0, WhiteClass(), L"", WS_POPUP | WS_VISIBLE, 0, 0, 60, 60, nullptr,
                           nullptr, nullptr, &hs);
  test::RunUntilIdle();
  HRGN kept = CreateRectRgn(0, 0, 1, 1);
  EXPECT_EQ(test::GdiObjectCount(), start + 1);  // regions count like any object
  DeleteObject(kept);
  InvalidateRect(h, nullptr, TRUE);
  test::RunUntilIdle();
  EXPECT_EQ(test::GdiObjectCount(), start);
  test::Image s = test::SnapshotScreen();
  EXPECT_EQ(s.Pixel(0, 15), Argb(kRed));                 // the frame, inside the clip
  EXPECT_EQ(s.Pixel(39, 15), Argb(RGB(255, 255, 255)));  // the frame, outside it
}

TEST_F(PaintTest, WindowDCOutlivingItsBackingStoreDrawsNowhere) {
  HWND h = Make({{0, 0, 40, 40}, WS_POPUP | WS_VISIBLE});
  HDC dc = GetDC(h);
  SetWindowPos(h, nullptr, 0, 0, 400, 300, SWP_NOZORDER | SWP_NOMOVE);
  Fill(dc, {0, 0, 40, 40}, kRed);  // the old pixels are gone; must not reach them
  DestroyWindow(h);
  Fill(dc, {0, 0, 40, 40}, kRed);
  EXPECT_EQ(ReleaseDC(h, dc), 1);
  EXPECT_EQ(ReleaseDC(h, dc), 0);
}

// A hidden window's pixels are made when something first needs them: a
// capture of one never drawn into is white, what a DC draws while it is
// hidden survives resizes and is read back by BitBlt and captures, and
// showing it puts it on the screen.
TEST_F(PaintTest, AHiddenWindowsPixelsAreMadeOnFirstUseAndKept) {
  constexpr uint32_t kWhite = 0xFFFFFFFFu;
  HWND h = Make({{10, 10, 50, 50}, WS_POPUP});
  SetWindowPos(h, nullptr, 0, 0, 120, 80, SWP_NOZORDER | SWP_NOMOVE);
  test::Image blank = test::Snapshot(h);
  ASSERT_EQ(blank.width, 120);
  ASSERT_EQ(blank.height, 80);
  EXPECT_EQ(blank.Pixel(0, 0), kWhite);
  EXPECT_EQ(blank.Pixel(119, 79), kWhite);

  HDC dc = GetDC(h);
  Fill(dc, {10, 10, 30, 30}, kRed);
  HDC mem = CreateCompatibleDC(dc);
  HBITMAP bmp = CreateCompatibleBitmap(dc, 120, 80);
  HGDIOBJ old = SelectObject(mem, bmp);
  ASSERT_TRUE(BitBlt(mem, 0, 0, 120, 80, dc, 0, 0, SRCCOPY));
  EXPECT_EQ(GetPixel(mem, 15, 15), kRed);
  EXPECT_EQ(GetPixel(mem, 100, 70), RGB(255, 255, 255));
  SelectObject(mem, old);
  DeleteObject(bmp);
  DeleteDC(mem);
  ReleaseDC(h, dc);

  SetWindowPos(h, nullptr, 0, 0, 200, 100, SWP_NOZORDER | SWP_NOMOVE);  // grows, still hidden
  test::Image grown = test::Snapshot(h);
  ASSERT_EQ(grown.width, 200);
  EXPECT_EQ(grown.Pixel(15, 15), Argb(kRed));
  EXPECT_EQ(grown.Pixel(29, 29), Argb(kRed));
  EXPECT_EQ(grown.Pixel(30, 30), kWhite);
  EXPECT_EQ(grown.Pixel(150, 90), kWhite);  // the new part

  ShowWindow(h, SW_SHOWNA);
  test::RunUntilIdle();
  test::Image s = test::SnapshotScreen();
  EXPECT_EQ(s.Pixel(25, 25), Argb(kRed));
  EXPECT_EQ(s.Pixel(160, 100), kWhite);
}

// A large window's pixels are made ahead of their first use; whether it keeps
// its size or is resized (smaller or larger) before that use, its pixels are
// white, of its size, and take what a DC draws into their far corner.
TEST_F(PaintTest, ALargeWindowsPixelsMadeAheadFitItsSizeAtFirstUse) {
  constexpr uint32_t kWhite = 0xFFFFFFFFu;
  const SIZE sizes[] = {{1280, 740}, {1000, 600}, {1400, 800}};
  for (SIZE later : sizes) {
    SCOPED_TRACE(testing::Message() << later.cx << "x" << later.cy);
    HWND h = Make({{0, 0, 1280, 740}, WS_POPUP});
    SetWindowPos(h, nullptr, 0, 0, later.cx, later.cy, SWP_NOZORDER | SWP_NOMOVE);
    HDC dc = GetDC(h);
    Fill(dc, {later.cx - 10, later.cy - 10, later.cx, later.cy}, kRed);
    ReleaseDC(h, dc);
    test::Image shot = test::Snapshot(h);
    ASSERT_EQ(shot.width, later.cx);
    ASSERT_EQ(shot.height, later.cy);
    EXPECT_EQ(shot.Pixel(0, 0), kWhite);
    EXPECT_EQ(shot.Pixel(later.cx - 11, later.cy - 11), kWhite);
    EXPECT_EQ(shot.Pixel(later.cx - 1, later.cy - 1), Argb(kRed));
    DestroyWindow(h);
  }
  // One destroyed before anything needed its pixels.
  DestroyWindow(Make({{0, 0, 1280, 740}, WS_POPUP}));
}

// Two threads with windows: one measures the desktop through a DC while the
// other opens window DCs and resizes its window (the window manager's lock,
// then the drawing layer's). Both take the locks in that one order, so
// neither waits on the other for good (the thread sanitizer checks the order).
TEST_F(PaintTest, DesktopMeasuresAndWindowResizesFromTwoThreads) {
  HWND h = Make({{0, 0, 40, 40}, WS_POPUP | WS_VISIBLE});
  int measured = 0;
  std::thread other([&] {
    for (int i = 0; i < 200; ++i) {
      HDC dc = GetDC(nullptr);
      measured = GetDeviceCaps(dc, DESKTOPHORZRES);
      ReleaseDC(nullptr, dc);
    }
  });
  for (int i = 0; i < 200; ++i) {
    HDC dc = GetDC(h);
    SetWindowPos(h, nullptr, 0, 0, 40 + i % 2, 40, SWP_NOZORDER | SWP_NOMOVE);
    EXPECT_EQ(GetDeviceCaps(dc, DESKTOPVERTRES), GetSystemMetrics(SM_CYSCREEN));
    ReleaseDC(h, dc);
  }
  other.join();
  EXPECT_EQ(measured, GetSystemMetrics(SM_CXSCREEN));
}

TEST_F(PaintTest, CursorImagesAndFixedFontOption) {
  EXPECT_EQ(LoadImageW(nullptr, IDC_ARROW, IMAGE_CURSOR, 0, 0, LR_SHARED),
            HANDLE(LoadCursorW(nullptr, IDC_ARROW)));
  EXPECT_EQ(LoadImageW(nullptr, L"/nonexistent.cur", IMAGE_CURSOR, 0, 0, LR_LOADFROMFILE), nullptr);
  test::InitOptions o;
  o.fixedFont = {7, 14, 16};
  test::Init(o);
  HDC dc = GetDC(nullptr);
  SIZE sz;
  GetTextExtentPoint32W(dc, L"ab中", 3, &sz);
  EXPECT_EQ(sz.cx, 7 + 7 + 14);
  EXPECT_EQ(sz.cy, 16);
  ReleaseDC(nullptr, dc);
  test::Init();
}

// A media engine's frames: the latest one is stretched over the client
// area after the window's own paint; frames that come faster than paints
// make one paint; an empty frame gives the window its own picture back.
TEST_F(PaintTest, PresentedVideoFramesPaintOverTheWindow) {
  HWND h = Painted({0, 0, 80, 60}, WS_POPUP | WS_VISIBLE, kRed, {0, 0, 80, 60});
  test::RunUntilIdle();
  paints = 0;
  // A 2 by 2 frame: blue on top, green below (BGRA).
  const uint8_t px[] = {255, 0, 0, 255, 255, 0, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255};
  std::thread producer([&] {
    for (int i = 0; i < 5; ++i) winui::PresentVideoFrame(h, {px, 2, 2, 8});
  });
  producer.join();
  test::RunUntilIdle();
  EXPECT_EQ(paints, 1);
  test::Image s = test::SnapshotScreen();
  EXPECT_EQ(s.Pixel(40, 2), Argb(kBlue));
  EXPECT_EQ(s.Pixel(40, 57), Argb(RGB(0, 255, 0)));
  // The window's own paint comes first, the frame over it.
  InvalidateRect(h, nullptr, FALSE);
  test::RunUntilIdle();
  EXPECT_EQ(test::SnapshotScreen().Pixel(40, 2), Argb(kBlue));
  winui::PresentVideoFrame(h, {});
  test::RunUntilIdle();
  EXPECT_EQ(test::SnapshotScreen().Pixel(40, 2), Argb(kRed));
  // The window's end drops its frame; later frames for it are ignored.
  winui::PresentVideoFrame(h, {px, 2, 2, 8});
  DestroyWindow(h);
  winui::PresentVideoFrame(h, {px, 2, 2, 8});
  test::RunUntilIdle();
}

}  // namespace
