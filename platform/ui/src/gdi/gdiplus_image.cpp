// GDI+ images: premultiplied Cairo surfaces, loaded and saved through the
// drawing layer, locked as straight alpha.
#include <stb/stb_image.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gdi/gdiplus_internal.h"
#include "winbase/codepage.h"
#include "winbase/paths.h"
#include "winui/automation.h"

namespace Gdiplus {

// ---- pixels ----

namespace {

// Adding 127 before dividing by 255 rounds to nearest: 200 at alpha 128 gives 25727 / 255 = 100.
// The result cannot exceed the alpha, which premultiplied pixels require.
inline uint8_t Premul(uint8_t c, uint8_t a) { return uint8_t((c * a + 127) / 255); }
inline uint32_t PremulPixel(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  if (a == 255) return 0xFF000000u | (uint32_t(r) << 16) | (uint32_t(g) << 8) | b;
  return (uint32_t(a) << 24) | (uint32_t(Premul(r, a)) << 16) | (uint32_t(Premul(g, a)) << 8) |
         Premul(b, a);
}
// Inverse of Premul up to rounding: 100 at alpha 128 comes back as 25564 / 128 = 199, not the
// original 200. At alpha 0 the colour is already lost, so 0 is returned and the division avoided.
// The min keeps a colour byte larger than its alpha from wrapping.
inline uint8_t Unpremul(uint8_t c, uint8_t a) {
  return a ? uint8_t(std::min(255, (c * 255 + a / 2) / a)) : 0;
}

// `overwritten`: the caller writes every pixel next, so an opaque format is
// not painted black first.
std::unique_ptr<ImageData> NewData(int w, int h, PixelFormat fmt, bool overwritten = false) {
  // 32767 is the longest side a Cairo image surface accepts.
  if (w <= 0 || h <= 0 || w > 32767 || h > 32767) return nullptr;
  auto d = std::make_unique<ImageData>();
  d->surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  d->format = fmt;
  // Cairo reports failure through an error surface rather than a null pointer, so the status has
  // to be asked. Returning here destroys `d`, which releases that surface.
  if (cairo_surface_status(d->surface) != CAIRO_STATUS_SUCCESS) return nullptr;
  // A new ARGB32 surface is all zero, which means transparent, so formats without alpha need their
  // alpha bytes set to 255 by painting.
  if (!overwritten && (fmt == PixelFormat24bppRGB || fmt == PixelFormat32bppRGB)) {
    // Opaque formats start black.
    cairo_t* cr = cairo_create(d->surface);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
  }
  return d;
}

uint32_t* Row(cairo_surface_t* s, int y) {
  // The stride counts bytes, so the offset is added before the cast to pixels. Code that uses the
  // row must flush the surface first, and mark it dirty after writing.
  return reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(s) +
                                     ptrdiff_t(cairo_image_surface_get_stride(s)) * y);
}

// Straight BGRA (RGBA when `rgba`; top-down, 4 bytes a pixel) into a
// premultiplied surface.
std::unique_ptr<ImageData> FromStraight(const uint8_t* bgra, int w, int h, int stride, bool alpha,
                                        bool rgba = false) {
  // The loop below writes every pixel, which is the condition for passing `overwritten` as true.
  auto d = NewData(w, h, alpha ? PixelFormat32bppARGB : PixelFormat24bppRGB, true);
  if (!d) return nullptr;
  const int red = rgba ? 0 : 2, blue = rgba ? 2 : 0;
  cairo_surface_flush(d->surface);
  for (int y = 0; y < h; ++y) {
    const uint8_t* s = bgra + ptrdiff_t(stride) * y;
    uint32_t* row = Row(d->surface, y);
    for (int x = 0; x < w; ++x, s += 4) {
      row[x] = PremulPixel(s[red], s[1], s[blue], alpha ? s[3] : 255);
    }
  }
  cairo_surface_mark_dirty(d->surface);
  return d;
}

// The decoder's own pixels become the surface, converted where they lie
// (straight RGBA and premultiplied ARGB32 take the same four bytes a pixel):
// a page picture is one 8 MB buffer rather than two. Null when the layout
// does not allow it.
std::unique_ptr<ImageData> AdoptDecoded(winui::gdi::DecodedRgba& img) {
  const int w = img.width, h = img.height;
  if (w <= 0 || h <= 0 || w > 32767 || h > 32767 || !img.rgba) return nullptr;
  // The decoded rows are packed with no padding, so they can only be adopted when Cairo wants
  // exactly that stride.
  if (cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, w) != w * 4) return nullptr;
  uint8_t* px = img.rgba.get();
  auto* out = reinterpret_cast<uint32_t*>(px);
  const size_t count = size_t(w) * h;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* s = px + i * 4;
    // The four source bytes are read as arguments before the word is stored over them, which is
    // what makes the conversion in place work.
    out[i] = PremulPixel(s[0], s[1], s[2], img.hasAlpha ? s[3] : 255);
  }
  cairo_surface_t* surface =
      cairo_image_surface_create_for_data(px, CAIRO_FORMAT_ARGB32, w, h, w * 4);
  // Cairo identifies user data by the address of its key, so the key must have static lifetime.
  static cairo_user_data_key_t pixelsKey;
  // Attaching the buffer with its own deleter hands it to the surface. If either call fails, `img`
  // still owns the pixels, and destroying the surface frees only the surface, so nothing is freed
  // twice.
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS ||
      cairo_surface_set_user_data(surface, &pixelsKey, px, img.rgba.get_deleter()) !=
          CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return nullptr;
  }
  img.rgba.release();  // the surface frees them now
  auto d = std::make_unique<ImageData>();
  d->surface = surface;
  d->format = img.hasAlpha ? PixelFormat32bppARGB : PixelFormat24bppRGB;
  return d;
}

