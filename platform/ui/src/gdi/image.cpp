// Image files: decoding with stb_image into straight BGRA, and writing PNG
// (through Cairo) and BMP.
#include <stb/stb_image.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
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

}  // namespace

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
  // in case the file grew meanwhile.
  struct stat st {};
  if (fstat(fileno(f), &st) == 0 && st.st_size > 0)
    out->reserve(std::min<size_t>(size_t(st.st_size), limit) + 1);
  uint8_t buf[65536];
  size_t n;
  while (out->size() <= limit) {
    const size_t room = out->capacity() - out->size();
    if (room >= sizeof buf) {
      // Straight into the buffer.
      const size_t at = out->size();
      out->resize(at + room);
      n = fread(out->data() + at, 1, room, f);
      out->resize(at + n);
    } else {
      n = fread(buf, 1, sizeof buf, f);
      out->insert(out->end(), buf, buf + n);
    }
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
