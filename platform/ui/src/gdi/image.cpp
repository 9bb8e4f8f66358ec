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
#include <png.h>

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

// Ends a decode past the scans a picture may take: each scan of a
// progressive picture goes over all of its coefficients again.
struct JpegProgress {
  jpeg_progress_mgr base;
  bool* refused;
};

void JpegScanLimit(j_common_ptr c) {
  auto* d = reinterpret_cast<j_decompress_ptr>(c);
  if (d->input_scan_number > kJpegMaxScans) {
    *reinterpret_cast<JpegProgress*>(c->progress)->refused = true;
    JpegFatal(c);
  }
}

// What a progressive picture's coefficients take, all of them held until
// the last scan: 64 of two bytes per block of each component.
uint64_t JpegCoefficientBytes(const jpeg_decompress_struct& info) {
  uint64_t bytes = 0;
  for (int i = 0; i < info.num_components; ++i) {
    const jpeg_component_info& c = info.comp_info[i];
    const uint64_t across = (uint64_t(info.image_width) * unsigned(c.h_samp_factor) +
                             unsigned(info.max_h_samp_factor) * 8 - 1) /
                            (unsigned(info.max_h_samp_factor) * 8);
    const uint64_t down = (uint64_t(info.image_height) * unsigned(c.v_samp_factor) +
                           unsigned(info.max_v_samp_factor) * 8 - 1) /
                          (unsigned(info.max_v_samp_factor) * 8);
    bytes += (across + 1) * (down + 1) * 128;
  }
  return bytes;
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
                                   SIZE* whole, int64_t maxPixels, bool* refusedOut) {
  bool refusedHere = false;
  bool* refused = refusedOut ? refusedOut : &refusedHere;
  *refused = false;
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
  JpegProgress progress{};
  progress.base.progress_monitor = JpegScanLimit;
  progress.refused = refused;
  info.progress = &progress.base;
  info.mem->max_memory_to_use = long(kJpegDecoderBytes);
  jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
  jpeg_read_header(&info, TRUE);
  const unsigned w = info.image_width, h = info.image_height;
  // CMYK and YCCK pictures are left to the other decoder.
  const bool plain = info.jpeg_color_space == JCS_GRAYSCALE ||
                     info.jpeg_color_space == JCS_YCbCr || info.jpeg_color_space == JCS_RGB;
  const bool tooBig =
      int64_t(w) * h > kMaxPixels ||
      (info.progressive_mode && JpegCoefficientBytes(info) > kJpegDecoderBytes);
  if (!plain || w == 0 || h == 0 || tooBig || errors.warnings) {
    *refused = plain && tooBig;
    jpeg_destroy_decompress(&info);
    return nullptr;
  }
  // Opaque BGRA is Cairo's premultiplied ARGB32 as it lies in memory.
  info.out_color_space = JCS_EXT_BGRA;
  info.scale_num = JpegEighths(w, h, minWidth, minHeight);
  info.scale_denom = 8;
  jpeg_calc_output_dimensions(&info);
  if (int64_t(info.output_width) * info.output_height > maxPixels) {
    *refused = true;
    jpeg_destroy_decompress(&info);
    return nullptr;
  }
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

// ---- PNG, row by row ----

namespace {

// The greatest k with ceil(side / k) >= want: side / k > want - 1.
unsigned ReduceFor(unsigned side, int want) {
  if (want <= 0 || unsigned(want) >= side) return 1;
  if (want == 1) return side;
  return (side + unsigned(want) - 2) / unsigned(want - 1) - 1;
}

struct PngSource {
  const uint8_t* at;
  size_t left;
};

void PngRead(png_structp png, png_bytep out, size_t n) {
  auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
  if (n > source->left) png_error(png, "cut short");
  std::memcpy(out, source->at, n);
  source->at += n;
  source->left -= n;
}

[[noreturn]] void PngFatal(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void PngWarning(png_structp, png_const_charp) {}

// Boxes of factor x factor pixels of straight BGRA rows summed premultiplied,
// one output row of ARGB32 at a time.
struct PngReducer {
  unsigned width, factor, outWidth;
  uint64_t* sums;  // four per output pixel
  unsigned rows = 0;

  void Add(const uint8_t* row) {
    for (unsigned x = 0; x < width; ++x, row += 4) {
      const unsigned a = row[3];
      uint64_t* sum = sums + size_t(x / factor) * 4;
      sum[0] += (row[0] * a + 127) / 255;
      sum[1] += (row[1] * a + 127) / 255;
      sum[2] += (row[2] * a + 127) / 255;
      sum[3] += a;
    }
    ++rows;
  }
  void Emit(uint32_t* out) {
    for (unsigned ox = 0; ox < outWidth; ++ox) {
      const uint64_t count = uint64_t(std::min(factor, width - ox * factor)) * rows;
      uint64_t* sum = sums + size_t(ox) * 4;
      auto mean = [&](int i) { return uint32_t((sum[i] + count / 2) / count); };
      out[ox] = mean(3) << 24 | mean(2) << 16 | mean(1) << 8 | mean(0);
      sum[0] = sum[1] = sum[2] = sum[3] = 0;
    }
    rows = 0;
  }
};

}  // namespace

unsigned PngFactor(unsigned width, unsigned height, int minWidth, int minHeight) {
  return std::min(ReduceFor(width, minWidth), ReduceFor(height, minHeight));
}

bool IsPng(const uint8_t* data, size_t size) {
  return data && size >= 8 && png_sig_cmp(data, 0, 8) == 0;
}

cairo_surface_t* DecodePngSurface(const uint8_t* data, size_t size, int minWidth, int minHeight,
                                  int64_t maxPixels, PngDecode* result) {
  PngDecode here;
  PngDecode& r = result ? *result : here;
  r = PngDecode{};
  if (!IsPng(data, size) || size > kMaxFileBytes) return nullptr;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngFatal, PngWarning);
  if (!png) return nullptr;
  png_infop info = png_create_info_struct(png);
  PngSource source{data, size};
  // What the decode holds, freed on every way out.
  cairo_surface_t* volatile surface = nullptr;
  uint64_t* volatile sums = nullptr;
  uint8_t* volatile rows = nullptr;
  png_bytep* volatile rowPointers = nullptr;
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    if (surface) cairo_surface_destroy(surface);
    std::free(sums);
    std::free(rows);
    std::free(rowPointers);
    return nullptr;
  }
  png_set_read_fn(png, &source, PngRead);
  png_set_user_limits(png, 32767, 32767);
  png_set_chunk_cache_max(png, 256);
  png_set_chunk_malloc_max(png, 8u << 20);
  png_read_info(png, info);
  const unsigned w = png_get_image_width(png, info), h = png_get_image_height(png, info);
  const int type = png_get_color_type(png, info);
  r.whole = SIZE{LONG(w), LONG(h)};
  r.factor = PngFactor(w, h, minWidth, minHeight);
  const unsigned ow = (w + r.factor - 1) / r.factor, oh = (h + r.factor - 1) / r.factor;
  const bool interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
  // Rows of an interlaced picture come in passes: it is held whole first.
  if (int64_t(w) * h > kMaxPixels || int64_t(ow) * oh > maxPixels ||
      (interlaced && int64_t(w) * h > maxPixels)) {
    r.refused = true;
    png_longjmp(png, 1);
  }
  r.hasAlpha = (type & PNG_COLOR_MASK_ALPHA) || png_get_valid(png, info, PNG_INFO_tRNS);
  // Every form as straight BGRA, eight bits a channel.
  png_set_expand(png);
  png_set_strip_16(png);
  if (!(type & PNG_COLOR_MASK_COLOR)) png_set_gray_to_rgb(png);
  png_set_bgr(png);
  if (!r.hasAlpha) png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != size_t(w) * 4) png_error(png, "unexpected row layout");
  surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(ow), int(oh));
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) png_error(png, "no memory");
  cairo_surface_flush(surface);
  uint8_t* out = cairo_image_surface_get_data(surface);
  const ptrdiff_t stride = cairo_image_surface_get_stride(surface);
  sums = static_cast<uint64_t*>(std::calloc(size_t(ow) * 4, sizeof(uint64_t)));
  rows = static_cast<uint8_t*>(std::malloc(size_t(w) * 4 * (interlaced ? h : 1)));
  if (!sums || !rows) png_error(png, "no memory");
  PngReducer reduce{w, r.factor, ow, sums};
  unsigned outRow = 0;
  auto take = [&](const uint8_t* row, unsigned y) {
    reduce.Add(row);
    if ((y + 1) % r.factor == 0 || y + 1 == h)
      reduce.Emit(reinterpret_cast<uint32_t*>(out + stride * ptrdiff_t(outRow++)));
  };
  if (interlaced) {
    rowPointers = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * h));
    if (!rowPointers) png_error(png, "no memory");
    for (unsigned y = 0; y < h; ++y) rowPointers[y] = rows + size_t(w) * 4 * y;
    for (int pass = 0; pass < passes; ++pass)
      for (unsigned y = 0; y < h; ++y) png_read_row(png, rowPointers[y], nullptr);
    for (unsigned y = 0; y < h; ++y) take(rowPointers[y], y);
  } else {
    for (unsigned y = 0; y < h; ++y) {
      png_read_row(png, rows, nullptr);
      take(rows, y);
    }
  }
  png_destroy_read_struct(&png, &info, nullptr);
  std::free(sums);
  std::free(rows);
  std::free(rowPointers);
  cairo_surface_mark_dirty(surface);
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
