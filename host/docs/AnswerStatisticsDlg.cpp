/*
 * Shows how the room answers a published sheet, with a bar, a count and a share for each option.
 * OnInitDialog builds the rows from m_kind and m_correct, which must therefore be set before the
 * window is created. UpdateAnswersProgress then reads each reply, checks it and refreshes the
 * rows. Stopping hides the correct answers, swaps the stop button for the close button and tells
 * the owner. Closing gives the main frame back its input and takes the window away.
 */
#include "AnswerStatisticsDlg.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>

#include "AnswerDialogs.h"
#include "AnswerSheetDlg.h"
#include "DocText.h"
#include "MainFrame.h"
#include "Ostrel.h"
#include "QNWndMgr.h"
#include "ToolsFunction.h"
#include "UiFont.h"

namespace {
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kCountBlue = RGB(34, 177, 255);
// Packs a colour with full alpha in the top byte: 245, 201, 80 becomes 0xFFF5C950.
constexpr Gdiplus::ARGB Opaque(BYTE r, BYTE g, BYTE b) {
  return 0xFF000000u | (Gdiplus::ARGB(r) << 16) | (Gdiplus::ARGB(g) << 8) | b;
}
constexpr Gdiplus::ARGB kLetterColours[] = {Opaque(245, 201, 80), Opaque(15, 209, 159),
                                            Opaque(97, 177, 248), Opaque(246, 104, 94),
                                            Opaque(195, 100, 255)};
constexpr Gdiplus::ARGB kTrueColour = Opaque(97, 177, 248);
constexpr Gdiplus::ARGB kFalseColour = Opaque(246, 104, 94);
constexpr wchar_t const* kLetters[] = {L"A", L"B", L"C", L"D", L"E"};
// Counts run to the left of the markers' column: room for "999人 (100.0%)".
constexpr int kCountRight = 412;

CMainFrame* Frame() { return CQNWndMgr::GetInstance()->GetMainFrame(); }
}  // namespace

BEGIN_MESSAGE_MAP(CAnswerMarkButton, CDoubleStateButton)
ON_WM_SETCURSOR()
END_MESSAGE_MAP()

BOOL CAnswerMarkButton::OnSetCursor(CWnd*, UINT, UINT) {
  ::SetCursor(LoadCursorW(nullptr, IDC_ARROW));
  // TRUE tells Windows that the cursor has been set, so no further handling replaces the arrow.
  return TRUE;
}

BEGIN_MESSAGE_MAP(CAnswerStatisticsDlg, CDialog)
ON_WM_CLOSE()
ON_WM_DESTROY()
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_CTLCOLOR()
ON_BN_CLICKED(IDC_STOP_ANSWER, OnStopAnswer)
ON_BN_CLICKED(IDC_CLOSE_ANSWER, OnCloseAnswer)
END_MESSAGE_MAP()

CAnswerStatisticsDlg::CAnswerStatisticsDlg() : CDialog((RegisterAnswerTemplates(), IDD), nullptr) {
  CreateUiFont(m_font, 20);
  CreateUiFont(m_smallFont, 18);
}

CAnswerStatisticsDlg::~CAnswerStatisticsDlg() {
  // As long as this destructor runs, OnDestroy is still reached and the members it uses exist.
  if (m_hWnd) DestroyWindow();
}

BOOL CAnswerStatisticsDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  ModifyStyleEx(WS_EX_APPWINDOW, WS_EX_TOOLWINDOW);
  // OnDestroy deletes the brush, so a window created again from the same object needs a new one.
  if (!m_backBrush.GetSafeHandle()) m_backBrush.CreateSolidBrush(kAnswerBack);
  auto imageButton = [&](CDoubleStateButton& b, UINT id, UINT art) {
    CWnd* item = GetDlgItem(id);
    if (!item) return;
    b.SubclassWindow(item->m_hWnd);
    // Both buttons lie at the same place. The close button is hidden below until OnStopAnswer
    // swaps them.
    b.MoveWindow(358, 278, 110, 32);
    b.SetBitmaps(art);
  };
  imageButton(m_stop, IDC_STOP_ANSWER, IDB_ANSWER_STOP);
  imageButton(m_close, IDC_CLOSE_ANSWER, IDB_ANSWER_CLOSE);
  if (m_close.m_hWnd) m_close.ShowWindow(SW_HIDE);
  // This sets the final size, which RoundAnswerDialog reads further down.
  CentreAnswerDialog(this, kWidth, kHeight);
  CreateControls();
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, "CAnswerStatisticsDlg", "OnInitDialog");
  RoundAnswerDialog(this);
  return TRUE;
}

