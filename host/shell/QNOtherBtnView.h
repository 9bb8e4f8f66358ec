#pragma once
// The "more" popup under the navigation bar's right end: a system broadcast
// to the room's chat and the presenter's own playback records. It hides as
// soon as another window is activated.
#include "BtnST.h"
#include "afxwin.h"

class CQNOtherBtnView : public CDialog {
 public:
  enum { IDD = 587, IDC_BROADCAST = 91004, IDC_MINE = 91005 };
  static constexpr int kWidth = 75, kRowHeight = 64;

  explicit CQNOtherBtnView(CWnd* parent = nullptr);
  ~CQNOtherBtnView() override;
  // Places the popup under the navigation bar's right end and shows it active.
  void ShowPopup();
  // Asks for a text and sends it to the room as a notice. The navigation
  // bar's broadcast tab runs the same flow.
  static void RunBroadcast();

  CButtonST& MineButton() { return m_btnMine; }
  CButtonST& BroadcastButton() { return m_btnBroadcast; }

 protected:
  BOOL OnInitDialog() override;
  void OnPaint();
  void OnSize(UINT type, int cx, int cy);
  void OnActivate(UINT state, CWnd* other, BOOL minimized);
  void OnBroadcast();
  void OnMine();
  DECLARE_MESSAGE_MAP()

  CButtonST m_btnBroadcast;
  CButtonST m_btnMine;
  CBrush m_bkBrush;
};