// A JPEG is decoded into its surface directly (at no less than
// minWidth x minHeight when those are given), and so is a plain 24-bit BMP;
// any other picture, or one those decoders turn down, through stb_image at
// full size. `shown`: a picture for a view, within what such a picture may
// cost: a JPEG or PNG reduced while it is decoded (a PNG row by row), every
// picture within kShownPicturePixels decoded, and one the bounded decoders
// turn down is refused (ValueOverflow), never handed to stb_image whole.
Status DecodeBytes(const uint8_t* bytes, size_t size, std::unique_ptr<ImageData>& out,
                   int minWidth = 0, int minHeight = 0, bool shown = false) {
  // Without `shown` the limit is 67,108,864 pixels, for example 8192 x 8192.
  const int64_t maxPixels = shown ? winui::gdi::kShownPicturePixels : int64_t(1) << 26;
  SIZE whole{0, 0};
  bool refused = false;
  // The size is tested first so that the three marker bytes are not read past the end of a short
  // buffer.
  const bool jpeg = size >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF;
  if (cairo_surface_t* jpegSurface = winui::gdi::DecodeJpegSurface(
          bytes, size, minWidth, minHeight, &whole, maxPixels, &refused)) {
    out = std::make_unique<ImageData>();
    out->surface = jpegSurface;
    out->format = PixelFormat24bppRGB;
    out->jpegWhole = whole;
    // The scale is worked out again from the whole size and the same minimums, so that
    // ServesAtLeast can later compare it with the scale another request would get.
    out->jpegEighths =
        winui::gdi::JpegEighths(UINT(whole.cx), UINT(whole.cy), minWidth, minHeight);
  } else if (refused || (shown && jpeg)) {
    // A refusal by the JPEG decoder ends the attempt even when `shown` is false. Only a null
    // result without a refusal goes on to the other decoders.
    return ValueOverflow;
  } else if (shown && winui::gdi::IsPng(bytes, size)) {
    winui::gdi::PngDecode png;
    cairo_surface_t* surface =
        winui::gdi::DecodePngSurface(bytes, size, minWidth, minHeight, maxPixels, &png);
    if (!surface) return ValueOverflow;
    out = std::make_unique<ImageData>();
    out->surface = surface;
    out->format = png.hasAlpha ? PixelFormat32bppARGB : PixelFormat24bppRGB;
    out->pngWhole = png.whole;
    out->pngFactor = png.factor;
  } else {
    int w = 0, h = 0, channels = 0;
    // Only the header is parsed here, so an oversized picture is turned away before its pixels are
    // allocated. stb takes an int length, hence the INT32_MAX test, and the product is 64-bit so
    // that large sides cannot overflow it. If stb does not recognise the header, the decoders
    // below still get their try.
    if (shown && size <= size_t(INT32_MAX) &&
        stbi_info_from_memory(bytes, int(size), &w, &h, &channels) &&
        int64_t(w) * h > maxPixels)
      return ValueOverflow;
    if (cairo_surface_t* bmp = winui::gdi::DecodeBmpSurface(bytes, size)) {
      out = std::make_unique<ImageData>();
      out->surface = bmp;
      out->format = PixelFormat24bppRGB;
    } else {
      winui::gdi::DecodedRgba img;
      if (!winui::gdi::DecodeMemoryRgba(bytes, size, img)) return UnknownImageFormat;
      // A null result, such as for a side above 32767, is reported as OutOfMemory and leaves `out`
      // empty.
      out = AdoptDecoded(img);
      if (!out) return OutOfMemory;
    }
  }
  // Each successful branch above has set `out`, so it can be dereferenced here whichever decoder
  // ran.
  AttachImageExtras(*out, bytes, size);
  return Ok;
}

