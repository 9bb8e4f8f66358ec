/*
 * Runs the message box and holds the steps it shares with the broadcast prompt. The caller sets
 * texts, type and number first, then calls DoModal; OnInitDialog builds the layout for the type
 * once, so later changes to these do not reach the open box. On OK the controls' contents are
 * copied into members, because the windows are gone when DoModal returns and the getters are read.
 * The result tells how the box ended: 0 for OK, 1 for the cancel button, 2 for the caption's close
 * button, -1 for no answer yet.
 */
#include "TipInfoDlg.h"

#include <algorithm>

#include "RoundShapes.h"
#include "UiFont.h"
#include "UiHost.h"

namespace {

constexpr UINT IDB_TIP_OK = 491;
constexpr UINT IDB_TIP_CANCEL = 492;
constexpr UINT IDB_TIP_PUBLISH = 503;
constexpr UINT IDB_TIP_PUSH_AGAIN = 638;
constexpr UINT IDB_TIP_END_LIVE = 639;
constexpr int kTipTitleHeight = 26;
constexpr int kMaxInputLength = 255;
constexpr int kNumberFieldLeft = 180;
const Gdiplus::Color kBoxOutline(255, 65, 70, 80);
const Gdiplus::Color kInputFrame(255, 86, 90, 95);

}  // namespace

// Both boxes ask this from PreTranslateMessage, so a swallowed key is neither translated nor
// dispatched and the dialog's default handling of Enter and Escape does not run. A null message
// gives FALSE.
BOOL ConsumeBoxKeys(const MSG* msg) {
  return msg && msg->message == WM_KEYDOWN &&
         (msg->wParam == VK_RETURN || msg->wParam == VK_ESCAPE);
}

namespace tipbox {

CRect ReferenceRect(bool mainWindowFallback) {
  CRect ref;
  if (CWnd* frame = UiMainWindow(); frame && frame->m_hWnd) {
    frame->GetWindowRect(&ref);
    return ref;
  }
  if (CWnd* main = mainWindowFallback ? AfxGetMainWnd() : nullptr; main && main->m_hWnd) {
    main->GetWindowRect(&ref);
    return ref;
  }
  // Neither window: the middle of the primary monitor's work area, so the
  // box and its buttons stay on the screen.
  MONITORINFO info{};
  // GetMonitorInfoW fails unless the size is filled in first.
  info.cbSize = sizeof info;
  if (GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &info))
    ref = info.rcWork;
  return ref;
}

void PlaceBox(CWnd* box, const CRect& ref) {
  box->ModifyStyleEx(WS_EX_APPWINDOW, WS_EX_TOOLWINDOW);
  // The middle of the box goes on the middle of `ref`: with a rectangle at (100, 50) of 1000 x
  // 800, the left is 100 + 500 - 157 = 443 and the top 50 + 400 - 78 = 372.
  box->MoveWindow(ref.left + ref.Width() / 2 - kTipBoxWidth / 2,
                  ref.top + ref.Height() / 2 - kTipBoxHeight / 2, kTipBoxWidth, kTipBoxHeight);
}

void RoundBox(CWnd* box) {
  CRect rc;
  box->GetWindowRect(&rc);
  // The window owns the region once it is set, so it is not deleted here. It does not follow a
  // later resize, so the box must have its final size.
  box->SetWindowRgn(CreateRoundRectRgn(0, 0, rc.Width(), rc.Height(), 4, 4), TRUE);
}

// Does nothing when the program has no main window. Each box registers at the end of OnInitDialog
// and withdraws in OnDestroy.
void RegisterPopup(CDialog* box) {
  if (IUiMainWindow* main = GetUiMainWindow()) main->SetPopupDialog(box);
}

void WithdrawPopup(CDialog* box) {
  if (IUiMainWindow* main = GetUiMainWindow()) main->ClearPopupDialog(box);
}