void CAnswerStatisticsDlg::CreateControls() {
  m_titleView.CreateStrip(this, IDC_TITLE_VIEW, CRect(0, 0, kWidth, 40));
  m_titleView.SetTitle(L"答题卡", this, CAnswerTitleView::kParentStatistics);
  CreateAnswerLabel(m_heading, this, L"答题统计", CRect(30, 66, 87, 86), IDC_HEADING, m_font);
  CreateAnswerLabel(m_correctHeading, this, L"正确答案", CRect(395, 66, 452, 86),
                    IDC_CORRECT_HEADING, m_font);
  auto isCorrect = [&](int index) {
    return std::find(m_correct.begin(), m_correct.end(), index) != m_correct.end();
  };
  auto marker = [&](Row& row, CRect r, UINT id, bool correct) {
    row.marker.Create(L"", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, r, this, id);
    row.marker.SetBitmaps(correct ? IDB_ANSWER_MARK_ON : IDB_ANSWER_MARK_OFF);
  };
  auto bar = [&](Row& row, CRect r, UINT id, Gdiplus::ARGB colour) {
    row.bar.Create(WS_CHILD | WS_VISIBLE, r, this, id);
    row.bar.SetBarColor(colour);
  };
  auto count = [&](Row& row, CRect r, UINT id) {
    CreateAnswerLabel(row.count, this, L"0人 (0%)", r, id, m_smallFont);
  };
  if (m_kind == 0) {
    // The statics show these bitmaps by handle, so the members keep them until OnDestroy.
    m_truePicture.LoadBitmap(IDB_ANSWER_TRUE_PICTURE);
    m_falsePicture.LoadBitmap(IDB_ANSWER_FALSE_PICTURE);
    struct Spec {
      int top, barTop, markTop;
      CBitmap* picture;
      Gdiplus::ARGB colour;
    };
    const Spec specs[] = {{141, 145, 141, &m_truePicture, kTrueColour},
                          {194, 198, 190, &m_falsePicture, kFalseColour}};
    for (int i = 0; i < 2; ++i) {
      const Spec& s = specs[i];
      Row& row = m_rows[i];
      row.letter.Create(L"", WS_CHILD | WS_VISIBLE | SS_BITMAP, CRect(46, s.top, 64, s.top + 18),
                        this, IDC_TRUE_PICTURE + i);
      row.letter.SetBitmap(HBITMAP(s.picture->GetSafeHandle()));
      bar(row, CRect(80, s.barTop, 280, s.barTop + 9), IDC_TRUE_BAR + i, s.colour);
      count(row, CRect(290, s.top, kCountRight, s.top + 18), IDC_TRUE_COUNT + i);
      // Here the row number is also the answer's index, 0 for true and 1 for false. Choice rows
      // add 2, since A has index 2.
      marker(row, CRect(420, s.markTop, 434, s.markTop + 14), IDC_TRUE_MARK + i, isCorrect(i));
    }
  } else {
    for (int r = 0; r < 5; ++r) {
      Row& row = m_rows[r];
      // Row C, r = 2, starts at 152: its letter at 167 and its bar from 174 to 183.
      const int top = 86 + 33 * r;
      CreateAnswerLabel(row.letter, this, kLetters[r], CRect(50, top + 15, 60, top + 33),
                        IDC_LETTER_A + r, m_smallFont);
      bar(row, CRect(76, top + 22, 276, top + 31), IDC_BAR_A + r, kLetterColours[r]);
      count(row, CRect(286, top + 15, kCountRight, top + 33), IDC_COUNT_A + r);
      marker(row, CRect(420, 104 + 32 * r, 434, 118 + 32 * r), IDC_MARK_A + r, isCorrect(2 + r));
      // Rows past the sheet's options stay hidden.
      if (r >= RowCount())
        for (CWnd* w : std::initializer_list<CWnd*>{&row.letter, &row.bar, &row.count, &row.marker})
          w->ShowWindow(SW_HIDE);
    }
  }
  CreateAnswerLabel(m_have, this, L"已有", CRect(30, 280, 60, 300), IDC_HAVE, m_smallFont);
  CreateAnswerLabel(m_participants, this, L"0", CRect(60, 280, 90, 300), IDC_PARTICIPANTS,
                    m_smallFont, SS_CENTER);
  CreateAnswerLabel(m_answered, this, L"人回答", CRect(90, 280, 140, 300), IDC_ANSWERED,
                    m_smallFont);
}

