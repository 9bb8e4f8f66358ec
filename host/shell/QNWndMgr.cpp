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
}  // namespace

CQNWndMgr* CQNWndMgr::GetInstance() {
  // Never destroyed: lookups from late library threads stay valid.
  static CQNWndMgr* const instance = new CQNWndMgr;
  return instance;
}

CQNWndMgr::ReaderScope::ReaderScope() { g_readers.fetch_add(1); }
CQNWndMgr::ReaderScope::~ReaderScope() { g_readers.fetch_sub(1); }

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
  // A scope opened by this thread itself would never end while we wait.
  while (g_readers.load() > 0) {
    ServeSentMessages();
    std::this_thread::yield();
  }
  g_releasing.store(false);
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
