#pragma once
#include "gdi/gdi_core.h"

namespace winui::gdi {
// A DIB section from a decoded image: 32 bpp with straight alpha when
// `keepAlpha`, else 24 bpp; scaled (smoothly) when cx/cy are given.
HBITMAP BitmapFromImage(const DecodedImage& img, bool keepAlpha, int cx, int cy);
}  // namespace winui::gdi
