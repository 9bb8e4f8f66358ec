/*
 * Lets a presenter enter a room title and introduction, then start a broadcast or save the edited
 * texts. A start click checks the input, stores it in LoginParams, turns on the busy state and
 * calls RunStartMode, which looks at m_isModify first and m_stopVideoFlag second. SendRoomUpdate
 * and StartLive read LoginParams, not the edits, so the texts must be stored before either runs.
 * Closing only hides the window, so flags and control states carry over to the next showing.
 */
#include "CreateWebCastDlg.h"

#include "LoginLink.h"
#include "MainFrame.h"
#include "Ostrel.h"
#include "QNTitleView.h"
#include "QNVideoView.h"
#include "QNWndMgr.h"
#include "TalvenorApp.h"
#include "TipInfoDlg.h"
#include "ToolsFunction.h"
#include "WndMessages.h"

namespace {

constexpr char kTag[] = "CCreateWebCastDlg";
constexpr UINT IDB_CREATE_START = 599;
constexpr UINT IDB_CREATE_SAVE = 620;
constexpr UINT IDI_APP = 128;
constexpr int kWidth = 470;
constexpr int kHeight = 284;
constexpr int kIntroLimit = 255;
constexpr int kTitleLimit = 20;
constexpr UINT_PTR kBusyTimer = 1;
// The answer to the new live room of mode 3: wParam 1 when one was got.
constexpr UINT kNewRoomResultMessage = WM_APP + 320;
constexpr COLORREF kBack = RGB(54, 59, 65);
const Gdiplus::Color kOutline(255, 65, 70, 80);
const Gdiplus::Color kEditFrame(255, 86, 90, 95);

CMainFrame* MainFrame() { return CQNWndMgr::GetInstance()->GetMainFrame(); }

// An ANSI copy of `text` for the service core, freed with the object.
struct AnsiText {
  explicit AnsiText(const std::wstring& text) : p(CStringToAnsi(text.c_str(), 10240)) {}
  ~AnsiText() { delete[] p; }
  AnsiText(const AnsiText&) = delete;
  AnsiText& operator=(const AnsiText&) = delete;
  char* p;
};

}  // namespace

void CreateTitleView::SetTitle(CString title, CCreateWebCastDlg* owner) {
  // Owner kind 1: the close button cancels the owner, which closes it.
  CTipTitleView::SetTitle(title, owner, 1);
}

BEGIN_MESSAGE_MAP(CCreateWebCastDlg, CDialogEx)
ON_WM_PAINT()
ON_WM_CTLCOLOR()
ON_WM_LBUTTONDOWN()
ON_WM_TIMER()
ON_BN_CLICKED(IDC_CREATE_START, OnBnClickedStart)
// Command ids travel in 16 bits.
ON_EN_CHANGE(IDC_CREATE_INTRO_EDIT & 0xFFFF, OnIntroduceChange)
ON_MESSAGE(WM_CREATE_BUSY_TICK, OnCreateBusyTick)
ON_MESSAGE(kNewRoomResultMessage, OnNewRoomResult)
END_MESSAGE_MAP()

CCreateWebCastDlg::CCreateWebCastDlg(CWnd* parent)
    : CDialogEx((RegisterCreateWebCastTemplate(), IDD), parent),
      m_stopVideoFlag(StartMode::NoLiveRunning),
      m_isModify(false),
      m_busyText(L"直播开始中"),
      m_hIcon(nullptr),
      m_busyRunning(false),
      m_busyStep(0) {
  m_font.CreateFont(20, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                    CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FF_SWISS, L"微软雅黑");
  m_brushBack.CreateSolidBrush(kBack);
  m_hIcon = ::LoadIconW(AfxGetResourceHandle(), MAKEINTRESOURCEW(IDI_APP));
}

CCreateWebCastDlg::~CCreateWebCastDlg() {
  m_busyRunning = false;
  // The frame is told to forget this popup before the object dies. The window is then destroyed in
  // the body, while the member controls and font still exist.
  if (CMainFrame* frame = MainFrame()) frame->ClearPopupDialog(this);
  if (m_hWnd) DestroyWindow();
}

