/*
 * Loads image files, tells their format from the leading bytes and prepares PNG pixels for alpha
 * blending. LoadFromFile is the one place here that calls PremultiplyAlpha. Draw takes the
 * nine-grid path while SetNinePatch has margins stored, and otherwise stretches the whole picture.
 */
#include "ImageEx.h"

#include <cstring>

#include "winbase/codepage.h"
#include "winbase/paths.h"

namespace {
constexpr int kTypeJpeg = 1, kTypeGif = 2, kTypePng = 3;
}  // namespace

CImageEx::CImageEx() : m_bNinePatch(FALSE), m_rcNinePatch{0, 0, 0, 0} {}

CImageEx::~CImageEx() = default;

BOOL CImageEx::LoadFromFile(LPCWSTR path) {
  if (!path || FAILED(Load(path))) return FALSE;
  // PNG alpha comes straight from the file; the blend wants it premultiplied.
  if (GetImageType(path) == kTypePng) PremultiplyAlpha();
  return TRUE;
}

// Goes by the content, so the file's extension does not matter. Each signature is compared only
// when enough bytes were read, so an empty or very short file gives -1.
int CImageEx::GetImageType(LPCWSTR path) {
  if (!path) return -1;
  FILE* f = winbase::OpenFile(winbase::WideToUtf8(path), "rb");
  if (!f) return -1;
  unsigned char head[16] = {};
  size_t n = fread(head, 1, sizeof head, f);
  fclose(f);
  static const unsigned char kPng[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
  if (n >= 2 && head[0] == 0xFF && head[1] == 0xD8) return kTypeJpeg;
  if (n >= 3 && std::memcmp(head, "GIF", 3) == 0) return kTypeGif;
  if (n >= 8 && std::memcmp(head, kPng, 8) == 0) return kTypePng;
  return -1;
}

// Must run once per loaded image, because a second pass scales the colours again: 200 at alpha 128
// becomes 100, then 50. Alpha itself is left as it is.
BOOL CImageEx::PremultiplyAlpha() {
  if (IsNull() || GetBPP() != 32 || !GetBits()) return FALSE;
  const int w = GetWidth(), h = GetHeight();
  auto* row = static_cast<unsigned char*>(GetBits());
  // The pitch is negative for a bottom-up bitmap, whose GetBits points at the top row, so adding
  // it moves one row down the picture in either layout.
  for (int y = 0; y < h; ++y, row += GetPitch()) {
    unsigned char* p = row;
    for (int x = 0; x < w; ++x, p += 4) {
      const unsigned a = p[3];
      p[0] = (unsigned char)(p[0] * a / 255);
      p[1] = (unsigned char)(p[1] * a / 255);
      p[2] = (unsigned char)(p[2] * a / 255);
    }
  }
  return TRUE;
}

void CImageEx::SetNinePatch(const RECT* margins) {
  if (!margins ||
      (margins->left == 0 && margins->top == 0 && margins->right == 0 && margins->bottom == 0)) {
    m_bNinePatch = FALSE;
    m_rcNinePatch = RECT{0, 0, 0, 0};
    return;
  }
  m_bNinePatch = TRUE;
  // The four fields are distances from the image's sides, not the corners of a rectangle.
  m_rcNinePatch = *margins;
}

BOOL CImageEx::Draw(HDC dc, const RECT& dest) {
  if (m_bNinePatch)
    return DrawNineGrid(dc, dest.left, dest.top, dest.right - dest.left, dest.bottom - dest.top,
                        m_rcNinePatch.left, m_rcNinePatch.top, m_rcNinePatch.right,
                        m_rcNinePatch.bottom);
  return CImage::Draw(dc, dest);
}

// Each table row pairs a target rectangle with its source. For a 10 x 10 image with margins of 4,
// drawn 100 wide at x = 0, the top edge takes source columns 4 to 6 and fills 4 to 96.
BOOL CImageEx::DrawNineGrid(HDC dc, int x, int y, int w, int h, int L, int T, int R, int B) {
  const int IW = GetWidth(), IH = GetHeight();
  // Corners keep their size, edges stretch along their length, the centre
  // both ways; a piece with nothing to show is left out.
  const RECT pieces[9][2] = {
      {{x, y, x + L, y + T}, {0, 0, L, T}},
      {{x, y + T, x + L, y + h - B}, {0, T, L, IH - B}},
      {{x + L, y, x + w - R, y + T}, {L, 0, IW - R, T}},
      {{x + w - R, y, x + w, y + T}, {IW - R, 0, IW, T}},
      {{x + w - R, y + T, x + w, y + h - B}, {IW - R, T, IW, IH - B}},
      {{x + L, y + h - B, x + w - R, y + h}, {L, IH - B, IW - R, IH}},
      {{x + w - R, y + h - B, x + w, y + h}, {IW - R, IH - B, IW, IH}},
      {{x, y + h - B, x + L, y + h}, {0, IH - B, L, IH}},
      {{x + L, y + T, x + w - R, y + h - B}, {L, T, IW - R, IH - B}},
  };
  // Sizes turn negative when the target is smaller than its two margins together: a width of 6
  // with margins of 4 leaves -2 for the middle.
  auto empty = [](const RECT& r) { return r.right - r.left <= 0 || r.bottom - r.top <= 0; };
  for (const auto& piece : pieces) {
    const RECT& d = piece[0];
    const RECT& s = piece[1];
    if (empty(d) || empty(s)) continue;
    CImage::Draw(dc, d, s);
  }
  return TRUE;
}
