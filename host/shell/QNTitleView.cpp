/*
 * Handles the title bar's input and keeps the page's zoom in step with the main frame's maximised
 * state. Both views register with the manager behind Mgr() in OnCreate, and handlers look up the
 * frame and the other panes there on each use, doing nothing when one is null. A click on maximise
 * or a double click on the bar runs MaxRestore, then SetMaxRestoreScreen, which changes the frame.
 * FollowFrameState, also run on each resize, compares the frame with m_isMaximized, rescales the
 * page by m_zoomRatio and posts the final layout. MainFrameWindowShow sets the starting values of
 * that shared state.
 */
#include "QNTitleView.h"

#include <algorithm>

#include "MainFrame.h"
#include "Ostrel.h"
#include "QNChatView.h"
#include "QNDocContentView.h"
#include "QNDocListView.h"
#include "QNStatusBarView.h"
#include "QNWndMgr.h"
#include "TalvenorApp.h"
#include "ToolsFunction.h"
#include "WndMessages.h"

namespace {

constexpr char kTag[] = "CQNTitleView";
constexpr COLORREF kBar = RGB(38, 43, 48);
constexpr UINT IDB_TITLE_LOGO = 486;
constexpr int kButtonSize = 33;

CQNWndMgr* Mgr() { return CQNWndMgr::GetInstance(); }

// The primary monitor has its origin at (0, 0), so that point finds it. cbSize must be set before
// the call, or GetMonitorInfoW fails.
CRect PrimaryWorkArea() {
  MONITORINFO info{};
  info.cbSize = sizeof info;
  GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &info);
  return info.rcWork;
}

// Takes the tighter dimension: for a work area of 1920 x 1040, 740/1040 = 0.712 beats 1280/1920 =
// 0.667, so the ratio is 0.712.
double ZoomRatio(const CRect& work) {
  return std::max(double(kMainFrameHeight) / work.Height(), double(kMainFrameWidth) / work.Width());
}

struct ButtonLook {
  UINT id;
  UINT over, out;
  const wchar_t* tip;
};
// In the order the strip lays them out from the right.
constexpr ButtonLook kClose{IDC_TITLE_CLOSE, 447, 446, L"关闭"};
constexpr ButtonLook kMax{IDC_TITLE_MAX, 449, 448, L"最大化"};
// Shares its command id with kMax: both dress the one button m_btnMax, and only bitmaps and tip
// differ.
constexpr ButtonLook kRestore{IDC_TITLE_MAX, 641, 640, L"还原"};
constexpr ButtonLook kMin{IDC_TITLE_MIN, 451, 450, L"最小化"};
constexpr ButtonLook kSettings{IDC_TITLE_SETTINGS, 453, 452, L"设置"};
constexpr ButtonLook kShare{IDC_TITLE_SHARE, 596, 595, L"共享"};

void Dress(CButtonST& b, const ButtonLook& look) {
  b.SetBitmaps(look.over, 0, look.out, 0);
  b.SetTooltipText(look.tip, TRUE);
}

}  // namespace

// ---- the button strip ----

BEGIN_MESSAGE_MAP(CQNTitleBtnView, CWnd)
ON_WM_CREATE()
ON_WM_SIZE()
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_BN_CLICKED(IDC_TITLE_SHARE, OnShare)
ON_BN_CLICKED(IDC_TITLE_SETTINGS, OnSettings)
ON_BN_CLICKED(IDC_TITLE_MIN, OnMinimise)
ON_BN_CLICKED(IDC_TITLE_MAX, MaxRestore)
ON_BN_CLICKED(IDC_TITLE_CLOSE, OnClose)
END_MESSAGE_MAP()

CQNTitleBtnView::CQNTitleBtnView() : m_look(kBar, RGB(255, 255, 255)) {}

// The windows go here, while the members their handlers use still exist; the base destructor would
// run too late for that.
CQNTitleBtnView::~CQNTitleBtnView() {
  if (m_settingDlg.m_hWnd) m_settingDlg.DestroyWindow();
  if (m_shareDlg.m_hWnd) m_shareDlg.DestroyWindow();
  if (m_hWnd) DestroyWindow();
}

