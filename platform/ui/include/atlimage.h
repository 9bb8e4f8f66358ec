#pragma once
// CImage: a DIB section with its own memory DC, file loading (PNG, JPEG,
// GIF, BMP) and saving (PNG, BMP). A 32-bit image loaded from a file with
// transparency keeps straight alpha, and Draw blends it as premultiplied, so
// callers premultiply first, as they must on Windows.
#include "objbase.h"
#include "wingdi.h"

class WINUI_API CImage {
 public:
  static const DWORD createAlphaChannel = 0x01;

  CImage() = default;
  ~CImage();
  CImage(const CImage&) = delete;
  CImage& operator=(const CImage&) = delete;

  // A positive height makes a bottom-up image (negative pitch), a negative
  // one a top-down image. 24 and 32 bits per pixel.
  BOOL Create(int width, int height, int bpp, DWORD flags = 0);
  HRESULT Load(LPCWSTR path);
  HRESULT Load(LPCSTR path);
  // The format follows the extension: ".png" or ".bmp"; others fail.
  HRESULT Save(LPCWSTR path) const;
  HRESULT Save(LPCSTR path) const;
  void Destroy();
  void Attach(HBITMAP bmp);
  HBITMAP Detach();

  bool IsNull() const { return bmp_ == nullptr; }
  int GetWidth() const { return width_; }
  int GetHeight() const { return height_; }
  int GetBPP() const { return bpp_; }
  // Bytes from one row to the next, negative for bottom-up images.
  int GetPitch() const { return pitch_; }
  // The top-left pixel.
  void* GetBits() { return top_; }
  const void* GetBits() const { return top_; }
  void* GetPixelAddress(int x, int y);
  COLORREF GetPixel(int x, int y) const;
  void SetPixel(int x, int y, COLORREF c);
  bool IsDIBSection() const { return true; }
  bool HasAlphaChannel() const { return hasAlpha_; }
  void SetHasAlphaChannel(bool has) { hasAlpha_ = has && bpp_ == 32; }
  operator HBITMAP() const { return bmp_; }

  // A memory DC with the image selected; calls nest and each needs its
  // ReleaseDC.
  HDC GetDC() const;
  void ReleaseDC() const;

  BOOL Draw(HDC dc, int xd, int yd, int wd, int hd, int xs, int ys, int ws, int hs) const;
  BOOL Draw(HDC dc, const RECT& dest, const RECT& src) const;
  BOOL Draw(HDC dc, const RECT& dest) const;
  BOOL Draw(HDC dc, int xd, int yd, int wd, int hd) const;
  BOOL Draw(HDC dc, int xd, int yd) const;
  BOOL Draw(HDC dc, const POINT& p) const { return Draw(dc, p.x, p.y); }
  BOOL AlphaBlend(HDC dc, int xd, int yd, BYTE alpha = 0xFF, BYTE op = AC_SRC_OVER) const;
  BOOL AlphaBlend(HDC dc, int xd, int yd, int wd, int hd, int xs, int ys, int ws, int hs,
                  BYTE alpha = 0xFF, BYTE op = AC_SRC_OVER) const;
  BOOL BitBlt(HDC dc, int xd, int yd, DWORD rop = SRCCOPY) const;
  BOOL BitBlt(HDC dc, int xd, int yd, int w, int h, int xs, int ys, DWORD rop = SRCCOPY) const;
  BOOL StretchBlt(HDC dc, int xd, int yd, int wd, int hd, DWORD rop = SRCCOPY) const;
  BOOL StretchBlt(HDC dc, int xd, int yd, int wd, int hd, int xs, int ys, int ws, int hs,
                  DWORD rop = SRCCOPY) const;
  BOOL TransparentBlt(HDC dc, int xd, int yd, int wd, int hd, UINT key) const;

 private:
  void Adopt(HBITMAP bmp);
  HBITMAP bmp_ = nullptr;
  int width_ = 0, height_ = 0, bpp_ = 0, pitch_ = 0;
  uint8_t* top_ = nullptr;
  bool hasAlpha_ = false;
  mutable HDC dc_ = nullptr;
  mutable HGDIOBJ oldBitmap_ = nullptr;
  mutable int dcRefs_ = 0;
};
