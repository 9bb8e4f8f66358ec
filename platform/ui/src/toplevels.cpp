// The top-level windows one by one for a display that shows each of them as a
// window of its own (winui/toplevels.h).
#include "winui/toplevels.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "gdi/gdi_core.h"
#include "wm_internal.h"

namespace winui {
namespace {

// How the pixels of one window turn into what a screen shows.
struct PixelRule {
  enum Kind { Opaque, PerPixel, Constant, Nothing } kind = Opaque;
  uint32_t alpha = 255;  // constant alpha over the whole window
  bool keyed = false;    // pixels of colour `key` show nothing
  uint32_t key = 0;      // 0x00RRGGBB
  bool clickThrough = false;
};

PixelRule RuleOf(const Window* w) {
  PixelRule r;
  r.clickThrough =
      (w->exStyle & (WS_EX_LAYERED | WS_EX_TRANSPARENT)) == (WS_EX_LAYERED | WS_EX_TRANSPARENT);
  if (!(w->exStyle & WS_EX_LAYERED)) return r;
  COLORREF key;
  if (w->ulw) {
    r.kind = w->ulwPerPixel ? PixelRule::PerPixel : PixelRule::Constant;
    r.alpha = w->ulwAlpha;
    r.keyed = w->ulwFlags & ULW_COLORKEY;
    key = w->ulwKey;
  } else if (w->lwaFlags) {
    r.kind = PixelRule::Constant;
    r.alpha = (w->lwaFlags & LWA_ALPHA) ? w->lwaAlpha : 255;
    r.keyed = w->lwaFlags & LWA_COLORKEY;
    key = w->lwaKey;
  } else {
    r.kind = PixelRule::Nothing;  // no content given yet
    return r;
  }
  r.key = (GetRValue(key) << 16) | (GetGValue(key) << 8) | GetBValue(key);
  return r;
}

// Each 8-bit channel of a premultiplied pixel times a / 255, rounded.
uint32_t TimesAlpha(uint32_t px, uint32_t a) {
  if (a == 255) return px;
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    uint32_t t = ((px >> shift) & 0xFF) * a + 128;
    out |= ((t + (t >> 8)) >> 8) << shift;
  }
  return out;
}

// One span of a row: `src` to `out` (and `hit`) under the window's rule.
void ShowSpan(const PixelRule& rule, const uint32_t* src, int n, uint32_t* out, uint8_t* hit) {
  bool through = rule.clickThrough;
  if (rule.kind == PixelRule::Opaque) {
    for (int i = 0; i < n; ++i) out[i] = src[i] | 0xFF000000u;
    if (hit) std::memset(hit, through ? 0 : 1, static_cast<size_t>(n));
    return;
  }
  for (int i = 0; i < n; ++i) {
    uint32_t s = src[i];
    bool keyedOut = rule.keyed && (s & 0xFFFFFF) == rule.key;
    if (rule.kind == PixelRule::Constant) s |= 0xFF000000u;
    out[i] = keyedOut ? 0 : TimesAlpha(s, rule.alpha);
    // The layer's hit test reads the window's own alpha, before the constant.
    if (hit) hit[i] = !through && !keyedOut && (s >> 24) != 0;
  }
}

TopLevelLook LookOf(const Window* w, const PixelRule& rule) {
  if (rule.kind == PixelRule::Nothing) return TopLevelLook::Hidden;
  if (rule.kind != PixelRule::Opaque) return TopLevelLook::Translucent;
  return w->region ? TopLevelLook::Shaped : TopLevelLook::Opaque;
}

}  // namespace

std::vector<TopLevelState> TopLevelStates() {
  std::vector<TopLevelState> out;
  auto lk = LockWm();
  for (HWND t : WM().topLevels) {
    Window* w = W(t);
    if (!w || w->destroying) continue;
    TopLevelState s;
    s.hwnd = t;
    s.owner = w->owner;
    s.rect = w->rect;
    s.style = w->style;
    s.exStyle = w->exStyle;
    s.className = w->cls ? w->cls->name : std::wstring();
    PixelRule rule = RuleOf(w);
    s.look = LookOf(w, rule);
    s.clickThrough = rule.clickThrough;
    s.minSize = w->minTrack;
    out.push_back(std::move(s));
  }
  return out;
}

bool ReadTopLevelPixels(HWND hwnd, const RECT& area, uint32_t* pixels, int stride, uint8_t* hit,
                        int hitStride) {
  int aw = area.right - area.left, ah = area.bottom - area.top;
  if (!pixels || aw <= 0 || ah <= 0 || stride < aw || (hit && hitStride < aw)) return false;
  // Both locks, in the composition's order: nothing paints into the window
  // while its pixels are read.
  auto lk = LockWm();
  std::lock_guard<std::recursive_mutex> drawing(gdi::Lock());
  Window* w = W(hwnd);
  if (!w || w->parent) return false;
  PixelRule rule = RuleOf(w);
  const Backing& b = w->backing;
  const uint32_t* own = BackingPixels(w);
  std::vector<std::pair<int, int>> spans;
  for (int r = 0; r < ah; ++r) {
    int y = area.top + r;
    uint32_t* out = pixels + static_cast<size_t>(r) * stride;
    uint8_t* hitRow = hit ? hit + static_cast<size_t>(r) * hitStride : nullptr;
    std::fill_n(out, aw, 0u);
    if (hitRow) std::memset(hitRow, 0, static_cast<size_t>(aw));
    if (y < 0 || y >= b.height || rule.kind == PixelRule::Nothing) continue;
    if (w->region)
      w->region->RowSpans(y, &spans);
    else
      spans.assign(1, {0, b.width});
    const uint32_t* src = own + static_cast<size_t>(y) * b.width;
    for (auto [x0, x1] : spans) {
      x0 = std::max({x0, static_cast<int>(area.left), 0});
      x1 = std::min({x1, static_cast<int>(area.right), b.width});
      if (x0 >= x1) continue;
      ShowSpan(rule, src + x0, x1 - x0, out + (x0 - area.left),
               hitRow ? hitRow + (x0 - area.left) : nullptr);
    }
  }
  return true;
}

}  // namespace winui
