#include "x11_surface.h"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "display_internal.h"
#include "winbase/codepage.h"
#include "x11_errors.h"
// Xlib after the layer: its macros would otherwise meet the layer's names.
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

namespace winui::display {
namespace {

constexpr long kWindowEvents = ExposureMask | ButtonPressMask | ButtonReleaseMask |
                               PointerMotionMask | KeyPressMask | KeyReleaseMask | FocusChangeMask |
                               StructureNotifyMask | PropertyChangeMask | EnterWindowMask |
                               LeaveWindowMask;
constexpr long kInputEvents =
    ButtonPressMask | ButtonReleaseMask | PointerMotionMask | EnterWindowMask | LeaveWindowMask;
// Without a compositor a translucent pixel is shown (opaque) from this alpha on.
constexpr uint32_t kShownAlpha = 128;
// Changed rows at most this many rows apart go up in one band.
constexpr int kBandGap = 8;

// The layer's premultiplied pixel with its colour at full strength.
uint32_t Straight(uint32_t p) {
  uint32_t a = p >> 24;
  if (a == 255 || a == 0) return p;
  uint32_t r = std::min<uint32_t>(255, (((p >> 16) & 0xFF) * 255 + a / 2) / a);
  uint32_t g = std::min<uint32_t>(255, (((p >> 8) & 0xFF) * 255 + a / 2) / a);
  uint32_t b = std::min<uint32_t>(255, ((p & 0xFF) * 255 + a / 2) / a);
  return (a << 24) | (r << 16) | (g << 8) | b;
}

void SetAtoms(Display* dpy, Window w, Atom property, const std::vector<Atom>& values) {
  XChangeProperty(dpy, w, property, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(values.data()),
                  static_cast<int>(values.size()));
}

void SetUtf8(Display* dpy, Window w, Atom property, Atom utf8, const std::string& text) {
  XChangeProperty(dpy, w, property, utf8, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(text.data()),
                  static_cast<int>(text.size()));
}

// A shape of `kind` over `box`: set outright when the box is the whole
// window, else the box's old part taken away and its new part added.
void CombineShape(Display* dpy, Window w, int kind, const RECT& box, bool whole,
                  std::vector<XRectangle>& rects) {
  if (whole) {
    XShapeCombineRectangles(dpy, w, kind, 0, 0, rects.data(), static_cast<int>(rects.size()),
                            ShapeSet, YXBanded);
    return;
  }
  XRectangle r{static_cast<short>(box.left), static_cast<short>(box.top),
               static_cast<unsigned short>(box.right - box.left),
               static_cast<unsigned short>(box.bottom - box.top)};
  XShapeCombineRectangles(dpy, w, kind, 0, 0, &r, 1, ShapeSubtract, Unsorted);
  if (!rects.empty())
    XShapeCombineRectangles(dpy, w, kind, 0, 0, rects.data(), static_cast<int>(rects.size()),
                            ShapeUnion, YXBanded);
}

}  // namespace

void XAtoms::Intern(Display* dpy, int screen) {
  std::string cm = "_NET_WM_CM_S" + std::to_string(screen);
  const char* names[] = {"WM_PROTOCOLS",
                         "WM_DELETE_WINDOW",
                         "WM_STATE",
                         "WM_CHANGE_STATE",
                         "WM_TRANSIENT_FOR",
                         "WM_CLIENT_LEADER",
                         "UTF8_STRING",
                         "_NET_WM_NAME",
                         "_NET_WM_ICON",
                         "_NET_WM_PID",
                         "_NET_WM_USER_TIME",
                         "_NET_WM_STATE",
                         "_NET_WM_STATE_ABOVE",
                         "_NET_WM_STATE_SKIP_TASKBAR",
                         "_NET_WM_STATE_SKIP_PAGER",
                         "_NET_WM_STATE_MAXIMIZED_VERT",
                         "_NET_WM_STATE_MAXIMIZED_HORZ",
                         "_NET_WM_STATE_FULLSCREEN",
                         "_NET_WM_STATE_DEMANDS_ATTENTION",
                         "_NET_WM_WINDOW_TYPE",
                         "_NET_WM_WINDOW_TYPE_NORMAL",
                         "_NET_WM_WINDOW_TYPE_DIALOG",
                         "_NET_WM_WINDOW_TYPE_UTILITY",
                         "_NET_WM_WINDOW_TYPE_POPUP_MENU",
                         "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU",
                         "_NET_WM_WINDOW_TYPE_TOOLTIP",
                         "_TALVENOR_SERVER_TIME",
                         "_NET_ACTIVE_WINDOW",
                         "_NET_WORKAREA",
                         "_NET_CURRENT_DESKTOP",
                         "_NET_SUPPORTING_WM_CHECK",
                         "_MOTIF_WM_HINTS",
                         cm.c_str()};
  Atom* out[] = {&wmProtocols,
                 &wmDeleteWindow,
                 &wmState,
                 &wmChangeState,
                 &wmTransientFor,
                 &wmClientLeader,
                 &utf8String,
                 &netWmName,
                 &netWmIcon,
                 &netWmPid,
                 &netWmUserTime,
                 &netWmState,
                 &netWmStateAbove,
                 &netWmStateSkipTaskbar,
                 &netWmStateSkipPager,
                 &netWmStateMaximizedVert,
                 &netWmStateMaximizedHorz,
                 &netWmStateFullscreen,
                 &netWmStateDemandsAttention,
                 &netWmWindowType,
                 &typeNormal,
                 &typeDialog,
                 &typeUtility,
                 &typePopupMenu,
                 &typeDropdownMenu,
                 &typeTooltip,
                 &serverTime,
                 &netActiveWindow,
                 &netWorkarea,
                 &netCurrentDesktop,
                 &netSupportingWmCheck,
                 &motifWmHints,
                 &compositor};
  static_assert(std::size(names) == std::size(out));
  Atom atoms[std::size(names)];
  XInternAtoms(dpy, const_cast<char**>(names), static_cast<int>(std::size(names)), False, atoms);
  for (size_t i = 0; i < std::size(names); ++i) *out[i] = atoms[i];
}

XRole RoleOf(const XDesktop& x, const TopLevelState& s, bool taskbar) {
  const XAtoms& a = x.atoms;
  XRole r;
  r.taskbar = taskbar;
  r.above = s.exStyle & WS_EX_TOPMOST;
  bool noActivate = s.exStyle & WS_EX_NOACTIVATE;
  // An unowned top-most tool window without a caption (a screen overlay, a
  // tip) goes exactly where the layer puts it, over everything.
  bool overlay = r.above && (s.exStyle & WS_EX_TOOLWINDOW) && !s.owner &&
                 (s.style & WS_CAPTION) != WS_CAPTION && !taskbar;
  if (noActivate || overlay) {
    r.overrideRedirect = true;
    r.takesFocus = !noActivate;
    if (s.className == L"#32768")
      r.type = a.typePopupMenu;
    else if (s.className == L"ComboLBox")
      r.type = a.typeDropdownMenu;
    else
      r.type = noActivate ? a.typeTooltip : a.typeUtility;
  } else if (taskbar) {
    r.type = a.typeNormal;
  } else {
    r.type = s.owner ? a.typeDialog : a.typeUtility;
  }
  return r;
}

XSurface::XSurface(XDesktop& x, const TopLevelState& s, const XRole& role, bool argb)
    : x_(x), hwnd_(s.hwnd), role_(role), argb_(argb) {
  Create(s);
}

XSurface::~XSurface() {
  FreeImage();
  if (input_) XDestroyWindow(x_.dpy, input_);
  if (gc_) XFreeGC(x_.dpy, gc_);
  if (window_) XDestroyWindow(x_.dpy, window_);
}

void XSurface::Create(const TopLevelState& s) {
  rect_ = s.rect;
  minSize_ = s.minSize;
  look_ = s.look;
  clickThrough_ = s.clickThrough;
  int w = std::max<int>(1, s.rect.right - s.rect.left),
      h = std::max<int>(1, s.rect.bottom - s.rect.top);
  RECT at = x_.scale.WindowToX(RECT{s.rect.left, s.rect.top, s.rect.left + w, s.rect.top + h});
  XSetWindowAttributes attrs{};
  attrs.event_mask = kWindowEvents;
  attrs.override_redirect = role_.overrideRedirect;
  attrs.background_pixmap = None;  // nothing drawn before our own picture
  attrs.border_pixel = 0;
  attrs.bit_gravity = NorthWestGravity;
  attrs.colormap = argb_ ? x_.argbColormap : x_.colormap;
  window_ = XCreateWindow(
      x_.dpy, x_.root, at.left, at.top, static_cast<unsigned>(at.right - at.left),
      static_cast<unsigned>(at.bottom - at.top), 0, argb_ ? 32 : x_.depth, InputOutput,
      argb_ ? x_.argbVisual : x_.visual,
      CWEventMask | CWOverrideRedirect | CWBackPixmap | CWBorderPixel | CWBitGravity | CWColormap,
      &attrs);
  gc_ = XCreateGC(x_.dpy, window_, 0, nullptr);
  SetHints();
  AllocImage(w, h);
  whole_ = true;
}

void XSurface::SetHints() {
  Display* dpy = x_.dpy;
  const XAtoms& a = x_.atoms;
  XClassHint cls{const_cast<char*>("talvenor"), const_cast<char*>("Talvenor")};
  XSetClassHint(dpy, window_, &cls);
  SetInputHint(role_.takesFocus);
  SetPlaceHints();
  XChangeProperty(dpy, window_, a.wmClientLeader, XA_WINDOW, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&x_.leader), 1);
  long pid = getpid();
  XChangeProperty(dpy, window_, a.netWmPid, XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&pid), 1);
  Atom protocols[] = {a.wmDeleteWindow};
  XSetWMProtocols(dpy, window_, protocols, 1);
  // The program draws its own caption and frame.
  long motif[5] = {2 /* decorations given */, 0, 0, 0, 0};
  XChangeProperty(dpy, window_, a.motifWmHints, a.motifWmHints, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(motif), 5);
  SetAtoms(dpy, window_, a.netWmWindowType, {role_.type});
}

