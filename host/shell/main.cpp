// The presenter program.
#include "CrashReport.h"
#include "TalvenorApp.h"
#include "winbase/process.h"

namespace {
// Before anything else runs, as the program's first static objects.
struct CrashHandlerAtStart {
  CrashHandlerAtStart() { InstallCrashHandler(); }
} g_crashHandler;
}  // namespace

CTalvenorApp theApp;

int main(int argc, char** argv) {
  winbase::SetProcessArguments(argc, argv);
  return AfxWinMain();
}
