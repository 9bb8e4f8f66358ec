#pragma once
// Shared state of the window manager. One recursive lock guards the window
// table and the desktop state; each thread queue has its own lock. Lock order:
// the window-manager lock before a queue lock, never the other way round, and
// no lock is held while a window procedure runs.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "objbase.h"
#include "region.h"
#include "winui/automation.h"
#include "winui/controls.h"
#include "winui/layer.h"
#include "winuser.h"

namespace winui {

// Slots addressed by handles that carry a generation: a handle to a freed slot
// (or to a slot reused since) is detected as stale.
template <class T>
class HandleTable {
 public:
  // Returns 0 when the table is full.
  uintptr_t Add(std::unique_ptr<T> obj) {
    size_t idx;
    if (!free_.empty()) {
      idx = free_.back();
      free_.pop_back();
    } else {
      if (slots_.size() + kBase >= 0xFFFFF) return 0;  // table full
      idx = slots_.size();
      slots_.push_back({});
    }
    Slot& s = slots_[idx];
    s.gen = static_cast<uint16_t>((s.gen & kGenMask) == kGenMask ? 1 : s.gen + 1);
    s.obj = std::move(obj);
    return (static_cast<uintptr_t>(s.gen) << 20) | (idx + kBase);
  }
  T* Get(uintptr_t h) const {
    size_t idx = (h & 0xFFFFF);
    if (idx < kBase) return nullptr;
    idx -= kBase;
    if (idx >= slots_.size()) return nullptr;
    const Slot& s = slots_[idx];
    if (!s.obj || s.gen != (h >> 20)) return nullptr;
    return s.obj.get();
  }
  std::unique_ptr<T> Remove(uintptr_t h) {
    if (!Get(h)) return nullptr;
    size_t idx = (h & 0xFFFFF) - kBase;
    free_.push_back(idx);
    return std::move(slots_[idx].obj);
  }
  template <class F>
  void ForEach(F f) const {
    for (const Slot& s : slots_)
      if (s.obj) f(s.obj.get());
  }

