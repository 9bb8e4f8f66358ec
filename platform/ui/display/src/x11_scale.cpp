/*
 * Works out how many desktop pixels show one of the layer's, and stretches the layer's pictures by
 * bilinear filtering. ReadDesktopScale tries its sources in a fixed order and stops at the first
 * nonzero answer; the parsers return 0 for absent or unusable input, so 0 means "try the next".
 * The resampler works in two steps: Size tabulates source positions for columns and rows, and Run
 * mixes pixels from those tables, so Size must come first with the same dimensions.
 */
#include "x11_scale.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sstream>

// Xlib after the layer: its macros would otherwise meet the layer's names.
#include <X11/Xatom.h>

namespace winui::display {

double QuarterStep(double v) {
  // Written as !(v > 0) so that NaN is turned away along with zero and negatives.
  if (!(v > 0) || !std::isfinite(v)) return 0;
  // 1.3 becomes 5.2 quarters, rounds to 5 and gives 1.25; 0.5 is lifted to 1.
  return std::clamp(std::round(v * 4) / 4, 1.0, 4.0);
}

double XftDpiOfResources(const std::string& resources) {
  std::istringstream in(resources);
  std::string line;
  double dpi = 0;
  while (std::getline(in, line)) {
    size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string name = line.substr(0, colon);
    // On a blank name both searches give npos: the first erase empties it, and npos + 1 wraps to 0
    // for the second.
    name.erase(0, name.find_first_not_of(" \t"));
    name.erase(name.find_last_not_of(" \t") + 1);
    if (name != "Xft.dpi") continue;
    char* end = nullptr;
    std::string value = line.substr(colon + 1);
    double v = std::strtod(value.c_str(), &end);
    if (end != value.c_str() && v > 0) dpi = v;  // the last one stands, as in the database
  }
  return dpi;
}

double XftDpiOfXSettings(const unsigned char* data, size_t size) {
  if (!data || size < 12) return 0;
  const bool msb = data[0] == 1;
  // Byte 0 gives the byte order, 1 for most significant first and 0 for least; other values are
  // refused.
  if (data[0] > 1) return 0;
  size_t at = 0;
  auto u16 = [&](size_t p) {
    return msb ? uint32_t(data[p]) << 8 | data[p + 1] : uint32_t(data[p + 1]) << 8 | data[p];
  };
  auto u32 = [&](size_t p) {
    return msb ? uint32_t(data[p]) << 24 | uint32_t(data[p + 1]) << 16 |
                     uint32_t(data[p + 2]) << 8 | data[p + 3]
               : uint32_t(data[p + 3]) << 24 | uint32_t(data[p + 2]) << 16 |
                     uint32_t(data[p + 1]) << 8 | data[p];
  };
  auto pad4 = [](size_t n) { return (n + 3) & ~size_t(3); };
  uint32_t count = u32(8);
  at = 12;
  for (uint32_t i = 0; i < count; ++i) {
    if (at + 4 > size) return 0;
    uint8_t type = data[at];
    size_t nameLen = u16(at + 2);
    at += 4;
    if (at + pad4(nameLen) + 4 > size) return 0;
    std::string name(reinterpret_cast<const char*>(data + at), nameLen);
    // This only moves past the padded name: a 7-byte name takes 8 bytes, then 4 for the serial.
    at += pad4(nameLen) + 4;  // the name and the setting's serial
    if (type == 0) {
      if (at + 4 > size) return 0;
      auto v = static_cast<int32_t>(u32(at));
      at += 4;
      // 147456 / 1024 is 144 DPI.
      if (name == "Xft/DPI") return v > 0 ? v / 1024.0 : 0;
    } else if (type == 1) {
      if (at + 4 > size) return 0;
      size_t len = u32(at);
      // Bounding the length first keeps the padded sum from wrapping; a step past the end is
      // caught by the check that opens the next round.
      if (len > size) return 0;
      at += 4 + pad4(len);
    } else if (type == 2) {
      at += 8;
    } else {
      return 0;
    }
  }
  return 0;
}

Window XSettingsOwner(Display* dpy, int screen) {
  std::string name = "_XSETTINGS_S" + std::to_string(screen);
  return XGetSelectionOwner(dpy, XInternAtom(dpy, name.c_str(), False));
}

namespace {

double EnvScale(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v) return 0;
  char* end = nullptr;
  double f = std::strtod(v, &end);
  return end != v ? QuarterStep(f) : 0;
}

double XSettingsDpi(Display* dpy, int screen) {
  Window owner = XSettingsOwner(dpy, screen);
  if (!owner) return 0;
  Atom prop = XInternAtom(dpy, "_XSETTINGS_SETTINGS", False);
  Atom type;
  int format = 0;
  unsigned long n = 0, rest = 0;
  unsigned char* data = nullptr;
  double dpi = 0;
  // The owner may go while we read: its error is no failure of ours.
  if (XGetWindowProperty(dpy, owner, prop, 0, 1 << 16, False, AnyPropertyType, &type, &format, &n,
                         &rest, &data) == Success &&
      data && format == 8)
    dpi = XftDpiOfXSettings(data, n);
  if (data) XFree(data);
  return dpi;
}

}  // namespace