int CQNTitleBtnView::OnCreate(LPCREATESTRUCT cs) {
  if (CWnd::OnCreate(cs) == -1) return -1;
  Mgr()->SetTitleBtnView(this);
  CTalvenorApp* app = TheApp();
  const bool roomLaunch = app && app->RoomLaunchMode;
  // Buttons start with an empty rectangle and get their place from Layout on the next resize. One
  // that already has a window is left as it is.
  auto make = [this](CButtonST& b, const ButtonLook& look) {
    if (b.m_hWnd) return;
    b.Create(L"", WS_CHILD | WS_VISIBLE, CRect(), this, look.id);
    m_look.DressButton(b);
    Dress(b, look);
  };
  // In room launch mode the share button never gets a window, so Layout closes the gap and
  // GetButton returns null for its id.
  if (!roomLaunch) make(m_btnShare, kShare);
  make(m_btnSettings, kSettings);
  make(m_btnMax, kMax);
  make(m_btnMin, kMin);
  make(m_btnClose, kClose);
  // The settings dialog is made hidden ahead of its first use, which needs the frame to be
  // registered with the manager by now.
  if (CMainFrame* frame = Mgr()->GetMainFrame(); frame && !m_settingDlg.m_hWnd) {
    m_settingDlg.Create(CVideoSettingDlg::IDD, frame);
    m_settingDlg.ShowWindow(SW_HIDE);
  }
  SetWindowLongW(m_hWnd, GWL_STYLE, GetStyle() & ~WS_BORDER);
  return 0;
}

CButtonST* CQNTitleBtnView::GetButton(UINT id) {
  for (CButtonST* b : {&m_btnShare, &m_btnSettings, &m_btnMax, &m_btnMin, &m_btnClose})
    if (b->m_hWnd && UINT(b->GetDlgCtrlID()) == id) return b;
  return nullptr;
}

void CQNTitleBtnView::OnSize(UINT type, int cx, int cy) {
  CWnd::OnSize(type, cx, cy);
  Layout();
}

void CQNTitleBtnView::Layout() {
  CRect rc;
  GetClientRect(&rc);
  // Right to left; a button that does not exist takes no place.
  struct Slot {
    CButtonST* b;
    int gap;
  };
  // With the 240 wide strip, right starts at 220: close spans 187 to 220, maximise 151 to 184,
  // minimise 114 to 147, settings 77 to 110 and share 40 to 73.
  int right = rc.right - 20;
  for (Slot s : {Slot{&m_btnClose, 0}, Slot{&m_btnMax, 3}, Slot{&m_btnMin, 4},
                 Slot{&m_btnSettings, 4}, Slot{&m_btnShare, 4}}) {
    if (!s.b->m_hWnd) continue;
    right -= s.gap;
    s.b->MoveWindow(right - kButtonSize, 8, kButtonSize, kButtonSize);
    right -= kButtonSize;
  }
  // The maximise button is left out because its tip depends on the frame's state;
  // SetMaxRestoreLook sets it.
  if (m_btnShare.m_hWnd) m_btnShare.SetTooltipText(kShare.tip);
  if (m_btnSettings.m_hWnd) m_btnSettings.SetTooltipText(kSettings.tip);
  if (m_btnMin.m_hWnd) m_btnMin.SetTooltipText(kMin.tip);
  if (m_btnClose.m_hWnd) m_btnClose.SetTooltipText(kClose.tip);
}

void CQNTitleBtnView::SetMaxRestoreLook() {
  if (!m_btnMax.m_hWnd) return;
  CQNTitleView* title = Mgr()->GetTitleView();
  Dress(m_btnMax, title && title->IsMaximized() ? kRestore : kMax);
}

void CQNTitleBtnView::OnPaint() { m_look.Paint(this); }

void CQNTitleBtnView::MaxRestore() {
  if (CQNTitleView* title = Mgr()->GetTitleView()) title->SetMaxRestoreScreen();
  // Dresses the button again even when the call above changed nothing, from the state the title
  // view now records.
  SetMaxRestoreLook();
}

void CQNTitleBtnView::HideShareLinkDlg() {
  if (m_shareDlg.m_hWnd) m_shareDlg.ShowWindow(SW_HIDE);
}

void CQNTitleBtnView::OnShare() {
  CMainFrame* frame = Mgr()->GetMainFrame();
  if (!frame) return;
  // Made once, owned by the frame; every showing refreshes its texts.
  if (!m_shareDlg.m_hWnd) m_shareDlg.Create(CQNShareLinkDlg::IDD, frame);
  if (m_shareDlg.m_hWnd) m_shareDlg.ShowDialog();
}

