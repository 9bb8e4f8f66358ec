// GDI+ image frames and properties: every frame of an animated GIF with its
// delays, the EXIF orientation of a JPEG, frame selection and turning.
#include <stb/stb_image.h>

#include <algorithm>
#include <cstring>

#include "gdi/gdiplus_internal.h"

namespace Gdiplus {

namespace {

// Frames of one animated picture together may hold no more pixels than the
// decoder allows one picture.
constexpr int64_t kMaxFramePixels = int64_t(1) << 26;

// Copies RGBA bytes into a new surface that the caller owns, or returns null when Cairo cannot
// create it.
cairo_surface_t* SurfaceFromRgba(const uint8_t* rgba, int w, int h) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return nullptr;
  }
  cairo_surface_flush(s);
  uint8_t* base = cairo_image_surface_get_data(s);
  int stride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < h; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(base + ptrdiff_t(stride) * y);
    for (int x = 0; x < w; ++x, rgba += 4) {
      uint32_t a = rgba[3];
      // Cairo's ARGB32 holds colours premultiplied by alpha; adding 127 rounds the division. A
      // channel of 200 at alpha 128 gives (25600 + 127) / 255 = 100.
      auto pm = [a](uint32_t c) { return (c * a + 127) / 255; };
      row[x] = a << 24 | pm(rgba[0]) << 16 | pm(rgba[1]) << 8 | pm(rgba[2]);
    }
  }
  cairo_surface_mark_dirty(s);
  return s;
}

// Fills d.delays and, for a picture of several frames, d.frames. Needs d.surface decoded already,
// since its size is compared with that of the frames. If the frames cannot be used, the still
// picture stays in d.surface and d.frames ends up empty.
void ReadGifFrames(ImageData& d, const uint8_t* bytes, size_t size) {
  int* delays = nullptr;
  int w = 0, h = 0, z = 0, comp = 0;
  stbi_uc* px = stbi_load_gif_from_memory(bytes, int(size), &delays, &w, &h, &z, &comp, 4);
  if (px && z > 0 && int64_t(w) * h * z <= kMaxFramePixels) {
    // stb reports milliseconds, while the frame delay property counts hundredths of a second: 100
    // becomes 10. Negative delays become 0.
    for (int i = 0; i < z; ++i) d.delays.push_back(UINT(delays ? std::max(0, delays[i]) / 10 : 0));
    // A single frame is not stored, as d.surface already shows it.
    for (int i = 0; z > 1 && i < z; ++i) {
      cairo_surface_t* s = SurfaceFromRgba(px + size_t(w) * h * 4 * i, w, h);
      if (!s) {
        // One failed frame drops them all, and one delay is kept for the still picture that
        // remains.
        for (cairo_surface_t* f : d.frames) cairo_surface_destroy(f);
        d.frames.clear();
        d.delays.assign(1, d.delays[0]);
        break;
      }
      d.frames.push_back(s);
    }
    if (!d.frames.empty() &&
        cairo_image_surface_get_width(d.frames[0]) == cairo_image_surface_get_width(d.surface) &&
        cairo_image_surface_get_height(d.frames[0]) == cairo_image_surface_get_height(d.surface)) {
      // The shown surface becomes a second reference to frame 0, so the frame list and d.surface
      // each release their own.
      cairo_surface_destroy(d.surface);
      d.surface = cairo_surface_reference(d.frames[0]);
    } else {
      for (cairo_surface_t* f : d.frames) cairo_surface_destroy(f);
      d.frames.clear();
    }
  }
  // GetPropertyItemSize() sizes the delay property from this list, so a GIF gets at least one
  // entry.
  if (d.delays.empty()) d.delays.push_back(0);
  stbi_image_free(px);
  free(delays);  // stb allocates the delays with malloc
}

