// Bitmaps and icons from the program's resource folder and from files.
#include <unistd.h>

#include <cstring>
#include <string>

#include "gdi/gdi_core.h"
#include "gdi/image_bitmap.h"
#include "gdi_testing.h"
#include "winbase/codepage.h"
#include "winbase/paths.h"
#include "winuser.h"

namespace winui::gdi {
namespace {

// A function-local static is built on first use, so the setting works even when called during
// static initialisation.
std::string& ResourceFolderSetting() {
  static std::string folder;
  return folder;
}

std::string ResourceFolder() {
  std::string f = ResourceFolderSetting();
  // The default is worked out per call and not stored, so setting an empty folder brings it back.
  if (f.empty()) f = winbase::GetKnownFolder(winbase::KnownFolder::Program) + "/res";
  return f;
}

bool FileExists(const std::string& p) { return access(winbase::NativePath(p).c_str(), R_OK) == 0; }

// The PNG wins when both files exist: bitmap 12 is looked up as bitmap/12.png, then bitmap/12.bmp.
// The result is empty when neither is readable.
std::string ResourcePath(const char* kind, unsigned id) {
  for (const char* ext : {".png", ".bmp"}) {
    std::string p = ResourceFolder() + "/" + kind + "/" + std::to_string(id) + ext;
    if (FileExists(p)) return p;
  }
  return {};
}

}  // namespace

void SetResourceFolder(const std::string& folder) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  ResourceFolderSetting() = folder;
}

// A cx or cy of zero or less takes that side from the image, independently of the other. The
// result is a 32-bit bitmap when `keepAlpha` is set and a 24-bit one otherwise.
HBITMAP BitmapFromImage(const DecodedImage& img, bool keepAlpha, int cx, int cy) {
  int w = cx > 0 ? cx : img.width, h = cy > 0 ? cy : img.height;
  auto src = MakeBitmap(img.width, img.height, 32, true, true);
  if (!src) return nullptr;
  // Straight alpha for 32-bit images, as DIBs made from files carry it.
  std::memcpy(src->dibBits, img.bgra.data(), img.bgra.size());
  // The pixels were written behind cairo's back, so it has to be told before it reads the surface.
  cairo_surface_mark_dirty(src->surface);
  if (w == img.width && h == img.height) {
    if (!keepAlpha) {
      auto opaque = MakeBitmap(w, h, 24, true, false);
      if (!opaque) return nullptr;
      cairo_t* cr = cairo_create(opaque->surface);
      // SOURCE copies the colours as they are. The default OVER would blend them with the new
      // bitmap by their alpha.
      cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
      cairo_set_source_surface(cr, src->surface, 0, 0);
      cairo_paint(cr);
      cairo_destroy(cr);
      // Cairo drew on the surface, so the bitmap's own bits are brought up to date before the
      // handle is given out.
      opaque->PushToBits();
      return static_cast<HBITMAP>(AddObject(std::move(opaque)));
    }
    return static_cast<HBITMAP>(AddObject(std::move(src)));
  }
  auto dst = MakeBitmap(w, h, keepAlpha ? 32 : 24, true, !keepAlpha ? false : true);
  if (!dst) return nullptr;
  ScaleInto(dst->surface, src->surface);
  dst->PushToBits();
  return static_cast<HBITMAP>(AddObject(std::move(dst)));
}

}  // namespace winui::gdi

using namespace winui::gdi;
using Guard = std::lock_guard<std::recursive_mutex>;

namespace {

// The lookup and the decoding run before the lock is taken, so a slow file does not hold up other
// drawing. LR_LOADFROMFILE has to agree with the kind of name: a number with it, or a string
// without it, gives null.
HANDLE Load(LPCWSTR name, UINT type, int cx, int cy, UINT flags) {
  if (!name || (type != IMAGE_BITMAP && type != IMAGE_ICON)) return nullptr;
  std::string path;
  if (IS_INTRESOURCE(name)) {
    if (flags & LR_LOADFROMFILE) return nullptr;
    path = ResourcePath(type == IMAGE_ICON ? "icon" : "bitmap",
                        unsigned(reinterpret_cast<ULONG_PTR>(name)));
  } else {
    if (!(flags & LR_LOADFROMFILE)) return nullptr;  // named resources are not kept
    path = winbase::WideToUtf8(name);
  }
  if (path.empty()) return nullptr;
  DecodedImage img;
  if (!DecodeFile(path, img)) return nullptr;
  Guard g(Lock());
  if (type == IMAGE_BITMAP) return BitmapFromImage(img, img.hasAlpha, cx, cy);
  // An icon's bitmap is 32-bit even when the file has no alpha, because DrawIconEx reads four
  // bytes per pixel from it.
  HBITMAP color = BitmapFromImage(img, true, cx, cy);
  if (!color) return nullptr;
  auto icon = std::make_unique<Icon>();
  icon->color = color;
  return AddObject(std::move(icon));
}

}  // namespace

