#pragma once
// A small 32-bit memory surface to draw on and read back, and PNGs of
// failures for a look.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "gdi_testing.h"
#include "wingdi.h"

class Surface {
 public:
  Surface(int w, int h, COLORREF fill = RGB(255, 255, 255)) : w_(w), h_(h) {
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = -h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    dc = CreateCompatibleDC(nullptr);
    bmp = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits), nullptr, 0);
    old = SelectObject(dc, bmp);
    Fill(fill);
  }
  ~Surface() {
    SelectObject(dc, old);
    DeleteObject(bmp);
    DeleteDC(dc);
  }
  Surface(const Surface&) = delete;
  Surface& operator=(const Surface&) = delete;

  void Fill(COLORREF c) {
    HBRUSH b = CreateSolidBrush(c);
    RECT r{0, 0, w_, h_};
    FillRect(dc, &r, b);
    DeleteObject(b);
  }
  // The colour at (x, y), read from the DIB's own memory.
  COLORREF At(int x, int y) const {
    uint32_t p = bits[y * w_ + x];
    return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
  }
  uint8_t AlphaAt(int x, int y) const { return uint8_t(bits[y * w_ + x] >> 24); }
  int Count(COLORREF c) const {
    int n = 0;
    for (int y = 0; y < h_; ++y)
      for (int x = 0; x < w_; ++x) n += At(x, y) == c;
    return n;
  }
  // Writes the surface as <test name>-<tag>.png in the temporary folder.
  void SaveForLook(const std::string& tag) const {
    const char* tmp = std::getenv("TMPDIR");
    std::string name = std::string(tmp ? tmp : "/tmp") + "/" +
                       ::testing::UnitTest::GetInstance()->current_test_info()->name() + "-" + tag +
                       ".png";
    cairo_surface_t* s = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(bits),
                                                             CAIRO_FORMAT_RGB24, w_, h_, w_ * 4);
    cairo_surface_write_to_png(s, name.c_str());
    cairo_surface_destroy(s);
  }
  int width() const { return w_; }
  int height() const { return h_; }

  HDC dc = nullptr;
  HBITMAP bmp = nullptr;
  HGDIOBJ old = nullptr;
  uint32_t* bits = nullptr;

 private:
  int w_, h_;
};

// Saves the surface when the test has failed so far.
#define LOOK_ON_FAILURE(surface, tag) \
  if (::testing::Test::HasFailure()) (surface).SaveForLook(tag)
