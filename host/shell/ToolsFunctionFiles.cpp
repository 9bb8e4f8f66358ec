// Files, per-user folders, versions and unique ids.
#include <sys/stat.h>

#include <atomic>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <mutex>

#include "Ostrel.h"
#include "Quibrel.h"
#include "ToolsFunction.h"
#include "ToolsFunctionInternal.h"
#include "ToolsFunctionTesting.h"
#include "winbase/clock.h"
#include "winbase/paths.h"
#include "winbase/process.h"
#include "winbase/verinfo.h"

using tools_detail::Format;
using tools_detail::kTag;
using tools_detail::ToAnsi;

namespace {

// 0 means that no time is pinned and the real clock is used.
std::atomic<time_t> g_pinnedNow{0};

// The base of both existence tests; a null or empty path counts as missing without asking the
// system.
DWORD Attributes(const wchar_t* path) {
  if (!path || !*path) return INVALID_FILE_ATTRIBUTES;
  return GetFileAttributesA(ToAnsi(path).c_str());
}

// A component taken from the service or a caller's data, checked before it
// becomes part of a path.
bool SafeComponent(const char* text, const char* function) {
  // The log line names the calling function but not the refused text.
  if (text && winbase::IsSafePathComponent(text)) return true;
  ZephalDebugLog(ZEPHAL_LOG_WARNING, kTag, "%s refused an unsafe name", function);
  return false;
}

}  // namespace

namespace tools_detail {

time_t NowSeconds() {
  // Read once, so the test and the returned value agree even if another thread pins a new time in
  // between.
  time_t pinned = g_pinnedNow.load();
  return pinned ? pinned : std::time(nullptr);
}

}  // namespace tools_detail

namespace tools_testing {
void PinNow(time_t seconds) { g_pinnedNow.store(seconds); }
}  // namespace tools_testing

// Any attributes will do, so a folder counts as existing too.
bool IsFileExist(const wchar_t* path) { return Attributes(path) != INVALID_FILE_ATTRIBUTES; }

