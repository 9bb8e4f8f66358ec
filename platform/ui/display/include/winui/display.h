#pragma once
// The layer's way onto a real desktop: the composed virtual screen shown in one
// SDL window whose mouse, keys, text and clipboard come back as injected input,
// and the opt-in automation endpoint. Headless when neither is wanted.
#include <string>

#if defined(WINUI_DISPLAY_BUILD)
#define WINUI_DISPLAY_API __attribute__((visibility("default")))
#else
#define WINUI_DISPLAY_API
#endif

namespace winui::display {

enum class Mode { Headless, Sdl };

// What the command line and the environment ask for.
struct Options {
  Mode mode = Mode::Headless;
  int screenWidth = 0;  // 0: the display's usable size (SDL), the layer's default (headless)
  int screenHeight = 0;
  std::string automation;  // TALVENOR_AUTOMATION: socket name or path; empty: off
  bool testMode = false;   // TALVENOR_TEST_MODE=1
};
// --display=sdl|headless, else TALVENOR_DISPLAY, else sdl when DISPLAY or
// WAYLAND_DISPLAY is set; --screen=WxH, else TALVENOR_SCREEN. Unknown values
// keep the defaults.
WINUI_DISPLAY_API Options ParseOptions(int argc, char** argv);

// Applies ParseOptions: test mode, the screen size, the SDL window (a failed
// start logs and stays headless) and the endpoint. Returns the mode in effect.
WINUI_DISPLAY_API Mode StartFromArgs(int argc, char** argv);
WINUI_DISPLAY_API Mode Start(const Options& options);
// Closes the window and the endpoint; safe to call when nothing started.
WINUI_DISPLAY_API void Stop();
WINUI_DISPLAY_API Mode CurrentMode();

}  // namespace winui::display
