#pragma once
// Stand-in for the video and audio settings dialog until the live-video work
// replaces it: an empty dialog 448 that gives the main window back its input
// when it closes.
#include "StandIn.h"

class CVideoSettingDlg : public CFlatColorDialog {
 public:
  enum { IDD = 448 };
  explicit CVideoSettingDlg(CWnd* parent = nullptr);
  void ReInitDevice();
  // Centres the dialog over the main window and shows it.
  void ShowSettingDlg();

 protected:
  void OnCancel() override;
  void OnOK() override { OnCancel(); }
  void OnClose() { OnCancel(); }
  DECLARE_MESSAGE_MAP()
};