bool IsDirectoryExist(const wchar_t* path) {
  DWORD attributes = Attributes(path);
  // The first test is needed: INVALID_FILE_ATTRIBUTES has every bit set, so a missing path would
  // otherwise pass as a folder.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

int GetLocalFileSize(const char* path) {
  if (!path || !*path) return 0;
  struct stat st;
  if (::stat(winbase::NativePath(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  // An int cannot hold 2 GiB and more; the largest int says "at least that".
  return st.st_size > INT_MAX ? INT_MAX : int(st.st_size);
}

CString GetFileNameFromPath(const wchar_t* path) {
  if (!path) return CString();
  std::wstring p = path;
  // The file dialog gives native paths, the system Windows ones.
  size_t cut = p.find_last_of(L"\\/");
  // Without a separator the whole text is the name; a path that ends in one gives empty text.
  return CString(cut == std::wstring::npos ? p : p.substr(cut + 1));
}

bool IsSupportedDocFile(const wchar_t* path) {
  if (!path) return false;
  std::wstring p = path;
  for (wchar_t& c : p) c = wchar_t(std::towlower(wint_t(c)));
  size_t dot = p.rfind(L'.');
  // Only the text after the last dot counts, so "a.pdf.exe" is refused. Without a dot the whole
  // text is compared.
  std::wstring ext = dot == std::wstring::npos ? p : p.substr(dot + 1);
  for (const wchar_t* known :
       {L"doc", L"docx", L"pdf", L"txt", L"jpg", L"jpeg", L"png", L"ppt", L"pptx"})
    if (ext == known) return true;
  return false;
}

std::string GetExeBaseName() { return winbase::ProgramName(); }

std::string GetUserDataFolder(bool inDocuments, const char* subFolder) {
  char base[MAX_PATH] = {};
  if (!SHGetSpecialFolderPathA(nullptr, base, inDocuments ? CSIDL_PERSONAL : CSIDL_LOCAL_APPDATA,
                               FALSE))
    return std::string();
  // The program's folder is created first, then the subfolder inside it.
  std::string folder = Format("%s\\%s", base, GetExeBaseName().c_str());
  winbase::CreateFolders(folder);
  // A subfolder given with a trailing "\\" keeps it in the result; GetScreenRecordFilePath relies
  // on that.
  std::string path = Format("%s\\%s", folder.c_str(), subFolder ? subFolder : "");
  winbase::CreateFolders(path);
  return path;
}

char* GetCrashLogFilePath() {
  // The report path is built on a home folder of any length.
  char* out = new char[PATH_MAX]();
  // With the logs, in the program's state folder (not the documents folder,
  // which holds what the teacher saves).
  // No state folder: no report (an empty path opens nothing).
  std::string folder = winbase::ProgramUserFolder(winbase::KnownFolder::State);
  // The buffer was zero-filled when allocated, so it already reads as empty text and the caller
  // frees it as usual.
  if (folder.empty()) return out;
  folder += "\\ZephalCrashLog";
  winbase::CreateFolders(folder);
  SYSTEMTIME st;
  // The real clock is read here, with its milliseconds; a time set by PinNow has no effect on this
  // name.
  GetLocalTime(&st);
  std::string path =
      Format("%s\\ZephalCrashLogFile_%d-%02d-%02d_%02d.%02d.%02d.%03d.RPT", folder.c_str(),
             st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond, st.wMilliseconds);
  tools_detail::CopyIfFits(out, PATH_MAX, path, "GetCrashLogFilePath");
  return out;
}

std::string GetScreenRecordFilePath(const wchar_t* folder) {
  const char* room = COstrel::getUserRoomID();
  // Checked before any folder is created, so a refused room id leaves nothing on disk.
  if (!SafeComponent(room, "GetScreenRecordFilePath")) return std::string();
  std::string base;
  // A given folder that does not exist is not created; today's folder is used instead.
  if (folder && *folder && IsDirectoryExist(folder)) {
    base = ToAnsi(folder) + "\\";
  } else {
    // Called only to create the parent of the day's folder; its result is not needed.
    GetUserDataFolder(true, "TempScreenRecordDir\\");
    char today[32] = {};
    GetLocalDateText(today, sizeof(today));
    base = GetUserDataFolder(true, Format("TempScreenRecordDir\\%s\\", today).c_str());
  }
  // No separator is added here, since both branches leave one at the end of `base`. Room "42" at
  // second 1700000000 gives "42_1700000000.mkv".
  return Format("%s%s_%d.mkv", base.c_str(), room, int32_t(tools_detail::NowSeconds()));
}

CString GetChatPictureFilePath(const char* part1, const char* part2, const char* part3) {
  for (const char* part : {part1, part2, part3})
    if (!SafeComponent(part, "GetChatPictureFilePath")) return CString();
  std::string name = Format("%s_%s_%s.jpg", part1, part2, part3);
  char* path = QuibrelMessageManager::getMMSFilePath(MESSAGE_TYPE_IMAGE, name.c_str(), false);
  CString result(path ? path : "");
  // The path buffer is this function's to free, once `result` has been built from it.
  delete[] path;
  return result;
}

void GetExeFileVersion(char* out, size_t size) {
  char module[MAX_PATH] = {};
  if (!GetModuleFileNameA(nullptr, module, sizeof(module))) return;
  DWORD handle = 0;
  DWORD bytes = GetFileVersionInfoSizeA(module, &handle);
  if (!bytes) return;
  // `fixed` will point into this block, so the block must live until the version text is built.
  std::string block(bytes, '\0');
  void* fixed = nullptr;
  UINT length = 0;
  if (!GetFileVersionInfoA(module, handle, bytes, block.data()) ||
      !VerQueryValueA(block.data(), "\\", &fixed, &length) || length < sizeof(VS_FIXEDFILEINFO))
    return;
  const auto* info = static_cast<const VS_FIXEDFILEINFO*>(fixed);
  tools_detail::CopyIfFits(
      out, size,
      Format("%d.%d.%d.%d", int(info->dwFileVersionMS >> 16), int(info->dwFileVersionMS & 0xFFFF),
             int(info->dwFileVersionLS >> 16), int(info->dwFileVersionLS & 0xFFFF)),
      "GetExeFileVersion");
}

bool IsNewerVersion(const std::string& candidate, const std::string& current) {
  TextList a, b;
  SplitString(candidate, ".", a);
  SplitString(current, ".", b);
  // Parts compare as numbers from the left and a missing part counts as 0: "1.10" is newer than
  // "1.9", while "1.2.0" is not newer than "1.2".
  for (size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
    int x = i < a.size() ? std::atoi(a[i].c_str()) : 0;
    int y = i < b.size() ? std::atoi(b[i].c_str()) : 0;
    // The first differing part decides; later ones are not looked at.
    if (x != y) return x > y;
  }
  return false;
}

void MakeUniqueId(const char* prefix, char* out, size_t size) {
  // The lock guards the counter, which all prefixes share.
  static std::mutex lock;
  static int counter = 0;
  int32_t seconds = int32_t(tools_detail::NowSeconds());
  std::lock_guard<std::mutex> guard(lock);
  // After 999 comes 000, so within one run a prefix can repeat an id only when 1000 calls share
  // the same second.
  if (++counter == 1000) counter = 0;
  // The counter has already moved on, even when `out` is null. The first call with prefix "a" at
  // second 1700000000 gives "a1700000000001".
  if (out)
    tools_detail::CopyIfFits(out, size, Format("%s%d%03d", prefix ? prefix : "", seconds, counter),
                             "MakeUniqueId");
}
