#pragma once
// The presenter's main window. Dialogs register themselves here as the open
// popup while they are shown, so a forced exit can disable the one on top.
#include <atomic>

#include "afxwin.h"

class CMainFrame : public CFrameWnd {
 public:
  // Stores the open popup (null for none).
  void SetPopupDialog(CDialog* dlg) { m_pPopupDialog.store(dlg); }
  // Withdraws `dlg`'s registration. A dialog that registered after it keeps
  // its own: boxes also run on worker threads, so their lifetimes overlap.
  void ClearPopupDialog(CDialog* dlg) { m_pPopupDialog.compare_exchange_strong(dlg, nullptr); }
  CDialog* GetPopupDialog() const { return m_pPopupDialog.load(); }

  // Stand-ins until the main frame's live-room creation lands (StandIn.cpp):
  // they record the call.
  void OpenCreateWebCast();
  void ShowCreateWebCastDlg();

 private:
  std::atomic<CDialog*> m_pPopupDialog{nullptr};
};
