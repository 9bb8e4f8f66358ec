// Cursors: the shared system cursors and cursor files (.cur), whose images
// are either device-independent bitmaps with an AND mask or PNG.
#include <stb/stb_image.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "winbase/codepage.h"
#include "winbase/paths.h"
#include "wm_internal.h"

namespace winui {
namespace {

// Fields are built low byte first, so host byte order and alignment do not matter. Neither reader
// checks bounds; the caller proves the length first.
uint16_t Rd16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Rd32(const uint8_t* p) {
  // The top byte is widened to unsigned before its shift, since 0x80 or more moved up 24 bits does
  // not fit a signed int.
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Decodes the device-independent bitmap of a cursor image (colour part plus
// the AND mask) into straight BGRA.
bool DecodeCursorDib(const uint8_t* p, size_t n, CursorInfo* out) {
  // The fixed header fields are read up to byte 35, so 40 bytes must be there before anything else
  // is looked at.
  if (n < 40 || Rd32(p) < 40) return false;
  uint32_t hdr = Rd32(p);
  int32_t w = static_cast<int32_t>(Rd32(p + 4)), h2 = static_cast<int32_t>(Rd32(p + 8));
  uint16_t bpp = Rd16(p + 14);
  uint32_t clrUsed = Rd32(p + 32);
  // The stored height counts the colour rows and the mask rows together, hence 512 for a 256-row
  // image. These limits also keep the size sums below small.
  if (w <= 0 || w > 256 || h2 <= 0 || h2 > 512 || hdr > n) return false;
  int h = h2 / 2;
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32) return false;
  // A zero colour count means a full palette: 16 entries, or 64 bytes, at 4 bits per pixel. Above
  // 8 bits no palette is skipped.
  size_t palN = bpp <= 8 ? (clrUsed ? std::min<uint32_t>(clrUsed, 256) : (1u << bpp)) : 0;
  size_t palOff = hdr, bitsOff = palOff + palN * 4;
  // Rows are padded to four bytes. A 33-pixel row at 4 bits is 132 bits and takes 20 bytes; its
  // mask row takes 8.
  size_t xorStride = ((static_cast<size_t>(w) * bpp + 31) / 32) * 4;
  size_t andStride = ((static_cast<size_t>(w) + 31) / 32) * 4;
  // This one test covers palette, colour rows and mask, so the loops below index without further
  // checks.
  if (bitsOff + xorStride * h + andStride * h > n) return false;
  out->width = w;
  out->height = h;
  out->bgra.assign(static_cast<size_t>(w) * h, 0);
  bool anyAlpha = false;
  for (int y = 0; y < h; ++y) {
    const uint8_t* row = p + bitsOff + xorStride * (h - 1 - y);  // bottom-up
    const uint8_t* mrow = p + bitsOff + xorStride * h + andStride * (h - 1 - y);
    for (int x = 0; x < w; ++x) {
      uint32_t c;
      if (bpp == 32) {
        c = Rd32(row + x * 4);
        anyAlpha = anyAlpha || (c >> 24);
      } else if (bpp == 24) {
        c = row[x * 3] | (row[x * 3 + 1] << 8) | (row[x * 3 + 2] << 16) | 0xFF000000u;
      } else {
        // The leftmost pixel sits in the highest bits: at 4 bits per pixel, x = 0 takes the upper
        // half of the byte and x = 1 the lower.
        size_t idx = bpp == 8   ? row[x]
                     : bpp == 4 ? (row[x / 2] >> (x % 2 ? 0 : 4)) & 0xF
                                : (row[x / 8] >> (7 - x % 8)) & 1;
        // An index past a short palette gives opaque black instead of reading pixel data as a
        // colour.
        c = idx < palN ? (Rd32(p + palOff + idx * 4) | 0xFF000000u) : 0xFF000000u;
      }
      bool masked = (mrow[x / 8] >> (7 - x % 8)) & 1;
      // At 32 bits the mask has to wait, because only the whole image tells whether its alpha is
      // used.
      if (bpp != 32 && masked) c = 0;  // transparent (inverting pixels are not kept)
      out->bgra[static_cast<size_t>(y) * w + x] = c;
    }
  }
  // With alpha zero everywhere the image would be invisible, so the mask decides instead: set bits
  // are transparent, the rest opaque.
  if (bpp == 32 && !anyAlpha) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const uint8_t* mrow = p + bitsOff + xorStride * h + andStride * (h - 1 - y);
        uint32_t& c = out->bgra[static_cast<size_t>(y) * w + x];
        c = ((mrow[x / 8] >> (7 - x % 8)) & 1) ? 0 : (c | 0xFF000000u);
      }
  }
  return true;
}

}  // namespace

// Creates the entry on first use and returns the same handle afterwards. It takes no lock itself,
// so call it with the window manager's lock held. The entry has an id and a size but no pixels,
// and the nonzero id is what DestroyCursor recognises as shared.
HCURSOR SystemCursor(int id) {
  auto& wm = WM();
  auto it = wm.systemCursors.find(id);
  if (it != wm.systemCursors.end()) return it->second;
  auto c = std::make_unique<Cursor>();
  c->info.systemId = id;
  c->info.width = c->info.height = 32;
  HCURSOR h = reinterpret_cast<HCURSOR>(wm.cursors.Add(std::move(c)));
  wm.systemCursors[id] = h;
  return h;
}

