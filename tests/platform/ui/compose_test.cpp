// The screen brought up to date from what changed gives, pixel for pixel,
// what a composition of the whole screen gives, whatever the change.
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ui_fixture.h"
#include "wingdi.h"
#include "winui/layer.h"
#include "winui/toplevels.h"

namespace {

// Premultiplied pixels that differ from one to the next (some of them not
// properly premultiplied, as a careless image has them).
std::vector<uint32_t> Noise(int w, int h, uint32_t seed) {
  std::vector<uint32_t> px(size_t(w) * h);
  for (auto& p : px) {
    seed = seed * 1664525u + 1013904223u;
    p = seed;
  }
  return px;
}

bool PushLayered(HWND h, const std::vector<uint32_t>& px, int w, int hgt, BYTE alpha = 255,
                 DWORD flags = ULW_ALPHA, COLORREF key = 0) {
  winui::LayeredImage img{reinterpret_cast<const uint8_t*>(px.data()), w, hgt, w * 4, {0, 0}};
  BLENDFUNCTION bf{AC_SRC_OVER, 0, alpha, AC_SRC_ALPHA};
  return winui::UpdateLayeredWindowImage(h, nullptr, nullptr, img, key, &bf, flags);
}

void FillOn(HWND h, RECT r, COLORREF c) {
  HDC dc = GetDC(h);
  HBRUSH b = CreateSolidBrush(c);
  FillRect(dc, &r, b);
  DeleteObject(b);
  ReleaseDC(h, dc);
}

// A desktop of every kind of window on a small screen: opaque ones that
// overlap, one owned by another, one with a rounded region, one with a
// child, a per-pixel layered one, one with constant alpha and a colour key,
// a hidden one and one minimised.
class ComposeTest : public UiTest {
 public:
  void SetUp() override {
    test::InitOptions o;
    o.screen = {320, 240};
    o.workArea = {0, 0, 320, 220};
    test::Init(o);
    paints_.on[WM_PAINT] = [this](HWND h, WPARAM, LPARAM) -> LRESULT {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(h, &ps);
      const int n = ++painted_;
      HBRUSH b = CreateSolidBrush(RGB(40 * (n % 6), 90, 200 - 30 * (n % 5)));
      FillRect(dc, &ps.rcPaint, b);
      DeleteObject(b);
      EndPaint(h, &ps);
      return 0;
    };
    back_ = Window({10, 10, 150, 120});
    front_ = Window({90, 60, 230, 170});
    owned_ = Window({200, 20, 260, 80});
    SetWindowLongPtrW(owned_, GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(back_));
    round_ = Window({150, 130, 250, 230});
    SetWindowRgn(round_, CreateRoundRectRgn(0, 0, 100, 100, 40, 40), FALSE);
    parent_ = Window({5, 150, 125, 235});
    child_ = Child(parent_, RECT{20, 10, 70, 50}, 1, 0, &paints_);
    perPixel_ = Window({60, 30, 187, 141}, WS_EX_LAYERED | WS_EX_TOPMOST);
    ASSERT_TRUE(PushLayered(perPixel_, Noise(127, 111, 7), 127, 111));
    keyed_ = Window({230, 100, 300, 200}, WS_EX_LAYERED);
    SetLayeredWindowAttributes(keyed_, RGB(0, 90, 200), 150, LWA_ALPHA | LWA_COLORKEY);
    hidden_ = Window({30, 40, 90, 90}, 0, false);
    minimised_ = Window({250, 5, 310, 60});
    ShowWindow(minimised_, SW_MINIMIZE);
    test::RunUntilIdle();
  }

  // Layered windows paint nothing: they show what they are given.
  HWND Window(RECT r, DWORD exStyle = 0, bool visible = true) {
    WindowSpec s;
    s.rect = r;
    s.exStyle = exStyle;
    s.style = WS_POPUP | (visible ? WS_VISIBLE : 0);
    return Make(s, (exStyle & WS_EX_LAYERED) ? nullptr : &paints_);
  }

