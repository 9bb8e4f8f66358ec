// Image files: decoding (JPEG through libjpeg-turbo straight into a surface,
// everything through stb_image into straight BGRA), and writing PNG (through
// Cairo) and BMP.
#include <stb/stb_image.h>
#include <sys/stat.h>

#include <algorithm>
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
// jpeglib.h takes size_t and FILE from the two headers above.
#include <jpeglib.h>
#include <cstring>
#include <new>

#include "gdi/gdi_core.h"
#include "winbase/paths.h"

namespace winui::gdi {
namespace {

// Images bigger than this are refused before decoding: files come from
// outside the program.
constexpr size_t kMaxFileBytes = 64u << 20;
constexpr int64_t kMaxPixels = int64_t(1) << 26;

// The decoder's RGBA as straight BGRA.
bool FromStb(const DecodedRgba& in, DecodedImage& out) {
  out.width = in.width;
  out.height = in.height;
  out.hasAlpha = in.hasAlpha;
  out.bgra.resize(size_t(in.width) * in.height * 4);  // may throw
  const uint8_t* px = in.rgba.get();
  for (size_t i = 0, n = size_t(in.width) * in.height; i < n; ++i) {
    out.bgra[i * 4 + 0] = px[i * 4 + 2];
    out.bgra[i * 4 + 1] = px[i * 4 + 1];
    out.bgra[i * 4 + 2] = px[i * 4 + 0];
    out.bgra[i * 4 + 3] = out.hasAlpha ? px[i * 4 + 3] : 255;
  }
  return true;
}

// libjpeg reports a fatal error by jumping back to the decode; warnings
// (damaged or truncated data it would paper over) are counted.
struct JpegErrors {
  jpeg_error_mgr base;
  std::jmp_buf back;
  int warnings;
};

[[noreturn]] void JpegFatal(j_common_ptr c) {
  std::longjmp(reinterpret_cast<JpegErrors*>(c->err)->back, 1);
}

void JpegMessage(j_common_ptr c, int level) {
  if (level < 0) ++reinterpret_cast<JpegErrors*>(c->err)->warnings;
}

// The decoder scales by eighths, but only a half, a quarter and an eighth
// come with its fast transforms (three quarters of a page picture take more
// than twice the time of all of it): the least of those, or the whole, that
// keeps at least `want` pixels along `side`.
unsigned EighthsFor(unsigned side, int want) {
  if (want <= 0) return 8;
  for (unsigned m = 1; m < 8; m *= 2)
    if ((uint64_t(side) * m + 7) / 8 >= uint64_t(want)) return m;
  return 8;
}

}  // namespace

unsigned JpegEighths(unsigned width, unsigned height, int minWidth, int minHeight) {
  return std::max(EighthsFor(width, minWidth), EighthsFor(height, minHeight));
}

cairo_surface_t* DecodeJpegSurface(const uint8_t* data, size_t size, int minWidth, int minHeight,
                                   SIZE* whole) {
  if (!data || size < 4 || size > kMaxFileBytes || data[0] != 0xFF || data[1] != 0xD8 ||
      data[2] != 0xFF)
    return nullptr;
  jpeg_decompress_struct info;
  JpegErrors errors;
  info.err = jpeg_std_error(&errors.base);
  errors.base.error_exit = JpegFatal;
  errors.base.emit_message = JpegMessage;
  errors.warnings = 0;
  cairo_surface_t* volatile surface = nullptr;
  if (setjmp(errors.back)) {
    jpeg_destroy_decompress(&info);
    if (surface) cairo_surface_destroy(surface);
    return nullptr;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
  jpeg_read_header(&info, TRUE);
  const unsigned w = info.image_width, h = info.image_height;
  // CMYK and YCCK pictures are left to the other decoder.
  const bool plain = info.jpeg_color_space == JCS_GRAYSCALE ||
                     info.jpeg_color_space == JCS_YCbCr || info.jpeg_color_space == JCS_RGB;
  if (!plain || w == 0 || h == 0 || int64_t(w) * h > kMaxPixels || errors.warnings) {
    jpeg_destroy_decompress(&info);
    return nullptr;
  }
  // Opaque BGRA is Cairo's premultiplied ARGB32 as it lies in memory.
  info.out_color_space = JCS_EXT_BGRA;
  info.scale_num = JpegEighths(w, h, minWidth, minHeight);
  info.scale_denom = 8;
  jpeg_start_decompress(&info);
  const int ow = int(info.output_width), oh = int(info.output_height);
  if (ow > 32767 || oh > 32767) JpegFatal(reinterpret_cast<j_common_ptr>(&info));
  // Every pixel is written: the memory is not cleared first.
  const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, ow);
  uint8_t* pixels = static_cast<uint8_t*>(std::malloc(size_t(stride) * size_t(oh)));
  if (!pixels) JpegFatal(reinterpret_cast<j_common_ptr>(&info));
  surface = cairo_image_surface_create_for_data(pixels, CAIRO_FORMAT_ARGB32, ow, oh, stride);
  static cairo_user_data_key_t pixelsKey;
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS ||
      cairo_surface_set_user_data(surface, &pixelsKey, pixels, std::free) !=
          CAIRO_STATUS_SUCCESS) {
    std::free(pixels);
    JpegFatal(reinterpret_cast<j_common_ptr>(&info));
  }
  while (info.output_scanline < info.output_height) {
    JSAMPROW rows[16];
    const int n = std::min<int>(16, oh - int(info.output_scanline));
    for (int i = 0; i < n; ++i) rows[i] = pixels + stride * (int(info.output_scanline) + i);
    jpeg_read_scanlines(&info, rows, JDIMENSION(n));
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  // A damaged or cut-off picture is left to the other decoder to judge.
  if (errors.warnings) {
    cairo_surface_destroy(surface);
    return nullptr;
  }
  cairo_surface_mark_dirty(surface);
  if (whole) *whole = SIZE{LONG(w), LONG(h)};
  return surface;
}

namespace {

uint32_t Le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

}  // namespace

cairo_surface_t* DecodeBmpSurface(const uint8_t* data, size_t size) {
  constexpr size_t kFileHeader = 14;
  if (!data || size < kFileHeader + 40 || size > kMaxFileBytes || data[0] != 'B' ||
      data[1] != 'M')
    return nullptr;
  const uint32_t offset = Le32(data + 10), header = Le32(data + 14);
  // The pixels right after an info header of the common sizes: any other
  // layout (and a file the other decoder would refuse) is left to it.
  if ((header != 40 && header != 108 && header != 124) || offset != kFileHeader + header)
    return nullptr;
  const int32_t w = int32_t(Le32(data + 18)), h = int32_t(Le32(data + 22));
  if (Le16(data + 26) != 1 || Le16(data + 28) != 24 || Le32(data + 30) != 0) return nullptr;
  // Rows run bottom-up (a negative height, top-down rows, is refused there).
  if (w <= 0 || h <= 0 || w > 32767 || h > 32767 || int64_t(w) * h > kMaxPixels) return nullptr;
  const size_t rowBytes = (size_t(w) * 3 + 3) & ~size_t(3);
  // A cut file is the other decoder's to fill out.
  if (size - offset < rowBytes * size_t(h)) return nullptr;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return nullptr;
  }
  cairo_surface_flush(surface);
  uint8_t* pixels = cairo_image_surface_get_data(surface);
  const ptrdiff_t stride = cairo_image_surface_get_stride(surface);
  // Each pixel is blue, green, red: opaque, so premultiplied as it is.
  for (int y = 0; y < h; ++y) {
    const uint8_t* s = data + offset + rowBytes * size_t(h - 1 - y);
    auto* row = reinterpret_cast<uint32_t*>(pixels + stride * y);
    for (int x = 0; x < w; ++x, s += 3)
      row[x] = 0xFF000000u | uint32_t(s[2]) << 16 | uint32_t(s[1]) << 8 | s[0];
  }
  cairo_surface_mark_dirty(surface);
  return surface;
}

