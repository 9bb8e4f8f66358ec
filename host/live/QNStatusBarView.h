#pragma once
// The strip along the bottom of the main window: the room's head count, the
// broadcast's running time, a live/idle badge, the upload rate and the CPU
// load, and the short notices of a poor network, push reconnects and slow
// service replies (a toast in the screen's corner and a banner at the top
// of the main window).
#include "MsgPopupView.h"
#include "afxwin.h"

constexpr UINT IDC_STATUS_ONLINE = 81001;
constexpr UINT IDC_STATUS_CLOCK = 81002;
constexpr UINT IDC_STATUS_LIVE_ICON = 81003;
constexpr UINT IDC_STATUS_RATE = 81005;
constexpr UINT IDC_STATUS_CPU = 81006;
constexpr UINT IDB_STATUS_LIVE = 480;
constexpr UINT IDB_STATUS_IDLE = 485;

constexpr UINT STATUSBAR_LIVE_TIME_TIMER = 1;
constexpr UINT STATUSBAR_NOTICE_HIDE_TIMER = 2;
constexpr UINT STATUSBAR_NOTICE_REPEAT_TIMER = 3;

// The running time as the clock shows it: "HH : MM : SS", "99:59:59" from
// 100 hours on.
CString FormatLiveClock(int seconds);

class CQNStatusBarView : public CWnd {
 public:
  enum NoticeKind { kNoticeNetwork = 0, kNoticeReconnect = 1, kNoticeTimeOut = 2 };

  CQNStatusBarView();
  ~CQNStatusBarView() override;
  BOOL CreatePane(CWnd* parent, UINT id, const RECT& rect, DWORD style = WS_CHILD | WS_VISIBLE);

  void StartLiveTime(int seconds);
  void ResetStatusBar();
  void UpdateOnlineCount(int count);
  void UpdateNetBand(double kiloBytesPerSecond);
  void ShowNotice(const CString& text, int errorType);
  void HideNotice();
  void MoveTopNotice();

  CMsgPopupView* GetCornerNotice() { return &m_cornerNotice; }
  CMsgTopPopupView* GetTopNotice() { return &m_topNotice; }
  bool IsNoticeGuarded() const { return m_bNoticeGuard; }
  int GetLiveSeconds() const { return m_liveSeconds; }

 protected:
  int OnCreate(LPCREATESTRUCT cs);
  void OnDestroy();
  void OnSize(UINT type, int cx, int cy);
  void OnPaint();
  BOOL OnEraseBkgnd(CDC*) { return TRUE; }
  void OnTimer(UINT_PTR id);
  HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor);
  LRESULT OnUpdateNetBand(WPARAM delayMs, LPARAM bitsPerSecond);
  LRESULT OnUpdateCPU(WPARAM, LPARAM percent);
  LRESULT OnUpdateNetState(WPARAM, LPARAM count);
  LRESULT OnInterfaceTimeOut(WPARAM, LPARAM show);
  DECLARE_MESSAGE_MAP()

 private:
  void SetLiveIcon(UINT bitmap);
  void ShowClock();

  CBrush m_brushBack;
  CFont m_font;
  CStatic m_staticOnline;
  CStatic m_staticClock;
  CStatic m_staticLiveIcon;
  CStatic m_staticRate;
  CStatic m_staticCpu;
  CMsgPopupView m_cornerNotice;
  CMsgTopPopupView m_topNotice;
  HBITMAP m_hLiveIcon = nullptr;
  int m_liveSeconds = 0;
  bool m_bNetNoticeCleared = true;
  bool m_bReconnectNoticeCleared = true;
  int m_noticeTicks = 0;
  bool m_bNoticeGuard = false;
  int m_lastErrorType = -1;
};
