/*
 * Turns mouse input into commands and hover effects for link, image and button windows.
 * SWindow::SwndProc changes the hover bit before it calls the hooks here; the hooks set the pushed
 * bit, the capture and the fade, and painting only reads the result. A button's fade runs on the
 * container's timeline: StartFade registers, OnNextFrame advances fadeAlpha_ and repaints, and
 * StopFade unregisters.
 */
#include "DuiWidgets.h"

namespace dui {

// ---- link ----

SLink::SLink() {
  cursor_ = LoadCursorByName(L"hand");
  textColor_ = 0xFFFD8A1E;  // the program's link blue (#1e8afd)
}

HRESULT SLink::SetAttribute(const SStringW& name, const SStringW& value, BOOL loading) {
  if (EqualsNoCase(name, L"href")) {
    href_ = value;
    return AfterAttribute(name, value, loading, kAttrDone);
  }
  if (EqualsNoCase(name, L"colorHover")) {
    bool ok = ParseColor(value, &hoverColor_);
    if (ok) hoverColorSet_ = true;
    return AfterAttribute(name, value, loading, ok ? kAttrDone : kAttrRefused);
  }
  return SWindow::SetAttribute(name, value, loading);
}

void SLink::OnLButtonDown(POINT) {
  ModifyState(WndState_PushDown, 0);
  SetCapture();
}

void SLink::OnLButtonUp(POINT pt) {
  // Read before the next line clears the bit. The command fires last, so its handlers find the
  // state and the capture already reset.
  bool pressed = state_ & WndState_PushDown;
  ModifyState(0, WndState_PushDown);
  ReleaseCapture();
  if (pressed && PtInRect(&rect_, pt)) FireCommand();
}

void SLink::DrawText(SRenderTarget* rt) {
  if (text_.empty()) return;
  HFONT old = nullptr;
  if (state_ & WndState_Hover) {
    FontDesc f = font_;
    f.underline = true;
    old = rt->SelectFont(SFontPool::Instance().GetFont(f));
    if (hoverColorSet_) rt->SetTextColor(ColorRgb(hoverColor_));
  }
  SWindow::DrawText(rt);
  if (old) rt->SelectFont(old);
}

// ---- image ----

SImageWnd::~SImageWnd() {
  if (skin_) skin_->Release();
}

HRESULT SImageWnd::SetAttribute(const SStringW& name, const SStringW& value, BOOL loading) {
  if (EqualsNoCase(name, L"skin")) {
    ISkinObj* s = dui::GetSkin(value);
    if (!s) return AfterAttribute(name, value, loading, kAttrRefused);
    SetSkin(s);
    return AfterAttribute(name, value, loading, kAttrRelayout);
  }
  if (EqualsNoCase(name, L"iconIndex")) {
    icon_ = ParseInt(value);
    if (!loading) Invalidate();
    return AfterAttribute(name, value, loading, kAttrDone);
  }
  return SWindow::SetAttribute(name, value, loading);
}

// Null is allowed and clears the picture. Setting the same skin again leaves its count alone;
// otherwise the old skin loses this window's reference, which may delete it.
void SImageWnd::SetSkin(ISkinObj* skin) {
  if (skin == skin_) return;
  if (skin) skin->AddRef();
  if (skin_) skin_->Release();
  skin_ = skin;
  Invalidate();
}

SIZE SImageWnd::GetDesiredSize() {
  if (size_.cx >= 0) return size_;
  return skin_ ? skin_->GetSkinSize() : SIZE{0, 0};
}

void SImageWnd::OnPaint(SRenderTarget* rt) {
  SWindow::OnPaint(rt);
  if (skin_) skin_->DrawByState(rt, rect_, icon_ < skin_->GetStates() ? icon_ : 0);
}

// ---- button ----

namespace {
constexpr int kFadeStep = 32;  // alpha per 10 ms tick: a fade of 80 ms
}

SButton::SButton() { textAlign_ = DT_CENTER | DT_VCENTER | DT_SINGLELINE; }

SButton::~SButton() { StopFade(); }

// Lets derived classes pass as buttons: an SImageButton answers to "imgbtn", "window" and, through
// this test, "button", so FindChildByName2<SButton> accepts it.
BOOL SButton::IsClass(const wchar_t* name) const {
  return SWindow::IsClass(name) || EqualsNoCase(name, kClassName);
}

HRESULT SButton::SetAttribute(const SStringW& name, const SStringW& value, BOOL loading) {
  if (EqualsNoCase(name, L"animate")) {
    animate_ = ParseInt(value) != 0;
    return AfterAttribute(name, value, loading, kAttrDone);
  }
  return SWindow::SetAttribute(name, value, loading);
}

SIZE SButton::GetDesiredSize() {
  if (size_.cx < 0 && bkSkin_) return bkSkin_->GetSkinSize();
  return SWindow::GetDesiredSize();
}

int SButton::SkinState() const {
  if (IsDisabled(TRUE)) return 3;
  if (state_ & (WndState_PushDown | WndState_Check)) return 2;
  if (state_ & WndState_Hover) return 1;
  return 0;
}

void SButton::OnPaint(SRenderTarget* rt) {
  PaintState st;
  BeforePaint(rt, st);
  if (bkColor_) rt->FillSolidRect(rect_, bkColor_);
  DrawStateSkin(rt, bkSkin_);
  DrawText(rt);
  AfterPaint(rt, st);
}

void SButton::DrawStateSkin(SRenderTarget* rt, ISkinObj* skin) {
  if (!skin) return;
  if (fading_) {
    BYTE a = skin->GetAlpha();
    skin->DrawByState(rt, rect_, 0, a);
    // State 1 is laid over state 0 with a weight that grows on entering and shrinks on leaving.
    // With a = 255 and fadeAlpha_ = 128, 255 * 128 / 256 gives 127 while hovered and 255 - 127 =
    // 128 otherwise.
    int over = (state_ & WndState_Hover) ? a * fadeAlpha_ / 256 : a - a * fadeAlpha_ / 256;
    if (skin->GetStates() > 1) skin->DrawByState(rt, rect_, 1, BYTE(over < 0 ? 0 : over));
  } else {
    int s = SkinState();
    skin->DrawByState(rt, rect_, s < skin->GetStates() ? s : 0);
  }
}

void SButton::StartFade() {
  if (!animate_ || !container_) return;
  fadeAlpha_ = 0;
  // Registers once; a hover change during a fade only restarts fadeAlpha_ from 0. If registration
  // returns false, fading_ stays false and painting goes straight to SkinState().
  if (!fading_) fading_ = container_->RegisterTimelineHandler(this);
}

void SButton::StopFade() {
  if (fading_ && container_) container_->UnregisterTimelineHandler(this);
  fading_ = false;
}

void SButton::OnNextFrame() {
  int a = fadeAlpha_ + kFadeStep;
  // From 0 the values run 32, 64 and on to 224. The eighth tick gives 256, too large for a BYTE,
  // so the alpha is held at 255 and the fade ends.
  if (a >= 255) {
    fadeAlpha_ = 255;
    StopFade();
  } else {
    fadeAlpha_ = BYTE(a);
  }
  Invalidate();
}

void SButton::OnMouseHover() { StartFade(); }
void SButton::OnMouseLeave() { StartFade(); }

void SButton::OnLButtonDown(POINT) {
  // The fade must end first: while fading_ is set, DrawStateSkin draws only states 0 and 1, and
  // the pressed picture would not show.
  StopFade();
  ModifyState(WndState_PushDown, 0);
  SetCapture();
}

void SButton::OnLButtonUp(POINT pt) {
  bool pressed = state_ & WndState_PushDown;
  ModifyState(0, WndState_PushDown);
  ReleaseCapture();
  if (pressed && PtInRect(&rect_, pt)) FireCommand();
}

}  // namespace dui
