#pragma once
// The main frame's client area: it creates and lays out the seven panes of
// the presenter's window, and it is the hub through which everything the
// service core reports asynchronously reaches the windows.
#include <map>
#include <string>
#include <vector>

#include "QNDocPanes.h"
#include "QNNavigationBarView.h"
#include "QNConfChatView.h"
#include "QNStatusBarView.h"
#include "QNTitleView.h"
#include "FlatColorPane.h"
#include "afxwin.h"
#include "dbt.h"

class CQNDocContentView;

constexpr UINT IDC_PANE_TITLE = 10001;
constexpr UINT IDC_PANE_VIDEO_DOC = 10002;
constexpr UINT IDC_PANE_STATUS = 10003;
constexpr UINT IDC_PANE_NAVIGATION = 10004;
constexpr UINT IDC_PANE_THUMBNAIL = 10005;
constexpr UINT IDC_PANE_SIDE = 10006;
constexpr UINT IDC_PANE_PAGE = 10007;

// Results of the service core's requests, on its worker threads. A reply
// handed on to a window travels as a copy of its whole text (its length and
// the terminator) in the message, which the receiving handler frees with
// delete[]; a copy that is never delivered is freed by the hub.
void CallBackGetResult(char* msg, int ret, int type, int index, int interval);
// Frees the reply copies still queued for `wnd` (a window going away before
// it handled what the hub posted it).
void DropQueuedReplies(CWnd* wnd);
// How many copies DropQueuedReplies has freed in this run (tests count them).
size_t DroppedReplyCount();
// Pushed custom messages, on the long-push thread.
void ReceivedCustomUserMsg(std::vector<char*>* messages);
// The long push gave up for good (1, 2): forwarded as a forced exit.
void ZephalFatalException(int code);
// The long push changed state (1 up, 2 down, again at each attempt): told
// to the status bar, and once it is back the chat catches up.
void ZephalLPSChangeStatus(int status);

class CChildView : public CWnd {
 public:
  CChildView();
  ~CChildView() override;

  BOOL PreCreateWindow(CREATESTRUCT& cs) override;
  BOOL PreTranslateMessage(MSG* msg) override;
  // Whether the keyboard focus is in a field that takes typing (the page
  // keys then belong to it).
  static bool FocusTakesTyping();
  void ShowLeftPanel(bool show);
  void ShowRightPanel(bool show);
  void RecalcLayout();
  // The least client size at which the panes keep their layout: the page
  // toolbar's controls apart with both side columns shown, and a whole row
  // of the document list.
  CSize LeastClientSize() const;
  CQNTitleView* GetTitleView() { return &m_titleView; }
  CQNDocContentView* GetDocContentView() { return m_pDocContentView; }
  int GetSlowReplyThreshold() const { return m_slowThreshold; }
  // Replies slower than the file's [MsgRecvTimeOut] MsgTimeOut (ms) count
  // as slow; without a value, 3000 ms. Read from the program's settings at
  // creation.
  void ReadSlowReplyThreshold(const CString& iniPath);

 protected:
  int OnCreate(LPCREATESTRUCT cs);
  void OnSize(UINT type, int cx, int cy);
  void OnPaint();
  BOOL OnEraseBkgnd(CDC*) { return TRUE; }
  void OnTimer(UINT_PTR id);
  void OnDestroy();
  LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp) override;
  DECLARE_MESSAGE_MAP()

 private:
  void CreatePanes();
  // The service link is down while a request waits past the threshold.
  void CheckServiceLink();
  void OnDestroyPageView();
  void RegisterDeviceNotification();
  // Moves the page and thumbnail views' left (or right) edge to the layout.
  void MoveSideEdges(bool left);
  CRect PageRect(const CRect& client) const;
  CRect ThumbnailRect(const CRect& client) const;

  CQNTitleView m_titleView;
  CQNVideoDocListView m_videoDocView;
  CQNStatusBarView m_statusBar;
  CQNNavigationBarView m_navigationBar;
  CQNThumbnailView m_thumbnailView;
  CQNConfChatView m_sideView;
  CQNDocContentView* m_pDocContentView;
  HDEVNOTIFY m_hDevNotify;
  bool m_leftShown;
  bool m_rightShown;
  int m_sideWidth;
  int m_slowThreshold;
  // The service link's fault the status bar shows (SERVICE_LINK_UP: none).
  int m_serviceFault;
};
