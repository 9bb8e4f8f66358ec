#pragma once
// The entry the window manager uses to paint into a window's backing store:
// a DC over pixels the GDI layer does not own.
#include <vector>

#include "windef.h"

namespace winui::gdi {

struct PixelBuffer {
  uint8_t* pixels = nullptr;  // 32-bit premultiplied BGRA, top-down
  int width = 0;
  int height = 0;
  int stride = 0;          // bytes per row, a multiple of 4
  std::vector<RECT> clip;  // buffer coordinates; drawing never leaves them
  POINT origin{0, 0};      // where logical (0, 0) lies in the buffer
};

// The buffer must outlive the DC. Release it with DeleteDC. Returns null on a
// malformed buffer.
HDC CreateDCOverPixels(const PixelBuffer& buf);

// The pixels a DC draws on, for whoever presents them (UpdateLayeredWindow
// reads the memory DC's 32-bit premultiplied bitmap). `pixels` point at the
// top row; bottom-up DIBs give a negative stride. Valid until the next GDI
// call on that bitmap. False for a DC without a colour bitmap.
struct PixelView {
  const uint8_t* pixels = nullptr;
  int width = 0;
  int height = 0;
  int stride = 0;
  bool hasAlpha = false;  // false: the fourth byte means nothing, pixels are opaque
};
bool ViewDCPixels(HDC dc, PixelView* out);

}  // namespace winui::gdi
