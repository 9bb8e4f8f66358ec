// The window manager: classes, creation and destruction, the window tree and
// z-order, geometry, styles, text, focus, activation and capture.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <cwctype>

#include "controls/controls_internal.h"
#include "winbase/process.h"
#include "wingdi.h"
#include "wm_internal.h"

namespace winui {

// The first call constructs the manager, and the language makes that construction thread-safe;
// later calls return the same object.
WindowManager& WM() {
  // Never destroyed: threads may still post while the process exits.
  static WindowManager* wm = new WindowManager();
  return *wm;
}

// Looks a handle up in the window table. A null result means there is no such window, and the
// parent walks below rely on that to stop at a null parent. The table is shared, so callers hold
// the lock and look the handle up again after they have let go of it, because a message handler
// may have destroyed the window meanwhile.
Window* W(HWND h) { return WM().windows.Get(reinterpret_cast<uintptr_t>(h)); }

// Climbs parent links and ignores owners, so an owned dialog is its own top level. A dead handle,
// or a parent link that no longer resolves, gives null.
HWND TopLevelOf(HWND h) {
  Window* w = W(h);
  while (w && w->parent) w = W(w->parent);
  return w ? w->self : nullptr;
}

// A child's rectangle is stored relative to its parent's client area, so the parent's client
// origin is added, which in turn asks for the parent's own screen rectangle until a top-level
// window is reached. A child at left 10 in a window at 100 whose client area starts 4 in comes out
// at 114.
RECT WindowRectOnScreen(Window* w) {
  RECT r = w->rect;
  if (w->parent) {
    if (Window* p = W(w->parent)) {
      POINT o = ClientOriginOnScreen(p);
      OffsetRect(&r, o.x, o.y);
    }
  }
  return r;
}

// The client rectangle is stored as offsets from the window's own top-left corner, not from the
// parent or the screen.
POINT ClientOriginOnScreen(Window* w) {
  RECT r = WindowRectOnScreen(w);
  return POINT{r.left + w->client.left, r.top + w->client.top};
}

// Frame insets the default WM_NCCALCSIZE takes away from the window rectangle.
RECT FrameInsets(DWORD style, DWORD exStyle) {
  int b = 0;
  // The borders are exclusive and the widest is tested first: a window with both WS_THICKFRAME and
  // WS_BORDER gets 4, not 5.
  if (style & WS_THICKFRAME)
    b = 4;
  else if (style & WS_DLGFRAME)
    b = 3;
  else if (style & WS_BORDER)
    b = 1;
  if (exStyle & WS_EX_CLIENTEDGE) b += 2;
  // WS_CAPTION is two bits, WS_BORDER and WS_DLGFRAME together, so both must be present; a plain
  // bit test would give a title bar to a window with a mere border. WS_CAPTION alone yields insets
  // of 3 left, 26 top, 3 right and 3 bottom.
  int top = ((style & WS_CAPTION) == WS_CAPTION) ? 23 : 0;
  return RECT{b, b + top, b, b};
}

namespace {

void KeepOwnedAbove();

// A window goes into or out of the top-most band with the windows it owns
// (an ownership loop, which GWL_HWNDPARENT could make, ends the walk).
void SetBandWithOwned(Window* w, bool topmost, int depth = 0) {
  // Just the style bit changes here. The top-level list is read but not reordered, which keeps the
  // iteration below valid through the recursion.
  w->exStyle = topmost ? (w->exStyle | WS_EX_TOPMOST) : (w->exStyle & ~WS_EX_TOPMOST);
  if (depth > 32) return;
  for (HWND t : WM().topLevels)
    if (Window* o = W(t); o && o->owner == w->self && o != w)
      SetBandWithOwned(o, topmost, depth + 1);
}

// Placement of a top-level window in the z-order: the top-most band leads.
void PlaceTopLevel(HWND h, HWND after) {
  // The window is taken out before anything is counted, so the band limits and positions below
  // describe the other windows. That also lets the same code serve a new window and one already in
  // the list. The handle must name a live window, since its style is read at once.
  auto& v = WM().topLevels;
  v.erase(std::remove(v.begin(), v.end(), h), v.end());
  Window* w = W(h);
  bool topmost = w->exStyle & WS_EX_TOPMOST;
  // The bands are index ranges in one list. With two top-most and three ordinary windows besides
  // this one, a top-most window may go to positions 0 to 2 and an ordinary one to 2 to 5.
  size_t bandStart = 0, bandEnd = 0;
  for (HWND t : v) {
    Window* o = W(t);
    if (o && (o->exStyle & WS_EX_TOPMOST)) ++bandEnd;
  }
  if (!topmost) {
    bandStart = bandEnd;
    bandEnd = v.size();
  }
  // The front of the band is the default; it serves HWND_TOP, the two band constants, and an
  // insert-after window that is not in the list.
  size_t pos = bandStart;
  if (after == HWND_BOTTOM) {
    pos = bandEnd;
  } else if (after != HWND_TOP && after != HWND_TOPMOST && after != HWND_NOTOPMOST) {
    auto it = std::find(v.begin(), v.end(), after);
    // The place after the given window is forced back into this window's own band. An ordinary
    // window asked to follow the first of two top-most windows would land at 1 and is moved to 2.
    if (it != v.end()) pos = std::clamp<size_t>(it - v.begin() + 1, bandStart, bandEnd);
  }
  v.insert(v.begin() + pos, h);
  // The insertion may have put the window above others that it owns, so the ownership order is
  // restored before the lock holder sees the list.
  KeepOwnedAbove();
}

// Owned windows stay above their owners within their band: each one found
// below its owner moves to just above it, its own owned windows following on
// the next pass.
void KeepOwnedAbove() {
  auto& v = WM().topLevels;
  // Gives the list size when the window is not there, which the test below treats as having no
  // owner to stay above.
  auto index = [&](HWND x) { return size_t(std::find(v.begin(), v.end(), x) - v.begin()); };
  // The number of passes is bounded by the number of windows. Two windows that own each other
  // would otherwise swap places on each pass without end.
  for (size_t pass = 0; pass < v.size(); ++pass) {
    bool moved = false;
    for (size_t i = 0; i < v.size(); ++i) {
      Window* o = W(v[i]);
      Window* owner = o && o->owner ? W(o->owner) : nullptr;
      if (!owner) continue;
      size_t at = index(owner->self);
      bool sameBand = (o->exStyle & WS_EX_TOPMOST) == (owner->exStyle & WS_EX_TOPMOST);
      // Nothing to do when the owner is not in the list, is already further down, or lives in the
      // other band; moving the window then would break the band order.
      if (at >= v.size() || at > i || !sameBand) continue;
      HWND self = v[i];
      // The owner stands before this window, so removing the window does not shift the owner's
      // index. In the order A, B, C with C owned by A, C goes from 2 to 0 and the result is C, A,
      // B.
      v.erase(v.begin() + i);
      v.insert(v.begin() + at, self);
      moved = true;
    }
    if (!moved) break;
  }
}

// The same insert-after rules as for top-level windows but without bands: the front of the list is
// the top, and an unknown sibling also means the front.
void PlaceChild(Window* parent, HWND h, HWND after) {
  auto& v = parent->children;
  v.erase(std::remove(v.begin(), v.end(), h), v.end());
  size_t pos = 0;
  if (after == HWND_BOTTOM) {
    pos = v.size();
  } else if (after != HWND_TOP && after != HWND_TOPMOST && after != HWND_NOTOPMOST) {
    auto it = std::find(v.begin(), v.end(), after);
    if (it != v.end()) pos = it - v.begin() + 1;
  }
  v.insert(v.begin() + pos, h);
}

// The parent field decides which list the window is removed from, so this has to run before that
// field changes. The field itself is left as it is.
void Unlink(Window* w) {
  auto& wm = WM();
  if (w->parent) {
    if (Window* p = W(w->parent)) {
      auto& v = p->children;
      v.erase(std::remove(v.begin(), v.end(), w->self), v.end());
    }
  } else {
    auto& v = wm.topLevels;
    v.erase(std::remove(v.begin(), v.end(), w->self), v.end());
  }
}

// A window counts as inside itself, and a dead handle is inside nothing. Ownership does not count:
// a dialog is not inside the window that owns it.
bool IsDescendantOrSelf(HWND ancestor, HWND h) {
  for (Window* w = W(h); w; w = W(w->parent))
    if (w->self == ancestor) return true;
  return false;
}

SIZE ClientSize(HWND h) {
  auto lk = LockWm();
  Window* w = W(h);
  return w ? SIZE{w->client.right - w->client.left, w->client.bottom - w->client.top} : SIZE{0, 0};
}

// Asks the window procedure for the client area and stores the answer as offsets within the
// window. The rectangle is copied out and the lock released for the message, because the handler
// may call back into the window manager or destroy the window; hence the second lookup.
void RecalcClient(HWND h) {
  RECT rc;
  {
    auto lk = LockWm();
    Window* w = W(h);
    if (!w) return;
    rc = w->rect;
  }
  // The handler shrinks the window rectangle in place to the client rectangle, still in the
  // coordinates of the window rectangle.
  Deliver(h, WM_NCCALCSIZE, FALSE, reinterpret_cast<LPARAM>(&rc));
  auto lk = LockWm();
  Window* w = W(h);
  if (!w) return;
  // A window at 100,100 to 740,580 with a caption and a thick frame comes back as 104,127 to
  // 736,576 and is stored as 4,27 to 636,476.
  RECT c{rc.left - w->rect.left, rc.top - w->rect.top, rc.right - w->rect.left,
         rc.bottom - w->rect.top};
  // A window smaller than its frame would get a negative client size; it gets an empty one
  // instead.
  if (c.right < c.left) c.right = c.left;
  if (c.bottom < c.top) c.bottom = c.top;
  w->client = c;
}

// Adds a rectangle, in the window's own client coordinates, to its update area and passes it down
// to visible children. A null rectangle means the whole client area. The caller holds the lock.
void InvalidateTree(Window* w, const RECT* clientRect, bool erase) {
  RECT cl{0, 0, w->client.right - w->client.left, w->client.bottom - w->client.top};
  RECT rc = cl;
  if (clientRect && !IntersectRect(&rc, clientRect, &cl)) return;
  if (IsRectEmpty(&rc)) return;
  // The update area is one bounding rectangle, not a region. Strips at 0 to 10 and 90 to 100 merge
  // into 0 to 100, and what lies between is repainted too.
  UnionRect(&w->update, &w->update, &rc);
  if (IsRectEmpty(&w->update)) w->update = rc;
  // A request to erase sticks until the update area is handed to a paint or validated, even if
  // later invalidations ask for none.
  w->updateErase = w->updateErase || erase;
  if (w->queue) {
    // The flag is set before the wake-up, so the woken thread finds it.
    w->queue->paintPending = true;
    WakeQueue(w->queue);
  }
  // A parent that clips its children does not paint over them, so their content still stands and
  // the walk ends here.
  if (w->style & WS_CLIPCHILDREN) return;
  for (HWND c : w->children) {
    Window* cw = W(c);
    if (!cw || !(cw->style & WS_VISIBLE)) continue;
    RECT inChild = rc;
    // Moves the rectangle from the parent's client coordinates to the child's, frame included. For
    // a child at left 20 with a 2 pixel frame, x 30 in the parent is x 8 in the child.
    OffsetRect(&inChild, -(cw->rect.left + cw->client.left), -(cw->rect.top + cw->client.top));
    InvalidateTree(cw, &inChild, erase);
  }
}

// The window that takes the activation when `except` gives it up: its owner
// (or the owner's owner) when that can be active, else the topmost window
// that can.
HWND NextActivatable(HWND except) {
  auto activatable = [&](HWND t) {
    Window* o = W(t);
    return t != except && o && (o->style & WS_VISIBLE) && !(o->style & WS_DISABLED) &&
           !(o->exStyle & WS_EX_NOACTIVATE);
  };
  // A disabled owner is passed over. The code behind a modal dialog therefore has to enable the
  // owner before destroying the dialog, or the activation may go to an unrelated window from the
  // list below.
  for (Window* w = W(except); w && w->owner; w = W(w->owner))
    if (activatable(w->owner)) return w->owner;
  // The list runs from the top of the z-order down, so the first match is the topmost one. Null
  // means that nothing can take the activation.
  for (HWND t : WM().topLevels)
    if (activatable(t)) return t;
  return nullptr;
}

// The focus is no longer inside `h` (hidden): the window that had it hears so.
void DropFocusWithin(HWND h) {
  // The focus is cleared under the lock and the message sent after it is released, so the handler
  // already sees that no window has the focus.
  HWND lost;
  {
    auto lk = LockWm();
    auto& wm = WM();
    if (!wm.focus || !IsDescendantOrSelf(h, wm.focus)) return;
    lost = wm.focus;
    wm.focus = nullptr;
  }
  SendNotifyMessageW(lost, WM_KILLFOCUS, 0, 0);
}

}  // namespace

PixelMemory::PixelMemory(size_t count, uint32_t fill) {
  // An empty buffer owns nothing; the members keep their initial values, which the destructor and
  // the test for a missing buffer below depend on.
  if (count == 0) return;
  constexpr size_t kHuge = size_t(2) << 20;
  const size_t bytes = count * sizeof(uint32_t);
  if (bytes >= kHuge) {
    // Mapped with room to start on a huge-page boundary; the slack either
    // side is given back at once.
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    // Rounded up to whole pages, the unit in which memory is mapped and unmapped. With 4096-byte
    // pages, 2,100,000 bytes become 2,101,248.
    const size_t length = (bytes + page - 1) / page * page;
    // The extra 2 MiB guarantee that a 2 MiB boundary with the full length after it lies somewhere
    // inside the mapping, wherever the kernel places it.
    void* raw =
        mmap(nullptr, length + kHuge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw != MAP_FAILED) {
      auto start = reinterpret_cast<uintptr_t>(raw);
      // Rounds the start up to the next boundary, or leaves it if it is already on one. The mask
      // works because the huge page size is a power of two.
      uintptr_t aligned = (start + kHuge - 1) & ~(kHuge - 1);
      if (aligned > start) munmap(raw, aligned - start);
      // What remains behind the kept part. If the start was already aligned, nothing is cut in
      // front and the whole 2 MiB of slack goes here.
      if (size_t tail = start + length + kHuge - (aligned + length))
        munmap(reinterpret_cast<void*>(aligned + length), tail);
      // A hint to the kernel. Its result is not checked, since the memory works with ordinary
      // pages as well.
      madvise(reinterpret_cast<void*>(aligned), length, MADV_HUGEPAGE);
      data_ = reinterpret_cast<uint32_t*>(aligned);
      // Besides the length to unmap, this tells the destructor how the memory was obtained: zero
      // means it came from new[].
      mapped_ = length;
    }
  }
  // Serves small buffers and also large ones whose mapping failed.
  if (!data_) data_ = new uint32_t[count];
  size_ = count;
  // Writing the fill touches the whole buffer, so the cost of bringing its pages in is paid here
  // and not at the first drawing.
  std::fill_n(data_, count, fill);
}

PixelMemory::~PixelMemory() {
  // The release must match the allocation: mapped memory cannot go to delete[], nor heap memory to
  // munmap.
  if (mapped_)
    munmap(data_, mapped_);
  else
    delete[] data_;
}

void ResizeBacking(Window* w, int cx, int cy) {
  // A window size comes from callers and files; memory for it is bounded.
  cx = std::clamp(cx, 0, kMaxBackingSide);
  cy = std::clamp(cy, 0, kMaxBackingSide);
  Backing& b = w->backing;
  // The same size keeps the buffer and its address, so device contexts drawing into it stay
  // attached.
  if (b.width == cx && b.height == cy) return;
  if (b.pixels.empty()) {
    // Never needed yet: only the size changes (pixels on their way for the
    // old size are dropped when claimed).
    b.width = cx;
    b.height = cy;
    return;
  }
  // Device contexts may still point into the old buffer, which is freed when this function
  // returns, so they are detached first.
  DetachWindowDCs(b.pixels.data());
  PixelMemory px(static_cast<size_t>(cx) * cy, 0xFFFFFFFFu);
  // The part common to both sizes is kept, and the new area stays opaque white. It is copied row
  // by row because the row length changes: from 4 by 3 to 6 by 2, four pixels are copied in each
  // of two rows, the second from offset 4 to offset 6.
  int mw = std::min(cx, b.width), mh = std::min(cy, b.height);
  for (int y = 0; y < mh; ++y)
    std::copy_n(b.pixels.data() + static_cast<size_t>(y) * b.width, mw,
                px.data() + static_cast<size_t>(y) * cx);
  // After the swap the local variable holds the old pixels and frees them on return.
  b.pixels.Swap(px);
  b.width = cx;
  b.height = cy;
}

// Starts allocating and filling a large buffer on another thread so that it may be ready by the
// first paint. BackingPixels collects the result.
void PrepareBacking(Window* w) {
  constexpr size_t kPreparedBytes = size_t(2) << 20;
  Backing& b = w->backing;
  const size_t count = static_cast<size_t>(b.width) * b.height;
  // Nothing is started when pixels exist, when a buffer is already on its way, or below 2 MiB. A
  // window of 640 by 480 needs 1,228,800 bytes and is left to BackingPixels; one of 1024 by 768
  // needs 3,145,728 and is prepared here.
  if (!b.pixels.empty() || b.coming.valid() || count * sizeof(uint32_t) < kPreparedBytes) return;
  // The task gets the pixel count by value and touches nothing of the window, so it needs no lock
  // and the window may change size while it runs.
  b.coming = std::async(std::launch::async, [count] { return PixelMemory(count, 0xFFFFFFFFu); });
}

// Returns the window's pixels, creating them on first use. Null means that the window has no area.
// The pointer holds until the backing is resized or replaced.
uint32_t* BackingPixels(Window* w) {
  Backing& b = w->backing;
  const size_t count = static_cast<size_t>(b.width) * b.height;
  if (count == 0) return nullptr;
  if (b.pixels.size() != count && b.coming.valid()) {
    // Waits if the background thread has not finished, and leaves the future empty, so this
    // happens once for a prepared buffer.
    PixelMemory ready = b.coming.get();
    // Comparing the pixel count is enough, since a fresh buffer is uniformly white: one prepared
    // for 200 by 100 serves 100 by 200 just as well. With another count it is dropped and a new
    // one is made below.
    if (ready.size() == count) b.pixels.Swap(ready);
  }
  if (b.pixels.size() != count) b.pixels = PixelMemory(count, 0xFFFFFFFFu);
  return b.pixels.data();
}

namespace {
// One hook per thread, so it sees the windows that its own thread creates and no others.
thread_local CreationHook t_creationHook;
}  // namespace

// Replaces the calling thread's hook; an empty one switches it off, as CreateWindowExW tests it
// before the call.
void SetCreationHook(CreationHook hook) { t_creationHook = std::move(hook); }

// Hands over the pending update area and clears it in one step under the lock. What is invalidated
// from then on, even during the painting itself, collects for the next paint. For a dead window
// the outputs are left untouched.
bool BeginPaintBookkeeping(HWND h, RECT* rc, bool* erase) {
  auto lk = LockWm();
  Window* w = W(h);
  if (!w) return false;
  *rc = w->update;
  *erase = w->updateErase;
  w->update = RECT{};
  w->updateErase = false;
  return true;
}

}  // namespace winui

