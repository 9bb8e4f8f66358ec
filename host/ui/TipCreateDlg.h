#pragma once
// The start-up prompt: a broadcast is still running; continue it or start a
// new one. Looks and behaves like the message box.
#include "DoubleStateButton.h"
#include "TipDialogTemplates.h"
#include "TipTitleView.h"
#include "afxwin.h"

class CTipCreateDlg : public CDialogEx {
 public:
  explicit CTipCreateDlg(CWnd* parent = nullptr);
  ~CTipCreateDlg() override;

  // 1: start a new broadcast, 2: continue the running one, -1: closed.
  int GetResult() const { return m_nResult; }

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  BOOL PreTranslateMessage(MSG* msg) override;
  void OnPaint();
  HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor);
  void OnContinueBroadcast();
  void OnNewBroadcast();
  void OnDestroy();
  DECLARE_MESSAGE_MAP()

  void CreateTitleBar();
  void LayoutControls();

  CFont m_font;
  CBrush m_brushBack;
  CDoubleStateButton m_btnCancel;
  CDoubleStateButton m_btnOK;
  int m_nResult;
  CTipTitleView m_titleView;
};
