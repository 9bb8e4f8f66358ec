#include "winbase/paths.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "winbase/codepage.h"
#include "winbase/error.h"
#include "winbase/process.h"

namespace winbase {
namespace {

std::string EnvOr(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  return (v && *v) ? std::string(v) : fallback;
}

std::string Home() { return EnvOr("HOME", "/tmp"); }

// An XDG folder variable: a relative path there is invalid and ignored.
std::string XdgOr(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  return (v && *v == '/') ? std::string(v) : fallback;
}

bool Exists(const std::string& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0;
}

// Finds `name` in `dir` ignoring case; empty when there is no match.
std::string FindNoCase(const std::string& dir, const std::string& name) {
  DIR* d = ::opendir(dir.empty() ? "/" : dir.c_str());
  if (!d) return std::string();
  std::string found;
  while (struct dirent* e = ::readdir(d)) {
    if (::strcasecmp(e->d_name, name.c_str()) == 0) {
      found = e->d_name;
      break;
    }
  }
  ::closedir(d);
  return found;
}

std::string StripTrailingSlash(std::string s) {
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

std::string ConfigHome() {
  return StripTrailingSlash(XdgOr("XDG_CONFIG_HOME", Home() + "/.config"));
}

// The documents folder the user chose in user-dirs.dirs (the desktop's own
// record, written by xdg-user-dirs-update): a line XDG_DOCUMENTS_DIR="$HOME/x"
// or XDG_DOCUMENTS_DIR="/abs/path". Empty when the file or the line is not
// there or the value is neither form; "$HOME/" alone is the home itself.
std::string UserDirsDocuments() {
  FILE* f = std::fopen((ConfigHome() + "/user-dirs.dirs").c_str(), "r");
  if (!f) return std::string();
  std::string found;
  char line[4096];
  while (std::fgets(line, sizeof(line), f)) {
    std::string text = line;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    const std::string key = "XDG_DOCUMENTS_DIR=";
    size_t at = text.find_first_not_of(" \t");
    if (at == std::string::npos || text.compare(at, key.size(), key) != 0) continue;
    std::string value = text.substr(at + key.size());
    // The value is one double-quoted word; backslash escapes a character.
    if (value.size() < 2 || value.front() != '"') continue;
    std::string path;
    bool closed = false;
    for (size_t i = 1; i < value.size(); ++i) {
      if (value[i] == '\\' && i + 1 < value.size()) {
        path += value[++i];
      } else if (value[i] == '"') {
        closed = true;
        break;
      } else {
        path += value[i];
      }
    }
    if (!closed) continue;
    if (path.rfind("$HOME", 0) == 0 && (path.size() == 5 || path[5] == '/'))
      path = Home() + path.substr(5);
    else if (path.empty() || path[0] != '/')
      continue;
    found = path;  // the last line counts, as when the file is sourced
  }
  std::fclose(f);
  return StripTrailingSlash(found);
}

}  // namespace

std::string GetKnownFolder(KnownFolder f) {
  switch (f) {
    case KnownFolder::Documents: {
      if (const char* v = std::getenv("XDG_DOCUMENTS_DIR"); v && *v) return StripTrailingSlash(v);
      std::string chosen = UserDirsDocuments();
      return chosen.empty() ? Home() + "/Documents" : chosen;
    }
    case KnownFolder::LocalAppData:
      return StripTrailingSlash(XdgOr("XDG_DATA_HOME", Home() + "/.local/share"));
    case KnownFolder::Temp:
      return StripTrailingSlash(EnvOr("TMPDIR", "/tmp"));
    case KnownFolder::Program:
      return ProgramFolder();
    case KnownFolder::Config:
      return ConfigHome();
    case KnownFolder::State:
      return StripTrailingSlash(XdgOr("XDG_STATE_HOME", Home() + "/.local/state"));
  }
  return std::string();
}

std::string ProgramUserFolder(KnownFolder f) {
  if (f != KnownFolder::Config && f != KnownFolder::LocalAppData && f != KnownFolder::State)
    return std::string();
  const std::string base = GetKnownFolder(f);
  if (base.empty() || base[0] != '/') return std::string();
  const std::string folder = base + "/talvenor";
  struct stat st;
  if (::stat(folder.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? folder : std::string();
  // The user folders above it as the desktop makes them; ours is the user's alone.
  if (!CreateFolders(base)) return std::string();
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::string();
  return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? folder : std::string();
}

std::string NativePath(const std::string& path) {
  std::string p = path;
  for (char& c : p)
    if (c == '\\') c = '/';
  if (p.empty() || Exists(p)) return p;
  // Most often the folder is spelled right and only the file is not there
  // yet (a download about to land): then its name alone is looked up, rather
  // than every folder above it again, which costs a system call each.
  const size_t slash = p.rfind('/');
  if (slash != std::string::npos && slash > 0 && slash + 1 < p.size() &&
      p.find("//") == std::string::npos && Exists(p.substr(0, slash))) {
    const std::string folder = p.substr(0, slash), name = p.substr(slash + 1);
    const std::string match = FindNoCase(folder, name);
    return folder + "/" + (match.empty() ? name : match);
  }
  // Walk the components; where one is missing try a case-insensitive match.
  std::string out = p[0] == '/' ? "/" : "";
  size_t i = p[0] == '/' ? 1 : 0;
  bool resolved = true;
  while (i <= p.size()) {
    size_t j = p.find('/', i);
    if (j == std::string::npos) j = p.size();
    std::string comp = p.substr(i, j - i);
    if (!comp.empty()) {
      std::string base = out.empty() ? "." : out;
      std::string candidate = out + (out.empty() || out.back() == '/' ? "" : "/") + comp;
      if (resolved && !Exists(candidate)) {
        std::string match = FindNoCase(base, comp);
        if (!match.empty()) {
          candidate = out + (out.empty() || out.back() == '/' ? "" : "/") + match;
        } else {
          resolved = false;
        }
      }
      out = candidate;
    }
    i = j + 1;
  }
  if (p.back() == '/' && (out.empty() || out.back() != '/')) out.push_back('/');
  return out;
}

FILE* OpenFile(const std::string& path, const char* mode) {
  if (path.empty() || !mode) return nullptr;
  return std::fopen(NativePath(path).c_str(), mode);
}

bool CreateFolders(const std::string& path) {
  std::string p = NativePath(path);
  if (p.empty()) return false;
  for (size_t i = 1; i <= p.size(); ++i) {
    if (i == p.size() || p[i] == '/') {
      std::string part = p.substr(0, i);
      if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
  }
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsSafePathComponent(const std::string& name, size_t maxLen) {
  if (name.empty() || name.size() > maxLen || name == "." || name == "..") return false;
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7F) return false;
    if (std::strchr("/\\:*?\"<>|", c)) return false;
  }
  return true;
}

}  // namespace winbase

BOOL SHGetSpecialFolderPathA(void* /*hwnd*/, char* path, int csidl, BOOL create) {
  if (!path) return FALSE;
  std::string folder;
  switch (csidl) {
    case CSIDL_PERSONAL:
      folder = winbase::GetKnownFolder(winbase::KnownFolder::Documents);
      break;
    case CSIDL_APPDATA:
    case CSIDL_LOCAL_APPDATA:
      folder = winbase::GetKnownFolder(winbase::KnownFolder::LocalAppData);
      break;
    default:
      path[0] = '\0';
      return FALSE;
  }
  if (folder.size() >= MAX_PATH) {
    path[0] = '\0';
    return FALSE;
  }
  // On the system these folders always exist; here a fresh home may lack them.
  (void)create;
  winbase::CreateFolders(folder);
  std::memcpy(path, folder.c_str(), folder.size() + 1);
  return TRUE;
}

DWORD GetTempPathA(DWORD size, char* buf) {
  std::string t = winbase::GetKnownFolder(winbase::KnownFolder::Temp) + "/";
  if (!buf || size <= t.size()) return static_cast<DWORD>(t.size() + 1);
  std::memcpy(buf, t.c_str(), t.size() + 1);
  return static_cast<DWORD>(t.size());
}

DWORD GetTempPathW(DWORD size, wchar_t* buf) {
  std::wstring t = winbase::Utf8ToWide(winbase::GetKnownFolder(winbase::KnownFolder::Temp) + "/");
  if (!buf || size <= t.size()) return static_cast<DWORD>(t.size() + 1);
  std::wmemcpy(buf, t.c_str(), t.size() + 1);
  return static_cast<DWORD>(t.size());
}

BOOL CreateDirectoryA(const char* path, void* /*security*/) {
  if (!path || !*path) return FALSE;
  std::string p = winbase::NativePath(path);
  return ::mkdir(p.c_str(), 0755) == 0 ? TRUE : FALSE;
}

DWORD GetFileAttributesA(const char* path) {
  if (!path || !*path) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_FILE_ATTRIBUTES;
  }
  struct stat st;
  if (::stat(winbase::NativePath(path).c_str(), &st) != 0) {
    SetLastError(errno == ENOENT ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND);
    return INVALID_FILE_ATTRIBUTES;
  }
  return S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
}

DWORD GetFileAttributesW(LPCWSTR path) {
  return GetFileAttributesA(path ? winbase::WideToUtf8(path).c_str() : nullptr);
}

BOOL PathFileExistsA(const char* path) {
  return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES ? TRUE : FALSE;
}

BOOL DeleteFileA(const char* path) {
  if (!path || !*path) return FALSE;
  return ::unlink(winbase::NativePath(path).c_str()) == 0 ? TRUE : FALSE;
}
