/*
 * Runs the answer sheet window, from the presenter's clicks to the published sheet. A click
 * reaches OnCommand, which changes m_state; Mirror then brings the images and visible rows in line
 * with it. PublishAnswerSheet turns the state into JSON and sends it from a worker thread, whose
 * reply comes back as a message to OnPublished. While m_publishing is set, clicks and closing are
 * ignored. A sheet that was taken goes to the registered owner and ends the dialog; a failed one
 * leaves it open for another try.
 */
#include "AnswerSheetDlg.h"

#include <atomic>
#include <cstring>
#include <vector>

#include "AnswerDialogs.h"
#include "MainFrame.h"
#include "Ostrel.h"
#include "QNWndMgr.h"
#include "UiFont.h"
#include "WndMessages.h"

namespace {
// Not owned: nothing here deletes it. Null means no owner is registered, and a published reply is
// then dropped.
std::atomic<AnswerSheetOwner*> g_owner{nullptr};

constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kHintGrey = RGB(153, 153, 153);
constexpr int kOptionX[] = {128, 186, 244, 302, 360};
constexpr int kKindX[] = {118, 202, 286, 370};
// Indexed by AnswerSheetState::Kind(); the first column is the selected strip, the second the
// unselected one.
constexpr UINT kKindArt[][2] = {{IDB_ANSWER_KIND_TF_ON, IDB_ANSWER_KIND_TF_OFF},
                                {IDB_ANSWER_KIND3_ON, IDB_ANSWER_KIND3_OFF},
                                {IDB_ANSWER_KIND4_ON, IDB_ANSWER_KIND4_OFF},
                                {IDB_ANSWER_KIND5_ON, IDB_ANSWER_KIND5_OFF}};
constexpr wchar_t const* kLetters[] = {L"A", L"B", L"C", L"D", L"E"};
constexpr const wchar_t* kHintText = L"题干部分请通过文档或直播视频发布";
// The size of the reply buffers of the service library's synchronous calls.
constexpr size_t kSyncReplySize = 10240;

// Controls with identifiers above 65535 report their commands in 16 bits.
constexpr int Low(int id) { return id & 0xFFFF; }

CMainFrame* Frame() { return CQNWndMgr::GetInstance()->GetMainFrame(); }
}  // namespace

void SetAnswerSheetOwner(AnswerSheetOwner* owner) { g_owner.store(owner); }
AnswerSheetOwner* GetAnswerSheetOwner() { return g_owner.load(); }

BEGIN_MESSAGE_MAP(CAnswerSheetDlg, CDialog)
ON_WM_CLOSE()
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_CTLCOLOR()
ON_WM_DESTROY()
ON_MESSAGE(WM_ANSWER_SHEET_PUBLISHED, OnPublished)
END_MESSAGE_MAP()

CAnswerSheetDlg::CAnswerSheetDlg(CWnd* parent) : CDialog((RegisterAnswerTemplates(), IDD), parent) {
  CreateUiFont(m_font, 20);
}

CAnswerSheetDlg::~CAnswerSheetDlg() {
  if (CMainFrame* frame = Frame()) frame->ClearPopupDialog(this);
  // The window is destroyed while this is still a CAnswerSheetDlg, so OnDestroy runs and finds the
  // members alive.
  if (m_hWnd) DestroyWindow();
}

BOOL CAnswerSheetDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  ModifyStyleEx(WS_EX_APPWINDOW, WS_EX_TOOLWINDOW);
  m_backBrush.CreateSolidBrush(kAnswerBack);
  if (CWnd* publish = GetDlgItem(IDC_PUBLISH)) {
    // Subclassing lets m_publish take over the button the template made. MoveWindow then replaces
    // the template's dialog units with pixels.
    m_publish.SubclassWindow(publish->m_hWnd);
    m_publish.MoveWindow(194, 288, 110, 32);
    m_publish.SetBitmaps(IDB_ANSWER_PUBLISH);
  }
  // PublishAnswerSheet does nothing until this link exists, and the link needs the window's
  // handle.
  m_link = std::make_shared<WindowLink>(m_hWnd);
  CentreAnswerDialog(this, kWidth, kHeight);
  m_tip.Create(this);
  CreateControls();
  // Mirror passes over buttons without a window, so it has to follow CreateControls.
  // RoundAnswerDialog likewise needs the size that CentreAnswerDialog has set.
  Mirror();
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, "CAnswerSheetDlg", "OnInitDialog");
  RoundAnswerDialog(this);
  if (CMainFrame* frame = Frame()) frame->SetPopupDialog(this);
  return TRUE;
}

