/*
 * Runs small layered popups that each hold two owner-drawn buttons of full client size, one over
 * the other. The base class creates and sizes the buttons and paints one of them into a
 * transparent bitmap that UpdateLayeredWindow puts on screen; the derived classes supply pictures,
 * opacity and click handlers. Page clicks go on to the document mark view, panel clicks to the
 * main frame. Two settings work side by side: ShowSideButton picks the child window that is
 * visible, m_bFirstShown the picture that is painted.
 */
#include "FloatButtonDlgs.h"

#include "DocPopupTemplate.h"
#include "MainFrame.h"
#include "Ostrel.h"
#include "QNDocPanes.h"
#include "QNTitleView.h"
#include "QNWndMgr.h"

namespace {
constexpr wchar_t kIndentLeft[] = L"res\\png\\doclist\\indent_left_btn.png";
constexpr wchar_t kIndentRight[] = L"res\\png\\doclist\\indent_right_btn.png";
constexpr wchar_t kShrinkLeftHide[] = L"res\\png\\doccontent\\shrink_left_btn_hide.png";
constexpr wchar_t kShrinkLeftShow[] = L"res\\png\\doccontent\\shrink_left_btn_show.png";
constexpr wchar_t kShrinkRightHide[] = L"res\\png\\doccontent\\shrink_right_btn_hide.png";
constexpr wchar_t kShrinkRightShow[] = L"res\\png\\doccontent\\shrink_right_btn_show.png";

// Called from the constructor's initializer list, so the template is registered before CDialog is
// given its id.
UINT RegisterFloatTemplate() {
  RegisterDocPopupTemplate(CFloatButtonDlg::IDD, 20, 40);
  return CFloatButtonDlg::IDD;
}

CQNWndMgr* Mgr() { return CQNWndMgr::GetInstance(); }
}  // namespace

// ---- both windows ----

BEGIN_MESSAGE_MAP(CFloatButtonDlg, CDialog)
ON_WM_SIZE()
ON_WM_ERASEBKGND()
ON_WM_PAINT()
END_MESSAGE_MAP()

CFloatButtonDlg::CFloatButtonDlg(const char* logTag, BYTE alpha, const wchar_t* first,
                                 int firstKind, const wchar_t* second, int secondKind, CWnd* parent)
    : CDialog(RegisterFloatTemplate(), parent),
      m_logTag(logTag),
      m_alpha(alpha),
      m_firstImage(first),
      m_secondImage(second),
      m_firstKind(firstKind),
      m_secondKind(secondKind) {}

// Destroying the window here, while the two button members are still alive, lets their child
// windows go before the C++ objects do.
CFloatButtonDlg::~CFloatButtonDlg() {
  if (m_hWnd) DestroyWindow();
}

BOOL CFloatButtonDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  // Swapping the two styles keeps the popup off the taskbar and out of Alt+Tab.
  ModifyStyleEx(WS_EX_APPWINDOW, WS_EX_TOOLWINDOW);
  CRect client;
  GetClientRect(&client);
  if (!m_first.m_hWnd) {
    m_first.Create(L"", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, client, this, IDC_FIRST);
    m_first.SetImage(m_firstImage, m_firstKind, this);
  }
  if (!m_second.m_hWnd) {
    m_second.Create(L"", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, client, this, IDC_SECOND);
    m_second.SetImage(m_secondImage, m_secondKind, this);
  }
  return TRUE;
}

void CFloatButtonDlg::OnSize(UINT type, int cx, int cy) {
  CDialog::OnSize(type, cx, cy);
  // WM_SIZE can arrive while the dialog is being created, before OnInitDialog has made the
  // buttons, hence the handle check.
  for (CRgnButton* b : {&m_first, &m_second})
    if (b->m_hWnd) b->MoveWindow(0, 0, cx, cy);
}

void CFloatButtonDlg::ShowSideButton(bool visible) {
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, m_logTag, "OnPrevButtonClick bVisible = %d", int(visible));
  if (!m_first.m_hWnd) return;
  // Both are hidden first so that the overlapping buttons are not visible together. m_bFirstShown
  // is left as it is, so the painted picture does not follow from this call.
  m_first.ShowWindow(SW_HIDE);
  m_second.ShowWindow(SW_HIDE);
  (visible ? m_first : m_second).ShowWindow(SW_SHOW);
}