Status LoadInto(const WCHAR* file, std::unique_ptr<ImageData>& out, int minWidth = 0,
                int minHeight = 0, bool shown = false) {
  if (!file) return InvalidParameter;
  // Pictures past the decoder's bound are refused there; reading stops just
  // beyond it.
  std::vector<uint8_t> bytes;
  // Whatever makes the read return false, the caller sees FileNotFound.
  if (!winui::gdi::ReadImageFile(winbase::WideToUtf8(file), 64u << 20, &bytes))
    return FileNotFound;
  return DecodeBytes(bytes.data(), bytes.size(), out, minWidth, minHeight, shown);
}

}  // namespace

// ---- images ----

Image::Image() = default;
Image::~Image() = default;

// Loads at full size. A failure is kept in `status_` and `data_` stays null, which the other
// methods test for. The second argument has no effect.
Image::Image(const WCHAR* file, BOOL) { status_ = LoadInto(file, data_); }

Image* Image::FromFile(const WCHAR* file, BOOL icm) { return new Image(file, icm); }

Image* Image::FromFileAtLeast(const WCHAR* file, UINT minWidth, UINT minHeight) {
  auto* image = new Image();
  // Clamping comes before the cast because a UINT above INT_MAX would turn negative as an int. The
  // image is returned even when loading fails, so the caller must check its status as well as
  // delete it.
  image->status_ = LoadInto(file, image->data_, int(std::min<UINT>(minWidth, 32767)),
                            int(std::min<UINT>(minHeight, 32767)), true);
  return image;
}

Image* Image::FromMemory(const void* bytes, size_t size) { return Bitmap::FromMemory(bytes, size); }

// Tells whether decoding again for this size would give the same reduction as the pixels already
// held. The test is for equality: if a picture was decoded at 4 eighths and the new request would
// choose 2, the answer is false although the pixels are large enough. The minimums are clamped as
// in FromFileAtLeast so that both compute alike.
bool Image::ServesAtLeast(UINT minWidth, UINT minHeight) const {
  if (!data_) return false;
  if (data_->pngFactor != 0)
    return winui::gdi::PngFactor(UINT(data_->pngWhole.cx), UINT(data_->pngWhole.cy),
                                 int(std::min<UINT>(minWidth, 32767)),
                                 int(std::min<UINT>(minHeight, 32767))) == data_->pngFactor;
  // Zero eighths here means the picture was not scaled by either decoder, so there is nothing
  // larger to fetch.
  if (data_->jpegEighths == 0) return true;
  return winui::gdi::JpegEighths(UINT(data_->jpegWhole.cx), UINT(data_->jpegWhole.cy),
                                 int(std::min<UINT>(minWidth, 32767)),
                                 int(std::min<UINT>(minHeight, 32767))) == data_->jpegEighths;
}

UINT Image::GetWidth() const {
  return data_ ? UINT(cairo_image_surface_get_width(data_->surface)) : 0;
}
UINT Image::GetHeight() const {
  return data_ ? UINT(cairo_image_surface_get_height(data_->surface)) : 0;
}
PixelFormat Image::GetPixelFormat() const { return data_ ? data_->format : 0; }

