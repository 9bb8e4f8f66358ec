/*
 * Holds the pictures, fonts and drawing surface that the layer paints with. SBitmap and
 * SRenderTarget both keep their pixels in 32-bit DIB sections, so GDI calls and direct writes
 * through the bits pointer reach the same memory. Translucent fills and pictures both end in
 * DrawBitmap, which expects premultiplied pixels. A render target starts with a font borrowed from
 * the shared pool, and its clip calls must come in push and pop pairs.
 */
#include "DuiRender.h"

#include <algorithm>
#include <cstring>

#include "winrgn.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_STDIO
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_BMP
#define STBI_ONLY_GIF
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

namespace dui {

namespace {

// Largest side a decoded picture may have; bigger ones are refused rather
// than allocated.
constexpr int kMaxBitmapSide = 8192;

HBITMAP CreateTopDownDib(int w, int h, uint32_t** bits) {
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bi.bmiHeader.biWidth = w;
  // The negative height puts the top row first, and 32-bit rows need no padding, so pixel (x, y)
  // is at index y * w + x.
  bi.bmiHeader.biHeight = -h;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  void* p = nullptr;
  HBITMAP bmp = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &p, nullptr, 0);
  *bits = static_cast<uint32_t*>(p);
  return bmp;
}

}  // namespace

// ---- SBitmap ----

SBitmap::~SBitmap() {
  // The pixel memory belongs to the DIB section and goes with it, so bits_ is not freed
  // separately.
  if (bmp_) DeleteObject(bmp_);
}

std::shared_ptr<SBitmap> SBitmap::Create(int width, int height) {
  if (width <= 0 || height <= 0 || width > kMaxBitmapSide || height > kMaxBitmapSide)
    return nullptr;
  std::shared_ptr<SBitmap> b(new SBitmap);
  b->bmp_ = CreateTopDownDib(width, height, &b->bits_);
  if (!b->bmp_ || !b->bits_) return nullptr;
  b->width_ = width;
  b->height_ = height;
  // All zero bits are a transparent pixel in premultiplied form.
  std::memset(b->bits_, 0, size_t(width) * height * 4);
  return b;
}

std::shared_ptr<SBitmap> SBitmap::Decode(const std::vector<uint8_t>& bytes) {
  if (bytes.empty() || bytes.size() > 0x7FFFFFFF) return nullptr;
  int w = 0, h = 0, n = 0;
  // Reads the size from the header first, so an oversized picture is refused before its pixels are
  // decoded into memory.
  if (!stbi_info_from_memory(bytes.data(), int(bytes.size()), &w, &h, &n)) return nullptr;
  if (w <= 0 || h <= 0 || w > kMaxBitmapSide || h > kMaxBitmapSide) return nullptr;
  // Asking for four channels makes p[3] below exist even for pictures without alpha; n only
  // reports what the file had.
  stbi_uc* rgba = stbi_load_from_memory(bytes.data(), int(bytes.size()), &w, &h, &n, 4);
  if (!rgba) return nullptr;
  auto b = Create(w, h);
  if (b) {
    for (int i = 0; i < w * h; ++i) {
      const stbi_uc* p = rgba + size_t(i) * 4;
      uint32_t a = p[3];
      // AlphaBlend with AC_SRC_ALPHA needs colours already multiplied by alpha: red 200 at alpha
      // 128 is stored as 200 * 128 / 255 = 100.
      uint32_t r = p[0] * a / 255, g = p[1] * a / 255, bl = p[2] * a / 255;
      b->bits_[i] = a << 24 | r << 16 | g << 8 | bl;
    }
  }
  stbi_image_free(rgba);
  return b;
}

// ---- SFontPool ----

SFontPool& SFontPool::Instance() {
  // Kept for the whole run: its fonts must not outlive the platform's own
  // state at exit.
  static SFontPool* pool = new SFontPool;
  return *pool;
}

