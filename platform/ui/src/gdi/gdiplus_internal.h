#pragma once
// What the parts of the GDI+ subset share: the drawing layer's lock, an
// image's pixels and a font's GDI face.
#include <mutex>

#include "gdi/gdi_core.h"
#include "gdiplus.h"

namespace Gdiplus {

using Guard = std::lock_guard<std::recursive_mutex>;

struct ImageData {
  cairo_surface_t* surface = nullptr;  // ARGB32 premultiplied
  PixelFormat format = PixelFormat32bppARGB;
  ~ImageData() {
    if (surface) cairo_surface_destroy(surface);
  }
};

struct FontData {
  winui::gdi::Font font;
};

}  // namespace Gdiplus