Image* Image::GetThumbnailImage(UINT w, UINT h, void*, void*) {
  if (!data_ || w == 0 || h == 0) {
    status_ = InvalidParameter;
    return nullptr;
  }
  // A UINT too large for INT turns negative and is rejected by NewData. In that case null is
  // returned and this image's own `status_` stays as it was. On success the caller owns the
  // thumbnail.
  auto* thumb = new Bitmap(INT(w), INT(h), data_->format);
  if (thumb->GetLastStatus() != Ok) {
    delete thumb;
    return nullptr;
  }
  winui::gdi::ScaleInto(thumb->data()->surface, data_->surface);
  return thumb;
}

// Copies the current surface and its format only. Frames, delays, orientation and the recorded
// JPEG or PNG reduction are not carried over, so ServesAtLeast on the copy answers true for any
// size.
Image* Image::Clone() const {
  if (!data_) return nullptr;
  auto* copy = new Bitmap(INT(GetWidth()), INT(GetHeight()), data_->format);
  cairo_t* cr = cairo_create(copy->data()->surface);
  cairo_set_source_surface(cr, data_->surface, 0, 0);
  // SOURCE replaces the destination, alpha included, instead of blending onto the black that an
  // opaque bitmap starts with.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_destroy(cr);
  return copy;
}

// State between LockBits and UnlockBits. It owns the buffer that Scan0 points into and remembers
// where and in which layout the pixels go back.
struct Bitmap::Lock {
  Rect rect;
  UINT flags = 0;
  PixelFormat format = 0;
  std::vector<uint8_t> buffer;
};

Bitmap::Bitmap() = default;
Bitmap::~Bitmap() = default;

Bitmap::Bitmap(INT w, INT h, PixelFormat fmt) {
  data_ = NewData(w, h, fmt);
  if (!data_) status_ = InvalidParameter;
}

Bitmap::Bitmap(INT w, INT h, INT stride, PixelFormat fmt, BYTE* scan0) {
  if (!scan0) {
    data_ = NewData(w, h, fmt);
    if (!data_) status_ = InvalidParameter;
    return;
  }
  // The stride is compared by magnitude, so a negative one is accepted: scan0 is then the top row
  // and later rows lie before it in memory. Five pixels need at least 15 bytes at 24 bits and 20
  // in the other formats.
  if (w <= 0 || h <= 0 || (fmt != PixelFormat24bppRGB && std::abs(stride) < w * 4) ||
      (fmt == PixelFormat24bppRGB && std::abs(stride) < w * 3)) {
    status_ = InvalidParameter;
    return;
  }
  // The pixels are converted through this copy into a surface of the bitmap's own, so scan0 need
  // not outlive the constructor.
  std::vector<uint8_t> bgra(size_t(w) * h * 4);
  for (int y = 0; y < h; ++y) {
    const BYTE* s = scan0 + ptrdiff_t(stride) * y;
    uint8_t* d = bgra.data() + size_t(w) * 4 * y;
    for (int x = 0; x < w; ++x, d += 4) {
      if (fmt == PixelFormat24bppRGB) {
        d[0] = s[x * 3], d[1] = s[x * 3 + 1], d[2] = s[x * 3 + 2], d[3] = 255;
      } else {
        std::memcpy(d, s + x * 4, 4);
        if (fmt == PixelFormat32bppRGB) d[3] = 255;
        // FromStraight multiplies by alpha, so premultiplied input must be made straight first or
        // it would be darkened twice. A byte of 100 at alpha 128 becomes 199 here and 100 again in
        // the surface.
        if (fmt == PixelFormat32bppPARGB)
          for (int c = 0; c < 3; ++c) d[c] = Unpremul(d[c], d[3]);
      }
    }
  }
  data_ = FromStraight(bgra.data(), w, h, w * 4, true);
  // FromStraight labels its result as ARGB; the caller's format is put back. The opaque formats
  // had their alpha set to 255 in the loop.
  if (data_) data_->format = fmt;
  if (!data_) status_ = OutOfMemory;
}

