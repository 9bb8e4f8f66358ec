#include "SImageView.h"

#include <algorithm>

using dui::SStringW;

SImageView::~SImageView() {
  StopTicks();
  if (skin_) skin_->Release();
}

BOOL SImageView::IsClass(const wchar_t* name) const {
  return SWindow::IsClass(name) || dui::EqualsNoCase(name, kClassName);
}

HRESULT SImageView::SetAttribute(const SStringW& name, const SStringW& value, BOOL loading) {
  if (dui::EqualsNoCase(name, L"skin")) {
    dui::ISkinObj* s = dui::GetSkin(value, container_ ? container_->GetScale() : 100);
    // Any other kind of skin leaves the view as it was.
    if (!s || !s->IsClass(SAntialiasSkin::kClassName))
      return AfterAttribute(name, value, loading, dui::kAttrRefused);
    SetSkin(static_cast<SAntialiasSkin*>(s));
    return AfterAttribute(name, value, loading, dui::kAttrRelayout);
  }
  if (dui::EqualsNoCase(name, L"autoPlay")) {
    autoPlay_ = dui::ParseInt(value) != 0;
    return AfterAttribute(name, value, loading, dui::kAttrDone);
  }
  return SWindow::SetAttribute(name, value, loading);
}

void SImageView::SetSkin(SAntialiasSkin* skin) {
  if (skin == skin_) return;
  StopTicks();
  if (skin) skin->AddRef();
  if (skin_) skin_->Release();
  skin_ = skin;
  frame_ = 0;
  shown_ = false;  // the next paint starts the new picture's countdown
  if (pos_.count == 2) RequestRelayout();
  Invalidate();
}

void SImageView::Pause() {
  if (Animated()) StopTicks();
  autoPlay_ = false;
}

void SImageView::Resume() {
  if (Animated()) StartTicks();
  autoPlay_ = true;
}

SIZE SImageView::GetDesiredSize() {
  if (size_.cx >= 0 && size_.cy >= 0) return size_;
  return skin_ ? skin_->GetSkinSize() : SIZE{0, 0};
}

void SImageView::StartTicks() {
  if (container_) container_->RegisterTimelineHandler(this);
}

void SImageView::StopTicks() {
  if (container_) container_->UnregisterTimelineHandler(this);
}

void SImageView::OnPaint(dui::SRenderTarget* rt) {
  SWindow::OnPaint(rt);
  if (!skin_) return;
  skin_->DrawByState(rt, rect_, frame_);
  if (!shown_) {
    // Being shown: the current frame stays its own delay, or 90 ms.
    shown_ = true;
    if (Animated() && autoPlay_) {
      int delay = std::max(0, skin_->GetFrameDelay(-1));
      countdown_ = delay ? delay * 10 : 90;
    }
  }
  if (autoPlay_ && Animated()) StartTicks();
}

void SImageView::OnNextFrame() {
  // Hidden (itself or a parent): no more ticks until it is painted again.
  if (!IsVisible(TRUE)) {
    StopTicks();
    shown_ = false;
    return;
  }
  countdown_ -= 10;
  if (countdown_ >= 1 || !skin_) return;
  StopTicks();
  if (skin_->GetStates() < 2) return;
  frame_ = (frame_ + 1) % skin_->GetStates();
  // The skin's current frame is the one drawn last.
  countdown_ = std::max(80, skin_->GetFrameDelay(-1) * 10);
  Invalidate();
}

void SImageView::OnDestroy() { StopTicks(); }
