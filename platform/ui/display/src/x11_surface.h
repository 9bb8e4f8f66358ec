#pragma once
// One X window showing one top-level window of the layer: its place, its
// desktop hints, its picture (only the changed part uploaded, through shared
// memory where the server has it) and its bounding and input shapes. Every
// call is made on the X thread.
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "winui/toplevels.h"
#include "x11_scale.h"
// Xlib after the layer: its macros would otherwise meet the layer's names.
#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>

namespace winui::display {

struct XAtoms {
  Atom wmProtocols, wmDeleteWindow, wmState, wmChangeState, wmTransientFor, wmClientLeader;
  Atom utf8String, netWmName, netWmIcon, netWmPid, netWmUserTime;
  Atom serverTime;  // changed on our leader to learn the server's time
  Atom netWmState, netWmStateAbove, netWmStateSkipTaskbar, netWmStateSkipPager;
  Atom netWmStateMaximizedVert, netWmStateMaximizedHorz, netWmStateFullscreen;
  Atom netWmStateDemandsAttention;
  Atom netWmWindowType, typeNormal, typeDialog, typeUtility, typePopupMenu, typeDropdownMenu,
      typeTooltip;
  Atom netActiveWindow, netWorkarea, netCurrentDesktop, netSupportingWmCheck, motifWmHints;
  Atom compositor;  // _NET_WM_CM_S<screen>: owned while a compositing manager runs
  void Intern(Display* dpy, int screen);
};

// The connection and what every window shares.
struct XDesktop {
  Display* dpy = nullptr;
  int screen = 0;
  Window root = 0;
  Window leader = 0;         // never mapped: the client leader, the input method's client window
  Visual* visual = nullptr;  // 24-bit TrueColor, 0xRRGGBB in 32-bit pixels
  int depth = 0;
  Colormap colormap = 0;
  Visual* argbVisual = nullptr;  // 32-bit TrueColor, if the server has one
  Colormap argbColormap = 0;
  bool shm = false;
  int shapeEvent = 0;
  bool composited = false;  // a compositing manager runs
  bool windowManager = false;
  // The desktop's pixels of one of the layer's. Every rectangle the layer
  // and XSurface keep is the layer's; X is told and tells desktop pixels.
  XScale scale;
  XAtoms atoms{};
};

// What the desktop is told a window is.
struct XRole {
  bool overrideRedirect = false;  // placed and stacked by us alone (menus, tooltips, overlays)
  Atom type = 0;
  bool taskbar = false;  // a button of its own (title and icon follow the layer's)
  bool above = false;    // the layer's top-most band
  bool takesFocus = true;
  bool operator==(const XRole&) const = default;
};
XRole RoleOf(const XDesktop& x, const TopLevelState& s, bool taskbar);

// The rectangles covering the cells of a w x h grid where `in(x, y)` holds,
// with equal rows merged; offset by (ox, oy).
template <class In>
std::vector<XRectangle> MaskRectangles(int w, int h, int ox, int oy, In in);

class XSurface {
 public:
  XSurface(XDesktop& x, const TopLevelState& s, const XRole& role, bool argb);
  ~XSurface();
  XSurface(const XSurface&) = delete;
  XSurface& operator=(const XSurface&) = delete;

  HWND hwnd() const { return hwnd_; }
  Window window() const { return window_; }
  Window inputWindow() const { return input_; }
  bool Owns(Window w) const { return w && (w == window_ || w == input_); }
  const XRole& role() const { return role_; }
  bool argb() const { return argb_; }
  bool mapped() const { return mapped_; }
  bool iconic() const { return iconic_; }
  const RECT& rect() const { return rect_; }