 private:
  // Handles keep clear of HWND_BOTTOM and friends, and fit in 31 bits so code
  // that stores them in a LONG and back gets the same handle.
  static constexpr size_t kBase = 0x10;
  static constexpr uint16_t kGenMask = 0x7FF;
  struct Slot {
    std::unique_ptr<T> obj;
    uint16_t gen = 0;
  };
  std::vector<Slot> slots_;
  std::vector<size_t> free_;
};

struct ThreadQueue;

struct WndClass {
  std::wstring name;
  ATOM atom = 0;
  UINT style = 0;
  WNDPROC proc = nullptr;
  int clsExtra = 0;
  int wndExtra = 0;
  HINSTANCE inst = nullptr;
  HICON icon = nullptr;
  HICON iconSm = nullptr;
  HCURSOR cursor = nullptr;
  HBRUSH brush = nullptr;
  bool system = false;
};

// Pixel memory of a backing store, filled with one value when made. Stores
// of 2 MB and more are mapped on their own and advised as huge pages: the
// first touch of a full-screen store takes a few page faults, not thousands
// (each costly on a virtual machine), and its memory goes back when it is
// freed.
class PixelMemory {
 public:
  PixelMemory() = default;
  PixelMemory(size_t count, uint32_t fill);
  ~PixelMemory();
  PixelMemory(PixelMemory&& o) noexcept { Swap(o); }
  PixelMemory& operator=(PixelMemory&& o) noexcept {
    PixelMemory gone(std::move(o));
    Swap(gone);
    return *this;
  }
  PixelMemory(const PixelMemory&) = delete;
  PixelMemory& operator=(const PixelMemory&) = delete;
  uint32_t* data() const { return data_; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  void Swap(PixelMemory& o) noexcept {
    std::swap(data_, o.data_);
    std::swap(size_, o.size_);
    std::swap(mapped_, o.mapped_);
  }

 private:
  uint32_t* data_ = nullptr;
  size_t size_ = 0;
  size_t mapped_ = 0;  // bytes mapped at data_; 0 when from the heap
};

// A top-level window's pixels. The size follows the window; the pixels are
// made (white) only when something first needs them: a paint, a DC, the
// composition of the shown window, a capture. Windows resized while hidden,
// and small windows never drawn into, cost no memory and no fill. A large
// window (a store of 2 MB and more) made with its size has its pixels made on
// a worker from its creation on, while its content is built: the fresh
// memory's faults and its fill stay off the window's thread, and its first
// paint takes them ready (or waits for the rest of the fill).
struct Backing {
  int width = 0;
  int height = 0;
  PixelMemory pixels;               // stride = width; empty until first needed
  std::future<PixelMemory> coming;  // pixels of width x height on their way
};

// A scroll bar's range and position, as SCROLLINFO carries them; while the
// thumb is dragged it is drawn at trackPos.
struct ScrollState {
  int min = 0, max = 100;
  UINT page = 0;
  int pos = 0;
  int trackPos = 0;
  bool tracking = false;
  // The highest position: the last page just in view.
  int Top() const;
  // Takes what `si` sets; the position stays within the range.
  void Apply(const SCROLLINFO& si);
  void Read(SCROLLINFO* si) const;
};

struct Window {
  HWND self = nullptr;
  std::shared_ptr<WndClass> cls;
  WNDPROC proc = nullptr;
  DWORD style = 0;
  DWORD exStyle = 0;
  HWND parent = nullptr;  // null for top-level windows
  HWND owner = nullptr;
  std::vector<HWND> children;  // z-order, top first
  RECT rect{};                 // window rectangle in the parent's client coordinates
  RECT client{};               // client rectangle relative to the window's top-left
  std::wstring text;
  LONG_PTR id = 0;
  LONG_PTR userData = 0;
  HINSTANCE inst = nullptr;
  std::vector<uint8_t> extra;
  std::map<std::wstring, HANDLE> props;
  std::shared_ptr<ThreadQueue> queue;
  RECT update{};  // client coordinates; empty when nothing needs painting
  bool updateErase = false;
  Backing backing;                 // top-level windows only
  std::unique_ptr<Region> region;  // window coordinates
  // layered state
  bool ulw = false;  // content came from UpdateLayeredWindow
  bool ulwPerPixel = false;
  BYTE ulwAlpha = 255;
  DWORD ulwFlags = 0;
  COLORREF ulwKey = 0;
  DWORD lwaFlags = 0;
  BYTE lwaAlpha = 255;
  COLORREF lwaKey = 0;
  bool destroying = false;
  // Its taskbar button was taken away through the taskbar list.
  bool tabDeleted = false;
  bool hiddenWithOwner = false;  // hidden while its owner is minimised
  // Where a maximised window goes back to when restored.
  RECT normal{};
  // A top-level window's keyboard focus when it last gave up the activation:
  // where the focus goes back to once it is active again.
  HWND lastFocus = nullptr;
  SIZE minTrack{};          // the least size it said it takes, when last sized (WM_GETMINMAXINFO)
  HICON iconBig = nullptr;  // WM_SETICON
  HICON iconSmall = nullptr;
  ScrollState hbar, vbar;  // the window's own bars (WS_HSCROLL, WS_VSCROLL)
  PreTranslateProc pretranslate = nullptr;
  void* pretranslateCtx = nullptr;
};

struct SentItem {
  HWND hwnd = nullptr;
  UINT msg = 0;
  WPARAM wp = 0;
  LPARAM lp = 0;
  std::function<LRESULT()> call;  // a window call carried out on the owner thread
  LRESULT result = 0;
  bool done = false;  // guarded by sender->m
  std::shared_ptr<ThreadQueue> sender;
};

struct RawInput {
  BYTE keys[256] = {};  // key state when the event happened
  UINT msg = 0;         // WM_MOUSEMOVE, WM_LBUTTONDOWN, ..., WM_KEYDOWN, WM_CHAR
  HWND target = nullptr;
  bool viaCapture = false;
  POINT pt{};  // screen
  WPARAM wp = 0;
  LPARAM lp = 0;
  DWORD time = 0;
};

// Input waiting in the one queue all injected input goes through, in the
// order it came.
struct QueuedInput {
  RawInput raw;
  uint64_t seq = 0;
  // Keys go to the focus as it is when their turn comes, not
  // when they were injected: a click before them may still move it.
  bool toFocus = false;
};

struct Timer {
  HWND hwnd = nullptr;
  UINT_PTR id = 0;
  UINT interval = 0;
  uint64_t due = 0;
  TIMERPROC proc = nullptr;
  bool hover = false;  // a TrackMouseEvent hover request, one shot
};

struct ThreadQueue {
  DWORD tid = 0;
  std::mutex m;
  std::condition_variable_any cv;
  std::deque<std::shared_ptr<SentItem>> sent;
  std::deque<MSG> posted;
  std::deque<MSG> cooked;
  std::vector<Timer> timers;
  bool quit = false;
  int quitCode = 0;
  bool alive = true;
  uint64_t seq = 0;  // bumped by everything that may wake the thread
  // seq as of the last retrieval that found nothing (owner thread only):
  // WaitMessage waits for anything newer, so nothing slips in between.
  uint64_t idleSeq = UINT64_MAX;
  std::atomic<bool> paintPending{false};
  std::atomic<int> inSend{0};
  UINT_PTR nextThreadTimerId = 0x7000;
  void Bump() {
    ++seq;
    cv.notify_all();
  }
};

// An observer of delivered messages; `active` and `removed` under the
// observers' own lock (queue.cpp).
struct ObserverEntry {
  HWND hwnd = nullptr;
  MessageObserver fn;
  MessageObserver done;  // after the procedure; may be empty
  int active = 0;        // calls running now, on any thread
  bool removed = false;
};

struct Monitor {
  RECT monitor;
  RECT work;
};

struct Cursor {
  CursorInfo info;
};

struct WindowManager {
  std::recursive_mutex mx;
  HandleTable<Window> windows;
  std::vector<HWND> topLevels;  // z-order, top first; the top-most band leads
  std::vector<std::shared_ptr<WndClass>> classes;
  ATOM nextAtom = 0xC000;
  HWND focus = nullptr;
  HWND active = nullptr;
  HWND capture = nullptr;
  HWND desktop = nullptr;
  std::vector<Monitor> monitors{{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}}};
  // input
  POINT cursorPos{0, 0};
  bool clipOn = false;
  RECT clip{};
  BYTE keys[256] = {};  // 0x80 down, 0x01 toggled
  HCURSOR cursor = nullptr;
  HandleTable<Cursor> cursors;
  std::map<int, HCURSOR> systemCursors;
  HWND lastClickHwnd = nullptr;
  UINT lastClickMsg = 0;
  DWORD lastClickTime = 0;
  POINT lastClickPt{};
  HWND leaveTrack = nullptr;
  bool leaveNonClient = false;
  HWND hoverTrack = nullptr;
  DWORD hoverTime = 400;
  // The lines a wheel notch scrolls: the desktop says nothing of it here, so
  // the usual three until set.
  static constexpr UINT kDefaultWheelScrollLines = 3;
  UINT wheelScrollLines = kDefaultWheelScrollLines;
  RECT hoverRect{};
  std::deque<QueuedInput> input;  // not yet taken by a thread
  uint64_t inputSeq = 0;          // the last input injected
  // Threads handling a button input they took; keys wait until they are done
  // with it, as the press may move the focus to another thread's window.
  std::vector<const ThreadQueue*> inputTurns;
  // observers
  int nextObserver = 1;
  std::map<int, std::shared_ptr<struct ObserverEntry>> observers;
  std::function<bool()> idleHandler;
};

WindowManager& WM();
using WmLock = std::unique_lock<std::recursive_mutex>;
inline WmLock LockWm() { return WmLock(WM().mx); }

// Window lookup; only under the lock.
Window* W(HWND h);
inline HWND ToHwnd(uintptr_t v) { return reinterpret_cast<HWND>(v); }

std::shared_ptr<ThreadQueue> CurrentQueue();
std::shared_ptr<ThreadQueue> QueueOf(HWND h);
bool IsOwnerThread(HWND h);
// Carries `fn` out on the thread that owns `h` (directly when that is us) and
// waits for it, serving messages sent to this thread meanwhile.
LRESULT RunOnOwner(HWND h, std::function<LRESULT()> fn);
// Calls the window procedure (observers first).
LRESULT Deliver(HWND h, UINT msg, WPARAM wp, LPARAM lp);
// Video frames presented to a window (video_frames.cpp): painted after the
// window's own WM_PAINT, dropped with the window.
void PaintPresentedFrame(HWND hwnd);
void DropPresentedFrame(HWND hwnd);
// Removes the timers of a window from its queue.
void DropTimers(HWND h);
void WakeQueue(const std::shared_ptr<ThreadQueue>& q);
// The next input this thread may take from the input queue: mouse input of
// its windows in order; a key or the wheel once nothing before it that may
// move the focus is left (a button input not yet taken, or taken by another
// thread still handling it), addressed to the focus of that moment.
bool TakeInput(const std::shared_ptr<ThreadQueue>& self, RawInput* out);
// This thread is done with the button input it took (it dispatched it, or
// came back for more, or has nothing to do).
void EndInputTurn();
// A thread's queue ends: a turn it held ends with it. Under the lock.
void ForgetInputTurn(const ThreadQueue* q);
// Input cooking on the owner thread: hit test, WM_SETCURSOR, double clicks.
bool CookInput(const RawInput& r, MSG* out);
void AddHoverTimer(HWND h, DWORD ms);
void CancelHover(HWND h);

// Geometry helpers, under the lock.
POINT ClientOriginOnScreen(Window* w);
// Where the window's own bar (SB_HORZ or SB_VERT) lies, in window
// coordinates; false when the window has none. Under the lock.
bool NcScrollBarRect(Window* w, int bar, RECT* out);
// Draws the window's own bars in its non-client area.
void PaintNcScrollBars(HWND h);
// A press on one of the window's own bars (HTHSCROLL or HTVSCROLL), at a
// screen point: tracked until the button is released.
void TrackNcScrollBar(HWND h, int hitTest, POINT screen);
RECT WindowRectOnScreen(Window* w);
HWND TopLevelOf(HWND h);
void ResizeBacking(Window* w, int cx, int cy);
// Starts making a large store's pixels on a worker (see Backing). Under the lock.
void PrepareBacking(Window* w);
// The window's backing pixels (width x height, stride width), made white on
// first need; null when it has no area. Under the lock.
uint32_t* BackingPixels(Window* w);
bool LayeredPixelHit(Window* top, POINT screen);
HWND HitTopLevel(POINT screen);
HWND DeepestChild(HWND top, POINT screen, bool* disabled);
void SetCursorInternal(HCURSOR c);
HCURSOR SystemCursor(int id);
// SetActiveWindow with the WM_ACTIVATE code to report (WA_ACTIVE or WA_CLICKACTIVE).
HWND ActivateWindow(HWND h, WORD how);
// The window inside the top-level `top` that had the keyboard focus when
// `top` last gave up the activation, while it can still take the focus
// (there, shown and enabled); else null.
HWND FocusToGiveBack(HWND top);
// What BeginPaint needs: takes the update rectangle (client coordinates) and the
// erase flag, leaving the window validated.
bool BeginPaintBookkeeping(HWND h, RECT* rc, bool* erase);
// Largest backing store side; larger windows are clipped to it.
constexpr int kMaxBackingSide = 8192;
void ForgetWindowInput(HWND h);
// Window DCs drawing on these pixels draw nowhere from now on (the backing
// store is being resized or freed). Takes the drawing layer's lock.
void DetachWindowDCs(const void* pixels);
// Class lookup by name (case ignored) or atom; system classes answer any instance.
bool SameName(const std::wstring& a, LPCWSTR b);
std::shared_ptr<WndClass> FindClass(LPCWSTR name, HINSTANCE inst);
// Registers the system classes and makes the desktop window, once. Under the lock.
void EnsureSystemClasses();
// Frame insets the default WM_NCCALCSIZE takes away from the window rectangle.
RECT FrameInsets(DWORD style, DWORD exStyle);
// Default processing pieces that live with the input code.
void MoveLoop(HWND h, LPARAM startScreen);
LRESULT DefSetCursor(HWND h, WPARAM wp, LPARAM lp);
LRESULT DefHitTest(HWND h, LPARAM lp);
// The composed screen may have changed within `screen` (screen coordinates;
// null: anywhere). `countOnly`: what changed has no area (the cursor, a
// title). Takes no lock but its own.
void MarkScreenChanged(const RECT* screen, bool countOnly = false);
// Keeps what changed for the composition (MarkScreenChanged reports every
// change with an area here). Takes no lock but its own.
void RecordScreenDamage(const RECT* screen);
// Where a layered window's new pixels come from, resolved under the drawing
// lock (a memory DC's bitmap, or an image the caller holds).
struct LayeredSource {
  virtual ~LayeredSource() = default;
  // The image (null pixels: the window keeps its own); `opaque`: the pixels'
  // alpha byte means nothing. False when there is no such source.
  virtual bool Resolve(LayeredImage* out, bool* opaque) const = 0;
};
// Moves and sizes a top-level layered window (null keeps) and gives it the
// source's pixels and the blend: what UpdateLayeredWindow does. Only the
// pixels that differ are reported changed while the blend stays the same.
BOOL PushLayeredWindow(HWND hwnd, const POINT* dst, const SIZE* size, const LayeredSource& source,
                       COLORREF key, const BLENDFUNCTION* blend, DWORD flags);
// Sends WM_DEVICECHANGE (`event`, a device-interface record of `cls` and
// `path`) to each window registered for the class, on the window's thread.
void DeliverDeviceChange(UINT event, const GUID& cls, const std::wstring& path);
// True in a test binary (it took the test seam): no outside sources then.
bool UnderTestHarness();
// A class brush given as a system colour index + 1 becomes that colour's brush.
HBRUSH ResolveClassBrush(HBRUSH b);

}  // namespace winui
