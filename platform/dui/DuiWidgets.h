#pragma once
// The small widgets of the layer's layouts: label, link, image, the button
// base (states, hover fade) and the image button.
#include "DuiWindow.h"

namespace dui {

// "text": a label.
class SStatic : public SWindow {
 public:
  static constexpr const wchar_t* kClassName = L"text";
  const wchar_t* GetObjectClass() const override { return kClassName; }
};

// "link": a label with the hand cursor, underlined while hovered; a click
// raises the command event (10000).
class SLink : public SWindow {
 public:
  static constexpr const wchar_t* kClassName = L"link";
  SLink();
  const wchar_t* GetObjectClass() const override { return kClassName; }
  HRESULT SetAttribute(const SStringW& name, const SStringW& value, BOOL loading) override;
  const SStringW& GetHref() const { return href_; }

 protected:
  void OnLButtonDown(POINT pt) override;
  void OnLButtonUp(POINT pt) override;
  void DrawText(SRenderTarget* rt) override;
  SStringW href_;
  uint32_t hoverColor_ = 0;
  bool hoverColorSet_ = false;
};

// "img": one state of a skin ("iconIndex").
class SImageWnd : public SWindow {
 public:
  static constexpr const wchar_t* kClassName = L"img";
  ~SImageWnd() override;
  const wchar_t* GetObjectClass() const override { return kClassName; }
  HRESULT SetAttribute(const SStringW& name, const SStringW& value, BOOL loading) override;
  void SetSkin(ISkinObj* skin);  // adds a reference
  ISkinObj* GetSkin() const { return skin_; }
  SIZE GetDesiredSize() override;
  void OnPaint(SRenderTarget* rt) override;

 protected:
  ISkinObj* skin_ = nullptr;
  int icon_ = 0;
};

// "button": states normal, hover, pressed, disabled; a click (press and
// release over it) raises the command event. With "animate" the change
// between normal and hover fades over the timeline.
class SButton : public SWindow, public ITimelineHandler {
 public:
  static constexpr const wchar_t* kClassName = L"button";
  SButton();
  ~SButton() override;
  const wchar_t* GetObjectClass() const override { return kClassName; }
  BOOL IsClass(const wchar_t* name) const override;
  HRESULT SetAttribute(const SStringW& name, const SStringW& value, BOOL loading) override;
  BOOL IsFocusable() const override { return TRUE; }
  SIZE GetDesiredSize() override;
  void OnPaint(SRenderTarget* rt) override;
  void OnNextFrame() override;
  // The fade's alpha, 0 to 255; fading while IsFading().
  BYTE GetFadeAlpha() const { return fadeAlpha_; }
  bool IsFading() const { return fading_; }
  // The skin state to draw when no fade runs.
  int SkinState() const;

 protected:
  void OnMouseHover() override;
  void OnMouseLeave() override;
  void OnLButtonDown(POINT pt) override;
  void OnLButtonUp(POINT pt) override;
  void StartFade();
  void StopFade();
  // Draws `skin` for the button's state, or the hover fade while it runs.
  void DrawStateSkin(SRenderTarget* rt, ISkinObj* skin);
  bool animate_ = false;
  bool fading_ = false;
  BYTE fadeAlpha_ = 0;
};

// "imgbtn": a button that is only its skin.
class SImageButton : public SButton {
 public:
  static constexpr const wchar_t* kClassName = L"imgbtn";
  const wchar_t* GetObjectClass() const override { return kClassName; }
};

}  // namespace dui
