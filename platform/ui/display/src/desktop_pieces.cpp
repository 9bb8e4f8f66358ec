/*
 * Holds the conversions between the desktop and the layer that do not draw: taskbar order, icon
 * pixels, cursor shapes, held input and the clipboard. The clipboard bridge works both ways.
 * LayerChanged reads what the program copied and hands it out as UTF-8 text, an HTML fragment and
 * PNG, while DesktopData takes the same three and sets them as clipboard formats. Both directions
 * share a sequence number and the last published data, so that content is not sent back to the
 * side it came from.
 */
#include "desktop_pieces.h"

#include <X11/cursorfont.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "display_internal.h"
#include "imm.h"
#include "winbase/codepage.h"
#include "wingdi.h"
#include "winui/automation.h"
#include "winui/controls.h"

namespace winui::display {
namespace {

// The caller owns the returned block until SetClipboardData accepts it.
HGLOBAL BlockOf(const void* data, size_t size) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
  if (!block) return nullptr;
  if (void* p = GlobalLock(block)) {
    std::memcpy(p, data, size);
    GlobalUnlock(block);
  }
  return block;
}

UINT HtmlClipFormat() { return RegisterClipboardFormatW(L"HTML Format"); }

// Data from another program belongs to no window of ours: opened with no
// window, emptied (so no owner) and set as UTF-16 text, "HTML Format" and
// CF_DIB. False while a window of the program holds the clipboard open.
bool PutOwnerless(const ClipboardData& d, const std::vector<uint8_t>& dib) {
  std::vector<std::pair<UINT, HGLOBAL>> blocks;
  if (!d.text.empty()) {
    std::u16string u16 = winbase::WideToUtf16(winbase::Utf8ToWide(d.text));
    // The extra unit is the terminating zero that CF_UNICODETEXT requires; size() does not count
    // it.
    blocks.emplace_back(CF_UNICODETEXT, BlockOf(u16.c_str(), (u16.size() + 1) * sizeof(char16_t)));
  }
  if (!d.html.empty()) {
    std::string cf = CfHtml(d.html);
    blocks.emplace_back(HtmlClipFormat(), BlockOf(cf.c_str(), cf.size() + 1));
  }
  if (!dib.empty()) blocks.emplace_back(CF_DIB, BlockOf(dib.data(), dib.size()));
  bool ok = OpenClipboard(nullptr) != FALSE;
  if (ok) {
    EmptyClipboard();
    // A block that SetClipboardData accepts belongs to the clipboard, so its pointer is nulled
    // here. The loop after closing then frees just the blocks that were refused or never offered.
    for (auto& [format, block] : blocks)
      if (block && SetClipboardData(format, block)) block = nullptr;
    CloseClipboard();
  }
  for (auto& [format, block] : blocks)
    if (block) GlobalFree(block);
  return ok;
}

// The decimal after "Name:" in a CF_HTML header; -1 when missing.
long HeaderNumber(const std::string& block, const char* name) {
  size_t at = block.find(name);
  // A name found beyond the first 512 bytes is taken for page content, not for a header field.
  if (at == std::string::npos || at > 512) return -1;
  at += std::strlen(name);
  long v = 0;
  bool any = false;
  // The bound on v ends the loop long before another digit could overflow a 64-bit long.
  while (at < block.size() && block[at] >= '0' && block[at] <= '9' && v < (1L << 40)) {
    v = v * 10 + (block[at++] - '0');
    any = true;
  }
  return any ? v : -1;
}

}  // namespace

bool TextInputRect(RECT* out) {
  HWND f = GetFocus();
  if (!f || !out) return false;
  POINT comp{}, cand{};
  // With recorded input method positions the result is a strip one pixel wide between the
  // composition and candidate points, at least one pixel high. Composition at (100,200) and
  // candidates at (100,220) give {100,200,101,220}. Without them the whole window's rectangle
  // serves.
  if (ImmGetRecordedWindows(f, &comp, &cand)) {
    ClientToScreen(f, &comp);
    ClientToScreen(f, &cand);
    *out = RECT{comp.x, std::min(comp.y, cand.y), comp.x + 1, std::max(comp.y + 1, cand.y)};
    return true;
  }
  return GetWindowRect(f, out) != FALSE;
}

// The front entry is the one whose title, icon and close button the desktop window follows. An
// active dialog counts as the top of its owner chain, since the dialog itself may not be in the
// list.
std::vector<HWND> TaskbarList() {
  std::vector<HWND> all = TaskbarWindows();
  HWND active = GetActiveWindow();
  while (active && GetWindow(active, GW_OWNER)) active = GetWindow(active, GW_OWNER);
  auto it = std::find(all.begin(), all.end(), active);
  // Moves the active window to the front and keeps the order of the others: A, B, C with C active
  // becomes C, A, B. If it is not in the list, nothing moves.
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
    // Source rows are bmWidthBytes apart, which may exceed the width in pixels; the output rows
    // are packed.
    auto* src = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(bm.bmBits) +
                                                  static_cast<size_t>(y) * bm.bmWidthBytes);
    uint32_t* dst = argb->data() + static_cast<size_t>(y) * bm.bmWidth;
    for (int x = 0; x < bm.bmWidth; ++x) {
      uint32_t p = src[x], a = p >> 24;
      // Dividing by alpha restores straight colour: red 64 at alpha 128 becomes 64 * 255 / 128 =
      // 127. Alpha 0 would divide by zero and 255 needs no change, so both are copied as they are.
      // The cap at 255 keeps a channel larger than its alpha from spilling into its neighbour.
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
  // An id that is not in the table gets the arrow.
  return {SDL_SYSTEM_CURSOR_ARROW, XC_left_ptr};
}

