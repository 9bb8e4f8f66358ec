#include "winbase/module.h"

#include <sys/stat.h>

#include <cwctype>
#include <map>
#include <mutex>

#include "builtin_modules.h"
#include "testing_hooks.h"
#include "winbase/codepage.h"
#include "winbase/error.h"
#include "winbase/paths.h"
#include "winbase/process.h"

namespace {

struct Module {
  std::wstring name;
  std::wstring folder;  // below the program folder, '/' separated; empty: the folder itself
  std::map<std::string, FARPROC> exports;
  int loads = 0;
};

std::wstring Folded(const std::wstring& s) {
  std::wstring out = s;
  for (auto& c : out) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
  return out;
}

struct Registry {
  std::mutex mutex;
  // Modules are never freed: a handle stays a valid key for the whole run.
  std::map<std::wstring, Module*> byName;
};

Registry& TheRegistry() {
  static Registry* r = new Registry;
  return *r;
}

// The modules of this library itself join on first use, so their
// registration does not depend on the order of static initialisation.
void EnsureBaseModules() {
  static std::once_flag once;
  std::call_once(once, [] {
    winbase_detail::RegisterDpiModules();
    winbase_detail::RegisterMessageModule();
  });
}

// `path` with '/' separators, no doubled or trailing ones.
std::wstring Tidy(std::wstring path) {
  for (auto& c : path)
    if (c == L'\\') c = L'/';
  std::wstring out;
  for (wchar_t c : path)
    if (!(c == L'/' && !out.empty() && out.back() == L'/')) out += c;
  while (out.size() > 1 && out.back() == L'/') out.pop_back();
  return out;
}

// True when the folder `dir` is the registered place `m->folder` in the
// program folder: the place's own part matches in any case, as names do.
bool IsModulePlace(const Module& m, const std::wstring& dir) {
  const std::wstring program = Tidy(winbase::Utf8ToWide(winbase::ProgramFolder()));
  const std::wstring place = m.folder.empty() ? program : program + L"/" + m.folder;
  const std::wstring d = Tidy(dir);
  return d.size() == place.size() && d.compare(0, program.size(), program) == 0 &&
         Folded(d.substr(program.size())) == Folded(place.substr(program.size()));
}

Module* Loaded(Registry& r, HMODULE h) {
  for (auto& [key, m] : r.byName)
    if (reinterpret_cast<HMODULE>(m) == h) return m->loads > 0 ? m : nullptr;
  return nullptr;
}

}  // namespace

HMODULE LoadLibraryW(LPCWSTR fileName) {
  if (!fileName || !*fileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  EnsureBaseModules();
  std::wstring path = fileName;
  size_t cut = path.find_last_of(L"/\\:");
  std::wstring name = cut == std::wstring::npos ? path : path.substr(cut + 1);
  // A load by path from anywhere but the module's own place finds the file
  // first, as the system's loader does.
  bool needsFile = false;
  if (cut != std::wstring::npos) {
    struct stat st;
    std::string native = winbase::NativePath(winbase::WideToUtf8(path));
    needsFile = ::stat(native.c_str(), &st) != 0 || !S_ISREG(st.st_mode);
  }
  if (winbase_testing_module_hidden &&
      winbase_testing_module_hidden(winbase::WideToUtf8(name).c_str())) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lk(r.mutex);
  auto it = r.byName.find(Folded(name));
  if (it == r.byName.end() || (needsFile && !IsModulePlace(*it->second, path.substr(0, cut)))) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  ++it->second->loads;
  return reinterpret_cast<HMODULE>(it->second);
}

HMODULE LoadLibraryA(LPCSTR fileName) {
  if (!fileName) return LoadLibraryW(nullptr);
  return LoadLibraryW(winbase::Utf8ToWide(fileName).c_str());
}

FARPROC GetProcAddress(HMODULE module, LPCSTR procName) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lk(r.mutex);
  Module* m = Loaded(r, module);
  if (!m) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // Small values are export ordinals, which built-in modules do not have.
  if (reinterpret_cast<uintptr_t>(procName) < 0x10000) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  auto it = m->exports.find(procName);
  if (it == m->exports.end() || !it->second) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return it->second;
}

BOOL FreeLibrary(HMODULE module) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lk(r.mutex);
  Module* m = Loaded(r, module);
  if (!m) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  --m->loads;
  return TRUE;
}

namespace winbase {

HMODULE RegisterBuiltinModule(const std::wstring& fileName,
                              const std::vector<ModuleExport>& exports,
                              const std::wstring& folder) {
  if (fileName.empty() || fileName.find_first_of(L"/\\:") != std::wstring::npos) return nullptr;
  std::wstring place = Tidy(folder);
  if (!place.empty() && place.front() == L'/') return nullptr;
  for (size_t at = 0; at <= place.size();) {
    size_t end = place.find(L'/', at);
    if (end == std::wstring::npos) end = place.size();
    const std::wstring part = place.substr(at, end - at);
    if (part == L"." || part == L".." || part.find(L':') != std::wstring::npos) return nullptr;
    at = end + 1;
  }
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lk(r.mutex);
  Module*& m = r.byName[Folded(fileName)];
  if (!m) m = new Module;
  m->name = fileName;
  m->folder = place;
  m->exports.clear();
  for (const auto& e : exports)
    if (e.name) m->exports[e.name] = e.proc;
  return reinterpret_cast<HMODULE>(m);
}

std::wstring BuiltinModuleName(HMODULE module) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lk(r.mutex);
  Module* m = Loaded(r, module);
  return m ? m->name : std::wstring();
}

std::wstring BuiltinModulePlace(HMODULE module) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lk(r.mutex);
  Module* m = Loaded(r, module);
  if (!m) return std::wstring();
  return m->folder.empty() ? m->name : m->folder + L"/" + m->name;
}

}  // namespace winbase