void PaintBox(CDC* dc, const CRect& client) {
  dc->FillSolidRect(&client, kTipBoxColor);
  // Drawn after the fill, which would cover it. In a client area of 314 x 156 the outline is 312 x
  // 154, so its line stays inside the box.
  DrawRoundRectangle(dc->GetSafeHdc(), client.left, client.top, client.Width() - 2,
                     client.Height() - 2, 4, 4, kBoxOutline, 1.0f);
}

}  // namespace tipbox

BEGIN_MESSAGE_MAP(CTipInfoDlg, CDialogEx)
ON_WM_PAINT()
ON_WM_CTLCOLOR()
ON_WM_DESTROY()
ON_BN_CLICKED(IDC_TIP_CANCEL, OnCancelButton)
ON_BN_CLICKED(IDC_TIP_OK, OnOK)
END_MESSAGE_MAP()

CTipInfoDlg::CTipInfoDlg(CWnd* parent)
    : CDialogEx((RegisterTipDialogTemplates(), IDD_TIPINFO_DLG), parent),
      m_nType(0),
      m_bNumberOnly(false),
      m_nNumber(0),
      m_bEndLive(false),
      m_bReplayAllowed(true),
      m_nResult(-1) {
  CreateUiFont(m_font, 20);
}

CTipInfoDlg::~CTipInfoDlg() { m_brushBack.DeleteObject(); }

// Call before DoModal. Only the result is reset: the number, the digits-only flag and the last
// input keep their values if the same box is run again.
void CTipInfoDlg::InitDlgInfo(CString text, CString caption, int type) {
  m_strText = text;
  m_strCaption = caption;
  m_nType = type;
  m_nResult = -1;
  UiLog(UiLogLevel::Debug, "CTipInfoDlg", "InitDlgInfo type = %d", type);
  // A minimised frame comes back so the box has something to sit on; a
  // hidden one (shutting down, forced out) stays hidden.
  if (CWnd* frame = UiMainWindow(); frame && frame->m_hWnd && frame->IsIconic())
    frame->ShowWindow(SW_RESTORE);
}

// Read when the number field is created, so it has to be set before DoModal.
void CTipInfoDlg::SetNumberOnly() { m_bNumberOnly = true; }

void CTipInfoDlg::SetNumber(int number) { m_nNumber = number; }

void CTipInfoDlg::DoDataExchange(CDataExchange* dx) {
  CDialogEx::DoDataExchange(dx);
  DDX_Control(dx, IDC_TIP_OK, m_btnOK);
  DDX_Control(dx, IDC_TIP_CANCEL, m_btnCancel);
  DDX_Control(dx, IDC_TIP_END_LIVE, m_checkEndLive);
  DDX_Control(dx, IDC_TIP_REPLAY_ALLOW, m_radioReplayAllow);
  DDX_Control(dx, IDC_TIP_REPLAY_DENY, m_radioReplayDeny);
}

BOOL CTipInfoDlg::OnInitDialog() {
  // The base call runs DoDataExchange, which binds the member controls to their windows; nothing
  // below could use them earlier.
  CDialogEx::OnInitDialog();
  m_brushBack.CreateSolidBrush(kTipBoxColor);
  for (int id :
       {IDC_TIP_TEXT, IDC_TIP_UNIT, IDC_TIP_END_LIVE, IDC_TIP_REPLAY_ALLOW, IDC_TIP_REPLAY_DENY})
    if (CWnd* item = GetDlgItem(id)) item->SetFont(m_font);
  m_radioReplayAllow.SetGlyphStyle(true);
  m_radioReplayDeny.SetGlyphStyle(true);
  CRect ref = tipbox::ReferenceRect(true);
  m_toolTip.Create(this, TRUE);
  // Comes before LayoutByType, which measures the client area for type 4, and before RoundBox,
  // which cuts the region from the window's size.
  tipbox::PlaceBox(this, ref);
  LayoutByType();
  UiLog(UiLogLevel::Debug, "CTipInfoDlg", "OnInitDialog");
  tipbox::RoundBox(this);
  tipbox::RegisterPopup(this);
  // FALSE keeps the dialog manager from moving the focus, so an input field that took it in
  // LayoutByType keeps it.
  return FALSE;
}

