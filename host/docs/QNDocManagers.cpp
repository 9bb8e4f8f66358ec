/*
 * Keeps two process-wide objects behind one mutex: GetInstance makes the object on first use, and
 * ReleaseInstance deletes it and clears the pointer, so a later GetInstance makes a new one. The
 * lock covers the pointer and not the use of the object, so a caller must not hold an instance
 * across a release. The handlers record their call and change no state.
 */
#include "QNDocManagers.h"

#include <mutex>

#include "StandIn.h"

namespace {
// Creation on first use and release may come from different threads.
std::mutex g_mutex;
CQNDocViewMgr* g_docViewMgr = nullptr;
CQNShareDocMgr* g_shareDocMgr = nullptr;
}  // namespace

CQNDocViewMgr* CQNDocViewMgr::GetInstance() {
  std::lock_guard<std::mutex> lk(g_mutex);
  if (!g_docViewMgr) g_docViewMgr = new CQNDocViewMgr;
  return g_docViewMgr;
}

void CQNDocViewMgr::ReleaseInstance() {
  std::lock_guard<std::mutex> lk(g_mutex);
  delete g_docViewMgr;
  g_docViewMgr = nullptr;
}

void CQNDocViewMgr::RecvCustomDocMsg(std::map<std::string, std::string> action) {
  // The map is this call's own copy, so the empty entry that [] adds when "type" is absent does
  // not reach the caller.
  standin::Record("CQNDocViewMgr::RecvCustomDocMsg " + action["type"]);
}

void CQNDocViewMgr::RecvCustomDrawMsg(char*) {
  standin::Record("CQNDocViewMgr::RecvCustomDrawMsg");
}

CQNShareDocMgr* CQNShareDocMgr::GetInstance() {
  std::lock_guard<std::mutex> lk(g_mutex);
  if (!g_shareDocMgr) g_shareDocMgr = new CQNShareDocMgr;
  return g_shareDocMgr;
}

void CQNShareDocMgr::ReleaseInstance() {
  std::lock_guard<std::mutex> lk(g_mutex);
  delete g_shareDocMgr;
  g_shareDocMgr = nullptr;
}

void CQNShareDocMgr::CallBackGetShareFileDetails(char*, int code) {
  standin::Record("CQNShareDocMgr::CallBackGetShareFileDetails " + std::to_string(code));
}

void CQNShareDocMgr::ShowSharingDocInfo() { standin::Record("CQNShareDocMgr::ShowSharingDocInfo"); }
