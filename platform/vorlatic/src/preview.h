#pragma once
// Preview: the frames the viewers get, shown in the caller's windows. Each
// window is subclassed for painting only: on its paint the latest frame is
// copied into a DIB section and drawn over the client area; without a frame
// the window paints what it painted before. The capture side converts a
// frame only while a window shows on the screen, at the windows' own size
// (so painting it is a plain copy of a small picture), hands over the pixels
// and invalidates the windows, at most once per paint.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "windef.h"
#include "winuser.h"

namespace vorlatic {

class Preview {
 public:
  static Preview& Instance();

  // The windows that show frames from now on; windows no longer named get
  // their own painting back. Called on the windows' own thread.
  void SetTargets(const std::vector<HWND>& windows);
  // True when a window that shows on the screen waits for a frame: the
  // capture side converts one only then, at *width x *height (the largest
  // client area among those windows). A hidden or minimised window, or one
  // moved off the screen (the share applet slid away at an edge), wants none.
  bool WantsFrame(int* width, int* height);
  // A frame of 32-bit BGRA pixels, top-down, `stride` bytes a row.
  void Offer(const uint8_t* bgra, int width, int height, int stride);
  // The source stopped: the windows paint what they painted before.
  void Clear();
  // Called (without the preview's lock) whenever WantsFrame may have become
  // true: the capture side need not ask again and again. Null: nobody.
  void SetWaker(std::function<void()> waker);

 private:
  struct Frame {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;  // width * 4 bytes a row
  };
  struct Target {
    HWND hwnd;
    WNDPROC original;
  };
  static LRESULT Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  void Paint(HWND hwnd, const std::shared_ptr<const Frame>& frame);
  void Release(Target& target);
  void Invalidate();
  void Wake();

  std::mutex mu_;
  std::vector<Target> targets_;
  std::shared_ptr<const Frame> frame_;
  bool paintPending_ = false;
  std::function<void()> waker_;
};

}  // namespace vorlatic
