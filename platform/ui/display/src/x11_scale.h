#pragma once
// The desktop's scale: how many of the desktop's pixels show one of the
// layer's. The program draws in fixed 96-DPI pixels whatever it declares, so
// on a desktop scaled above 1 every window of it is shown at that scale, and
// what the desktop reports (places, sizes, the pointer) is brought back.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "windef.h"
// Xlib after the layer: its macros would otherwise meet the layer's names.
#include <X11/Xlib.h>

namespace winui::display {

// The steps a desktop offers (1, 1.25, 1.5, 1.75, 2, ...): a factor is taken
// to the nearest quarter, at least 1 and at most 4; 0 where `v` says none.
double QuarterStep(double v);
// `Xft.dpi` of a resource database's text (the root's RESOURCE_MANAGER);
// 0 where it has none.
double XftDpiOfResources(const std::string& resources);
// `Xft/DPI` of an XSETTINGS property's bytes (the DPI times 1024); 0 where
// it has none or the bytes are not XSETTINGS.
double XftDpiOfXSettings(const unsigned char* data, size_t size);

// The scale and where it came from, as read now: GDK_SCALE or
// QT_SCALE_FACTOR, else XSETTINGS' Xft/DPI, else the Xft.dpi resource, else 1.
struct DesktopScale {
  double factor = 1;
  std::string source = "none";
};
DesktopScale ReadDesktopScale(Display* dpy, int screen);
// The window holding the XSETTINGS (the selection's owner), or 0.
Window XSettingsOwner(Display* dpy, int screen);

// Desktop pixels from the layer's and back. A place (an edge) maps edge to
// edge; a size maps alone, so that a window keeps its size wherever it
// goes. Each layer value comes back from the desktop value it maps to.
struct XScale {
  double f = 1;
  bool one() const { return f == 1; }
  int ToX(int v) const { return static_cast<int>(std::lround(v * f)); }
  int ToLayer(int v) const { return static_cast<int>(std::lround(v / f)); }
  // A window's rectangle: its corner placed, its size sized.
  RECT WindowToX(const RECT& r) const {
    int x = ToX(r.left), y = ToX(r.top);
    return RECT{x, y, x + ToX(r.right - r.left), y + ToX(r.bottom - r.top)};
  }
  RECT WindowToLayer(const RECT& r) const {
    int x = ToLayer(r.left), y = ToLayer(r.top);
    return RECT{x, y, x + ToLayer(r.right - r.left), y + ToLayer(r.bottom - r.top)};
  }
  // An area (a monitor, a work area, a part of a window): edge by edge.
  RECT AreaToX(const RECT& r) const {
    return RECT{ToX(r.left), ToX(r.top), ToX(r.right), ToX(r.bottom)};
  }
  RECT AreaToLayer(const RECT& r) const {
    return RECT{ToLayer(r.left), ToLayer(r.top), ToLayer(r.right), ToLayer(r.bottom)};
  }
};

// Resamples a part of a premultiplied 32-bit picture `src` (sw x sh, `ss`
// words a row) into `dst` (dw x dh, `ds` words a row) with bilinear filtering:
// the destination's rows [y0, y1) and columns [x0, x1) only.
class Resampler {
 public:
  void Size(int sw, int sh, int dw, int dh);
  void Run(const uint32_t* src, int ss, uint32_t* dst, int ds, int x0, int y0, int x1,
           int y1) const;

 private:
  struct Tap {
    int at;      // the first source pixel
    int weight;  // of the next one, 0..256
  };
  static std::vector<Tap> Taps(int from, int to);
  int sw_ = 0, sh_ = 0, dw_ = 0, dh_ = 0;
  std::vector<Tap> cols_, rows_;
};

}  // namespace winui::display