void CAnswerStatisticsDlg::ShowDialog() {
  if (!m_hWnd) return;
  // The main frame is told of the dialog before it appears; OnDestroy takes that back.
  if (CMainFrame* frame = Frame()) frame->SetPopupDialog(this);
  EnableWindow(TRUE);
  SetActiveWindow();
  ShowWindow(SW_SHOW);
}

// Returns each count's percentage of their sum: 3 and 1 give 75 and 25. Negative counts become 0
// in the caller's vector as well, and a sum of 0 gives shares of 0 instead of a division by zero.
std::vector<float> CAnswerStatisticsDlg::Shares(std::vector<int>& counts) {
  int64_t total = 0;
  for (int& c : counts) total += c = std::max(c, 0);
  std::vector<float> shares;
  for (int c : counts) shares.push_back(total > 0 ? float(c) / float(total) * 100.0f : 0.0f);
  return shares;
}

// Takes ownership of the text, which must come from new char[], and frees it on every path. A
// reply without usable rows still updates the number of participants.
void CAnswerStatisticsDlg::UpdateAnswersProgress(char* text) {
  if (!text) return;
  if (!*text) {
    delete[] text;
    return;
  }
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, "CAnswerStatisticsDlg", "UpdateAnswersProgress msg = %s", text);
  FlatMap map;
  ParseJsonToMap(text, &map);
  // The text is freed once the map holds its contents, and before the window check, so a reply
  // that comes without a window does not leak.
  delete[] text;
  if (!m_hWnd) return;
  // Numbers are held to what a count label can show; their sums are taken in
  // 64 bits, so no reply can overflow them.
  auto number = [&](const std::string& key) {
    auto it = map.find(key);
    // A missing key counts as 0.
    return it == map.end() ? 0 : doctext::DecimalPrefix(it->second);
  };
  const int people = number("partNum");
  // The rows change only if somebody has answered and there is exactly one option id for each row.
  // Otherwise counts stays empty, the check below passes and only the participants are shown.
  const bool rows = people > 0 && int(m_optionIds.size()) == RowCount();
  std::vector<int> counts;
  if (rows)
    for (const std::string& id : m_optionIds) counts.push_back(number(id));
  // Each participant answers an option once at most: a reply that counts more
  // answers to one option than people answered is not to be believed, and
  // changes nothing shown.
  if (std::any_of(counts.begin(), counts.end(), [people](int c) { return c > people; })) {
    ZephalDebugLog(ZEPHAL_LOG_WARNING, "CAnswerStatisticsDlg",
                   "UpdateAnswersProgress refused: a count above partNum = %d", people);
    return;
  }
  CString shown;
  shown.Format(L"%d", people);
  m_participants.SetWindowText(shown);
  if (!rows) return;
  // The shares are parts of all answers, not of the people. If four people choose A and two of
  // them also B, the rows show 66.7% and 33.3%.
  std::vector<float> shares = Shares(counts);
  int64_t total = 0;
  for (int c : counts) total += c;
  // True and false share one whole: false takes what true leaves.
  if (m_kind == 0 && total > 0) shares[1] = 100.0f - shares[0];
  // The bars take ints: a sum beyond them is scaled down, the shares kept.
  const int64_t step = std::max<int64_t>(1, (total + INT_MAX - 1) / INT_MAX);
  for (int r = 0; r < RowCount(); ++r) {
    // Total and count are divided by the same step. It is 1 up to INT_MAX; a total of 3000000000
    // would give 2 and a bar total of 1500000000.
    m_rows[r].bar.SetTotal(int(total / step));
    m_rows[r].bar.SetValue(int(counts[r] / step));
    CString line;
    // The label shows the undivided count, such as 3 with 75.0% when 3 of 4 answers fell on the
    // option.
    line.Format(L"%d人 (%.1f%%)", counts[r], double(shares[r]));
    m_rows[r].count.SetWindowText(line);
  }
}

