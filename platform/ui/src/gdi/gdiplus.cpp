// The GDI+ subset over Cairo: start-up and shutdown. Images, paths, fonts
// and drawing live beside it (gdiplus_*.cpp).
#include <set>

#include "gdi/gdiplus_internal.h"

namespace Gdiplus {

// ---- start-up ----
namespace {
std::set<ULONG_PTR>& Tokens() {
  static std::set<ULONG_PTR> t;
  return t;
}
}  // namespace

Status GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input, GdiplusStartupOutput*) {
  if (!token || !input) return InvalidParameter;
  if (input->GdiplusVersion < 1 || input->GdiplusVersion > 3) return UnsupportedGdiplusVersion;
  Guard g(winui::gdi::Lock());
  static ULONG_PTR next = 0x6D70;
  *token = ++next;
  Tokens().insert(*token);
  return Ok;
}

void GdiplusShutdown(ULONG_PTR token) {
  Guard g(winui::gdi::Lock());
  Tokens().erase(token);
}

}  // namespace Gdiplus
