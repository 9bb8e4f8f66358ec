#include "winbase/lazy_imports.h"

#include <mutex>
#include <thread>
#include <vector>

namespace winbase {
namespace {

std::mutex& RegistryMutex() {
  static std::mutex m;
  return m;
}

std::vector<LazyImportBinder>& Binders() {
  static auto* binders = new std::vector<LazyImportBinder>;
  return *binders;
}

}  // namespace

void RegisterLazyImports(LazyImportBinder binder) {
  if (!binder) return;
  std::lock_guard<std::mutex> lk(RegistryMutex());
  Binders().push_back(binder);
}

void BindLazyImports() {
  std::vector<LazyImportBinder> binders;
  {
    std::lock_guard<std::mutex> lk(RegistryMutex());
    binders = Binders();
  }
  for (LazyImportBinder bind : binders) bind();
}

void BindLazyImportsInBackground() {
  // Joined as the process ends: libraries still being opened then would run
  // their constructors while the ones already open run their destructors.
  struct Binding {
    std::thread thread;
    ~Binding() {
      if (thread.joinable()) thread.join();
    }
  };
  static Binding binding;
  static std::once_flag started;
  std::call_once(started, [] {
    try {
      binding.thread = std::thread(BindLazyImports);
    } catch (const std::system_error&) {
      // No thread to be had: the first call into each library binds it.
    }
  });
}

}  // namespace winbase
