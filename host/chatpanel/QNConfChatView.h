#pragma once
// The side panel of the main window: the chat, participants and past
// broadcasts pages, one over the other, each filling the panel. The shell's
// navigation shows one at a time.
#include "QNActorView.h"
#include "QNChatView.h"
#include "QNRecordView.h"
#include "afxwin.h"

constexpr UINT IDC_SIDE_CHAT_PAGE = 110001;
constexpr UINT IDC_SIDE_ACTOR_PAGE = 110002;
constexpr UINT IDC_SIDE_RECORD_PAGE = 110003;

class CQNConfChatView : public CWnd {
 public:
  CQNConfChatView();
  ~CQNConfChatView() override;

  BOOL CreatePane(CWnd* parent, UINT id, const RECT& rect, DWORD style = WS_CHILD | WS_VISIBLE);

  CQNChatView* GetChatView() { return &m_chatView; }
  CQNActorView* GetActorView() { return &m_actorView; }
  CQNRecordView* GetRecordView() { return &m_recordView; }

 protected:
  int OnCreate(LPCREATESTRUCT cs);
  void OnSize(UINT type, int cx, int cy);
  void OnPaint();
  BOOL OnEraseBkgnd(CDC*) { return TRUE; }
  DECLARE_MESSAGE_MAP()

 private:
  CQNChatView m_chatView;
  CQNActorView m_actorView;
  CQNRecordView m_recordView;
};