// Makes the caption bar, then places the controls for the type in client pixels. The small helpers
// below carry the parts that several types share.
void CTipInfoDlg::LayoutByType() {
  if (!m_titleView.Create(AfxRegisterWndClass(0, LoadCursorW(nullptr, IDC_ARROW)), nullptr,
                          WS_CHILD | WS_VISIBLE | WS_BORDER,
                          CRect(0, 0, kTipBoxWidth, kTipTitleHeight), this, IDC_TIP_TITLE_VIEW))
    return;
  // Kind 0 tells the bar that its owner is a CTipInfoDlg, so its close button calls
  // OnCaptionClose.
  m_titleView.SetTitle(m_strCaption, this, 0);
  CWnd* text = GetDlgItem(IDC_TIP_TEXT);
  CWnd* unit = GetDlgItem(IDC_TIP_UNIT);
  // Skips a control that has no window, such as an input field that could not be created. The
  // message's rectangle is only a wish: FitMessage may widen or heighten it first.
  auto place = [&](CWnd* w, int l, int t, int r, int b) {
    if (!w || !w->m_hWnd) return;
    CRect rc(l, t, r, b);
    if (w == text) FitMessage(rc);
    w->MoveWindow(rc, TRUE);
  };
  auto message = [&](int l, int t, int r, int b) {
    text->SetWindowText(m_strText);
    place(text, l, t, r, b);
  };
  auto buttons = [&](UINT okImage, UINT cancelImage, int top) {
    m_btnOK.SetBitmaps(okImage);
    place(&m_btnOK, 72, top, 150, top + 30);
    m_btnCancel.SetBitmaps(cancelImage);
    place(&m_btnCancel, 174, top, 252, top + 30);
  };
  auto okOnly = [&](UINT okImage, int left, int top) {
    m_btnOK.SetBitmaps(okImage);
    place(&m_btnOK, left, top, left + 78, top + 30);
    m_btnCancel.ShowWindow(SW_HIDE);
  };
  switch (m_nType) {
    case -1:
      message(1, 60, 311, 77);
      okOnly(IDB_TIP_OK, 111, 107);
      break;
    case 0:
    case 1:
      message(1, 60, 311, 77);
      buttons(IDB_TIP_OK, IDB_TIP_CANCEL, 107);
      break;
    case 6:
      message(1, 60, 311, 77);
      buttons(IDB_TIP_PUSH_AGAIN, IDB_TIP_END_LIVE, 107);
      break;
    case 4: {
      message(1, 41, 311, 58);
      CRect client;
      GetClientRect(&client);
      m_checkEndLive.ShowWindow(SW_SHOW);
      m_checkEndLive.SetWindowText(L"确定结束直播？");
      // Starts unticked, so OK without a tick reports false from GetEndLiveCheck.
      m_checkEndLive.SetCheck(BST_UNCHECKED);
      place(&m_checkEndLive, 70, 66, client.Width() - 90, 83);
      buttons(IDB_TIP_OK, IDB_TIP_CANCEL, 88);
      break;
    }
    case 5:
      message(1, 34, 311, 51);
      m_radioReplayAllow.ShowWindow(SW_SHOW);
      // Allowing is the preset choice, in line with the member's initial value.
      m_radioReplayAllow.SetCheck(BST_CHECKED);
      place(&m_radioReplayAllow, 50, 66, 150, 83);
      m_radioReplayDeny.ShowWindow(SW_SHOW);
      m_radioReplayDeny.SetCheck(BST_UNCHECKED);
      place(&m_radioReplayDeny, 170, 66, 320, 83);
      buttons(IDB_TIP_OK, IDB_TIP_CANCEL, 98);
      break;
    case 2:
      text->ShowWindow(SW_SHOW);
      // The label ends at 170, the field runs from 180 to 250 and the unit starts at 255, so the
      // three read as one line.
      message(30, 56, 170, 73);
      LayoutNumberField();
      place(&m_editNumber, 180, 51, 250, 83);
      // OnPaint draws the frame round this rectangle, so it must stay equal to the field's place
      // above.
      m_rcInputFrame = CRect(180, 51, 250, 83);
      unit->ShowWindow(SW_SHOW);
      place(unit, 255, 56, 270, 73);
      okOnly(IDB_TIP_OK, 118, 108);
      break;
    case 3:
      // This type shows no message, only the input field; the text given to InitDlgInfo is not
      // used.
      text->ShowWindow(SW_HIDE);
      LayoutTextField();
      place(&m_editText, 14, 41, 297, 96);
      m_rcInputFrame = CRect(14, 41, 297, 96);
      okOnly(IDB_TIP_PUBLISH, 118, 114);
      break;
    // Any other type gets the caption bar, while the controls keep the places and texts of the
    // template.
    default:
      break;
  }
}

