/*
 * Drives the window layer from a test by injecting input, pumping messages by hand and copying
 * pixels out for inspection. Init comes first: it destroys the thread's old windows, sets clock,
 * screen and font, and installs the handler that runs idle hooks. The input functions only inject,
 * so a test then calls RunUntilIdle, Advance or PumpUntil before it looks at the result. The hook
 * queue is shared by all threads under one mutex.
 */
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <thread>

#include "winbase/clock.h"
#include "winui/test.h"
#include "wm_internal.h"

namespace test {
namespace {

std::mutex& HooksMutex() {
  static std::mutex m;
  return m;
}
// Allocated once and never freed, so no destructor takes it away at exit. Callers hold HooksMutex.
std::deque<std::function<void()>>& Hooks() {
  static auto* h = new std::deque<std::function<void()>>();
  return *h;
}

// Takes the oldest hook off the queue under the lock but calls it after release, so a hook may
// call WhenIdle itself without deadlocking.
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

void SetMods(unsigned mods, bool down) {
  if (mods & kShift) winui::InjectKey(VK_SHIFT, down);
  if (mods & kCtrl) winui::InjectKey(VK_CONTROL, down);
  if (mods & kAlt) winui::InjectKey(VK_MENU, down);
}

// Turns premultiplied 0xAARRGGBB pixels into straight RGBA bytes; `stridePx` counts pixels, not
// bytes. For 0x80400000, alpha is 128 and red 64, giving (64 * 255 + 64) / 128 = 128. Alpha 0
// skips the division, and the cap at 255 covers a channel larger than its alpha.
Image ToImage(const uint32_t* px, int w, int h, int stridePx, bool opaque) {
  Image img;
  img.width = std::max(w, 0);
  img.height = std::max(h, 0);
  img.rgba.resize(static_cast<size_t>(img.width) * img.height * 4);
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x) {
      uint32_t p = px[static_cast<size_t>(y) * stridePx + x];
      uint32_t a = opaque ? 255 : p >> 24;
      uint32_t r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
      if (a && a < 255) {  // back to straight alpha
        r = std::min<uint32_t>(255, (r * 255 + a / 2) / a);
        g = std::min<uint32_t>(255, (g * 255 + a / 2) / a);
        b = std::min<uint32_t>(255, (b * 255 + a / 2) / a);
      }
      uint8_t* o = &img.rgba[(static_cast<size_t>(y) * img.width + x) * 4];
      o[0] = static_cast<uint8_t>(r);
      o[1] = static_cast<uint8_t>(g);
      o[2] = static_cast<uint8_t>(b);
      o[3] = static_cast<uint8_t>(a);
    }
  return img;
}

}  // namespace

void Init(const InitOptions& options) {
  // Windows left by an earlier test of this thread go first.
  std::vector<HWND> mine;
  {
    auto lk = winui::LockWm();
    auto self = winui::CurrentQueue();
    for (HWND t : winui::WM().topLevels)
      if (winui::Window* w = winui::W(t); w && w->queue == self) mine.push_back(t);
  }
  // Done from a copied list after the lock is released, because DestroyWindow calls window
  // procedures and changes the set of windows.
  for (HWND h : mine) DestroyWindow(h);
  {
    std::lock_guard<std::mutex> lk(HooksMutex());
    Hooks().clear();
  }
  winbase::Clock::UseVirtual(options.virtualClock);
  winui::ConfigureMonitors({{RECT{0, 0, options.screen.cx, options.screen.cy}, options.workArea}});
  winui::ResetInputState();
  winui::gdi::UseFixedFont(options.fixedFont);
  winui::SetModalIdleHandler([] { return RunOneHook(); });
  // Leftover messages, WM_QUIT included, are thrown away undispatched so they cannot reach the
  // next test.
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
  }
}

// Returns how many messages were taken; WM_QUIT is counted but not dispatched, so it does not end
// the run.
int RunUntilIdle() {
  int n = 0;
  MSG m;
  // Bounded so a window that never validates cannot hang a test.
  while (n < 100000 && PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    ++n;
    if (m.message == WM_QUIT) continue;
    winui::PumpMessage(&m);
  }
  return n;
}

// The whole step is taken before pumping, so handlers run from here see the clock at its final
// time.
void Advance(uint64_t ms) {
  winbase::Clock::Advance(ms);
  RunUntilIdle();
}

