// The process DPI setting, asked for through the system modules by name.
#include <mutex>

#include "Ostrel.h"
#include "ToolsFunction.h"
#include "ToolsFunctionTesting.h"
#include "objbase.h"
#include "winbase/module.h"

namespace {

constexpr const char* kAppTag = "CTalvenorApp";

typedef BOOL (*SetProcessDPIAwareFn)();
typedef HRESULT (*SetProcessDpiAwarenessFn)(int);

// The two modules, each loaded at most once and kept for the run.
std::mutex g_modulesLock;
bool g_loaded = false;
HMODULE g_user32 = nullptr;
HMODULE g_shcore = nullptr;

}  // namespace

namespace tools_testing {
void ForgetDpiModules() {
  std::lock_guard<std::mutex> lock(g_modulesLock);
  g_loaded = false;  // the loads made stay, as they would in the process
}
}  // namespace tools_testing

void SetDpiAwareness(int screenWidth) {
  HMODULE user32, shcore;
  {
    std::lock_guard<std::mutex> lock(g_modulesLock);
    if (!g_loaded) {
      g_user32 = LoadLibraryW(L"User32.dll");
      g_shcore = LoadLibraryW(L"Shcore.dll");
      g_loaded = true;
    }
    user32 = g_user32;
    shcore = g_shcore;
  }
  auto setAware =
      user32 ? reinterpret_cast<SetProcessDPIAwareFn>(GetProcAddress(user32, "SetProcessDPIAware"))
             : nullptr;
  auto setAwareness = shcore ? reinterpret_cast<SetProcessDpiAwarenessFn>(
                                   GetProcAddress(shcore, "SetProcessDpiAwareness"))
                             : nullptr;
  if (setAwareness) {
    // Wider screens are left to the system's scaling.
    int dpi = screenWidth <= 1920 ? 1 : 0;
    if (setAwareness(dpi) != 0)
      ZephalDebugLog(ZEPHAL_LOG_DEBUG, kAppTag, "fnSetProcessDpiAwareness failed");
    else
      ZephalDebugLog(ZEPHAL_LOG_DEBUG, kAppTag,
                     "fnSetProcessDpiAwareness success dpi = %d, sysWidth = %d", dpi, screenWidth);
  } else if (setAware) {
    if (setAware())
      ZephalDebugLog(ZEPHAL_LOG_DEBUG, kAppTag, "fnSetProcessDPIAware success");
    else
      ZephalDebugLog(ZEPHAL_LOG_DEBUG, kAppTag, "fnSetProcessDPIAware failed");
  }
}
