#pragma once
// Stand-in for the picture source dialog until the source-dialog work
// replaces it: the call the video view makes, and no window.
#include "afxwin.h"

class CVideoImageDlg : public CWnd {
 public:
  void ShowDialog();
};
