/*
 * Shows the room's invitation code, watch link and QR codes, and passes the link on through the
 * clipboard or a share page in the browser. CShareLinkSource supplies code and link:
 * CreateControls lays the controls out with them once, and UpdateData reads them again at each
 * ShowDialog. A second, smaller dialog holds another QR image of the same link and is shown or
 * hidden by ShowHideQRCodeDlg. Share addresses are put together by two functions that escape each
 * query value through QueryValue.
 */
#include "QNShareLinkDlg.h"

#include <algorithm>

#include "MainFrame.h"
#include "Ostrel.h"
#include "QNWndMgr.h"
#include "ServiceSettings.h"
#include "ShareLinkSource.h"
#include "ShellPopupTemplates.h"
#include "TalvenorApp.h"
#include "ToolsFunction.h"
#include "winbase/codepage.h"
#include "winbase/shellapi.h"

namespace {

constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kTextColour = RGB(51, 51, 51);
constexpr COLORREF kCodeColour = RGB(50, 180, 255);
constexpr COLORREF kQRFrame = RGB(54, 181, 200);
constexpr int kIconClose = 590, kIconCopy = 591, kIconQZone = 592, kIconWeibo = 593,
              kIconWeChat = 594;

// Query values carry the room's own texts: anything but the unreserved
// characters is escaped, so a topic with "&" or "#" cannot reshape the
// page's query.
std::wstring QueryValue(const std::wstring& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string utf8 = winbase::WideToUtf8(text), out;
  // The bytes are read as unsigned: a negative char would break isalnum and index kHex below zero.
  // "a&b" becomes a%26b, as & is 0x26, and a character of three UTF-8 bytes becomes three such
  // escapes.
  for (unsigned char c : utf8) {
    if (isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += char(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return winbase::Utf8ToWide(out);
}

// False without an app object, so the code is then visible.
bool HideCode() { return TheApp() && TheApp()->LoginKind == 2; }

}  // namespace

// ---- the QR popup ----

BEGIN_MESSAGE_MAP(CQNQRCodeDlg, CDialogEx)
ON_WM_PAINT()
ON_WM_SIZE()
END_MESSAGE_MAP()

CQNQRCodeDlg::CQNQRCodeDlg(CWnd* parent) : CDialogEx(IDD, parent) { RegisterShellPopupTemplates(); }

BOOL CQNQRCodeDlg::OnInitDialog() {
  CDialogEx::OnInitDialog();
  ModifyStyleEx(WS_EX_APPWINDOW, WS_EX_TOOLWINDOW);
  if (!m_qrImage.m_hWnd)
    m_qrImage.Create(L"", WS_CHILD | WS_VISIBLE, CRect(0, 0, 0, 0), this, IDC_QR_IMAGE);
  return TRUE;
}

// Does nothing until OnInitDialog has made the image, so a text set earlier is not kept.
void CQNQRCodeDlg::SetQRText(const std::string& text) {
  if (m_qrImage.m_hWnd) m_qrImage.SetQRText(text);
}

void CQNQRCodeDlg::OnPaint() {
  CPaintDC dc(this);
  CRect client;
  GetClientRect(&client);
  CPen pen(PS_SOLID, 1, kQRFrame);
  CPen* old = dc.SelectObject(&pen);
  dc.Rectangle(&client);
  dc.SelectObject(old);
}

void CQNQRCodeDlg::OnSize(UINT type, int cx, int cy) {
  CDialogEx::OnSize(type, cx, cy);
  if (!m_qrImage.m_hWnd) return;
  CRect r;
  GetClientRect(&r);
  // Leaves the one-pixel frame drawn by OnPaint uncovered.
  r.DeflateRect(1, 1);
  m_qrImage.MoveWindow(r);
}

// ---- the share dialog ----

BEGIN_MESSAGE_MAP(CQNShareLinkDlg, CDialogEx)
ON_WM_PAINT()
ON_WM_CTLCOLOR()
ON_COMMAND(LOWORD(IDC_CLOSE), OnCloseButton)
ON_COMMAND(LOWORD(IDC_COPY), OnCopyLink)
ON_COMMAND(LOWORD(IDC_WEIBO), OnShareWeibo)
ON_COMMAND(LOWORD(IDC_QZONE), OnShareQZone)
END_MESSAGE_MAP()

CQNShareLinkDlg::CQNShareLinkDlg(CWnd* parent) : CDialogEx(IDD, parent), m_qrDlg(nullptr) {
  RegisterShellPopupTemplates();
  auto font = [](CFont& f, int height, int weight) {
    f.CreateFont(height, 0, 0, 0, weight, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                 CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS, L"微软雅黑");
  };
  font(m_titleFont, 22, FW_BOLD);
  font(m_textFont, 18, FW_NORMAL);
  font(m_codeFont, 20, FW_BOLD);
}

// Hover reports are cut off first, then the QR popup, the controls and the dialog's window go
// while the members still exist. The brush is deleted last because OnCtlColor hands it out for as
// long as the window lives.
CQNShareLinkDlg::~CQNShareLinkDlg() {
  // The buttons may hear the pointer leave while they go.
  m_weChatBtn.SetHoverOwner(nullptr, false);
  if (m_qrDlg.m_hWnd) m_qrDlg.DestroyWindow();
  for (CWnd* w : std::initializer_list<CWnd*>{&m_closeBtn, &m_title, &m_codeLabel, &m_code,
                                              &m_linkLabel, &m_copyBtn, &m_link, &m_weChatBtn,
                                              &m_weiboBtn, &m_qzoneBtn, &m_scanLabel, &m_qrImage})
    if (w->m_hWnd) w->DestroyWindow();
  if (m_hWnd) DestroyWindow();
  m_whiteBrush.DeleteObject();
}

BOOL CQNShareLinkDlg::OnInitDialog() {
  CDialogEx::OnInitDialog();
  ModifyStyleEx(WS_EX_APPWINDOW, WS_EX_TOOLWINDOW);
  m_whiteBrush.CreateSolidBrush(kWhite);
  m_tip.Create(this);
  PlaceDialog();
  CreateControls();
  CRgn rgn;
  rgn.CreateRoundRectRgn(0, 0, kWidth, kHeight, 4, 4);
  // After SetWindowRgn the system owns the region. Detach keeps the CRgn destructor from deleting
  // it.
  SetWindowRgn(HRGN(rgn.Detach()), TRUE);
  return TRUE;
}

// Places the dialog from the main frame's top right corner: a frame with right 1400 and top 100
// puts it at 885, 153. It does not activate the dialog; ShowDialog does that.
void CQNShareLinkDlg::PlaceDialog() {
  CRect frame(0, 0, 0, 0);
  CMainFrame* mainFrame = CQNWndMgr::GetInstance()->GetMainFrame();
  if (mainFrame && mainFrame->m_hWnd) mainFrame->GetWindowRect(&frame);
  SetWindowPos(nullptr, frame.right - 515, frame.top + 53, kWidth, kHeight,
               SWP_NOZORDER | SWP_NOACTIVATE);
}

// Without a link source no control is made, which is why UpdateData tests each window it writes
// to. Each control is also skipped if it already exists, so a repeated call adds only what is
// absent.
void CQNShareLinkDlg::CreateControls() {
  CShareLinkSource* source = GetShareLinkSource();
  if (!source) return;
  const int R = kWidth;
  const DWORD kChild = WS_CHILD | WS_VISIBLE;
  // The labels' boxes are the least they take; a face whose glyphs run wider
  // widens a label rather than cut it.
  auto text = [&](CStatic& s, LPCWSTR t, CRect r, UINT id, CFont& f, DWORD extra = 0) {
    if (s.m_hWnd) return;
    // Only plain left-aligned labels are measured and widened. The link has the type
    // SS_LEFTNOWORDWRAP and the scan label SS_CENTER, so both keep their boxes.
    if ((extra & SS_TYPEMASK) == SS_LEFT) {
      CClientDC dc(this);
      CFont* old = dc.SelectObject(&f);
      // The text has to be measured in the label's own font, hence the SelectObject before. A text
      // 70 wide in a box from 40 to 90 moves the right edge to 112.
      r.right = std::max<LONG>(r.right, r.left + dc.GetTextExtent(t).cx + 2);
      dc.SelectObject(old);
    }
    s.Create(t, kChild | extra, r, this, id);
    s.SetFont(f);
  };
  auto button = [&](CButtonST& b, int icon, LPCWSTR tip, CRect r, UINT id) {
    if (b.m_hWnd) return;
    b.Create(L"", kChild | WS_TABSTOP, r, this, id);
    b.SetIcon(icon, icon);
    for (BYTE state : {CButtonST::BTNST_COLOR_BK_IN, CButtonST::BTNST_COLOR_BK_OUT,
                       CButtonST::BTNST_COLOR_BK_FOCUS})
      b.SetColor(state, kWhite);
    b.SetTooltipText(tip);
    b.SetWindowText(L"");
  };
  text(m_title, L"分享给您的朋友", CRect(23, 22, 143, 42), IDC_TITLE, m_titleFont);
  // A widened label pushes what stands right of it along.
  auto rightOf = [](CStatic& label, CRect r) {
    CRect lr;
    label.GetWindowRect(&lr);
    label.GetParent()->ScreenToClient(&lr);
    // Keeps a gap of 5 and never moves anything left. A code label ending at 90 leaves the code at
    // 95; one widened to 112 shifts it by 22, to 117.
    r.OffsetRect(std::max<LONG>(0, lr.right + 5 - r.left), 0);
    return r;
  };
  text(m_codeLabel, L"邀请码：", CRect(40, 62, 90, 82), IDC_CODE_LABEL, m_textFont);
  text(m_code, source->GetInvitationCode(), rightOf(m_codeLabel, CRect(95, 62, 195, 82)), IDC_CODE,
       m_codeFont);
  text(m_linkLabel, L"邀请链接：", CRect(28, 100, 88, 120), IDC_LINK_LABEL, m_textFont);
  button(m_copyBtn, kIconCopy, L"复制链接", rightOf(m_linkLabel, CRect(93, 95, 152, 118)),
         IDC_COPY);
  // A link longer than its line shows where it is cut; the copy button and
  // the QR codes carry it whole.
  text(m_link, source->GetWatchUrl(), CRect(26, 128, 261, 148), IDC_LINK, m_textFont,
       SS_LEFTNOWORDWRAP | SS_ENDELLIPSIS);
  if (!m_weChatBtn.m_hWnd) {
    button(m_weChatBtn, kIconWeChat, L"分享此页面到微信", CRect(25, 158, 63, 196), IDC_WECHAT);
    // The button has no entry in the message map; it works through the hover reports this dialog
    // receives.
    m_weChatBtn.SetHoverOwner(this, true);
  }
  if (!m_qrDlg.m_hWnd) {
    m_qrDlg.Create(CQNQRCodeDlg::IDD, this);
    // A square of 120 whose lower edge meets the top of the WeChat button at 158. The popup is
    // placed in screen coordinates, hence the conversion.
    CRect r(25, 38, 145, 158);
    ClientToScreen(&r);
    m_qrDlg.MoveWindow(r);
  }
  button(m_weiboBtn, kIconWeibo, L"分享此页面到新浪", CRect(78, 158, 116, 196), IDC_WEIBO);
  button(m_qzoneBtn, kIconQZone, L"分享此页面到QZone", CRect(131, 158, 169, 196), IDC_QZONE);
  // Centred over the QR image, so a wider face grows it to both sides.
  text(m_scanLabel, L"扫码进入直播间", CRect(R - 125, 65, R - 5, 85), IDC_SCAN_LABEL, m_textFont,
       SS_CENTER);
  if (!m_qrImage.m_hWnd)
    m_qrImage.Create(L"", kChild, CRect(R - 125, 85, R - 5, 205), this, IDC_QR_IMAGE);
  button(m_closeBtn, kIconClose, L"关闭", CRect(R - 29, 18, R - 19, 28), IDC_CLOSE);
  // The two controls are still created and updated, only not shown.
  if (HideCode()) {
    m_codeLabel.ShowWindow(SW_HIDE);
    m_code.ShowWindow(SW_HIDE);
  }
}

// Texts and position are brought up to date before the window appears, so no old link or place is
// seen.
void CQNShareLinkDlg::ShowDialog() {
  UpdateData();
  PlaceDialog();
  EnableWindow(TRUE);
  SetActiveWindow();
  ShowWindow(SW_SHOW);
}

// Hides CWnd::UpdateData and does no dialog data exchange: it copies code and link from the source
// into the controls. The converted link is a heap array that feeds both QR images, so it is freed
// only after the second.
void CQNShareLinkDlg::UpdateData() {
  CShareLinkSource* source = GetShareLinkSource();
  if (!source) return;
  if (m_code.m_hWnd) m_code.SetWindowText(source->GetInvitationCode());
  CString link = source->GetWatchUrl();
  if (m_link.m_hWnd) m_link.SetWindowText(link);
  char* qr = CStringToAnsi(link.GetString(), 10240);
  ZephalDebugLog(ZEPHAL_LOG_ERROR, "CQNShareLinkDlg", "UpdateData qraddr = %s", qr);
  if (m_qrImage.m_hWnd) {
    m_qrImage.SetQRText(qr);
    m_qrImage.Invalidate();
  }
  m_qrDlg.SetQRText(qr);
  if (m_qrDlg.QRImage().m_hWnd) m_qrDlg.QRImage().Invalidate();
  delete[] qr;
}

void CQNShareLinkDlg::ShowHideQRCodeDlg(int showCmd) {
  // SW_SHOW is turned into SW_SHOWNOACTIVATE so that the popup does not take the activation from
  // the share dialog; any other value hides it.
  if (m_qrDlg.m_hWnd) m_qrDlg.ShowWindow(showCmd == SW_SHOW ? SW_SHOWNOACTIVATE : SW_HIDE);
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, "CQNShareLinkDlg", "ShowHideQRCodeDlg show = %d", showCmd);
}

void CQNShareLinkDlg::OnCopyLink() {
  // Fails while another window holds the clipboard; then nothing is copied and no tip appears.
  if (!OpenClipboard()) return;
  if (CShareLinkSource* source = GetShareLinkSource()) {
    // Done only once a source is found, so without one the old contents stay.
    EmptyClipboard();
    std::u16string utf16 = winbase::WideToUtf16(std::wstring(source->GetWatchUrl().GetString()));
    // The clipboard format needs the terminating zero, so it is counted and copied too: "ab" takes
    // 6 bytes. The char16_t text keeps the units at two bytes whatever the width of wchar_t.
    const size_t bytes = (utf16.size() + 1) * sizeof(char16_t);
    if (HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes)) {
      auto* dst = static_cast<char16_t*>(GlobalLock(block));
      std::copy(utf16.c_str(), utf16.c_str() + utf16.size() + 1, dst);
      GlobalUnlock(block);
      // On success the system owns the block, and freeing it here would destroy the clipboard's
      // data. Only a refused block is still ours to free.
      if (!SetClipboardData(CF_UNICODETEXT, block)) GlobalFree(block);
    }
  }
  CloseClipboard();
  CRect r;
  m_copyBtn.GetWindowRect(&r);
  CPoint centre = r.CenterPoint();
  m_tip.ShowHelpTooltip(&centre, L"已复制");
}

// Only the query values are escaped; the host goes in as it stands. A topic "A&B" reaches the
// title as A%26B and adds no parameter.
std::wstring CQNShareLinkDlg::WeiboShareUrl(const std::string& host, const std::wstring& topic,
                                            const std::wstring& link) {
  return L"http://" + winbase::Utf8ToWide(host) + L"/share/share.php?title=" +
         QueryValue(L"一起来看-" + topic + L"  维墨直播课堂") + L"&url=" + QueryValue(link);
}

std::wstring CQNShareLinkDlg::QZoneShareUrl(const std::string& host, const std::wstring& topic,
                                            const std::wstring& link) {
  return L"https://" + winbase::Utf8ToWide(host) + L"/cgi-bin/qzshare/cgi_qzshare_onekey?summary=" +
         QueryValue(L"维墨直播课堂") + L"&desc=" + QueryValue(L"维墨直播课堂") + L"&title=" +
         QueryValue(L"一起来看-" + topic) + L"&url=" + QueryValue(link) + L"&otype=share";
}

namespace {
// Only the converted copy is freed here, not the text from getRoomTopic. A failed conversion gives
// an empty topic.
std::wstring RoomTopic() {
  char* topic = COstrel::getRoomTopic();
  wchar_t* wide = AnsiToWide(topic);
  std::wstring out = wide ? wide : L"";
  delete[] wide;
  return out;
}
// Without a source the link is empty, and the share page gets an empty url value.
std::wstring WatchUrl() {
  CShareLinkSource* source = GetShareLinkSource();
  return source ? std::wstring(source->GetWatchUrl().GetString()) : std::wstring();
}
}  // namespace

void CQNShareLinkDlg::OpenSharePage(const std::wstring& url) {
  // The browser's start is not reported: the presenter sees whether a page
  // opened.
  ShellExecuteW(nullptr, L"open", url.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

void CQNShareLinkDlg::OnShareWeibo() {
  OpenSharePage(WeiboShareUrl(GetServiceSettings().weiboShareHost, RoomTopic(), WatchUrl()));
}

void CQNShareLinkDlg::OnShareQZone() {
  OpenSharePage(QZoneShareUrl(GetServiceSettings().qzoneShareHost, RoomTopic(), WatchUrl()));
}

void CQNShareLinkDlg::OnCloseButton() { CDialogEx::OnOK(); }

void CQNShareLinkDlg::OnPaint() {
  CPaintDC dc(this);
  CRect client;
  GetClientRect(&client);
  dc.FillSolidRect(&client, kWhite);
  DrawRoundRectangle(dc.GetSafeHdc(), client.left, client.top, client.Width() - 2,
                     client.Height() - 2, 4, 4, Gdiplus::Color(255, 230, 230, 230), 1.0f);
}

// Gives the listed labels a white background matching the dialog's fill; other controls, or a null
// window, keep the base class's brush. Both the control's id and the case labels are cut to 16
// bits, so they compare equal even for larger ids.
HBRUSH CQNShareLinkDlg::OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor) {
  HBRUSH brush = CDialogEx::OnCtlColor(dc, wnd, ctlColor);
  switch (wnd ? LOWORD(wnd->GetDlgCtrlID()) : 0) {
    case LOWORD(IDC_TITLE):
    case LOWORD(IDC_CODE_LABEL):
    case LOWORD(IDC_LINK_LABEL):
    case LOWORD(IDC_LINK):
    case LOWORD(IDC_SCAN_LABEL):
      dc->SetTextColor(kTextColour);
      break;
    case LOWORD(IDC_CODE):
      dc->SetTextColor(kCodeColour);
      break;
    default:
      return brush;
  }
  dc->SetBkColor(kWhite);
  // The brush made in OnInitDialog stays the dialog's own; the system paints with it but does not
  // delete it.
  return HBRUSH(m_whiteBrush.GetSafeHandle());
}