// The orientation tag of a JPEG's EXIF segment (APP1), 0 when there is none.
// Every offset is checked against the bytes: the file comes from outside.
int ReadExifOrientation(const uint8_t* p, size_t size) {
  if (size < 4 || p[0] != 0xFF || p[1] != 0xD8) return 0;
  size_t at = 2;
  // Each pass needs four bytes: 0xFF, the marker and a two-byte length.
  while (at + 4 <= size) {
    if (p[at] != 0xFF) return 0;
    uint8_t marker = p[at + 1];
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    if (marker == 0xDA || marker == 0xD9) return 0;  // image data: no more headers
    // These markers stand alone, with no length field to skip.
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
      at += 2;
      continue;
    }
    // The length is big-endian and counts its own two bytes: 00 10 means 16, so 14 bytes of
    // payload, and the next marker sits 18 bytes past this one.
    size_t len = size_t(p[at + 2]) << 8 | p[at + 3];
    if (len < 2 || at + 2 + len > size) return 0;
    const uint8_t* seg = p + at + 4;
    size_t segLen = len - 2;
    // The 14 bytes are the 6 of the signature and the 8 of the TIFF header, so the reads of t[0]
    // to t[7] below stay inside the segment.
    if (marker == 0xE1 && segLen >= 14 && std::memcmp(seg, "Exif\0\0", 6) == 0) {
      const uint8_t* t = seg + 6;
      size_t tLen = segLen - 6;
      bool le = t[0] == 'I' && t[1] == 'I';
      if (!le && !(t[0] == 'M' && t[1] == 'M')) return 0;
      auto u16 = [&](size_t o) -> uint32_t {
        return le ? uint32_t(t[o]) | uint32_t(t[o + 1]) << 8 : uint32_t(t[o]) << 8 | t[o + 1];
      };
      auto u32 = [&](size_t o) -> uint32_t {
        return le ? u16(o) | u16(o + 2) << 16 : u16(o) << 16 | u16(o + 2);
      };
      if (u16(2) != 42) return 0;
      // Offsets inside the segment count from the TIFF header at t, not from the start of the
      // file.
      size_t ifd = u32(4);
      if (ifd + 2 > tLen) return 0;
      size_t count = u16(ifd);
      for (size_t i = 0; i < count; ++i) {
        size_t e = ifd + 2 + i * 12;
        if (e + 12 > tLen) return 0;
        // A SHORT sits in the first two bytes of the entry's value field, in either byte order,
        // hence the 16-bit read at e + 8.
        if (u16(e) == PropertyTagOrientation && u16(e + 2) == PropertyTagTypeShort)
          return int(u16(e + 8));
      }
      return 0;
    }
    at += 2 + len;
  }
  return 0;
}

bool IsTime(const GUID* dim) { return dim && *dim == FrameDimensionTime; }
bool IsPage(const GUID* dim) { return dim && *dim == FrameDimensionPage; }

// `src` turned by `type` into a new surface.
cairo_surface_t* Turned(cairo_surface_t* src, RotateFlipType type) {
  int w = cairo_image_surface_get_width(src), h = cairo_image_surface_get_height(src);
  // The low two bits count quarter turns and bit 2 adds a mirror: type 5 is one turn, then a flip.
  int rot = type & 3;
  bool flip = type & 4;
  int dw = rot % 2 ? h : w, dh = rot % 2 ? w : h;
  cairo_surface_t* dst = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, dw, dh);
  if (cairo_surface_status(dst) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(dst);
    return nullptr;
  }
  cairo_surface_flush(src);
  cairo_surface_flush(dst);
  const uint8_t* sb = cairo_image_surface_get_data(src);
  uint8_t* db = cairo_image_surface_get_data(dst);
  int ss = cairo_image_surface_get_stride(src), ds = cairo_image_surface_get_stride(dst);
  for (int y = 0; y < h; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(sb + ptrdiff_t(ss) * y);
    for (int x = 0; x < w; ++x) {
      int tx = x, ty = y;  // clockwise turns
      // With w = 4 and h = 2, one turn sends the top left pixel (0, 0) to (1, 0), the top right of
      // the 2 by 4 result.
      if (rot == 1) tx = h - 1 - y, ty = x;
      if (rot == 2) tx = w - 1 - x, ty = h - 1 - y;
      if (rot == 3) tx = y, ty = w - 1 - x;
      // The mirror acts on the already turned picture, hence dw and not w.
      if (flip) tx = dw - 1 - tx;
      reinterpret_cast<uint32_t*>(db + ptrdiff_t(ds) * ty)[tx] = row[x];
    }
  }
  cairo_surface_mark_dirty(dst);
  return dst;
}

}  // namespace

