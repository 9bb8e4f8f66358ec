// Video frames presented to windows by a media engine: the latest frame of
// each window, painted over its client area after the window's own paint.
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "wingdi.h"
#include "winui/layer.h"
#include "wm_internal.h"

namespace winui {
namespace {

struct Held {
  std::shared_ptr<std::vector<uint8_t>> pixels;  // packed, stride = width * 4
  // The frame before, its buffer reused for the next once no paint holds it.
  std::shared_ptr<std::vector<uint8_t>> spare;
  int width = 0;
  int height = 0;
  // Set from the invalidation until a paint picks the frame up, so several frames arriving before
  // one paint invalidate the window once.
  bool paintPending = false;
};

std::mutex& FramesMutex() {
  static std::mutex m;
  return m;
}
std::map<HWND, Held>& Frames() {
  static auto* frames = new std::map<HWND, Held>();
  return *frames;
}

}  // namespace

// Null pixels, an empty size or too short a stride withdraw the window's frame. Otherwise the
// pixels are copied, outside the lock so a paint need not wait, and the caller's buffer is free
// again on return.
void PresentVideoFrame(HWND hwnd, const VideoFrame& frame) {
  if (!hwnd) return;
  bool invalidate = false;
  if (!frame.pixels || frame.width <= 0 || frame.height <= 0 || frame.stride < frame.width * 4) {
    std::lock_guard<std::mutex> lk(FramesMutex());
    invalidate = Frames().erase(hwnd) > 0;
  } else {
    if (!IsWindow(hwnd)) return;
    const size_t bytes = size_t(frame.width) * frame.height * 4;
    std::shared_ptr<std::vector<uint8_t>> px;
    {
      std::lock_guard<std::mutex> lk(FramesMutex());
      // A use count of 1 proves no paint still reads the spare, so it may be overwritten. A
      // missing spare counts 0 and one of another size does not fit; both lead to a new buffer.
      auto it = Frames().find(hwnd);
      if (it != Frames().end() && it->second.spare.use_count() == 1 &&
          it->second.spare->size() == bytes)
        px = std::move(it->second.spare);
    }
    if (!px) px = std::make_shared<std::vector<uint8_t>>(bytes);
    // Row by row to drop padding: at width 100 and stride 416, each row copies 400 bytes and skips
    // 16.
    for (int y = 0; y < frame.height; ++y)
      std::copy_n(frame.pixels + size_t(y) * frame.stride, size_t(frame.width) * 4,
                  px->data() + size_t(y) * frame.width * 4);
    std::lock_guard<std::mutex> lk(FramesMutex());
    Held& h = Frames()[hwnd];
    h.spare = std::move(h.pixels);
    h.pixels = std::move(px);
    h.width = frame.width;
    h.height = frame.height;
    invalidate = !h.paintPending;
    h.paintPending = true;
  }
  if (invalidate) InvalidateRect(hwnd, nullptr, FALSE);
}

// Shares the pixel buffer under the lock and draws after releasing it; the reference keeps the
// pixels alive if a newer frame or a drop comes meanwhile.
void PaintPresentedFrame(HWND hwnd) {
  Held held;
  {
    std::lock_guard<std::mutex> lk(FramesMutex());
    auto it = Frames().find(hwnd);
    if (it == Frames().end()) return;
    it->second.paintPending = false;
    held.pixels = it->second.pixels;  // the spare stays free for the next frame
    held.width = it->second.width;
    held.height = it->second.height;
  }
  RECT rc{};
  GetClientRect(hwnd, &rc);
  if (rc.right <= 0 || rc.bottom <= 0) return;
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = held.width;
  // A negative height makes the bitmap top-down, matching the row order of the held pixels.
  bi.bmiHeader.biHeight = -held.height;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  HDC dc = GetDC(hwnd);
  HDC mem = CreateCompatibleDC(dc);
  void* bits = nullptr;
  HBITMAP bmp = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bmp && bits) {
    std::copy(held.pixels->begin(), held.pixels->end(), static_cast<uint8_t*>(bits));
    HGDIOBJ old = SelectObject(mem, bmp);
    SetStretchBltMode(dc, HALFTONE);
    StretchBlt(dc, 0, 0, rc.right, rc.bottom, mem, 0, 0, held.width, held.height, SRCCOPY);
    // The bitmap must leave the DC before DeleteObject, which fails on a selected one.
    SelectObject(mem, old);
  }
  if (bmp) DeleteObject(bmp);
  DeleteDC(mem);
  ReleaseDC(hwnd, dc);
}

void DropPresentedFrame(HWND hwnd) {
  std::lock_guard<std::mutex> lk(FramesMutex());
  Frames().erase(hwnd);
}

}  // namespace winui