BOOL CCreateWebCastDlg::OnInitDialog() {
  CDialogEx::OnInitDialog();
  ModifyStyleEx(WS_EX_APPWINDOW, WS_EX_TOOLWINDOW);
  if (m_hIcon) {
    SetIcon(m_hIcon, TRUE);
    SetIcon(m_hIcon, FALSE);
  }
  Place();
  m_titleLabel.SubclassDlgItem(IDC_CREATE_TITLE_LABEL, this);
  m_titleEdit.SubclassDlgItem(IDC_CREATE_TITLE_EDIT, this);
  m_introLabel.SubclassDlgItem(IDC_CREATE_INTRO_LABEL, this);
  m_introEdit.SubclassDlgItem(IDC_CREATE_INTRO_EDIT, this);
  m_startButton.SubclassDlgItem(IDC_CREATE_START, this);
  m_counter.SubclassDlgItem(IDC_CREATE_COUNTER, this);
  m_busyLabel.SubclassDlgItem(IDC_CREATE_BUSY_TEXT, this);
  m_startButton.SetBitmaps(IDB_CREATE_START);

  CRect client;
  GetClientRect(&client);
  m_titleView.Create(AfxRegisterWndClass(0), L"", WS_CHILD | WS_VISIBLE | WS_BORDER,
                     CRect(0, 0, client.Width(), 31), this, IDC_CREATE_CAPTION);
  m_titleView.SetTitle(L"创建直播间", this);

  // The labels take the width their five characters need at 20 pixels,
  // ending where the edits begin, level with the edits' text.
  m_titleLabel.MoveWindow(22, 56, 100, 24);
  m_titleLabel.SetFont(m_font);
  m_titleEdit.MoveWindow(126, 51, 296, 32);
  m_titleEdit.LimitText(kTitleLimit);
  m_titleEdit.SetCueBanner(L"最多可输入20字");
  m_titleEdit.SetFont(m_font);

  m_introLabel.MoveWindow(22, 108, 100, 24);
  m_introLabel.SetFont(m_font);
  m_introEdit.MoveWindow(126, 108, 296, 100);
  CHARFORMAT cf{};
  cf.cbSize = sizeof cf;
  cf.dwMask = CFM_FACE | CFM_SIZE | CFM_COLOR;
  // The height is in twips, twenty to a point, so 200 gives 10-point text.
  cf.yHeight = 200;
  cf.crTextColor = RGB(255, 255, 255);
  wcscpy(cf.szFaceName, L"微软雅黑");
  m_introEdit.SetDefaultCharFormat(cf);
  m_introEdit.LimitText(kIntroLimit);
  m_introEdit.SetParaFormat(20);
  m_introEdit.SetBackgroundColor(FALSE, kBack);
  // A rich edit sends EN_CHANGE only when its event mask holds ENM_CHANGE; without it
  // OnIntroduceChange would not run and the counter would stand still.
  m_introEdit.SetEventMask(m_introEdit.GetEventMask() | ENM_CHANGE);

  m_counter.MoveWindow(362, 212, 60, 20);
  m_counter.SetWindowText(L"0/255");
  m_counter.SetFont(m_font);
  // An x of 180 centres the 110-pixel button in 470 (180 + 110 + 180). The busy label shares its
  // row, and one of the two is hidden while the other shows.
  m_startButton.MoveWindow(180, client.bottom - 52, 110, 32);
  m_busyLabel.MoveWindow(200, client.bottom - 52, 110, 32);
  m_busyLabel.SetFont(m_font);
  m_busyLabel.ShowWindow(SW_HIDE);

  CRect win;
  GetWindowRect(&win);
  // After a successful call the system owns the region, so it must not be deleted here.
  SetWindowRgn(CreateRoundRectRgn(0, 0, win.Width(), win.Height(), 4, 4), TRUE);
  m_titleEdit.SetFocus();
  return FALSE;  // the focus is given
}

void CCreateWebCastDlg::Place() {
  // Centres the box on the reference rectangle: for 0,0 to 1920,1080 the left is 960 - 235 = 725
  // and the top 540 - 142 = 398.
  CRect ref = tipbox::ReferenceRect(false);
  MoveWindow(ref.left + ref.Width() / 2 - kWidth / 2, ref.top + ref.Height() / 2 - kHeight / 2,
             kWidth, kHeight);
}

BOOL CCreateWebCastDlg::PreTranslateMessage(MSG* msg) {
  // Enter is the start button's, as a dialog's default button (the
  // introduction keeps its own Enter); not while the start is under way.
  if (msg->message == WM_KEYDOWN && msg->wParam == VK_RETURN &&
      msg->hwnd != m_introEdit.m_hWnd && !::IsChild(m_introEdit.m_hWnd, msg->hwnd) &&
      m_startButton.IsWindowVisible() && m_startButton.IsWindowEnabled()) {
    OnBnClickedStart();
    return TRUE;
  }
  if (ConsumeBoxKeys(msg)) return TRUE;
  return CDialogEx::PreTranslateMessage(msg);
}

