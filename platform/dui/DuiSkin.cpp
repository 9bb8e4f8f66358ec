/*
 * Draws skins by cutting one picture into cells and painting the cell that a state number picks.
 * SetAttribute runs from the most derived class down to ISkinObj, each level handling its own
 * names and passing on the rest. When drawing, the skin's alpha is combined with the caller's
 * before SRenderTarget::DrawBitmap is called. The pools hold skins by name, and GetSkin searches
 * the two pools of the application.
 */
#include "DuiSkin.h"

#include "DuiApp.h"

namespace dui {

HRESULT ISkinObj::SetAttribute(const SStringW& name, const SStringW& value, BOOL loading) {
  HRESULT hr = kAttrDone;
  if (EqualsNoCase(name, L"name"))
    name_ = value;
  else if (EqualsNoCase(name, L"alpha")) {
    int a = ParseInt(value);
    // Clamped before the cast, so 300 becomes 255 instead of wrapping to 44.
    alpha_ = BYTE(a < 0 ? 0 : a > 255 ? 255 : a);
  } else
    hr = DefAttributeProc(name, value, loading);
  return AfterAttribute(name, value, loading, hr);
}

// ---- image list ----

HRESULT SSkinImgList::SetAttribute(const SStringW& name, const SStringW& value, BOOL loading) {
  if (EqualsNoCase(name, L"src")) {
    auto bmp = SApplication::getSingleton().LoadImage(value);
    // A picture that fails to load leaves the previous one in place.
    if (!bmp) return AfterAttribute(name, value, loading, kAttrRefused);
    bmp_ = std::move(bmp);
    return AfterAttribute(name, value, loading, kAttrDone);
  }
  if (EqualsNoCase(name, L"states")) {
    int n = ParseInt(value);
    // GetSkinSize divides by this count, so it must stay at least 1.
    if (n < 1) return AfterAttribute(name, value, loading, kAttrRefused);
    states_ = n;
    return AfterAttribute(name, value, loading, kAttrDone);
  }
  if (EqualsNoCase(name, L"vertical")) {
    vertical_ = ParseInt(value) != 0;
    return AfterAttribute(name, value, loading, kAttrDone);
  }
  return ISkinObj::SetAttribute(name, value, loading);
}

SIZE SSkinImgList::GetSkinSize() const {
  if (!bmp_) return SIZE{0, 0};
  // The states share the picture evenly and a remainder is left unused: a picture 100 wide with 3
  // states has cells 33 wide, and the last column is never drawn.
  return vertical_ ? SIZE{bmp_->Width(), bmp_->Height() / states_}
                   : SIZE{bmp_->Width() / states_, bmp_->Height()};
}

RECT SSkinImgList::StateRect(int state) const {
  SIZE sz = GetSkinSize();
  return vertical_ ? RECT{0, state * sz.cy, sz.cx, (state + 1) * sz.cy}
                   : RECT{state * sz.cx, 0, (state + 1) * sz.cx, sz.cy};
}

void SSkinImgList::DrawByState(SRenderTarget* rt, const RECT& rc, int state, BYTE alpha) {
  if (!bmp_ || !rt) return;
  // A state outside the strip draws the first cell rather than nothing.
  if (state < 0 || state >= states_) state = 0;
  // The two alphas multiply: 128 from the caller and 128 on the skin give 128 * 128 / 255 = 64.
  rt->DrawBitmap(rc, *bmp_, StateRect(state), BYTE(alpha * alpha_ / 255));
}

// ---- frame ----

HRESULT SSkinImgFrame::SetAttribute(const SStringW& name, const SStringW& value, BOOL loading) {
  if (EqualsNoCase(name, L"margin")) {
    int m[4] = {0, 0, 0, 0};
    // All four numbers are required, in the order left, top, right, bottom; a shorter list leaves
    // the old margin.
    if (ParseIntList(value, m, 4) != 4) return AfterAttribute(name, value, loading, kAttrRefused);
    margin_ = RECT{m[0], m[1], m[2], m[3]};
    return AfterAttribute(name, value, loading, kAttrDone);
  }
  return SSkinImgList::SetAttribute(name, value, loading);
}

void SSkinImgFrame::DrawByState(SRenderTarget* rt, const RECT& rc, int state, BYTE alpha) {
  if (!bmp_ || !rt) return;
  if (state < 0 || state >= states_) state = 0;
  RECT s = StateRect(state);
  BYTE a = BYTE(alpha * alpha_ / 255);
  // Four cut positions on each axis make nine pieces. Corners keep their size, edges stretch along
  // one axis and the centre along both. With 10 pixel side margins, a target from 0 to 100 is cut
  // at 0, 10, 90 and 100. A zero margin makes empty pieces, which DrawBitmap skips.
  const int sx[4] = {s.left, s.left + margin_.left, s.right - margin_.right, s.right};
  const int sy[4] = {s.top, s.top + margin_.top, s.bottom - margin_.bottom, s.bottom};
  const int dx[4] = {rc.left, rc.left + margin_.left, rc.right - margin_.right, rc.right};
  const int dy[4] = {rc.top, rc.top + margin_.top, rc.bottom - margin_.bottom, rc.bottom};
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x)
      rt->DrawBitmap(RECT{dx[x], dy[y], dx[x + 1], dy[y + 1]}, *bmp_,
                     RECT{sx[x], sy[y], sx[x + 1], sy[y + 1]}, a);
}

