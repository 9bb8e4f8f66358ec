#pragma once
// Test harness of the window layer: a virtual clock and screen, a pump that
// runs until idle, hooks for modal loops, input injection, snapshots and a
// message spy. Headless: nothing is shown.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "gdi_testing.h"
#include "winui/layer.h"
#include "winuser.h"

namespace test {

struct InitOptions {
  bool virtualClock = true;
  SIZE screen{1920, 1080};
  RECT workArea{0, 0, 1920, 1040};
  // Text measures: zero sizes use the real fonts; otherwise every glyph is a
  // box of these fixed metrics, so tests can assert on text positions.
  winui::gdi::FixedFont fixedFont{};
};

// Resets the desktop: destroys this thread's windows, clears input state and
// configures the clock and the screen.
WINUI_API void Init(const InitOptions& options = {});
// Moves the virtual clock forward, then runs until idle.
WINUI_API void Advance(uint64_t ms);
// Dispatches everything that is ready on this thread (with the framework's
// pre-translate walk). Returns the number of messages handled.
WINUI_API int RunUntilIdle();
// Pumps until pred() holds or `realMs` of real time pass; for waits on other
// threads. Returns pred().
WINUI_API bool PumpUntil(const std::function<bool()>& pred, int realMs = 5000);
// Queues fn to run the next time a modal loop (dialog, move loop, menu) on
// any thread has nothing to do. Hooks run in order, one per idle moment.
WINUI_API void WhenIdle(std::function<void()> fn);
WINUI_API size_t PendingIdleHooks();

// Input. Screen coordinates unless a window is given (then client coordinates).
// Nothing is dispatched until the thread pumps (RunUntilIdle or a modal loop).
WINUI_API POINT ScreenPoint(HWND hwnd, POINT client);
WINUI_API void MoveTo(POINT screen);
WINUI_API void MoveTo(HWND hwnd, POINT client);
WINUI_API void Press(winui::MouseButton b = winui::MouseButton::Left);
WINUI_API void Release(winui::MouseButton b = winui::MouseButton::Left);
WINUI_API void Click(POINT screen, winui::MouseButton b = winui::MouseButton::Left);
WINUI_API void Click(HWND hwnd, POINT client, winui::MouseButton b = winui::MouseButton::Left);
WINUI_API void DoubleClick(POINT screen);
WINUI_API void Wheel(int delta);
enum Mods : unsigned { kNone = 0, kShift = 1, kCtrl = 2, kAlt = 4 };
WINUI_API void KeyDown(UINT vk, unsigned mods = kNone);
WINUI_API void KeyUp(UINT vk, unsigned mods = kNone);
WINUI_API void Key(UINT vk, unsigned mods = kNone);  // down and up
WINUI_API void Type(const std::wstring& text);
WINUI_API void CloseRequest(HWND hwnd);  // Alt+F4 on the window

// RGBA images (straight alpha, top-down).
struct WINUI_API Image {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;
  // 0xAARRGGBB of a pixel; 0 outside.
  uint32_t Pixel(int x, int y) const;
  bool SavePng(const std::string& path) const;
};
WINUI_API Image SnapshotScreen();
WINUI_API Image Snapshot(HWND hwnd);
// Reads a PNG written by SavePng (or any 8-bit RGBA/RGB PNG of stb's reader).
WINUI_API bool LoadPng(const std::string& path, Image* out);
// Fills a window's part of its backing store with one colour (0xAARRGGBB,
// premultiplied), standing in for painting.
WINUI_API void Fill(HWND hwnd, uint32_t argb, const RECT* windowRect = nullptr);

WINUI_API HCURSOR CurrentCursor();

// Records the messages a window receives (sent or dispatched), optionally only
// the listed ones.
class WINUI_API Spy {
 public:
  explicit Spy(HWND hwnd, std::vector<UINT> only = {});
  ~Spy();
  Spy(const Spy&) = delete;
  Spy& operator=(const Spy&) = delete;
  std::vector<MSG> Messages() const;
  std::vector<UINT> Ids() const;
  size_t Count(UINT msg) const;
  void Clear();

 private:
  struct State;
  State* state_;
  int id_;
};

}  // namespace test
