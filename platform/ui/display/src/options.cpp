// The choice of display at start and what follows from it.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "display_internal.h"
#include "winbase/clock.h"
#include "winbase/debug.h"
#include "winbase/process.h"
#include "winui/layer.h"

namespace winui::display {
namespace {

// Guards g_mode and is held for the whole of Start and Stop, so the two cannot overlap and
// CurrentMode waits until either has finished.
std::mutex g_startMutex;
Mode g_mode = Mode::Headless;

// A variable set to the empty string counts as unset.
const char* Env(const char* name) {
  const char* v = std::getenv(name);
  return v && *v ? v : nullptr;
}

// "WxH" with both sides in a sane range; false leaves the outputs alone.
bool ParseSize(const char* text, int* w, int* h) {
  int a = 0, b = 0;
  char tail = 0;
  // The extra %c catches trailing text: "1280x720" converts two fields and passes, "1280x720p"
  // converts three and is refused.
  if (!text || std::sscanf(text, "%dx%d%c", &a, &b, &tail) != 2) return false;
  if (a < 320 || b < 240 || a > 16384 || b > 16384) return false;
  *w = a;
  *h = b;
  return true;
}

bool ParseMode(const char* text, Mode* out) {
  if (!text) return false;
  if (!std::strcmp(text, "x11")) return *out = Mode::X11, true;
  if (!std::strcmp(text, "screen") || !std::strcmp(text, "sdl")) return *out = Mode::Screen, true;
  if (!std::strcmp(text, "headless")) return *out = Mode::Headless, true;
  return false;
}

}  // namespace

void Log(const char* format, ...) {
  // Longer messages are cut to 511 characters, still terminated.
  char buf[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  std::string line = std::string("display: ") + buf + "\n";
  std::fputs(line.c_str(), stderr);
  OutputDebugStringA(line.c_str());
}

Options ParseOptions(int argc, char** argv) {
  Options o;
  const char* modeArg = nullptr;
  const char* screenArg = nullptr;
  // A repeated option overrides the earlier one, as the loop keeps the last match.
  for (int i = 1; i < argc && argv && argv[i]; ++i) {
    if (!std::strncmp(argv[i], "--display=", 10)) modeArg = argv[i] + 10;
    if (!std::strncmp(argv[i], "--screen=", 9)) screenArg = argv[i] + 9;
  }
  // An unknown mode on the command line falls through to the environment, and then to the desktop
  // found. With both DISPLAY and WAYLAND_DISPLAY set, X11 is chosen.
  if (!ParseMode(modeArg, &o.mode) && !ParseMode(Env("TALVENOR_DISPLAY"), &o.mode))
    o.mode = Env("DISPLAY") ? Mode::X11 : Env("WAYLAND_DISPLAY") ? Mode::Screen : Mode::Headless;
  // ParseSize writes only on success, so when both sources fail the sizes Options started with
  // remain.
  if (!ParseSize(screenArg, &o.screenWidth, &o.screenHeight))
    ParseSize(Env("TALVENOR_SCREEN"), &o.screenWidth, &o.screenHeight);
  if (const char* a = Env("TALVENOR_AUTOMATION")) o.automation = a;
  const char* t = Env("TALVENOR_TEST_MODE");
  o.testMode = t && !std::strcmp(t, "1");
  return o;
}

Mode StartFromArgs(int argc, char** argv) { return Start(ParseOptions(argc, argv)); }

Mode Start(const Options& options) {
  std::lock_guard<std::mutex> lk(g_startMutex);
  // Under test, time is the test's and nothing outside the program is started.
  if (options.testMode) {
    // Done before a backend or the endpoint starts, so their threads begin with the test's clock
    // already in force.
    winbase::Clock::UseVirtual(true);
    winbase::SetLaunchRecordOnly(true);
  }
  g_mode = Mode::Headless;
  // A failed X11 start goes on to try the SDL window, since the next branch excludes only
  // Headless; g_mode records what really opened, not what was asked.
  if (options.mode == Mode::X11 && StartX11Backend())
    g_mode = Mode::X11;
  else if (options.mode != Mode::Headless &&
           StartBackend(options.screenWidth, options.screenHeight))
    g_mode = Mode::Screen;
  else if (options.screenWidth > 0)  // headless keeps the whole pinned screen as work area
    ConfigureMonitors({{RECT{0, 0, options.screenWidth, options.screenHeight},
                        RECT{0, 0, options.screenWidth, options.screenHeight}}});
  if (options.mode != Mode::Headless && g_mode == Mode::Headless)
    Log("no desktop window could be opened: running headless%s",
        options.automation.empty() ? " (TALVENOR_AUTOMATION names no endpoint to drive it)" : "");
  // The endpoint's failure does not change the result: it logs its own reason and the display
  // stays up.
  if (!options.automation.empty()) StartEndpoint(options.automation, options.testMode);
  return g_mode;
}

void Stop() {
  std::lock_guard<std::mutex> lk(g_startMutex);
  // The endpoint goes first: its thread is joined here, so no client request is handled while the
  // backends shut down.
  StopEndpoint();
  StopX11Backend();
  StopBackend();
  g_mode = Mode::Headless;
}

Mode CurrentMode() {
  std::lock_guard<std::mutex> lk(g_startMutex);
  return g_mode;
}

}  // namespace winui::display