DesktopScale ReadDesktopScale(Display* dpy, int screen) {
  DesktopScale s;
  for (const char* name : {"GDK_SCALE", "QT_SCALE_FACTOR"})
    if (double f = EnvScale(name)) {
      // A variable set to 1 also ends the search, so the desktop's DPI is then not consulted.
      s.factor = f;
      s.source = name;
      return s;
    }
  if (double dpi = XSettingsDpi(dpy, screen)) {
    // 96 DPI is scale 1, so 144 gives 1.5, while 72 gives 0.75 and is raised to 1.
    s.factor = QuarterStep(dpi / 96);
    s.source = "XSETTINGS Xft/DPI " + std::to_string(static_cast<int>(std::lround(dpi)));
    return s;
  }
  // The root's resources as they are now (Xlib's copy is the one the
  // connection opened with).
  Atom type;
  int format = 0;
  unsigned long n = 0, rest = 0;
  unsigned char* data = nullptr;
  std::string resources;
  if (XGetWindowProperty(dpy, RootWindow(dpy, screen), XA_RESOURCE_MANAGER, 0, 1 << 20, False,
                         XA_STRING, &type, &format, &n, &rest, &data) == Success &&
      data && format == 8)
    resources.assign(reinterpret_cast<char*>(data), n);
  if (data) XFree(data);
  if (double dpi = XftDpiOfResources(resources)) {
    s.factor = QuarterStep(dpi / 96);
    s.source = "Xft.dpi " + std::to_string(static_cast<int>(std::lround(dpi)));
  }
  return s;
}

// Going from 100 to 150 pixels, destination pixel 1 falls at 1.5 * 2/3 - 0.5 = 0.5: source pixel 0
// with weight 128.
std::vector<Resampler::Tap> Resampler::Taps(int from, int to) {
  std::vector<Tap> taps(static_cast<size_t>(std::max(0, to)));
  double k = static_cast<double>(from) / to;
  for (int i = 0; i < to; ++i) {
    // The centre of the destination pixel, in the source.
    double u = (i + 0.5) * k - 0.5;
    if (u <= 0) {
      taps[i] = {0, 0};
    } else if (u >= from - 1) {
      // Weight 0 on the last pixel keeps Run from reading beyond the source.
      taps[i] = {from - 1, 0};
    } else {
      int at = static_cast<int>(u);
      taps[i] = {at, static_cast<int>(std::lround((u - at) * 256))};
      // A fraction that rounds up to 256 is wholly the next pixel, which still exists because u is
      // below from - 1.
      if (taps[i].weight == 256) taps[i] = {at + 1, 0};
    }
  }
  return taps;
}

void Resampler::Size(int sw, int sh, int dw, int dh) {
  if (sw == sw_ && sh == sh_ && dw == dw_ && dh == dh_) return;
  sw_ = sw;
  sh_ = sh;
  dw_ = dw;
  dh_ = dh;
  cols_ = Taps(sw, dw);
  rows_ = Taps(sh, dh);
}

namespace {

// Two pixels mixed, `w` (0..256) of the second: two channels at a time.
inline uint32_t Mix(uint32_t a, uint32_t b, uint32_t w) {
  if (w == 0 || a == b) return a;
  uint32_t v = 256 - w;
  // Each channel has a 16-bit slot, and 255 * 256 = 65280 fits, so nothing carries into its
  // neighbour.
  uint32_t rb = (((a & 0x00FF00FF) * v + (b & 0x00FF00FF) * w) >> 8) & 0x00FF00FF;
  // Alpha and green were shifted down beforehand, so their products already sit in the right bytes
  // and need only the mask.
  uint32_t ag = ((((a >> 8) & 0x00FF00FF) * v + ((b >> 8) & 0x00FF00FF) * w)) & 0xFF00FF00;
  return rb | ag;
}

}  // namespace

void Resampler::Run(const uint32_t* src, int ss, uint32_t* dst, int ds, int x0, int y0, int x1,
                    int y1) const {
  x0 = std::max(0, x0);
  y0 = std::max(0, y0);
  x1 = std::min(dw_, x1);
  y1 = std::min(dh_, y1);
  for (int y = y0; y < y1; ++y) {
    const Tap& ty = rows_[y];
    const uint32_t* a = src + static_cast<size_t>(ty.at) * ss;
    // With no weight on the next row, b stays on this one: at the bottom edge a + ss would lie
    // outside the picture.
    const uint32_t* b = ty.weight ? a + ss : a;
    uint32_t* out = dst + static_cast<size_t>(y) * ds;
    for (int x = x0; x < x1; ++x) {
      const Tap& tx = cols_[x];
      uint32_t top = Mix(a[tx.at], a[tx.at + (tx.weight != 0)], tx.weight);
      uint32_t bottom = ty.weight ? Mix(b[tx.at], b[tx.at + (tx.weight != 0)], tx.weight) : top;
      out[x] = Mix(top, bottom, ty.weight);
    }
  }
}

}  // namespace winui::display
