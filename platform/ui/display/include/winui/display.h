#pragma once
// The layer's way onto a real desktop: each top-level window an X window of
// its own (x11), or the composed virtual screen shown in one SDL window
// (screen); their mouse, keys, text and clipboard come back as injected
// input. And the opt-in automation endpoint. Headless when no desktop is wanted.
#include <string>

#if defined(WINUI_DISPLAY_BUILD)
#define WINUI_DISPLAY_API __attribute__((visibility("default")))
#else
#define WINUI_DISPLAY_API
#endif

namespace winui::display {

enum class Mode { Headless, Screen, X11 };

// What the command line and the environment ask for.
struct Options {
  Mode mode = Mode::Headless;
  // 0: the display's usable size (screen), the layer's default (headless);
  // the x11 display always takes the desktop's monitors.
  int screenWidth = 0;
  int screenHeight = 0;
  std::string automation;  // TALVENOR_AUTOMATION: socket name or path; empty: off
  bool testMode = false;   // TALVENOR_TEST_MODE=1
};
// --display=x11|screen|headless ("sdl" is screen), else TALVENOR_DISPLAY, else
// x11 when DISPLAY is set, screen when only WAYLAND_DISPLAY is, headless
// without either; --screen=WxH, else TALVENOR_SCREEN. Unknown values keep the
// defaults.
WINUI_DISPLAY_API Options ParseOptions(int argc, char** argv);

// Applies ParseOptions: test mode, the screen size, the desktop (x11 that
// finds no X server tries screen; a failed start says so and stays headless)
// and the endpoint. Returns the mode in effect.
WINUI_DISPLAY_API Mode StartFromArgs(int argc, char** argv);
WINUI_DISPLAY_API Mode Start(const Options& options);
// Closes the window and the endpoint; safe to call when nothing started.
WINUI_DISPLAY_API void Stop();
WINUI_DISPLAY_API Mode CurrentMode();

}  // namespace winui::display