void CFloatButtonDlg::OnPaint() {
  CPaintDC dc(this);
  // UpdateLayeredWindow works only on a window with this style.
  if (!(GetExStyle() & WS_EX_LAYERED)) ModifyStyleEx(0, WS_EX_LAYERED);
  PaintBackground(&dc);
  CRect client;
  GetClientRect(&client);
  if (client.IsRectEmpty()) return;
  // A fresh, fully transparent 32-bit top-down canvas of the client size.
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = client.Width();
  // A negative height makes the rows run top-down, so row 0 is the top one.
  info.bmiHeader.biHeight = -client.Height();
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP canvas = CreateDIBSection(dc.m_hDC, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!canvas || !bits) {
    if (canvas) ::DeleteObject(canvas);
    return;
  }
  std::fill_n(static_cast<uint32_t*>(bits), size_t(client.Width()) * client.Height(), 0u);
  HDC mem = ::CreateCompatibleDC(dc.m_hDC);
  HGDIOBJ old = ::SelectObject(mem, canvas);
  (m_bFirstShown ? m_first : m_second).DrawTo(mem);
  CRect window;
  GetWindowRect(&window);
  POINT dst = window.TopLeft(), src = {0, 0};
  SIZE size = {client.Width(), client.Height()};
  // AC_SRC_ALPHA uses the bitmap's own alpha, expected to be premultiplied into the colours, and
  // m_alpha scales it on top: at 200 an opaque pixel ends at 200/255, about 78 percent.
  BLENDFUNCTION blend{AC_SRC_OVER, 0, m_alpha, AC_SRC_ALPHA};
  ::UpdateLayeredWindow(m_hWnd, dc.m_hDC, &dst, &size, mem, &src, 0, &blend, ULW_ALPHA);
  ::SelectObject(mem, old);
  ::DeleteDC(mem);
  ::DeleteObject(canvas);
}

// ---- the page buttons ----

BEGIN_MESSAGE_MAP(CIndentBtnDlg, CFloatButtonDlg)
ON_BN_CLICKED(IDC_FIRST, OnPrevButtonClick)
ON_BN_CLICKED(IDC_SECOND, OnNextButtonClick)
END_MESSAGE_MAP()

CIndentBtnDlg::CIndentBtnDlg(CWnd* parent)
    : CFloatButtonDlg("CIndentBtnDlg", 255, kIndentLeft, CRgnButton::kPrevPage, kIndentRight,
                      CRgnButton::kNextPage, parent) {}

void CIndentBtnDlg::ResetPrevButton() {
  // OnPaint goes by this flag, so it is set before the repaint is asked for.
  m_bFirstShown = true;
  m_first.SetImage(kIndentLeft, CRgnButton::kPrevPage, this);
  if (m_hWnd) Invalidate();
}

void CIndentBtnDlg::ResetNextButton() {
  m_bFirstShown = false;
  m_second.SetImage(kIndentRight, CRgnButton::kNextPage, this);
  if (m_hWnd) Invalidate();
}

void CIndentBtnDlg::OnPrevButtonClick() {
  if (CQNTitleBtnView* buttons = Mgr()->GetTitleBtnView()) buttons->HidePopup();
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, "CIndentBtnDlg", "OnPrevButtonClick");
  if (CQNDocMarkView* marks = Mgr()->GetDocMarkView()) marks->OnPicPrevButtonClick();
}

void CIndentBtnDlg::OnNextButtonClick() {
  if (CQNTitleBtnView* buttons = Mgr()->GetTitleBtnView()) buttons->HidePopup();
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, "CIndentBtnDlg", "OnNextButtonClick");
  if (CQNDocMarkView* marks = Mgr()->GetDocMarkView()) marks->OnPicNextButtonClick();
}

// ---- the panel buttons ----

BEGIN_MESSAGE_MAP(CShrinkBtnDlg, CFloatButtonDlg)
ON_BN_CLICKED(IDC_FIRST, OnToggleLeft)
ON_BN_CLICKED(IDC_SECOND, OnToggleRight)
END_MESSAGE_MAP()

CShrinkBtnDlg::CShrinkBtnDlg(CWnd* parent)
    : CFloatButtonDlg("CShrinkBtnDlg", 200, kShrinkLeftHide, CRgnButton::kShrinkLeft,
                      kShrinkRightHide, CRgnButton::kShrinkRight, parent) {}

void CShrinkBtnDlg::PaintBackground(CDC* dc) {
  CRect client;
  GetClientRect(&client);
  dc->FillSolidRect(&client, RGB(25, 29, 34));
}

void CShrinkBtnDlg::OnToggleLeft() {
  CMainFrame* frame = Mgr()->GetMainFrame();
  if (!frame) return;
  // The flag flips only once a frame is known, so it stays in step with the panel. The picture
  // shows what the next click does: hide while the panel is shown, show while it is hidden.
  m_bLeftShown = !m_bLeftShown;
  frame->ShowLeftPanel(m_bLeftShown);
  m_first.SetImage(m_bLeftShown ? kShrinkLeftHide : kShrinkLeftShow, CRgnButton::kShrinkLeft, this);
  Invalidate();
}

void CShrinkBtnDlg::OnToggleRight() {
  CMainFrame* frame = Mgr()->GetMainFrame();
  if (!frame) return;
  m_bRightShown = !m_bRightShown;
  frame->ShowRightPanel(m_bRightShown);
  m_second.SetImage(m_bRightShown ? kShrinkRightHide : kShrinkRightShow, CRgnButton::kShrinkRight,
                    this);
  Invalidate();
}