// Creates a font on the first request for a description and scale, then returns the same handle.
// The pool owns it, so callers must not delete it.
HFONT SFontPool::GetFont(const FontDesc& desc, int scale) {
  auto key = std::make_pair(desc, scale);
  auto it = fonts_.find(key);
  if (it != fonts_.end()) return it->second;
  LOGFONTW lf{};
  // A negative height asks for character height rather than cell height: size 12 at scale 150
  // gives -18. The minimum of 1 avoids 0, which GDI takes as its default height.
  lf.lfHeight = -std::max(1, desc.size * scale / 100);
  lf.lfWeight = desc.bold ? 700 : 400;
  lf.lfItalic = desc.italic;
  lf.lfUnderline = desc.underline;
  const SStringW& face = desc.face.empty() ? defaultFace_ : desc.face;
  // Copies at most 31 characters; the zeroed structure supplies the terminator.
  wcsncpy(lf.lfFaceName, face.c_str(), LF_FACESIZE - 1);
  HFONT f = CreateFontIndirectW(&lf);
  fonts_[key] = f;
  return f;
}

// Handles given out earlier are dead after this, so no DC should still have one selected.
void SFontPool::Clear() {
  for (auto& [k, f] : fonts_)
    if (f) DeleteObject(f);
  fonts_.clear();
}

// ---- SRenderTarget ----

SRenderTarget::SRenderTarget(int width, int height)
    : width_(std::max(1, width)), height_(std::max(1, height)) {
  Create();
}

SRenderTarget::~SRenderTarget() { Destroy(); }

void SRenderTarget::Create() {
  dc_ = CreateCompatibleDC(nullptr);
  bmp_ = CreateTopDownDib(width_, height_, &bits_);
  // The DC's initial bitmap is kept because Destroy has to select it back.
  oldBmp_ = static_cast<HBITMAP>(SelectObject(dc_, bmp_));
  SetBkMode(dc_, TRANSPARENT);
  SelectObject(dc_, SFontPool::Instance().GetFont(FontDesc{}));
  Clear(0);
}

void SRenderTarget::Destroy() {
  if (dc_) {
    // A bitmap cannot be deleted while it is selected into a DC, so the original one goes back
    // first.
    SelectObject(dc_, oldBmp_);
    DeleteDC(dc_);
  }
  if (bmp_) DeleteObject(bmp_);
  dc_ = nullptr;
  bmp_ = nullptr;
  bits_ = nullptr;
  saved_.clear();
}

void SRenderTarget::Resize(int width, int height) {
  width = std::max(1, width);
  height = std::max(1, height);
  // An unchanged size keeps the picture. Otherwise the DC is replaced, so pixels, origin, clips
  // and selected font are lost and a handle taken from GetDC is stale.
  if (width == width_ && height == height_) return;
  Destroy();
  width_ = width;
  height_ = height;
  Create();
}

POINT SRenderTarget::SetViewportOrg(POINT org) {
  POINT old{0, 0};
  SetViewportOrgEx(dc_, org.x, org.y, &old);
  return old;
}

void SRenderTarget::Clear(uint32_t argb) {
  // Writes to memory directly, so neither the clip nor the viewport origin limits it.
  if (bits_) std::fill(bits_, bits_ + size_t(width_) * height_, argb);
}

void SRenderTarget::FillSolidRect(const RECT& r, uint32_t color) {
  BYTE a = ColorAlpha(color);
  if (a == 0 || IsRectEmpty(&r)) return;
  if (a == 255) {
    HBRUSH br = CreateSolidBrush(ColorRgb(color));
    FillRect(dc_, &r, br);
    DeleteObject(br);
    return;
  }
  // A translucent fill stretches a single premultiplied pixel over the rectangle. For 0x800000FF,
  // alpha is 128 and red 255, so the pixel becomes 0x80800000.
  auto px = SBitmap::Create(1, 1);
  if (!px) return;
  uint32_t rr = GetRValue(color), gg = GetGValue(color), bb = GetBValue(color);
  px->Bits()[0] = uint32_t(a) << 24 | (rr * a / 255) << 16 | (gg * a / 255) << 8 | (bb * a / 255);
  DrawBitmap(r, *px, RECT{0, 0, 1, 1});
}