void CAnswerSheetDlg::CreateControls() {
  m_titleView.CreateStrip(this, IDC_TITLE_VIEW, CRect(0, 0, kWidth, 40));
  m_titleView.SetTitle(L"答题卡", this, CAnswerTitleView::kParentSheet);
  auto label = [&](CStatic& s, LPCWSTR text, CRect r, UINT id) {
    CreateAnswerLabel(s, this, text, r, id, m_font);
  };
  auto button = [&](CDoubleStateButton& b, int x, int y, int cx, int cy, UINT id) {
    b.Create(L"", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, CRect(x, y, x + cx, y + cy), this, id);
  };
  label(m_typeLabel, L"题目类型：", CRect(36, 80, 106, 100), IDC_TYPE_LABEL);
  button(m_single, 122, 84, 14, 14, IDC_SINGLE);
  label(m_singleLabel, L"单选题", CRect(144, 80, 189, 100), IDC_SINGLE_LABEL);
  button(m_multiple, 229, 84, 14, 14, IDC_MULTIPLE);
  label(m_multipleLabel, L"多选题", CRect(251, 80, 296, 100), IDC_MULTIPLE_LABEL);
  label(m_optionsLabel, L"选项设置：", CRect(36, 130, 106, 150), IDC_OPTIONS_LABEL);
  // The identifiers run on from IDC_KIND_TF, so OnCommand gets the kind back by subtraction.
  for (int i = 0; i < 4; ++i) button(m_kinds[i], kKindX[i], 134, 70, 56, IDC_KIND_TF + i);
  label(m_correctLabel, L"正确答案：", CRect(36, 216, 106, 236), IDC_CORRECT_LABEL);
  // The true and false buttons share their height with the option buttons below; Mirror shows just
  // one of the two groups at a time.
  button(m_true, 128, 216, 17, 17, IDC_TRUE);
  label(m_trueLabel, L"对", CRect(155, 216, 170, 236), IDC_TRUE_LABEL);
  button(m_false, 204, 216, 17, 17, IDC_FALSE);
  label(m_falseLabel, L"错", CRect(231, 216, 246, 236), IDC_FALSE_LABEL);
  for (int i = 0; i < 5; ++i) {
    const int x = kOptionX[i];
    button(m_options[i], x, 216, 14, 14, IDC_OPTION_A + i);
    label(m_letters[i], kLetters[i], CRect(x + 20, 216, x + 30, 236), IDC_LETTER_A + i);
  }
  label(m_hint, kHintText, CRect(134, 252, 384, 272), IDC_HINT);
}

namespace {
void ShowAll(std::initializer_list<CWnd*> windows, bool show) {
  for (CWnd* w : windows)
    if (w->m_hWnd) w->ShowWindow(show ? SW_SHOW : SW_HIDE);
}
}  // namespace