using namespace winui;

// ---------------------------------------------------------------- creation

HWND CreateWindowExW(DWORD exStyle, LPCWSTR clsName, LPCWSTR name, DWORD style, int x, int y,
                     int cx, int cy, HWND parent, HMENU menuOrId, HINSTANCE inst, LPVOID param) {
  HWND h;
  {
    auto lk = LockWm();
    EnsureSystemClasses();
    auto cls = FindClass(clsName, inst);
    if (!cls) return nullptr;
    // A message-only parent is treated as no parent, so such a window joins the top-level list
    // like any other.
    if (parent == HWND_MESSAGE) parent = nullptr;
    // A parent handle that was given must be alive, and a child window cannot do without one; both
    // cases fail before anything is allocated.
    Window* pw = parent ? W(parent) : nullptr;
    if (parent && !pw) return nullptr;
    if ((style & WS_CHILD) && !pw) return nullptr;
    auto w = std::make_unique<Window>();
    w->cls = cls;
    w->proc = cls->proc;
    // Visibility is held back so that ShowWindow at the end finds a hidden window and goes through
    // its full first showing. The window hears the style as requested through the CREATESTRUCTW.
    w->style = style & ~WS_VISIBLE;
    w->exStyle = exStyle;
    w->inst = inst;
    w->extra.assign(cls->wndExtra, 0);
    // The creating thread's queue becomes the window's queue.
    w->queue = CurrentQueue();
    // A default x makes y default too, and a default width makes the height default; the values
    // passed for y and the height are then ignored.
    if (x == CW_USEDEFAULT) x = y = 100;
    if (cx == CW_USEDEFAULT) {
      cx = 640;
      cy = 480;
    }
    cx = std::max(cx, 0);
    cy = std::max(cy, 0);
    w->rect = RECT{x, y, x + cx, y + cy};
    // Provisional: the client area covers the whole window until RecalcClient has asked the window
    // about its frame.
    w->client = RECT{0, 0, cx, cy};
    if (style & WS_CHILD) {
      w->parent = parent;
      // For a child the menu argument carries its control id. Other windows get it just through
      // the CREATESTRUCTW.
      w->id = reinterpret_cast<LONG_PTR>(menuOrId);
    } else if (pw) {
      // Ownership belongs to top-level windows: with a button given as parent, the window that
      // contains the button becomes the owner.
      w->owner = TopLevelOf(parent);
    }
    // The pointer is kept because the table takes over ownership in the next step; it stays valid
    // as long as the lock is held.
    Window* raw = w.get();
    h = ToHwnd(WM().windows.Add(std::move(w)));
    if (!h) return nullptr;
    // Must be set before the window is placed, since the ordering code compares windows by this
    // handle.
    raw->self = h;
    if (raw->parent)
      PlaceChild(pw, h, HWND_BOTTOM);  // creation order is tab order
    else {
      PlaceTopLevel(h, HWND_TOP);
      ResizeBacking(raw, cx, cy);
      // A layered window's pixels come from its owner's pushes.
      if (!(exStyle & WS_EX_LAYERED)) PrepareBacking(raw);
    }
  }
  CREATESTRUCTW cs{param, inst,    menuOrId, parent, cy, cx, y, x, static_cast<LONG>(style),
                   name,  clsName, exStyle};
  // The hook runs before the window gets its first message and with the lock released. That is the
  // moment to change the window procedure so that even WM_NCCREATE reaches the new one.
  if (t_creationHook) t_creationHook(h, cs);
  // A zero answer refuses the window. It is already in the table and the window tree, so it has to
  // go through the regular destruction.
  if (!Deliver(h, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs))) {
    DestroyWindow(h);
    return nullptr;
  }
  RecalcClient(h);
  if (Deliver(h, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
    DestroyWindow(h);
    return nullptr;
  }
  // A WM_CREATE handler may have destroyed the window itself and still returned success.
  if (!IsWindow(h)) return nullptr;
  RECT rc;
  GetClientRect(h, &rc);
  POINT org;
  {
    auto lk = LockWm();
    Window* w = W(h);
    if (!w) return nullptr;
    // For a child this is relative to the parent's client area, for a top-level window to the
    // screen.
    org = POINT{w->rect.left + w->client.left, w->rect.top + w->client.top};
  }
  // The window got its place without going through SetWindowPos, so its first size and position
  // are announced here.
  Deliver(h, WM_SIZE, SIZE_RESTORED, MAKELPARAM(rc.right, rc.bottom));
  Deliver(h, WM_MOVE, 0, MAKELPARAM(org.x, org.y));
  // The creation style decides, even if WM_CREATE rewrote the style word.
  if (style & WS_VISIBLE) ShowWindow(h, (exStyle & WS_EX_NOACTIVATE) ? SW_SHOWNA : SW_SHOW);
  // The messages sent since the last check may have ended the window, and then the caller must not
  // get a dead handle.
  return IsWindow(h) ? h : nullptr;
}

