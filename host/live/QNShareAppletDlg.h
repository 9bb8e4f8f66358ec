#pragma once
// Stand-in for the screen-sharing applet until the applet work replaces it:
// the calls the video view makes, and no window (so never sharing).
#include "afxwin.h"

class CQNShareAppletDlg : public CWnd {
 public:
  bool IsSharing() const { return false; }
  void ShowAreaSelectDlg();
  void StartScreenShare();
  void SetPreviewImage(const CString& path);
};
