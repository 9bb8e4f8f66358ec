#pragma once
// The answer sheet: the presenter picks the kind of question, the number of
// options and the correct answer, and publishes the sheet to the room. The
// question itself reaches the room by other means (a page or the video).
#include <list>
#include <map>
#include <memory>
#include <string>

#include "AnswerSheetState.h"
#include "AnswerStatisticsDlg.h"
#include "AnswerTitleView.h"
#include "DoubleStateButton.h"
#include "PPToolTip.h"
#include "WindowLink.h"
#include "afxwin.h"

// The navigation bar takes the sheets: it receives the publish reply and
// owns the stop. It hands itself over when it is created.
class AnswerSheetOwner {
 public:
  virtual ~AnswerSheetOwner() = default;
  // Takes ownership of the text.
  virtual void OnCreateAnswerResult(char* text) = 0;
  virtual void StopAnswerSheet() = 0;
  virtual bool IsAnswerSheetStopped() = 0;
};
void SetAnswerSheetOwner(AnswerSheetOwner* owner);
AnswerSheetOwner* GetAnswerSheetOwner();

class CAnswerSheetDlg : public CDialog, public CAnswerTitleView::Closer {
 public:
  enum {
    IDD = 446,
    kWidth = 490,
    kHeight = 340,
    IDC_TITLE_VIEW = 140001,
    IDC_TYPE_LABEL = 140002,
    IDC_SINGLE_LABEL = 140003,
    IDC_MULTIPLE_LABEL = 140004,
    IDC_OPTIONS_LABEL = 140005,
    IDC_CORRECT_LABEL = 140006,
    IDC_LETTER_A = 140007,  // to 140011
    IDC_HINT = 140012,
    IDC_SINGLE = 140013,
    IDC_MULTIPLE = 140014,
    IDC_KIND_TF = 140015,   // to 140018: true or false, 3, 4, 5 options
    IDC_OPTION_A = 140019,  // to 140023
    IDC_TRUE = 140024,
    IDC_FALSE = 140025,
    IDC_TRUE_LABEL = 140026,
    IDC_FALSE_LABEL = 140027,
    IDC_PUBLISH = 1040,
  };

  explicit CAnswerSheetDlg(CWnd* parent = nullptr);
  ~CAnswerSheetDlg() override;

  int GetQuestionKind() const { return m_state.Kind(); }
  std::list<int> GetCorrectOptions() const {
    return {m_state.Correct().begin(), m_state.Correct().end()};
  }
  const AnswerSheetState& State() const { return m_state; }
  // Whether the image button of that id shows its selected strip.
  bool IsButtonOn(int id) const;
  CPPToolTip& HelpTip() { return m_tip; }
  const CString& HelpText() const { return m_helpText; }

  // Sends the sheet from a worker thread; the dialog waits, still answering,
  // until the service took it (the dialog then ends with OK) or the request
  // failed (it stays open and says so).
  void PublishAnswerSheet();
  bool IsPublishing() const { return m_publishing; }
  // The options array of the two kinds, as compact JSON.
  std::string BuildTrueFalseSelects() const;
  std::string BuildChoiceSelects(int count) const;

 protected:
  BOOL OnInitDialog() override;
  void OnOK() override {}
  void OnCancel() override {}
  void OnClose();
  // The title's close button: the sheet is given up, unless it is on its way.
  void OnTitleClose() override { OnClose(); }
  void OnPaint();
  BOOL OnEraseBkgnd(CDC*) { return TRUE; }
  HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor);
  BOOL OnCommand(WPARAM wp, LPARAM lp) override;
  void OnPublish();
  void OnDestroy();
  LRESULT OnPublished(WPARAM taken, LPARAM reply);
  // The publish button and the hint show that the sheet is on its way.
  void ShowPublishing(bool publishing);
  void CreateControls();
  // Brings every image button and the shown rows in line with the state.
  void Mirror();
  void ShowHelp(LPCWSTR text);
  DECLARE_MESSAGE_MAP()

  AnswerSheetState m_state;
  CFont m_font;
  CBrush m_backBrush;
  CPPToolTip m_tip;
  CString m_helpText;
  CAnswerTitleView m_titleView;
  CStatic m_typeLabel, m_singleLabel, m_multipleLabel, m_optionsLabel, m_correctLabel, m_hint;
  CStatic m_trueLabel, m_falseLabel, m_letters[5];
  CDoubleStateButton m_single, m_multiple, m_kinds[4], m_options[5], m_true, m_false;
  CDoubleStateButton m_publish;
  // Which strip each image button shows, by id.
  std::map<int, bool> m_on;
  // The publish request's way back to this window; closed when it goes.
  std::shared_ptr<WindowLink> m_link;
  bool m_publishing = false;
};
