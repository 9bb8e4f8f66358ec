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

}  // namespace winui::gdi
