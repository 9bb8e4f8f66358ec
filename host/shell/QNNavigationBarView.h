#pragma once
// The tab strip above the side panel: chat, participants, answer sheets and
// either the broadcast tab (room-launch mode) or the "more" popup. It owns
// the answer-sheet flow between the composing and the statistics dialogs:
// the running sheet's ids, the poll timer and the stop.
#include <string>
#include <vector>

#include "AnswerSheetDlg.h"
#include "BtnST.h"
#include "QNOtherBtnView.h"
#include "ToolsFunction.h"
#include "afxwin.h"

class CQNNavigationBarView : public CWnd, public AnswerSheetOwner {
 public:
  enum {
    IDC_CHAT_TAB = 91001,
    IDC_USERS_TAB = 91002,
    IDC_ANSWER_TAB = 91003,
    IDC_BROADCAST_TAB = 91004,
    IDC_MORE_TAB = 91007,
    kPollTimer = 1,
    kPollMs = 2000,
    kTabWidth = 75,
  };
  static constexpr COLORREF kBackground = RGB(25, 29, 34);

  CQNNavigationBarView();
  ~CQNNavigationBarView() override;

  void ResetTabButtons();
  // AnswerSheetOwner.
  void OnCreateAnswerResult(char* text) override;
  void StopAnswerSheet() override;
  bool IsAnswerSheetStopped() override { return m_bStopped; }
  void OnLiveStopped();

  // The question kind and the correct-option values of a sheet's options.
  static int QuestionKindOf(size_t optionCount);
  static std::list<int> CorrectOptionsOf(int kind, const FlatMapList& options);

  const std::string& GetVoteId() const { return m_voteId; }
  const std::vector<std::string>& GetOptionIds() const { return m_optionIds; }
  CAnswerStatisticsDlg& StatisticsDlg() { return m_statisticsDlg; }
  CQNOtherBtnView& OtherBtnView() { return m_otherBtnView; }
  CButtonST* Tab(int id);

 protected:
  int OnCreate(LPCREATESTRUCT cs);
  void OnPaint();
  BOOL OnEraseBkgnd(CDC*) { return TRUE; }
  void OnSize(UINT type, int cx, int cy);
  void OnTimer(UINT_PTR id);
  void OnDestroy();
  void OnChatTab();
  void OnUsersTab();
  void OnAnswerTab();
  void OnBroadcastTab();
  void OnMoreTab();
  LRESULT OnGetAnswersResult(WPARAM, LPARAM text);
  LRESULT OnUpdateAnswerActorNum(WPARAM, LPARAM text);
  void StartStatistics(int kind, std::list<int> correct);
  void Press(CButtonST& tab);
  DECLARE_MESSAGE_MAP()

  CButtonST m_chatTab, m_usersTab, m_answerTab, m_broadcastTab, m_moreTab;
  CQNOtherBtnView m_otherBtnView;
  CAnswerStatisticsDlg m_statisticsDlg;
  std::string m_voteId;
  std::vector<std::string> m_optionIds;
  bool m_bStopped = false;
  bool m_bResumePending = true;
  // A sheet was published from this bar: a resume reply that comes after it
  // is late and names the older sheet.
  bool m_bSheetPublished = false;
};
