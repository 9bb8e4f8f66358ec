#include "QNChatBtnView.h"

#include "ChatMsgSegment.h"
#include "PathFunctions.h"
#include "UiFont.h"

namespace {
const COLORREF kBackground = RGB(0x26, 0x2B, 0x30);
}

BEGIN_MESSAGE_MAP(CQNChatBtnView, CWnd)
ON_WM_CREATE()
ON_WM_SIZE()
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_BN_CLICKED(IDC_CHAT_FACE_BUTTON & 0xFFFF, OnFaceButton)  // command 5465
END_MESSAGE_MAP()

CQNChatBtnView::CQNChatBtnView() {
  const std::wstring folder = GetExeDirectory() + L"face/";
  for (int i = 0; i < kChatFaceCount; ++i)
    m_faceList.push_back(folder + std::to_wstring(i) + L".png");
}

CQNChatBtnView::~CQNChatBtnView() = default;

std::wstring CQNChatBtnView::GetFacePath(int index) const {
  return index >= 0 && size_t(index) < m_faceList.size() ? m_faceList[size_t(index)] : L"";
}

std::wstring CQNChatBtnView::GetChosenFacePath() const {
  return m_faceDlg ? m_faceDlg->GetChosenFacePath() : std::wstring();
}

// The picker is made when it has no window (the first click, or after it
// closed) and shown over the bar.
void CQNChatBtnView::OnFaceButton() {
  if (!m_faceDlg) m_faceDlg = std::make_unique<CQNFaceSelDlg>();
  m_faceDlg->ShowForBar(this, m_faceList);
}

int CQNChatBtnView::OnCreate(LPCREATESTRUCT cs) {
  if (CWnd::OnCreate(cs) == -1) return -1;
  CreateUiFont(m_font, 20);
  CRect rc;
  GetClientRect(&rc);
  // The bar is 25 pixels wide: the face icon alone, its name in the tip.
  m_btnFace.Create(L"", WS_CHILD | WS_VISIBLE, rc, this, IDC_CHAT_FACE_BUTTON);
  m_btnFace.SetFont(m_font);
  m_btnFace.SetIcon(624, 623);
  for (BYTE which : {CButtonST::BTNST_COLOR_BK_IN, CButtonST::BTNST_COLOR_BK_OUT,
                     CButtonST::BTNST_COLOR_BK_FOCUS})
    m_btnFace.SetColor(which, kBackground);
  m_btnFace.SetTooltipText(L"表情");
  return 0;
}

void CQNChatBtnView::OnSize(UINT type, int cx, int cy) {
  CWnd::OnSize(type, cx, cy);
  if (m_btnFace.m_hWnd) m_btnFace.MoveWindow(0, 0, cx, cy);
}

void CQNChatBtnView::OnPaint() {
  CPaintDC dc(this);
  CRect rc;
  GetClientRect(&rc);
  dc.FillSolidRect(&rc, kBackground);
}
