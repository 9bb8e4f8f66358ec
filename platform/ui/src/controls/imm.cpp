// Input method contexts: one per window, holding the composition and
// candidate points the window last asked for.
#include "imm.h"

#include <map>
#include <mutex>

namespace {

// The flag set stays false until a composition or candidate point is stored, so
// ImmGetRecordedWindows can tell a context that was merely fetched from one holding real points.
struct Context {
  HWND hwnd = nullptr;
  POINT composition{0, 0};
  POINT candidate{0, 0};
  bool set = false;
};

// Guards the map and the contexts in it. Of takes no lock itself, so its callers must already hold
// this one.
std::mutex g_mutex;
std::map<HWND, Context*>& Contexts() {
  static auto* m = new std::map<HWND, Context*>();
  return *m;
}

// Compares the handle with the known contexts instead of dereferencing it, so an unknown or null
// handle gives null.
Context* Of(HIMC imc) {
  for (auto& [h, c] : Contexts())
    if (reinterpret_cast<HIMC>(c) == imc) return c;
  return nullptr;
}

}  // namespace

HIMC ImmGetContext(HWND hwnd) {
  if (!hwnd || !IsWindow(hwnd)) return nullptr;
  std::lock_guard<std::mutex> lock(g_mutex);
  Context*& c = Contexts()[hwnd];
  if (!c) {
    c = new Context();
    c->hwnd = hwnd;
  }
  return reinterpret_cast<HIMC>(c);
}

// Frees nothing: the context stays in the map, and its points can still be read after the release.
BOOL ImmReleaseContext(HWND, HIMC imc) { return imc != nullptr; }

BOOL ImmSetCompositionWindow(HIMC imc, const COMPOSITIONFORM* form) {
  std::lock_guard<std::mutex> lock(g_mutex);
  Context* c = Of(imc);
  if (!c || !form) return FALSE;
  c->composition = form->ptCurrentPos;
  c->set = true;
  return TRUE;
}

BOOL ImmSetCandidateWindow(HIMC imc, const CANDIDATEFORM* form) {
  std::lock_guard<std::mutex> lock(g_mutex);
  Context* c = Of(imc);
  if (!c || !form) return FALSE;
  c->candidate = form->ptCurrentPos;
  c->set = true;
  return TRUE;
}

BOOL ImmGetRecordedWindows(HWND hwnd, POINT* composition, POINT* candidate) {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto it = Contexts().find(hwnd);
  if (it == Contexts().end() || !it->second->set) return FALSE;
  if (composition) *composition = it->second->composition;
  if (candidate) *candidate = it->second->candidate;
  return TRUE;
}
