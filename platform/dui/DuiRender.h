#pragma once
// Drawing of the window-less layer: a render target is a 32-bit top-down
// DIB section with a memory DC over the same pixels, so the layer's own
// drawing, GDI+ and the rich edit paint one picture. Text goes through the
// platform's DrawText (Pango). Pictures are decoded once into premultiplied
// bitmaps; fonts come from one pool keyed by their description.
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "DuiObject.h"
#include "wingdi.h"
#include "winuser.h"

namespace dui {

// A decoded picture: premultiplied BGRA in a DIB section.
class SBitmap {
 public:
  ~SBitmap();
  // Decodes PNG, JPEG, BMP or GIF bytes; null when they do not decode.
  static std::shared_ptr<SBitmap> Decode(const std::vector<uint8_t>& bytes);
  // A blank (transparent) picture of that size.
  static std::shared_ptr<SBitmap> Create(int width, int height);
  int Width() const { return width_; }
  int Height() const { return height_; }
  HBITMAP Handle() const { return bmp_; }
  uint32_t* Bits() const { return bits_; }  // 0xAARRGGBB premultiplied, top-down

 private:
  SBitmap() = default;
  HBITMAP bmp_ = nullptr;
  uint32_t* bits_ = nullptr;
  int width_ = 0, height_ = 0;
};

// One font per description at scale 100; fonts live as long as the pool.
class SFontPool {
 public:
  static SFontPool& Instance();
  HFONT GetFont(const FontDesc& desc, int scale = 100);
  HFONT GetFont(const SStringW& desc, int scale = 100) {
    return GetFont(ParseFontDesc(desc), scale);
  }
  // The face a description without one uses.
  void SetDefaultFace(const SStringW& face) { defaultFace_ = face; }
  const SStringW& DefaultFace() const { return defaultFace_; }
  void Clear();
  ~SFontPool() { Clear(); }

 private:
  std::map<std::pair<FontDesc, int>, HFONT> fonts_;
  SStringW defaultFace_ = L"微软雅黑";
};

class SRenderTarget {
 public:
  SRenderTarget(int width, int height);
  ~SRenderTarget();
  SRenderTarget(const SRenderTarget&) = delete;
  SRenderTarget& operator=(const SRenderTarget&) = delete;

  void Resize(int width, int height);
  int Width() const { return width_; }
  int Height() const { return height_; }
  // The platform DC over the target's pixels (GDI+, the rich edit, BitBlt).
  HDC GetDC() const { return dc_; }
  // Moves logical (0, 0); returns the previous offset.
  POINT SetViewportOrg(POINT org);

  void FillSolidRect(const RECT& r, uint32_t color);  // 0xAABBGGRR, blended
  void FrameRect(const RECT& r, uint32_t color);
  // DrawText with its DT_* flags; DT_CALCRECT measures into r.
  int DrawText(const SStringW& text, RECT* r, UINT format);
  SIZE MeasureText(const SStringW& text);
  HFONT SelectFont(HFONT font);  // returns the previous font
  COLORREF SetTextColor(COLORREF color);
  // The part `src` of the picture stretched over `dst` with a constant alpha.
  void DrawBitmap(const RECT& dst, const SBitmap& bmp, const RECT& src, BYTE alpha = 255);
  // SRCCOPY from another DC into this target, or from this target into it.
  void BitBltFrom(const RECT& dst, HDC src, int xs, int ys);
  void BitBltTo(HDC dst, int xd, int yd, const RECT& src) const;
  void InvertRect(const RECT& r);
  // Clips (intersected with the current clip) until the matching Pop.
  void PushClipRect(const RECT& r);
  void PushClipRegion(HRGN rgn);  // logical coordinates
  void PopClip();
  // A pixel, 0xAARRGGBB premultiplied; 0 outside.
  uint32_t Pixel(int x, int y) const;
  uint32_t* Bits() const { return bits_; }
  void Clear(uint32_t argb = 0);

 private:
  void Create();
  void Destroy();
  int width_ = 0, height_ = 0;
  HDC dc_ = nullptr;
  HBITMAP bmp_ = nullptr, oldBmp_ = nullptr;
  uint32_t* bits_ = nullptr;
  std::vector<int> saved_;  // SaveDC levels of the clip stack
};

}  // namespace dui
