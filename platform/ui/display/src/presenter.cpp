#include "presenter.h"

#include <algorithm>
#include <cstring>

#include "display_internal.h"

namespace winui::display {

RECT DamageOf(const std::vector<uint32_t>& prev, const std::vector<uint32_t>& next, int width,
              int height) {
  if (prev.size() != next.size() || next.size() != static_cast<size_t>(width) * height)
    return RECT{0, 0, width, height};
  RECT r{width, height, 0, 0};
  for (int y = 0; y < height; ++y) {
    const uint32_t* a = prev.data() + static_cast<size_t>(y) * width;
    const uint32_t* b = next.data() + static_cast<size_t>(y) * width;
    if (!std::memcmp(a, b, static_cast<size_t>(width) * 4)) continue;
    int x0 = 0, x1 = width;
    while (a[x0] == b[x0]) ++x0;
    while (a[x1 - 1] == b[x1 - 1]) --x1;
    r.left = std::min<LONG>(r.left, x0);
    r.right = std::max<LONG>(r.right, x1);
    r.top = std::min<LONG>(r.top, y);
    r.bottom = y + 1;
  }
  return r.left < r.right ? r : RECT{0, 0, 0, 0};
}

Presenter::~Presenter() { Close(); }

bool Presenter::Open(int windowW, int windowH, int screenW, int screenH) {
  window_ = SDL_CreateWindow("Talvenor", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, windowW,
                             windowH, SDL_WINDOW_RESIZABLE | SDL_WINDOW_MAXIMIZED);
  if (window_) renderer_ = SDL_CreateRenderer(window_, -1, 0);
  // The texture's words are the layer's own: 0xAARRGGBB little-endian.
  if (renderer_)
    texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                 screenW, screenH);
  if (!texture_) {
    Log("cannot open the window: %s", SDL_GetError());
    Close();
    return false;
  }
  width_ = screenW;
  height_ = screenH;
  SDL_RenderSetLogicalSize(renderer_, screenW, screenH);
  return true;
}

void Presenter::Close() {
  if (texture_) SDL_DestroyTexture(texture_);
  if (renderer_) SDL_DestroyRenderer(renderer_);
  if (window_) SDL_DestroyWindow(window_);
  texture_ = nullptr;
  renderer_ = nullptr;
  window_ = nullptr;
}

void Presenter::Present(const uint32_t* pixels, const RECT& damage) {
  if (!texture_) return;
  if (damage.right > damage.left && damage.bottom > damage.top) {
    SDL_Rect r{damage.left, damage.top, damage.right - damage.left, damage.bottom - damage.top};
    SDL_UpdateTexture(texture_, &r, pixels + static_cast<size_t>(damage.top) * width_ + damage.left,
                      width_ * 4);
  }
  Repaint();
}

void Presenter::Repaint() {
  if (!texture_) return;
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
  SDL_RenderPresent(renderer_);
}

}  // namespace winui::display
