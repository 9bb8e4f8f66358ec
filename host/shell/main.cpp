// The presenter program.
#include <cstring>
#include <thread>
#include <vector>

#include "CrashReport.h"
#include "Ostrel.h"
#include "TalvenorApp.h"
#include "winbase/process.h"
#include "winui/display.h"
#include "winui/text_engine.h"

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
  // The libraries the first windows and requests need but the loader no
  // longer maps (libcurl with its TLS stack, opened late) and the font
  // library's first set-up, on a worker while the display and the
  // application object start: the login dialog's requests and texts find
  // them ready instead of making them on their own critical path.
  // Joined as the process ends: a library still being opened then would run
  // its constructors while those already open run their destructors.
  struct WarmUp {
    std::thread thread{[] {
      RAZezaDud::GetInstance();
      winui::WarmTextEngine();
    }};
    ~WarmUp() {
      if (thread.joinable()) thread.join();
    }
  };
  static WarmUp warmUp;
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
  // The window's thread never waits for the disk to log a line: the log's
  // own thread writes them, all of them before the process ends.
  COstrel::handOffDebugLogOfThisThread(true);
  int result = AfxWinMain();
  COstrel::flushDebugLog(2000);
  winui::display::Stop();
  return result;
}
