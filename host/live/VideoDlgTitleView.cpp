/*
 * Builds a caption strip as a child window and turns presses on it into actions of the dialog it
 * serves. CreateBar has to come first, because OnCreate makes the icon, title and close button
 * that SetTitle and SetIcon then fill, and OnSize gives them their places. SetTitle also records
 * the owner and its kind, which the drag and close handlers depend on: without an owner a press
 * moves nothing and a click closes nothing.
 */
#include "VideoDlgTitleView.h"

#include "UiFont.h"
#include "VideoCameraDlg.h"
#include "VideoDocDlg.h"
#include "VideoImageDlg.h"

namespace {
constexpr COLORREF kBarFill = RGB(245, 245, 245);
constexpr COLORREF kBarText = RGB(51, 51, 51);
constexpr COLORREF kBarLine = RGB(230, 230, 230);
}  // namespace

BEGIN_MESSAGE_MAP(CVideoDlgTitleView, CWnd)
ON_WM_CREATE()
ON_WM_SIZE()
ON_WM_CTLCOLOR()
ON_WM_PAINT()
ON_WM_LBUTTONDOWN()
// Command ids travel in 16 bits: the close button's 130002 arrives as 64466.
ON_BN_CLICKED(IDC_VIDEO_DLG_TITLE_CLOSE & 0xFFFF, OnCloseClicked)
END_MESSAGE_MAP()

BEGIN_MESSAGE_MAP(CVideoDlgTitleView::CTitleText, CStatic)
ON_WM_LBUTTONDOWN()
END_MESSAGE_MAP()

void CVideoDlgTitleView::CTitleText::OnLButtonDown(UINT flags, CPoint point) {
  CWnd* bar = GetParent();
  if (!bar) return;
  ::MapWindowPoints(m_hWnd, bar->m_hWnd, &point, 1);
  // The point is in the bar's client coordinates by now, so the bar handles the press as if it had
  // landed on the bar itself.
  bar->SendMessage(WM_LBUTTONDOWN, flags, MAKELPARAM(point.x, point.y));
}

CVideoDlgTitleView::CVideoDlgTitleView() : m_look(kBarFill, kBarText, kBarLine) {
  CreateUiFont(m_font, 20);
}

CVideoDlgTitleView::~CVideoDlgTitleView() {
  // The window goes while the members are still alive, so its children do not outlast the font and
  // the icon bitmap they show.
  if (m_hWnd) DestroyWindow();
  if (m_hIcon) ::DeleteObject(m_hIcon);
}

BOOL CVideoDlgTitleView::CreateBar(CWnd* owner, const RECT& rect) {
  return CreateEx(0, AfxRegisterWndClass(0, ::LoadCursorW(nullptr, IDC_ARROW)), L"",
                  WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, rect, owner, IDC_VIDEO_DLG_TITLE_VIEW);
}

void CVideoDlgTitleView::SetTitle(CString title, CDialog* owner, int ownerKind) {
  if (m_staticTitle.m_hWnd) m_staticTitle.SetWindowText(title);
  // The dialog's own text is its title on the desktop (its X title, what a
  // screen reader and a window list show).
  if (owner && owner->m_hWnd) owner->SetWindowText(title);
  // The bar keeps a plain pointer and does not own the dialog. The kind must name the dialog's
  // real class, since OnCloseClicked casts by it.
  m_pOwner = owner;
  m_nOwnerKind = ownerKind;
}

void CVideoDlgTitleView::SetIcon(UINT imageId) {
  HBITMAP bmp = ::LoadBitmapW(AfxGetResourceHandle(), MAKEINTRESOURCEW(imageId));
  if (!bmp) return;
  // The static gets the new bitmap before the old one is deleted, so it is not left with a dead
  // handle. A failed load has already returned and keeps the old icon.
  if (m_staticIcon.m_hWnd) m_staticIcon.SetBitmap(bmp);
  if (m_hIcon) ::DeleteObject(m_hIcon);
  m_hIcon = bmp;
}

int CVideoDlgTitleView::OnCreate(LPCREATESTRUCT cs) {
  if (CWnd::OnCreate(cs) == -1) return -1;
  ModifyStyle(WS_CAPTION, 0);
  m_staticIcon.Create(L"", WS_CHILD | WS_VISIBLE | SS_BITMAP | SS_CENTERIMAGE, CRect(), this,
                      IDC_VIDEO_DLG_TITLE_ICON);
  m_staticTitle.Create(L"", WS_CHILD | WS_VISIBLE | SS_LEFT | SS_CENTERIMAGE | SS_NOTIFY, CRect(),
                       this, IDC_VIDEO_DLG_TITLE_TEXT);
  m_staticTitle.SetFont(m_font);
  if (m_btnClose.Create(L"关闭", WS_CHILD | WS_VISIBLE, CRect(), this, IDC_VIDEO_DLG_TITLE_CLOSE)) {
    m_btnClose.SetBitmaps(IDB_VIDEO_DLG_CLOSE);
    m_look.DressButton(m_btnClose);
    m_btnClose.SetWindowText(L"");
  }
  return 0;
}

void CVideoDlgTitleView::OnSize(UINT type, int cx, int cy) {
  CWnd::OnSize(type, cx, cy);
  if (m_staticIcon.m_hWnd) m_staticIcon.MoveWindow(16, 15, 15, 15);
  if (m_staticTitle.m_hWnd) m_staticTitle.MoveWindow(31 + 5, 12, 50, 20);
  if (m_btnClose.m_hWnd) {
    // In a bar 500 wide the button spans x 473 to 485, which leaves 15 pixels at the right.
    m_btnClose.MoveWindow(cx - 27, 17, 12, 12);
    m_btnClose.SetTooltipText(L"关闭", TRUE);
  }
}

void CVideoDlgTitleView::OnPaint() { m_look.Paint(this); }

HBRUSH CVideoDlgTitleView::OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor) {
  HBRUSH brush = CWnd::OnCtlColor(dc, wnd, ctlColor);
  if (wnd && (wnd->m_hWnd == m_staticTitle.m_hWnd || wnd->m_hWnd == m_staticIcon.m_hWnd))
    return m_look.ColorText(dc);
  return brush;
}

void CVideoDlgTitleView::OnLButtonDown(UINT flags, CPoint point) {
  CWnd::OnLButtonDown(flags, point);
  if (m_pOwner && m_pOwner->m_hWnd)
    m_pOwner->PostMessage(WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(point.x, point.y));
}

void CVideoDlgTitleView::OnCloseClicked() {
  if (!m_pOwner) return;
  switch (m_nOwnerKind) {
    case kCamera:
      static_cast<CVideoCameraDlg*>(m_pOwner)->CloseDialog();
      break;
    case kMediaFile:
      static_cast<CVideoDocDlg*>(m_pOwner)->CloseDialog();
      break;
    case kPicture:
      static_cast<CVideoImageDlg*>(m_pOwner)->CloseDialog();
      break;
    default:
      break;
  }
}
