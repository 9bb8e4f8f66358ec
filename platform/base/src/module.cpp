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

namespace {

struct Module {
  std::wstring name;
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
  if (cut != std::wstring::npos) {
    // A load by path finds the file first, as the system's loader does.
    struct stat st;
    std::string native = winbase::NativePath(winbase::WideToUtf8(path));
    if (::stat(native.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
      SetLastError(ERROR_MOD_NOT_FOUND);
      return nullptr;
    }
  }
  if (winbase_testing_module_hidden &&
      winbase_testing_module_hidden(winbase::WideToUtf8(name).c_str())) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lk(r.mutex);
  auto it = r.byName.find(Folded(name));
  if (it == r.byName.end()) {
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
                              const std::vector<ModuleExport>& exports) {
  if (fileName.empty() || fileName.find_first_of(L"/\\:") != std::wstring::npos) return nullptr;
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lk(r.mutex);
  Module*& m = r.byName[Folded(fileName)];
  if (!m) m = new Module;
  m->name = fileName;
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

}  // namespace winbase