CString CAnswerStatisticsDlg::CountText(int row) const {
  CString text;
  // A true-or-false sheet creates only the first two rows; the others, like a row out of range,
  // give an empty text.
  if (row >= 0 && row < 5 && m_rows[row].count.m_hWnd) m_rows[row].count.GetWindowText(text);
  return text;
}

CString CAnswerStatisticsDlg::ParticipantText() const {
  CString text;
  if (m_participants.m_hWnd) m_participants.GetWindowText(text);
  return text;
}

void CAnswerStatisticsDlg::OnStopAnswer() {
  m_stop.ShowWindow(SW_HIDE);
  m_correctHeading.ShowWindow(SW_HIDE);
  for (Row& row : m_rows)
    if (row.marker.m_hWnd) row.marker.ShowWindow(SW_HIDE);
  m_close.ShowWindow(SW_SHOW);
  // The owner is told last, when the window already shows its stopped state.
  if (AnswerSheetOwner* owner = GetAnswerSheetOwner()) owner->StopAnswerSheet();
}

void CAnswerStatisticsDlg::OnCloseAnswer() {
  Close();
  // Close may have destroyed the window already. If it only hid it, the window goes here, so the
  // close button always ends it.
  if (m_hWnd) DestroyWindow();
}

void CAnswerStatisticsDlg::Close() {
  // The frame is enabled before this window hides, because Windows cannot activate a disabled
  // window and would pass the focus to another program.
  if (CMainFrame* frame = Frame())
    frame->EnableWindow(TRUE);
  else if (CWnd* owner = GetParent())
    owner->EnableWindow(TRUE);
  ShowWindow(SW_HIDE);
  AnswerSheetOwner* owner = GetAnswerSheetOwner();
  // Until the owner reports the sheet as stopped the window is only hidden, and ShowDialog can
  // bring it back with its counts.
  if (owner && owner->IsAnswerSheetStopped()) DestroyWindow();
}

void CAnswerStatisticsDlg::OnDestroy() {
  if (CMainFrame* frame = Frame()) frame->ClearPopupDialog(this);
  // The bitmap objects must be empty before CreateControls can load into them again, should the
  // window be created anew.
  m_truePicture.DeleteObject();
  m_falsePicture.DeleteObject();
  m_backBrush.DeleteObject();
  CDialog::OnDestroy();
}

void CAnswerStatisticsDlg::OnPaint() { PaintAnswerDialog(this); }

HBRUSH CAnswerStatisticsDlg::OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor) {
  if (ctlColor != CTLCOLOR_STATIC || !wnd) return CDialog::OnCtlColor(dc, wnd, ctlColor);
  // The number of participants stands out in blue; the other statics are white. The brush belongs
  // to the dialog, so the caller must not delete it.
  dc->SetTextColor(wnd->m_hWnd == m_participants.m_hWnd ? kCountBlue : kWhite);
  dc->SetBkMode(TRANSPARENT);
  return HBRUSH(m_backBrush.GetSafeHandle());
}