void CCreateWebCastDlg::SetRoomTexts(const CString& title, const CString& introduction) {
  if (m_titleEdit.m_hWnd) m_titleEdit.SetWindowText(title);
  if (m_introEdit.m_hWnd) m_introEdit.SetWindowText(introduction);
}

// The texts are reloaded from LoginParams, so edits closed without a start click are lost.
void CCreateWebCastDlg::ShowForCreate() {
  Place();
  m_titleEdit.SetReadOnly(FALSE);
  m_introEdit.SetReadOnly(FALSE);
  m_startButton.SetBitmaps(IDB_CREATE_START);
  m_startButton.ShowWindow(SW_SHOW);
  m_titleView.SetTitle(L"创建直播间", this);
  CTalvenorApp* app = TheApp();
  if (app) SetRoomTexts(app->LoginParams.title.c_str(), app->LoginParams.introduce.c_str());
  EnableWindow(TRUE);
  // While shown, the dialog is the frame's open popup.
  if (CMainFrame* frame = MainFrame()) frame->SetPopupDialog(this);
  SetActiveWindow();
  ShowWindow(SW_SHOW);
  // The title takes the keys, as a form's first field.
  GotoDlgCtrl(&m_titleEdit);
}

// Switches the dialog to editing but does not show the window. A later ShowForCreate would put the
// start picture and caption back.
void CCreateWebCastDlg::ShowRoomInfo() {
  m_startButton.SetBitmaps(IDB_CREATE_SAVE);
  CTalvenorApp* app = TheApp();
  if (app) SetRoomTexts(app->LoginParams.title.c_str(), app->LoginParams.introduce.c_str());
  m_titleView.SetTitle(L"直播间信息", this);
  m_isModify = true;
}

void CCreateWebCastDlg::FocusTitle() {
  m_titleEdit.SetFocus();
  Invalidate();
}

// Leaves the busy flag alone, so closing the dialog does not cancel a start under way.
void CCreateWebCastDlg::CloseCreate() {
  if (CMainFrame* frame = MainFrame()) {
    // Enabled before the dialog hides: Windows hands activation on at that moment and passes over
    // a disabled window.
    frame->EnableWindow(TRUE);
    frame->ClearPopupDialog(this);
  }
  ShowWindow(SW_HIDE);
}

void CCreateWebCastDlg::StopCreateBusy() {
  // The tick stops itself on the GUI thread; workers only lower the flag.
  m_busyRunning = false;
}

void CCreateWebCastDlg::ShowStartButton() {
  m_busyLabel.ShowWindow(SW_HIDE);
  m_startButton.ShowWindow(SW_SHOW);
  Invalidate();
}

// Neither enables the frame nor clears its popup; RunStartMode calls CloseCreate afterwards for
// that.
void CCreateWebCastDlg::FinishCreate() {
  StopCreateBusy();
  ShowStartButton();
  ShowWindow(SW_HIDE);
}

void CCreateWebCastDlg::ResetCreateBusy() {
  StopCreateBusy();
  ShowStartButton();
}

CString CCreateWebCastDlg::GetBusyShown() const {
  CString text;
  if (m_busyLabel.m_hWnd) m_busyLabel.GetWindowText(text);
  return text;
}

// Each failed check returns before anything is stored or the busy state begins, so the presenter
// can correct the input and click again.
void CCreateWebCastDlg::OnBnClickedStart() {
  if (!loginlink::Exists()) return;
  UpdateData(TRUE);
  if (!loginlink::Certified()) {
    ShowTipPrompt(this, L"您没有实名认证，无法开播！");
    ZephalDebugLog(ZEPHAL_LOG_ERROR, kTag, "certify is false");
    return;
  }
  CString title, introduction;
  m_titleEdit.GetWindowText(title);
  introduction = m_introEdit.GetAllText();
  if (title.IsEmpty()) {
    ShowTipPrompt(this, L"直播标题不能为空！");
    ZephalDebugLog(ZEPHAL_LOG_ERROR, kTag, "strTitle is empty");
    return;
  }
  if (introduction.IsEmpty()) {
    ShowTipPrompt(this, L"直播介绍不能为空！");
    ZephalDebugLog(ZEPHAL_LOG_ERROR, kTag, "strTitleContent is empty");
    return;
  }
  // The busy state must come before RunStartMode, which may end it again before returning. Hiding
  // the button also blocks a second start by Enter, since PreTranslateMessage tests its
  // visibility.
  m_startButton.ShowWindow(SW_HIDE);
  m_busyLabel.ShowWindow(SW_SHOW);
  if (CTalvenorApp* app = TheApp()) {
    app->LoginParams.title = title.GetString();
    app->LoginParams.introduce = introduction.GetString();
  }
  m_busyStep = 0;
  m_busyRunning = true;
  SetTimer(kBusyTimer, 500, nullptr);
  RunStartMode();
}

