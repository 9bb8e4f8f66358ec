#pragma once
// The top-level windows one by one, as a display that gives each of them a
// window of its own needs them: their places, styles and owners in z-order,
// and each window's pixels as a screen shows them (its layered alpha, colour
// key and window region applied) with where the pointer hits it. Any thread.
#include <cstdint>
#include <string>
#include <vector>

#include "winuser.h"

namespace winui {

// How a window's pixels cover what lies below it.
enum class TopLevelLook {
  Opaque,       // every pixel of its rectangle
  Shaped,       // opaque, but only inside its window region
  Translucent,  // layered: per-pixel or constant alpha, or a colour key
  Hidden,       // layered without content yet: shows nothing
};

struct TopLevelState {
  HWND hwnd = nullptr;
  HWND owner = nullptr;
  RECT rect{};  // screen coordinates
  DWORD style = 0;
  DWORD exStyle = 0;
  std::wstring className;
  TopLevelLook look = TopLevelLook::Opaque;
  // Layered and WS_EX_TRANSPARENT: the pointer passes through all of it.
  bool clickThrough = false;
  // The least size the window takes (each 0 when it names none).
  SIZE minSize{};
};

// Every top-level window, top first (the top-most band leads).
WINUI_API std::vector<TopLevelState> TopLevelStates();

// Copies `area` (window coordinates) of the window's picture into `pixels`
// (premultiplied BGRA words, `stride` words a row): alpha is what the window
// covers there, 0 where it shows nothing. `hit` (one byte a pixel, `hitStride`
// bytes a row; may be null) gets 1 where a click there lands on the window
// under the layer's hit-test rules, 0 where it passes through. Parts of the
// area outside the window's picture read as nothing. False for a dead window
// or an empty area.
WINUI_API bool ReadTopLevelPixels(HWND hwnd, const RECT& area, uint32_t* pixels, int stride,
                                  uint8_t* hit, int hitStride);

}  // namespace winui
