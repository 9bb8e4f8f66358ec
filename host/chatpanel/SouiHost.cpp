/*
 * Makes two component modules available by DLL name and keeps a log of what the application object
 * is told. Static initialisation registers both modules, so they can be found before start-up code
 * runs; the entry point of each hands out the address of a factory held here.
 */
#include "SouiHost.h"

#include "StandIn.h"
#include "winbase/codepage.h"
#include "winbase/module.h"

namespace {
// Static objects: callers borrow the pointers and must not delete them. They stand above the
// registration so that they are constructed first.
SouiFactory g_decoder{"imgdecoder"};
SouiFactory g_render{"render"};

BOOL CreateDecoder(void** out) {
  if (!out) return FALSE;
  *out = &g_decoder;
  return TRUE;
}
BOOL CreateRender(void** out) {
  if (!out) return FALSE;
  *out = &g_render;
  return TRUE;
}

const bool g_registered = [] {
  // The cast only stores the entry point; a caller must cast it back to SouiCreateInstance before
  // calling it.
  winbase::RegisterBuiltinModule(L"imgdecoder-wic.dll",
                                 {{"SCreateInstance", reinterpret_cast<FARPROC>(&CreateDecoder)}});
  winbase::RegisterBuiltinModule(L"render-gdi.dll",
                                 {{"SCreateInstance", reinterpret_cast<FARPROC>(&CreateRender)}});
  return true;
}();
}  // namespace

SApplication::SApplication(SouiFactory* r, HINSTANCE, const wchar_t* name)
    : render(r), appName(name ? name : L"") {
  standin::Record("SApplication " + winbase::WideToUtf8(appName));
}

SApplication::~SApplication() { standin::Record("~SApplication"); }

void SApplication::LoadSystemNamedResource(HMODULE) { calls.push_back("LoadSystemNamedResource"); }

void SApplication::RegisterWindowClass(const std::string& name) {
  calls.push_back("RegisterWindowClass " + name);
}

void SApplication::AddResProvider(HINSTANCE, const wchar_t* uidef) {
  calls.push_back("AddResProvider " + winbase::WideToUtf8(uidef ? uidef : L""));
}
