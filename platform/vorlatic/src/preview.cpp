#include "preview.h"

#include <algorithm>
#include <cstring>

#include "wingdi.h"
#include "winuser.h"

namespace vorlatic {

Preview& Preview::Instance() {
  // Never destroyed: the engine may still clear it while statics end at exit.
  static Preview* preview = new Preview;
  return *preview;
}

void Preview::SetTargets(const std::vector<HWND>& windows) {
  // The window layer's own lock is never taken under ours: it may call a
  // window's procedure, which takes ours.
  std::vector<Target> released;
  std::vector<HWND> added;
  {
    std::lock_guard<std::mutex> lk(mu_);
    for (auto it = targets_.begin(); it != targets_.end();) {
      if (std::find(windows.begin(), windows.end(), it->hwnd) == windows.end()) {
        released.push_back(*it);
        it = targets_.erase(it);
      } else {
        ++it;
      }
    }
    for (HWND w : windows) {
      bool known = std::any_of(targets_.begin(), targets_.end(),
                               [&](const Target& t) { return t.hwnd == w; });
      if (w && !known && std::find(added.begin(), added.end(), w) == added.end())
        added.push_back(w);
    }
  }
  for (HWND w : added) {
    if (!IsWindow(w)) continue;
    auto original = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(w, GWLP_WNDPROC));
    if (!original) continue;
    {
      std::lock_guard<std::mutex> lk(mu_);
      targets_.push_back(Target{w, original});
    }
    SetWindowLongPtrW(w, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Preview::Proc));
  }
  for (Target& t : released) Release(t);
  Invalidate();
  Wake();
}

void Preview::SetWaker(std::function<void()> waker) {
  std::lock_guard<std::mutex> lk(mu_);
  waker_ = std::move(waker);
}

void Preview::Wake() {
  std::function<void()> waker;
  {
    std::lock_guard<std::mutex> lk(mu_);
    waker = waker_;
  }
  if (waker) waker();
}

void Preview::Release(Target& target) {
  // Only when nobody subclassed the window after us: else its proc chain would break.
  if (IsWindow(target.hwnd) &&
      reinterpret_cast<WNDPROC>(GetWindowLongPtrW(target.hwnd, GWLP_WNDPROC)) == &Preview::Proc) {
    SetWindowLongPtrW(target.hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(target.original));
  }
  if (IsWindow(target.hwnd)) InvalidateRect(target.hwnd, nullptr, TRUE);
}

namespace {
// The client area of `hwnd` when any of it shows on a monitor: the window
// and its top-level window shown and not minimised, and its rectangle, cut
// to the top-level one's, on the screen.
bool ShownClient(HWND hwnd, RECT* client) {
  if (!IsWindowVisible(hwnd)) return false;
  HWND top = GetAncestor(hwnd, GA_ROOT);
  if (top && IsIconic(top)) return false;
  RECT own, outer, shown;
  if (!GetWindowRect(hwnd, &own)) return false;
  if (top && top != hwnd && GetWindowRect(top, &outer)) {
    if (!IntersectRect(&shown, &own, &outer)) return false;
  } else {
    shown = own;
  }
  if (!MonitorFromRect(&shown, MONITOR_DEFAULTTONULL)) return false;
  return GetClientRect(hwnd, client) && client->right > 0 && client->bottom > 0;
}
}  // namespace

bool Preview::WantsFrame(int* width, int* height) {
  std::vector<HWND> windows;
  {
    std::lock_guard<std::mutex> lk(mu_);
    if (targets_.empty() || paintPending_) return false;
    for (const Target& t : targets_) windows.push_back(t.hwnd);
  }
  // The window layer is asked without our lock held.
  int w = 0, h = 0;
  for (HWND hwnd : windows) {
    RECT client;
    if (!ShownClient(hwnd, &client)) continue;
    w = std::max<int>(w, client.right);
    h = std::max<int>(h, client.bottom);
  }
  if (w <= 0 || h <= 0) return false;
  *width = w;
  *height = h;
  return true;
}

void Preview::Offer(const uint8_t* bgra, int width, int height, int stride) {
  auto frame = std::make_shared<Frame>();
  frame->width = width;
  frame->height = height;
  frame->pixels.resize(static_cast<size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y)
    std::memcpy(&frame->pixels[static_cast<size_t>(y) * width * 4],
                bgra + static_cast<ptrdiff_t>(y) * stride, static_cast<size_t>(width) * 4);
  {
    std::lock_guard<std::mutex> lk(mu_);
    frame_ = std::move(frame);
  }
  Invalidate();
}

void Preview::Clear() {
  {
    std::lock_guard<std::mutex> lk(mu_);
    if (!frame_) return;
    frame_.reset();
  }
  Invalidate();
}

void Preview::Invalidate() {
  std::vector<HWND> windows;
  {
    // The next frame waits until a window painted this one: no more repaints
    // are asked for than the windows make.
    std::lock_guard<std::mutex> lk(mu_);
    paintPending_ = !targets_.empty();
    for (const Target& t : targets_) windows.push_back(t.hwnd);
  }
  for (HWND w : windows) InvalidateRect(w, nullptr, FALSE);
}

LRESULT Preview::Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  Preview& self = Instance();
  WNDPROC original = nullptr;
  std::shared_ptr<const Frame> frame;
  {
    std::lock_guard<std::mutex> lk(self.mu_);
    auto it = std::find_if(self.targets_.begin(), self.targets_.end(),
                           [&](const Target& t) { return t.hwnd == hwnd; });
    if (it != self.targets_.end()) {
      original = it->original;
      frame = self.frame_;
      if (msg == WM_NCDESTROY) self.targets_.erase(it);
    }
  }
  if (!original) return DefWindowProcW(hwnd, msg, wp, lp);
  if (msg == WM_NCDESTROY)
    SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(original));
  if (msg == WM_PAINT && frame) {
    self.Paint(hwnd, frame);
    {
      std::lock_guard<std::mutex> lk(self.mu_);
      self.paintPending_ = false;
    }
    self.Wake();
    return 0;
  }
  if (msg == WM_PAINT) {
    {
      std::lock_guard<std::mutex> lk(self.mu_);
      self.paintPending_ = false;
    }
    self.Wake();
  }
  if (msg == WM_ERASEBKGND && frame) return 1;  // the frame covers it all
  return CallWindowProcW(original, hwnd, msg, wp, lp);
}

void Preview::Paint(HWND hwnd, const std::shared_ptr<const Frame>& frame) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  RECT client;
  GetClientRect(hwnd, &client);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = frame->width;
  info.bmiHeader.biHeight = -frame->height;  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP dib = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (dib && bits) {
    std::memcpy(bits, frame->pixels.data(), frame->pixels.size());
    HDC memory = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(memory, dib);
    // The frame was made at the window's size: a plain copy. A second
    // window of another size stretches it.
    SetStretchBltMode(dc, HALFTONE);
    StretchBlt(dc, 0, 0, client.right - client.left, client.bottom - client.top, memory, 0, 0,
               frame->width, frame->height, SRCCOPY);
    SelectObject(memory, old);
    DeleteDC(memory);
  }
  if (dib) DeleteObject(dib);
  EndPaint(hwnd, &ps);
}

}  // namespace vorlatic
