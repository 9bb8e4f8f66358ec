#pragma once
// The crash report: when the program dies of a fault, a plain-text report of
// it (exception, faulting module, registers, call stack) is appended to the
// run's report file before the crash takes its course.
#include "winbase/crash.h"

// Installs WriteCrashReport as the process's unhandled-exception filter and
// fixes the report file's path (GetCrashLogFilePath). The program does this
// during static initialisation; the filter is removed again at exit.
void InstallCrashHandler();
void RemoveCrashHandler();

// The filter. Runs inside a signal handler: it allocates nothing and uses
// only async-signal-safe calls. Returns the previous filter's result, or 0.
LONG WriteCrashReport(PEXCEPTION_POINTERS info);
