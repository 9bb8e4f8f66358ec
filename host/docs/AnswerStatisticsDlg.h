#pragma once
// The running sheet's statistics: how many have answered, one coloured bar
// per option with its count and share of all answers, and the correct
// answer until the presenter stops the sheet. Modeless; the main frame is
// disabled while it shows.
#include <list>
#include <string>
#include <vector>

#include "AnswerTitleView.h"
#include "ColorProgress.h"
#include "DoubleStateButton.h"
#include "afxwin.h"

// A correct-answer marker: an image that shows the arrow, not the hand.
class CAnswerMarkButton : public CDoubleStateButton {
 protected:
  BOOL OnSetCursor(CWnd* wnd, UINT hitTest, UINT message);
  DECLARE_MESSAGE_MAP()
};

class CAnswerStatisticsDlg : public CDialog, public CAnswerTitleView::Closer {
 public:
  enum {
    IDD = 447,
    kWidth = 490,
    kHeight = 330,
    IDC_TITLE_VIEW = 150001,
    IDC_HEADING = 150002,
    IDC_LETTER_A = 150003,  // to 150007
    IDC_COUNT_A = 150008,   // to 150012
    IDC_BAR_A = 150013,     // to 150017
    IDC_CORRECT_HEADING = 150018,
    IDC_MARK_A = 150020,  // to 150024
    IDC_HAVE = 150027,
    IDC_PARTICIPANTS = 150028,
    IDC_ANSWERED = 150029,
    IDC_TRUE_PICTURE = 150030,
    IDC_FALSE_PICTURE = 150031,
    IDC_TRUE_BAR = 150032,
    IDC_FALSE_BAR = 150033,
    IDC_TRUE_COUNT = 150034,
    IDC_FALSE_COUNT = 150035,
    IDC_TRUE_MARK = 150036,
    IDC_FALSE_MARK = 150037,
    IDC_STOP_ANSWER = 1040,
    IDC_CLOSE_ANSWER = 1004,
  };

  CAnswerStatisticsDlg();
  ~CAnswerStatisticsDlg() override;

  void SetQuestionKind(int kind) { m_kind = kind; }
  void SetCorrectOptions(std::list<int> options) { m_correct = std::move(options); }
  void SetOptionIds(std::vector<std::string> ids) { m_optionIds = std::move(ids); }
  int GetQuestionKind() const { return m_kind; }
  // Registers with the main frame, enables, activates and shows the dialog.
  void ShowDialog();
  // One poll reply; takes ownership of the text.
  void UpdateAnswersProgress(char* text);

  // The shares of a reply's counts: each count of their sum, per cent, in
  // single precision; 0 for every option when nothing was answered. Counts
  // below 0 count as 0.
  static std::vector<float> Shares(std::vector<int>& counts);

  // Rows as built for the kind: 2 for true or false, else 3 to 5.
  int RowCount() const { return m_kind == 0 ? 2 : m_kind + 2; }
  CColorProgress& Bar(int row) { return m_rows[row].bar; }
  CString CountText(int row) const;
  CString ParticipantText() const;
  CWnd& Marker(int row) { return m_rows[row].marker; }
  CStatic& CorrectHeading() { return m_correctHeading; }

  void OnTitleClose() override { Close(); }

 protected:
  BOOL OnInitDialog() override;
  void OnOK() override {}
  void OnCancel() override {}
  void OnClose() { Close(); }
  void OnDestroy();
  void OnPaint();
  BOOL OnEraseBkgnd(CDC*) { return TRUE; }
  HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor);
  void OnStopAnswer();
  void OnCloseAnswer();
  // Gives the frame back and hides; a stopped sheet's window goes.
  void Close();
  void CreateControls();
  DECLARE_MESSAGE_MAP()

  struct Row {
    CStatic letter;  // the letter, or the true or false picture
    CColorProgress bar;
    CStatic count;
    CAnswerMarkButton marker;
  };

  int m_kind = 0;
  std::list<int> m_correct;
  std::vector<std::string> m_optionIds;
  CFont m_font, m_smallFont;
  CBrush m_backBrush;
  CAnswerTitleView m_titleView;
  CStatic m_heading, m_correctHeading, m_have, m_participants, m_answered;
  Row m_rows[5];
  CBitmap m_truePicture, m_falsePicture;
  CDoubleStateButton m_stop, m_close;
};