bool GetCursorInfoOf(HCURSOR c, CursorInfo* out) {
  auto lk = LockWm();
  Cursor* cur = WM().cursors.Get(reinterpret_cast<uintptr_t>(c));
  if (!cur || !out) return false;
  *out = cur->info;
  return true;
}

}  // namespace winui

using namespace winui;

HCURSOR LoadCursorW(HINSTANCE inst, LPCWSTR name) {
  if (inst || !IS_INTRESOURCE(name)) return nullptr;  // program cursors come from files
  int id = static_cast<int>(reinterpret_cast<ULONG_PTR>(name));
  static const int kKnown[] = {32512, 32513, 32514, 32515, 32516, 32642, 32643,
                               32644, 32645, 32646, 32648, 32649, 32650};
  // Unknown ids are refused before SystemCursor, which would otherwise make an entry for any
  // number.
  if (std::find(std::begin(kKnown), std::end(kKnown), id) == std::end(kKnown)) return nullptr;
  auto lk = LockWm();
  return SystemCursor(id);
}

// Reading and decoding happen without the lock, which is taken only to add the finished cursor.
// Each failure returns null and leaves the table untouched.
HCURSOR LoadCursorFromFileW(LPCWSTR path) {
  if (!path) return nullptr;
  std::string utf8 = winbase::WideToUtf8(path);
  FILE* f = winbase::OpenFile(utf8, "rb");
  if (!f) return nullptr;
  std::vector<uint8_t> data;
  uint8_t buf[4096];
  size_t n;
  // Reading stops at about 4 MiB. A longer file is cut, not refused; an image reaching past the
  // cut fails the range check below.
  while ((n = fread(buf, 1, sizeof buf, f)) > 0 && data.size() < (4u << 20))
    data.insert(data.end(), buf, buf + n);
  fclose(f);
  if (data.size() < 6 + 16 || Rd16(data.data()) != 0 || Rd16(data.data() + 2) != 2) return nullptr;
  uint16_t count = Rd16(data.data() + 4);
  if (count == 0 || data.size() < 6 + 16u * count) return nullptr;
  // The largest image of the file is the one shown.
  size_t best = 0;
  int bestArea = -1;
  for (uint16_t i = 0; i < count; ++i) {
    const uint8_t* e = data.data() + 6 + 16 * i;
    // A size byte cannot hold 256, so zero stands for it.
    int w = e[0] ? e[0] : 256, h = e[1] ? e[1] : 256;
    // The strict comparison keeps the first of several equally large images.
    if (w * h > bestArea) {
      bestArea = w * h;
      best = i;
    }
  }
  const uint8_t* e = data.data() + 6 + 16 * best;
  auto cur = std::make_unique<Cursor>();
  cur->info.hotSpot = POINT{Rd16(e + 4), Rd16(e + 6)};
  uint32_t bytes = Rd32(e + 8), off = Rd32(e + 12);
  // The offset is tested first so the subtraction cannot wrap. With 1000 bytes of data and offset
  // 900, a length of 101 is refused.
  if (off > data.size() || bytes > data.size() - off) return nullptr;
  const uint8_t* img = data.data() + off;
  static const uint8_t kPng[] = {0x89, 'P', 'N', 'G'};
  if (bytes >= 24 && std::memcmp(img, kPng, 4) == 0) {
    // The header says how large the image is; nothing is decoded past a
    // cursor's largest size.
    int w = 0, h = 0, n = 0;
    if (bytes > INT32_MAX || !stbi_info_from_memory(img, static_cast<int>(bytes), &w, &h, &n) ||
        w <= 0 || h <= 0 || w > 256 || h > 256)
      return nullptr;
    // Four channels are asked for, so an image without alpha comes back opaque.
    stbi_uc* rgba = stbi_load_from_memory(img, static_cast<int>(bytes), &w, &h, &n, 4);
    if (!rgba) return nullptr;
    cur->info.width = w;
    cur->info.height = h;
    cur->info.bgra.resize(static_cast<size_t>(w) * h);
    // Reorders RGBA bytes into the layout of the bitmap path: 10 20 30 FF (hex) becomes
    // 0xFF102030.
    for (size_t k = 0; k < cur->info.bgra.size(); ++k)
      cur->info.bgra[k] = (static_cast<uint32_t>(rgba[k * 4 + 3]) << 24) | (rgba[k * 4] << 16) |
                          (rgba[k * 4 + 1] << 8) | rgba[k * 4 + 2];
    stbi_image_free(rgba);
  } else if (!DecodeCursorDib(img, bytes, &cur->info)) {
    return nullptr;
  }
  auto lk = LockWm();
  return reinterpret_cast<HCURSOR>(WM().cursors.Add(std::move(cur)));
}

BOOL DestroyCursor(HCURSOR c) {
  auto lk = LockWm();
  Cursor* cur = WM().cursors.Get(reinterpret_cast<uintptr_t>(c));
  // A shared cursor reports success but is kept; an unknown handle reports failure.
  if (!cur || cur->info.systemId) return cur != nullptr;  // shared system cursors stay
  // The current cursor is replaced before the removal, so it does not go on naming a removed
  // entry.
  if (WM().cursor == c) WM().cursor = SystemCursor(32512);
  WM().cursors.Remove(reinterpret_cast<uintptr_t>(c));
  return TRUE;
}
