#pragma once
// The real window's picture: one streaming texture the size of the virtual
// screen, scaled into the window with its aspect kept.
#include <SDL2/SDL.h>

#include <cstdint>

#include "winuser.h"

namespace winui::display {

class Presenter {
 public:
  Presenter() = default;
  ~Presenter();
  Presenter(const Presenter&) = delete;
  Presenter& operator=(const Presenter&) = delete;

  // Opens the window (windowW x windowH, maximised) showing a screenW x screenH
  // picture. False (and everything closed) when SDL cannot.
  bool Open(int windowW, int windowH, int screenW, int screenH);
  void Close();
  // Uploads `damage` of the frame (BGRA words, stride = screen width) and
  // presents it: only that part where the picture is drawn in software
  // unscaled, else the whole picture.
  void Present(const uint32_t* pixels, const RECT& damage);
  // Shows the last uploaded picture again (after an expose or a resize).
  void Repaint();

  SDL_Window* window() const { return window_; }
  SDL_Renderer* renderer() const { return renderer_; }

 private:
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  int width_ = 0;
  int height_ = 0;
  bool software_ = false;  // the renderer draws into the window's image in memory
};

}  // namespace winui::display
