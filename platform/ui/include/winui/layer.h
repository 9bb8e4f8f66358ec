#pragma once
// Entries of the window layer that have no counterpart in the classic API:
// window backing stores, layered-window images, the composed screen, modal
// loops and the pre-translate walk of the framework's message pump.
#include <cstdint>
#include <functional>
#include <vector>

#include "winuser.h"

namespace winui {

// A 32-bit BGRA premultiplied pixel buffer (little-endian 0xAARRGGBB words).
struct PixelBuffer {
  int width = 0;
  int height = 0;
  int stride = 0;  // bytes per row
  uint8_t* pixels = nullptr;
};

// The backing store of the top-level window that holds `hwnd`; `origin` gets the
// position of hwnd's window rectangle inside it. Valid until the top-level
// window is resized or destroyed. Content is what the screen shows for it.
WINUI_API bool GetBackingStore(HWND hwnd, PixelBuffer* out, POINT* origin);

// What UpdateLayeredWindow does once its device context is resolved: moves and
// sizes the window (null keeps), then replaces its content with a premultiplied
// BGRA image. `flags` is ULW_ALPHA / ULW_COLORKEY / ULW_OPAQUE.
struct LayeredImage {
  const uint8_t* pixels = nullptr;  // premultiplied BGRA, top-down
  int width = 0;
  int height = 0;
  int stride = 0;
  POINT src{0, 0};  // first pixel taken
};
WINUI_API BOOL UpdateLayeredWindowImage(HWND hwnd, const POINT* dst, const SIZE* size,
                                        const LayeredImage& image, COLORREF key,
                                        const BLENDFUNCTION* blend, DWORD flags);

// The composed screen: all visible top-level windows bottom to top, layered
// windows blended, regions as masks. BGRA premultiplied, stride = width * 4.
struct ScreenImage {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;
  // What these pixels were composed as of, so that composing the same image
  // again redoes only what changed since. Whoever writes into the pixels
  // resets it (`composed = {}`); swapping or moving the pixel buffer away is
  // noticed on its own.
  struct Composed {
    uint64_t serial = 0;
    const uint32_t* pixels = nullptr;
  } composed;
};
// Brings `out` up to date: a new image (or another size, or one composed too
// long ago) is composed whole, else only where the screen changed since.
WINUI_API void ComposeScreen(ScreenImage* out);

// A video frame: opaque BGRA, top-down.
struct VideoFrame {
  const uint8_t* pixels = nullptr;
  int width = 0;
  int height = 0;
  int stride = 0;
};
// Any thread: keeps a copy of the window's latest frame and invalidates the
// window (at most one paint pending for frames). Right after the window's
// own WM_PAINT the frame is stretched (HALFTONE) over its client area. An
// empty frame drops it; so does the window's end.
WINUI_API void PresentVideoFrame(HWND hwnd, const VideoFrame& frame);
// Colour of the desktop where no window covers it (0xAARRGGBB).
constexpr uint32_t kDesktopColor = 0xFF204060u;

// A nested message loop for `hwnd` on the calling thread; returns the value
// given to EndModalLoop (or EndDialog). Ends early when the window dies or
// WM_QUIT arrives (which is posted again for the outer loop).
WINUI_API INT_PTR RunModalLoop(HWND hwnd);
// Ends the innermost modal loop of hwnd; callable from any thread.
WINUI_API BOOL EndModalLoop(HWND hwnd, INT_PTR result);
WINUI_API bool IsInModalLoop(HWND hwnd);
// A nested loop that sees each message first, as tracking a mouse drag or a
// menu does: Dispatch lets it go on to its window, Drop discards it, End
// leaves the loop. Idle moments run the modal idle handler. WM_QUIT ends it
// (and is posted again for the outer loop).
enum class TrackStep { Dispatch, Drop, End };
WINUI_API void RunTrackingLoop(const std::function<TrackStep(MSG&)>& onMessage);

// The framework's pre-translate step: each window may carry a handler; the
// walk offers the message to the target, then to each parent up to the top
// level (or `stop`). A handler may rewrite the message; TRUE consumes it.
typedef BOOL (*PreTranslateProc)(HWND hwnd, MSG* msg, void* ctx);
WINUI_API void SetPreTranslateHandler(HWND hwnd, PreTranslateProc proc, void* ctx);
WINUI_API BOOL WalkPreTranslateTree(HWND stop, MSG* msg);
// Pre-translate walk, then TranslateMessage + DispatchMessage unless consumed.
WINUI_API void PumpMessage(MSG* msg);

// Messages posted to the thread of `hwnd` (null: the calling thread) that
// wait to be taken. A queue holds 10,000 at most; PostMessage to a full one
// fails with ERROR_NOT_ENOUGH_QUOTA.
WINUI_API size_t PostedMessageCount(HWND hwnd);

// Runs on the calling thread whenever a modal loop has nothing to do; returns
// true when it did something (the loop then looks for messages again).
WINUI_API void SetModalIdleHandler(std::function<bool()> fn);

// Observes every message delivered to a window procedure (sent or dispatched),
// before the procedure runs; a null hwnd observes every window, on whichever
// thread delivers. Returns an id for RemoveMessageObserver. Any thread may add
// and remove; once removal returns the observer runs no more on other threads
// (a call on the removing thread itself may still be finishing).
typedef std::function<void(HWND, UINT, WPARAM, LPARAM)> MessageObserver;
WINUI_API int AddMessageObserver(HWND hwnd, MessageObserver fn);
// The same, and `done` runs on that thread once the procedure has returned
// (for WM_PAINT, once the window's presented video frame is drawn as well),
// for each message `fn` saw, nested deliveries first.
WINUI_API int AddMessageObserver(HWND hwnd, MessageObserver fn, MessageObserver done);
WINUI_API void RemoveMessageObserver(int id);

// Runs on the creating thread for the next windows it creates, once the handle
// exists and before WM_NCCREATE: what a framework needs to attach its object
// to a window it did not create itself. Null removes it.
typedef std::function<void(HWND, const CREATESTRUCTW&)> CreationHook;
WINUI_API void SetCreationHook(CreationHook hook);

// Virtual screen configuration (one or more monitors; the first is primary).
struct MonitorConfig {
  RECT monitor;
  RECT work;
};
WINUI_API void ConfigureMonitors(const std::vector<MonitorConfig>& monitors);

// The image and hot spot of a cursor (BGRA straight alpha; empty for system
// cursors, which are identified by their resource number).
struct CursorInfo {
  int systemId = 0;
  POINT hotSpot{0, 0};
  int width = 0;
  int height = 0;
  std::vector<uint32_t> bgra;
};
WINUI_API bool GetCursorInfoOf(HCURSOR cursor, CursorInfo* out);

}  // namespace winui