void CQNTitleBtnView::OnSettings() {
  CMainFrame* frame = Mgr()->GetMainFrame();
  // This check must come before the frame is disabled: without a dialog window the user would be
  // left with a frame that takes no input.
  if (!frame || !m_settingDlg.m_hWnd) return;
  frame->EnableWindow(FALSE);
  m_settingDlg.ShowSettingDlg();
}

void CQNTitleBtnView::OnMinimise() {
  // Posted rather than sent, so the button's click handling finishes before the frame is
  // minimised.
  if (CMainFrame* frame = Mgr()->GetMainFrame()) frame->PostMessage(WM_SYSCOMMAND, SC_MINIMIZE);
}

void CQNTitleBtnView::OnClose() {
  if (CMainFrame* frame = Mgr()->GetMainFrame()) frame->CloseMainFrame();
}

// Sees a left press before the button under it does, so open text input ends before the command
// runs. The message is still passed on: a press on share hides the dialog, and the click that
// follows shows it again.
BOOL CQNTitleBtnView::PreTranslateMessage(MSG* msg) {
  if (msg->message == WM_LBUTTONDOWN) {
    if (CQNDocContentView* page = Mgr()->GetDocContentView())
      if (CCanvasStatic* canvas = page->GetCurrentCanvas()) canvas->EndTextInput();
    HideShareLinkDlg();
  }
  return CWnd::PreTranslateMessage(msg);
}

// ---- the title view ----

BEGIN_MESSAGE_MAP(CQNTitleView, CWnd)
ON_WM_CREATE()
ON_WM_SIZE()
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_CTLCOLOR()
ON_WM_LBUTTONDOWN()
ON_WM_MOUSEMOVE()
ON_WM_LBUTTONUP()
ON_WM_LBUTTONDBLCLK()
ON_BN_CLICKED(IDC_TITLE_LOGO, OnRoomNameClicked)
ON_BN_CLICKED(IDC_TITLE_TEXT, OnRoomNameClicked)
ON_MESSAGE(WM_TITLE_FOLLOW_LAYOUT, OnFollowLayout)
END_MESSAGE_MAP()

CQNTitleView::CQNTitleView()
    : m_look(kBar, RGB(255, 255, 255)), m_isMaximized(true), m_dragging(false) {
  // Made in the constructor so that it exists when OnCreate hands it to the caption.
  m_font.CreateFont(20, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                    CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FF_SWISS, L"微软雅黑");
}

CQNTitleView::~CQNTitleView() {
  if (m_hWnd) DestroyWindow();
}

int CQNTitleView::OnCreate(LPCREATESTRUCT cs) {
  if (CWnd::OnCreate(cs) == -1) return -1;
  Mgr()->SetTitleView(this);
  ModifyStyle(WS_CAPTION, 0);
  if (!m_logo.m_hWnd) {
    // SS_NOTIFY makes a static control report clicks; STN_CLICKED has the same value as
    // BN_CLICKED, so the ON_BN_CLICKED entries catch them. Without it the press would fall through
    // to the bar and start a drag.
    m_logo.Create(L"", WS_CHILD | WS_VISIBLE | SS_BITMAP | SS_CENTERIMAGE | SS_NOTIFY, CRect(),
                  this, IDC_TITLE_LOGO);
    HANDLE bmp = ::LoadImageW(AfxGetResourceHandle(), MAKEINTRESOURCEW(IDB_TITLE_LOGO),
                              IMAGE_BITMAP, 0, 0, 0);
    if (bmp) m_logo.SetBitmap(HBITMAP(bmp));
  }
  if (!m_caption.m_hWnd) {
    m_caption.Create(L"", WS_CHILD | WS_VISIBLE | SS_NOTIFY, CRect(), this, IDC_TITLE_TEXT);
    m_caption.SetFont(m_font);
    char* topic = COstrel::getRoomTopic();
    wchar_t* wide = AnsiToWide(topic);
    // A failed conversion gives an empty name, leaving only the fixed prefix in the caption.
    SetRoomTopic(wide ? wide : L"");
    delete[] wide;
  }
  if (!m_btnView.m_hWnd)
    m_btnView.Create(AfxRegisterWndClass(0), L"", WS_CHILD | WS_VISIBLE | WS_BORDER, CRect(), this,
                     IDC_TITLE_BTN_VIEW);
  return 0;
}

