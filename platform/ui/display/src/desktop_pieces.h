#pragma once
// What both desktop backends take from the layer the same way: the taskbar
// windows in order, icons and cursors as pictures, and the clipboard's text
// carried both ways.
#include <SDL2/SDL.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "winui/automation.h"
#include "winui/layer.h"
#include "winuser.h"

namespace winui::display {

// The taskbar windows with the active one (or the one owning it) first.
std::vector<HWND> TaskbarList();

// The big icon as the window's default processing holds it (see WindowTitle).
HICON IconOf(HWND h);

// An icon's picture as straight-alpha 0xAARRGGBB words, row by row; false
// when the icon has no 32-bit picture of a sane size.
bool IconPixels(HICON icon, int* width, int* height, std::vector<uint32_t>* argb);

// A system cursor of the layer (its resource number) as the desktop names it:
// SDL's cursor and the X cursor font's shape.
struct SystemCursorShape {
  SDL_SystemCursor sdl;
  unsigned xFontShape;
};
SystemCursorShape SystemCursorShapeOf(int id);

// The keys and buttons the desktop holds down in the layer, let go of all
// at once when the desktop's focus goes to another program.
class HeldInput {
 public:
  void Key(UINT vk, bool down);
  void Button(MouseButton b, bool down);
  void ReleaseAll();
  // Lets go of the keys alone: their releases may go elsewhere (a window
  // manager's key binding takes the keyboard), the pointer's do not.
  void ReleaseKeys();
  // Lets go of the keys the keyboard no longer holds (`down` says).
  template <class Down>
  void KeepKeysHeld(Down down) {
    std::vector<UINT> up;
    for (UINT vk : keys_)
      if (!down(vk)) up.push_back(vk);
    for (UINT vk : up) Key(vk, false);
  }

 private:
  std::set<UINT> keys_;
  std::set<MouseButton> buttons_;
};

// The desktop's cursor for each cursor of the layer, made once by `make`
// from the cursor's picture (empty for a system cursor, named by its id).
template <class DesktopCursor>
class CursorCache {
 public:
  // True, with the desktop's cursor, when the layer's cursor changed.
  template <class Make>
  bool Changed(Make make, DesktopCursor* out) {
    HCURSOR c = GetCursor();
    if (c == last_) return false;
    last_ = c;
    auto key = reinterpret_cast<uintptr_t>(c);
    auto it = made_.find(key);
    if (it == made_.end()) {
      CursorInfo info;
      if (!GetCursorInfoOf(c, &info)) info = CursorInfo{};
      it = made_.emplace(key, make(info)).first;
    }
    *out = it->second;
    return true;
  }
  template <class Free>
  void Clear(Free free) {
    for (auto& [key, c] : made_) free(c);
    made_.clear();
    last_ = nullptr;
  }

 private:
  HCURSOR last_ = nullptr;
  std::map<uintptr_t, DesktopCursor> made_;
};

// Where the desktop's input method opens its candidates, in the layer's
// screen coordinates: when the focused window asked for places through its
// input context, from its composition point down to its candidate point
// (the candidates open below); otherwise the focused window's rectangle.
// False without a focused window.
bool TextInputRect(RECT* out);

// Desktop text above this is not taken into the layer's clipboard.
constexpr size_t kMaxClipboardText = size_t(16) << 20;

// What the clipboard carries between the layer and the desktop: text
// (UTF-8), an HTML fragment (UTF-8, the desktop's text/html; "HTML Format"
// in the layer) and a picture (PNG bytes, the desktop's image/png; CF_DIB
// in the layer).
struct ClipboardData {
  std::string text;
  std::string html;
  std::vector<uint8_t> png;
  bool Empty() const { return text.empty() && html.empty() && png.empty(); }
  bool operator==(const ClipboardData& o) const {
    return text == o.text && html == o.html && png == o.png;
  }
};

// The fragment of a CF_HTML block (its StartFragment/EndFragment offsets,
// checked against the block); empty when it has none.
std::string HtmlFragment(const std::string& cfHtml);
// A CF_HTML block around a UTF-8 fragment.
std::string CfHtml(const std::string& fragment);

// The layer's clipboard and the desktop's, kept equal without echo.
class ClipboardBridge {
 public:
  // The layer's text, when its clipboard changed and the text is not what
  // the desktop already has from us.
  bool LayerChanged(std::string* utf8);
  // Everything the layer's clipboard carries, on the same terms.
  bool LayerChanged(ClipboardData* out);
  // The desktop's text, when it is not what we published, replaces the
  // layer's (with no owner).
  void DesktopText(const std::string& utf8);
  // The desktop's text, HTML and picture together, on the same terms; a
  // picture that does not decode is left out.
  void DesktopData(const ClipboardData& data);

 private:
  ClipboardData published_;
  DWORD seq_ = 0;
};

}  // namespace winui::display
