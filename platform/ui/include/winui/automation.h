#pragma once
// Driving the program from outside its windows, as a display backend or an
// automation endpoint does: input fed in screen coordinates, pictures of the
// screen and of windows, the screen's change count to wait on, and timers run
// on request. Every entry may be called from any thread.
#include <cstdint>
#include <vector>

#include "winuser.h"

namespace winui {

// Input injection in screen coordinates; nothing is dispatched here. Input
// joins one queue in the order it came. Mouse input and the wheel go to the
// window under the cursor (or the capture) at injection; keys and characters
// go to the window that has the focus when the thread owning it takes them, once
// the mouse input before them has been handled: a click on a field followed at
// once by typing types into that field.
enum class MouseButton { Left, Right, Middle };
WINUI_API void InjectMouseMove(POINT screen);
WINUI_API void InjectMouseButton(MouseButton b, bool down);
WINUI_API void InjectMouseWheel(int delta);
// The pointer left the layer's windows for `screen` (another program's
// window or the bare desktop): the window tracking the leave hears it, the
// hover ends, whatever of ours lies below that point. Nothing while a window
// holds the capture (it follows the pointer anywhere).
WINUI_API void InjectMouseLeave(POINT screen);
WINUI_API void InjectKey(UINT vk, bool down, LPARAM flags = 0);
// A key from a desktop whose characters arrive on their own (InjectChar)
// carries this bit in its lParam: TranslateMessage then makes characters only
// for the keys that give no text there (Return, Backspace, Tab, Escape and
// Ctrl+letter), so no character comes twice.
constexpr LPARAM kKeyTextApart = LPARAM(1) << 25;
WINUI_API void InjectChar(wchar_t ch);
// Forgets the input state (buttons, keys, clicks, capture, focus, clip) and
// the input not yet taken.
WINUI_API void ResetInputState();
// The number of the last input injected so far (0: none yet).
WINUI_API uint64_t InputMark();
// True once every input up to `mark` has been taken from the queue by the
// thread of its window, or dropped for want of a window to go to.
WINUI_API bool InputTaken(uint64_t mark);

// An RGBA picture (straight alpha, top-down, 4 bytes a pixel, no padding).
struct RgbaImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;
};
// The composed screen, opaque.
WINUI_API RgbaImage SnapshotScreen();
// A window's area of its top-level window's backing store, clipped to it;
// empty for a dead window. Per-pixel layered windows keep their alpha.
WINUI_API RgbaImage SnapshotWindow(HWND hwnd);
// The picture as a PNG file's bytes; empty when the picture is empty.
WINUI_API std::vector<uint8_t> EncodePng(const RgbaImage& image);
// A PNG, JPEG, GIF (first frame) or BMP file's bytes as a picture; false
// when they do not decode.
WINUI_API bool DecodePicture(const void* bytes, size_t size, RgbaImage* out);
// A device-independent bitmap (header, colour table or masks, rows; 1, 4,
// 8, 16, 24 or 32 bits, BI_RGB or BI_BITFIELDS, either row order) as an
// opaque picture. Everything is checked against `size` before a pixel is
// read; false for a block that does not hold what its header says.
WINUI_API bool DibToRgba(const void* dib, size_t size, RgbaImage* out);
// The header and the rows given apart, as a bitmap's creator gives them:
// `header` holds the header and its table (`headerSize` bytes), `bits`
// the rows (`bitsSize` bytes).
WINUI_API bool DibToRgba(const void* header, size_t headerSize, const void* bits, size_t bitsSize,
                         RgbaImage* out);
// The picture as a 32-bit BI_RGB bitmap block, bottom-up, alpha kept.
WINUI_API std::vector<uint8_t> RgbaToDib(const RgbaImage& image);

// The screen's change count: moved by everything that may change what the
// composed screen or the cursor shows (paints ending, moves, sizes, z-order,
// show and hide, layered updates, regions, monitors, the cursor).
WINUI_API uint64_t ScreenChangeCount();
// Waits up to `timeoutMs` of real time until the count moves past what this
// thread's previous call saw; true when it did (then at once).
WINUI_API bool WaitScreenChange(int timeoutMs);
// The screen area changed since the previous call (screen coordinates), then
// forgets it; false when no area is known to have changed (a cursor change
// alone moves the count without an area).
WINUI_API bool TakeScreenChangedRect(RECT* out);

// The top-level windows with a button on a taskbar, top first: visible ones
// that are application windows (WS_EX_APPWINDOW), or neither tool windows
// nor owned. Minimised windows keep their button.
WINUI_API std::vector<HWND> TaskbarWindows();
// The taskbar list's AddTab (true) and DeleteTab (false): a deleted tab keeps
// the window off the taskbar whatever its styles. False for no window.
WINUI_API bool SetTaskbarTab(HWND hwnd, bool shown);
// Offers or withdraws the taskbar list object (CLSID_TaskbarList); offered
// from the start. Withdrawn, creating it fails as on a shell without one.
WINUI_API void SetTaskbarListAvailable(bool available);

// Runs the window's registered timer `id` now: its WM_TIMER is the next
// message its thread retrieves. FALSE for a timer nobody set.
WINUI_API BOOL FireTimer(HWND hwnd, UINT_PTR id);

}  // namespace winui
