// CImage over a DIB section.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "atlimage.h"
#include "gdi/gdi_core.h"
#include "gdi/image_bitmap.h"
#include "winbase/codepage.h"
#include "winbase/paths.h"

using namespace winui::gdi;

namespace {

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
  return s;
}

// The comparison is case-sensitive, so Save passes a name already run through Lower. A name
// shorter than the extension fails the size test before the subtraction can wrap.
bool EndsWith(const std::string& s, const char* ext) {
  size_t n = std::strlen(ext);
  return s.size() >= n && s.compare(s.size() - n, n, ext) == 0;
}

// Appends the value's bytes lowest first, whatever the host's byte order: 0x4D42 as uint16_t adds
// 0x42, then 0x4D.
template <class T>
void Put(std::vector<uint8_t>& out, T v) {
  for (size_t i = 0; i < sizeof(T); ++i) out.push_back(uint8_t(uint64_t(v) >> (8 * i)));
}

}  // namespace

CImage::~CImage() { Destroy(); }

// Fills the cached geometry from the bitmap object. The callers run Destroy first, so when the
// handle has no DIB bits the early return leaves the image empty.
void CImage::Adopt(HBITMAP bmp) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  Bitmap* b = GetBitmapObj(bmp);
  if (!b || !b->dibBits) return;
  bmp_ = bmp;
  width_ = b->width;
  height_ = b->height;
  bpp_ = b->bpp;
  // A bottom-up bitmap gets a negative pitch and a top_ at its last stored row, so top_ + pitch_ *
  // y finds visual row y in both layouts. With stride 8 and height 3, top_ is dibBits + 16 and row
  // 2 lands on dibBits + 0.
  pitch_ = b->topDown ? b->dibStride : -b->dibStride;
  top_ = b->topDown ? b->dibBits : b->dibBits + size_t(b->dibStride) * (height_ - 1);
}

BOOL CImage::Create(int width, int height, int bpp, DWORD flags) {
  // Runs before the argument checks, so a refused Create also drops the image held until then.
  Destroy();
  if ((bpp != 24 && bpp != 32) || width <= 0 || height == 0) return FALSE;
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bi.bmiHeader.biWidth = width;
  // The sign is passed on: CreateDIBSection makes a top-down bitmap from a negative height, and
  // Adopt then takes the height from the bitmap object.
  bi.bmiHeader.biHeight = height;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = WORD(bpp);
  void* bits = nullptr;
  HBITMAP h = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!h) return FALSE;
  Adopt(h);
  hasAlpha_ = bpp == 32 && (flags & createAlphaChannel);
  return TRUE;
}

HRESULT CImage::Load(LPCWSTR path) {
  // A null path returns here with the current image kept; the narrow version destroys it before
  // looking at the path.
  if (!path) return E_INVALIDARG;
  return Load(winbase::WideToUtf8(path).c_str());
}

HRESULT CImage::Load(LPCSTR path) {
  Destroy();
  if (!path) return E_INVALIDARG;
  DecodedImage img;
  if (!DecodeFile(path, img)) return E_FAIL;
  // Taken only after decoding, so file reading does not hold up other drawing. The mutex is
  // recursive because Adopt locks it again.
  std::lock_guard<std::recursive_mutex> g(Lock());
  // Images with transparency load as 32 bits with straight alpha, others as 24.
  HBITMAP h = BitmapFromImage(img, img.hasAlpha, 0, 0);
  if (!h) return E_FAIL;
  Adopt(h);
  hasAlpha_ = img.hasAlpha;
  return S_OK;
}

HRESULT CImage::Save(LPCWSTR path) const {
  if (!path) return E_INVALIDARG;
  return Save(winbase::WideToUtf8(path).c_str());
}

