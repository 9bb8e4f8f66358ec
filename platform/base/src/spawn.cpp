/*
 * Starts child programs with posix_spawn and offers the Windows process calls on top.
 * CreateProcessW works out the program and its arguments, checks the file and has StartChild
 * launch it; a detached watcher thread then reaps the child, stores its exit code and signals the
 * ProcessObject that the caller's handles refer to. Every CreateProcessW call, failed ones
 * included, leaves an entry in g_spawned. In record-only mode nothing is launched and the caller
 * gets a process that has already ended.
 */
#include "spawn.h"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>

#include "recent.h"
#include "winbase/codepage.h"
#include "winbase/error.h"
#include "winbase/paths.h"
#include "winbase/process.h"

extern char** environ;

namespace winbase_detail {
namespace {

std::atomic<bool> g_recordOnly{false};
RecentList<winbase::SpawnedProcess> g_spawned;

// Codes without a case of their own, such as EAGAIN, are reported as lack of memory.
DWORD ErrorFromErrno(int e) {
  switch (e) {
    case ENOENT:
      return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
      return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
      return ERROR_ACCESS_DENIED;
    case ENOEXEC:
      return ERROR_BAD_FORMAT;
    default:
      return ERROR_NOT_ENOUGH_MEMORY;
  }
}

// Checks that `path` names an absolute path to a regular executable file.
DWORD CheckProgram(const std::string& path) {
  if (path.empty() || path[0] != '/') return ERROR_PATH_NOT_FOUND;
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return ErrorFromErrno(errno);
  // Directories usually have the execute bit too, so the file type is tested as well.
  if (!S_ISREG(st.st_mode) || ::access(path.c_str(), X_OK) != 0) return ERROR_ACCESS_DENIED;
  return ERROR_SUCCESS;
}

}  // namespace

// `argv` must hold at least the program. `*pid` is written only on success and `*error` only on
// failure.
ProcessObject* StartChild(const std::vector<std::string>& argv, bool searchPath,
                          const char* directory, DWORD* pid, int* error) {
  std::vector<char*> args;
  // The pointers borrow the strings of `argv`, which outlive the spawn call. The list must end
  // with a null.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Nothing of ours beyond the standard descriptors: a lock, a socket or a
  // log file held by the program must not live on in what it starts.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  // The change of directory happens in the child; the program's own stays as it is.
  if (directory) posix_spawn_file_actions_addchdir_np(&actions, directory);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  // Ignored signals and the blocked mask would otherwise pass through exec into the child. Both
  // settings count only because the flags below name them.
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  pid_t child = 0;
  // These calls return the error number itself and do not report through errno.
  int rc = searchPath ? posix_spawnp(&child, args[0], &actions, &attr, args.data(), environ)
                      : posix_spawn(&child, args[0], &actions, &attr, args.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    *error = rc;
    return nullptr;
  }
  auto* process = new ProcessObject;
  // Taken before the thread starts, so the object outlives the watcher's use of it even if the
  // caller releases its own reference at once.
  process->AddRef();  // the watcher's
  std::thread([process, child] {
    int status = 0;
    pid_t r;
    do {
      r = ::waitpid(child, &status, 0);
    } while (r < 0 && errno == EINTR);
    DWORD code = 0;
    // A normal exit gives its status, so exit(3) gives 3; a death by signal gives 128 plus the
    // signal, so SIGKILL (9) gives 137.
    if (r == child)
      code = WIFEXITED(status) ? DWORD(WEXITSTATUS(status)) : 128u + DWORD(WTERMSIG(status));
    // Stored before the signal, so whoever the signal wakes reads the final code and not 259.
    process->exitCode.store(code);
    process->Signal();
    process->Release();
  }).detach();
  *pid = static_cast<DWORD>(child);
  return process;
}

}  // namespace winbase_detail

using winbase_detail::ProcessObject;