void CQNTitleView::SetRoomTopic(const CString& topic) {
  CString text;
  text.Format(L"直播间名称：%ls", topic.GetString());
  if (m_caption.m_hWnd) m_caption.SetWindowText(text);
}

// Returns the caption as displayed, with the prefix SetRoomTopic added, not the bare topic.
CString CQNTitleView::GetRoomText() const {
  CString text;
  if (m_caption.m_hWnd) m_caption.GetWindowText(text);
  return text;
}

void CQNTitleView::OnSize(UINT type, int cx, int cy) {
  CWnd::OnSize(type, cx, cy);
  Layout();
  FollowFrameState();
}

void CQNTitleView::FollowFrameState() {
  CMainFrame* frame = Mgr()->GetMainFrame();
  CQNDocContentView* page = Mgr()->GetDocContentView();
  // A minimised frame is not zoomed either, so without the IsIconic test minimising would count as
  // a restore and rescale the page. m_shown holds this off while MainFrameWindowShow moves the
  // frame.
  if (!m_shown || !frame || !frame->m_hWnd || !page || frame->IsIconic()) return;
  const bool maximised = frame->IsZoomed() != FALSE;
  // Lets each change scale the page once, however many resizes report it.
  if (maximised == m_isMaximized) return;
  page->SetLayoutDirty();
  // The two factors are inverses: with a ratio of 0.712, maximising multiplies the zoom by about
  // 1.405 and restoring by 0.712, which brings back the earlier zoom.
  page->ScaleZoomFactor(maximised ? 1.0 / m_zoomRatio : m_zoomRatio);
  // Must be set before SetMaxRestoreLook, which reads it through IsMaximized.
  m_isMaximized = maximised;
  m_btnView.SetMaxRestoreLook();
  // Laid out once every pane has its new size (the title bar hears of it
  // before the page does).
  PostMessage(WM_TITLE_FOLLOW_LAYOUT);
}

LRESULT CQNTitleView::OnFollowLayout(WPARAM, LPARAM) {
  if (CQNDocContentView* page = Mgr()->GetDocContentView()) page->UpdateCanvasLayout();
  return 0;
}

void CQNTitleView::Layout() {
  CRect rc;
  GetClientRect(&rc);
  if (m_logo.m_hWnd)
    m_logo.MoveWindow(CRect(rc.left + 23, rc.top + 18, rc.left + 39, rc.bottom - 16));
  if (m_caption.m_hWnd)
    m_caption.MoveWindow(CRect(rc.left + 47, rc.top + 17, rc.left + 447, rc.bottom - 17));
  if (m_btnView.m_hWnd) m_btnView.MoveWindow(CRect(rc.right - 240, rc.top, rc.right, rc.bottom));
}

void CQNTitleView::OnPaint() { m_look.Paint(this); }

HBRUSH CQNTitleView::OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor) {
  HBRUSH brush = CWnd::OnCtlColor(dc, wnd, ctlColor);
  // Only the caption takes the strip's text colours; other controls keep the base class's brush.
  if (wnd && wnd->m_hWnd == m_caption.m_hWnd) return m_look.ColorText(dc);
  return brush;
}

void CQNTitleView::OnRoomNameClicked() {
  CMainFrame* frame = Mgr()->GetMainFrame();
  CTalvenorApp* app = TheApp();
  // Neither room launch mode nor login kind 2 opens the room dialog from here.
  if (!frame || (app && (app->RoomLaunchMode || app->LoginKind == 2))) return;
  frame->ShowRoomInfoDlg();
}

void CQNTitleView::OnLButtonDown(UINT flags, CPoint point) {
  CWnd::OnLButtonDown(flags, point);
  CMainFrame* frame = Mgr()->GetMainFrame();
  if (m_isMaximized || !frame) return;
  // Capture keeps the moves coming when the pointer outruns the bar.
  SetCapture();
  ClientToScreen(&point);
  CRect win;
  frame->GetWindowRect(&win);
  // The grip point inside the frame, in screen pixels: a press at (500, 170) on a frame at (320,
  // 150) stores (180, 20).
  m_dragOffset = point - win.TopLeft();
  m_dragging = true;
}

