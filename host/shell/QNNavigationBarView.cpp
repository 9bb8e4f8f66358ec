/*
 * Builds a strip of tab buttons, shows and hides the chat, actor and record views on their
 * commands, and keeps the state of one answer sheet from its publishing or resuming to its stop.
 * Replies arrive as heap strings which the handlers take over; their JSON fills m_voteId and
 * m_optionIds, used later by the poll timer, the stop and the statistics dialog. The flags
 * m_bResumePending, m_bSheetPublished and m_bStopped decide whether the answer tab asks for a
 * running sheet, shows the statistics again or composes a new one. The window enters its CQNWndMgr
 * slot in OnCreate and leaves it in OnDestroy.
 */
#include "QNNavigationBarView.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "ChildView.h"
#include "MainFrame.h"
#include "Ostrel.h"
#include "QNActorView.h"
#include "QNChatView.h"
#include "QNRecordView.h"
#include "QNVideoView.h"
#include "QNWndMgr.h"
#include "TalvenorApp.h"
#include "TipInfoDlg.h"
#include "WndMessages.h"

namespace {

void ShowNotStartedPrompt(CWnd* owner) {
  CTipInfoDlg box(owner);
  box.InitDlgInfo(L"直播未开始，不可操作！", L"提示", -1);
  box.DoModal();
}

// A map value as a string, cut to the given capacity as the service's texts
// always were.
std::string MapValue(FlatMap& map, const char* name, size_t capacity) {
  // The trailing () zero-fills the buffer, so a lookup that writes nothing gives an empty string,
  // not garbage.
  std::unique_ptr<char[]> buf(new char[capacity]());
  GetJsonMapValue(map, name, buf.get(), capacity);
  return buf.get();
}

}  // namespace

BEGIN_MESSAGE_MAP(CQNNavigationBarView, CWnd)
ON_WM_CREATE()
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_SIZE()
ON_WM_TIMER()
ON_WM_DESTROY()
ON_COMMAND(LOWORD(IDC_CHAT_TAB), OnChatTab)
ON_COMMAND(LOWORD(IDC_USERS_TAB), OnUsersTab)
ON_COMMAND(LOWORD(IDC_ANSWER_TAB), OnAnswerTab)
ON_COMMAND(LOWORD(IDC_BROADCAST_TAB), OnBroadcastTab)
ON_COMMAND(LOWORD(IDC_MORE_TAB), OnMoreTab)
ON_MESSAGE(WM_GET_ANSWERS_RESULT, OnGetAnswersResult)
ON_MESSAGE(WM_UPDATE_ANSWER_ACTOR_NUM, OnUpdateAnswerActorNum)
END_MESSAGE_MAP()

CQNNavigationBarView::CQNNavigationBarView() = default;

// The window is destroyed here because OnDestroy still runs for it at this point; in the base
// destructor the object is no longer of this class. The slot is cleared only if it still holds
// this bar, so a bar registered later keeps its place.
CQNNavigationBarView::~CQNNavigationBarView() {
  SetAnswerSheetOwner(nullptr);
  if (CQNWndMgr::GetInstance()->GetNavigationBarView() == this)
    CQNWndMgr::GetInstance()->SetNavigationBarView(nullptr);
  if (m_hWnd) DestroyWindow();
}

void CQNNavigationBarView::OnDestroy() {
  // The hub posts nothing more once the bar left its slot; what it posted
  // before, the bar will never handle.
  CQNWndMgr::Withdraw(this);
  // This must follow the withdrawal: the other way round, a reply posted between the two calls
  // would miss the drop. A reply's text is a heap array that its handler would have freed.
  DropQueuedReplies(this);
  CWnd::OnDestroy();
}

// OnCreate and OnSize use the result unchecked for each id in kTabs, so a new row there needs a
// case here.
CButtonST* CQNNavigationBarView::Tab(int id) {
  switch (id) {
    case IDC_CHAT_TAB:
      return &m_chatTab;
    case IDC_USERS_TAB:
      return &m_usersTab;
    case IDC_ANSWER_TAB:
      return &m_answerTab;
    case IDC_BROADCAST_TAB:
      return &m_broadcastTab;
    case IDC_MORE_TAB:
      return &m_moreTab;
  }
  return nullptr;
}

