#pragma once
// The main window's title bar (pane 10001): the logo, the room's name, and
// the button strip with share, settings, minimise, maximise and close. The
// bar drags the caption-less main window and places it when first shown.
#include "BtnST.h"
#include "CaptionStrip.h"
#include "QNShareLinkDlg.h"
#include "VideoSettingDlg.h"
#include "afxwin.h"

constexpr UINT IDC_TITLE_VIEW = 10001;
constexpr UINT IDC_TITLE_BTN_VIEW = 30001;
constexpr UINT IDC_TITLE_LOGO = 30002;
constexpr UINT IDC_TITLE_TEXT = 30003;
constexpr UINT IDC_TITLE_SETTINGS = 31001;
constexpr UINT IDC_TITLE_MIN = 31002;
constexpr UINT IDC_TITLE_MAX = 31003;
constexpr UINT IDC_TITLE_CLOSE = 31004;
constexpr UINT IDC_TITLE_SHARE = 31005;
constexpr int kMainFrameWidth = 1280;
constexpr int kMainFrameHeight = 740;

class CQNTitleBtnView : public CWnd {
 public:
  CQNTitleBtnView();
  ~CQNTitleBtnView() override;

  void MaxRestore();
  // The maximise button's look and tip as the frame is now.
  void SetMaxRestoreLook();
  void HideShareLinkDlg();
  // The name the other panes use for the same step.
  void HidePopup() { HideShareLinkDlg(); }
  CVideoSettingDlg* GetVideoSettingDlg() { return &m_settingDlg; }
  CQNShareLinkDlg* GetShareLinkDlg() { return &m_shareDlg; }
  // The button of command `id`, null when that button does not exist.
  CButtonST* GetButton(UINT id);
  BOOL PreTranslateMessage(MSG* msg) override;

 protected:
  int OnCreate(LPCREATESTRUCT cs);
  void OnSize(UINT type, int cx, int cy);
  void OnPaint();
  BOOL OnEraseBkgnd(CDC*) { return TRUE; }
  void OnShare();
  void OnSettings();
  void OnMinimise();
  void OnClose();
  DECLARE_MESSAGE_MAP()

 private:
  void Layout();

  CButtonST m_btnShare;
  CButtonST m_btnSettings;
  CButtonST m_btnUnused;  // never created
  CButtonST m_btnMax;
  CButtonST m_btnMin;
  CButtonST m_btnClose;
  CQNShareLinkDlg m_shareDlg;
  CVideoSettingDlg m_settingDlg;
  CCaptionStripLook m_look;
};

class CQNTitleView : public CWnd {
 public:
  CQNTitleView();
  ~CQNTitleView() override;

  void SetRoomTopic(const CString& topic);
  CString GetRoomText() const;
  void MainFrameWindowShow();
  // Where the main frame stands at its base size on the primary screen's
  // work area: the frame is made there, so its panes are laid out once.
  static CRect BaseFrameRect();
  // The frame's own maximise and restore: asked of the desktop (the
  // window's maximised state, on the monitor the frame is on, restored to
  // the place it had); the layout follows what the frame then is.
  bool SetMaxRestoreScreen();
  bool IsMaximized() const { return m_isMaximized; }
  CQNTitleBtnView* GetBtnView() { return &m_btnView; }

 protected:
  int OnCreate(LPCREATESTRUCT cs);
  void OnSize(UINT type, int cx, int cy);
  void OnPaint();
  BOOL OnEraseBkgnd(CDC*) { return TRUE; }
  HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor);
  void OnLButtonDown(UINT flags, CPoint point);
  void OnMouseMove(UINT flags, CPoint point);
  void OnLButtonUp(UINT flags, CPoint point);
  void OnLButtonDblClk(UINT flags, CPoint point);
  void OnRoomNameClicked();
  LRESULT OnFollowLayout(WPARAM, LPARAM);
  DECLARE_MESSAGE_MAP()

 private:
  void Layout();
  // The page's layout as the frame is now, maximised or not, whoever
  // maximised or restored it (its own button, the window manager).
  void FollowFrameState();
  // Moves the frame to the base size in the middle of `work`.
  static void PlaceAtBaseSize(CWnd* frame, const CRect& work);

  CQNTitleBtnView m_btnView;
  CStatic m_logo;
  CStatic m_caption;
  CCaptionStripLook m_look;
  CFont m_font;
  CPoint m_dragOffset;
  bool m_isMaximized;
  bool m_dragging;
  bool m_shown = false;      // placed by MainFrameWindowShow
  double m_zoomRatio = 1.0;  // the page's zoom at the base size over its zoom maximised
};
