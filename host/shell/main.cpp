// The presenter program.
#include <cstring>
#include <vector>

#include "CrashReport.h"
#include "TalvenorApp.h"
#include "winbase/process.h"
#include "winui/display.h"

namespace {
// Before anything else runs, as the program's first static objects.
struct CrashHandlerAtStart {
  CrashHandlerAtStart() { InstallCrashHandler(); }
} g_crashHandler;

// The display options belong to the window layer, not to the program: the
// launch URL must stay the last argument the program reads.
bool IsDisplayOption(const char* arg) {
  return std::strncmp(arg, "--display=", 10) == 0 || std::strncmp(arg, "--screen=", 9) == 0;
}
}  // namespace

CTalvenorApp theApp;

int main(int argc, char** argv) {
  // The desktop window (or none) and the automation endpoint, before the
  // first window is made.
  winui::display::StartFromArgs(argc, argv);
  // The program keeps the strings themselves, so a scrubbed launch URL is
  // scrubbed in the process's own argument memory.
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i)
    if (i == 0 || !IsDisplayOption(argv[i])) args.push_back(argv[i]);
  args.push_back(nullptr);
  winbase::SetProcessArguments(int(args.size()) - 1, args.data());
  int result = AfxWinMain();
  winui::display::Stop();
  return result;
}