// The states a window manager keeps for the window's role: out of the
// taskbar and the pager unless it has a button of its own, and in the
// top-most band where the layer has it.
std::vector<Atom> XSurface::RoleStates() const {
  const XAtoms& a = x_.atoms;
  std::vector<Atom> state;
  if (!role_.taskbar) state = {a.netWmStateSkipTaskbar, a.netWmStateSkipPager};
  if (role_.above) state.push_back(a.netWmStateAbove);
  return state;
}

std::vector<Atom> XSurface::WmState() const {
  Atom type;
  int format;
  unsigned long n = 0, rest = 0;
  unsigned char* data = nullptr;
  std::vector<Atom> out;
  if (XGetWindowProperty(x_.dpy, window_, x_.atoms.netWmState, 0, 64, False, XA_ATOM, &type,
                         &format, &n, &rest, &data) == Success &&
      data && format == 32) {
    auto* atoms = reinterpret_cast<Atom*>(data);
    out.assign(atoms, atoms + n);
  }
  XFree(data);
  return out;
}

void XSurface::AskState(bool add, Atom first, Atom second) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = window_;
  e.xclient.message_type = x_.atoms.netWmState;
  e.xclient.format = 32;
  e.xclient.data.l[0] = add ? 1 : 0;
  e.xclient.data.l[1] = static_cast<long>(first);
  e.xclient.data.l[2] = static_cast<long>(second);
  e.xclient.data.l[3] = 1;  // asked by an application
  XSendEvent(x_.dpy, x_.root, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
}