// Tears a window down in a fixed order: owned windows, hiding, capture, focus and activation,
// WM_DESTROY, children, WM_NCDESTROY, and last the table entry. The handle stays valid through the
// messages, so the handlers can still query the window.
BOOL DestroyWindow(HWND h) {
  if (!IsWindow(h)) return FALSE;
  // Messages of a window are handled on its own thread, so another thread hands the whole call
  // over and gets its result.
  if (!IsOwnerThread(h))
    return static_cast<BOOL>(RunOnOwner(h, [h] { return (LRESULT)DestroyWindow(h); }));
  std::vector<HWND> owned;
  bool visible;
  {
    auto lk = LockWm();
    Window* w = W(h);
    if (!w || w->destroying || h == WM().desktop) return FALSE;
    // Set before the first message goes out, so a handler that calls DestroyWindow for the same
    // window gets FALSE instead of starting a second teardown.
    w->destroying = true;
    // Handles are collected first, because destroying the owned windows changes the very list
    // being walked.
    for (HWND t : WM().topLevels)
      if (Window* o = W(t); o && o->owner == h) owned.push_back(t);
    visible = w->style & WS_VISIBLE;
  }
  for (HWND o : owned) DestroyWindow(o);
  if (visible)
    SetWindowPos(h, nullptr, 0, 0, 0, 0,
                 SWP_HIDEWINDOW | SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  HWND newActive = nullptr;
  {
    auto lk = LockWm();
    auto& wm = WM();
    if (wm.capture && IsDescendantOrSelf(h, wm.capture)) {
      // ReleaseCapture takes the lock itself and sends a message, so the lock is given up around
      // it.
      lk.unlock();
      ReleaseCapture();
      lk.lock();
    }
    // The focus is taken away without a WM_KILLFOCUS; the window learns of its end from
    // WM_DESTROY.
    if (wm.focus && IsDescendantOrSelf(h, wm.focus)) wm.focus = nullptr;
    if (wm.active == h) {
      // Cleared before the successor is activated, so ActivateWindow finds no previous window and
      // sends no WM_ACTIVATE to the one going away.
      wm.active = nullptr;
      newActive = NextActivatable(h);
    }
  }
  if (newActive) SetActiveWindow(newActive);
  Deliver(h, WM_DESTROY, 0, 0);
  std::vector<HWND> kids;
  {
    auto lk = LockWm();
    // The list is copied, as destroying a child removes it from the parent's own list. The
    // children outlive their parent's WM_DESTROY and are gone by its WM_NCDESTROY.
    if (Window* w = W(h)) kids = w->children;
  }
  for (HWND c : kids) DestroyWindow(c);
  Deliver(h, WM_NCDESTROY, 0, 0);
  DropTimers(h);
  DropPresentedFrame(h);
  // Declared outside the locked block so that the window object is freed after the lock is
  // released. Freeing it can take time: a backing buffer still being prepared has to be waited
  // for.
  std::unique_ptr<Window> dead;
  {
    auto lk = LockWm();
    Window* w = W(h);
    if (!w) return TRUE;
    Unlink(w);
    ForgetWindowInput(h);
    // Device contexts must let go of the pixels before the window that owns them is freed.
    DetachWindowDCs(w->backing.pixels.data());
    for (auto it = WM().observers.begin(); it != WM().observers.end();)
      it = it->second->hwnd == h ? WM().observers.erase(it) : std::next(it);
    dead = WM().windows.Remove(reinterpret_cast<uintptr_t>(h));
  }
  return TRUE;
}

// The answer can be out of date as soon as the lock is released if the window belongs to another
// thread, so code that goes on to use the window looks it up again.
BOOL IsWindow(HWND h) {
  auto lk = LockWm();
  return W(h) != nullptr;
}

// The window and its whole chain of parents must have WS_VISIBLE. An owner's visibility plays no
// part.
BOOL IsWindowVisible(HWND h) {
  auto lk = LockWm();
  Window* w = W(h);
  if (!w) return FALSE;
  for (; w; w = W(w->parent))
    if (!(w->style & WS_VISIBLE)) return FALSE;
  return TRUE;
}

// Looks at the window's own bit; a window inside a disabled parent still counts as enabled here.
BOOL IsWindowEnabled(HWND h) {
  auto lk = LockWm();
  Window* w = W(h);
  return w && !(w->style & WS_DISABLED);
}

BOOL IsIconic(HWND h) {
  auto lk = LockWm();
  Window* w = W(h);
  return w && (w->style & WS_MINIMIZE);
}

BOOL IsZoomed(HWND h) {
  auto lk = LockWm();
  Window* w = W(h);
  return w && (w->style & WS_MAXIMIZE);
}

BOOL IsChild(HWND parent, HWND h) {
  auto lk = LockWm();
  Window* w = W(h);
  if (!w) return FALSE;
  // Starts at the parent, so a window is not its own child, while grandchildren and deeper
  // descendants do count.
  for (w = W(w->parent); w; w = W(w->parent))
    if (w->self == parent) return TRUE;
  return FALSE;
}

// ---------------------------------------------------------------- show, move, enable

namespace {

// Owned windows go out of sight while their owner is minimised and come back
// with it; those hidden by other means stay hidden.
void ShowOwnedWith(HWND owner, bool show) {
  std::vector<HWND> owned;
  {
    auto lk = LockWm();
    for (HWND t : WM().topLevels) {
      Window* o = W(t);
      if (!o || o->owner != owner) continue;
      // When hiding, the windows now visible are picked; when showing, those that carry the mark
      // from the hiding. With A visible and B hidden, minimising the owner marks and hides A, and
      // restoring it brings back A but not B.
      if (show ? o->hiddenWithOwner : (o->style & WS_VISIBLE) != 0) owned.push_back(t);
      // Updated for owned windows that are not picked as well, so a mark from an earlier round
      // cannot linger.
      o->hiddenWithOwner = !show && (o->style & WS_VISIBLE);
    }
  }
  for (HWND o : owned) {
    SendMessageW(o, WM_SHOWWINDOW, show, show ? SW_PARENTOPENING : SW_PARENTCLOSING);
    SetWindowPos(o, nullptr, 0, 0, 0, 0,
                 (show ? SWP_SHOWWINDOW : SWP_HIDEWINDOW) | SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER |
                     SWP_NOACTIVATE);
  }
}

}  // namespace

// Changes the minimised and maximised state first, then hides, or moves and shows, then activates.
// The result tells whether the window was visible before, not whether the call worked.
BOOL ShowWindow(HWND h, int cmd) {
  if (!IsWindow(h)) return FALSE;
  if (!IsOwnerThread(h))
    return static_cast<BOOL>(RunOnOwner(h, [=] { return (LRESULT)ShowWindow(h, cmd); }));
  bool wasVisible, topLevel, wasMinimized, minimized, noActivate, zoomedNow, unzoomed;
  RECT normal, before;
  {
    auto lk = LockWm();
    Window* w = W(h);
    wasVisible = w->style & WS_VISIBLE;
    noActivate = w->exStyle & WS_EX_NOACTIVATE;
    wasMinimized = w->style & WS_MINIMIZE;
    bool wasZoomed = w->style & WS_MAXIMIZE;
    topLevel = !w->parent;
    // A maximised window keeps the place it had before, and goes back there
    // when restored.
    if (cmd == SW_MAXIMIZE && !wasZoomed) w->normal = w->rect;
    switch (cmd) {
      case SW_MINIMIZE:
      case SW_SHOWMINIMIZED:
      case SW_SHOWMINNOACTIVE:
        w->style = (w->style | WS_MINIMIZE) & ~WS_MAXIMIZE;
        break;
      case SW_RESTORE:
      case SW_SHOWNORMAL:
      case SW_SHOWDEFAULT:
        w->style &= ~(WS_MINIMIZE | WS_MAXIMIZE);
        break;
      case SW_MAXIMIZE:
        w->style = (w->style | WS_MAXIMIZE) & ~WS_MINIMIZE;
        break;
      default:
        break;
    }
    // The transitions are worked out while the lock is held. Minimising a maximised window does
    // not count as leaving the maximised state, so it is not moved back to its normal place.
    minimized = w->style & WS_MINIMIZE;
    zoomedNow = !wasZoomed && (w->style & WS_MAXIMIZE);
    unzoomed = wasZoomed && !(w->style & (WS_MAXIMIZE | WS_MINIMIZE));
    normal = w->normal;
    before = w->rect;
    // The area on screen is marked as changed because a new state may alter what is shown there
    // even when the rectangle stays the same.
    RECT r = WindowRectOnScreen(w);
    MarkScreenChanged(&r);
  }
  if (topLevel && minimized != wasMinimized) ShowOwnedWith(h, !minimized);
  if (cmd == SW_HIDE) {
    if (!wasVisible) return FALSE;
    Deliver(h, WM_SHOWWINDOW, FALSE, 0);
    SetWindowPos(h, nullptr, 0, 0, 0, 0,
                 SWP_HIDEWINDOW | SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // The keyboard goes back to where it was: the next active window takes
    // the focus it had; a hidden child gives it to its parent.
    HWND next = nullptr, parent = nullptr;
    bool held;
    {
      auto lk = LockWm();
      auto& wm = WM();
      // Read after hiding, since the handlers of those messages may have moved the focus or the
      // activation.
      held = wm.focus && IsDescendantOrSelf(h, wm.focus);
      if (wm.active == h) next = NextActivatable(h);
      if (Window* w = W(h)) parent = w->parent;
    }
    if (next)
      SetActiveWindow(next);
    else if (held && parent)
      SetFocus(parent);
    // Catches what the steps above left: if the parent is disabled, SetFocus refuses it and the
    // focus would otherwise stay in the hidden window.
    DropFocusWithin(h);
    return TRUE;
  }
  // Children are not activated, nor are windows that refuse it or commands that ask to show or
  // minimise without activation.
  bool activate = topLevel && !noActivate && cmd != SW_SHOWNA && cmd != SW_SHOWNOACTIVATE &&
                  cmd != SW_SHOWMINNOACTIVE && cmd != SW_MINIMIZE;
  if (cmd == SW_MAXIMIZE) {
    RECT work;
    MONITORINFO mi{sizeof(mi), {}, {}, 0};
    // The monitor nearest to the window is used, so even a window lying off screen gets a work
    // area to fill.
    GetMonitorInfoW(MonitorFromWindow(h, MONITOR_DEFAULTTONEAREST), &mi);
    work = mi.rcWork;
    SetWindowPos(h, nullptr, work.left, work.top, work.right - work.left, work.bottom - work.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
  } else if (unzoomed && !IsRectEmpty(&normal)) {
    // The normal rectangle is empty if the window got its maximised style by some way other than
    // ShowWindow; it then stays where it is.
    SetWindowPos(h, nullptr, normal.left, normal.top, normal.right - normal.left,
                 normal.bottom - normal.top, SWP_NOZORDER | SWP_NOACTIVATE);
  }
  // Maximised or restored at the size it had (the desktop sized it first),
  // the window still hears of its new state.
  if (zoomedNow || unzoomed) {
    RECT after{};
    {
      auto lk = LockWm();
      if (Window* w = W(h)) after = w->rect;
    }
    // If the size did change, the SetWindowPos call above has already reported it, and a second
    // message would be redundant.
    if (after.right - after.left == before.right - before.left &&
        after.bottom - after.top == before.bottom - before.top) {
      SIZE client = ClientSize(h);
      Deliver(h, WM_SIZE, zoomedNow ? SIZE_MAXIMIZED : SIZE_RESTORED,
              MAKELPARAM(client.cx, client.cy));
    }
  }
  if (!wasVisible) {
    // Sent while the window is still hidden; the visible bit is set by the SetWindowPos call that
    // follows.
    Deliver(h, WM_SHOWWINDOW, TRUE, 0);
    SetWindowPos(h, nullptr, 0, 0, 0, 0,
                 SWP_SHOWWINDOW | SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  // Comes last, so the window is visible by the time it hears WM_ACTIVATE.
  if (activate) SetActiveWindow(h);
  return wasVisible;
}

// The result is the earlier state: nonzero means that the window was disabled before the call.
BOOL EnableWindow(HWND h, BOOL enable) {
  if (!IsWindow(h)) return FALSE;
  if (!IsOwnerThread(h))
    return static_cast<BOOL>(RunOnOwner(h, [=] { return (LRESULT)EnableWindow(h, enable); }));
  bool wasDisabled;
  bool dropCapture = false;
  {
    auto lk = LockWm();
    Window* w = W(h);
    wasDisabled = w->style & WS_DISABLED;
    if (enable)
      w->style &= ~WS_DISABLED;
    else
      w->style |= WS_DISABLED;
    if (!enable) {
      // A disabled window cannot keep the keyboard, nor can a window inside it. The focus is
      // cleared here without a message.
      if (WM().focus && IsDescendantOrSelf(h, WM().focus)) WM().focus = nullptr;
      dropCapture = WM().capture == h;
    }
  }
  if (dropCapture) ReleaseCapture();
  // No WM_ENABLE unless the state changed. For a disabled window and enable FALSE both sides are
  // true, so the call ends here.
  if (wasDisabled == !enable) return wasDisabled;
  Deliver(h, WM_ENABLE, enable, 0);
  return wasDisabled;
}

BOOL MoveWindow(HWND h, int x, int y, int cx, int cy, BOOL repaint) {
  return SetWindowPos(h, nullptr, x, y, cx, cy,
                      SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

// The one path for moving, sizing, ordering, showing and hiding. It announces the change, applies
// it under the lock, recalculates the frame, reports the outcome, and then repaints and activates
// where needed. For a child, x and y are relative to the parent's client area.
BOOL SetWindowPos(HWND h, HWND after, int x, int y, int cx, int cy, UINT flags) {
  if (!IsWindow(h)) return FALSE;
  if (!IsOwnerThread(h))
    return static_cast<BOOL>(
        RunOnOwner(h, [=] { return (LRESULT)SetWindowPos(h, after, x, y, cx, cy, flags); }));
  WINDOWPOS wp{h, after, x, y, cx, cy, flags};
  {
    auto lk = LockWm();
    Window* w = W(h);
    // Where the caller's values are to be ignored, the current ones are filled in, so the handler
    // below sees real numbers.
    if (flags & SWP_NOMOVE) {
      wp.x = w->rect.left;
      wp.y = w->rect.top;
    }
    if (flags & SWP_NOSIZE) {
      wp.cx = w->rect.right - w->rect.left;
      wp.cy = w->rect.bottom - w->rect.top;
    }
  }
  // The handler may rewrite the position, size and insert-after window, and those are read back
  // from the structure even under SWP_NOMOVE or SWP_NOSIZE. The flags tested from here on are the
  // caller's.
  if (!(flags & SWP_NOSENDCHANGING))
    Deliver(h, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&wp));
  bool moved, sized, shown = false, hidden = false;
  {
    auto lk = LockWm();
    Window* w = W(h);
    if (!w) return FALSE;
    wp.cx = std::max(wp.cx, 0);
    wp.cy = std::max(wp.cy, 0);
    RECT old = w->rect;
    // Taken before the rectangle changes, as the place the window leaves must be redrawn too.
    RECT oldOnScreen = WindowRectOnScreen(w);
    RECT nr{wp.x, wp.y, wp.x + wp.cx, wp.y + wp.cy};
    moved = nr.left != old.left || nr.top != old.top;
    sized = (nr.right - nr.left) != (old.right - old.left) ||
            (nr.bottom - nr.top) != (old.bottom - old.top);
    w->rect = nr;
    if (sized) {
      // The client area grows or shrinks by as much as the window, so the frame keeps its
      // thickness until RecalcClient runs: a width going from 640 to 700 moves the client's right
      // edge from 636 to 696. It stops at the left edge rather than turning negative.
      w->client.right = std::max(
          w->client.left,
          static_cast<LONG>(w->client.right + (nr.right - nr.left) - (old.right - old.left)));
      w->client.bottom = std::max(
          w->client.top,
          static_cast<LONG>(w->client.bottom + (nr.bottom - nr.top) - (old.bottom - old.top)));
    }
    if (!(flags & SWP_NOZORDER)) {
      if (w->parent) {
        if (Window* p = W(w->parent)) PlaceChild(p, h, wp.hwndInsertAfter);
      } else {
        // The band has to be switched before placing, because PlaceTopLevel reads it from the
        // style. With other insert-after values the window stays in its band.
        if (wp.hwndInsertAfter == HWND_TOPMOST || wp.hwndInsertAfter == HWND_NOTOPMOST)
          SetBandWithOwned(w, wp.hwndInsertAfter == HWND_TOPMOST);
        PlaceTopLevel(h, wp.hwndInsertAfter);
      }
    }
    // Showing a visible window, or hiding a hidden one, leaves these marks false and so causes no
    // message or repaint by itself.
    if ((flags & SWP_SHOWWINDOW) && !(w->style & WS_VISIBLE)) {
      w->style |= WS_VISIBLE;
      shown = true;
    }
    if ((flags & SWP_HIDEWINDOW) && (w->style & WS_VISIBLE)) {
      w->style &= ~WS_VISIBLE;
      hidden = true;
    }
    // Pixels belong to top-level windows; children have no buffer to resize.
    if (!w->parent && sized) ResizeBacking(w, wp.cx, wp.cy);
    if (moved || sized || shown || hidden || !(flags & SWP_NOZORDER)) {
      RECT now = WindowRectOnScreen(w);
      UnionRect(&now, &now, &oldOnScreen);
      MarkScreenChanged(&now);
    }
  }
  // Measured after the adjustment above, so a difference from the later value comes from a changed
  // frame and not from the resize itself.
  SIZE clientBefore = ClientSize(h);
  if (sized || (flags & SWP_FRAMECHANGED)) RecalcClient(h);
  // A new frame (scroll bars shown or hidden) resizes the client area: the
  // window hears of it as of any resize.
  SIZE clientAfter = ClientSize(h);
  if (clientAfter.cx != clientBefore.cx || clientAfter.cy != clientBefore.cy) sized = true;
  WINDOWPOS done = wp;
  // The flags are rebuilt to say what really happened. A move to the place the window already has
  // is reported with SWP_NOMOVE.
  done.flags =
      (flags & ~(SWP_NOMOVE | SWP_NOSIZE)) | (moved ? 0 : SWP_NOMOVE) | (sized ? 0 : SWP_NOSIZE);
  if (moved || sized || shown || hidden || !(flags & SWP_NOZORDER))
    Deliver(h, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&done));
  // A mere move needs no repaint, as the content keeps its place relative to the window.
  if ((sized || shown) && !(flags & SWP_NOREDRAW)) InvalidateRect(h, nullptr, TRUE);
  if (!(flags & SWP_NOACTIVATE) && (shown || !(flags & SWP_NOZORDER))) {
    auto lk = LockWm();
    Window* w = W(h);
    bool top = w && !w->parent && (w->style & WS_VISIBLE) && !(w->exStyle & WS_EX_NOACTIVATE);
    // Activation sends messages, so the lock is released first.
    lk.unlock();
    if (top) SetActiveWindow(h);
  }
  return TRUE;
}

BOOL GetWindowPlacement(HWND h, WINDOWPLACEMENT* wp) {
  if (!wp) return FALSE;
  auto lk = LockWm();
  Window* w = W(h);
  if (!w) return FALSE;
  wp->flags = 0;
  // Hidden outranks minimised, and minimised outranks maximised, when several apply.
  wp->showCmd = !(w->style & WS_VISIBLE)   ? SW_HIDE
                : (w->style & WS_MINIMIZE) ? SW_SHOWMINIMIZED
                : (w->style & WS_MAXIMIZE) ? SW_SHOWMAXIMIZED
                                           : SW_SHOWNORMAL;
  wp->ptMinPosition = wp->ptMaxPosition = POINT{-1, -1};
  // A maximised window reports the place it will return to; without a saved one, and in other
  // states, the current rectangle is given.
  wp->rcNormalPosition = (w->style & WS_MAXIMIZE) && !IsRectEmpty(&w->normal) ? w->normal : w->rect;
  return TRUE;
}

BOOL SetWindowPlacement(HWND h, const WINDOWPLACEMENT* wp) {
  if (!wp || !IsWindow(h)) return FALSE;
  const RECT& r = wp->rcNormalPosition;
  // The rectangle is applied before the show command, so a command that maximises saves this very
  // rectangle as the place to return to.
  SetWindowPos(h, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
               SWP_NOZORDER | SWP_NOACTIVATE);
  ShowWindow(h, static_cast<int>(wp->showCmd));
  // A dialog that places itself hidden while it initialises stays hidden
  // for its modal run: the modal loop reads this mark instead of showing it.
  if (wp->showCmd == SW_HIDE)
    SetPropW(h, winui::kPlacedHiddenProp, reinterpret_cast<HANDLE>(1));
  else
    RemovePropW(h, winui::kPlacedHiddenProp);
  return TRUE;
}

// Without SWP_NOACTIVATE, raising a visible top-level window also activates it.
BOOL BringWindowToTop(HWND h) {
  return SetWindowPos(h, HWND_TOP, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE);
}

// ---------------------------------------------------------------- geometry

BOOL GetWindowRect(HWND h, LPRECT r) {
  auto lk = LockWm();
  Window* w = W(h);
  if (!w || !r) return FALSE;
  *r = WindowRectOnScreen(w);
  return TRUE;
}

// The result starts at 0,0, so right and bottom are the width and height.
BOOL GetClientRect(HWND h, LPRECT r) {
  auto lk = LockWm();
  Window* w = W(h);
  if (!w || !r) return FALSE;
  *r = RECT{0, 0, w->client.right - w->client.left, w->client.bottom - w->client.top};
  return TRUE;
}

BOOL ClientToScreen(HWND h, LPPOINT pt) {
  auto lk = LockWm();
  Window* w = W(h);
  if (!w || !pt) return FALSE;
  POINT o = ClientOriginOnScreen(w);
  pt->x += o.x;
  pt->y += o.y;
  return TRUE;
}

BOOL ScreenToClient(HWND h, LPPOINT pt) {
  auto lk = LockWm();
  Window* w = W(h);
  if (!w || !pt) return FALSE;
  POINT o = ClientOriginOnScreen(w);
  pt->x -= o.x;
  pt->y -= o.y;
  return TRUE;
}

// Null and the desktop both stand for screen coordinates. If either window is dead the points stay
// as they are and the result is 0, which is also the result for two equal origins.
int MapWindowPoints(HWND from, HWND to, LPPOINT pts, UINT count) {
  auto lk = LockWm();
  POINT a{0, 0}, b{0, 0};
  if (from && from != WM().desktop) {
    Window* w = W(from);
    if (!w) return 0;
    a = ClientOriginOnScreen(w);
  }
  if (to && to != WM().desktop) {
    Window* w = W(to);
    if (!w) return 0;
    b = ClientOriginOnScreen(w);
  }
  // From a client area at 104,127 on screen to the screen itself, the points move by 104 and 127,
  // and the result holds 104 in its low word and 127 in its high word. The points get the full
  // offset; the result keeps 16 bits of each.
  LONG dx = a.x - b.x, dy = a.y - b.y;
  for (UINT i = 0; i < count; ++i) {
    pts[i].x += dx;
    pts[i].y += dy;
  }
  return MAKELONG(static_cast<WORD>(dx), static_cast<WORD>(dy));
}

BOOL AdjustWindowRectEx(LPRECT r, DWORD style, BOOL, DWORD exStyle) {
  if (!r) return FALSE;
  // The reverse of the frame calculation: a client area of 300 by 200 at 0,0 with WS_CAPTION
  // becomes -3,-26 to 303,203. The menu argument has no effect.
  RECT in = FrameInsets(style, exStyle);
  r->left -= in.left;
  r->top -= in.top;
  r->right += in.right;
  r->bottom += in.bottom;
  return TRUE;
}

// ---------------------------------------------------------------- tree

HWND GetParent(HWND h) {
  auto lk = LockWm();
  Window* w = W(h);
  if (!w) return nullptr;
  // The style decides which link is returned. A window with neither WS_CHILD nor WS_POPUP gives
  // null even when it has an owner.
  if (w->style & WS_CHILD) return w->parent;
  if (w->style & WS_POPUP) return w->owner;
  return nullptr;
}

HWND SetParent(HWND h, HWND parent) {
  auto lk = LockWm();
  Window* w = W(h);
  // A window cannot go beneath itself or one of its descendants; that would make a loop on which
  // the parent walks would not end.
  if (!w || (parent && !W(parent)) || (parent && IsDescendantOrSelf(h, parent))) return nullptr;
  if (parent == WM().desktop) parent = nullptr;
  HWND old = w->parent ? w->parent : WM().desktop;
  // Must come before the parent field changes, as it picks the list to remove the window from. The
  // style bits and the rectangle's numbers are kept, the latter now counting from the new parent.
  Unlink(w);
  w->parent = parent;
  if (parent) {
    PlaceChild(W(parent), h, HWND_TOP);
    // A child draws into its top-level window's pixels, so its own buffer is dropped.
    w->backing = Backing{};
  } else {
    PlaceTopLevel(h, HWND_TOP);
    // Usually this records just the size; the pixels are created when BackingPixels first asks for
    // them.
    ResizeBacking(w, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top);
  }
  return old;
}

HWND GetAncestor(HWND h, UINT flags) {
  auto lk = LockWm();
  Window* w = W(h);
  if (!w || h == WM().desktop) return nullptr;
  switch (flags) {
    case GA_PARENT:
      return w->parent ? w->parent : WM().desktop;
    case GA_ROOT:
      return TopLevelOf(h);
    case GA_ROOTOWNER: {
      // Goes on from the top-level window through its owners and stops at the last one still
      // alive.
      Window* r = W(TopLevelOf(h));
      while (r && r->owner && W(r->owner)) r = W(r->owner);
      return r ? r->self : nullptr;
    }
  }
  return nullptr;
}

HWND GetWindow(HWND h, UINT cmd) {
  auto lk = LockWm();
  Window* w = W(h);
  if (!w) return nullptr;
  if (cmd == GW_CHILD) return w->children.empty() ? nullptr : w->children.front();
  if (cmd == GW_OWNER) return w->owner;
  const std::vector<HWND>* sib = &WM().topLevels;
  if (w->parent) sib = &W(w->parent)->children;
  // Both sibling lists run from the top of the z-order down, so the next window is the one below
  // and the previous the one above. At either end the result is null.
  auto it = std::find(sib->begin(), sib->end(), h);
  if (it == sib->end()) return nullptr;
  switch (cmd) {
    case GW_HWNDFIRST:
      return sib->front();
    case GW_HWNDLAST:
      return sib->back();
    case GW_HWNDNEXT:
      return it + 1 == sib->end() ? nullptr : *(it + 1);
    case GW_HWNDPREV:
      return it == sib->begin() ? nullptr : *(it - 1);
  }
  return nullptr;
}

HWND GetTopWindow(HWND h) {
  auto lk = LockWm();
  if (!h || h == WM().desktop) return WM().topLevels.empty() ? nullptr : WM().topLevels.front();
  Window* w = W(h);
  return w && !w->children.empty() ? w->children.front() : nullptr;
}

HWND GetDesktopWindow() {
  auto lk = LockWm();
  EnsureSystemClasses();
  return WM().desktop;
}

HWND GetDlgItem(HWND dlg, int id) {
  auto lk = LockWm();
  Window* w = W(dlg);
  if (!w) return nullptr;
  // Direct children alone are searched, and the first one in z-order wins if two share an id.
  for (HWND c : w->children)
    if (Window* cw = W(c); cw && static_cast<int>(cw->id) == id) return c;
  return nullptr;
}

int GetDlgCtrlID(HWND h) {
  auto lk = LockWm();
  Window* w = W(h);
  return w ? static_cast<int>(w->id) : 0;
}

// Depth first: a child is followed by its own descendants before its next sibling. The caller
// holds the lock.
static void CollectDescendants(HWND h, std::vector<HWND>* out) {
  Window* w = W(h);
  if (!w) return;
  for (HWND c : w->children) {
    out->push_back(c);
    CollectDescendants(c, out);
  }
}

BOOL EnumChildWindows(HWND parent, WNDENUMPROC fn, LPARAM lp) {
  // The callbacks work from a copy of the list and without the lock, so they may create, destroy
  // or reorder windows. Windows that have died meanwhile are skipped, and new ones are not
  // visited.
  std::vector<HWND> all;
  {
    auto lk = LockWm();
    CollectDescendants(parent ? parent : WM().desktop, &all);
    // Without a parent the result is the top-level windows alone, replacing what was collected.
    if (!parent) all = WM().topLevels;
  }
  for (HWND c : all)
    if (IsWindow(c) && !fn(c, lp)) return FALSE;
  return TRUE;
}

BOOL EnumWindows(WNDENUMPROC fn, LPARAM lp) {
  std::vector<HWND> all;
  {
    auto lk = LockWm();
    all = WM().topLevels;
  }
  for (HWND c : all)
    if (IsWindow(c) && !fn(c, lp)) return FALSE;
  return TRUE;
}

HWND FindWindowW(LPCWSTR cls, LPCWSTR title) {
  auto lk = LockWm();
  // The search runs from the top of the z-order, so the topmost match is returned. A null class or
  // title matches everything, and a given title must match in full.
  for (HWND t : WM().topLevels) {
    Window* w = W(t);
    if (!w) continue;
    if (cls && !SameName(w->cls->name, cls)) continue;
    if (title && w->text != title) continue;
    return t;
  }
  return nullptr;
}

DWORD GetWindowThreadProcessId(HWND h, DWORD* pid) {
  auto lk = LockWm();
  Window* w = W(h);
  if (!w) return 0;
  if (pid) *pid = GetCurrentProcessId();
  // The thread is the one whose queue the window got at creation.
  return w->queue ? w->queue->tid : 0;
}

// ---------------------------------------------------------------- long values, text, props

LONG_PTR GetWindowLongPtrW(HWND h, int index) {
  auto lk = LockWm();
  Window* w = W(h);
  if (!w) return 0;
  switch (index) {
    case GWL_STYLE:
      // Goes through a signed 32-bit value, so a style with the top bit set, such as WS_POPUP,
      // comes back negative.
      return static_cast<LONG>(w->style);
    case GWL_EXSTYLE:
      return static_cast<LONG>(w->exStyle);
    case GWL_WNDPROC:
      return reinterpret_cast<LONG_PTR>(w->proc);
    case GWL_HINSTANCE:
      return reinterpret_cast<LONG_PTR>(w->inst);
    case GWL_HWNDPARENT:
      return reinterpret_cast<LONG_PTR>(w->parent ? w->parent : w->owner);
    case GWL_ID:
      return w->id;
    case GWL_USERDATA:
      return w->userData;
  }
  // Other indexes are byte offsets into the extra bytes of the class. A full LONG_PTR is read if
  // it fits, else a LONG: with 12 extra bytes and an 8-byte LONG_PTR, offset 0 reads eight bytes
  // and offset 8 reads four. What fits neither way gives 0.
  if (index < 0 || static_cast<size_t>(index) + sizeof(LONG_PTR) > w->extra.size()) {
    if (index >= 0 && static_cast<size_t>(index) + sizeof(LONG) <= w->extra.size()) {
      LONG v;
      std::memcpy(&v, w->extra.data() + index, sizeof v);
      return v;
    }
    return 0;
  }
  LONG_PTR v;
  // Copied bytewise because the offset need not be aligned for the type.
  std::memcpy(&v, w->extra.data() + index, sizeof v);
  return v;
}

namespace {

// A style change the window hears of before (and may amend) and after. The
// frame follows at the next frame calculation (SWP_FRAMECHANGED); the top-most
// band is left only through SetWindowPos; a window made layered shows nothing
// until it is given its layered content.
LONG ChangeStyle(HWND h, int index, DWORD value) {
  DWORD old;
  {
    auto lk = LockWm();
    Window* w = W(h);
    if (!w) return 0;
    old = index == GWL_STYLE ? w->style : w->exStyle;
  }
  // Setting the value it already has causes no messages.
  if (value == old) return static_cast<LONG>(old);
  STYLESTRUCT ss{old, value};
  SendMessageW(h, WM_STYLECHANGING, WPARAM(index), reinterpret_cast<LPARAM>(&ss));
  // Applied after the handler has had its say, so neither the caller nor the handler can change
  // the top-most bit this way.
  if (index == GWL_EXSTYLE) ss.styleNew = (ss.styleNew & ~WS_EX_TOPMOST) | (old & WS_EX_TOPMOST);
  {
    auto lk = LockWm();
    Window* w = W(h);
    if (!w) return static_cast<LONG>(old);
    if (index == GWL_STYLE) {
      w->style = ss.styleNew;
    } else {
      w->exStyle = ss.styleNew;
      // Switching the layered style either way forgets the earlier layered content and attributes.
      if ((old ^ ss.styleNew) & WS_EX_LAYERED) {
        w->ulw = false;
        w->lwaFlags = 0;
      }
    }
    RECT on = WindowRectOnScreen(w);
    MarkScreenChanged(&on);
  }
  SendMessageW(h, WM_STYLECHANGED, WPARAM(index), reinterpret_cast<LPARAM>(&ss));
  return static_cast<LONG>(old);
}

}  // namespace

LONG_PTR SetWindowLongPtrW(HWND h, int index, LONG_PTR value) {
  auto lk = LockWm();
  Window* w = W(h);
  if (!w) return 0;
  LONG_PTR old = 0;
  switch (index) {
    case GWL_STYLE:
    case GWL_EXSTYLE:
      // The style change sends messages, so the lock is released before it.
      lk.unlock();
      return ChangeStyle(h, index, static_cast<DWORD>(value));
    case GWL_WNDPROC:
      old = reinterpret_cast<LONG_PTR>(w->proc);
      // A null procedure is ignored, so the window keeps one that can be called.
      if (value) w->proc = reinterpret_cast<WNDPROC>(value);
      return old;
    case GWL_HINSTANCE:
      old = reinterpret_cast<LONG_PTR>(w->inst);
      w->inst = reinterpret_cast<HINSTANCE>(value);
      return old;
    case GWL_HWNDPARENT:
      old = reinterpret_cast<LONG_PTR>(w->owner);
      // A child window keeps its links as they are; here the value sets the owner of a top-level
      // window.
      if (!w->parent) w->owner = reinterpret_cast<HWND>(value);
      return old;
    case GWL_ID:
      old = w->id;
      w->id = value;
      return old;
    case GWL_USERDATA:
      old = w->userData;
      w->userData = value;
      return old;
  }
  // The same rule as for reading: the full value where it fits, else its low 32 bits, and no
  // effect outside the extra bytes.
  if (index >= 0 && static_cast<size_t>(index) + sizeof(LONG_PTR) <= w->extra.size()) {
    std::memcpy(&old, w->extra.data() + index, sizeof old);
    std::memcpy(w->extra.data() + index, &value, sizeof value);
  } else if (index >= 0 && static_cast<size_t>(index) + sizeof(LONG) <= w->extra.size()) {
    LONG o, v = static_cast<LONG>(value);
    std::memcpy(&o, w->extra.data() + index, sizeof o);
    std::memcpy(w->extra.data() + index, &v, sizeof v);
    old = o;
  }
  return old;
}

LONG GetWindowLongW(HWND h, int index) { return static_cast<LONG>(GetWindowLongPtrW(h, index)); }

LONG SetWindowLongW(HWND h, int index, LONG value) {
  // Style words are widened as unsigned numbers so that a set top bit is not spread over the upper
  // half; other values keep their sign.
  return static_cast<LONG>(SetWindowLongPtrW(h, index,
                                             index == GWL_STYLE || index == GWL_EXSTYLE
                                                 ? static_cast<LONG_PTR>(static_cast<DWORD>(value))
                                                 : value));
}

BOOL SetWindowTextW(HWND h, LPCWSTR text) {
  // Goes through a message, so a control can react to its new text. Null counts as empty text.
  return static_cast<BOOL>(
      SendMessageW(h, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : L"")));
}

int GetWindowTextW(HWND h, LPWSTR buf, int max) {
  if (!buf || max <= 0) return 0;
  // The buffer is a valid empty string even if the window is gone or its handler writes nothing.
  buf[0] = 0;
  return static_cast<int>(SendMessageW(h, WM_GETTEXT, max, reinterpret_cast<LPARAM>(buf)));
}

int GetWindowTextLengthW(HWND h) {
  return static_cast<int>(SendMessageW(h, WM_GETTEXTLENGTH, 0, 0));
}

BOOL SetPropW(HWND h, LPCWSTR name, HANDLE data) {
  auto lk = LockWm();
  Window* w = W(h);
  // Names are strings here; the small integers that can stand in for a name are refused, since
  // they are not pointers that could be read.
  if (!w || !name || IS_INTRESOURCE(name)) return FALSE;
  w->props[name] = data;
  return TRUE;
}

HANDLE GetPropW(HWND h, LPCWSTR name) {
  auto lk = LockWm();
  Window* w = W(h);
  if (!w || !name || IS_INTRESOURCE(name)) return nullptr;
  auto it = w->props.find(name);
  return it == w->props.end() ? nullptr : it->second;
}

HANDLE RemovePropW(HWND h, LPCWSTR name) {
  auto lk = LockWm();
  Window* w = W(h);
  if (!w || !name || IS_INTRESOURCE(name)) return nullptr;
  auto it = w->props.find(name);
  if (it == w->props.end()) return nullptr;
  HANDLE v = it->second;
  w->props.erase(it);
  return v;
}

int SetWindowRgn(HWND h, HRGN rgn, BOOL redraw) {
  Region r;
  bool has = rgn && GetRegion(rgn, &r);
  // A region that cannot be read fails the call before the handle is deleted, so the caller still
  // owns it. A null region removes the window's shape.
  if (rgn && !has) return 0;
  if (rgn) DeleteRegion(rgn);  // the window owns it from now on
  {
    auto lk = LockWm();
    Window* w = W(h);
    if (!w) return 0;
    w->region = has ? std::make_unique<Region>(std::move(r)) : nullptr;
    RECT on = WindowRectOnScreen(w);
    MarkScreenChanged(&on);
  }
  if (redraw) InvalidateRect(h, nullptr, TRUE);
  return 1;
}

int GetWindowRgn(HWND h, HRGN out) {
  Region r;
  {
    auto lk = LockWm();
    Window* w = W(h);
    if (!w || !w->region) return ERROR;
    // Copied under the lock and written to the caller's region after it is released.
    r = *w->region;
  }
  int c = r.Complexity();
  return SetRegion(out, r) ? c : ERROR;
}

// ---------------------------------------------------------------- focus, activation, capture

HWND SetFocus(HWND h) {
  if (h && !IsWindow(h)) return nullptr;
  if (h && !IsOwnerThread(h))
    return reinterpret_cast<HWND>(RunOnOwner(h, [h] { return (LRESULT)SetFocus(h); }));
  HWND old, top = nullptr;
  {
    auto lk = LockWm();
    old = WM().focus;
    // The window that has the focus already gets no second round of messages.
    if (old == h) return old;
    if (h) {
      // A disabled window, or one inside a disabled window (the owner of a
      // modal dialog), cannot take the keyboard: taking it would activate
      // that window behind the dialog, and what the user types into the
      // dialog would land there.
      for (Window* w = W(h); w; w = w->parent ? W(w->parent) : nullptr)
        if (w->style & WS_DISABLED) return nullptr;
      top = TopLevelOf(h);
      // Activation is needed just when the focus goes to another top-level window.
      if (WM().active == top) top = nullptr;
    }
  }
  if (top) SetActiveWindow(top);
  {
    auto lk = LockWm();
    // Read again because the handlers of the activation may have moved the focus, perhaps to this
    // very window.
    old = WM().focus;
    if (old == h) return old;
    // Changed before the messages go out, so GetFocus inside a handler gives the new window. The
    // loser is then told first and the winner second.
    WM().focus = h;
  }
  if (old && IsWindow(old)) SendNotifyMessageW(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(h), 0);
  if (h && IsWindow(h)) SendMessageW(h, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
  return old;
}

HWND GetFocus() {
  auto lk = LockWm();
  return WM().focus;
}

HWND SetActiveWindow(HWND h) { return winui::ActivateWindow(h, WA_ACTIVE); }

// Makes the top-level window around the given one active and raises it within its band; null
// leaves no window active. The state changes under the lock and the messages follow in order:
// deactivation, loss of focus, activation.
HWND winui::ActivateWindow(HWND h, WORD how) {
  HWND top, old, lost = nullptr;
  {
    auto lk = LockWm();
    auto& wm = WM();
    top = h ? TopLevelOf(h) : nullptr;
    if (h && !top) return nullptr;
    old = wm.active;
    if (old == top) return old;
    // Set before the messages, so a handler that asks for the same activation again returns at
    // once.
    wm.active = top;
    if (top) PlaceTopLevel(top, HWND_TOP);
    // The window giving up the activation keeps where its focus was, to be
    // given back when it is active again.
    if (Window* o = W(old))
      o->lastFocus = wm.focus && IsDescendantOrSelf(old, wm.focus) ? wm.focus : nullptr;
    // No window active (the desktop gave the keyboard to another program):
    // no window of ours has the keys either.
    if (wm.focus && !(top && IsDescendantOrSelf(top, wm.focus))) {
      lost = wm.focus;
      wm.focus = nullptr;
    }
  }
  // The window losing activation may belong to a busy thread: tell it without waiting.
  if (old && IsWindow(old))
    SendNotifyMessageW(old, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(top));
  if (lost && IsWindow(lost)) SendNotifyMessageW(lost, WM_KILLFOCUS, 0, 0);
  // The new window is told synchronously, so its handler has run, and may have set the focus,
  // before this returns.
  if (top) SendMessageW(top, WM_ACTIVATE, how, reinterpret_cast<LPARAM>(old));
  return old;
}

HWND winui::FocusToGiveBack(HWND top) {
  auto lk = LockWm();
  Window* t = W(top);
  // The remembered window may have been destroyed or moved elsewhere since, so it must still be
  // inside this one.
  if (!t || !t->lastFocus || !IsDescendantOrSelf(top, t->lastFocus)) return nullptr;
  // It and its chain of parents must be visible and enabled; otherwise null leaves the choice to
  // the caller.
  for (Window* w = W(t->lastFocus); w; w = w->parent ? W(w->parent) : nullptr)
    if (!(w->style & WS_VISIBLE) || (w->style & WS_DISABLED)) return nullptr;
  return t->lastFocus;
}

HWND GetActiveWindow() {
  auto lk = LockWm();
  return WM().active;
}

// Tells whether the window exists, not whether the activation changed anything.
BOOL SetForegroundWindow(HWND h) { return IsWindow(h) && (SetActiveWindow(h), TRUE); }

// The foreground window is this process's own active one, so null means that none of its windows
// is active.
HWND GetForegroundWindow() { return GetActiveWindow(); }

HWND SetCapture(HWND h) {
  HWND old;
  {
    auto lk = LockWm();
    if (h && !W(h)) return nullptr;
    old = WM().capture;
    WM().capture = h;
  }
  // Capturing again with the same window sends nothing. The message goes out after the change, so
  // the loser sees the new holder.
  if (old && old != h && IsWindow(old))
    SendNotifyMessageW(old, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(h));
  return old;
}

BOOL ReleaseCapture() {
  HWND old;
  {
    auto lk = LockWm();
    old = WM().capture;
    WM().capture = nullptr;
  }
  if (old && IsWindow(old)) SendNotifyMessageW(old, WM_CAPTURECHANGED, 0, 0);
  return TRUE;
}

HWND GetCapture() {
  auto lk = LockWm();
  return WM().capture;
}

// ---------------------------------------------------------------- paint bookkeeping

BOOL InvalidateRect(HWND h, const RECT* r, BOOL erase) {
  auto lk = LockWm();
  // Without a window, the top-level windows are invalidated whole and the rectangle is ignored.
  if (!h) {
    for (HWND t : WM().topLevels)
      if (Window* w = W(t)) InvalidateTree(w, nullptr, erase);
    return TRUE;
  }
  Window* w = W(h);
  if (!w) return FALSE;
  InvalidateTree(w, r, erase);
  return TRUE;
}

BOOL ValidateRect(HWND h, const RECT* r) {
  auto lk = LockWm();
  Window* w = W(h);
  if (!w) return FALSE;
  if (!r) {
    w->update = RECT{};
    w->updateErase = false;
    return TRUE;
  }
  RECT out;
  // SubtractRect shrinks the area just when the rest is still a rectangle. Taking the left half
  // from 0,0 to 100,100 leaves 50,0 to 100,100, while taking a hole from the middle leaves it
  // unchanged and the whole is painted again.
  SubtractRect(&out, &w->update, r);
  w->update = out;
  if (IsRectEmpty(&w->update)) w->updateErase = false;
  return TRUE;
}

BOOL GetUpdateRect(HWND h, LPRECT r, BOOL) {
  auto lk = LockWm();
  Window* w = W(h);
  if (!w) return FALSE;
  if (r) *r = w->update;
  return !IsRectEmpty(&w->update);
}

BOOL UpdateWindow(HWND h) {
  if (!IsWindow(h)) return FALSE;
  if (!IsOwnerThread(h))
    return static_cast<BOOL>(RunOnOwner(h, [h] { return (LRESULT)UpdateWindow(h); }));
  RECT u;
  // The paint is delivered at once instead of waiting in the queue, and not at all if nothing
  // needs painting or the window or one of its parents is hidden.
  if (IsWindowVisible(h) && GetUpdateRect(h, &u, FALSE)) Deliver(h, WM_PAINT, 0, 0);
  return TRUE;
}

BOOL RedrawWindow(HWND h, const RECT* r, HRGN rgn, UINT flags) {
  if (!h) h = GetDesktopWindow();
  if (!IsWindow(h)) return FALSE;
  RECT box;
  // A region is used through its bounding box, and just when no rectangle is given.
  if (!r && rgn && GetRgnBox(rgn, &box) != ERROR) r = &box;
  // The window itself is the first entry; the loop over its descendants below counts on that and
  // starts at 1.
  std::vector<HWND> all{h};
  if (flags & RDW_ALLCHILDREN) {
    auto lk = LockWm();
    CollectDescendants(h, &all);
  }
  if (flags & RDW_INVALIDATE) {
    InvalidateRect(h, r, (flags & RDW_ERASE) != 0);
    // The rectangle is in the window's own coordinates, so the descendants are invalidated whole.
    // They are visited here one by one, which reaches even those that WS_CLIPCHILDREN keeps out of
    // the parent's walk.
    for (size_t i = 1; i < all.size(); ++i)
      InvalidateRect(all[i], nullptr, (flags & RDW_ERASE) != 0);
  }
  // Runs after the invalidation and before the immediate paint, so with several flags set the
  // validated parts are not painted.
  if (flags & RDW_VALIDATE)
    for (HWND c : all) ValidateRect(c, c == h ? r : nullptr);
  if (flags & RDW_UPDATENOW)
    for (HWND c : all) UpdateWindow(c);
  return TRUE;
}

void DragAcceptFiles(HWND h, BOOL accept) {
  auto lk = LockWm();
  if (Window* w = W(h))
    w->exStyle = accept ? (w->exStyle | WS_EX_ACCEPTFILES) : (w->exStyle & ~WS_EX_ACCEPTFILES);
}

// Lists the windows in z-order, topmost first, leaving out those hidden, being destroyed, or taken
// off by SetTaskbarTab.
std::vector<HWND> winui::TaskbarWindows() {
  std::vector<HWND> out;
  auto lk = LockWm();
  for (HWND t : WM().topLevels) {
    Window* w = W(t);
    if (!w || !(w->style & WS_VISIBLE) || w->destroying) continue;
    // An application window always has a button; otherwise tool windows and
    // owned windows have none.
    bool button = (w->exStyle & WS_EX_APPWINDOW) || (!(w->exStyle & WS_EX_TOOLWINDOW) && !w->owner);
    if (button && !w->tabDeleted) out.push_back(t);
  }
  return out;
}

// Sets just the mark that TaskbarWindows reads; the window itself stays shown or hidden as it was.
bool winui::SetTaskbarTab(HWND h, bool shown) {
  auto lk = LockWm();
  Window* w = W(h);
  if (!w) return false;
  w->tabDeleted = !shown;
  return true;
}
