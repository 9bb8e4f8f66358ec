#pragma once
// Test harness of the window layer: a virtual clock and screen, a pump that
// runs until idle, hooks for modal loops, input injection, snapshots and a
// message spy. Headless: nothing is shown. Test binaries only: the shipped
// library holds none of it.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "objbase.h"
#include "winui/automation.h"
#include "winui/layer.h"
#include "winui/resources.h"
#include "winuser.h"

namespace test {

// Fixed-metric text: every narrow character advances `narrow` pixels, every
// wide (CJK) one `wide`, lines are `height` pixels, whatever the font; glyphs
// are drawn as boxes, so measures are exact. Zero sizes use the real fonts.
struct FixedFont {
  int narrow = 0;
  int wide = 0;
  int height = 0;
};

struct InitOptions {
  bool virtualClock = true;
  SIZE screen{1920, 1080};
  RECT workArea{0, 0, 1920, 1040};
  // Text measures: zero sizes use the real fonts; otherwise every glyph is a
  // box of these fixed metrics, so tests can assert on text positions.
  FixedFont fixedFont{};
};

// Resets the desktop: destroys this thread's windows, clears input state and
// configures the clock and the screen.
void Init(const InitOptions& options = {});
// Moves the virtual clock forward, then runs until idle.
void Advance(uint64_t ms);
// Dispatches everything that is ready on this thread (with the framework's
// pre-translate walk). Returns the number of messages handled.
int RunUntilIdle();
// Pumps until pred() holds or `realMs` of real time pass; for waits on other
// threads. Returns pred().
bool PumpUntil(const std::function<bool()>& pred, int realMs = 5000);
// Queues fn to run the next time a modal loop (dialog, move loop, menu) on
// any thread has nothing to do. Hooks run in order, one per idle moment.
void WhenIdle(std::function<void()> fn);
size_t PendingIdleHooks();

// Input. Screen coordinates unless a window is given (then client coordinates).
// Nothing is dispatched until the thread pumps (RunUntilIdle or a modal loop).
POINT ScreenPoint(HWND hwnd, POINT client);
void MoveTo(POINT screen);
void MoveTo(HWND hwnd, POINT client);
void Press(winui::MouseButton b = winui::MouseButton::Left);
void Release(winui::MouseButton b = winui::MouseButton::Left);
void Click(POINT screen, winui::MouseButton b = winui::MouseButton::Left);
void Click(HWND hwnd, POINT client, winui::MouseButton b = winui::MouseButton::Left);
void DoubleClick(POINT screen);
void Wheel(int delta);
enum Mods : unsigned { kNone = 0, kShift = 1, kCtrl = 2, kAlt = 4 };
void KeyDown(UINT vk, unsigned mods = kNone);
void KeyUp(UINT vk, unsigned mods = kNone);
void Key(UINT vk, unsigned mods = kNone);  // down and up
void Type(const std::wstring& text);
void CloseRequest(HWND hwnd);  // Alt+F4 on the window

// RGBA images (straight alpha, top-down).
struct Image : winui::RgbaImage {
  Image() = default;
  Image(winui::RgbaImage img) : winui::RgbaImage(std::move(img)) {}
  Image(int w, int h, std::vector<uint8_t> px) : winui::RgbaImage{w, h, std::move(px)} {}
  // 0xAARRGGBB of a pixel; 0 outside.
  uint32_t Pixel(int x, int y) const;
  bool SavePng(const std::string& path) const;
};
Image SnapshotScreen();
Image Snapshot(HWND hwnd);
// Reads a PNG written by SavePng (or any 8-bit RGBA/RGB PNG of stb's reader).
bool LoadPng(const std::string& path, Image* out);
// Fills a window's part of its backing store with one opaque colour
// (0xFFRRGGBB; the alpha is not used), standing in for painting: drawn
// through a window DC as painting is, so that readers on other threads never
// meet it half done and the screen shows it as changed.
void Fill(HWND hwnd, uint32_t argb, const RECT* windowRect = nullptr);

HCURSOR CurrentCursor();

// Records the messages a window receives (sent or dispatched), optionally only
// the listed ones.
class Spy {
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

// Drawing objects alive now (pens, brushes, fonts, bitmaps, DCs; stock
// objects excluded): a paint cycle that frees what it made leaves it unchanged.
size_t GdiObjectCount();
// Fixed metrics now (Init sets them too).
void UseFixedFont(const FixedFont& f);
// The next `count` DIB sections cannot be made, as on a system out of bitmap
// memory.
void FailDibSections(int count);

}  // namespace test

namespace winui {
// A device notice as the udev monitor would give it (which is off in tests):
// DBT_DEVICEARRIVAL or DBT_DEVICEREMOVECOMPLETE of a device of class `cls`.
void InjectDeviceChange(UINT event, const GUID& cls, const std::wstring& path);
}  // namespace winui
