#include "desktop_pieces.h"

#include <X11/cursorfont.h>

#include <algorithm>
#include <cstring>

#include "display_internal.h"
#include "winbase/codepage.h"
#include "wingdi.h"
#include "winui/automation.h"
#include "winui/controls.h"

namespace winui::display {
namespace {

// Text from another program belongs to no window of ours: opened with no
// window, emptied (so no owner) and set as UTF-16. False while a window of
// the program holds the clipboard open.
bool PutOwnerless(const std::string& utf8) {
  std::u16string u16 = winbase::WideToUtf16(winbase::Utf8ToWide(utf8));
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, (u16.size() + 1) * sizeof(char16_t));
  if (!block) return false;
  if (void* p = GlobalLock(block)) {
    std::memcpy(p, u16.c_str(), (u16.size() + 1) * sizeof(char16_t));
    GlobalUnlock(block);
  }
  if (!OpenClipboard(nullptr)) return GlobalFree(block), false;
  EmptyClipboard();
  bool ok = SetClipboardData(CF_UNICODETEXT, block) != nullptr;
  if (!ok) GlobalFree(block);
  CloseClipboard();
  return ok;
}

}  // namespace

std::vector<HWND> TaskbarList() {
  std::vector<HWND> all = TaskbarWindows();
  HWND active = GetActiveWindow();
  while (active && GetWindow(active, GW_OWNER)) active = GetWindow(active, GW_OWNER);
  auto it = std::find(all.begin(), all.end(), active);
  if (it != all.end()) std::rotate(all.begin(), it, it + 1);
  return all;
}

HICON IconOf(HWND h) { return reinterpret_cast<HICON>(DefWindowProcW(h, WM_GETICON, ICON_BIG, 0)); }

bool IconPixels(HICON icon, int* width, int* height, std::vector<uint32_t>* argb) {
  ICONINFO info{};
  BITMAP bm{};
  if (!icon || !GetIconInfo(icon, &info) || !info.hbmColor ||
      !GetObjectW(info.hbmColor, sizeof bm, &bm) || !bm.bmBits || bm.bmBitsPixel != 32 ||
      bm.bmWidth <= 0 || bm.bmHeight <= 0 || bm.bmWidth > 1024 || bm.bmHeight > 1024)
    return false;
  *width = bm.bmWidth;
  *height = bm.bmHeight;
  argb->resize(static_cast<size_t>(bm.bmWidth) * bm.bmHeight);
  for (int y = 0; y < bm.bmHeight; ++y) {
    auto* src = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(bm.bmBits) +
                                                  static_cast<size_t>(y) * bm.bmWidthBytes);
    uint32_t* dst = argb->data() + static_cast<size_t>(y) * bm.bmWidth;
    for (int x = 0; x < bm.bmWidth; ++x) {
      uint32_t p = src[x], a = p >> 24;
      if (a && a < 255) {  // the layer's pictures are premultiplied
        uint32_t r = std::min<uint32_t>(255, ((p >> 16) & 0xFF) * 255 / a);
        uint32_t g = std::min<uint32_t>(255, ((p >> 8) & 0xFF) * 255 / a);
        uint32_t b = std::min<uint32_t>(255, (p & 0xFF) * 255 / a);
        p = (a << 24) | (r << 16) | (g << 8) | b;
      }
      dst[x] = p;
    }
  }
  return true;
}

SystemCursorShape SystemCursorShapeOf(int id) {
  struct Named {
    int id;
    SystemCursorShape shape;
  };
  static constexpr Named kShapes[] = {
      {32513, {SDL_SYSTEM_CURSOR_IBEAM, XC_xterm}},
      {32514, {SDL_SYSTEM_CURSOR_WAIT, XC_watch}},
      {32515, {SDL_SYSTEM_CURSOR_CROSSHAIR, XC_crosshair}},
      {32642, {SDL_SYSTEM_CURSOR_SIZENWSE, XC_bottom_right_corner}},
      {32643, {SDL_SYSTEM_CURSOR_SIZENESW, XC_bottom_left_corner}},
      {32644, {SDL_SYSTEM_CURSOR_SIZEWE, XC_sb_h_double_arrow}},
      {32645, {SDL_SYSTEM_CURSOR_SIZENS, XC_sb_v_double_arrow}},
      {32646, {SDL_SYSTEM_CURSOR_SIZEALL, XC_fleur}},
      {32648, {SDL_SYSTEM_CURSOR_NO, XC_X_cursor}},
      {32649, {SDL_SYSTEM_CURSOR_HAND, XC_hand2}},
      {32650, {SDL_SYSTEM_CURSOR_WAITARROW, XC_watch}},
  };
  for (const auto& n : kShapes)
    if (n.id == id) return n.shape;
  return {SDL_SYSTEM_CURSOR_ARROW, XC_left_ptr};
}

void HeldInput::Key(UINT vk, bool down) {
  InjectKey(vk, down, kKeyTextApart);
  if (down)
    keys_.insert(vk);
  else
    keys_.erase(vk);
}

void HeldInput::Button(MouseButton b, bool down) {
  InjectMouseButton(b, down);
  if (down)
    buttons_.insert(b);
  else
    buttons_.erase(b);
}

void HeldInput::ReleaseAll() {
  for (UINT vk : keys_) InjectKey(vk, false);
  for (MouseButton b : buttons_) InjectMouseButton(b, false);
  keys_.clear();
  buttons_.clear();
  if (GetCapture()) ReleaseCapture();
}

bool ClipboardBridge::LayerChanged(std::string* utf8) {
  DWORD seq = GetClipboardSequenceNumber();
  if (seq == seq_) return false;
  seq_ = seq;
  std::wstring text;
  if (!GetClipboardText(&text)) return false;
  std::string now = winbase::WideToUtf8(text);
  if (now == published_) return false;
  published_ = now;
  *utf8 = std::move(now);
  return true;
}

void ClipboardBridge::DesktopText(const std::string& text) {
  if (text.empty() || text.size() > kMaxClipboardText || text == published_) return;
  published_ = text;
  if (!PutOwnerless(text)) SetClipboardText(winbase::Utf8ToWide(text));
  seq_ = GetClipboardSequenceNumber();
}

}  // namespace winui::display
