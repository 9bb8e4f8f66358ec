#include "VideoSettingDlg.h"

BEGIN_MESSAGE_MAP(CVideoSettingDlg, CFlatColorDialog)
ON_WM_CLOSE()
END_MESSAGE_MAP()

CVideoSettingDlg::CVideoSettingDlg(CWnd* parent)
    : CFlatColorDialog(IDD, 300, 200, RGB(54, 59, 65), parent) {}

void CVideoSettingDlg::ReInitDevice() { standin::Record("CVideoSettingDlg::ReInitDevice"); }

void CVideoSettingDlg::ShowSettingDlg() {
  standin::Record("CVideoSettingDlg::ShowSettingDlg");
  if (!m_hWnd) return;
  CenterWindow(GetParent() ? GetParent() : AfxGetMainWnd());
  ShowWindow(SW_SHOW);
}

void CVideoSettingDlg::OnCancel() {
  // The main frame (our parent) was disabled while the dialog is up.
  CWnd* main = GetParent() ? GetParent() : AfxGetMainWnd();
  if (main) main->EnableWindow(TRUE);
  ShowWindow(SW_HIDE);
}