  // Place, look and hints as the layer has them now; a new size or look
  // asks for the whole picture again.
  void Follow(const TopLevelState& s, Window transientFor);
  // Uploads what changed within `area` (window coordinates): pixels, and the
  // shapes of a window that needs them. The whole window when asked for.
  // True when something went up.
  bool Upload(const RECT& area);
  bool WantsWhole() const { return whole_; }
  // Puts the part of the picture the server lost back (an Expose; the
  // desktop's pixels of the window).
  void Repaint(const RECT& area);
  // Mapped; `active`: the layer activated it as it showed it, so the window
  // manager may focus it; otherwise it shows without taking the focus.
  // `maximised`: the layer has it maximised. A withdrawn window's state is
  // the client's to write (EWMH), so each map carries the window's states
  // anew: a window manager drops them as the window is withdrawn.
  void Map(bool active, bool maximised);
  // The window manager may focus it (the layer activates it).
  void AllowFocus();
  void Unmap();
  // X mapped the window: one the layer has hidden meanwhile is withdrawn
  // again, whatever the window manager's progress with it.
  void MappedByX();
  // Minimised: iconified where a window manager keeps icons, else unmapped.
  void Iconify();
  // The window manager moved or sized it (a managed window) to `r`, the
  // place the layer is to take; the layer had it at `layer` then.
  void Placed(const RECT& r, const RECT& layer);
  // The layer has yet to take that place.
  bool placing() const { return placing_; }
  // Still so with the layer's window at `layer`: neither there yet nor
  // moved elsewhere by the program.
  bool StillPlacing(const RECT& layer) const {
    return !EqualRect(&layer, &rect_) && EqualRect(&layer, &placedFrom_);
  }
  void DonePlacing() { placing_ = false; }
  // Within a window manager's frame: the server's own ConfigureNotify then
  // says where it lies in the frame, not on the screen.
  bool framed() const { return framed_; }
  void SetFramed(bool framed) { framed_ = framed; }
  // The window's _NET_WM_STATE as the window manager has it now.
  std::vector<Atom> WmState() const;
  // Asks the window manager to add or remove states of a managed window
  // (EWMH's client message, from an application).
  void AskState(bool add, Atom first, Atom second = 0);
  // The states of its role the window manager lacks (with `has`), asked
  // for: at most once a map, so that one refused is not asked without end.
  void KeepRoleStates(const std::vector<Atom>& has);
  // The layer's maximised state as the display last followed it, and the
  // one asked of the window manager that it has yet to report (while
  // asking), with when it was asked.
  bool maximised() const { return maximised_; }
  void SetMaximised(bool m) { maximised_ = m; }
  bool askingMaximised() const { return asking_; }
  bool askedMaximised() const { return askedMax_; }
  std::chrono::steady_clock::time_point askedAt() const { return askedAt_; }
  void AskMaximised(bool m);
  void Answered() { asking_ = false; }
  // The window manager holds it full-screen (as some do an undecorated
  // window the program sized to the monitor).
  bool fullscreen() const { return fullscreen_; }
  void SetFullscreen(bool f) { fullscreen_ = f; }
  void SetTitle(const std::wstring& title);
  void SetIcon(const std::vector<long>& netIcon);
  void SetCursor(::Cursor c);
  // Directly below `above`, a managed window of ours (the window manager
  // stacks its frame there).
  void StackBelow(Window above);
  void Raise();
  // The root's child holding the window: its window manager's frame, or
  // the window itself.
  Window TopWindow() const;
  // The window catching a translucent window's clicks goes directly above
  // the window (its frame), wherever the stack has it now.
  void RaiseInput();

 private:
  void Create(const TopLevelState& s);
  void SetHints();
  std::vector<Atom> RoleStates() const;
  void SetTransientFor(Window w);
  void SetPlaceHints();
  void SetInputHint(bool input);
  void SetUserTime(bool none);
  // The picture for a window of the layer's w x h: the layer's pixels kept
  // at that size, the image the server takes at the desktop's scale.
  void AllocImage(int w, int h);
  // The image's part showing `box` (the layer's pixels of the window) made
  // anew from what the layer has: copied at 1, filtered at a scale.
  RECT ImageBox(const RECT& box) const;
  // The desktop's rectangle of the window (never empty).
  RECT XPlace() const;
  void Compose(const RECT& imageBox, bool straight);
  void FreeImage();
  void PutImage(const RECT& r);
  void UpdateShapes(const RECT& r, const uint8_t* hit, int hitStride);
  bool NeedsBoundingShape() const;
  bool NeedsInputShape() const;

  XDesktop& x_;
  HWND hwnd_;
  XRole role_;
  bool argb_;
  Window window_ = 0;
  GC gc_ = nullptr;
  Window input_ = 0;  // catches the clicks a shaped, uncomposited window cannot
  Window transientFor_ = 0;
  RECT rect_{};
  SIZE minSize_{};  // the least size the window takes, as the window manager was told
  TopLevelLook look_ = TopLevelLook::Opaque;
  bool clickThrough_ = false;
  bool mapped_ = false;
  bool iconic_ = false;
  bool inputHint_ = true;
  bool maximised_ = false;
  bool fullscreen_ = false;
  bool asking_ = false;
  bool askedMax_ = false;
  std::chrono::steady_clock::time_point askedAt_{};
  std::vector<Atom> roleAsked_;  // role states asked for since the window was mapped
  bool framed_ = false;
  bool placing_ = false;
  RECT placedFrom_{};
  bool whole_ = true;
  std::wstring title_;
  // What the server has: the layer's pixels as last uploaded, and the image
  // they went up in (premultiplied for a compositor, straight otherwise).
  std::vector<uint32_t> shown_;
  int shownW_ = 0, shownH_ = 0;
  Resampler resampler_;
  XImage* image_ = nullptr;
  XShmSegmentInfo shmInfo_{};
  bool shmImage_ = false;
  // Scratch for the layer's pixels and hits of one upload.
  std::vector<uint32_t> next_;
  std::vector<uint8_t> hit_;
};

template <class In>
std::vector<XRectangle> MaskRectangles(int w, int h, int ox, int oy, In in) {
  std::vector<XRectangle> out;
  std::vector<std::pair<int, int>> runs, prev;
  size_t open = 0;  // the rectangles of the previous row start here in `out`
  for (int y = 0; y < h; ++y) {
    runs.clear();
    for (int x = 0; x < w;) {
      while (x < w && !in(x, y)) ++x;
      int start = x;
      while (x < w && in(x, y)) ++x;
      if (x > start) runs.push_back({start, x});
    }
    if (y > 0 && runs == prev) {
      for (size_t i = open; i < out.size(); ++i) ++out[i].height;
      continue;
    }
    open = out.size();
    for (auto [a, b] : runs)
      out.push_back(XRectangle{static_cast<short>(ox + a), static_cast<short>(oy + y),
                               static_cast<unsigned short>(b - a), 1});
    prev.swap(runs);
  }
  return out;
}

}  // namespace winui::display
