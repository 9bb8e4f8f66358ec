#pragma once
// The live-room dialog: the presenter gives the room a title and an
// introduction before a broadcast starts, or edits them as "直播间信息".
// The main frame owns one for the whole run, modeless and hidden until shown.
// Everything it does runs on its own thread; the one request that waits on
// the service (a new live room) runs on the login dialog's worker, whose
// answer is posted back.
#include <atomic>

#include "CenterEdit.h"
#include "CreateWebCastTemplate.h"
#include "DoubleStateButton.h"
#include "RichEditCtrlEx.h"
#include "TipTitleView.h"
#include "afxwin.h"

constexpr UINT IDC_CREATE_CAPTION = 130008;

class CCreateWebCastDlg;

// The dialog's caption strip: the box caption with its close button, whose
// click closes the live-room dialog.
class CreateTitleView : public CTipTitleView {
 public:
  void SetTitle(CString title, CCreateWebCastDlg* owner);
};

class CCreateWebCastDlg : public CDialogEx {
 public:
  enum { IDD = IDD_CREATE_WEBCAST_DLG };
  explicit CCreateWebCastDlg(CWnd* parent = nullptr);
  ~CCreateWebCastDlg() override;

  void ShowForCreate();
  void ShowRoomInfo();
  void FocusTitle();
  void CloseCreate();
  void FinishCreate();
  void ResetCreateBusy();
  void SetRoomTexts(const CString& title, const CString& introduction);
  void SendRoomUpdate(bool modify);
  // Runs the start mode (after a start click). Only the new room of mode 3
  // is asked for off this thread; its answer comes back as a message.
  void RunStartMode();
  // The answer to a new live room: on success the service session starts
  // anew with it; on failure the prompt, and the next start asks again.
  void TakeNewRoom(bool ok);

  // What a start click does, set by the main frame before it shows the
  // dialog and by a failed new room.
  enum class StartMode {
    NoLiveRunning,   // update the room and start the broadcast
    EndRunningLive,  // a live still runs: end it first (asking about replay)
    NewRoomFetched,  // a new live room came after a stop: update it and start
    NewRoomFailed,   // the new live room failed: ask for one again
  };
  StartMode m_stopVideoFlag;
  bool m_isModify;
  CString m_busyText;

  CString GetBusyShown() const;
  bool IsBusy() const { return m_busyRunning.load(); }
  // A new live room was asked for and its answer has not come yet.
  bool IsWorking() const { return m_newRoomPending; }

 protected:
  BOOL OnInitDialog() override;
  BOOL PreTranslateMessage(MSG* msg) override;
  void OnOK() override {}
  // The caption's close button and Alt+F4 close the dialog the same way.
  void OnCancel() override { CloseCreate(); }
  void OnPaint();
  HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor);
  void OnLButtonDown(UINT flags, CPoint point);
  void OnTimer(UINT_PTR id);
  void OnBnClickedStart();
  void OnIntroduceChange();
  LRESULT OnCreateBusyTick(WPARAM, LPARAM);
  LRESULT OnNewRoomResult(WPARAM ok, LPARAM);
  DECLARE_MESSAGE_MAP()

 private:
  void Place();
  void StopCreateBusy();
  void ShowStartButton();
  // The live start: the title bar shows the title and the video view starts.
  static void StartLive();

  HICON m_hIcon;
  CFont m_font;
  CBrush m_brushBack;
  CStatic m_titleLabel;
  CCenterEdit m_titleEdit;
  CStatic m_introLabel;
  CRichEditCtrlEx m_introEdit;
  CDoubleStateButton m_startButton;
  CStatic m_counter;
  CStatic m_busyLabel;
  // The busy indicator: while it runs, a half-second tick animates the dots.
  std::atomic<bool> m_busyRunning;
  int m_busyStep;
  bool m_newRoomPending = false;
  CreateTitleView m_titleView;
};
