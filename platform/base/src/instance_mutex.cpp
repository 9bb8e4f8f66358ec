#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cwchar>

#include "handles.h"
#include "winbase/codepage.h"
#include "winbase/error.h"
#include "winbase/paths.h"
#include "winbase/threading.h"

namespace {

// Holds the lock of a named mutex (when it got it) until the last handle goes.
class MutexObject : public winbase_detail::KernelObject {
 public:
  explicit MutexObject(int fd) : fd_(fd) {}
  ~MutexObject() override {
    if (fd_ >= 0) ::close(fd_);
  }

 private:
  int fd_;
};

// The user's runtime folder, private to the user and emptied at logout;
// without one the local application-data folder.
std::string LockFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  struct stat st;
  if (runtime && *runtime && ::stat(runtime, &st) == 0 && S_ISDIR(st.st_mode) &&
      st.st_uid == ::getuid())
    return runtime;
  std::string folder = winbase::GetKnownFolder(winbase::KnownFolder::LocalAppData);
  winbase::CreateFolders(folder);
  return folder;
}

}  // namespace

HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES /*security*/, BOOL /*initialOwner*/, LPCWSTR name) {
  if (!name || !*name) {
    SetLastError(ERROR_SUCCESS);
    return winbase_detail::OpenHandle(new MutexObject(-1));
  }
  std::wstring wide = name;
  for (const wchar_t* prefix : {L"Global\\", L"Local\\"})
    if (wide.rfind(prefix, 0) == 0) wide.erase(0, std::wcslen(prefix));
  std::string component = winbase::WideToUtf8(wide);
  if (!winbase::IsSafePathComponent(component)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::string path = LockFolder() + "/talvenor-mutex-" + component + ".lock";
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    SetLastError(errno == EACCES ? ERROR_ACCESS_DENIED : ERROR_PATH_NOT_FOUND);
    return nullptr;
  }
  // The lock belongs to this open file: another open of the same file, in
  // this process or another, is refused while it is held.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int e = errno;
    ::close(fd);
    if (e != EWOULDBLOCK) {
      SetLastError(ERROR_ACCESS_DENIED);
      return nullptr;
    }
    SetLastError(ERROR_ALREADY_EXISTS);
    return winbase_detail::OpenHandle(new MutexObject(-1));
  }
  SetLastError(ERROR_SUCCESS);
  return winbase_detail::OpenHandle(new MutexObject(fd));
}
