/*
 * Shows a small popup with a broadcast button and, unless the login kind rules it out, a button
 * for the record view. ShowPopup places it by the navigation bar's rectangle; losing activation or
 * choosing the record view posts WM_CLOSE to it. RunBroadcast is static and needs no popup, so the
 * navigation bar calls it directly. NoPlayback has to give the same answer in creation, layout and
 * placing, or the height and the rows would not match.
 */
#include "QNOtherBtnView.h"

#include "MainFrame.h"
#include "QNActorView.h"
#include "QNChatView.h"
#include "QNNavigationBarView.h"
#include "QNRecordView.h"
#include "QNWndMgr.h"
#include "ShellPopupTemplates.h"
#include "TalvenorApp.h"
#include "TipInfoDlg.h"

namespace {
constexpr COLORREF kBackground = RGB(25, 29, 34);
constexpr COLORREF kFrame = RGB(230, 230, 230);

// False when there is no app object, so the second button is then shown.
bool NoPlayback() { return TheApp() && TheApp()->LoginKind == 2; }

void DressButton(CButtonST& b, int iconIn, int iconOut) {
  b.SetIcon(iconIn, iconOut);
  for (BYTE state : {CButtonST::BTNST_COLOR_BK_IN, CButtonST::BTNST_COLOR_BK_OUT,
                     CButtonST::BTNST_COLOR_BK_FOCUS})
    b.SetColor(state, kBackground);
  b.SetWindowText(L"");
}
}  // namespace

BEGIN_MESSAGE_MAP(CQNOtherBtnView, CDialogEx)
ON_WM_PAINT()
ON_WM_SIZE()
ON_WM_ACTIVATE()
ON_COMMAND(LOWORD(IDC_BROADCAST), OnBroadcast)
ON_COMMAND(LOWORD(IDC_MINE), OnMine)
END_MESSAGE_MAP()

CQNOtherBtnView::CQNOtherBtnView(CWnd* parent) : CDialogEx(IDD, parent) {
  RegisterShellPopupTemplates();
}

// The window goes first, while its buttons and brush still exist.
CQNOtherBtnView::~CQNOtherBtnView() {
  if (m_hWnd) DestroyWindow();
  m_bkBrush.DeleteObject();
}

BOOL CQNOtherBtnView::OnInitDialog() {
  CDialogEx::OnInitDialog();
  // A tool window gets no taskbar button.
  ModifyStyleEx(WS_EX_APPWINDOW, WS_EX_TOOLWINDOW);
  m_bkBrush.CreateSolidBrush(kBackground);
  const DWORD style = WS_CHILD | WS_VISIBLE;
  if (!m_btnBroadcast.m_hWnd) {
    m_btnBroadcast.Create(L"广播", style, CRect(0, 0, 0, 0), this, IDC_BROADCAST);
    DressButton(m_btnBroadcast, 460, 461);
  }
  if (!m_btnMine.m_hWnd) {
    m_btnMine.Create(L"我的", style, CRect(0, 0, 0, 0), this, IDC_MINE);
    DressButton(m_btnMine, 604, 603);
  }
  if (NoPlayback()) m_btnMine.ShowWindow(SW_HIDE);
  return TRUE;
}

void CQNOtherBtnView::OnPaint() {
  CPaintDC dc(this);
  CRect client;
  GetClientRect(&client);
  dc.FillSolidRect(&client, kBackground);
  // The frame line over the default (white) brush, as the popup was always
  // drawn: the buttons cover the inside.
  CPen pen(PS_SOLID, 1, kFrame);
  CPen* old = dc.SelectObject(&pen);
  dc.Rectangle(&client);
  // A pen must not be deleted while a device context holds it, and this one is destroyed before
  // dc.
  dc.SelectObject(old);
}

void CQNOtherBtnView::OnSize(UINT type, int cx, int cy) {
  CDialogEx::OnSize(type, cx, cy);
  if (m_btnBroadcast.m_hWnd) m_btnBroadcast.MoveWindow(0, 0, cx, kRowHeight);
  if (m_btnMine.m_hWnd && !NoPlayback()) m_btnMine.MoveWindow(0, kRowHeight, cx, kRowHeight);
}

// The close is posted, not sent, so the activation change finishes before the popup goes.
void CQNOtherBtnView::OnActivate(UINT state, CWnd* other, BOOL minimized) {
  CDialogEx::OnActivate(state, other, minimized);
  if (state == WA_INACTIVE) PostMessage(WM_CLOSE);
}

// Aligns the popup's right edge with the bar's, 3 pixels below it: a bar ending at right 800,
// bottom 100 puts it at 725, 103. The height is 128 for two rows or 64 for one.
void CQNOtherBtnView::ShowPopup() {
  CRect bar(0, 0, 0, 0);
  if (CQNNavigationBarView* nav = CQNWndMgr::GetInstance()->GetNavigationBarView())
    nav->GetWindowRect(&bar);
  const int height = NoPlayback() ? kRowHeight : 2 * kRowHeight;
  MoveWindow(bar.right - kWidth, bar.bottom + 3, kWidth, height, TRUE);
  // OnMine leaves its button pushed when the popup closes, so the next showing has to release it.
  if (m_btnMine.m_hWnd && (m_btnMine.GetState() & BST_PUSHED)) {
    m_btnMine.SetState(FALSE);
    m_btnMine.Invalidate();
  }
  EnableWindow(TRUE);
  SetActiveWindow();
  ShowWindow(SW_SHOW);
}

void CQNOtherBtnView::RunBroadcast() {
  CMainFrame* frame = CQNWndMgr::GetInstance()->GetMainFrame();
  if (!frame) return;
  // Room-launch mode may send before the live: the frame's check says so.
  if (frame->CheckWebCastNotStarted()) return;
  CString text;
  {
    // The inner scope destroys the box before anything is sent; the text is copied out first.
    CTipInfoDlg box(frame);
    box.InitDlgInfo(L"", L"系统广播", 3);
    if (box.DoModal() != IDOK) return;
    text = box.GetInputText();
  }
  // A text of blanks alone counts as empty and sends nothing.
  text.Trim();
  if (text.IsEmpty()) return;
  if (CQNChatView* chat = CQNWndMgr::GetInstance()->GetChatView()) {
    std::wstring notice(text.GetString());
    // The presenter's own chat shows the notice directly, and the same text then goes out as
    // "notice". Without a chat view neither happens.
    chat->ShowOwnMessage(7, notice);
    chat->PostSendText(notice, "notice");
  }
}

void CQNOtherBtnView::OnBroadcast() { RunBroadcast(); }

// Puts the record view in place of chat and actors and releases the navigation tabs, as none of
// them stands for it. The list is requested once the view is shown, and the posted close lets this
// handler finish first.
void CQNOtherBtnView::OnMine() {
  CQNWndMgr* mgr = CQNWndMgr::GetInstance();
  if (CQNRecordView* record = mgr->GetRecordView()) record->ShowWindow(SW_SHOW);
  if (CQNChatView* chat = mgr->GetChatView()) chat->HideChatView();
  if (CQNActorView* actors = mgr->GetActorView()) actors->ShowWindow(SW_HIDE);
  if (CQNNavigationBarView* nav = mgr->GetNavigationBarView()) nav->ResetTabButtons();
  m_btnMine.SetState(TRUE);
  if (CQNRecordView* record = mgr->GetRecordView()) record->RequestPlayBackList();
  PostMessage(WM_CLOSE);
}