void AttachImageExtras(ImageData& d, const uint8_t* bytes, size_t size) {
  if (!bytes || size < 6 || !d.surface) return;
  if (std::memcmp(bytes, "GIF8", 4) == 0) {
    d.gif = true;
    ReadGifFrames(d, bytes, size);
  } else {
    d.orientation = ReadExifOrientation(bytes, size);
  }
}

UINT Image::GetFrameDimensionsCount() const { return data_ ? 1 : 0; }

Status Image::GetFrameDimensionsList(GUID* ids, UINT count) const {
  if (!data_ || !ids || count != 1) return InvalidParameter;
  ids[0] = data_->gif ? FrameDimensionTime : FrameDimensionPage;
  return Ok;
}

UINT Image::GetFrameCount(const GUID* dim) const {
  if (!data_) return 0;
  if (IsTime(dim) && data_->gif) return UINT(std::max<size_t>(1, data_->frames.size()));
  if (IsPage(dim) && !data_->gif) return 1;
  return 0;
}

Status Image::SelectActiveFrame(const GUID* dim, UINT index) {
  // Without image data the count is 0, so this test also keeps a null data_ from being read below.
  if (index >= GetFrameCount(dim)) return InvalidParameter;
  if (index < data_->frames.size()) {
    // The frame list holds its own reference, so dropping this one cannot free a frame.
    cairo_surface_destroy(data_->surface);
    data_->surface = cairo_surface_reference(data_->frames[index]);
  }
  data_->activeFrame = index;
  return Ok;
}

// A result of 0 means the property is absent; GetPropertyItem() turns that into PropertyNotFound.
UINT Image::GetPropertyItemSize(PROPID id) const {
  if (!data_) return 0;
  if (id == PropertyTagOrientation && data_->orientation) return sizeof(PropertyItem) + 2;
  if (id == PropertyTagFrameDelay && data_->gif)
    return UINT(sizeof(PropertyItem) + 4 * data_->delays.size());
  return 0;
}

Status Image::GetPropertyItem(PROPID id, UINT size, PropertyItem* buffer) const {
  UINT need = GetPropertyItemSize(id);
  if (need == 0) return PropertyNotFound;
  if (!buffer || size < need) return InvalidParameter;
  buffer->id = id;
  // The value lies right behind the header in the caller's buffer, so the pointer is good only as
  // long as that buffer stays in place.
  buffer->value = reinterpret_cast<uint8_t*>(buffer) + sizeof(PropertyItem);
  if (id == PropertyTagOrientation) {
    buffer->type = PropertyTagTypeShort;
    buffer->length = 2;
    WORD v = WORD(data_->orientation);
    std::memcpy(buffer->value, &v, 2);
  } else {
    buffer->type = PropertyTagTypeLong;
    buffer->length = ULONG(4 * data_->delays.size());
    for (size_t i = 0; i < data_->delays.size(); ++i) {
      uint32_t v = data_->delays[i];
      std::memcpy(static_cast<uint8_t*>(buffer->value) + 4 * i, &v, 4);
    }
  }
  return Ok;
}

Status Image::RotateFlip(RotateFlipType type) {
  if (!data_ || type < 0 || type > 7) return InvalidParameter;
  if (type == RotateNoneFlipNone) return Ok;
  if (data_->frames.empty()) {
    cairo_surface_t* t = Turned(data_->surface, type);
    if (!t) return OutOfMemory;
    cairo_surface_destroy(data_->surface);
    data_->surface = t;
    return Ok;
  }
  // The frames are all turned before one is replaced, so running out of memory leaves the image as
  // it was.
  std::vector<cairo_surface_t*> turned;
  for (cairo_surface_t* f : data_->frames) {
    cairo_surface_t* t = Turned(f, type);
    if (!t) {
      for (cairo_surface_t* u : turned) cairo_surface_destroy(u);
      return OutOfMemory;
    }
    turned.push_back(t);
  }
  for (cairo_surface_t* f : data_->frames) cairo_surface_destroy(f);
  data_->frames = std::move(turned);
  cairo_surface_destroy(data_->surface);
  data_->surface = cairo_surface_reference(data_->frames[data_->activeFrame]);
  return Ok;
}

}  // namespace Gdiplus