bool DecodeMemoryRgba(const uint8_t* data, size_t size, DecodedRgba& out) {
  if (!data || size == 0 || size > kMaxFileBytes) return false;
  int w = 0, h = 0, channels = 0;
  if (!stbi_info_from_memory(data, int(size), &w, &h, &channels)) return false;
  if (w <= 0 || h <= 0 || int64_t(w) * h > kMaxPixels) return false;
  stbi_uc* px = stbi_load_from_memory(data, int(size), &w, &h, &channels, 4);
  if (!px) return false;
  out.width = w;
  out.height = h;
  out.hasAlpha = channels == 2 || channels == 4;
  out.rgba = std::unique_ptr<uint8_t, void (*)(void*)>(px, stbi_image_free);
  return true;
}

bool DecodeMemory(const uint8_t* data, size_t size, DecodedImage& out) {
  DecodedRgba rgba;
  if (!DecodeMemoryRgba(data, size, rgba)) return false;
  try {
    return FromStb(rgba, out);
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool ReadImageFile(const std::string& path, size_t limit, std::vector<uint8_t>* out) {
  FILE* f = winbase::OpenFile(path, "rb");
  if (!f) return false;
  out->clear();
  // Sized once from the file's length (a grown buffer copies a big picture
  // several times over, into fresh memory each time); read on to the end
  // in case the file grew meanwhile. Everything is read straight into the
  // buffer: no copy through the stack.
  struct stat st {};
  if (fstat(fileno(f), &st) == 0 && st.st_size > 0)
    out->reserve(std::min<size_t>(size_t(st.st_size), limit) + 1);
  while (out->size() <= limit) {
    if (out->size() == out->capacity())
      out->reserve(std::min(std::max<size_t>(out->capacity() * 2, 65536), limit + 1));
    const size_t at = out->size(), room = out->capacity() - at;
    out->resize(at + room);
    const size_t n = fread(out->data() + at, 1, room, f);
    out->resize(at + n);
    if (n == 0) break;
  }
  fclose(f);
  return true;
}

bool DecodeFile(const std::string& path, DecodedImage& out) {
  std::vector<uint8_t> bytes;
  if (!ReadImageFile(path, kMaxFileBytes, &bytes)) return false;
  return DecodeMemory(bytes.data(), bytes.size(), out);
}

void ScaleInto(cairo_surface_t* dst, cairo_surface_t* src) {
  cairo_t* cr = cairo_create(dst);
  cairo_scale(cr, double(cairo_image_surface_get_width(dst)) / cairo_image_surface_get_width(src),
              double(cairo_image_surface_get_height(dst)) / cairo_image_surface_get_height(src));
  cairo_set_source_surface(cr, src, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
  cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_destroy(cr);
}

bool SavePng(cairo_surface_t* s, const std::string& path) {
  cairo_surface_flush(s);
  std::string native = winbase::NativePath(path);
  return cairo_surface_write_to_png(s, native.c_str()) == CAIRO_STATUS_SUCCESS;
}

}  // namespace winui::gdi