// Remembers which keys are down so they can be released later. A repeated key-down is injected
// again but held once, as keys_ is a set.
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

void HeldInput::ReleaseKeys() {
  for (UINT vk : keys_) InjectKey(vk, false);
  keys_.clear();
}

// For when the window loses focus: the matching key and button releases may then never arrive, and
// the layer would go on seeing them held. Capture goes last, after the button releases have been
// injected.
void HeldInput::ReleaseAll() {
  ReleaseKeys();
  for (MouseButton b : buttons_) InjectMouseButton(b, false);
  buttons_.clear();
  if (GetCapture()) ReleaseCapture();
}

std::string HtmlFragment(const std::string& cf) {
  long start = HeaderNumber(cf, "StartFragment:"), end = HeaderNumber(cf, "EndFragment:");
  // A missing start or end is -1 and fails these tests, as do offsets past the end of the data;
  // the result is then empty.
  if (start < 0 || end < start || size_t(end) > cf.size()) return "";
  return cf.substr(size_t(start), size_t(end - start));
}

std::string CfHtml(const std::string& fragment) {
  const std::string before = "<html><body>\r\n<!--StartFragment-->";
  const std::string after = "<!--EndFragment-->\r\n</body>\r\n</html>";
  // Fixed-width offsets, so the header's length is known before they are.
  char head[192];
  auto header = [&](size_t startHtml, size_t endHtml, size_t startFrag, size_t endFrag) {
    return size_t(std::snprintf(head, sizeof head,
                                "Version:0.9\r\nStartHTML:%010zu\r\nEndHTML:%010zu\r\n"
                                "StartFragment:%010zu\r\nEndFragment:%010zu\r\n",
                                startHtml, endHtml, startFrag, endFrag));
  };
  // The first call just measures the header. It is 105 bytes and the opening markup 34, so the
  // fragment "<b>x</b>" starts at 139 and ends at 147. The second call writes the real offsets at
  // the same width.
  size_t headLen = header(0, 0, 0, 0);
  size_t startFrag = headLen + before.size(), endFrag = startFrag + fragment.size();
  header(headLen, endFrag + after.size(), startFrag, endFrag);
  return std::string(head) + before + fragment + after;
}

bool ClipboardBridge::LayerChanged(ClipboardData* out) {
  DWORD seq = GetClipboardSequenceNumber();
  if (seq == seq_) return false;
  // Stored before the clipboard is read, so a change made during the reading shows a new number at
  // the next call.
  seq_ = seq;
  ClipboardData now;
  std::wstring text;
  if (GetClipboardText(&text)) now.text = winbase::WideToUtf8(text);
  std::vector<uint8_t> bytes;
  if (CopyClipboardBytes(HtmlClipFormat(), &bytes)) {
    std::string cf(bytes.begin(), bytes.end());
    // Clipboard blocks can be longer than their content; the text ends at the first zero.
    if (size_t nul = cf.find('\0'); nul != std::string::npos) cf.resize(nul);
    now.html = HtmlFragment(cf);
  }
  RgbaImage picture;
  if (CopyClipboardBytes(CF_DIB, &bytes) && DibToRgba(bytes.data(), bytes.size(), &picture))
    now.png = EncodePng(picture);
  // Data equal to what was last exchanged is not reported again.
  if (now.Empty() || now == published_) return false;
  published_ = now;
  *out = std::move(now);
  return true;
}

// A change without text is still consumed here: the other overload has already recorded it, so
// later calls do not report it.
bool ClipboardBridge::LayerChanged(std::string* utf8) {
  ClipboardData d;
  if (!LayerChanged(&d) || d.text.empty()) return false;
  *utf8 = std::move(d.text);
  return true;
}

void ClipboardBridge::DesktopText(const std::string& text) {
  ClipboardData d;
  d.text = text;
  DesktopData(d);
}

void ClipboardBridge::DesktopData(const ClipboardData& in) {
  if (in.text.size() > kMaxClipboardText || in.html.size() > kMaxClipboardText ||
      in.png.size() > kMaxClipboardText)
    return;
  ClipboardData d = in;
  std::vector<uint8_t> dib;
  RgbaImage picture;
  // A picture that cannot be decoded is dropped, and the text and HTML still go through.
  if (!d.png.empty() && DecodePicture(d.png.data(), d.png.size(), &picture))
    dib = RgbaToDib(picture);
  else
    d.png.clear();
  if (d.Empty() || d == published_) return;
  published_ = d;
  // When the clipboard could not be opened, the text alone is tried by the other route.
  if (!PutOwnerless(d, dib) && !d.text.empty()) SetClipboardText(winbase::Utf8ToWide(d.text));
  // Takes the number of this write as already seen, so LayerChanged does not hand the desktop's
  // own data back. The comparison with published_ might not catch a picture, since its PNG would
  // be encoded anew from the DIB.
  seq_ = GetClipboardSequenceNumber();
}

}  // namespace winui::display