// The limit is real time, whatever clock the layer uses, which suits work finished by other
// threads. The predicate is tested before any pumping and once more at the deadline; the thread
// sleeps only when no message was waiting.
bool PumpUntil(const std::function<bool()>& pred, int realMs) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(realMs);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return pred();
    if (RunUntilIdle() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Hooks run one per call of the modal idle handler, oldest first. Queue them after Init, which
// empties the queue.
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

void DoubleClick(POINT screen) {
  Click(screen);
  Click(screen);
}

void Wheel(int delta) { winui::InjectMouseWheel(delta); }

void KeyDown(UINT vk, unsigned mods) {
  SetMods(mods, true);
  winui::InjectKey(vk, true);
}

// The key goes up before its modifiers, so the layer still sees them held at the key-up.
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

// Activates the window first because Alt+F4 goes to the active one. The window can still refuse to
// close.
void CloseRequest(HWND hwnd) {
  SetActiveWindow(hwnd);
  Key(VK_F4, kAlt);
}

// Outside the image the result is 0, the same as a fully transparent black pixel.
uint32_t Image::Pixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= width || y >= height) return 0;
  const uint8_t* p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
  return (static_cast<uint32_t>(p[3]) << 24) | (p[0] << 16) | (p[1] << 8) | p[2];
}

bool Image::SavePng(const std::string& path) const {
  if (width <= 0 || height <= 0) return false;
  return stbi_write_png(path.c_str(), width, height, 4, rgba.data(), width * 4) != 0;
}

bool LoadPng(const std::string& path, Image* out) {
  int w, h, n;
  // The last argument asks for four channels whatever the file holds, so the buffer is w * h * 4
  // bytes and `n` goes unused.
  unsigned char* data = stbi_load(path.c_str(), &w, &h, &n, 4);
  if (!data) return false;
  out->width = w;
  out->height = h;
  out->rgba.assign(data, data + static_cast<size_t>(w) * h * 4);
  stbi_image_free(data);
  return true;
}

Image SnapshotScreen() {
  winui::ScreenImage s;
  winui::ComposeScreen(&s);
  return ToImage(s.pixels.data(), s.width, s.height, s.width, true);
}

// Cuts the window's rectangle out of its top-level's backing store. A window 180 wide at x 130, in
// a top-level at x 100 with a 200 wide backing, gives ox 30 and a width cut to 170. Sticking out
// to the left or top yields an empty image instead. Alpha is kept only for per-pixel layered
// windows.
Image Snapshot(HWND hwnd) {
  auto lk = winui::LockWm();
  winui::Window* w = winui::W(hwnd);
  if (!w) return Image{};
  winui::Window* top = winui::W(winui::TopLevelOf(hwnd));
  RECT wr = winui::WindowRectOnScreen(w);
  int ox = wr.left - top->rect.left, oy = wr.top - top->rect.top;
  int cw = std::min<int>(wr.right - wr.left, top->backing.width - ox);
  int ch = std::min<int>(wr.bottom - wr.top, top->backing.height - oy);
  if (ox < 0 || oy < 0 || cw <= 0 || ch <= 0) return Image{};
  bool layered = (top->exStyle & WS_EX_LAYERED) && top->ulw && top->ulwPerPixel;
  return ToImage(top->backing.pixels.data() + static_cast<size_t>(oy) * top->backing.width + ox, cw,
                 ch, top->backing.width, !layered);
}

void Fill(HWND hwnd, uint32_t argb, const RECT* windowRect) {
  winui::PixelBuffer pb;
  POINT o;
  if (!winui::GetBackingStore(hwnd, &pb, &o)) return;
  RECT wr;
  GetWindowRect(hwnd, &wr);
  RECT r = windowRect ? *windowRect : RECT{0, 0, wr.right - wr.left, wr.bottom - wr.top};
  // From window coordinates to buffer coordinates; the clip that follows keeps the loop from
  // writing outside the buffer.
  OffsetRect(&r, o.x, o.y);
  RECT all{0, 0, pb.width, pb.height};
  IntersectRect(&r, &r, &all);
  auto lk = winui::LockWm();
  for (int y = r.top; y < r.bottom; ++y) {
    // The stride is in bytes, so the row offset is added before the cast to pixels.
    auto* row = reinterpret_cast<uint32_t*>(pb.pixels + static_cast<size_t>(y) * pb.stride);
    std::fill(row + r.left, row + r.right, argb);
  }
}

HCURSOR CurrentCursor() { return GetCursor(); }

struct Spy::State {
  mutable std::mutex m;
  std::vector<MSG> msgs;
  // Empty means every message is recorded.
  std::vector<UINT> only;
};

Spy::Spy(HWND hwnd, std::vector<UINT> only) : state_(new State) {
  state_->only = std::move(only);
  State* s = state_;
  // The observer captures the state pointer rather than the Spy, and locks because messages may
  // arrive while a test reads.
  id_ = winui::AddMessageObserver(hwnd, [s](HWND h, UINT m, WPARAM wp, LPARAM lp) {
    std::lock_guard<std::mutex> lk(s->m);
    if (!s->only.empty() && std::find(s->only.begin(), s->only.end(), m) == s->only.end()) return;
    s->msgs.push_back(MSG{h, m, wp, lp, GetTickCount(), POINT{}});
  });
}

Spy::~Spy() {
  // Must precede the delete, since the observer still points at the state.
  winui::RemoveMessageObserver(id_);
  delete state_;
}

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

}  // namespace test