  Handlers paints_;
  int painted_ = 0;
  HWND back_, front_, owned_, round_, parent_, child_, perPixel_, keyed_, hidden_, minimised_;
};

struct Change {
  const char* what;
  std::function<void(ComposeTest&)> apply;
};

TEST_F(ComposeTest, EveryChangeComposedWhereItHappenedEqualsTheWholeScreenComposed) {
  const std::vector<Change> changes = {
      {"moved", [](ComposeTest& t) { SetWindowPos(t.front_, nullptr, 97, 53, 0, 0,
                                                  SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE); }},
      {"sized", [](ComposeTest& t) { SetWindowPos(t.back_, nullptr, 0, 0, 170, 90,
                                                  SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE); }},
      {"shown", [](ComposeTest& t) { ShowWindow(t.hidden_, SW_SHOWNA); }},
      {"hidden", [](ComposeTest& t) { ShowWindow(t.front_, SW_HIDE); }},
      {"raised", [](ComposeTest& t) { SetWindowPos(t.back_, HWND_TOP, 0, 0, 0, 0,
                                                   SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE); }},
      {"activated", [](ComposeTest& t) { SetActiveWindow(t.back_); }},
      {"lowered", [](ComposeTest& t) { SetWindowPos(t.front_, HWND_BOTTOM, 0, 0, 0, 0,
                                                    SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE); }},
      {"child painted", [](ComposeTest& t) { InvalidateRect(t.child_, nullptr, FALSE);
                                              UpdateWindow(t.child_); }},
      {"child moved",
       [](ComposeTest& t) {
         SetWindowPos(t.child_, nullptr, 40, 20, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
         InvalidateRect(t.parent_, nullptr, TRUE);
         InvalidateRect(t.child_, nullptr, TRUE);
       }},
      {"drawn through a DC", [](ComposeTest& t) { FillOn(t.front_, {30, 30, 50, 41},
                                                         RGB(250, 10, 10)); }},
      {"layered pixels pushed",
       [](ComposeTest& t) {
         auto px = Noise(127, 111, 7);
         for (int y = 50; y < 61; ++y)
           for (int x = 33; x < 47; ++x) px[size_t(y) * 127 + x] = 0x80402010u;
         ASSERT_TRUE(PushLayered(t.perPixel_, px, 127, 111));
       }},
      {"layered alpha changed",
       [](ComposeTest& t) { ASSERT_TRUE(PushLayered(t.perPixel_, Noise(127, 111, 7), 127, 111,
                                                    99)); }},
      {"layered pushed elsewhere",
       [](ComposeTest& t) {
         auto px = Noise(127, 111, 9);
         winui::LayeredImage img{reinterpret_cast<const uint8_t*>(px.data()), 127, 111, 127 * 4,
                                 {0, 0}};
         BLENDFUNCTION bf{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
         POINT to{3, 101};
         ASSERT_TRUE(winui::UpdateLayeredWindowImage(t.perPixel_, &to, nullptr, img, 0, &bf,
                                                     ULW_ALPHA));
       }},
      {"pushed from a memory DC",
       [](ComposeTest& t) {
         HDC mem = CreateCompatibleDC(nullptr);
         HBITMAP bmp = CreateCompatibleBitmap(mem, 127, 111);
         HGDIOBJ old = SelectObject(mem, bmp);
         RECT r{0, 0, 60, 111};
         HBRUSH b = CreateSolidBrush(RGB(0, 200, 0));
         FillRect(mem, &r, b);
         DeleteObject(b);
         POINT from{0, 0};
         SIZE size{127, 111};
         BLENDFUNCTION bf{AC_SRC_OVER, 0, 180, 0};
         ASSERT_TRUE(UpdateLayeredWindow(t.perPixel_, nullptr, nullptr, &size, mem, &from, 0, &bf,
                                         ULW_ALPHA));
         SelectObject(mem, old);
         DeleteObject(bmp);
         DeleteDC(mem);
       }},
      {"attributes changed",
       [](ComposeTest& t) { SetLayeredWindowAttributes(t.keyed_, RGB(0, 0, 0), 60, LWA_ALPHA); }},
      {"region set", [](ComposeTest& t) { SetWindowRgn(t.front_, CreateEllipticRgn(0, 0, 140, 110),
                                                       FALSE); }},
      {"region taken away", [](ComposeTest& t) { SetWindowRgn(t.round_, nullptr, FALSE); }},
      {"made layered",
       [](ComposeTest& t) { SetWindowLongW(t.front_, GWL_EXSTYLE, WS_EX_LAYERED); }},
      {"minimised with its owned window", [](ComposeTest& t) { ShowWindow(t.back_, SW_MINIMIZE); }},
      {"restored", [](ComposeTest& t) { ShowWindow(t.minimised_, SW_RESTORE); }},
      {"destroyed", [](ComposeTest& t) { DestroyWindow(t.front_); }},
      {"created", [](ComposeTest& t) { t.Window({100, 100, 180, 190}); }},
      {"parent destroyed with its child", [](ComposeTest& t) { DestroyWindow(t.parent_); }},
      {"child made top-level", [](ComposeTest& t) { SetParent(t.child_, nullptr); }},
      {"some small paints",
       [](ComposeTest& t) {
         for (int i = 0; i < 40; ++i)
           FillOn(t.back_, {i * 3, i * 2, i * 3 + 2, i * 2 + 2}, RGB(200, i, 99));
       }},
      {"many small paints",
       [](ComposeTest& t) {
         for (int i = 0; i < 400; ++i)
           FillOn(t.back_, {i % 130, i % 100, i % 130 + 3, i % 100 + 2}, RGB(i % 256, 7, 99));
       }},
      {"screen resized",
       [](ComposeTest&) {
         RECT all{0, 0, 300, 250};
         winui::ConfigureMonitors({{all, all}});
       }},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    winui::ScreenImage kept;
    winui::ComposeScreen(&kept);
    std::vector<uint32_t> before = kept.pixels;
    c.apply(*this);
    test::RunUntilIdle();
    winui::ComposeScreen(&kept);
    winui::ScreenImage whole;
    winui::ComposeScreen(&whole);
    ASSERT_EQ(kept.width, whole.width);
    ASSERT_EQ(kept.height, whole.height);
    EXPECT_TRUE(before != whole.pixels) << "the change shows nowhere";
    size_t differing = 0, first = 0;
    for (size_t i = 0; i < whole.pixels.size(); ++i)
      if (kept.pixels[i] != whole.pixels[i] && differing++ == 0) first = i;
    EXPECT_EQ(differing, 0u) << "first at (" << first % whole.width << ", "
                             << first / whole.width << ")";
  }
}

// Only what changed is composed again: a mark left in the image far from
// the change stays, and goes once the image is said to be written over.
TEST_F(ComposeTest, OnlyTheChangedAreaIsComposedAgain) {
  winui::ScreenImage image;
  winui::ComposeScreen(&image);
  const size_t far = size_t(235) * image.width + 5;  // bottom left, away from `front_`
  const uint32_t shown = image.pixels[far];
  image.pixels[far] = 0xFF123456u;
  FillOn(front_, {100, 40, 108, 50}, RGB(1, 2, 3));  // where nothing covers it
  winui::ComposeScreen(&image);
  EXPECT_EQ(image.pixels[far], 0xFF123456u);
  EXPECT_EQ(image.pixels[size_t(105) * image.width + 195], 0xFF010203u);
  image.composed = {};
  winui::ComposeScreen(&image);
  EXPECT_EQ(image.pixels[far], shown);
}

// The screen is composed on other threads (a display, a snapshot, a screen
// capture) and a desktop display reads each top-level window's pixels while
// the window's thread paints: each reader takes the pixels only between two
// drawing calls, never during one (run under ThreadSanitizer, a read during
// a drawing call is reported).
TEST_F(ComposeTest, ReadersOnAnotherThreadNeverReadPixelsBeingDrawn) {
  const struct {
    const char* what;
    std::function<void()> read;
  } readers[] = {
      {"the whole screen",
       [] {
         winui::ScreenImage image;  // all of it, every time
         winui::ComposeScreen(&image);
       }},
      {"one top-level window",
       [this] {
         std::vector<uint32_t> px(140 * 110);
         std::vector<uint8_t> hit(px.size());
         winui::ReadTopLevelPixels(parent_, RECT{0, 0, 140, 110}, px.data(), 140, hit.data(),
                                   140);
         winui::ReadTopLevelPixels(front_, RECT{0, 0, 140, 110}, px.data(), 140, nullptr, 0);
       }},
  };
  for (const auto& r : readers) {
    SCOPED_TRACE(r.what);
    std::atomic<bool> done{false};
    std::atomic<int> read{0};
    std::thread reader([&] {
      while (!done) {
        r.read();
        ++read;
      }
    });
    // Paints go on until the reader has read many times meanwhile: a read
    // falls between a paint's taking of its DC and its release often enough.
    for (int i = 0; i < 100000 && (i < 500 || read < 50); ++i) {
      FillOn(front_, {i % 100, 0, i % 100 + 40, 100}, RGB(i % 256, 0, 0));
      InvalidateRect(child_, nullptr, FALSE);
      UpdateWindow(child_);
    }
    done = true;
    reader.join();
    EXPECT_GE(read.load(), 50);
  }
}

}  // namespace