namespace {
// One row drives both the creation and the layout of a tab. The caption ends up as the tooltip,
// since OnCreate clears the window text.
struct TabSpec {
  int id;
  const wchar_t* caption;
  int iconHover, iconNormal;
};
// In layout order.
constexpr TabSpec kTabs[] = {
    {CQNNavigationBarView::IDC_CHAT_TAB, L"聊天", 454, 455},
    {CQNNavigationBarView::IDC_USERS_TAB, L"用户", 456, 457},
    {CQNNavigationBarView::IDC_ANSWER_TAB, L"答题", 458, 459},
    {CQNNavigationBarView::IDC_BROADCAST_TAB, L"广播", 460, 461},
    {CQNNavigationBarView::IDC_MORE_TAB, L"更多", 626, 625},
};
// Exactly one of the broadcast and "more" tabs is present, so four of the five rows get a button.
// Without an app object the mode counts as not room-launch.
bool TabPresent(int id) {
  const bool launch = TheApp() && TheApp()->RoomLaunchMode;
  if (id == CQNNavigationBarView::IDC_BROADCAST_TAB) return launch;
  if (id == CQNNavigationBarView::IDC_MORE_TAB) return !launch;
  return true;
}
}  // namespace

int CQNNavigationBarView::OnCreate(LPCREATESTRUCT cs) {
  if (CWnd::OnCreate(cs) == -1) return -1;
  ModifyStyle(WS_CAPTION, 0, SWP_FRAMECHANGED);
  CQNWndMgr::GetInstance()->SetNavigationBarView(this);
  SetAnswerSheetOwner(this);
  m_bStopped = false;
  // Lets the first press of the answer tab ask for a sheet that was already running before this
  // window existed.
  m_bResumePending = true;
  for (const TabSpec& t : kTabs) {
    CButtonST* tab = Tab(t.id);
    if (!TabPresent(t.id) || tab->m_hWnd) continue;
    // The button starts with an empty rectangle; OnSize gives it its place.
    tab->Create(t.caption, WS_CHILD | WS_VISIBLE, CRect(0, 0, 0, 0), this, t.id);
    tab->SetIcon(t.iconHover, t.iconNormal);
    for (BYTE state : {CButtonST::BTNST_COLOR_BK_IN, CButtonST::BTNST_COLOR_BK_OUT,
                       CButtonST::BTNST_COLOR_BK_FOCUS})
      tab->SetColor(state, kBackground);
    tab->SetWindowText(L"");
  }
  OnChatTab();
  return 0;
}

// OnEraseBkgnd reports the background as done, so this fill is what paints it.
void CQNNavigationBarView::OnPaint() {
  CPaintDC dc(this);
  CRect client;
  GetClientRect(&client);
  dc.FillSolidRect(&client, kBackground);
}

// The offset advances only past tabs that have a window, so the absent one leaves no gap: the
// buttons stand at 0, 75, 150 and 225, the last being either broadcast or "more".
void CQNNavigationBarView::OnSize(UINT type, int cx, int cy) {
  CWnd::OnSize(type, cx, cy);
  int x = 0;
  for (const TabSpec& t : kTabs) {
    CButtonST* tab = Tab(t.id);
    if (!tab->m_hWnd) continue;
    tab->MoveWindow(x, 0, kTabWidth, cy);
    tab->SetTooltipText(t.caption);
    x += kTabWidth;
  }
}

// A tick without a sheet id does nothing, as when the statistics start before the id is known. The
// call takes a writable char*, so it gets a copy and m_voteId stays out of its reach.
void CQNNavigationBarView::OnTimer(UINT_PTR id) {
  if (id == kPollTimer && !m_voteId.empty()) {
    std::string vote = m_voteId;
    COstrel::getAnswersContent(vote.data());
  }
  CWnd::OnTimer(id);
}

// Leaves out the "more" tab, which opens a popup and is never pressed through Press. The popup
// also calls this when it shows the record view, to which no tab here belongs.
void CQNNavigationBarView::ResetTabButtons() {
  for (CButtonST* tab : {&m_chatTab, &m_usersTab, &m_answerTab, &m_broadcastTab})
    if (tab->m_hWnd && (tab->GetState() & BST_PUSHED)) {
      tab->SetState(FALSE);
      tab->Invalidate();
    }
}

void CQNNavigationBarView::Press(CButtonST& tab) {
  if (!tab.m_hWnd) return;
  tab.SetState(TRUE);
  tab.Invalidate();
}

// OnCreate calls this too, when a view may not be registered yet, hence the null checks. Press
// must come after the reset, which would clear the chat tab as well.
void CQNNavigationBarView::OnChatTab() {
  CQNWndMgr* mgr = CQNWndMgr::GetInstance();
  if (CQNChatView* chat = mgr->GetChatView()) chat->ShowWindow(SW_SHOW);
  if (CQNActorView* actors = mgr->GetActorView()) actors->ShowWindow(SW_HIDE);
  if (CQNRecordView* record = mgr->GetRecordView()) record->ShowWindow(SW_HIDE);
  ResetTabButtons();
  Press(m_chatTab);
}

