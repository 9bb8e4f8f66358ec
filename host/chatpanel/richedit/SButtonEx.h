#pragma once
// A button with a second skin drawn behind its own and text that shifts
// while it is pressed.
#include "DuiWidgets.h"

class SButtonEx : public dui::SButton {
 public:
  static constexpr const wchar_t* kClassName = L"buttonex";
  SButtonEx() = default;
  ~SButtonEx() override;
  const wchar_t* GetObjectClass() const override { return kClassName; }
  BOOL IsClass(const wchar_t* name) const override;
  // "bkgndSkin" (a skin of the pool) and "textShift" ("x,y").
  HRESULT SetAttribute(const dui::SStringW& name, const dui::SStringW& value,
                       BOOL loading) override;
  void OnPaint(dui::SRenderTarget* rt) override;

 protected:
  void DrawText(dui::SRenderTarget* rt) override;

 private:
  dui::ISkinObj* bkgndSkin_ = nullptr;
  POINT textShift_{0, 0};
};
