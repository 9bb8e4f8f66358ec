#include "AnswerSheetDlg.h"

#include <atomic>

#include "Ostrel.h"

namespace {
std::atomic<AnswerSheetOwner*> g_owner{nullptr};

void RegisterTemplates() {
  static const bool done = [] {
    winui::DialogTemplate sheet;
    sheet.id = CAnswerSheetDlg::IDD;
    sheet.style = WS_POPUP;
    sheet.cx = 240;
    sheet.cy = 160;
    sheet.items = {{L"BUTTON", L"发布", BS_DEFPUSHBUTTON, 95, 130, 50, 16, IDOK}};
    winui::RegisterDialogTemplate(sheet);
    winui::DialogTemplate stats;
    stats.id = CAnswerStatisticsDlg::IDD;
    stats.style = WS_POPUP;
    stats.cx = 240;
    stats.cy = 160;
    stats.items = {{L"BUTTON", L"结束答题", BS_PUSHBUTTON, 95, 130, 50, 16,
                    CAnswerStatisticsDlg::IDC_STOP_ANSWER}};
    winui::RegisterDialogTemplate(stats);
    return true;
  }();
  (void)done;
}
}  // namespace

void SetAnswerSheetOwner(AnswerSheetOwner* owner) { g_owner.store(owner); }

CAnswerSheetDlg::CAnswerSheetDlg(CWnd* parent)
    : CFlatColorDialog((RegisterTemplates(), IDD), 240, 160, RGB(54, 59, 65), parent) {}

void CAnswerSheetDlg::OnOK() {
  // One true-or-false question, "正确" the right answer.
  char sheet[] =
      "{\"type\":\"0\",\"options\":[{\"id\":\"0\",\"text\":\"正确\"},"
      "{\"id\":\"1\",\"text\":\"错误\"}],\"correct\":\"0\"}";
  standin::Record("CAnswerSheetDlg::OnOK");
  char* reply = COstrel::createAnswer(sheet);
  if (AnswerSheetOwner* owner = g_owner.load())
    owner->OnCreateAnswerResult(reply);
  else
    delete[] reply;
  EndDialog(IDOK);
}

BEGIN_MESSAGE_MAP(CAnswerStatisticsDlg, CFlatColorDialog)
ON_WM_CLOSE()
ON_BN_CLICKED(IDC_STOP_ANSWER, OnStopAnswer)
END_MESSAGE_MAP()

CAnswerStatisticsDlg::CAnswerStatisticsDlg()
    : CFlatColorDialog((RegisterTemplates(), IDD), 240, 160, RGB(54, 59, 65)) {}

void CAnswerStatisticsDlg::ShowDialog() {
  if (!m_hWnd) return;
  EnableWindow(TRUE);
  SetActiveWindow();
  ShowWindow(SW_SHOW);
}

void CAnswerStatisticsDlg::UpdateAnswersProgress(char* text) {
  standin::Record("CAnswerStatisticsDlg::UpdateAnswersProgress");
  delete[] text;
}

void CAnswerStatisticsDlg::OnCancel() {
  if (CWnd* frame = GetParent()) frame->EnableWindow(TRUE);
  ShowWindow(SW_HIDE);
  AnswerSheetOwner* owner = g_owner.load();
  if (owner && owner->IsAnswerSheetStopped()) DestroyWindow();
}

void CAnswerStatisticsDlg::OnStopAnswer() {
  standin::Record("CAnswerStatisticsDlg::OnStopAnswer");
  if (AnswerSheetOwner* owner = g_owner.load()) owner->StopAnswerSheet();
}
