#pragma once
// The registry of the program's main panes. Panes register themselves when
// their window is created (GUI thread); any thread looks them up.
//
// Lifetime: the registry object lives as long as the process, so a pointer to
// it never dangles. Releasing it (the main frame going) empties every slot.
// A worker that wants to use a pane does so inside a ReaderScope: the release
// waits until every scope that may have seen a pane is left, so a pane found
// inside a scope is not destroyed under the worker's feet. The release keeps
// serving messages sent to its own thread while it waits, so a worker that
// sends to the GUI thread from inside its scope cannot deadlock it. A pane
// that goes on its own withdraws from its slot the same way (Withdraw).
#include <atomic>
#include <string>

#include "afxwin.h"

class CMainFrame;
class CQNDocListView;
class CQNTitleView;
class CQNTitleBtnView;
class CQNChatView;
class CQNVideoView;
class CQNDocThumbListView;
class CQNDocMarkView;
class CQNActorView;
class CQNDocContentView;
class CQNStatusBarView;
class CQNNavigationBarView;
class CQNVideoDocListView;
class CQNRecordView;

#define QNWNDMGR_SLOT(Type, Name)                      \
 public:                                               \
  void Set##Name(Type* p) { m_p##Name.store(p); }      \
  Type* Get##Name() const { return m_p##Name.load(); } \
                                                       \
 private:                                              \
  std::atomic<Type*> m_p##Name{nullptr};

class CQNWndMgr : public CWnd {
 public:
  static CQNWndMgr* GetInstance();
  static void ReleaseInstance();
  // Empties every slot that holds `pane` and returns once no other thread is
  // inside a ReaderScope that may have found it. Panes call it when their
  // window goes (OnDestroy), before their members do.
  static void Withdraw(const CWnd* pane);

  // Marks the calling thread as using panes it found in the registry.
  class ReaderScope {
   public:
    ReaderScope();
    ~ReaderScope();
    ReaderScope(const ReaderScope&) = delete;
    ReaderScope& operator=(const ReaderScope&) = delete;
  };

  // Tells both participant views that a user was muted or unmuted.
  void NotifyMuteChanged(const std::wstring& userId, bool muted);

  QNWNDMGR_SLOT(CMainFrame, MainFrame)
  QNWNDMGR_SLOT(CQNDocListView, DocListView)
  QNWNDMGR_SLOT(CQNTitleView, TitleView)
  QNWNDMGR_SLOT(CQNTitleBtnView, TitleBtnView)
  QNWNDMGR_SLOT(CQNChatView, ChatView)
  QNWNDMGR_SLOT(CQNVideoView, VideoView)
  QNWNDMGR_SLOT(CQNDocThumbListView, DocThumbListView)
  QNWNDMGR_SLOT(CQNDocMarkView, DocMarkView)
  QNWNDMGR_SLOT(CQNActorView, ActorView)
  QNWNDMGR_SLOT(CQNDocContentView, DocContentView)
  QNWNDMGR_SLOT(CQNStatusBarView, StatusBarView)
  QNWNDMGR_SLOT(CQNNavigationBarView, NavigationBarView)
  QNWNDMGR_SLOT(CQNVideoDocListView, VideoDocListView)
  QNWNDMGR_SLOT(CQNRecordView, RecordView)

 private:
  CQNWndMgr() = default;
  void ClearSlots();
};

#undef QNWNDMGR_SLOT

// Mutes (2), unmutes (4) or removes / lets back (3, 5 with op) a participant
// and, for a mute change, marks the user in both views at once.
void OprationActorByUserID(const std::wstring& userId, int type, bool op);