void CCreateWebCastDlg::OnTimer(UINT_PTR id) {
  if (id != kBusyTimer) return CDialogEx::OnTimer(id);
  // The timer is removed at the first tick after the flag drops. A new start before then sets the
  // same timer id again, so there is still just one timer.
  if (!m_busyRunning) {
    KillTimer(kBusyTimer);
    return;
  }
  SendMessage(WM_CREATE_BUSY_TICK);
}

// Steps 0 to 3 give the bare text, then one, two and three dots. Step 3 sets the counter to 0 and
// the increment makes it 1, so the bare text appears once per start and the dots then repeat.
LRESULT CCreateWebCastDlg::OnCreateBusyTick(WPARAM, LPARAM) {
  CString text = m_busyText;
  if (m_busyStep == 1) text += L".  ";
  if (m_busyStep == 2) text += L".. ";
  if (m_busyStep == 3) {
    text += L"...";
    m_busyStep = 0;
  }
  ++m_busyStep;
  m_busyLabel.SetWindowText(text);
  return 0;
}

void CCreateWebCastDlg::StartLive() {
  if (!CQNWndMgr::GetInstance()->GetMainFrame()) return;
  CQNWndMgr::ReaderScope scope;
  CTalvenorApp* app = TheApp();
  if (CQNTitleView* title = CQNWndMgr::GetInstance()->GetTitleView(); title && app)
    title->SetRoomTopic(app->LoginParams.title.c_str());
  if (CQNVideoView* video = CQNWndMgr::GetInstance()->GetVideoView()) video->StartWebCast();
}

void CCreateWebCastDlg::RunStartMode() {
  if (!loginlink::Exists()) return;
  m_busyText = L"直播开始中";
  // Editing wins over the start mode. The flag is cleared first, so it serves one click; the next
  // follows m_stopVideoFlag unless ShowRoomInfo raises it again.
  if (m_isModify) {
    m_isModify = false;
    m_busyText = L"修改中";
    SendRoomUpdate(true);
    FinishCreate();
    CloseCreate();
    return;
  }
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "CreateLiveRoomThread m_stopVideoFlag = %d",
                 int(m_stopVideoFlag));
  switch (m_stopVideoFlag) {
    // This case returns with the busy state still on; it lasts until FinishCreate or
    // ResetCreateBusy is called.
    case StartMode::NoLiveRunning:
      SendRoomUpdate(false);
      if (CMainFrame* frame = MainFrame()) frame->PostMessage(WM_UPDATE_ROOM_TOPIC);
      StartLive();
      break;
    // Declining ends the busy state and keeps the mode, so the next click asks again. Accepting
    // updates the room and then stops the old live; no new broadcast starts here.
    case StartMode::EndRunningLive: {
      CTipInfoDlg box(this);
      box.InitDlgInfo(L"您即将结束上次直播，请确认是否允许回看？", L"提示", 5);
      if (box.DoModal() != IDOK) {
        ResetCreateBusy();
        return;
      }
      bool allowReplay = box.GetReplayChoice();
      SendRoomUpdate(false);
      COstrel::stopWebCast(1, allowReplay);
      break;
    }
    case StartMode::NewRoomFetched:
      SendRoomUpdate(false);
      StartLive();
      FinishCreate();
      CloseCreate();
      break;
    case StartMode::NewRoomFailed:
      // Raised before the request, so an answer cannot be overtaken by a late raise;
      // OnNewRoomResult lowers it.
      m_newRoomPending = true;
      loginlink::RequestLiveRoom(true, m_hWnd, kNewRoomResultMessage);
      break;
    default:
      break;
  }
}

LRESULT CCreateWebCastDlg::OnNewRoomResult(WPARAM ok, LPARAM) {
  m_newRoomPending = false;
  TakeNewRoom(ok != 0);
  return 0;
}