// ---- scroll bar ----

BOOL SSkinVScrollbar::IsClass(const wchar_t* name) const {
  return SSkinImgList::IsClass(name) || EqualsNoCase(name, SSkinImgList::kClassName);
}

HRESULT SSkinVScrollbar::SetAttribute(const SStringW& name, const SStringW& value, BOOL loading) {
  if (EqualsNoCase(name, L"width")) {
    width_ = ParseInt(value);
    return AfterAttribute(name, value, loading, kAttrDone);
  }
  return SSkinImgList::SetAttribute(name, value, loading);
}

SIZE SSkinVScrollbar::GetSkinSize() const {
  if (!bmp_) return SIZE{0, 0};
  // The picture is a grid with four states across and kParts parts down.
  return SIZE{bmp_->Width() / 4, bmp_->Height() / kParts};
}

void SSkinVScrollbar::DrawPart(SRenderTarget* rt, const RECT& rc, int part, int state, BYTE alpha) {
  if (!bmp_ || !rt || part < 0 || part >= kParts) return;
  // An unknown state falls back to the first column, whereas an unknown part draws nothing.
  if (state < 0 || state > 3) state = 0;
  SIZE sz = GetSkinSize();
  RECT src{state * sz.cx, part * sz.cy, (state + 1) * sz.cx, (part + 1) * sz.cy};
  rt->DrawBitmap(rc, *bmp_, src, BYTE(alpha * alpha_ / 255));
}

void SSkinVScrollbar::DrawByState(SRenderTarget* rt, const RECT& rc, int state, BYTE alpha) {
  // One number carries both indexes, part * 4 + state: 9 means part 2 in state 1.
  DrawPart(rt, rc, state / 4, state % 4, alpha);
}

// ---- pools ----

void SSkinPool::Add(ISkinObj* skin) {
  if (!skin) return;
  // The pool takes over the caller's reference. A skin already stored under the name is released
  // and replaced, so pointers borrowed from Find may end with it. The key is the name at this
  // moment; renaming the skin later does not move it.
  auto it = skins_.find(skin->GetSkinName());
  if (it != skins_.end()) {
    it->second->Release();
    it->second = skin;
  } else {
    skins_[skin->GetSkinName()] = skin;
  }
}

ISkinObj* SSkinPool::Find(const SStringW& name) const {
  auto it = skins_.find(name);
  // The pointer is borrowed: no reference is added for the caller.
  return it == skins_.end() ? nullptr : it->second;
}

void SSkinPool::Clear() {
  for (auto& [n, s] : skins_) s->Release();
  skins_.clear();
}

ISkinObj* GetSkin(const SStringW& name, int) {
  SApplication* app = SApplication::getSingletonPtr();
  if (!app || name.empty()) return nullptr;
  // Built-in skins are searched first, so one of them hides a skin of the same name in the other
  // pool.
  if (ISkinObj* s = app->BuiltinSkins().Find(name)) return s;
  return app->Skins().Find(name);
}

}  // namespace dui