void CQNNavigationBarView::OnUsersTab() {
  CQNWndMgr* mgr = CQNWndMgr::GetInstance();
  if (CQNActorView* actors = mgr->GetActorView()) actors->ShowWindow(SW_SHOW);
  if (CQNChatView* chat = mgr->GetChatView()) chat->HideChatView();
  if (CQNRecordView* record = mgr->GetRecordView()) record->ShowWindow(SW_HIDE);
  ResetTabButtons();
  Press(m_usersTab);
}

// The popup's window is made on first use and used again while it exists. If Create fails, m_hWnd
// stays null and nothing is shown.
void CQNNavigationBarView::OnMoreTab() {
  if (!m_otherBtnView.m_hWnd) m_otherBtnView.Create(CQNOtherBtnView::IDD, this);
  if (m_otherBtnView.m_hWnd) m_otherBtnView.ShowPopup();
}

void CQNNavigationBarView::OnBroadcastTab() { CQNOtherBtnView::RunBroadcast(); }

// Needs a main frame and a statistics dialog without a window; both callers check this. The
// setters run before Create so that the data is in place while the window is built, and
// m_optionIds is taken as it stands at this moment. Disabling the frame makes the modeless dialog
// hold the input like a modal one.
void CQNNavigationBarView::StartStatistics(int kind, std::list<int> correct) {
  CMainFrame* frame = CQNWndMgr::GetInstance()->GetMainFrame();
  frame->EnableWindow(FALSE);
  m_statisticsDlg.SetQuestionKind(kind);
  m_statisticsDlg.SetCorrectOptions(std::move(correct));
  m_statisticsDlg.SetOptionIds(m_optionIds);
  m_statisticsDlg.Create(CAnswerStatisticsDlg::IDD, frame);
  m_statisticsDlg.ShowDialog();
  m_bStopped = false;
  SetTimer(kPollTimer, kPollMs, nullptr);
}

void CQNNavigationBarView::OnAnswerTab() {
  CQNWndMgr* mgr = CQNWndMgr::GetInstance();
  CMainFrame* frame = mgr->GetMainFrame();
  if (!frame) return;
  // The answer tab asks the video view itself: a sheet needs a running live
  // in every mode.
  if (CQNVideoView* video = mgr->GetVideoView(); video && !video->IsStartVideo()) {
    ShowNotStartedPrompt(frame);
    return;
  }
  const char* running = COstrel::getVoteId();
  // The running sheet is asked for once: the flag drops before the request, and the dialog opens
  // later, when OnGetAnswersResult gets the reply.
  if (m_bResumePending && running && *running) {
    m_bResumePending = false;
    std::string id = running;
    COstrel::getVoteAnswer(id.data());
    return;
  }
  m_bResumePending = false;
  // The sheet still runs and its dialog exists, so that one is brought back and no second sheet is
  // composed.
  if (!m_bStopped && m_statisticsDlg.m_hWnd) {
    frame->EnableWindow(FALSE);
    m_statisticsDlg.ShowDialog();
    return;
  }
  CAnswerSheetDlg sheet(frame);
  // The modal loop goes on dispatching messages, so a resume reply may have created the statistics
  // dialog meanwhile; it must not be created twice.
  if (sheet.DoModal() == IDOK && !m_statisticsDlg.m_hWnd)
    StartStatistics(sheet.GetQuestionKind(), sheet.GetCorrectOptions());
}

// Takes ownership of the text and frees it on both paths. A reply without an id empties m_voteId,
// which turns the poll and the stop into no-ops, and does not mark a sheet as published.
void CQNNavigationBarView::OnCreateAnswerResult(char* text) {
  if (!text || !*text) {
    delete[] text;
    return;
  }
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, "CQNNavigationBarView", "OnGetAnswersResult msg = %s", text);
  FlatMap map;
  ParseJsonToMap(text, &map);
  delete[] text;
  m_voteId = MapValue(map, "naireid", 10240);
  if (!m_voteId.empty()) m_bSheetPublished = true;
  TextList ids;
  ParseJsonStringArray(MapValue(map, "optids", 10240).c_str(), &ids);
  m_optionIds.assign(ids.begin(), ids.end());
}

int CQNNavigationBarView::QuestionKindOf(size_t optionCount) {
  switch (optionCount) {
    case 3:
      return 1;
    case 4:
      return 2;
    case 5:
      return 3;
  }
  return 0;
}

