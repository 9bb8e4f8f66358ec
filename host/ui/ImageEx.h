#pragma once
// The skin's images: the layer's CImage with PNG alpha made ready for
// blending and a nine-grid draw for bars and frames that stretch.
#include "atlimage.h"

class CImageEx : public CImage {
 public:
  CImageEx();
  virtual ~CImageEx();

  BOOL LoadFromFile(LPCWSTR path);
  // 1 JPEG, 2 GIF, 3 PNG, -1 anything else or unreadable.
  int GetImageType(LPCWSTR path);
  // Scales each colour by its alpha in place; FALSE unless the image has 32
  // bits per pixel.
  BOOL PremultiplyAlpha();
  // Null or four zero margins turn nine-grid drawing off.
  void SetNinePatch(const RECT* margins);
  BOOL Draw(HDC dc, const RECT& dest);
  BOOL DrawNineGrid(HDC dc, int x, int y, int w, int h, int left, int top, int right, int bottom);

  using CImage::Draw;

 private:
  BOOL m_bNinePatch;
  RECT m_rcNinePatch;
};