void XSurface::KeepRoleStates(const std::vector<Atom>& has) {
  for (Atom want : RoleStates()) {
    if (std::find(has.begin(), has.end(), want) != has.end() ||
        std::find(roleAsked_.begin(), roleAsked_.end(), want) != roleAsked_.end())
      continue;
    roleAsked_.push_back(want);
    AskState(true, want);
  }
}

void XSurface::AskMaximised(bool m) {
  const XAtoms& a = x_.atoms;
  AskState(m, a.netWmStateMaximizedVert, a.netWmStateMaximizedHorz);
  maximised_ = m;
  asking_ = true;
  askedMax_ = m;
  askedAt_ = std::chrono::steady_clock::now();
}

// The layer has placed it: the window manager is to keep that place, the
// one it has when it is mapped (a window moved while hidden included), and
// to size it no smaller than the window takes.
void XSurface::SetPlaceHints() {
  const XScale& k = x_.scale;
  XSizeHints size{};
  size.flags = USPosition | USSize | PPosition | PSize;
  if (minSize_.cx > 0 || minSize_.cy > 0) {
    size.flags |= PMinSize;
    size.min_width = k.ToX(std::max<int>(1, minSize_.cx));
    size.min_height = k.ToX(std::max<int>(1, minSize_.cy));
  }
  size.x = k.ToX(rect_.left);
  size.y = k.ToX(rect_.top);
  size.width = k.ToX(std::max<int>(1, rect_.right - rect_.left));
  size.height = k.ToX(std::max<int>(1, rect_.bottom - rect_.top));
  XSetWMNormalHints(x_.dpy, window_, &size);
}