Bitmap::Bitmap(const BITMAPINFO* info, void* bits) {
  if (!info || !bits) {
    status_ = InvalidParameter;
    return;
  }
  const BITMAPINFOHEADER& h = info->bmiHeader;
  size_t headerSize = winui::DibHeaderSize(h);
  // DIB rows are padded to four bytes: 5 pixels at 24 bits are 120 bits, giving (120 + 31) / 32 *
  // 4 = 16 bytes. A negative width counts as zero.
  size_t stride = ((size_t(std::max<LONG>(h.biWidth, 0)) * h.biBitCount + 31) / 32) * 4;
  // The height is negative for a top-down DIB, so its magnitude gives the row count.
  size_t rows = size_t(std::abs(h.biHeight));
  winui::RgbaImage img;
  if (!headerSize || !winui::DibToRgba(info, headerSize, bits, stride * rows, &img)) {
    status_ = InvalidParameter;
    return;
  }
  std::vector<uint8_t> bgra(img.rgba.size());
  // Swaps red and blue into the BGRA order FromStraight reads by default, and drops any alpha the
  // DIB had.
  for (size_t i = 0; i < bgra.size(); i += 4) {
    bgra[i] = img.rgba[i + 2];
    bgra[i + 1] = img.rgba[i + 1];
    bgra[i + 2] = img.rgba[i];
    bgra[i + 3] = 255;
  }
  data_ = FromStraight(bgra.data(), img.width, img.height, img.width * 4, false);
  if (data_) data_->format = PixelFormat32bppRGB;
  if (!data_) status_ = OutOfMemory;
}

Status GetImageEncodersSize(UINT* count, UINT* size) {
  if (!count || !size) return InvalidParameter;
  *count = 1;
  *size = sizeof(ImageCodecInfo);
  return Ok;
}