namespace winui::gdi {
// The icon owns its colour bitmap, so the bitmap's handle ends with the icon.
Icon::~Icon() {
  if (color) RemoveObject(color);
}
}  // namespace winui::gdi

HANDLE LoadImageW(HINSTANCE inst, LPCWSTR name, UINT type, int cx, int cy, UINT flags) {
  // Cursors are the window layer's: system cursors by number, files by name.
  if (type == IMAGE_CURSOR) {
    // Null has to be caught first, since IS_INTRESOURCE would take it for the number 0.
    if (!name) return nullptr;
    if (!IS_INTRESOURCE(name))
      return (flags & LR_LOADFROMFILE) ? LoadCursorFromFileW(name) : nullptr;
    return LoadCursorW(inst, name);
  }
  return Load(name, type, cx, cy, flags);
}

HANDLE LoadImageA(HINSTANCE inst, LPCSTR name, UINT type, int cx, int cy, UINT flags) {
  if (!name) return nullptr;
  // A numbered name is an integer in a pointer's place and must not be read as text, so it passes
  // through unconverted.
  if (IS_INTRESOURCE(name))
    return LoadImageW(inst, reinterpret_cast<LPCWSTR>(name), type, cx, cy, flags);
  std::wstring w = winbase::Utf8ToWide(name);
  return LoadImageW(inst, w.c_str(), type, cx, cy, flags);
}

HBITMAP LoadBitmapW(HINSTANCE, LPCWSTR name) {
  // With no flags and zero sizes, this loads numbered resources at their own size; a string name
  // gives null.
  return static_cast<HBITMAP>(Load(name, IMAGE_BITMAP, 0, 0, 0));
}

HICON LoadIconW(HINSTANCE, LPCWSTR name) {
  return static_cast<HICON>(Load(name, IMAGE_ICON, 0, 0, 0));
}

BOOL DestroyIcon(HICON h) {
  Guard g(Lock());
  // The kind check keeps a handle to another type of object from being removed here.
  if (!Find(h, Kind::Icon)) return FALSE;
  RemoveObject(h);
  return TRUE;
}

BOOL GetIconInfo(HICON h, ICONINFO* out) {
  Guard g(Lock());
  Icon* icon = As<Icon>(h, Kind::Icon);
  if (!icon || !out) return FALSE;
  *out = ICONINFO{TRUE, 0, 0, nullptr, icon->color};
  return TRUE;
}

BOOL DrawIconEx(HDC dc, int x, int y, HICON h, int cx, int cy, UINT, HBRUSH, UINT) {
  Guard g(Lock());
  Icon* icon = As<Icon>(h, Kind::Icon);
  Bitmap* b = icon ? GetBitmapObj(icon->color) : nullptr;
  if (!b || !GetDCObj(dc)) return FALSE;
  // Sizes of zero or less mean the bitmap's own, which is how DrawIcon asks for natural size.
  if (cx <= 0) cx = b->width;
  if (cy <= 0) cy = b->height;
  // The icon keeps straight alpha; blend a premultiplied copy.
  auto pre = MakeBitmap(b->width, b->height, 32, true, true);
  if (!pre) return FALSE;
  // Rows of 32-bit pixels have no padding, so the bitmap can be walked as one run. Adding 127
  // rounds to nearest: a channel of 200 at alpha 128 gives 25727 / 255 = 100. A channel of 255
  // gives exactly the alpha, so no colour exceeds it.
  for (size_t i = 0, n = size_t(b->width) * b->height; i < n; ++i) {
    const uint8_t* s = b->dibBits + i * 4;
    uint8_t* d = pre->dibBits + i * 4;
    for (int c = 0; c < 3; ++c) d[c] = uint8_t((s[c] * s[3] + 127) / 255);
    d[3] = s[3];
  }
  cairo_surface_mark_dirty(pre->surface);
  // AlphaBlend reads its source from a DC, so the copy needs a handle and a memory DC for the
  // length of this call.
  HBITMAP hb = static_cast<HBITMAP>(AddObject(std::move(pre)));
  HDC mdc = CreateCompatibleDC(dc);
  HGDIOBJ old = SelectObject(mdc, hb);
  BOOL ok = AlphaBlend(dc, x, y, cx, cy, mdc, 0, 0, b->width, b->height,
                       BLENDFUNCTION{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA});
  // The old bitmap goes back first, so that `hb` is no longer selected anywhere when it is
  // deleted.
  SelectObject(mdc, old);
  DeleteDC(mdc);
  DeleteObject(hb);
  return ok;
}

BOOL DrawIcon(HDC dc, int x, int y, HICON h) {
  return DrawIconEx(dc, x, y, h, 0, 0, 0, nullptr, DI_NORMAL);
}