BOOL CreateProcessW(LPCWSTR applicationName, LPWSTR commandLine,
                    LPSECURITY_ATTRIBUTES /*processAttributes*/,
                    LPSECURITY_ATTRIBUTES /*threadAttributes*/, BOOL /*inheritHandles*/,
                    DWORD /*creationFlags*/, LPVOID environment, LPCWSTR currentDirectory,
                    LPSTARTUPINFOW /*startupInfo*/, LPPROCESS_INFORMATION info) {
  std::vector<std::wstring> words;
  if (commandLine && *commandLine) words = winbase::SplitCommandLine(commandLine);
  // The application name wins over the command line. With no name and the command line
  // "/opt/a/tool -x", the program is "/opt/a/tool" and "-x" its one argument.
  std::wstring program = applicationName && *applicationName ? std::wstring(applicationName)
                         : words.empty()                     ? std::wstring()
                                                             : words[0];
  winbase::SpawnedProcess record;
  record.application = winbase::Utf8ToWide(winbase::NativePath(winbase::WideToUtf8(program)));
  record.arguments = words.empty() ? std::vector<std::wstring>{program} : words;

  DWORD error = ERROR_SUCCESS;
  // An environment block is refused, not ignored: the child always inherits the environment of
  // this process.
  if (!info || program.empty() || environment)
    error = ERROR_INVALID_PARAMETER;
  else
    error = winbase_detail::CheckProgram(winbase::WideToUtf8(record.application));
  std::string directory;
  if (error == ERROR_SUCCESS && currentDirectory && *currentDirectory)
    directory = winbase::NativePath(winbase::WideToUtf8(currentDirectory));

  ProcessObject* process = nullptr;
  // Reached only after the checks above, so a program that does not exist fails in this mode too.
  if (error == ERROR_SUCCESS && winbase_detail::g_recordOnly.load()) {
    process = new ProcessObject;
    process->exitCode.store(0);
    process->Signal();
  } else if (error == ERROR_SUCCESS) {
    std::vector<std::string> argv;
    // The child gets the resolved path as its argv[0], while the record keeps the first word as
    // the caller wrote it.
    argv.push_back(winbase::WideToUtf8(record.application));
    for (size_t i = 1; i < record.arguments.size(); ++i)
      argv.push_back(winbase::WideToUtf8(record.arguments[i]));
    int spawnError = 0;
    process =
        winbase_detail::StartChild(argv, false, directory.empty() ? nullptr : directory.c_str(),
                                   &record.processId, &spawnError);
    if (!process) error = winbase_detail::ErrorFromErrno(spawnError);
  }
  // Recorded before the failure return, so the list shows failed launches with their error.
  record.error = error;
  winbase_detail::g_spawned.Add(record);
  if (!process) {
    SetLastError(error);
    return FALSE;
  }
  // Both handles refer to the same object and each owns one reference, so the caller has to close
  // both.
  process->AddRef();  // the second handle's
  info->hProcess = winbase_detail::OpenHandle(process);
  info->hThread = winbase_detail::OpenHandle(process);
  info->dwProcessId = record.processId;
  // On Linux the main thread's id equals the process id.
  info->dwThreadId = record.processId;
  return TRUE;
}

// Gives 259 while the child runs. The reference keeps the object alive if another thread closes
// the handle meanwhile.
BOOL GetExitCodeProcess(HANDLE handle, DWORD* exitCode) {
  auto* process = winbase_detail::ReferenceHandleAs<ProcessObject>(handle);
  if (!process || !exitCode) {
    if (process) process->Release();
    // The pointer may be dangling after the release; it is only compared with null here.
    SetLastError(process ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return FALSE;
  }
  *exitCode = process->exitCode.load();
  process->Release();
  return TRUE;
}

namespace winbase {

std::vector<SpawnedProcess> SpawnedProcesses() { return winbase_detail::g_spawned.List(); }
void ClearSpawnedProcesses() { winbase_detail::g_spawned.Clear(); }
// Read by CreateProcessW alone; a direct call of StartChild still starts a program.
void SetLaunchRecordOnly(bool on) { winbase_detail::g_recordOnly.store(on); }
bool LaunchRecordOnly() { return winbase_detail::g_recordOnly.load(); }

}  // namespace winbase
