// The display's choice at start and the key tables, without a display.
#include <SDL2/SDL_keycode.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "display_internal.h"
#include "keymap.h"

namespace winui::display {
namespace {

// One start to parse: the arguments and four environment variables going in, then the mode and
// screen size expected out. A null variable means it is not set at all.
struct EnvCase {
  std::vector<const char*> args;
  const char* displayEnv;  // TALVENOR_DISPLAY
  const char* x11;         // DISPLAY
  const char* wayland;     // WAYLAND_DISPLAY
  const char* screenEnv;   // TALVENOR_SCREEN
  Mode mode;
  // 0 by 0 is expected when neither source gives a usable size; "1280x" must not leave a width of
  // 1280 behind.
  int width, height;
};

void SetOrClear(const char* name, const char* value) {
  if (value)
    setenv(name, value, 1);
  else
    unsetenv(name);
}

TEST(DisplayOptions, ArgumentsThenEnvironmentThenDesktop) {
  // The rows fix the precedence: argument, TALVENOR_DISPLAY, DISPLAY, WAYLAND_DISPLAY, then
  // headless. With both desktop variables set, X11 wins. Unknown names are passed over, so "vga"
  // and "bogus" with no desktop end in headless.
  const EnvCase cases[] = {
      {{"--display=sdl"}, "headless", nullptr, nullptr, nullptr, Mode::Screen, 0, 0},
      {{"--display=screen"}, "x11", ":0", nullptr, nullptr, Mode::Screen, 0, 0},
      {{"--display=x11"}, "screen", nullptr, nullptr, nullptr, Mode::X11, 0, 0},
      {{"--display=headless"}, nullptr, ":0", nullptr, nullptr, Mode::Headless, 0, 0},
      {{}, "sdl", nullptr, nullptr, nullptr, Mode::Screen, 0, 0},
      {{}, "x11", nullptr, nullptr, nullptr, Mode::X11, 0, 0},
      {{}, nullptr, ":0", nullptr, nullptr, Mode::X11, 0, 0},
      {{}, nullptr, ":0", "wayland-0", nullptr, Mode::X11, 0, 0},
      {{}, nullptr, nullptr, "wayland-0", nullptr, Mode::Screen, 0, 0},
      {{}, nullptr, nullptr, nullptr, nullptr, Mode::Headless, 0, 0},
      {{"--display=vga"}, "bogus", nullptr, nullptr, nullptr, Mode::Headless, 0, 0},
      {{"--screen=1280x720"}, "headless", nullptr, nullptr, "800x600", Mode::Headless, 1280, 720},
      {{}, "headless", nullptr, nullptr, "800x600", Mode::Headless, 800, 600},
      {{"--screen=1280x"}, "headless", nullptr, nullptr, "99999x2", Mode::Headless, 0, 0},
      {{"--screen=12x7"}, "headless", nullptr, nullptr, "1024x768junk", Mode::Headless, 0, 0},
  };
  for (const auto& c : cases) {
    // Each row sets or clears all four variables, so neither the previous row nor the caller's
    // environment leaks in.
    SetOrClear("TALVENOR_DISPLAY", c.displayEnv);
    SetOrClear("DISPLAY", c.x11);
    SetOrClear("WAYLAND_DISPLAY", c.wayland);
    SetOrClear("TALVENOR_SCREEN", c.screenEnv);
    std::vector<char*> argv{const_cast<char*>("Talvenor")};
    for (const char* a : c.args) argv.push_back(const_cast<char*>(a));
    // The closing null follows the argv convention and is left out of the count: one argument
    // makes three entries and a count of 2.
    argv.push_back(nullptr);
    Options o = ParseOptions(static_cast<int>(argv.size() - 1), argv.data());
    std::string what = c.args.empty() ? "(none)" : c.args[0];
    EXPECT_EQ(o.mode, c.mode) << what;
    EXPECT_EQ(o.screenWidth, c.width) << what;
    EXPECT_EQ(o.screenHeight, c.height) << what;
  }
  unsetenv("TALVENOR_SCREEN");
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  // Headless stays set when the test ends, so later code in this process that reads the variable
  // does not pick a desktop.
  setenv("TALVENOR_DISPLAY", "headless", 1);
}

TEST(DisplayOptions, HeadlessStartPinsTheScreen) {
  // The mode is left at its default, which has to start headless; only the size is given.
  Options o;
  o.screenWidth = 1280;
  o.screenHeight = 800;
  EXPECT_EQ(Start(o), Mode::Headless);
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1280);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 800);
  Stop();
}

TEST(KeyTables, DesktopKeysAndClientNames) {
  struct KeyCase {
    int32_t key;
    UINT vk;
  };
  // Left and right modifiers share one code, as do Return and keypad Enter. Letters map to the
  // capital's code, and a key without a counterpart, such as mute, gives 0.
  const KeyCase keys[] = {{SDLK_a, 'A'},
                          {SDLK_z, 'Z'},
                          {SDLK_0, '0'},
                          {SDLK_9, '9'},
                          {SDLK_F1, VK_F1},
                          {SDLK_F12, VK_F1 + 11},
                          {SDLK_RETURN, VK_RETURN},
                          {SDLK_KP_ENTER, VK_RETURN},
                          {SDLK_LSHIFT, VK_SHIFT},
                          {SDLK_RCTRL, VK_CONTROL},
                          {SDLK_LALT, VK_MENU},
                          {SDLK_PAGEDOWN, VK_NEXT},
                          {SDLK_DELETE, VK_DELETE},
                          {SDLK_LEFT, VK_LEFT},
                          {SDLK_KP_0, 0x60},
                          {SDLK_KP_9, 0x69},
                          {SDLK_MINUS, 0xBD},
                          {SDLK_MUTE, 0}};
  for (const auto& k : keys) EXPECT_EQ(VkOfKeycode(k.key), k.vk) << k.key;

  struct NameCase {
    const char* name;
    UINT vk;
  };
  // Case does not matter. F with a number is a function key up to 24, so "f24" is VK_F1 + 23 and
  // "F25" gives 0, while "F" alone is the letter.
  const NameCase names[] = {{"Enter", VK_RETURN}, {"a", 'A'}, {"7", '7'}, {"F4", VK_F4},
                            {"f24", VK_F1 + 23},  {"F25", 0}, {"F", 'F'}, {"PageDown", VK_NEXT},
                            {"ESC", VK_ESCAPE},   {"Fx", 0},  {"", 0},    {"Hyper", 0}};
  for (const auto& n : names) EXPECT_EQ(VkOfName(n.name), n.vk) << n.name;
}

}  // namespace
}  // namespace winui::display

namespace winui::display {
namespace {

TEST(DisplayOptions, AFailedDesktopStartStaysHeadless) {
  setenv("DISPLAY", ":4099", 1);  // no server there
  // Holds SDL to its x11 driver, so the screen fallback cannot succeed through another one.
  setenv("SDL_VIDEODRIVER", "x11", 1);
  Options o;
  o.mode = Mode::X11;  // neither x11 nor screen finds a server
  // Start returns the mode actually reached, not the one asked for, and CurrentMode must agree.
  EXPECT_EQ(Start(o), Mode::Headless);
  EXPECT_EQ(CurrentMode(), Mode::Headless);
  Stop();
  unsetenv("DISPLAY");
  unsetenv("SDL_VIDEODRIVER");
}

}  // namespace
}  // namespace winui::display
