#pragma once
// Pieces of the display library shared between its files.
#include <cstdint>
#include <string>

#include "winui/display.h"
#include "winuser.h"

namespace winui::display {

// One line to stderr and the debugger output, prefixed with the library's name.
void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The virtual key of an SDL keycode; 0 for keys the layer has no key for.
UINT VkOfKeycode(int32_t sdlKeycode);

// A window's text as the layer keeps it, read under its lock: no message
// goes to the window's (perhaps busy) thread.
inline std::wstring WindowTitle(HWND h) {
  wchar_t buf[1024];
  buf[0] = 0;
  DefWindowProcW(h, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(buf));
  return buf;
}

// The SDL window on its own thread. Start returns false (and logs) when SDL
// cannot open a window; the layer then stays headless.
bool StartBackend(int screenWidth, int screenHeight);
void StopBackend();

// The endpoint (off unless `name` names a socket; see endpoint.cpp).
bool StartEndpoint(const std::string& name, bool testMode);
void StopEndpoint();

}  // namespace winui::display
