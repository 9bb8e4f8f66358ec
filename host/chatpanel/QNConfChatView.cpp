/*
 * Builds a panel window holding three child pages that share one rectangle. Creating the panel
 * creates the pages over its client area, and each later size change stretches the pages that have
 * a window to the new area, so they stay stacked and their visibility is left to other code. Erase
 * requests are answered without drawing, which leaves the background to the paint handler.
 */
#include "QNConfChatView.h"

namespace {
constexpr COLORREF kBack = RGB(0x26, 0x2B, 0x30);
// The extended style bit the panel drops with its caption (the sunken edge).
constexpr LONG kClearedExStyle = 512;
}  // namespace

BEGIN_MESSAGE_MAP(CQNConfChatView, CWnd)
ON_WM_CREATE()
ON_WM_SIZE()
ON_WM_PAINT()
ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

CQNConfChatView::CQNConfChatView() = default;

// The pages go before the panel: the record list, the participant list,
// then the chat.
CQNConfChatView::~CQNConfChatView() {
  for (CWnd* page : {static_cast<CWnd*>(&m_recordView), static_cast<CWnd*>(&m_actorView),
                     static_cast<CWnd*>(&m_chatView)})
    if (page->m_hWnd) page->DestroyWindow();
  if (m_hWnd) DestroyWindow();
}

BOOL CQNConfChatView::CreatePane(CWnd* parent, UINT id, const RECT& rect, DWORD style) {
  return CreateEx(0, AfxRegisterWndClass(0, ::LoadCursorW(nullptr, IDC_ARROW)), L"", style, rect,
                  parent, id);
}

int CQNConfChatView::OnCreate(LPCREATESTRUCT cs) {
  if (CWnd::OnCreate(cs) == -1) return -1;
  ModifyStyle(WS_CAPTION, 0);
  SetWindowLongW(m_hWnd, GWL_EXSTYLE, GetExStyle() & ~kClearedExStyle);
  CRect c;
  GetClientRect(&c);
  const DWORD style = WS_CHILD | WS_VISIBLE | WS_BORDER;
  const LPCWSTR cls = AfxRegisterWndClass(0, ::LoadCursorW(nullptr, IDC_ARROW));
  // The m_hWnd tests keep a page that already has a window from being created twice. A page that
  // cannot be created does not fail the panel: the result is still 0, and OnSize and the
  // destructor skip pages without a window.
  if (!m_chatView.m_hWnd) m_chatView.Create(cls, L"", style, c, this, IDC_SIDE_CHAT_PAGE);
  if (!m_actorView.m_hWnd) m_actorView.CreatePane(this, IDC_SIDE_ACTOR_PAGE, c, style);
  if (!m_recordView.m_hWnd) m_recordView.CreatePane(this, IDC_SIDE_RECORD_PAGE, c, style);
  return 0;
}

void CQNConfChatView::OnSize(UINT type, int cx, int cy) {
  CWnd::OnSize(type, cx, cy);
  CRect c;
  GetClientRect(&c);
  for (CWnd* page : {static_cast<CWnd*>(&m_chatView), static_cast<CWnd*>(&m_actorView),
                     static_cast<CWnd*>(&m_recordView)})
    if (page->m_hWnd) page->MoveWindow(c);
}

void CQNConfChatView::OnPaint() {
  CPaintDC dc(this);
  CRect c;
  GetClientRect(&c);
  dc.FillSolidRect(&c, kBack);
}