// Compares each button with the strip recorded in m_on and changes only those that differ. The
// first call finds no records, so every created button gets its images then.
void CAnswerSheetDlg::Mirror() {
  auto set = [&](CDoubleStateButton& b, bool on, UINT onArt, UINT offArt) {
    if (!b.m_hWnd) return;
    const int id = b.GetDlgCtrlID();
    auto it = m_on.find(id);
    if (it != m_on.end() && it->second == on) return;
    m_on[id] = on;
    b.SetBitmaps(on ? onArt : offArt);
    b.Invalidate();
  };
  set(m_single, m_state.IsSingle(), IDB_ANSWER_RADIO_ON, IDB_ANSWER_RADIO_OFF);
  set(m_multiple, !m_state.IsSingle(), IDB_ANSWER_RADIO_ON, IDB_ANSWER_RADIO_OFF);
  for (int i = 0; i < 4; ++i) set(m_kinds[i], m_state.Kind() == i, kKindArt[i][0], kKindArt[i][1]);
  const bool tf = m_state.IsTrueFalse();
  set(m_true, tf && m_state.IsCorrect(AnswerSheetState::kTrue), IDB_ANSWER_CHECK_ON,
      IDB_ANSWER_CHECK_OFF);
  set(m_false, tf && m_state.IsCorrect(AnswerSheetState::kFalse), IDB_ANSWER_CHECK_ON,
      IDB_ANSWER_CHECK_OFF);
  ShowAll({&m_true, &m_trueLabel, &m_false, &m_falseLabel}, tf);
  for (int i = 0; i < 5; ++i) {
    const int index = AnswerSheetState::kOptionA + i;
    set(m_options[i], !tf && m_state.IsCorrect(index), IDB_ANSWER_OPTION_ON, IDB_ANSWER_OPTION_OFF);
    // With three options, i from 0 to 2 is shown while D and E are hidden. A true-or-false
    // question hides all five.
    ShowAll({&m_options[i], &m_letters[i]}, !tf && i < m_state.OptionCount());
  }
  // Rows that went hide under those that came: the dialog paints them over.
  if (m_hWnd) RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

// An id that Mirror has not recorded yet counts as off.
bool CAnswerSheetDlg::IsButtonOn(int id) const {
  auto it = m_on.find(id);
  return it != m_on.end() && it->second;
}

BOOL CAnswerSheetDlg::OnCommand(WPARAM wp, LPARAM lp) {
  const int id = LOWORD(wp);
  if (HIWORD(wp) != BN_CLICKED) return CDialog::OnCommand(wp, lp);
  // The sheet on its way is the one the service gets: it stays as it is.
  if (m_publishing) return TRUE;
  if (id == IDC_PUBLISH) {
    OnPublish();
    return TRUE;
  }
  // The command carries only the low 16 bits of an identifier: IDC_SINGLE, 140013, arrives as
  // 8941. IDC_PUBLISH fits in 16 bits and is compared as it is.
  if (id == Low(IDC_SINGLE)) {
    m_state.ChooseSingle();
  } else if (id == Low(IDC_MULTIPLE)) {
    m_state.ChooseMultiple();
  } else if (id >= Low(IDC_KIND_TF) && id <= Low(IDC_KIND_TF) + 3) {
    m_state.ChooseKind(id - Low(IDC_KIND_TF));
  } else if (id >= Low(IDC_OPTION_A) && id <= Low(IDC_OPTION_A) + 4) {
    // The button of option B arrives as 8948, one above Low(IDC_OPTION_A), and so becomes index 3.
    m_state.ClickOption(AnswerSheetState::kOptionA + id - Low(IDC_OPTION_A));
  } else if (id == Low(IDC_TRUE)) {
    m_state.ChooseTrue();
  } else if (id == Low(IDC_FALSE)) {
    m_state.ChooseFalse();
  } else {
    // Enter and Escape end up here as IDOK and IDCANCEL. The base class passes them to OnOK and
    // OnCancel, which are empty, so neither key ends the dialog.
    return CDialog::OnCommand(wp, lp);
  }
  Mirror();
  return TRUE;
}

void CAnswerSheetDlg::OnPublish() {
  // Only a multiple choice question can get here without an answer, when the presenter has clicked
  // off the last one. PublishAnswerSheet does not check this itself.
  if (m_state.Correct().empty()) return ShowHelp(L"请设置正确答案！");
  PublishAnswerSheet();
}

void CAnswerSheetDlg::ShowHelp(LPCWSTR text) {
  m_helpText = text;
  CRect r;
  // GetWindowRect gives screen coordinates, so the tip is placed at the publish button's centre on
  // the screen.
  m_publish.GetWindowRect(&r);
  CPoint centre = r.CenterPoint();
  m_tip.ShowHelpTooltip(&centre, text);
}

std::string CAnswerSheetDlg::BuildTrueFalseSelects() const {
  return m_state.SelectsJson(AnswerSheetState::kTrue, 2);
}

// The count is taken from A on: 3 gives A, B and C.
std::string CAnswerSheetDlg::BuildChoiceSelects(int count) const {
  return m_state.SelectsJson(AnswerSheetState::kOptionA, count);
}

void CAnswerSheetDlg::PublishAnswerSheet() {
  // A second call while a request is under way must not send the sheet twice.
  if (m_publishing || !m_link) return;
  const char* room = COstrel::getUserRoomID();
  // The JSON is built here, on the window's thread, and moved into the worker, which therefore
  // never reads m_state.
  std::string sheet = m_state.SheetJson(room ? room : "");
  ShowPublishing(true);
  // The service may take its time, or never answer: the window goes on
  // answering meanwhile, and the request's bound ends the wait.
  WindowLink::Start(m_link, [sheet = std::move(sheet)](WindowLink& link) {
    // The service call gets a writable, zero-terminated copy. Its reply is freed with delete[]
    // when the worker's function ends, so the text is copied into a string for the message.
    std::vector<char> text(sheet.begin(), sheet.end());
    text.push_back('\0');
    std::unique_ptr<char[]> reply(COstrel::createAnswer(text.data()));
    // A null reply and an empty one both count as a failure.
    const bool taken = reply && reply[0];
    link.Post(WM_ANSWER_SHEET_PUBLISHED, taken ? 1 : 0,
              std::make_unique<std::string>(taken ? reply.get() : ""));
  });
}

LRESULT CAnswerSheetDlg::OnPublished(WPARAM taken, LPARAM lp) {
  // Taking the string first frees it on every path out of this handler.
  std::unique_ptr<std::string> reply = WindowLink::Take<std::string>(lp);
  ShowPublishing(false);
  // A sheet the service did not take is not running: the presenter may try
  // again or close the sheet.
  if (!taken || !reply || reply->empty()) {
    ZephalDebugLog(ZEPHAL_LOG_ERROR, "CAnswerSheetDlg", "PublishAnswerSheet failed");
    ShowHelp(L"发布失败，请重试！");
    return 0;
  }
  if (AnswerSheetOwner* owner = g_owner.load()) {
    // The owner takes a reply buffer as the service library hands them out.
    char* text = new char[kSyncReplySize]();
    // The buffer starts zeroed and at most 10239 bytes are copied, so the text always ends in a
    // zero; a longer reply is cut there. The owner frees the buffer.
    std::strncpy(text, reply->c_str(), kSyncReplySize - 1);
    owner->OnCreateAnswerResult(text);
  }
  EndDialog(IDOK);
  return 0;
}

// The one place that changes m_publishing, so the flag, the button and the hint stay in step.
void CAnswerSheetDlg::ShowPublishing(bool publishing) {
  m_publishing = publishing;
  if (m_publish.m_hWnd) m_publish.EnableWindow(publishing ? FALSE : TRUE);
  if (m_hint.m_hWnd) {
    m_hint.SetWindowText(publishing ? L"正在发布答题卡，请稍候..." : kHintText);
    m_hint.Invalidate();
  }
}

void CAnswerSheetDlg::OnDestroy() {
  // A reply still on its way finds no window: the sheet was given up.
  if (m_link) m_link->Close();
  // A reply already queued carries a string that OnPublished would have freed. It is dropped here,
  // while the window's handle is still valid.
  if (m_hWnd) WindowLink::DropQueued<std::string>(m_hWnd, WM_ANSWER_SHEET_PUBLISHED);
  CDialog::OnDestroy();
}

void CAnswerSheetDlg::OnClose() {
  // A sheet on its way cannot be called back: the dialog waits for the
  // service's answer, within the request's bound.
  if (m_publishing) return;
  EndDialog(IDCANCEL);
}

void CAnswerSheetDlg::OnPaint() { PaintAnswerDialog(this); }

HBRUSH CAnswerSheetDlg::OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor) {
  if (ctlColor != CTLCOLOR_STATIC || !wnd) return CDialog::OnCtlColor(dc, wnd, ctlColor);
  // The hint is grey and every other static white. The transparent text mode and the returned
  // brush let the dialog's background show behind the letters; the brush stays owned by the
  // dialog.
  dc->SetTextColor(wnd->m_hWnd == m_hint.m_hWnd ? kHintGrey : kWhite);
  dc->SetBkMode(TRANSPARENT);
  return HBRUSH(m_backBrush.GetSafeHandle());
}
