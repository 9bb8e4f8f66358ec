/*
 * Runs a popup dialog that offers the face grid and remembers the path picked. ShowForBar creates
 * the window on demand and places it, and OnInitDialog sizes it before making the grid inside. The
 * grid reports back through two messages: a pick stores the path, tells the chat view and closes
 * the popup, while the mouse leaving arms closing on the next loss of activation. Closing destroys
 * the window but keeps the object, so the same instance can be shown again.
 */
#include "QNFaceSelDlg.h"

#include "FacePickerTemplate.h"
#include "Ostrel.h"
#include "QNChatView.h"
#include "QNWndMgr.h"
#include "WndMessages.h"

namespace {
constexpr char kTag[] = "CQNFaceSelDlg";
constexpr COLORREF kWhite = RGB(255, 255, 255);
}  // namespace

BEGIN_MESSAGE_MAP(CQNFaceSelDlg, CDialog)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_ACTIVATE()
ON_WM_CLOSE()
ON_WM_DESTROY()
ON_MESSAGE(WM_FACE_CTRL_SEL, OnFaceCtrlSel)
ON_MESSAGE(WM_FACE_SEL_SHOW, OnFaceSelShow)
END_MESSAGE_MAP()

CQNFaceSelDlg::CQNFaceSelDlg(CWnd* parent)
    : CDialog(IDD_FACE_SEL_DLG, parent), m_bCloseWhenInactive(false) {
  RegisterFacePickerTemplate();
}

CQNFaceSelDlg::~CQNFaceSelDlg() {
  if (m_hWnd) DestroyWindow();
}

void CQNFaceSelDlg::ShowForBar(CWnd* bar, const std::vector<std::wstring>& faces) {
  if (!bar || !bar->m_hWnd) return;
  // The list is taken over just when the window is made; a picker that is still open keeps the
  // faces it has.
  if (!m_hWnd) {
    if (!Create(IDD_FACE_SEL_DLG, bar)) return;
    SetFaceList(faces);
  }
  CRect b;
  bar->GetWindowRect(&b);
  // The popup's bottom edge meets the bar's top: a bar at (200, 600) puts it at (190, 460).
  SetWindowPos(nullptr, b.left - 10, b.top - kHeight, kWidth, kHeight, SWP_NOZORDER);
  ShowWindow(SW_SHOW);
}

void CQNFaceSelDlg::SetFaceList(const std::vector<std::wstring>& faces) {
  if (m_faceCtrl.m_hWnd) m_faceCtrl.SetFaceList(faces);
}

BOOL CQNFaceSelDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  m_faceCtrl.SetBkColor(kWhite);
  m_faceCtrl.SetBorderColor(RGB(0, 0, 255));
  m_faceCtrl.SetGridShape(4, 9);
  m_faceCtrl.SetCellSize(22, 22);
  // The picker is 299 x 140 pixels wherever it shows; the grid is made to
  // that size.
  SetWindowPos(nullptr, 0, 0, kWidth, kHeight, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  CRect c;
  GetClientRect(&c);
  // Nine 22-pixel cells with 10-pixel gaps end at x = 288 and four rows at y = 128, counted from
  // the grid's own corner.
  c.DeflateRect(2, 2);
  m_faceCtrl.Create(AfxRegisterWndClass(0), L"", WS_CHILD | WS_VISIBLE, c, this, IDC_FACE_GRID);
  m_strChosenPath.clear();
  m_bCloseWhenInactive = false;
  ModifyStyleEx(WS_EX_APPWINDOW, WS_EX_TOOLWINDOW);
  return TRUE;
}

void CQNFaceSelDlg::OnPaint() {
  CPaintDC dc(this);
  CRect c;
  GetClientRect(&c);
  dc.FillSolidRect(&c, kWhite);
}

LRESULT CQNFaceSelDlg::OnFaceCtrlSel(WPARAM, LPARAM index) {
  // An index outside the list gives an empty path, which leaves the earlier choice in place and
  // the picker open.
  const std::wstring path = m_faceCtrl.GetFacePath(int(index));
  if (!path.empty()) {
    ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "OnFaceCtrlSel nSelIndex = %d", int(index));
    m_strChosenPath = path;
  }
  if (CQNChatView* chat = CQNWndMgr::GetInstance()->GetChatView())
    chat->PostMessage(WM_FACE_DLG_SEL);
  m_bCloseWhenInactive = false;
  // A pick closes the picker (after the chat has heard of it: posted
  // after its news), uncovering the chat's newest lines.
  if (!path.empty()) PostMessage(WM_CLOSE);
  return 0;
}

BOOL CQNFaceSelDlg::PreTranslateMessage(MSG* msg) {
  // Escape closes it wherever in it the keys are.
  if (msg->message == WM_KEYDOWN && msg->wParam == VK_ESCAPE &&
      (msg->hwnd == m_hWnd || ::IsChild(m_hWnd, msg->hwnd))) {
    Close();
    return TRUE;
  }
  return CDialog::PreTranslateMessage(msg);
}

// The chosen path survives this, so it can still be read afterwards; the next OnInitDialog clears
// it.
void CQNFaceSelDlg::Close() {
  if (m_hWnd) DestroyWindow();
}

LRESULT CQNFaceSelDlg::OnFaceSelShow(WPARAM, LPARAM) {
  m_bCloseWhenInactive = true;
  SetActiveWindow();
  return 0;
}

void CQNFaceSelDlg::OnActivate(UINT state, CWnd* other, BOOL minimized) {
  CDialog::OnActivate(state, other, minimized);
  // The close is posted rather than done here, so the window is not destroyed in the middle of its
  // own activation change.
  if (state == WA_INACTIVE && m_bCloseWhenInactive) PostMessage(WM_CLOSE);
}

void CQNFaceSelDlg::OnClose() { Close(); }

void CQNFaceSelDlg::OnDestroy() {
  // The grid is a member that outlives the window, so its window is ended here and the next
  // OnInitDialog can create it anew.
  if (m_faceCtrl.m_hWnd) m_faceCtrl.DestroyWindow();
  CDialog::OnDestroy();
}
