// The harness reaches the layer through its exported entries only, plus the
// test seam for the drawing layer's switches; its own PNG reader is private
// to it, and it writes PNGs with the layer's writer (the snapshots' own).
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb/stb_image.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <mutex>
#include <thread>

#include "test_seam.h"
#include "winbase/clock.h"
#include "winbase/process.h"
#include "wingdi.h"
#include "winui/test.h"

namespace {
// Drives the window layer from a test: input is injected into the layer, the thread's messages are
// pumped until none are left, and the outcome is read back through snapshots, the cursor or a
// message spy. Idle hooks wait in one queue shared by all threads, and the modal idle handler that
// Init installs takes them out one at a time. Switches of the drawing layer go through the seam
// pointer below, which must be set before Init, since Init sets the font metrics through it.
const winui::TestSeam* g_seam = nullptr;
}  // namespace

// Keeps the pointer, not a copy, so the seam object must live as long as tests use it.
extern "C" __attribute__((visibility("default"))) void WinuiAttachTestSeam(
    const winui::TestSeam* seam) {
  g_seam = seam;
}

namespace test {
namespace {

std::mutex& HooksMutex() {
  static std::mutex m;
  return m;
}
// The queue is never destroyed, so a call made during static destruction still finds it. Callers
// hold HooksMutex().
std::deque<std::function<void()>>& Hooks() {
  static auto* h = new std::deque<std::function<void()>>();
  return *h;
}

// Returns whether a hook ran. The hook is moved out and called after the lock is released, because
// it may itself call WhenIdle or enter another modal loop that comes back here; the mutex is not
// recursive.
bool RunOneHook() {
  std::function<void()> fn;
  {
    std::lock_guard<std::mutex> lk(HooksMutex());
    if (Hooks().empty()) return false;
    fn = std::move(Hooks().front());
    Hooks().pop_front();
  }
  fn();
  return true;
}

// Each set bit sends one key event: kShift | kAlt (5) sends VK_SHIFT, then VK_MENU.
void SetMods(unsigned mods, bool down) {
  if (mods & kShift) winui::InjectKey(VK_SHIFT, down);
  if (mods & kCtrl) winui::InjectKey(VK_CONTROL, down);
  if (mods & kAlt) winui::InjectKey(VK_MENU, down);
}

}  // namespace

const winui::TestSeam& Seam() {
  // Handed over when the layer was loaded; missing only if the binary does
  // not link the layer it tests.
  if (!g_seam) std::abort();
  return *g_seam;
}

void Init(const InitOptions& options) {
  // Windows left by an earlier test of this thread go first.
  std::vector<HWND> mine;
  // The windows are gathered first and destroyed afterwards, so the enumeration does not walk a
  // list that is changing. Other threads' windows are left out, since only the creating thread can
  // destroy a window.
  EnumWindows(
      [](HWND h, LPARAM lp) -> BOOL {
        if (GetWindowThreadProcessId(h, nullptr) == GetCurrentThreadId())
          reinterpret_cast<std::vector<HWND>*>(lp)->push_back(h);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&mine));
  for (HWND h : mine) DestroyWindow(h);
  {
    std::lock_guard<std::mutex> lk(HooksMutex());
    Hooks().clear();
  }
  winbase::Clock::UseVirtual(options.virtualClock);
  // One monitor at the origin; the default sizes leave 1080 - 1040 = 40 pixels below the work
  // area.
  winui::ConfigureMonitors({{RECT{0, 0, options.screen.cx, options.screen.cy}, options.workArea}});
  winui::ResetInputState();
  UseFixedFont(options.fixedFont);
  winui::SetModalIdleHandler([] { return RunOneHook(); });
  MSG m;
  // Leftover messages, including a WM_QUIT, are removed without dispatch, so the test's first pump
  // does not handle them.
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
  }
}

int RunUntilIdle() {
  int n = 0;
  MSG m;
  // Bounded so a window that never validates cannot hang a test.
  while (n < 100000 && PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    ++n;
    // A quit message counts as handled but does not end the pump; messages behind it are still
    // dispatched.
    if (m.message == WM_QUIT) continue;
    winui::PumpMessage(&m);
  }
  return n;
}

// The clock moves by the whole span before the pump starts: Advance(500) is one step, not five of
// 100 with a pump after each.
void Advance(uint64_t ms) {
  winbase::Clock::Advance(ms);
  RunUntilIdle();
}