void XSurface::SetTransientFor(Window w) {
  if (w == transientFor_) return;
  transientFor_ = w;
  if (w)
    XSetTransientForHint(x_.dpy, window_, w);
  else
    XDeleteProperty(x_.dpy, window_, x_.atoms.wmTransientFor);
}

void XSurface::Follow(const TopLevelState& s, Window transientFor) {
  SetTransientFor(transientFor);
  if (s.minSize.cx != minSize_.cx || s.minSize.cy != minSize_.cy) {
    minSize_ = s.minSize;
    if (!role_.overrideRedirect) SetPlaceHints();
  }
  if (s.look != look_ || s.clickThrough != clickThrough_) whole_ = true;
  look_ = s.look;
  clickThrough_ = s.clickThrough;
  // Without a compositor the shown window is shaped by alpha, and the
  // clicks on a translucent window's faint parts go to a window of its own
  // above it. The shown parts take their clicks themselves: a window manager
  // frames a managed window after it maps, above the window catching the
  // rest until that is stacked again, and a click on what shows meanwhile
  // is the window's all the same.
  bool wantsInput = !argb_ && look_ == TopLevelLook::Translucent;
  if (wantsInput && !input_) {
    XSetWindowAttributes attrs{};
    attrs.event_mask = kInputEvents;
    attrs.override_redirect = True;
    RECT at = XPlace();
    input_ = XCreateWindow(x_.dpy, x_.root, at.left, at.top,
                           static_cast<unsigned>(at.right - at.left),
                           static_cast<unsigned>(at.bottom - at.top), 0, 0, InputOnly,
                           CopyFromParent, CWEventMask | CWOverrideRedirect, &attrs);
    if (mapped_) {
      XMapWindow(x_.dpy, input_);
      RaiseInput();
    }
    whole_ = true;
  } else if (!wantsInput && input_) {
    XDestroyWindow(x_.dpy, input_);
    input_ = 0;
    whole_ = true;
  }
  if (!EqualRect(&s.rect, &rect_)) {
    bool resized = s.rect.right - s.rect.left != rect_.right - rect_.left ||
                   s.rect.bottom - s.rect.top != rect_.bottom - rect_.top;
    rect_ = s.rect;
    int w = std::max<int>(1, rect_.right - rect_.left),
        h = std::max<int>(1, rect_.bottom - rect_.top);
    RECT at = XPlace();
    unsigned xw = static_cast<unsigned>(at.right - at.left),
             xh = static_cast<unsigned>(at.bottom - at.top);
    XMoveResizeWindow(x_.dpy, window_, at.left, at.top, xw, xh);
    if (input_) XMoveResizeWindow(x_.dpy, input_, at.left, at.top, xw, xh);
    if (resized) {
      AllocImage(w, h);
      whole_ = true;
    }
  }
}

