#include "hostile_pictures.h"

#include <png.h>

#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <vector>
// jpeglib.h takes size_t and FILE from the headers above.
#include <jpeglib.h>

namespace testsupport {
namespace {

// Row `y` of a page picture as RGB.
void PageRow(int width, int y, uint32_t band, unsigned char* rgb) {
  const int bandRows = width / 8;
  for (int x = 0; x < width; ++x) {
    unsigned char* p = rgb + size_t(x) * 3;
    unsigned v = 255;
    if (y < bandRows) {
      p[0] = (band >> 16) & 0xFF, p[1] = (band >> 8) & 0xFF, p[2] = band & 0xFF;
      continue;
    }
    const int line = width / 40;
    if ((y / line) % 3 == 1 && x > width / 12 && x < width - width / 12 - (y / line % 4) * width / 10)
      v = 190;
    p[0] = p[1] = p[2] = (unsigned char)v;
  }
}

void PngWrite(png_structp png, png_bytep data, size_t n) {
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), n);
}
void PngFlush(png_structp) {}

struct JpegErrors {
  jpeg_error_mgr base;
  std::jmp_buf back;
};
[[noreturn]] void JpegFatal(j_common_ptr c) {
  std::longjmp(reinterpret_cast<JpegErrors*>(c->err)->back, 1);
}

}  // namespace

std::string PagePng(int width, int height, uint32_t band) {
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return out;
  png_infop info = png_create_info_struct(png);
  std::vector<unsigned char> row(size_t(width) * 3);
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, info ? &info : nullptr);
    return std::string();
  }
  png_set_write_fn(png, &out, PngWrite, PngFlush);
  png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // Each row the same as the one above it filters to zeros: tiny, and quick.
  png_set_filter(png, 0, PNG_FILTER_UP);
  png_set_compression_level(png, 6);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) {
    PageRow(width, y, band, row.data());
    png_write_row(png, row.data());
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

namespace {

// The DC of all components, then per component and coefficient a first
// scan at the tenth bit and ten refinements: 1 + 3 x 63 x 11 = 2,080. A
// coefficient not sent to its last bit is left where it stands: the script
// stays valid at any length (each scan follows the one before it). Built
// apart from the encoder, whose errors come back by longjmp.
std::vector<jpeg_scan_info> ScanScript(int scans) {
  std::vector<jpeg_scan_info> script;
  script.push_back(jpeg_scan_info{3, {0, 1, 2, 0}, 0, 0, 0, 0});
  for (int c = 0; c < 3 && int(script.size()) < scans; ++c)
    for (int k = 1; k <= 63 && int(script.size()) < scans; ++k)
      for (int al = 10; al >= 0 && int(script.size()) < scans; --al)
        script.push_back(jpeg_scan_info{1, {c, 0, 0, 0}, k, k, al == 10 ? 0 : al + 1, al});
  return script;
}

}  // namespace

std::string ManyScanJpeg(int width, int height, int scans, uint32_t band) {
  if (scans < 1 || scans > 2080) return std::string();
  const std::vector<jpeg_scan_info> script = ScanScript(scans);
  jpeg_compress_struct info;
  JpegErrors errors;
  info.err = jpeg_std_error(&errors.base);
  errors.base.error_exit = JpegFatal;
  unsigned char* volatile buffer = nullptr;
  unsigned long size = 0;
  std::vector<unsigned char> row(size_t(width) * 3);
  if (setjmp(errors.back)) {
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return std::string();
  }
  jpeg_create_compress(&info);
  unsigned char* mem = nullptr;
  jpeg_mem_dest(&info, &mem, &size);
  info.image_width = JDIMENSION(width);
  info.image_height = JDIMENSION(height);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 85, TRUE);
  info.scan_info = script.data();
  info.num_scans = int(script.size());
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    PageRow(width, int(info.next_scanline), band, row.data());
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&info, &r, 1);
  }
  jpeg_finish_compress(&info);
  buffer = mem;
  std::string out(reinterpret_cast<const char*>(mem), size);
  jpeg_destroy_compress(&info);
  std::free(mem);
  return out;
}

}  // namespace testsupport