// The limit runs on the steady clock, so the virtual clock has no effect on it. A condition that
// already holds returns without pumping.
bool PumpUntil(const std::function<bool()>& pred, int realMs) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(realMs);
  while (!pred()) {
    // Asked once more, as another thread may have made the condition true since the loop's check.
    if (std::chrono::steady_clock::now() > end) return pred();
    // Sleeps only when nothing was handled, so a busy queue is drained without delay.
    if (RunUntilIdle() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

void WhenIdle(std::function<void()> fn) {
  std::lock_guard<std::mutex> lk(HooksMutex());
  Hooks().push_back(std::move(fn));
}

size_t PendingIdleHooks() {
  std::lock_guard<std::mutex> lk(HooksMutex());
  return Hooks().size();
}

POINT ScreenPoint(HWND hwnd, POINT client) {
  ClientToScreen(hwnd, &client);
  return client;
}

void MoveTo(POINT screen) { winui::InjectMouseMove(screen); }
void MoveTo(HWND hwnd, POINT client) { MoveTo(ScreenPoint(hwnd, client)); }
void Press(winui::MouseButton b) { winui::InjectMouseButton(b, true); }
void Release(winui::MouseButton b) { winui::InjectMouseButton(b, false); }

void Click(POINT screen, winui::MouseButton b) {
  MoveTo(screen);
  Press(b);
  Release(b);
}

void Click(HWND hwnd, POINT client, winui::MouseButton b) { Click(ScreenPoint(hwnd, client), b); }

// No time is added between the two clicks, so under the virtual clock the harness itself puts no
// gap between them.
void DoubleClick(POINT screen) {
  Click(screen);
  Click(screen);
}

void Wheel(int delta) { winui::InjectMouseWheel(delta); }

void KeyDown(UINT vk, unsigned mods) {
  SetMods(mods, true);
  winui::InjectKey(vk, true);
}

// Releases in the reverse order of KeyDown, so the modifiers are held for the whole stroke:
// Key(VK_F4, kAlt) sends Alt down, F4 down, F4 up, Alt up.
void KeyUp(UINT vk, unsigned mods) {
  winui::InjectKey(vk, false);
  SetMods(mods, false);
}

void Key(UINT vk, unsigned mods) {
  KeyDown(vk, mods);
  KeyUp(vk, mods);
}

void Type(const std::wstring& text) {
  for (wchar_t c : text) winui::InjectChar(c);
}

void CloseRequest(HWND hwnd) {
  // Injected keys name no window, so the target has to be active first.
  SetActiveWindow(hwnd);
  Key(VK_F4, kAlt);
}

uint32_t Image::Pixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= width || y >= height) return 0;
  // Four bytes a pixel, rows without padding: in an image 10 wide, pixel (3, 2) starts at (2 * 10
  // + 3) * 4 = 92. Widening y first keeps the product out of int range limits.
  const uint8_t* p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
  // Bytes 11 22 33 FF (hex) give 0xFF112233. Alpha is widened before the shift because 255 << 24
  // does not fit an int.
  return (static_cast<uint32_t>(p[3]) << 24) | (p[0] << 16) | (p[1] << 8) | p[2];
}

bool Image::SavePng(const std::string& path) const {
  const std::vector<uint8_t> png = winui::EncodePng(*this);
  if (png.empty()) return false;
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  return static_cast<bool>(out);
}

bool LoadPng(const std::string& path, Image* out) {
  int w, h, n;
  // The 4 asks for RGBA whatever the file holds; n receives the file's own channel count and is
  // not used. On failure *out stays unchanged.
  unsigned char* data = stbi_load(path.c_str(), &w, &h, &n, 4);
  if (!data) return false;
  out->width = w;
  out->height = h;
  out->rgba.assign(data, data + static_cast<size_t>(w) * h * 4);
  stbi_image_free(data);
  return true;
}

Image SnapshotScreen() { return Image(winui::SnapshotScreen()); }

Image Snapshot(HWND hwnd) { return Image(winui::SnapshotWindow(hwnd)); }

void Fill(HWND hwnd, uint32_t argb, const RECT* windowRect) {
  RECT wr;
  if (!GetWindowRect(hwnd, &wr)) return;
  // Window DC coordinates start at the window's own corner, frame included: a window from (100,
  // 50) to (300, 200) is filled as 0, 0, 200, 150.
  RECT r = windowRect ? *windowRect : RECT{0, 0, wr.right - wr.left, wr.bottom - wr.top};
  HDC dc = GetWindowDC(hwnd);
  if (!dc) return;
  HBRUSH b = CreateSolidBrush(RGB((argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF));
  FillRect(dc, &r, b);
  // Freed here so that a Fill does not raise GdiObjectCount().
  DeleteObject(b);
  ReleaseDC(hwnd, dc);
}

HCURSOR CurrentCursor() { return GetCursor(); }

struct Spy::State {
  mutable std::mutex m;
  std::vector<MSG> msgs;
  std::vector<UINT> only;
};

Spy::Spy(HWND hwnd, std::vector<UINT> only) : state_(new State) {
  // The filter is in place before the observer is registered, as messages may arrive from then on.
  state_->only = std::move(only);
  State* s = state_;
  id_ = winui::AddMessageObserver(hwnd, [s](HWND h, UINT m, WPARAM wp, LPARAM lp) {
    std::lock_guard<std::mutex> lk(s->m);
    if (!s->only.empty() && std::find(s->only.begin(), s->only.end(), m) == s->only.end()) return;
    // The time is that of the recording, and the point is left at zero, so neither can be compared
    // with the message's own.
    s->msgs.push_back(MSG{h, m, wp, lp, GetTickCount(), POINT{}});
  });
}

Spy::~Spy() {
  // The observer holds a raw pointer to the state, so it has to be removed before the state is
  // deleted.
  winui::RemoveMessageObserver(id_);
  delete state_;
}

// Returns a copy, so a test can walk it while further messages are being recorded.
std::vector<MSG> Spy::Messages() const {
  std::lock_guard<std::mutex> lk(state_->m);
  return state_->msgs;
}

std::vector<UINT> Spy::Ids() const {
  std::vector<UINT> ids;
  for (auto& m : Messages()) ids.push_back(m.message);
  return ids;
}

size_t Spy::Count(UINT msg) const {
  auto ids = Ids();
  return static_cast<size_t>(std::count(ids.begin(), ids.end(), msg));
}

void Spy::Clear() {
  std::lock_guard<std::mutex> lk(state_->m);
  state_->msgs.clear();
}

size_t GdiObjectCount() { return Seam().objectCount(); }

void UseFixedFont(const FixedFont& f) { Seam().useFixedFont({f.narrow, f.wide, f.height}); }

void FailDibSections(int count) { Seam().failDibSections(count); }

}  // namespace test

namespace winui {

void InjectDeviceChange(UINT event, const GUID& cls, const std::wstring& path) {
  test::Seam().deviceChange(event, cls, path);
}

}  // namespace winui