// Kind 0 yields the option's index, 0 or 1; the other kinds yield the index plus 2, so A is 2 and
// E is 6. Four options with weight "1" on B and D give {3, 5}. An option counts only if its
// content is exactly the text expected at its position.
std::list<int> CQNNavigationBarView::CorrectOptionsOf(int kind, const FlatMapList& options) {
  static const char* const kTrueFalse[] = {"正确", "错误"};
  static const char* const kLetters[] = {"A", "B", "C", "D", "E"};
  std::list<int> correct;
  for (size_t i = 0; i < options.size(); ++i) {
    // MapValue wants a non-const map, so each option is copied out of the const list.
    FlatMap option = options[i];
    if (MapValue(option, "weight", 10240) != "1") continue;
    const std::string content = MapValue(option, "content", 10240);
    if (kind == 0) {
      if (i < 2 && content == kTrueFalse[i]) correct.push_back(int(i));
    } else if (i < 5 && content == kLetters[i]) {
      correct.push_back(int(i) + 2);
    }
  }
  return correct;
}

// Unpacks JSON nested as strings: the reply holds "creatorstring", that holds the id and
// "questions", and the question holds "selects". The map is cleared between levels so that an
// outer key cannot answer for an inner one.
LRESULT CQNNavigationBarView::OnGetAnswersResult(WPARAM, LPARAM lp) {
  char* text = reinterpret_cast<char*>(lp);
  if (!text || !*text) {
    delete[] text;
    return 0;
  }
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, "CQNNavigationBarView", "OnGetAnswersResult msg = %s", text);
  if (m_bSheetPublished) {
    // The resume was asked before the sheet published since: its reply would
    // put the older sheet's id and options in place of the running one's.
    ZephalDebugLog(ZEPHAL_LOG_WARNING, "CQNNavigationBarView",
                   "OnGetAnswersResult dropped: a newer sheet runs");
    delete[] text;
    return 0;
  }
  FlatMap map;
  ParseJsonToMap(text, &map);
  delete[] text;
  const std::string creator = MapValue(map, "creatorstring", 102400);
  map.clear();
  ParseJsonToMap(creator.c_str(), &map);
  m_voteId = MapValue(map, "id", 10240);
  // Sheets carry one question: the first object of the styled array is cut
  // out by its brackets.
  std::string question = MapValue(map, "questions", 102400);
  if (!question.empty() && question[0] == '[') question.erase(0, 1);
  // Without the min, a text under three characters would make the subtraction wrap round. For
  // {"a":1}] the last three characters are 1}], which become 1}, leaving {"a":1}.
  const size_t tail = std::min<size_t>(3, question.size());
  std::string end = question.substr(question.size() - tail);
  end.erase(std::remove(end.begin(), end.end(), ']'), end.end());
  question = question.substr(0, question.size() - tail) + end;
  map.clear();
  ParseJsonToMap(question.c_str(), &map);
  FlatMapList options;
  ParseJsonArrayToMaps(MapValue(map, "selects", 102400).c_str(), &options);
  const int kind = QuestionKindOf(options.size());
  std::list<int> correct = CorrectOptionsOf(kind, options);
  m_optionIds.clear();
  for (FlatMap& option : options)
    if (std::string id = MapValue(option, "id", 10240); !id.empty()) m_optionIds.push_back(id);
  // By now the id and options have been taken over; only the opening of the dialog is skipped.
  if (m_statisticsDlg.m_hWnd || !CQNWndMgr::GetInstance()->GetMainFrame()) return 0;
  StartStatistics(kind, std::move(correct));
  return 0;
}

// Once the dialog has a window the text becomes its property; otherwise it is freed here.
LRESULT CQNNavigationBarView::OnUpdateAnswerActorNum(WPARAM, LPARAM lp) {
  char* text = reinterpret_cast<char*>(lp);
  if (!text || !*text) {
    delete[] text;
    return 0;
  }
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, "CQNNavigationBarView", "OnUpdateAnswerActorNum msg = %s", text);
  if (m_statisticsDlg.m_hWnd)
    m_statisticsDlg.UpdateAnswersProgress(text);
  else
    delete[] text;
  return 0;
}

// Polling ends even when no sheet is known, but m_bStopped is set only after a stop was sent for
// an id.
void CQNNavigationBarView::StopAnswerSheet() {
  if (m_hWnd) KillTimer(kPollTimer);
  if (m_voteId.empty()) return;
  std::string vote = m_voteId;
  char status[] = "2";
  COstrel::changeAnswers(vote.data(), status);
  m_bStopped = true;
}

// The stop goes out before the dialog is destroyed. With the pending flag down and no dialog
// window left, the next allowed press of the answer tab composes a new sheet.
void CQNNavigationBarView::OnLiveStopped() {
  StopAnswerSheet();
  m_bResumePending = false;
  if (m_statisticsDlg.m_hWnd) m_statisticsDlg.DestroyWindow();
}