// The extension alone picks the format, ignoring case; anything but .png or .bmp ends in E_FAIL.
HRESULT CImage::Save(LPCSTR path) const {
  if (!path || IsNull()) return E_FAIL;
  std::string lower = Lower(path);
  if (EndsWith(lower, ".png")) {
    // The rows hold straight alpha when the image has an alpha channel.
    cairo_surface_t* s = cairo_image_surface_create(
        hasAlpha_ ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24, width_, height_);
    uint8_t* d = cairo_image_surface_get_data(s);
    int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < height_; ++y) {
      const uint8_t* src = top_ + ptrdiff_t(pitch_) * y;
      auto* dst = reinterpret_cast<uint32_t*>(d + ptrdiff_t(stride) * y);
      for (int x = 0; x < width_; ++x, src += bpp_ / 8) {
        // Without an alpha channel a is 255, and pm then returns each colour unchanged.
        uint8_t a = hasAlpha_ ? src[3] : 255;
        // Cairo's ARGB32 wants premultiplied colour, while the rows hold straight alpha. For c =
        // 200 and a = 128 this gives (25600 + 127) / 255 = 100.
        auto pm = [a](uint8_t c) { return uint32_t((c * a + 127) / 255); };
        dst[x] = (uint32_t(a) << 24) | (pm(src[2]) << 16) | (pm(src[1]) << 8) | pm(src[0]);
      }
    }
    // Cairo must be told that the pixels were changed directly, not through its own drawing calls.
    cairo_surface_mark_dirty(s);
    bool ok = SavePng(s, path);
    cairo_surface_destroy(s);
    return ok ? S_OK : E_FAIL;
  }
  if (EndsWith(lower, ".bmp")) {
    // BMP rows are padded to four bytes: 5 pixels at 24 bits are 15 bytes, and (120 + 31) / 32 * 4
    // gives 16.
    int rowBytes = ((width_ * bpp_ + 31) / 32) * 4;
    std::vector<uint8_t> out;
    uint32_t imageSize = uint32_t(rowBytes) * uint32_t(height_);
    Put<uint16_t>(out, 0x4D42);
    Put<uint32_t>(out, 14 + 40 + imageSize);
    Put<uint32_t>(out, 0);
    Put<uint32_t>(out, 14 + 40);
    // The positive height declares bottom-up rows, which is why the loop below starts at the last
    // row. 3780 pixels per metre is about 96 per inch.
    BITMAPINFOHEADER bh{40, width_, height_, 1, WORD(bpp_), BI_RGB, imageSize, 3780, 3780, 0, 0};
    const auto* hb = reinterpret_cast<const uint8_t*>(&bh);
    out.insert(out.end(), hb, hb + sizeof bh);
    for (int y = height_ - 1; y >= 0; --y) {  // bottom-up rows
      const uint8_t* src = top_ + ptrdiff_t(pitch_) * y;
      out.insert(out.end(), src, src + width_ * bpp_ / 8);
      out.resize(out.size() + size_t(rowBytes - width_ * bpp_ / 8), 0);
    }
    FILE* f = winbase::OpenFile(path, "wb");
    if (!f) return E_FAIL;
    bool ok = fwrite(out.data(), 1, out.size(), f) == out.size();
    // fclose comes first in the expression so that the file is closed even after a short write,
    // and an error while flushing also fails the save.
    ok = fclose(f) == 0 && ok;
    return ok ? S_OK : E_FAIL;
  }
  return E_FAIL;
}

void CImage::Destroy() {
  while (dcRefs_ > 0) ReleaseDC();
  // The DC references have to be gone by now: the last ReleaseDC selects the old bitmap back, so
  // the one deleted here is no longer selected in dc_.
  if (bmp_) DeleteObject(bmp_);
  bmp_ = nullptr;
  width_ = height_ = bpp_ = pitch_ = 0;
  top_ = nullptr;
  hasAlpha_ = false;
}

void CImage::Attach(HBITMAP bmp) {
  Destroy();
  Adopt(bmp);
}

// Hands the bitmap to the caller, who must delete it. Dropping the DC first matters because
// SelectObject refuses a bitmap still selected in another DC.
HBITMAP CImage::Detach() {
  while (dcRefs_ > 0) ReleaseDC();
  HBITMAP h = bmp_;
  bmp_ = nullptr;
  width_ = height_ = bpp_ = pitch_ = 0;
  top_ = nullptr;
  hasAlpha_ = false;
  return h;
}

// Returns null outside the image, which GetPixel and SetPixel use as their bounds check. The
// address covers bpp_ / 8 bytes, and pitch_ may be negative.
void* CImage::GetPixelAddress(int x, int y) {
  if (IsNull() || x < 0 || y < 0 || x >= width_ || y >= height_) return nullptr;
  return top_ + ptrdiff_t(pitch_) * y + x * (bpp_ / 8);
}

COLORREF CImage::GetPixel(int x, int y) const {
  auto* p = static_cast<const uint8_t*>(const_cast<CImage*>(this)->GetPixelAddress(x, y));
  // Pixels are stored blue, green, red, hence the reversed indexes.
  return p ? RGB(p[2], p[1], p[0]) : CLR_INVALID;
}

void CImage::SetPixel(int x, int y, COLORREF c) {
  auto* p = static_cast<uint8_t*>(GetPixelAddress(x, y));
  if (!p) return;
  p[0] = GetBValue(c), p[1] = GetGValue(c), p[2] = GetRValue(c);
  // A COLORREF carries no alpha, so the written pixel becomes opaque.
  if (bpp_ == 32) p[3] = 255;
}

