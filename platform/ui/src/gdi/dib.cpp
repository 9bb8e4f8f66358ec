// Device-independent bitmaps to and from plain RGBA pictures (the clipboard's
// CF_DIB, GDI+ bitmaps made from a header and rows), and picture files
// decoded into RGBA.
#include <cstdlib>
#include <cstring>
#include <memory>

#include "gdi/gdiplus_internal.h"
#include "wingdi.h"
#include "winui/automation.h"

namespace winui {
namespace {

// Converts packed bitmaps with a BITMAPINFOHEADER to top-down RGBA bytes and back, and decodes
// picture files to the same form through GDI+. A bitmap in one block is split by DibHeaderSize
// into header and rows, then handed to the overload that takes the two apart, which does the
// unpacking. RgbaToDib goes the other way and writes 32-bit bottom-up rows. No state is kept
// between calls; failure is a false return, or an empty vector from RgbaToDib.
constexpr LONG kMaxSide = 16384;

// Scales a masked field to 0..255, taking the shifted mask as the field's largest value. With mask
// 0x7C00 the shift is 10 and max is 31, so a field of 16 gives 16 * 255 / 31 = 131. A zero mask
// must leave early, as it has no set bit for the loop to find.
uint8_t Channel(uint32_t v, uint32_t mask) {
  if (!mask) return 0;
  int shift = 0;
  while (!((mask >> shift) & 1)) ++shift;
  uint32_t max = mask >> shift;
  return uint8_t(((v & mask) >> shift) * 255 / max);
}

}  // namespace

bool DibToRgba(const void* header, size_t headerSize, const void* bitsPtr, size_t bitsSize,
               RgbaImage* out) {
  if (!header || !bitsPtr || !out || headerSize < sizeof(BITMAPINFOHEADER)) return false;
  const auto* base = static_cast<const uint8_t*>(header);
  BITMAPINFOHEADER h{};
  // Copied rather than cast, since the caller's block need not be aligned for the struct.
  std::memcpy(&h, base, sizeof h);
  if (h.biSize < sizeof h || h.biSize > headerSize || h.biWidth <= 0 || h.biHeight == 0 ||
      h.biWidth > kMaxSide || std::abs(h.biHeight) > kMaxSide || h.biPlanes != 1)
    return false;
  int bits = h.biBitCount;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;
  if (h.biCompression != BI_RGB && h.biCompression != BI_BITFIELDS) return false;
  size_t colors = 0;
  if (bits <= 8)
    colors = h.biClrUsed ? h.biClrUsed : (size_t(1) << bits);
  else
    colors = h.biClrUsed + (h.biCompression == BI_BITFIELDS ? 3 : 0);
  if (colors > 256 + 3) return false;
  // The table (or the masks) follows the header inside the header block.
  if (colors * 4 > headerSize - h.biSize) return false;
  const uint8_t* table = base + h.biSize;
  size_t w = size_t(h.biWidth), hh = size_t(std::abs(h.biHeight));
  // Rows are padded to whole 4-byte units: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 = 4
  // units, so 16 bytes.
  size_t stride = ((w * size_t(bits) + 31) / 32) * 4;
  if (stride * hh > bitsSize) return false;
  const auto* px = static_cast<const uint8_t*>(bitsPtr);
  uint32_t masks[3] = {0xFF0000, 0xFF00, 0xFF};
  if (bits == 16) masks[0] = 0x7C00, masks[1] = 0x3E0, masks[2] = 0x1F;
  if (h.biCompression == BI_BITFIELDS && bits > 8) std::memcpy(masks, table + h.biClrUsed * 4, 12);
  out->width = int(w);
  out->height = int(hh);
  // The loop writes three channels only, so this fill is what makes the result opaque; the fourth
  // byte of a 32-bit pixel is not taken as alpha.
  out->rgba.assign(w * hh * 4, 255);
  for (size_t y = 0; y < hh; ++y) {
    // A positive height means the bottom row is stored first: with 3 rows, output row 0 comes from
    // stored row 2.
    const uint8_t* row = px + (h.biHeight > 0 ? hh - 1 - y : y) * stride;
    uint8_t* o = &out->rgba[y * w * 4];
    for (size_t x = 0; x < w; ++x, o += 4) {
      if (bits <= 8) {
        // Pixels are packed from the high bits down: at 4 bits, x = 1 is the low half of byte 0;
        // at 1 bit, x = 0 is bit 7.
        size_t idx = bits == 8   ? row[x]
                     : bits == 4 ? (row[x / 2] >> (x % 2 ? 0 : 4)) & 15
                                 : (row[x / 8] >> (7 - x % 8)) & 1;
        // A table shorter than the index range leaves some indexes without an entry; those pixels
        // turn black instead of reading past the table.
        if (idx < colors) {
          o[0] = table[idx * 4 + 2];
          o[1] = table[idx * 4 + 1];
          o[2] = table[idx * 4];
        } else {
          o[0] = o[1] = o[2] = 0;
        }
      } else if (bits == 24) {
        o[0] = row[x * 3 + 2];
        o[1] = row[x * 3 + 1];
        o[2] = row[x * 3];
      } else {
        uint32_t v = 0;
        std::memcpy(&v, row + x * size_t(bits / 8), size_t(bits / 8));
        o[0] = Channel(v, masks[0]);
        o[1] = Channel(v, masks[1]);
        o[2] = Channel(v, masks[2]);
      }
    }
  }
  return true;
}

// Must count table entries the way DibToRgba does, or the rows would be looked for at the wrong
// place. A 40-byte header at 8 bits with biClrUsed 0 gives 40 + 256 * 4 = 1064; 0 means the header
// is refused.
size_t DibHeaderSize(const BITMAPINFOHEADER& h) {
  int bits = h.biBitCount;
  if (h.biSize < sizeof h || h.biSize > 4096 || bits < 1 || bits > 32) return 0;
  size_t colors = bits <= 8 ? (h.biClrUsed ? h.biClrUsed : (size_t(1) << bits))
                            : h.biClrUsed + (h.biCompression == BI_BITFIELDS ? 3 : 0);
  if (colors > 256 + 3) return 0;
  return size_t(h.biSize) + colors * 4;
}

bool DibToRgba(const void* dib, size_t size, RgbaImage* out) {
  if (!dib || size < sizeof(BITMAPINFOHEADER)) return false;
  BITMAPINFOHEADER h{};
  std::memcpy(&h, dib, sizeof h);
  size_t headerSize = DibHeaderSize(h);
  // Checked before the subtraction below, which would wrap for a block shorter than its header.
  if (!headerSize || headerSize > size) return false;
  return DibToRgba(dib, headerSize, static_cast<const uint8_t*>(dib) + headerSize,
                   size - headerSize, out);
}

std::vector<uint8_t> RgbaToDib(const RgbaImage& img) {
  if (img.width <= 0 || img.height <= 0 ||
      img.rgba.size() != size_t(img.width) * size_t(img.height) * 4)
    return {};
  BITMAPINFOHEADER h{};
  h.biSize = sizeof h;
  h.biWidth = img.width;
  h.biHeight = img.height;  // bottom-up
  h.biPlanes = 1;
  h.biBitCount = 32;
  h.biCompression = BI_RGB;
  size_t row = size_t(img.width) * 4;
  h.biSizeImage = DWORD(row * size_t(img.height));
  std::vector<uint8_t> out(sizeof h + h.biSizeImage);
  std::memcpy(out.data(), &h, sizeof h);
  for (int y = 0; y < img.height; ++y) {
    const uint8_t* s = &img.rgba[size_t(y) * row];
    uint8_t* d = &out[sizeof h + size_t(img.height - 1 - y) * row];
    for (int x = 0; x < img.width; ++x, s += 4, d += 4) {
      d[0] = s[2];
      d[1] = s[1];
      d[2] = s[0];
      // Alpha is stored here, but DibToRgba does not read it back, so a round trip gives an opaque
      // picture.
      d[3] = s[3];
    }
  }
  return out;
}

bool DecodePicture(const void* bytes, size_t size, RgbaImage* out) {
  if (!bytes || !size || !out) return false;
  std::unique_ptr<Gdiplus::Bitmap> b(Gdiplus::Bitmap::FromMemory(bytes, size));
  if (!b || b->GetLastStatus() != Gdiplus::Ok) return false;
  int w = int(b->GetWidth()), h = int(b->GetHeight());
  if (w <= 0 || h <= 0) return false;
  Gdiplus::Rect r(0, 0, w, h);
  Gdiplus::BitmapData data{};
  // Locking in this format makes GDI+ convert whatever the file held, so the loop meets a single
  // layout: blue, green, red, alpha.
  if (b->LockBits(&r, Gdiplus::ImageLockModeRead, Gdiplus::PixelFormat32bppARGB, &data) != Gdiplus::Ok)
    return false;
  out->width = w;
  out->height = h;
  out->rgba.resize(size_t(w) * size_t(h) * 4);
  for (int y = 0; y < h; ++y) {
    // Stride is signed and can be negative for bottom-up rows, so the row offset is computed as a
    // signed value.
    const auto* s = static_cast<const uint8_t*>(data.Scan0) + ptrdiff_t(data.Stride) * y;
    uint8_t* d = &out->rgba[size_t(y) * size_t(w) * 4];
    for (int x = 0; x < w; ++x, s += 4, d += 4) {
      d[0] = s[2];
      d[1] = s[1];
      d[2] = s[0];
      d[3] = s[3];
    }
  }
  // Scan0 is valid only while the bits are locked, so this comes after the last read.
  b->UnlockBits(&data);
  return true;
}

}  // namespace winui
