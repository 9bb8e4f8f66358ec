/*
 * Turns four colours and one byte channel of a mask picture into a strip of four state pictures,
 * side by side in one bitmap. Attributes store values and, where the strip depends on them, mark
 * it stale; the next draw builds it once and later draws copy the quarter for the state asked for.
 * With no strip, nothing is drawn.
 */
#include "SColorMask.h"

#include <algorithm>

#include "DuiApp.h"

using dui::SStringW;

HRESULT SColorMask::SetAttribute(const SStringW& name, const SStringW& value, BOOL loading) {
  static constexpr const wchar_t* kColorNames[4] = {L"colorNormal", L"colorHover", L"colorDown",
                                                    L"colorDisable"};
  for (int i = 0; i < 4; ++i) {
    if (!dui::EqualsNoCase(name, kColorNames[i])) continue;
    uint32_t c = 0;
    if (value.empty() || !dui::ParseColor(value, &c))
      return AfterAttribute(name, value, loading, dui::kAttrRefused);
    colors_[i] = c;
    dirty_ = true;
    return AfterAttribute(name, value, loading, dui::kAttrDone);
  }
  if (dui::EqualsNoCase(name, L"width") || dui::EqualsNoCase(name, L"height")) {
    (dui::EqualsNoCase(name, L"width") ? width_ : height_) = std::max(0, dui::ParseInt(value));
    dirty_ = true;
    return AfterAttribute(name, value, loading, dui::kAttrDone);
  }
  if (dui::EqualsNoCase(name, L"mask")) {
    // A channel suffix picks the byte; the rest names the picture.
    static constexpr const wchar_t* kSuffixes[4] = {L".r", L".g", L".b", L".a"};
    // The name must be longer than the suffix: face.a gives picture face and channel 3, while a
    // name with no suffix is looked up whole with channel 0.
    SStringW image = value;
    int channel = 0;
    for (int i = 0; i < 4 && value.size() > 2; ++i)
      if (dui::EqualsNoCase(value.substr(value.size() - 2), kSuffixes[i])) {
        channel = i;
        image = value.substr(0, value.size() - 2);
      }
    dui::SApplication* app = dui::SApplication::getSingletonPtr();
    auto bmp = app ? app->LoadImage(image) : nullptr;
    if (!bmp) return AfterAttribute(name, value, loading, dui::kAttrRefused);
    mask_ = std::move(bmp);
    channel_ = channel;
    dirty_ = true;
    return AfterAttribute(name, value, loading, dui::kAttrDone);
  }
  if (dui::EqualsNoCase(name, L"margin")) {
    int m[4] = {0, 0, 0, 0};
    if (dui::ParseIntList(value, m, 4) != 4)
      return AfterAttribute(name, value, loading, dui::kAttrRefused);
    margin_ = RECT{m[0], m[1], m[2], m[3]};
    return AfterAttribute(name, value, loading, dui::kAttrDone);
  }
  return ISkinObj::SetAttribute(name, value, loading);
}

void SColorMask::Build() {
  // Cleared before the early returns, so a build that fails is not tried again on every draw but
  // only after an attribute marks it stale.
  dirty_ = false;
  states_.reset();
  if (!mask_) return;
  auto bmp = dui::SBitmap::Create(width_, height_);
  if (!bmp) return;
  // Width 42 gives quarters of 10 columns: state 2 fills columns 20 to 29, and the last two belong
  // to no state.
  int quarter = width_ / 4;
  int mw = std::min(mask_->Width(), quarter), mh = std::min(mask_->Height(), height_);
  const int shift = channel_ * 8;
  for (int s = 0; s < 4; ++s) {
    uint32_t c = colors_[s];
    // COLORREF order in, 0xAARRGGBB premultiplied out.
    uint32_t r = dui::ColorRgb(c) & 0xFF, g = dui::ColorRgb(c) >> 8 & 0xFF,
             b = dui::ColorRgb(c) >> 16 & 0xFF;
    for (int y = 0; y < height_; ++y) {
      uint32_t* row = bmp->Bits() + size_t(y) * width_ + size_t(s) * quarter;
      for (int x = 0; x < quarter; ++x) {
        if (x < mw && y < mh) {
          uint32_t m = mask_->Bits()[size_t(y) * mask_->Width() + x] >> shift & 0xFF;
          // Red 255 under a mask byte of 128 becomes 255 * 128 / 256 = 127 with alpha 128, so no
          // colour byte exceeds the alpha, as premultiplied pixels require.
          row[x] = m << 24 | (r * m / 256) << 16 | (g * m / 256) << 8 | (b * m / 256);
        } else {
          // Where the mask is smaller than the quarter, the colour stays solid.
          row[x] = 0xFF000000u | r << 16 | g << 8 | b;
        }
      }
    }
  }
  states_ = std::move(bmp);
}

void SColorMask::DrawByState(dui::SRenderTarget* rt, const RECT& rc, int state, BYTE alpha) {
  if (!rt || state < 0 || state > 3) return;
  if (dirty_) Build();
  if (!states_) return;
  int quarter = width_ / 4;
  rt->DrawBitmap(rc, *states_, RECT{state * quarter, 0, (state + 1) * quarter, height_}, alpha);
}