HDC CImage::GetDC() const {
  if (IsNull()) return nullptr;
  // Nested calls share one DC; only the first creates it and selects the bitmap. Each call needs
  // its own ReleaseDC.
  if (dcRefs_++ == 0) {
    dc_ = CreateCompatibleDC(nullptr);
    oldBitmap_ = SelectObject(dc_, bmp_);
  }
  return dc_;
}

void CImage::ReleaseDC() const {
  if (dcRefs_ <= 0) return;
  if (--dcRefs_ == 0) {
    // Selecting the old bitmap back clears this one's selectedIn mark before the DC goes away, so
    // it can be selected elsewhere.
    SelectObject(dc_, oldBitmap_);
    DeleteDC(dc_);
    dc_ = nullptr;
  }
}

namespace {
// Runs `f` with a DC that has the image selected.
template <class F>
BOOL WithImageDC(const CImage& img, F f) {
  if (img.IsNull()) return FALSE;
  // If the caller already holds the image's DC, this only raises the count and the DC outlives the
  // call.
  HDC src = img.GetDC();
  BOOL ok = f(src);
  img.ReleaseDC();
  return ok;
}
}  // namespace

BOOL CImage::Draw(HDC dc, int xd, int yd, int wd, int hd, int xs, int ys, int ws, int hs) const {
  return WithImageDC(*this, [&](HDC src) {
    // Per-pixel alpha needs AlphaBlend; constant alpha 255 adds no further fading. Other images
    // are copied as they are.
    if (hasAlpha_)
      return ::AlphaBlend(dc, xd, yd, wd, hd, src, xs, ys, ws, hs,
                          BLENDFUNCTION{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA});
    return ::StretchBlt(dc, xd, yd, wd, hd, src, xs, ys, ws, hs, SRCCOPY);
  });
}

BOOL CImage::Draw(HDC dc, const RECT& d, const RECT& s) const {
  return Draw(dc, d.left, d.top, d.right - d.left, d.bottom - d.top, s.left, s.top,
              s.right - s.left, s.bottom - s.top);
}

BOOL CImage::Draw(HDC dc, const RECT& d) const {
  return Draw(dc, d.left, d.top, d.right - d.left, d.bottom - d.top, 0, 0, width_, height_);
}

BOOL CImage::Draw(HDC dc, int xd, int yd, int wd, int hd) const {
  return Draw(dc, xd, yd, wd, hd, 0, 0, width_, height_);
}

BOOL CImage::Draw(HDC dc, int xd, int yd) const {
  return Draw(dc, xd, yd, width_, height_, 0, 0, width_, height_);
}

BOOL CImage::AlphaBlend(HDC dc, int xd, int yd, BYTE alpha, BYTE op) const {
  return AlphaBlend(dc, xd, yd, width_, height_, 0, 0, width_, height_, alpha, op);
}

BOOL CImage::AlphaBlend(HDC dc, int xd, int yd, int wd, int hd, int xs, int ys, int ws, int hs,
                        BYTE alpha, BYTE op) const {
  return WithImageDC(*this, [&](HDC src) {
    // The constant alpha applies to the whole image; the pixels' own alpha counts too only when
    // the image has a channel.
    return ::AlphaBlend(dc, xd, yd, wd, hd, src, xs, ys, ws, hs,
                        BLENDFUNCTION{op, 0, alpha, BYTE(hasAlpha_ ? AC_SRC_ALPHA : 0)});
  });
}

BOOL CImage::BitBlt(HDC dc, int xd, int yd, DWORD rop) const {
  return BitBlt(dc, xd, yd, width_, height_, 0, 0, rop);
}

BOOL CImage::BitBlt(HDC dc, int xd, int yd, int w, int h, int xs, int ys, DWORD rop) const {
  return WithImageDC(*this, [&](HDC src) { return ::BitBlt(dc, xd, yd, w, h, src, xs, ys, rop); });
}

BOOL CImage::StretchBlt(HDC dc, int xd, int yd, int wd, int hd, DWORD rop) const {
  return StretchBlt(dc, xd, yd, wd, hd, 0, 0, width_, height_, rop);
}

BOOL CImage::StretchBlt(HDC dc, int xd, int yd, int wd, int hd, int xs, int ys, int ws, int hs,
                        DWORD rop) const {
  return WithImageDC(
      *this, [&](HDC src) { return ::StretchBlt(dc, xd, yd, wd, hd, src, xs, ys, ws, hs, rop); });
}

BOOL CImage::TransparentBlt(HDC dc, int xd, int yd, int wd, int hd, UINT key) const {
  return WithImageDC(*this, [&](HDC src) {
    // The source is the whole image, stretched to the destination size.
    return ::TransparentBlt(dc, xd, yd, wd, hd, src, 0, 0, width_, height_, key);
  });
}
