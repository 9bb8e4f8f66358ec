#include "QNWndMgr.h"

#include <thread>

#include "Ostrel.h"
#include "QNActorView.h"
#include "QNChatView.h"
#include "winbase/codepage.h"

namespace {
const char kTag[] = "CQNWndMgr";

// Threads inside a ReaderScope. The release empties the slots first and
// then waits for this to reach zero: a scope entered afterwards can only
// find empty slots.
std::atomic<int> g_readers{0};
std::atomic<bool> g_releasing{false};
// The scopes the calling thread itself has open: a wait leaves them out, as
// they cannot end while it waits.
thread_local int t_ownScopes = 0;

// Serves the messages other threads sent to this one, leaving its posted
// messages and input where they are (the range matches nothing).
// The user id in the ANSI code page, in a zero-filled buffer of `capacity`
// bytes and its terminator.
char* ToAnsi(const std::wstring& text, int capacity) {
  char* out = new char[size_t(capacity) + 1]();
  WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, out, capacity, nullptr, nullptr);
  return out;
}

void ServeSentMessages() {
  MSG m;
  PeekMessageW(&m, nullptr, 0xFFFFFFF0u, 0xFFFFFFF0u, PM_NOREMOVE);
}

// Returns once every scope of the other threads opened before the call ended.
void WaitForReaders() {
  while (g_readers.load() > t_ownScopes) {
    ServeSentMessages();
    std::this_thread::yield();
  }
}

template <class T>
void ClearIfHeld(std::atomic<T*>& slot, const CWnd* pane) {
  T* held = slot.load();
  if (held && static_cast<const void*>(held) == static_cast<const void*>(pane))
    slot.compare_exchange_strong(held, nullptr);
}
}  // namespace

CQNWndMgr* CQNWndMgr::GetInstance() {
  // Never destroyed: lookups from late library threads stay valid.
  static CQNWndMgr* const instance = new CQNWndMgr;
  return instance;
}

CQNWndMgr::ReaderScope::ReaderScope() {
  ++t_ownScopes;
  g_readers.fetch_add(1);
}
CQNWndMgr::ReaderScope::~ReaderScope() {
  g_readers.fetch_sub(1);
  --t_ownScopes;
}

void CQNWndMgr::ClearSlots() {
  SetMainFrame(nullptr);
  SetDocListView(nullptr);
  SetTitleView(nullptr);
  SetTitleBtnView(nullptr);
  SetChatView(nullptr);
  SetVideoView(nullptr);
  SetDocThumbListView(nullptr);
  SetDocMarkView(nullptr);
  SetActorView(nullptr);
  SetDocContentView(nullptr);
  SetStatusBarView(nullptr);
  SetNavigationBarView(nullptr);
  SetVideoDocListView(nullptr);
  SetRecordView(nullptr);
}

void CQNWndMgr::ReleaseInstance() {
  // One release at a time; a second caller waits for the first to finish.
  bool expected = false;
  while (!g_releasing.compare_exchange_weak(expected, true)) {
    expected = false;
    ServeSentMessages();
    std::this_thread::yield();
  }
  GetInstance()->ClearSlots();
  WaitForReaders();
  g_releasing.store(false);
}

void CQNWndMgr::Withdraw(const CWnd* pane) {
  if (!pane) return;
  CQNWndMgr* m = GetInstance();
  ClearIfHeld(m->m_pMainFrame, pane);
  ClearIfHeld(m->m_pDocListView, pane);
  ClearIfHeld(m->m_pTitleView, pane);
  ClearIfHeld(m->m_pTitleBtnView, pane);
  ClearIfHeld(m->m_pChatView, pane);
  ClearIfHeld(m->m_pVideoView, pane);
  ClearIfHeld(m->m_pDocThumbListView, pane);
  ClearIfHeld(m->m_pDocMarkView, pane);
  ClearIfHeld(m->m_pActorView, pane);
  ClearIfHeld(m->m_pDocContentView, pane);
  ClearIfHeld(m->m_pStatusBarView, pane);
  ClearIfHeld(m->m_pNavigationBarView, pane);
  ClearIfHeld(m->m_pVideoDocListView, pane);
  ClearIfHeld(m->m_pRecordView, pane);
  WaitForReaders();
}

void CQNWndMgr::NotifyMuteChanged(const std::wstring& userId, bool muted) {
  if (CQNChatView* chat = GetChatView())
    if (CQNRichEidtMgr* mgr = chat->GetRichEidtMgr()) mgr->UpdateUserMuteSkin(userId, muted);
  if (CQNActorView* actors = GetActorView()) actors->UpdateActorMuteState(userId, muted);
}

void OprationActorByUserID(const std::wstring& userId, int type, bool op) {
  if (userId.empty()) return;
  char* uid = ToAnsi(userId, 10240);
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "OprationActorByUserID userid = %s, type = %d, op = %d",
                 uid, type, op ? 1 : 0);
  CQNWndMgr* mgr = CQNWndMgr::GetInstance();
  switch (type) {
    case 2:
      COstrel::forbidSay(uid, true, 0);
      mgr->NotifyMuteChanged(userId, true);
      break;
    case 4:
      COstrel::forbidSay(uid, false, 0);
      mgr->NotifyMuteChanged(userId, false);
      break;
    case 3:
    case 5:
      COstrel::kickActor(uid, op, 0);
      break;
    default:
      break;
  }
  delete[] uid;
}