// A message longer than its place would be cut off: the label of the number
// field first takes the room on its left (and up to the field), then any
// message takes a second
// line, growing up and down from its middle (only up where controls sit
// below it).
void CTipInfoDlg::FitMessage(CRect& rc) {
  CClientDC dc(this);
  // Measures with the font the label is drawn in; the default font of the device context would
  // give other widths.
  CFont* old = dc.SelectObject(&m_font);
  CRect line(0, 0, 0, 0);
  dc.DrawText(m_strText, &line, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
  if (m_nType == 2 && line.Width() > rc.Width()) {
    rc.left = std::max(LONG(1), LONG(rc.right - line.Width()));
    rc.right = std::min(LONG(kNumberFieldLeft - 2), LONG(rc.left + line.Width()));
  }
  // With DT_WORDBREAK the width is given and DrawText works out the height the wrapped text needs.
  CRect need(0, 0, rc.Width(), 0);
  dc.DrawText(m_strText, &need, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
  dc.SelectObject(old);
  int extra = need.Height() - line.Height();  // the lines past the first
  if (extra <= 0) return;
  bool controlsBelow = m_nType == 4 || m_nType == 5;
  // With 20 extra pixels a place from 60 to 77 becomes 50 to 87; an odd pixel goes to the bottom.
  // In types 4 and 5 the bottom stays put, as their check box or radios start at 66.
  rc.top -= controlsBelow ? extra : extra / 2;
  rc.bottom += controlsBelow ? 0 : extra - extra / 2;
  // The message never rises above 27, just under the caption bar.
  rc.top = std::max(rc.top, LONG(kTipTitleHeight + 1));
}

void CTipInfoDlg::LayoutNumberField() {
  if (m_editNumber.m_hWnd) return;
  // ES_NUMBER makes the field accept typed digits only.
  DWORD style = WS_CHILD | WS_VISIBLE | (m_bNumberOnly ? ES_NUMBER : 0);
  if (!m_editNumber.Create(style, CRect(180, 51, 250, 83), this, IDC_TIP_INPUT)) return;
  m_editNumber.ShowWindow(SW_SHOW);
  m_editNumber.SetFont(m_font);
  CString number;
  number.Format(L"%d", m_nNumber);
  m_editNumber.SetWindowText(number);
  // Equal start and end select nothing and put the caret after the last digit.
  m_editNumber.SetSel(number.GetLength(), number.GetLength());
  m_editNumber.SetFocus();
}

void CTipInfoDlg::LayoutTextField() {
  if (m_editText.m_hWnd) return;
  DWORD style = WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN;
  if (!m_editText.Create(style, CRect(14, 41, 297, 96), this, IDC_TIP_INPUT)) return;
  m_editText.ShowWindow(SW_SHOW);
  m_editText.SetFont(m_font);
  m_editText.SetFocus();
  // Limits what the user can enter; OnOK checks the length again on the trimmed text.
  m_editText.LimitText(kMaxInputLength);
}

BOOL CTipInfoDlg::PreTranslateMessage(MSG* msg) {
  if (ConsumeBoxKeys(msg)) return TRUE;
  return CDialogEx::PreTranslateMessage(msg);
}

// Takes over the input, checks it for type 3 and closes the box. A refused text returns early, so
// the box stays open and the result is unchanged.
void CTipInfoDlg::OnOK() {
  if (m_editText.m_hWnd) m_editText.GetWindowText(m_strInputText);
  if (m_editNumber.m_hWnd) m_editNumber.GetWindowText(m_strInputText);
  // The trimmed copy serves the checks alone; GetInputText returns the text with its spaces.
  CString trimmed = m_strInputText;
  trimmed.Trim();
  if (m_nType == 3) {
    CRect button;
    m_btnOK.GetWindowRect(&button);
    // GetWindowRect gives screen coordinates, so the hint is anchored to the middle of the button
    // on the screen.
    CPoint anchor = button.CenterPoint();
    if (trimmed.IsEmpty()) {
      m_toolTip.ShowHelpTooltip(&anchor, L"输入内容不能为空！");
      return;
    }
    // A trimmed length of 255 passes, 256 is refused.
    if (trimmed.GetLength() > kMaxInputLength) {
      m_toolTip.ShowHelpTooltip(&anchor, L"文字长度不应超过255！");
      return;
    }
  }
  if (m_nType == 4) {
    int check = m_checkEndLive.GetCheck();
    if (check == BST_CHECKED) m_bEndLive = true;
    if (check == BST_UNCHECKED) m_bEndLive = false;
  }
  if (m_nType == 5) {
    // Reading one radio is enough, since the other is its opposite.
    int check = m_radioReplayAllow.GetCheck();
    if (check == BST_CHECKED) m_bReplayAllowed = true;
    if (check == BST_UNCHECKED) m_bReplayAllowed = false;
  }
  m_nResult = 0;
  CDialogEx::OnOK();
}

// OnCancel only ends the modal loop; the box object lives on, so the result set after it still
// reaches the caller.
void CTipInfoDlg::OnCaptionClose() {
  CDialogEx::OnCancel();
  m_nResult = 2;
}

void CTipInfoDlg::OnCancelButton() {
  OnCaptionClose();
  // Must follow the call above, which sets 2; the 1 tells the cancel button from the caption's
  // close button.
  m_nResult = 1;
}

void CTipInfoDlg::OnDestroy() {
  tipbox::WithdrawPopup(this);
  CDialogEx::OnDestroy();
}

void CTipInfoDlg::OnPaint() {
  CPaintDC dc(this);
  CRect client;
  GetClientRect(&client);
  tipbox::PaintBox(&dc, client);
  // The frame lies two pixels outside the field on each side: for the 70 x 32 number field it is
  // 74 x 36.
  if (m_nType == 2 || m_nType == 3)
    DrawRoundRectangle(dc.GetSafeHdc(), m_rcInputFrame.left - 2, m_rcInputFrame.top - 2,
                       m_rcInputFrame.Width() + 4, m_rcInputFrame.Height() + 4, 4, 4, kInputFrame,
                       1.0f);
}

HBRUSH CTipInfoDlg::OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor) {
  HBRUSH brush = CDialogEx::OnCtlColor(dc, wnd, ctlColor);
  int id = wnd ? wnd->GetDlgCtrlID() : 0;
  // Both input fields use IDC_TIP_INPUT, as a box creates at most one of them. The full id is
  // compared here, since GetDlgCtrlID does not cut it to 16 bits.
  if (id == IDC_TIP_TEXT || id == IDC_TIP_UNIT || id == int(IDC_TIP_INPUT)) {
    dc->SetTextColor(RGB(255, 255, 255));
    dc->SetBkColor(kTipBoxColor);
    return m_brushBack;
  }
  return brush;
}

// Blocks until the notice is closed and ignores how that happened, since type -1 offers only OK.
void ShowTipPrompt(CWnd* parent, const CString& text) {
  CTipInfoDlg box(parent);
  box.InitDlgInfo(text, L"提示", -1);
  box.DoModal();
}
