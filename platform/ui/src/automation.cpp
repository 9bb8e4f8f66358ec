// What a driver outside the windows reads and waits on: pictures of the
// screen and of windows, the screen's change count with the area changed,
// and timers run on request.
#include <stb/stb_image_write.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>

#include "wm_internal.h"

namespace winui {
namespace {

// BGRA premultiplied words to straight RGBA bytes.
RgbaImage ToRgba(const uint32_t* px, int w, int h, int stridePx, bool opaque) {
  RgbaImage img;
  img.width = std::max(w, 0);
  img.height = std::max(h, 0);
  img.rgba.resize(static_cast<size_t>(img.width) * img.height * 4);
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x) {
      // Rows may be longer in memory than w, so the step from row to row is stridePx.
      uint32_t p = px[static_cast<size_t>(y) * stridePx + x];
      // An opaque picture ignores the stored alpha and keeps its colours as they are.
      uint32_t a = opaque ? 255 : p >> 24;
      uint32_t r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
      // With alpha 128 a stored 64 becomes (64 * 255 + 64) / 128 = 128. Alpha 0 is left out
      // because it would divide by zero; the cap holds colours that exceed their alpha.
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

// count moves with each report, while area and whole gather what changed until
// TakeScreenChangedRect empties them.
struct ScreenChanges {
  std::mutex m;
  std::condition_variable cv;
  uint64_t count = 0;
  RECT area{};  // empty: none known
  bool whole = false;
};

ScreenChanges& Changes() {
  // Never destroyed: painting threads may still report while the process exits.
  static auto* c = new ScreenChanges();
  return *c;
}

// Each waiting thread remembers the count it last saw. It starts at 0, so a thread's first wait
// returns at once if anything has been reported before.
thread_local uint64_t t_seenChanges = 0;

}  // namespace

// A null rectangle stands for the whole screen. With countOnly, waiters wake but no area is added.
void MarkScreenChanged(const RECT* screen, bool countOnly) {
  auto& c = Changes();
  {
    std::lock_guard<std::mutex> lk(c.m);
    ++c.count;
    if (!countOnly) {
      RecordScreenDamage(screen);
      if (!screen)
        c.whole = true;
      else if (!IsRectEmpty(screen))
        UnionRect(&c.area, &c.area, screen);
    }
  }
  c.cv.notify_all();
}

uint64_t ScreenChangeCount() {
  auto& c = Changes();
  std::lock_guard<std::mutex> lk(c.m);
  return c.count;
}

// Compares counts, so a change between two waits is not lost. A negative timeout only checks.
bool WaitScreenChange(int timeoutMs) {
  auto& c = Changes();
  std::unique_lock<std::mutex> lk(c.m);
  bool moved = c.cv.wait_for(lk, std::chrono::milliseconds(std::max(timeoutMs, 0)),
                             [&] { return c.count != t_seenChanges; });
  t_seenChanges = c.count;
  return moved;
}

// The monitor lock is released before the change lock is taken, so the two are not held together
// here.
bool TakeScreenChangedRect(RECT* out) {
  if (!out) return false;
  RECT screen{};
  {
    auto lk = LockWm();
    for (auto& m : WM().monitors) UnionRect(&screen, &screen, &m.monitor);
  }
  auto& c = Changes();
  std::lock_guard<std::mutex> lk(c.m);
  // Read and emptied under one lock, so a change reported meanwhile goes into the next call. Areas
  // off the monitors are cut away.
  RECT r = c.whole ? screen : c.area;
  c.whole = false;
  c.area = RECT{};
  if (!IntersectRect(out, &r, &screen)) {
    *out = RECT{};
    return false;
  }
  return true;
}

RgbaImage SnapshotScreen() {
  ScreenImage s;
  ComposeScreen(&s);
  return ToRgba(s.pixels.data(), s.width, s.height, s.width, true);
}

RgbaImage SnapshotWindow(HWND hwnd) {
  auto lk = LockWm();
  Window* w = W(hwnd);
  if (!w) return RgbaImage{};
  Window* top = W(TopLevelOf(hwnd));
  RECT wr = WindowRectOnScreen(w);
  // A child has its pixels in its top-level window's backing: a child at (110, 130) in a window at
  // (100, 100) starts at column 10, row 30.
  int ox = wr.left - top->rect.left, oy = wr.top - top->rect.top;
  int cw = std::min<int>(wr.right - wr.left, top->backing.width - ox);
  int ch = std::min<int>(wr.bottom - wr.top, top->backing.height - oy);
  if (ox < 0 || oy < 0 || cw <= 0 || ch <= 0) return RgbaImage{};
  // Only layered windows with per-pixel alpha keep their transparency in the picture.
  bool layered = (top->exStyle & WS_EX_LAYERED) && top->ulw && top->ulwPerPixel;
  return ToRgba(BackingPixels(top) + static_cast<size_t>(oy) * top->backing.width + ox, cw,
                ch, top->backing.width, !layered);
}

// Gives an empty vector for an empty image or one with too few bytes for its size.
std::vector<uint8_t> EncodePng(const RgbaImage& image) {
  std::vector<uint8_t> out;
  if (image.width <= 0 || image.height <= 0 ||
      image.rgba.size() < static_cast<size_t>(image.width) * image.height * 4)
    return out;
  stbi_write_png_to_func(
      [](void* ctx, void* data, int size) {
        auto* o = static_cast<std::vector<uint8_t>*>(ctx);
        auto* p = static_cast<const uint8_t*>(data);
        // Appends, so output arriving in several pieces would still join up in order.
        o->insert(o->end(), p, p + size);
      },
      &out, image.width, image.height, 4, image.rgba.data(), image.width * 4);
  return out;
}

}  // namespace winui
