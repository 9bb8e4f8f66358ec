#pragma once
// What the parts of the GDI+ subset share: the drawing layer's lock, an
// image's pixels and a font's GDI face.
#include <mutex>
#include <vector>

#include "gdi/gdi_core.h"
#include "gdiplus.h"

namespace Gdiplus {

using Guard = std::lock_guard<std::recursive_mutex>;

struct ImageData {
  cairo_surface_t* surface = nullptr;  // ARGB32 premultiplied
  PixelFormat format = PixelFormat32bppARGB;
  // The frames of an animated picture (surface is one of them) and what the
  // file said of itself.
  std::vector<cairo_surface_t*> frames;
  std::vector<UINT> delays;  // hundredths of a second, one per frame
  UINT activeFrame = 0;
  bool gif = false;
  int orientation = 0;  // the EXIF value, 0 when none
  // A JPEG its decoder reduced (or could have): its whole size and the
  // eighths of it decoded. Zero for a picture decoded whole whatever asked.
  SIZE jpegWhole{0, 0};
  unsigned jpegEighths = 0;
  // A PNG reduced as it was decoded (or that could have been): its whole
  // size and the factor it was reduced by. Zero when decoded otherwise.
  SIZE pngWhole{0, 0};
  unsigned pngFactor = 0;
  ~ImageData() {
    if (surface) cairo_surface_destroy(surface);
    for (cairo_surface_t* f : frames) cairo_surface_destroy(f);
  }
};

// Reads what a picture's bytes say beyond its first frame (every frame of an
// animated GIF with its delays, a JPEG's orientation) into `d`.
void AttachImageExtras(ImageData& d, const uint8_t* bytes, size_t size);

struct FontData {
  winui::gdi::Font font;
};

}  // namespace Gdiplus

namespace winui {
// The bytes of a bitmap's header with its colour table or masks; 0 for a
// header that cannot be.
size_t DibHeaderSize(const BITMAPINFOHEADER& h);
}  // namespace winui
