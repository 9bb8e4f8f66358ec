#pragma once
// The presenter's main window: a caption-less frame whose client area is the
// client view and whose title bar is the title view. It counts online time,
// resumes a broadcast still running on the server, guards its close with the
// end-of-live questions, ends the run when the service says so, and owns the
// live-room dialog. Dialogs register themselves here as the open popup
// while they are shown, so a forced exit can disable the one on top.
#include <atomic>

#include "ChildView.h"
#include "CreateWebCastDlg.h"
#include "afxwin.h"

constexpr UINT IDI_MAIN_FRAME = 128;
constexpr UINT kFirstPaneId = 59648;

class CMainFrame : public CFrameWnd {
 public:
  CMainFrame();
  ~CMainFrame() override;

  // Writes the media-file dialog's rows to its playlist file (when the
  // dialog has a window).
  void SavePlaylist();
  // Stores the open popup (null for none).
  void SetPopupDialog(CDialog* dlg) { m_pPopupDialog.store(dlg); }
  // Withdraws `dlg`'s registration. A dialog that registered after it keeps
  // its own: boxes also run on worker threads, so their lifetimes overlap.
  void ClearPopupDialog(CDialog* dlg) { m_pPopupDialog.compare_exchange_strong(dlg, nullptr); }
  CDialog* GetPopupDialog() const { return m_pPopupDialog.load(); }

  CChildView* GetChildView() { return &m_wndView; }
  CCreateWebCastDlg* GetCreateWebCastDlg() { return &m_createDlg; }
  bool CheckWebCastNotStarted();
  void OpenCreateWebCast();
  void ShowCreateWebCastDlg();
  void ShowRoomInfoDlg();
  void ShowLeftPanel(bool show);
  void ShowRightPanel(bool show);
  void CloseMainFrame();
  // 0 nothing runs, 1 end it and make a new one, 2 continue it, 3 neither.
  int IsWebCastOpenning();
  void ResumeWebCast();
  // Makes, a moment after the frame's first paint, the windows the start
  // left out of it (CQNVideoView::DeferShareApplet).
  void CreateDeferredSoon();

  BOOL PreCreateWindow(CREATESTRUCT& cs) override;
  BOOL OnCmdMsg(UINT id, int code, WPARAM wp, LPARAM lp, LRESULT* result) override;

 protected:
  int OnCreate(LPCREATESTRUCT cs);
  void OnSetFocus(CWnd* old);
  void OnSize(UINT type, int cx, int cy);
  void OnGetMinMaxInfo(MINMAXINFO* info);
  void OnTimer(UINT_PTR id);
  void OnSysCommand(UINT id, LPARAM lParam);
  LRESULT OnForcedExit(WPARAM, LPARAM code);
  LRESULT OnUpdateRoomTopic(WPARAM, LPARAM);
  LRESULT OnStopWebCastResult(WPARAM, LPARAM index);
  // The answer to NewRoomAfterStop (wParam 1 when a room was got), with the
  // room texts set back to their defaults or kept.
  LRESULT OnNewRoomResetting(WPARAM ok, LPARAM);
  LRESULT OnNewRoomKeeping(WPARAM ok, LPARAM);
  // The login dialog deletes the frame; the window going does not.
  void PostNcDestroy() override {}
  DECLARE_MESSAGE_MAP()

 private:
  void ResetRoomInfoDefaults();
  // A new room after a stop, asked for without waiting: TakeNewRoom gets
  // the answer. On failure the idle frame asks again next time.
  void NewRoomAfterStop(bool resetDefaults);
  void TakeNewRoom(bool ok, bool resetDefaults);

  HICON m_hIcon;
  CChildView m_wndView;
  CCreateWebCastDlg m_createDlg;
  std::atomic<CDialog*> m_pPopupDialog{nullptr};
};