void XSurface::Placed(const RECT& r, const RECT& layer) {
  // A new size is a new picture: all of it goes up, into an image of that
  // size, as the layer draws the window at it.
  if (r.right - r.left != rect_.right - rect_.left ||
      r.bottom - r.top != rect_.bottom - rect_.top) {
    AllocImage(std::max<int>(1, r.right - r.left), std::max<int>(1, r.bottom - r.top));
    whole_ = true;
  }
  rect_ = r;
  placing_ = true;
  placedFrom_ = layer;
}

bool XSurface::NeedsBoundingShape() const {
  return look_ == TopLevelLook::Shaped || (look_ == TopLevelLook::Translucent && !argb_);
}

bool XSurface::NeedsInputShape() const {
  return look_ == TopLevelLook::Translucent || clickThrough_;
}

bool XSurface::Upload(const RECT& area) {
  if (!image_) return false;
  int w = shownW_, h = shownH_;
  RECT full{0, 0, w, h}, a;
  if (whole_)
    a = full;
  else if (!IntersectRect(&a, &area, &full))
    return false;
  int aw = a.right - a.left, ah = a.bottom - a.top;
  next_.resize(static_cast<size_t>(aw) * ah);
  bool hits = NeedsInputShape();
  if (hits) hit_.resize(static_cast<size_t>(aw) * ah);
  if (!ReadTopLevelPixels(hwnd_, a, next_.data(), aw, hits ? hit_.data() : nullptr, aw))
    return false;
  // Only what differs from what the server has goes up, each run of
  // changed rows (with short unchanged gaps) as a band of its own: changes
  // far apart do not send everything between them.
  std::vector<RECT> bands;
  if (whole_) {
    bands.push_back(a);
  } else {
    for (int y = 0; y < ah; ++y) {
      const uint32_t* now = next_.data() + static_cast<size_t>(y) * aw;
      const uint32_t* was = shown_.data() + static_cast<size_t>(a.top + y) * w + a.left;
      if (!std::memcmp(now, was, static_cast<size_t>(aw) * 4)) continue;
      int x0 = 0, x1 = aw;
      while (now[x0] == was[x0]) ++x0;
      while (now[x1 - 1] == was[x1 - 1]) --x1;
      RECT row{a.left + x0, a.top + y, a.left + x1, a.top + y + 1};
      if (!bands.empty() && row.top - bands.back().bottom <= kBandGap)
        UnionRect(&bands.back(), &bands.back(), &row);
      else
        bands.push_back(row);
    }
    if (bands.empty()) return false;
  }
  bool straight = !argb_ && look_ == TopLevelLook::Translucent;
  auto* image = reinterpret_cast<uint32_t*>(image_->data);
  int imageStride = image_->bytes_per_line / 4;
  const bool scaled = !x_.scale.one();
  for (const RECT& box : bands) {
    for (int y = box.top; y < box.bottom; ++y) {
      const uint32_t* src =
          next_.data() + static_cast<size_t>(y - a.top) * aw + (box.left - a.left);
      uint32_t* kept = shown_.data() + static_cast<size_t>(y) * w + box.left;
      size_t n = static_cast<size_t>(box.right - box.left);
      std::memcpy(kept, src, n * 4);
      if (scaled) continue;
      uint32_t* out = image + static_cast<size_t>(y) * imageStride + box.left;
      if (straight)
        std::transform(src, src + n, out, Straight);
      else
        std::memcpy(out, src, n * 4);
    }
  }
  // At a scale each band's image is made once the layer's pixels around
  // it are all in: the filter reads across the band's edges.
  for (const RECT& box : bands) {
    RECT imageBox = ImageBox(box);
    if (scaled) Compose(imageBox, straight);
    PutImage(imageBox);
    const uint8_t* hit =
        hits ? hit_.data() + static_cast<size_t>(box.top - a.top) * aw + (box.left - a.left)
             : nullptr;
    UpdateShapes(box, hit, aw);
  }
  whole_ = false;
  return true;
}