void SRenderTarget::FrameRect(const RECT& r, uint32_t color) {
  HBRUSH br = CreateSolidBrush(ColorRgb(color));
  ::FrameRect(dc_, &r, br);
  DeleteObject(br);
}

int SRenderTarget::DrawText(const SStringW& text, RECT* r, UINT format) {
  return ::DrawTextW(dc_, text.c_str(), int(text.size()), r, format);
}

SIZE SRenderTarget::MeasureText(const SStringW& text) {
  SIZE sz{0, 0};
  GetTextExtentPoint32W(dc_, text.c_str(), int(text.size()), &sz);
  return sz;
}

HFONT SRenderTarget::SelectFont(HFONT font) { return static_cast<HFONT>(SelectObject(dc_, font)); }

COLORREF SRenderTarget::SetTextColor(COLORREF color) { return ::SetTextColor(dc_, color); }

void SRenderTarget::DrawBitmap(const RECT& dst, const SBitmap& bmp, const RECT& src, BYTE alpha) {
  if (IsRectEmpty(&dst) || IsRectEmpty(&src) || alpha == 0) return;
  HDC mem = CreateCompatibleDC(dc_);
  HGDIOBJ old = SelectObject(mem, bmp.Handle());
  // The constant alpha multiplies the picture's own per-pixel alpha.
  BLENDFUNCTION bf{AC_SRC_OVER, 0, alpha, AC_SRC_ALPHA};
  AlphaBlend(dc_, dst.left, dst.top, dst.right - dst.left, dst.bottom - dst.top, mem, src.left,
             src.top, src.right - src.left, src.bottom - src.top, bf);
  // The picture has to leave the temporary DC here, since a bitmap can be selected into only one
  // DC at a time.
  SelectObject(mem, old);
  DeleteDC(mem);
}

void SRenderTarget::BitBltFrom(const RECT& dst, HDC src, int xs, int ys) {
  BitBlt(dc_, dst.left, dst.top, dst.right - dst.left, dst.bottom - dst.top, src, xs, ys, SRCCOPY);
}

void SRenderTarget::BitBltTo(HDC dst, int xd, int yd, const RECT& src) const {
  BitBlt(dst, xd, yd, src.right - src.left, src.bottom - src.top, dc_, src.left, src.top, SRCCOPY);
}

void SRenderTarget::InvertRect(const RECT& r) { ::InvertRect(dc_, &r); }

void SRenderTarget::PushClipRect(const RECT& r) {
  saved_.push_back(SaveDC(dc_));
  IntersectClipRect(dc_, r.left, r.top, r.right, r.bottom);
}

void SRenderTarget::PushClipRegion(HRGN rgn) {
  saved_.push_back(SaveDC(dc_));
  // A null region adds no clip, but its level is already saved, so the matching PopClip still
  // balances.
  if (!rgn) return;
  // Clip regions are in device units: move the logical region by the origin.
  POINT org{0, 0};
  GetViewportOrgEx(dc_, &org);
  HRGN dev = CreateRectRgn(0, 0, 0, 0);
  CombineRgn(dev, rgn, nullptr, RGN_COPY);
  OffsetRgn(dev, org.x, org.y);
  ExtSelectClipRgn(dc_, dev, RGN_AND);
  DeleteObject(dev);
}

void SRenderTarget::PopClip() {
  if (saved_.empty()) return;
  // Keep the origin: only the clip belongs to the stack.
  POINT org{0, 0};
  GetViewportOrgEx(dc_, &org);
  // RestoreDC brings back the whole DC state, so a font or text colour selected since the push is
  // undone along with the clip.
  RestoreDC(dc_, saved_.back());
  saved_.pop_back();
  SetViewportOrgEx(dc_, org.x, org.y, nullptr);
}

uint32_t SRenderTarget::Pixel(int x, int y) const {
  if (!bits_ || x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
  // GDI may batch its drawing; flushing makes it reach the memory before the read. The coordinates
  // are device pixels, unaffected by the viewport origin.
  GdiFlush();
  return bits_[size_t(y) * width_ + x];
}

}  // namespace dui
