/*
 * Paints a button in layers: fill colour, background skin, own skin, then text, with the text
 * moved while the button is pressed. The attribute handler supplies the background skin and the
 * shift that painting reads, and the destructor gives the skin back.
 */
#include "SButtonEx.h"

using dui::SStringW;

SButtonEx::~SButtonEx() {
  if (bkgndSkin_) bkgndSkin_->Release();
}

BOOL SButtonEx::IsClass(const wchar_t* name) const {
  return SButton::IsClass(name) || dui::EqualsNoCase(name, kClassName);
}

HRESULT SButtonEx::SetAttribute(const SStringW& name, const SStringW& value, BOOL loading) {
  if (dui::EqualsNoCase(name, L"bkgndSkin")) {
    dui::ISkinObj* s = dui::GetSkin(value, container_ ? container_->GetScale() : 100);
    if (!s) return AfterAttribute(name, value, loading, dui::kAttrRefused);
    // The new skin is referenced before the old one is released, so setting the same skin again
    // cannot drop its last reference in between.
    s->AddRef();
    if (bkgndSkin_) bkgndSkin_->Release();
    bkgndSkin_ = s;
    if (!loading) Invalidate();
    return AfterAttribute(name, value, loading, dui::kAttrDone);
  }
  if (dui::EqualsNoCase(name, L"textShift")) {
    int s[2] = {0, 0};
    if (dui::ParseIntList(value, s, 2) != 2)
      return AfterAttribute(name, value, loading, dui::kAttrRefused);
    textShift_ = POINT{s[0], s[1]};
    return AfterAttribute(name, value, loading, dui::kAttrDone);
  }
  return SButton::SetAttribute(name, value, loading);
}

void SButtonEx::OnPaint(dui::SRenderTarget* rt) {
  PaintState st;
  BeforePaint(rt, st);
  if (bkColor_) rt->FillSolidRect(rect_, bkColor_);
  DrawStateSkin(rt, bkgndSkin_);
  DrawStateSkin(rt, bkSkin_);
  DrawText(rt);
  AfterPaint(rt, st);
}

void SButtonEx::DrawText(dui::SRenderTarget* rt) {
  if (text_.empty()) return;
  RECT r = GetClientRect();
  // The whole rectangle moves; its size stays the same.
  if (state_ & dui::WndState_PushDown) OffsetRect(&r, textShift_.x, textShift_.y);
  rt->DrawText(text_, &r, textAlign_ | DT_NOPREFIX);
}