void XSurface::UpdateShapes(const RECT& box, const uint8_t* hit, int hitStride) {
  int w = shownW_, h = shownH_;
  bool whole = box.left == 0 && box.top == 0 && box.right == w && box.bottom == h;
  int bw = box.right - box.left, bh = box.bottom - box.top;
  const XScale& k = x_.scale;
  RECT xbox = k.AreaToX(box);
  // The layer's cells as the desktop's: edge to edge, so that cells side by
  // side stay so.
  auto toX = [&](std::vector<XRectangle>& rects) {
    if (k.one()) return;
    for (XRectangle& r : rects) {
      RECT x = k.AreaToX(RECT{r.x, r.y, r.x + r.width, r.y + r.height});
      r = XRectangle{static_cast<short>(x.left), static_cast<short>(x.top),
                     static_cast<unsigned short>(x.right - x.left),
                     static_cast<unsigned short>(x.bottom - x.top)};
    }
  };
  if (NeedsBoundingShape()) {
    auto rects = MaskRectangles(bw, bh, box.left, box.top, [&](int x, int y) {
      return (shown_[static_cast<size_t>(box.top + y) * w + box.left + x] >> 24) >= kShownAlpha;
    });
    toX(rects);
    CombineShape(x_.dpy, window_, ShapeBounding, xbox, whole, rects);
  } else if (whole) {
    XShapeCombineMask(x_.dpy, window_, ShapeBounding, 0, 0, None, ShapeSet);
  }
  if (hit) {
    auto rects = MaskRectangles(bw, bh, box.left, box.top, [&](int x, int y) {
      return hit[static_cast<size_t>(y) * hitStride + x] != 0;
    });
    toX(rects);
    // The shown window's input within its shown parts (X clips one by the
    // other), the window above's over all of it.
    CombineShape(x_.dpy, window_, ShapeInput, xbox, whole, rects);
    if (input_) CombineShape(x_.dpy, input_, ShapeInput, xbox, whole, rects);
  } else if (whole && !input_) {
    XShapeCombineMask(x_.dpy, window_, ShapeInput, 0, 0, None, ShapeSet);
  }
}

void XSurface::Repaint(const RECT& area) {
  if (!image_ || whole_) return;
  RECT full{0, 0, image_->width, image_->height}, r;
  if (IntersectRect(&r, &area, &full)) PutImage(r);
}

void XSurface::PutImage(const RECT& r) {
  unsigned w = static_cast<unsigned>(r.right - r.left), h = static_cast<unsigned>(r.bottom - r.top);
  if (shmImage_)
    XShmPutImage(x_.dpy, window_, gc_, image_, r.left, r.top, r.left, r.top, w, h, False);
  else
    XPutImage(x_.dpy, window_, gc_, image_, r.left, r.top, r.left, r.top, w, h);
}

RECT XSurface::XPlace() const {
  RECT r = rect_;
  r.right = r.left + std::max<int>(1, r.right - r.left);
  r.bottom = r.top + std::max<int>(1, r.bottom - r.top);
  return x_.scale.WindowToX(r);
}

RECT XSurface::ImageBox(const RECT& box) const {
  const XScale& k = x_.scale;
  if (k.one()) return box;
  // A pixel of the image mixes the layer's pixels on both sides of it.
  return RECT{std::max(0, static_cast<int>(std::floor((box.left - 1) * k.f))),
              std::max(0, static_cast<int>(std::floor((box.top - 1) * k.f))),
              std::min(image_->width, static_cast<int>(std::ceil((box.right + 1) * k.f))),
              std::min(image_->height, static_cast<int>(std::ceil((box.bottom + 1) * k.f)))};
}

void XSurface::Compose(const RECT& r, bool straight) {
  auto* image = reinterpret_cast<uint32_t*>(image_->data);
  int stride = image_->bytes_per_line / 4;
  resampler_.Run(shown_.data(), shownW_, image, stride, r.left, r.top, r.right, r.bottom);
  if (!straight) return;
  for (int y = r.top; y < r.bottom; ++y) {
    uint32_t* row = image + static_cast<size_t>(y) * stride;
    std::transform(row + r.left, row + r.right, row + r.left, Straight);
  }
}

