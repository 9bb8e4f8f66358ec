#pragma once
// A skin of four flat colours (normal, hover, pressed, disabled) shaped by
// one channel of a mask picture: each state is a quarter of one bitmap of
// the skin's size, the mask's chosen byte its alpha.
#include <memory>

#include "DuiSkin.h"

class SColorMask : public dui::ISkinObj {
 public:
  static constexpr const wchar_t* kClassName = L"colormask";
  SColorMask() = default;
  const wchar_t* GetObjectClass() const override { return kClassName; }
  // "colorNormal", "colorHover", "colorDown", "colorDisable", "width",
  // "height", "mask" ("name" or "name.r"/".g"/".b"/".a"), "margin".
  HRESULT SetAttribute(const dui::SStringW& name, const dui::SStringW& value,
                       BOOL loading) override;
  void DrawByState(dui::SRenderTarget* rt, const RECT& rc, int state, BYTE alpha = 255) override;
  int GetStates() const override { return 4; }
  SIZE GetSkinSize() const override { return SIZE{width_, height_}; }
  RECT GetMargin() const { return margin_; }
  // The byte of each mask pixel that is used (0 to 3).
  int GetMaskChannel() const { return channel_; }

 protected:
  ~SColorMask() override = default;

 private:
  void Build();

  uint32_t colors_[4] = {0xFFEEEEEE, 0xFFD6D6D6, 0xFFEEEEEE, 0xFFE0E0E0};  // 0xAABBGGRR
  int width_ = 0, height_ = 0;
  std::shared_ptr<dui::SBitmap> mask_;
  int channel_ = 0;
  RECT margin_{0, 0, 0, 0};
  std::shared_ptr<dui::SBitmap> states_;  // built on first draw after a change
  bool dirty_ = true;
};