// Success leaves the dialog busy while the new session starts; the login dialog's TakeInitOutcome
// calls ResetCreateBusy if that fails.
void CCreateWebCastDlg::TakeNewRoom(bool ok) {
  if (ok) {
    COstrel::ResetLongPushState();
    loginlink::StartBaseInit();
    return;
  }
  if (CQNVideoView* video = CQNWndMgr::GetInstance()->GetVideoView()) video->SetNewRoomFlag(true);
  ResetCreateBusy();
  // Set before the prompt, so the next start click requests a room again.
  m_stopVideoFlag = StartMode::NewRoomFailed;
  ShowTipPrompt(this, L"创建直播间失败！");
}

void CCreateWebCastDlg::SendRoomUpdate(bool modify) {
  if (!loginlink::Exists()) return;
  CTalvenorApp* app = TheApp();
  if (!app) return;
  // These copies live to the end of the function, so their raw pointers stay valid through either
  // call below.
  AnsiText title(app->LoginParams.title), introduction(app->LoginParams.introduce);
  AnsiText uid(loginlink::Uid()), liveId(loginlink::LiveId());
  char* subRoomId = COstrel::getUserRoomID();
  // An edit sends just the texts and the live id; a start also passes uid, roomId and subRoomId.
  // The title bar takes the stored title in both cases.
  if (modify)
    COstrel::updateLiveRoom(title.p, introduction.p, liveId.p);
  else
    COstrel::updateLiveRoom(title.p, introduction.p, uid.p, app->LoginParams.roomId, liveId.p,
                            subRoomId);
  CQNWndMgr::ReaderScope scope;
  if (CQNTitleView* view = CQNWndMgr::GetInstance()->GetTitleView())
    view->SetRoomTopic(app->LoginParams.title.c_str());
}

void CCreateWebCastDlg::OnIntroduceChange() {
  CString text;
  // The 255 is written out here and in OnInitDialog, so both texts must follow a change of
  // kIntroLimit. Twelve characters show as 12/255.
  text.Format(L"%d/255", m_introEdit.GetWindowTextLength());
  m_counter.SetWindowText(text);
}

void CCreateWebCastDlg::OnLButtonDown(UINT flags, CPoint point) {
  CDialogEx::OnLButtonDown(flags, point);
  // A press on the bare dialog is passed on as one on the caption, so the system drags the window.
  PostMessage(WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(point.x, point.y));
}

void CCreateWebCastDlg::OnPaint() {
  CPaintDC dc(this);
  CRect rc;
  GetClientRect(&rc);
  dc.FillSolidRect(&rc, kBack);
  HDC h = dc.GetSafeHdc();
  DrawRoundRectangle(h, rc.left, rc.top, rc.Width() - 2, rc.Height() - 2, 4, 4, kOutline, 1.0f);
  for (CWnd* edit : {static_cast<CWnd*>(&m_titleEdit), static_cast<CWnd*>(&m_introEdit)}) {
    if (!edit->m_hWnd) continue;
    CRect r;
    edit->GetWindowRect(&r);
    ScreenToClient(&r);
    // The frame lies on the dialog, one pixel outside the control: the title edit at 126,51 sized
    // 296 by 32 gets one at 125,50 sized 297 by 33.
    DrawRoundRectangle(h, r.left - 1, r.top - 1, r.Width() + 1, r.Height() + 1, 4, 4, kEditFrame,
                       1.0f);
  }
}

// Colours go by control id, so the title edit keeps them when read-only, though it then reports as
// a static. The introduction is not listed because a rich edit sends no WM_CTLCOLOR message;
// OnInitDialog sets its colours.
HBRUSH CCreateWebCastDlg::OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor) {
  HBRUSH brush = CDialogEx::OnCtlColor(dc, wnd, ctlColor);
  if (!wnd) return brush;
  switch (wnd->GetDlgCtrlID()) {
    case IDC_CREATE_TITLE_LABEL:
    case IDC_CREATE_TITLE_EDIT:
    case IDC_CREATE_INTRO_LABEL:
    case IDC_CREATE_BUSY_TEXT:
      dc->SetTextColor(RGB(255, 255, 255));
      break;
    case IDC_CREATE_COUNTER:
      dc->SetTextColor(RGB(204, 204, 204));
      break;
    default:
      return brush;
  }
  dc->SetBkColor(kBack);
  dc->SetBkMode(TRANSPARENT);
  return m_brushBack;
}
