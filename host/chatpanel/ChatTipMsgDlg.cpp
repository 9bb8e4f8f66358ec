/*
 * Shows a small translucent popup whose label, when clicked, scrolls the chat view to its bottom
 * and hides the popup. The constructor registers the dialog template under its id, ahead of the
 * window's creation. OnInitDialog then sets up the styles, size, label and rounded outline, and
 * the paint and colour handlers share one background colour.
 */
#include "ChatTipMsgDlg.h"

#include "QNChatView.h"
#include "QNWndMgr.h"
#include "UiFont.h"
#include "winui/resources.h"

namespace {
const COLORREF kBackground = RGB(0xC0, 0xC0, 0xC0);
const COLORREF kText = RGB(0xFF, 0x00, 0x00);
constexpr int kWidth = 100, kHeight = 25;
}  // namespace

BEGIN_MESSAGE_MAP(CChatTipMsgDlg, CDialog)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_CTLCOLOR()
ON_WM_SETCURSOR()
ON_MESSAGE(WM_MOUSEACTIVATE, OnMouseActivate)
ON_STN_CLICKED(IDC_CHAT_TIP_TEXT & 0xFFFF, OnTipTextClicked)
END_MESSAGE_MAP()

CChatTipMsgDlg::CChatTipMsgDlg(CWnd* parent) : CDialog(IDD_CHAT_TIP_MSG_DLG, parent) {
  RegisterTemplate();
}

CChatTipMsgDlg::~CChatTipMsgDlg() {
  // Done here while the label, font and brush members still exist; they are destroyed after this
  // body.
  if (m_hWnd) DestroyWindow();
}

void CChatTipMsgDlg::RegisterTemplate() {
  if (winui::FindDialogTemplate(IDD_CHAT_TIP_MSG_DLG)) return;
  winui::DialogTemplate t;
  t.id = IDD_CHAT_TIP_MSG_DLG;
  t.caption = L"";
  t.style = WS_POPUP;
  t.cx = kWidth;
  t.cy = kHeight;
  winui::RegisterDialogTemplate(t);
}

BOOL CChatTipMsgDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  // The layered style must be set before the alpha call below, where 200 of 255 leaves the popup
  // slightly see-through.
  ModifyStyleEx(WS_EX_APPWINDOW, WS_EX_TOOLWINDOW | WS_EX_LAYERED);
  ::SetLayeredWindowAttributes(m_hWnd, 0, 200, LWA_ALPHA);
  CreateUiFont(m_font, 20);
  m_brush.CreateSolidBrush(kBackground);
  // The view places it; its size is fixed here, before its text and region.
  SetWindowPos(nullptr, 0, 0, kWidth, kHeight, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  CRect rc;
  GetClientRect(&rc);
  m_text.Create(L"底部有新消息", WS_CHILD | WS_VISIBLE | SS_CENTER | SS_CENTERIMAGE | SS_NOTIFY, rc,
                this, IDC_CHAT_TIP_TEXT);
  m_text.SetFont(m_font);
  // The region leaves out its right and bottom edges, hence the + 1; once set, it belongs to the
  // system.
  SetWindowRgn(::CreateRoundRectRgn(0, 0, rc.Width() + 1, rc.Height() + 1, 5, 5), TRUE);
  return TRUE;
}

void CChatTipMsgDlg::OnPaint() {
  CPaintDC dc(this);
  CRect rc;
  GetClientRect(&rc);
  dc.FillSolidRect(&rc, kBackground);
}

HBRUSH CChatTipMsgDlg::OnCtlColor(CDC* dc, CWnd*, UINT) {
  dc->SetTextColor(kText);
  dc->SetBkColor(kBackground);
  return static_cast<HBRUSH>(m_brush.GetSafeHandle());
}

BOOL CChatTipMsgDlg::OnSetCursor(CWnd*, UINT, UINT) {
  ::SetCursor(::LoadCursorW(nullptr, IDC_HAND));
  // TRUE ends the cursor handling, so the default arrow does not replace the hand.
  return TRUE;
}

void CChatTipMsgDlg::OnTipTextClicked() {
  if (CQNChatView* view = CQNWndMgr::GetInstance()->GetChatView())
    view->GetRichEidtMgr()->ScrollToBottom();
  ShowWindow(SW_HIDE);
}