void XSurface::AllocImage(int layerW, int layerH) {
  FreeImage();
  shownW_ = layerW;
  shownH_ = layerH;
  int w = std::max(1, x_.scale.ToX(layerW)), h = std::max(1, x_.scale.ToX(layerH));
  resampler_.Size(layerW, layerH, w, h);
  Visual* visual = argb_ ? x_.argbVisual : x_.visual;
  int depth = argb_ ? 32 : x_.depth;
  if (x_.shm) {
    image_ = XShmCreateImage(x_.dpy, visual, depth, ZPixmap, nullptr, &shmInfo_, w, h);
    if (image_) {
      shmInfo_.shmid =
          shmget(IPC_PRIVATE, static_cast<size_t>(image_->bytes_per_line) * h, IPC_CREAT | 0600);
      void* at =
          shmInfo_.shmid >= 0 ? shmat(shmInfo_.shmid, nullptr, 0) : reinterpret_cast<void*>(-1);
      if (at != reinterpret_cast<void*>(-1)) {
        shmInfo_.shmaddr = image_->data = static_cast<char*>(at);
        shmInfo_.readOnly = False;
        XErrorTrap trap(x_.dpy);
        XShmAttach(x_.dpy, &shmInfo_);
        shmImage_ = trap.Passed();
      }
      // Gone once both sides let go of it, however the process ends.
      if (shmInfo_.shmid >= 0) shmctl(shmInfo_.shmid, IPC_RMID, nullptr);
      if (!shmImage_) {
        Log("x11: shared memory refused, images go through the connection");
        x_.shm = false;
        if (at != reinterpret_cast<void*>(-1)) shmdt(at);
        image_->data = nullptr;
        XDestroyImage(image_);
        image_ = nullptr;
      }
    }
  }
  if (!image_) {
    char* data = static_cast<char*>(std::calloc(static_cast<size_t>(w) * h, 4));
    image_ = XCreateImage(x_.dpy, visual, depth, ZPixmap, 0, data, w, h, 32, w * 4);
    if (!image_) std::free(data);
  }
  shown_.assign(static_cast<size_t>(layerW) * layerH, 0);
  if (!image_) Log("x11: no image of %dx%d", w, h);
}

void XSurface::FreeImage() {
  if (!image_) return;
  if (shmImage_) {
    XShmDetach(x_.dpy, &shmInfo_);
    XSync(x_.dpy, False);
    shmdt(shmInfo_.shmaddr);
    image_->data = nullptr;
  }
  XDestroyImage(image_);  // frees the data of a plain image
  image_ = nullptr;
  shmImage_ = false;
}

void XSurface::SetInputHint(bool input) {
  XWMHints hints{};
  hints.flags = InputHint | StateHint | WindowGroupHint;
  hints.input = input;
  hints.initial_state = NormalState;
  hints.window_group = x_.leader;
  XSetWMHints(x_.dpy, window_, &hints);
  inputHint_ = input;
}

// A window shown without activation says so both ways a window manager
// reads it: it takes no input (ICCCM), and it is no answer to any input of
// the user's (EWMH: a user time of 0), so that no window manager focuses it
// as it maps, nor moves the focus away from the window that has it. One
// the program activates is an ordinary window again.
void XSurface::SetUserTime(bool none) {
  if (none) {
    long zero = 0;
    XChangeProperty(x_.dpy, window_, x_.atoms.netWmUserTime, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&zero), 1);
  } else {
    XDeleteProperty(x_.dpy, window_, x_.atoms.netWmUserTime);
  }
}

void XSurface::AllowFocus() {
  if (!role_.takesFocus || inputHint_) return;
  SetInputHint(true);
  SetUserTime(false);
}

