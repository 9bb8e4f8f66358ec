#pragma once
// Small pictures the chat content's tests make themselves: PNG and JPEG
// (with an EXIF orientation segment) from a colour function, and animated
// GIFs of solid frames with their delays.
#include <algorithm>
#include <cstdint>
#include <vector>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-function"
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace picfix {

using Bytes = std::vector<uint8_t>;

inline void Collect(void* ctx, void* data, int size) {
  auto* out = static_cast<Bytes*>(ctx);
  out->insert(out->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
}

// RGB pixels from a function of (x, y) giving 0xRRGGBB.
template <class F>
Bytes Rgb(int w, int h, F color) {
  Bytes px;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint32_t c = color(x, y);
      px.insert(px.end(), {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)});
    }
  return px;
}

template <class F>
Bytes Png(int w, int h, F color) {
  Bytes px = Rgb(w, h, color), out;
  stbi_write_png_to_func(Collect, &out, w, h, 3, px.data(), w * 3);
  return out;
}

// A JPEG with an EXIF segment holding only the orientation (little-endian
// TIFF, one IFD entry), right after the start marker.
template <class F>
Bytes JpegWithOrientation(int w, int h, F color, int orientation) {
  Bytes px = Rgb(w, h, color), jpg;
  stbi_write_jpg_to_func(Collect, &jpg, w, h, 3, px.data(), 100);
  Bytes tiff = {'I',  'I',  42, 0, 8, 0, 0, 0,                                 // header, IFD at 8
                1,    0,                                                       // one entry
                0x12, 0x01, 3,  0, 1, 0, 0, 0, uint8_t(orientation), 0, 0, 0,  // orientation
                0,    0,    0,  0};                                            // no next IFD
  Bytes app1 = {0xFF, 0xE1, 0, 0, 'E', 'x', 'i', 'f', 0, 0};
  app1.insert(app1.end(), tiff.begin(), tiff.end());
  size_t len = app1.size() - 2;
  app1[2] = uint8_t(len >> 8);
  app1[3] = uint8_t(len);
  jpg.insert(jpg.begin() + 2, app1.begin(), app1.end());
  return jpg;
}

// An animated GIF of solid frames (palette red, green, blue, white), each
// with its delay in hundredths. The LZW stream restarts every two pixels so
// its codes stay three bits wide.
inline Bytes Gif(int w, int h, const std::vector<uint8_t>& frameColors, const std::vector<int>& delays) {
  Bytes g = {'G',        'I',
             'F',        '8',
             '9',        'a',
             uint8_t(w), uint8_t(w >> 8),
             uint8_t(h), uint8_t(h >> 8),
             0x91,       0,
             0,          0xFF,
             0,          0,
             0,          0xFF,
             0,          0,
             0,          0xFF,
             0xFF,       0xFF,
             0xFF};
  for (size_t f = 0; f < frameColors.size(); ++f) {
    int d = delays[f];
    g.insert(g.end(), {0x21, 0xF9, 4, 0x04, uint8_t(d), uint8_t(d >> 8), 0, 0});
    g.insert(g.end(),
             {0x2C, 0, 0, 0, 0, uint8_t(w), uint8_t(w >> 8), uint8_t(h), uint8_t(h >> 8), 0, 2});
    Bytes data;
    uint32_t acc = 0;
    int bits = 0;
    auto put = [&](int code) {
      acc |= uint32_t(code) << bits;
      bits += 3;
      while (bits >= 8) {
        data.push_back(uint8_t(acc));
        acc >>= 8;
        bits -= 8;
      }
    };
    for (int i = 0; i < w * h; ++i) {
      if (i % 2 == 0) put(4);  // clear
      put(frameColors[f]);
    }
    put(5);  // end
    if (bits) data.push_back(uint8_t(acc));
    for (size_t at = 0; at < data.size(); at += 255) {
      size_t n = std::min<size_t>(255, data.size() - at);
      g.push_back(uint8_t(n));
      g.insert(g.end(), data.begin() + at, data.begin() + at + n);
    }
    g.push_back(0);
  }
  g.push_back(0x3B);
  return g;
}

}  // namespace picfix
