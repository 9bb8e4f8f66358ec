#pragma once
// Stand-ins for the answer-sheet dialogs until the documents work replaces
// them with the real ones: the composing dialog publishes one fixed
// true-or-false sheet on OK; the statistics dialog keeps what it is told and
// shows no bars.
#include <list>
#include <string>
#include <vector>

#include "StandIn.h"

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

class CAnswerSheetDlg : public CFlatColorDialog {
 public:
  enum { IDD = 446 };
  explicit CAnswerSheetDlg(CWnd* parent = nullptr);
  int GetQuestionKind() const { return 0; }
  std::list<int> GetCorrectOptions() const { return {0}; }

 protected:
  void OnOK() override;
};

class CAnswerStatisticsDlg : public CFlatColorDialog {
 public:
  enum { IDD = 447, IDC_STOP_ANSWER = 1006 };
  CAnswerStatisticsDlg();
  void SetQuestionKind(int kind) { m_kind = kind; }
  void SetCorrectOptions(std::list<int> options) { m_correct = std::move(options); }
  void SetOptionIds(std::vector<std::string> ids) { m_optionIds = std::move(ids); }
  int GetQuestionKind() const { return m_kind; }
  void ShowDialog();
  // Takes ownership of the text.
  void UpdateAnswersProgress(char* text);

 protected:
  void OnCancel() override;
  void OnOK() override { OnCancel(); }
  void OnClose() { OnCancel(); }
  void OnStopAnswer();
  DECLARE_MESSAGE_MAP()

 private:
  int m_kind = 0;
  std::list<int> m_correct;
  std::vector<std::string> m_optionIds;
};