void XSurface::Map(bool active, bool maximised) {
  if (mapped_) return;
  // Withdrawn (not iconic, which the window manager still manages), the
  // window's state is ours to write: its role's, and the layer's maximised
  // state for a managed window.
  maximised = maximised && !role_.overrideRedirect;
  bool askMaximised = false;
  if (!iconic_) {
    std::vector<Atom> state = RoleStates();
    if (maximised)
      state.insert(state.end(),
                   {x_.atoms.netWmStateMaximizedVert, x_.atoms.netWmStateMaximizedHorz});
    SetAtoms(x_.dpy, window_, x_.atoms.netWmState, state);
    maximised_ = maximised;
    asking_ = false;
    // Asked again once mapped: a window manager that has yet to finish the
    // window's last withdrawal drops what the window says as it maps.
    askMaximised = maximised && x_.windowManager;
  }
  roleAsked_.clear();
  if (!role_.overrideRedirect) {
    SetPlaceHints();
    // A window shown without activation (a page's floating button) is not
    // the window manager's to focus, neither as it maps nor when the focused
    // window goes; it may once the program activates it.
    if (role_.takesFocus && active != inputHint_) SetInputHint(active);
    SetUserTime(!active);
  }
  XMapWindow(x_.dpy, window_);
  mapped_ = true;
  iconic_ = false;
  if (askMaximised) AskMaximised(true);
  if (input_) {
    XMapWindow(x_.dpy, input_);
    RaiseInput();
  }
}

void XSurface::Unmap() {
  if (!mapped_ && !iconic_) return;
  if (input_) XUnmapWindow(x_.dpy, input_);
  // Withdrawn, as the window manager expects to hear of it.
  XWithdrawWindow(x_.dpy, window_, x_.screen);
  mapped_ = false;
  iconic_ = false;
}

void XSurface::MappedByX() {
  if (mapped_ || iconic_) return;
  if (input_) XUnmapWindow(x_.dpy, input_);
  XWithdrawWindow(x_.dpy, window_, x_.screen);
}

void XSurface::Iconify() {
  if (iconic_) return;
  if (!x_.windowManager || role_.overrideRedirect) return Unmap();
  if (input_) XUnmapWindow(x_.dpy, input_);
  XIconifyWindow(x_.dpy, window_, x_.screen);
  mapped_ = false;
  iconic_ = true;
}

void XSurface::SetTitle(const std::wstring& title) {
  if (title == title_) return;
  title_ = title;
  std::string utf8 = winbase::WideToUtf8(title.empty() ? std::wstring(L"Talvenor") : title);
  SetUtf8(x_.dpy, window_, x_.atoms.netWmName, x_.atoms.utf8String, utf8);
  SetUtf8(x_.dpy, window_, XA_WM_NAME, x_.atoms.utf8String, utf8);
}

void XSurface::SetIcon(const std::vector<long>& netIcon) {
  if (netIcon.empty())
    XDeleteProperty(x_.dpy, window_, x_.atoms.netWmIcon);
  else
    XChangeProperty(x_.dpy, window_, x_.atoms.netWmIcon, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(netIcon.data()),
                    static_cast<int>(netIcon.size()));
}

void XSurface::SetCursor(::Cursor c) {
  XDefineCursor(x_.dpy, window_, c);
  if (input_) XDefineCursor(x_.dpy, input_, c);
}

void XSurface::StackBelow(Window above) {
  XWindowChanges c{};
  c.sibling = above;
  c.stack_mode = Below;
  XReconfigureWMWindow(x_.dpy, window_, x_.screen, CWSibling | CWStackMode, &c);
  RaiseInput();
}

void XSurface::Raise() {
  XRaiseWindow(x_.dpy, window_);
  RaiseInput();
}

Window XSurface::TopWindow() const {
  if (!framed_) return window_;
  Window w = window_;
  for (int depth = 0; depth < 8; ++depth) {
    Window root = 0, parent = 0, *kids = nullptr;
    unsigned n = 0;
    if (!XQueryTree(x_.dpy, w, &root, &parent, &kids, &n)) return window_;
    if (kids) XFree(kids);
    if (!parent || parent == root) return w;
    w = parent;
  }
  return w;
}

void XSurface::RaiseInput() {
  if (!input_ || !mapped_) return;
  // Only a sibling can be stacked against: a framed window's frame.
  XWindowChanges c{};
  c.sibling = TopWindow();
  c.stack_mode = Above;
  XErrorTrap trap(x_.dpy);
  XConfigureWindow(x_.dpy, input_, CWSibling | CWStackMode, &c);
  // The frame went meanwhile (the window was withdrawn): on top until the
  // next restack says otherwise.
  if (!trap.Passed()) XRaiseWindow(x_.dpy, input_);
}

}  // namespace winui::display
