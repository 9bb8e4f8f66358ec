/*
 * Shows the layer's pixels in an SDL window through one streaming texture, which keeps the whole
 * picture between calls. Open makes the window, renderer and texture, and until it succeeds the
 * drawing calls do nothing. Present copies the damaged part into the texture, then sends just that
 * part or falls back to Repaint, which draws the entire texture again and so needs no new pixels.
 */
#include "presenter.h"

#include "display_internal.h"

namespace winui::display {

Presenter::~Presenter() { Close(); }

bool Presenter::Open(int windowW, int windowH, int screenW, int screenH) {
  window_ = SDL_CreateWindow("Talvenor", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, windowW,
                             windowH, SDL_WINDOW_RESIZABLE | SDL_WINDOW_MAXIMIZED);
  if (window_) renderer_ = SDL_CreateRenderer(window_, -1, 0);
  SDL_RendererInfo info{};
  software_ = renderer_ && SDL_GetRendererInfo(renderer_, &info) == 0 &&
              (info.flags & SDL_RENDERER_SOFTWARE);
  // The texture's words are the layer's own: 0xAARRGGBB little-endian.
  if (renderer_)
    texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                 screenW, screenH);
  // One test covers all three steps, as each is tried only if the one before succeeded. The error
  // is logged before Close makes further SDL calls.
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
  // Children go before what they were made from, and the cleared pointers let the destructor call
  // this again after a failed Open.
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
    // With a width of 1920, damage at left 10, top 2 starts at word 2 * 1920 + 10 = 3850; the
    // pitch is in bytes, hence the 4.
    SDL_UpdateTexture(texture_, &r, pixels + static_cast<size_t>(damage.top) * width_ + damage.left,
                      width_ * 4);
    // Drawn in software into the window's own image, unscaled: only the
    // changed part is drawn and sent to the desktop.
    int w = 0, h = 0;
    // The flush makes SDL carry out the queued copy before the window's surface is sent. If a step
    // fails, or the window's size differs from the picture's, Repaint draws it all.
    if (software_ && SDL_GetRendererOutputSize(renderer_, &w, &h) == 0 && w == width_ &&
        h == height_ && SDL_RenderCopy(renderer_, texture_, &r, &r) == 0 &&
        SDL_RenderFlush(renderer_) == 0 && SDL_UpdateWindowSurfaceRects(window_, &r, 1) == 0)
      return;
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
