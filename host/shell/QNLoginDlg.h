#pragma once
// Stand-in for the login dialog until the login work replaces it: the
// hidden dialog 310 that start-up runs modally as the main window. With no
// login to offer it ends itself as soon as it runs (CloseLogin), and on its
// destruction it does the shutdown work the real one does: the registry is
// released, the service core shut down and the SOUI application deleted.
#include "afxwin.h"

class CQNLoginDlg : public CDialog {
 public:
  enum { IDD = 310 };
  explicit CQNLoginDlg(CWnd* parent = nullptr);
  ~CQNLoginDlg() override;
  // Ends the modal loop, and with it the program's message pump.
  void CloseLogin();

 protected:
  BOOL OnInitDialog() override;
  LRESULT OnCloseLogin(WPARAM, LPARAM);
  DECLARE_MESSAGE_MAP()
};