Status GetImageEncoders(UINT count, UINT size, ImageCodecInfo* encoders) {
  if (!encoders || count < 1 || size < sizeof(ImageCodecInfo)) return InvalidParameter;
  ImageCodecInfo png{};
  // This is the one encoder that Image::Save accepts.
  png.Clsid = kPngEncoder;
  png.FormatID = GUID{0xB96B3CAF, 0x0728, 0x11D3, {0x9D, 0x7B, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};
  png.CodecName = L"Built-in PNG Codec";
  png.FormatDescription = L"PNG";
  png.FilenameExtension = L"*.PNG";
  png.MimeType = L"image/png";
  encoders[0] = png;
  return Ok;
}

Status Image::Save(const WCHAR* file, const CLSID* encoder, const void*) {
  if (!file || !encoder) return InvalidParameter;
  if (!IsEqualGUID(*encoder, kPngEncoder)) return UnknownImageFormat;
  if (!data_ || !data_->surface) return InvalidParameter;
  // The drawing layer's lock is held for the rest of the call, so drawing done under it cannot
  // change the surface while it is read.
  Guard g(winui::gdi::Lock());
  cairo_surface_t* s = data_->surface;
  cairo_surface_flush(s);
  winui::RgbaImage img;
  img.width = cairo_image_surface_get_width(s);
  img.height = cairo_image_surface_get_height(s);
  img.rgba.resize(size_t(img.width) * size_t(img.height) * 4);
  uint8_t* o = img.rgba.data();
  for (int y = 0; y < img.height; ++y) {
    uint32_t* row = Row(s, y);
    for (int x = 0; x < img.width; ++x, o += 4) {
      uint32_t p = row[x];
      uint8_t a = uint8_t(p >> 24);
      // PNG stores straight alpha, so the premultiplied colours are divided out again. Fully
      // transparent pixels come out as zero in all four channels.
      o[0] = Unpremul(uint8_t(p >> 16), a);
      o[1] = Unpremul(uint8_t(p >> 8), a);
      o[2] = Unpremul(uint8_t(p), a);
      o[3] = a;
    }
  }
  // Encoding finishes before the file is opened, so a failed encode does not truncate an existing
  // file.
  std::vector<uint8_t> png = winui::EncodePng(img);
  if (png.empty()) return GenericError;
  std::string path = winbase::NativePath(winbase::WideToUtf8(file));
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return Win32Error;
  bool ok = std::fwrite(png.data(), 1, png.size(), f) == png.size();
  // Closing writes out buffered data and can fail by itself, for instance on a full disk. With
  // fclose on the left of the `&&`, the file is closed even after a short write.
  ok = std::fclose(f) == 0 && ok;
  return ok ? Ok : Win32Error;
}

Bitmap::Bitmap(const WCHAR* file, BOOL) { status_ = LoadInto(file, data_); }

Bitmap* Bitmap::FromFile(const WCHAR* file, BOOL icm) { return new Bitmap(file, icm); }

Bitmap* Bitmap::FromMemory(const void* bytes, size_t size) {
  auto* b = new Bitmap();
  b->status_ = DecodeBytes(static_cast<const uint8_t*>(bytes), size, b->data_);
  return b;
}

Bitmap::Bitmap(HBITMAP h, HPALETTE) {
  // `src` is borrowed from the drawing layer, so the lock covers the lookup and the whole copy.
  Guard g(winui::gdi::Lock());
  winui::gdi::Bitmap* src = winui::gdi::GetBitmapObj(h);
  if (!src) {
    status_ = InvalidParameter;
    return;
  }
  src->PullFromBits();
  data_ = NewData(src->width, src->height, PixelFormat32bppRGB);
  if (!data_) {
    status_ = OutOfMemory;
    return;
  }
  // The GDI bitmap's alpha is not taken: the picture comes out opaque.
  cairo_surface_flush(src->surface);
  cairo_surface_flush(data_->surface);
  for (int y = 0; y < src->height; ++y) {
    uint32_t* s = Row(src->surface, y);
    uint32_t* d = Row(data_->surface, y);
    for (int x = 0; x < src->width; ++x) d[x] = s[x] | 0xFF000000u;
  }
  cairo_surface_mark_dirty(data_->surface);
}

Status Bitmap::LockBits(const Rect* rect, UINT flags, PixelFormat fmt, BitmapData* out) {
  if (!data_ || !out) return InvalidParameter;
  // One lock at a time: a second call fails until UnlockBits has succeeded, even for a separate
  // rectangle.
  if (lock_) return WrongState;
  if (fmt != PixelFormat32bppARGB && fmt != PixelFormat32bppPARGB && fmt != PixelFormat32bppRGB &&
      fmt != PixelFormat24bppRGB)
    return InvalidParameter;
  Rect r = rect ? *rect : Rect(0, 0, INT(GetWidth()), INT(GetHeight()));
  if (r.X < 0 || r.Y < 0 || r.Width <= 0 || r.Height <= 0 || r.GetRight() > INT(GetWidth()) ||
      r.GetBottom() > INT(GetHeight()))
    return InvalidParameter;
  auto lk = std::make_unique<Lock>();
  lk->rect = r;
  lk->flags = flags;
  lk->format = fmt;
  int bpp = fmt == PixelFormat24bppRGB ? 3 : 4;
  // Rows are rounded up to four bytes: 5 pixels at 3 bytes are 15, which becomes 16.
  int stride = (r.Width * bpp + 3) & ~3;
  lk->buffer.assign(size_t(stride) * r.Height, 0);
  // The buffer is filled whatever `flags` says, so pixels the caller leaves alone in a write lock
  // go back with their old contents.
  cairo_surface_flush(data_->surface);
  for (int y = 0; y < r.Height; ++y) {
    const uint32_t* s = Row(data_->surface, r.Y + y) + r.X;
    uint8_t* d = lk->buffer.data() + size_t(stride) * y;
    for (int x = 0; x < r.Width; ++x, d += bpp) {
      uint32_t p = s[x];
      uint8_t a = uint8_t(p >> 24), cr = uint8_t(p >> 16), cg = uint8_t(p >> 8), cb = uint8_t(p);
      // The surface is already premultiplied, so PARGB takes its bytes as they are and the other
      // formats get straight colours.
      if (fmt != PixelFormat32bppPARGB)
        cr = Unpremul(cr, a), cg = Unpremul(cg, a), cb = Unpremul(cb, a);
      d[0] = cb, d[1] = cg, d[2] = cr;
      if (bpp == 4) d[3] = fmt == PixelFormat32bppRGB ? 255 : a;
    }
  }
  out->Width = UINT(r.Width);
  out->Height = UINT(r.Height);
  out->Stride = stride;
  out->PixelFormat = fmt;
  out->Scan0 = lk->buffer.data();
  out->Reserved = 0;
  // Moving the unique_ptr leaves the Lock itself in place on the heap, so the Scan0 handed out
  // above stays valid until UnlockBits.
  lock_ = std::move(lk);
  return Ok;
}

Status Bitmap::UnlockBits(BitmapData* bd) {
  // Scan0 identifies the lock. A mismatch leaves the lock in force, so the right BitmapData can
  // still end it.
  if (!lock_ || !bd || bd->Scan0 != lock_->buffer.data()) return WrongState;
  // Without the write flag, changes made to the buffer are dropped.
  if (lock_->flags & ImageLockModeWrite) {
    const Rect& r = lock_->rect;
    PixelFormat fmt = lock_->format;
    int bpp = fmt == PixelFormat24bppRGB ? 3 : 4;
    cairo_surface_flush(data_->surface);
    for (int y = 0; y < r.Height; ++y) {
      // The stride is taken from the caller's structure, so it must come back as LockBits filled
      // it in.
      const uint8_t* s = lock_->buffer.data() + ptrdiff_t(bd->Stride) * y;
      uint32_t* d = Row(data_->surface, r.Y + y) + r.X;
      for (int x = 0; x < r.Width; ++x, s += bpp) {
        // Formats without alpha write 255, so a write lock in 24bppRGB makes translucent pixels in
        // its rectangle opaque.
        uint8_t a = (bpp == 4 && fmt != PixelFormat32bppRGB) ? s[3] : 255;
        uint8_t cb = s[0], cg = s[1], cr = s[2];
        if (fmt != PixelFormat32bppPARGB)
          cb = Premul(cb, a), cg = Premul(cg, a), cr = Premul(cr, a);
        d[x] = (uint32_t(a) << 24) | (uint32_t(cr) << 16) | (uint32_t(cg) << 8) | cb;
      }
    }
    cairo_surface_mark_dirty(data_->surface);
  }
  // Frees the buffer, after which Scan0 must no longer be used and a new lock may be taken.
  lock_.reset();
  return Ok;
}

Status Bitmap::GetPixel(INT x, INT y, Color* c) const {
  if (!data_ || !c || x < 0 || y < 0 || x >= INT(GetWidth()) || y >= INT(GetHeight()))
    return InvalidParameter;
  cairo_surface_flush(data_->surface);
  // The colour is recovered from premultiplied storage, so it can differ slightly from what
  // SetPixel was given: 200 at alpha 128 reads back as 199.
  uint32_t p = Row(data_->surface, y)[x];
  uint8_t a = uint8_t(p >> 24);
  *c = Color(a, Unpremul(uint8_t(p >> 16), a), Unpremul(uint8_t(p >> 8), a),
             Unpremul(uint8_t(p), a));
  return Ok;
}

Status Bitmap::SetPixel(INT x, INT y, const Color& c) {
  if (!data_ || x < 0 || y < 0 || x >= INT(GetWidth()) || y >= INT(GetHeight()))
    return InvalidParameter;
  cairo_surface_flush(data_->surface);
  uint8_t a = c.GetA();
  Row(data_->surface, y)[x] = (uint32_t(a) << 24) | (uint32_t(Premul(c.GetR(), a)) << 16) |
                              (uint32_t(Premul(c.GetG(), a)) << 8) | Premul(c.GetB(), a);
  // Cairo may hold cached copies of the surface and has to be told that its memory was changed
  // directly.
  cairo_surface_mark_dirty(data_->surface);
  return Ok;
}

Status Bitmap::GetHBITMAP(const Color& bg, HBITMAP* out) {
  if (!data_ || !out) return InvalidParameter;
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bi.bmiHeader.biWidth = INT(GetWidth());
  // A negative height asks for a top-down DIB, the same row order as a Cairo surface.
  bi.bmiHeader.biHeight = -INT(GetHeight());
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP h = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!h) return OutOfMemory;
  Guard g(winui::gdi::Lock());
  winui::gdi::Bitmap* b = winui::gdi::GetBitmapObj(h);
  cairo_t* cr = cairo_create(b->surface);
  cairo_set_source_rgba(cr, bg.GetR() / 255.0, bg.GetG() / 255.0, bg.GetB() / 255.0,
                        bg.GetA() / 255.0);
  // SOURCE lays the background down exactly, including its alpha. OVER then blends the picture
  // onto it: black at alpha 128 over opaque white leaves a grey of about 127.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  cairo_set_source_surface(cr, data_->surface, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_flush(b->surface);
  *out = h;
  return Ok;
}

}  // namespace Gdiplus
