// GDI+ fonts and string formats over the GDI text layer.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "gdi/gdiplus_internal.h"

namespace Gdiplus {

// ---- fonts ----

FontFamily::FontFamily(const WCHAR* name, void*) {
  if (name) name_ = name;
}

Status FontFamily::GetFamilyName(WCHAR* name, WORD) const {
  if (!name) return InvalidParameter;
  // A name is cut to LF_FACESIZE - 1 characters so that the terminator still fits; the caller's
  // buffer needs room for LF_FACESIZE.
  size_t n = std::min(name_.size(), size_t(LF_FACESIZE - 1));
  wmemcpy(name, name_.data(), n);
  name[n] = 0;
  return Ok;
}

const FontFamily* FontFamily::GenericSansSerif() {
  static FontFamily f(L"MS Shell Dlg");
  return &f;
}

namespace {
// Pixels per unit at a fixed 96 dpi. Units without a case, UnitPixel among them, count as pixels
// already.
double PixelsPer(Unit u) {
  switch (u) {
    case UnitPoint:
      return 96.0 / 72.0;
    case UnitInch:
      return 96.0;
    case UnitMillimeter:
      return 96.0 / 25.4;
    case UnitDocument:
      return 96.0 / 300.0;
    default:
      return 1.0;
  }
}
}  // namespace

// Reads size_, style_ and unit_, so a constructor must set them before calling.
void Font::Build(const std::wstring& family) {
  data_ = std::make_unique<FontData>();
  LOGFONTW& lf = data_->font.lf;
  // A negative height asks GDI for an em height rather than a cell height: 12 points give 12 * 96
  // / 72 = 16, stored as -16. The floor of 1 keeps tiny sizes from rounding to 0, which GDI reads
  // as its default height.
  lf.lfHeight = -std::max(1L, std::lround(size_ * PixelsPer(unit_)));
  lf.lfWeight = (style_ & FontStyleBold) ? FW_BOLD : FW_NORMAL;
  lf.lfItalic = (style_ & FontStyleItalic) ? 1 : 0;
  lf.lfUnderline = (style_ & FontStyleUnderline) ? 1 : 0;
  lf.lfStrikeOut = (style_ & FontStyleStrikeout) ? 1 : 0;
  lf.lfCharSet = DEFAULT_CHARSET;
  wcsncpy(lf.lfFaceName, family.c_str(), LF_FACESIZE - 1);
}

Font::Font(const WCHAR* family, REAL emSize, INT style, Unit unit, void*)
    : size_(emSize), style_(style), unit_(unit) {
  Build(family ? family : L"");
}

Font::Font(const FontFamily* family, REAL emSize, INT style, Unit unit)
    : size_(emSize), style_(style), unit_(unit) {
  Build(family ? family->Name() : L"");
}

Font::Font(HDC, HFONT h) : unit_(UnitPixel) {
  LOGFONTW lf{};
  GetObjectW(h, sizeof lf, &lf);
  data_ = std::make_unique<FontData>();
  data_->font.lf = lf;
  size_ = REAL(std::abs(lf.lfHeight));
  // Any weight from FW_BOLD up counts as bold in style_; data_ keeps the exact weight.
  style_ = (lf.lfWeight >= FW_BOLD ? FontStyleBold : 0) | (lf.lfItalic ? FontStyleItalic : 0);
}

Font::Font(HDC, const LOGFONTW* lf) : unit_(UnitPixel) {
  data_ = std::make_unique<FontData>();
  if (lf) data_->font.lf = *lf;
  size_ = REAL(std::abs(data_->font.lf.lfHeight));
}

Font::~Font() = default;

// Line spacing in pixels, the same sum by which Layout() steps from line to line in DrawString().
REAL Font::GetHeight(REAL) const {
  Guard g(winui::gdi::Lock());
  winui::gdi::TextMetricsPx m = winui::gdi::MetricsOf(&data_->font);
  return REAL(m.height + m.externalLeading);
}

Status Font::GetLogFontW(const Graphics*, LOGFONTW* lf) const {
  if (!lf) return InvalidParameter;
  *lf = data_->font.lf;
  return Ok;
}

const StringFormat* StringFormat::GenericDefault() {
  static StringFormat f;
  return &f;
}

const StringFormat* StringFormat::GenericTypographic() {
  static StringFormat f(StringFormatFlagsNoClip);
  return &f;
}

}  // namespace Gdiplus
