#pragma once
// The strip along the bottom of the main window: the room's head count, the
// broadcast's running time, a live/idle badge, the upload rate and the CPU
// load, and the one notice of the lesson's links (a toast in the screen's
// corner and a banner at the top of the main window): the stream, the long
// push and the service, each outage shown with its attempts while it lasts
// and gone when it ends, and a poor network while the stream lags.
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

// The running time as the clock shows it: "HH : MM : SS", "99:59:59" from
// 100 hours on.
CString FormatLiveClock(int seconds);
// The service link's outage as the notice tells it, by its cause (a
// ServiceLinkFault; a request waiting too long is told as a time-out).
CString ServiceFaultText(int fault);

class CQNStatusBarView : public CWnd {
 public:
  // The links whose outages the notice tells, first the one told first.
  enum Link { kLinkStream = 0, kLinkService = 1, kLinkPush = 2, kLinkCount = 3 };

  CQNStatusBarView();
  ~CQNStatusBarView() override;
  BOOL CreatePane(CWnd* parent, UINT id, const RECT& rect, DWORD style = WS_CHILD | WS_VISIBLE);

  void StartLiveTime(int seconds);
  void ResetStatusBar();
  void UpdateOnlineCount(int count);
  void UpdateNetBand(double kiloBytesPerSecond);
  // An outage of `link` after `attempts` reconnects (0: none yet; for the
  // service its cause), or its end; the notice follows at once.
  void SetLinkDown(int link, int attempts);
  void SetLinkUp(int link);
  bool IsLinkDown(int link) const;
  // The notice's text: a line for each link down now (in the order of the
  // links, the poor network last); empty when all are up.
  CString LinkNoticeText() const;
  // Hides the notice until the links' state changes again (its close box).
  void HideNotice();
  void MoveTopNotice();

  CMsgPopupView* GetCornerNotice() { return &m_cornerNotice; }
  CMsgTopPopupView* GetTopNotice() { return &m_topNotice; }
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
  LRESULT OnLinkState(WPARAM link, LPARAM attempts);
  DECLARE_MESSAGE_MAP()

 private:
  void SetLiveIcon(UINT bitmap);
  void ShowClock();
  void RefreshNotice();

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
  struct LinkOutage {
    bool down = false;
    int attempts = 0;
  };
  LinkOutage m_links[kLinkCount];
  bool m_poorNetwork = false;
};