void CQNTitleView::OnMouseMove(UINT flags, CPoint point) {
  CWnd::OnMouseMove(flags, point);
  CMainFrame* frame = Mgr()->GetMainFrame();
  if (!(flags & MK_LBUTTON) || ::GetCapture() != m_hWnd || !m_dragging || !frame) return;
  // Screen coordinates are needed because the bar's own coordinates shift as the frame moves. With
  // the offset (180, 20), a pointer at (520, 200) puts the frame at (340, 180).
  ClientToScreen(&point);
  CPoint to = point - m_dragOffset;
  frame->SetWindowPos(nullptr, to.x, to.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  // The floating windows follow the frame.
  if (CQNDocListView* list = Mgr()->GetDocListView()) list->RepositionProgressDlg();
  if (CQNDocContentView* page = Mgr()->GetDocContentView()) page->RepositionSideButtons();
  if (CQNChatView* chat = Mgr()->GetChatView()) chat->MoveNewMessageTip();
  if (CQNStatusBarView* status = Mgr()->GetStatusBarView()) status->MoveTopNotice();
}

void CQNTitleView::OnLButtonUp(UINT flags, CPoint point) {
  CWnd::OnLButtonUp(flags, point);
  if (::GetCapture() == m_hWnd) ReleaseCapture();
  m_dragging = false;
}

void CQNTitleView::OnLButtonDblClk(UINT flags, CPoint point) {
  CWnd::OnLButtonDblClk(flags, point);
  if (m_btnView.m_hWnd) m_btnView.MaxRestore();
}

namespace {
CRect BaseRectIn(const CRect& work) {
  const int x = work.left + (work.Width() - kMainFrameWidth) / 2;
  const int y = (work.Height() - kMainFrameHeight) / 2;
  return CRect(x, y, x + kMainFrameWidth, y + kMainFrameHeight);
}
}  // namespace

CRect CQNTitleView::BaseFrameRect() { return BaseRectIn(PrimaryWorkArea()); }

void CQNTitleView::PlaceAtBaseSize(CWnd* frame, const CRect& work) {
  frame->MoveWindow(BaseRectIn(work), TRUE);
}

void CQNTitleView::MainFrameWindowShow() {
  CMainFrame* frame = Mgr()->GetMainFrame();
  CQNDocContentView* page = Mgr()->GetDocContentView();
  if (!frame || !page) return;
  page->SetLayoutDirty();
  CRect work = PrimaryWorkArea();
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag,
                 "MainFrameWindowShow left = %d, top = %d, right = %d, bottom = %d", work.left,
                 work.top, work.right, work.bottom);
  // Shown again maximised (a room left and another entered): restored first.
  m_shown = false;
  if (frame->IsZoomed()) frame->ShowWindow(SW_RESTORE);
  m_zoomRatio = ZoomRatio(work);
  // m_isMaximized starts true, so the first showing scales the page down to the base size. A later
  // showing from the base size leaves the zoom alone.
  if (m_isMaximized) page->ScaleZoomFactor(m_zoomRatio);
  PlaceAtBaseSize(frame, work);
  frame->CenterWindow();
  m_isMaximized = false;
  m_shown = true;
  m_btnView.SetMaxRestoreLook();
}

bool CQNTitleView::SetMaxRestoreScreen() {
  // While the progress dialog is visible the frame keeps its state, and the request still counts
  // as handled. False means that the frame or the page is null.
  if (CQNDocListView* list = Mgr()->GetDocListView(); list && list->IsProgressDlgVisible())
    return true;
  CMainFrame* frame = Mgr()->GetMainFrame();
  CQNDocContentView* page = Mgr()->GetDocContentView();
  if (!frame || !page) return false;
  // The desktop maximises and restores it (the window manager hears it as
  // the window's state), and the layout follows in FollowFrameState.
  const bool maximise = !frame->IsZoomed();
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "SetMaxRestoreScreen %s",
                 maximise ? "maximise" : "restore");
  // Before any MainFrameWindowShow the ratio is still 1.0 and FollowFrameState would return early,
  // so both are set up here.
  if (!m_shown) {
    m_shown = true;
    m_zoomRatio = ZoomRatio(PrimaryWorkArea());
  }
  frame->ShowWindow(maximise ? SW_MAXIMIZE : SW_RESTORE);
  // Does nothing if a resize during ShowWindow has already brought the page into step.
  FollowFrameState();
  return true;
}
