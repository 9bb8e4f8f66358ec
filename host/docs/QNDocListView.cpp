#include "QNDocListView.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "ChildView.h"
#include "DocMessages.h"
#include "DocText.h"
#include "DocWindowTools.h"
#include "MainFrame.h"
#include "MarkItem.h"
#include "Ostrel.h"
#include "QNDocContentView.h"
#include "QNDocViewMgr.h"
#include "QNShareDocMgr.h"
#include "QNVideoView.h"
#include "QNWndMgr.h"
#include "StandIn.h"
#include "TalvenorApp.h"
#include "TipInfoDlg.h"
#include "PathFunctions.h"
#include "commctrl.h"
#include "winbase/paths.h"

namespace {
constexpr char kTag[] = "CQNDocListView";
constexpr COLORREF kListFill = RGB(38, 43, 48);
constexpr int kBarThickness = 6;
constexpr int kLineStep = 20;
constexpr UINT kVertBarTimer = 1, kHorzBarTimer = 2;
constexpr UINT kDownloadTimeoutMs = 300000;

CQNWndMgr* Mgr() { return CQNWndMgr::GetInstance(); }

CString Wide(const char* text) {
  std::unique_ptr<wchar_t[]> wide(AnsiToWide(text ? text : ""));
  return wide ? CString(wide.get()) : CString();
}
}  // namespace

// ---- the progress popup ----

BEGIN_MESSAGE_MAP(CQNDocListProgressDlg, CDialogEx)
ON_WM_PAINT()
ON_WM_SIZE()
ON_WM_ERASEBKGND()
ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

CQNDocListProgressDlg::CQNDocListProgressDlg(CWnd* parent)
    : CDialogEx(IDD, parent), m_strText(L"上传中") {
  // The popup has the shape of the live view's connecting overlay and uses
  // its template.
  RegisterLiveDialogTemplates();
  m_brush.CreateSolidBrush(kListFill);
  m_font.CreateFont(18, 0, 0, 0, FW_NORMAL, FALSE, FALSE, 0, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                    CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, L"微软雅黑");
}

BOOL CQNDocListProgressDlg::OnInitDialog() {
  CDialogEx::OnInitDialog();
  ModifyStyleEx(WS_EX_APPWINDOW, WS_EX_TOOLWINDOW | WS_EX_LAYERED);
  SetLayeredWindowAttributes(0, 200, LWA_ALPHA);
  if (CWnd* text = GetDlgItem(kTextId)) {
    text->SetFont(static_cast<HFONT>(m_font.GetSafeHandle()));
    text->ModifyStyle(0, SS_CENTER);
  }
  m_nLastPercent = 0;
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, "CQNDocListProgressDlg", "OnInitDialog");
  return TRUE;
}

void CQNDocListProgressDlg::SetText(const CString& text) {
  m_strText = text;
  if (m_hWnd) Invalidate(FALSE);
}

void CQNDocListProgressDlg::OnSize(UINT, int cx, int cy) {
  // The text in one line across the middle.
  if (CWnd* text = GetDlgItem(kTextId)) text->MoveWindow(0, cy / 2 - 12, cx, 24);
}

void CQNDocListProgressDlg::OnPaint() {
  CPaintDC dc(this);
  CRect r;
  GetClientRect(&r);
  dc.FillSolidRect(&r, kListFill);
  if (CWnd* text = GetDlgItem(kTextId)) {
    CString now;
    text->GetWindowText(now);
    if (now != m_strText) text->SetWindowText(m_strText);
  }
}

HBRUSH CQNDocListProgressDlg::OnCtlColor(CDC* dc, CWnd* wnd, UINT) {
  if (wnd && wnd->GetDlgCtrlID() == kTextId) {
    dc->SetTextColor(RGB(255, 255, 255));
    dc->SetBkColor(kListFill);
  }
  return static_cast<HBRUSH>(m_brush.GetSafeHandle());
}

// ---- geometry ----

int DocListScrollRange(int rows, int clientHeight) {
  const int content = rows <= 0 ? 0 : rows == 1 ? kDocRowPitch : kDocRowPitch * rows - 13;
  return clientHeight < content ? content - clientHeight : 0;
}

int DocListHitTest(CPoint p, const CRect& list, int vertOffset, int rows) {
  if (!list.PtInRect(p)) return -1;
  const int content = p.y - list.top - vertOffset;
  if (content < 0) return -1;
  const int row = content / kDocRowPitch;
  return row < rows ? row : -1;
}

// ---- the list ----

BEGIN_MESSAGE_MAP(CQNDocListView, CWnd)
ON_WM_CREATE()
ON_WM_DESTROY()
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_MOUSEMOVE()
ON_MESSAGE(WM_MOUSELEAVE, OnMouseLeave)
ON_WM_HSCROLL()
ON_WM_VSCROLL()
ON_WM_MOUSEWHEEL()
ON_WM_SIZE()
ON_WM_TIMER()
ON_MESSAGE(WM_DOC_LIST_LOADED, OnFirstLoadDocInfoFinish)
ON_MESSAGE(WM_DOC_PAGE_DOWNLOADED, OnGetDownloadProgress)
ON_MESSAGE(WM_UPLOAD_DOC_FINISH, OnUploadDocFinish)
ON_MESSAGE(WM_UPLOAD_PICTURE_FINISH, OnUploadPictureFinish)
ON_MESSAGE(WM_DELETE_SHARE_FILE, CallBackDeleteShareFile)
ON_MESSAGE(WM_DOC_SHARE_CLOSED, CallBackCloseShareDoc)
END_MESSAGE_MAP()

CQNDocListView::CQNDocListView()
    : m_pCurrentDocId(new char[kDocIdBufferSize]()),
      m_pUploadStartId(new char[kDocIdBufferSize]()) {}

CQNDocListView::~CQNDocListView() {
  m_workQueue.DropQueuedItems();
  m_workQueue.Destroy(2);
  for (CDocListImageStatic* row : m_rows) delete row;
  delete m_pProgressDlg;
  delete[] m_pCurrentDocId;
  delete[] m_pUploadStartId;
}

BOOL CQNDocListView::CreatePane(CWnd* parent, UINT id, const RECT& rect, DWORD style) {
  return CreateEx(0, AfxRegisterWndClass(CS_DBLCLKS, ::LoadCursorW(nullptr, IDC_ARROW)), L"",
                  style, rect, parent, id);
}

int CQNDocListView::OnCreate(LPCREATESTRUCT cs) {
  if (CWnd::OnCreate(cs) == -1) return -1;
  ModifyStyle(WS_CAPTION | WS_BORDER, 0, SWP_FRAMECHANGED);
  EnableToolTips(TRUE);
  m_toolTip.Create(this, TTS_ALWAYSTIP);
  m_toolTip.SetMaxTipWidth(500);
  m_toolTip.Activate(TRUE);
  m_workQueue.Create(DOCLIST_DOWNLOAD_THREADS);
  Mgr()->SetDocListView(this);
  m_nNextRowId = 3200;
  COstrel::setUploadDownloadProgress(uploadProgress);
  m_nRowPitch = kDocRowPitch;
  CRect c;
  GetClientRect(&c);
  const CRect vert(c.right - kBarThickness, 0, c.right, c.bottom);
  m_vertBar.Create(m_hWnd, 1, &vert, kVertBarTimer, FALSE, FALSE);
  const std::wstring bk = L"ScrollBar\\scrollbar_doclist_bkg.png";
  const std::wstring thumb = L"ScrollBar\\scrollbar_doclist_down.png";
  m_vertBar.SetBkImages(bk.c_str(), bk.c_str(), bk.c_str(), bk.c_str());
  m_vertBar.ShowFirstArrow(FALSE);
  m_vertBar.ShowSecondArrow(FALSE);
  m_vertBar.SetThumbImages(thumb.c_str(), thumb.c_str(), thumb.c_str(), thumb.c_str(), nullptr);
  const CRect horz(0, c.bottom - kBarThickness, c.right, c.bottom);
  m_horzBar.Create(m_hWnd, 2, &horz, kHorzBarTimer, TRUE, FALSE);
  const std::wstring hbk = L"ScrollBar\\scrollbar_horz_bkg.png";
  m_horzBar.SetBkImages(hbk.c_str(), hbk.c_str(), hbk.c_str(), hbk.c_str());
  m_horzBar.SetFirstArrowImages(L"ScrollBar\\scrollbar_arrowleft_normal.png",
                                L"ScrollBar\\scrollbar_arrowleft_highlight.png",
                                L"ScrollBar\\scrollbar_arrowleft_down.png",
                                L"ScrollBar\\scrollbar_arrowleft_normal.png");
  m_horzBar.SetSecondArrowImages(L"ScrollBar\\scrollbar_arrowright_normal.png",
                                 L"ScrollBar\\scrollbar_arrowright_highlight.png",
                                 L"ScrollBar\\scrollbar_arrowright_down.png",
                                 L"ScrollBar\\scrollbar_arrowright_normal.png");
  m_horzBar.SetThumbImages(L"ScrollBar\\scrollbar_horzbar_normal.png",
                           L"ScrollBar\\scrollbar_horzbar_highlight.png",
                           L"ScrollBar\\scrollbar_horzbar_down.png",
                           L"ScrollBar\\scrollbar_horzbar_normal.png", nullptr);
  m_bTracking = false;
  m_nHoverItem = m_nSelItemIndex = -1;
  m_nHorzOffset = m_nVertOffset = 0;
  if (CMainFrame* frame = Mgr()->GetMainFrame(); frame && !m_pProgressDlg) {
    m_pProgressDlg = new CQNDocListProgressDlg(frame);
    if (!m_pProgressDlg->Create(CQNDocListProgressDlg::IDD, frame)) {
      delete m_pProgressDlg;
      m_pProgressDlg = nullptr;
    } else {
      m_pProgressDlg->ShowWindow(SW_HIDE);
    }
  }
  return 0;
}

void CQNDocListView::OnDestroy() {
  CQNWndMgr::Withdraw(this);
  m_vertBar.Destroy();
  m_horzBar.Destroy();
  for (CDocListImageStatic* row : m_rows) {
    if (row->m_hWnd) row->DestroyWindow();
    delete row;
  }
  m_rows.clear();
  if (m_toolTip.m_hWnd) m_toolTip.DestroyWindow();
  // Pages still queued would only post to a window that is going; those in
  // flight finish (their transfers are bounded by time-outs).
  m_workQueue.DropQueuedItems();
  m_workQueue.Destroy(2);
  doccopy::DropQueuedDocMessages(m_hWnd);
  DropQueuedReplies(this);
  if (m_pProgressDlg) {
    if (m_pProgressDlg->m_hWnd) m_pProgressDlg->DestroyWindow();
    delete m_pProgressDlg;
    m_pProgressDlg = nullptr;
  }
  CWnd::OnDestroy();
}

BOOL CQNDocListView::PreTranslateMessage(MSG* msg) {
  if (m_toolTip.m_hWnd) m_toolTip.RelayEvent(msg);
  return CWnd::PreTranslateMessage(msg);
}

CRect CQNDocListView::ListRect() const {
  CRect r;
  GetClientRect(&r);
  if (m_vertBar.IsVisible()) r.right -= kBarThickness;
  if (m_horzBar.IsVisible()) r.bottom -= kBarThickness;
  return r;
}

CRect CQNDocListView::RowRect(int i) const {
  const CRect list = ListRect();
  const int top = m_nVertOffset + list.top + m_nRowPitch * i;
  return CRect(m_nHorzOffset, top, m_nHorzOffset + kDocRowWidth, top + kDocRowHeight);
}

int CQNDocListView::HitTest(CPoint point) const {
  return DocListHitTest(point, ListRect(), m_nVertOffset, int(m_rows.size()));
}

void CQNDocListView::PlaceBars() {
  CRect c;
  GetClientRect(&c);
  const int w = c.Width(), h = c.Height();
  const bool v = m_vertBar.IsVisible(), hz = m_horzBar.IsVisible();
  if (v && hz) {
    const CRect vr(w - kBarThickness, 0, w, h - kBarThickness);
    const CRect hr(0, h - kBarThickness, w - kBarThickness, h);
    m_vertBar.SetRect(&vr);
    m_horzBar.SetRect(&hr);
  } else if (v) {
    const CRect vr(w - kBarThickness, 0, w, h);
    m_vertBar.SetRect(&vr);
  } else if (hz) {
    const CRect hr(0, h - kBarThickness, w, h);
    m_horzBar.SetRect(&hr);
  }
}

void CQNDocListView::UpdateVertRange() {
  CRect c;
  GetClientRect(&c);
  const int client = ListRect().Height() + (m_horzBar.IsVisible() ? kBarThickness : 0);
  const int range = DocListScrollRange(int(m_rows.size()), client);
  if (range > 0) {
    m_vertBar.SetRange(range);
    ScrollBy(0, 0);
    m_vertBar.SetVisible(TRUE);
  } else {
    m_nVertOffset = 0;
    m_vertBar.SetPos(0);
    m_vertBar.SetVisible(FALSE);
  }
  PlaceBars();
}

void CQNDocListView::ScrollBy(int dx, int dy) {
  if (m_horzBar.IsVisible() && m_horzBar.IsEnabled()) {
    m_horzBar.SetPos(m_horzBar.GetPos() + dx);
    m_nHorzOffset = -m_horzBar.GetPos();
  }
  if (m_vertBar.IsVisible() && m_vertBar.IsEnabled()) {
    m_vertBar.SetPos(m_vertBar.GetPos() + dy);
    m_nVertOffset = -m_vertBar.GetPos();
  }
}

void CQNDocListView::OnPaint() {
  CPaintDC paint(this);
  CRect c;
  GetClientRect(&c);
  CDC mem;
  mem.CreateCompatibleDC(&paint);
  CBitmap bmp;
  bmp.CreateCompatibleBitmap(&paint, c.Width(), c.Height());
  CBitmap* old = mem.SelectObject(&bmp);
  UpdateVertRange();
  mem.FillSolidRect(&c, kListFill);
  const CRect list = ListRect();
  const int saved = mem.SaveDC();
  mem.IntersectClipRect(&list);
  for (size_t i = 0; i < m_rows.size(); ++i) {
    CDocListImageStatic* row = m_rows[i];
    row->SetSelected(int(i) == m_nSelItemIndex || int(i) == m_nHoverItem);
    const CRect r = RowRect(int(i));
    row->DrawItem(mem.GetSafeHdc(), r.left, r.top, r.right, r.bottom);
    row->SetItemRect(r.left, r.top, r.right, r.bottom);
  }
  mem.RestoreDC(saved);
  m_vertBar.Draw(mem.GetSafeHdc());
  m_horzBar.Draw(mem.GetSafeHdc());
  paint.BitBlt(0, 0, c.Width(), c.Height(), &mem, 0, 0, SRCCOPY);
  mem.SelectObject(old);
}


void CQNDocListView::OnLButtonDown(UINT flags, CPoint point) {
  if (!Mgr()->GetMainFrame()) return;
  if (IsProgressDlgVisible()) {
    ShowTipPrompt(Mgr()->GetMainFrame(), L"文档列表正在更新中，请稍后再试！");
    return;
  }
  const int hit = HitTest(point);
  if (hit >= 0) {
    CDocListImageStatic* row = m_rows[size_t(hit)];
    const CRect r = RowRect(hit);
    const CRect del(r.right - 29, r.top + 5, r.right - 5, r.top + 29);
    // The whiteboard's delete square is not drawn, so it is not there.
    if (!row->IsDeleteHidden() && del.PtInRect(point)) {
      row->DeleteDoc();
      return;
    }
  }
  SetFocus();
  SetCapture();
  if (hit >= 0 && hit != m_nSelItemIndex) {
    m_nSelItemIndex = hit;
    ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "OnLButtonDown m_currentDocId = %s, m_nSelItemIndex = %d",
                   m_pCurrentDocId, m_nSelItemIndex);
    LoadDetailsShowDoc();
  }
  m_vertBar.OnLButtonDown(flags, point.x, point.y);
  m_horzBar.OnLButtonDown(flags, point.x, point.y);
  docwnd::FocusMainView();
}

void CQNDocListView::OnLButtonUp(UINT flags, CPoint point) {
  if (::GetCapture() == m_hWnd) ReleaseCapture();
  m_vertBar.OnLButtonUp(flags, point.x, point.y);
  m_horzBar.OnLButtonUp(flags, point.x, point.y);
}

void CQNDocListView::OnMouseMove(UINT flags, CPoint point) {
  if (!m_bTracking) {
    TRACKMOUSEEVENT tme{sizeof tme, TME_LEAVE, m_hWnd, 0};
    m_bTracking = ::TrackMouseEvent(&tme) != FALSE;
  }
  if (ListRect().PtInRect(point)) {
    const int hit = HitTest(point);
    if (hit != m_nHoverItem) {
      m_nHoverItem = hit;
      Invalidate(FALSE);
    }
    ::SetCursor(::LoadCursorW(nullptr, hit >= 0 ? IDC_HAND : IDC_ARROW));
  }
  m_vertBar.OnMouseMove(flags, point.x, point.y);
  m_horzBar.OnMouseMove(flags, point.x, point.y);
}

LRESULT CQNDocListView::OnMouseLeave(WPARAM, LPARAM) {
  m_bTracking = false;
  CPoint at;
  ::GetCursorPos(&at);
  ScreenToClient(&at);
  if (HitTest(at) < 0) {
    m_nHoverItem = -1;
    Invalidate(FALSE);
  }
  m_vertBar.OnMouseLeave();
  m_horzBar.OnMouseLeave();
  return 0;
}

void CQNDocListView::OnHScroll(UINT code, UINT, CScrollBar*) { ScrollCode(false, code); }

void CQNDocListView::OnVScroll(UINT code, UINT, CScrollBar*) { ScrollCode(true, code); }

// Line step 20, page step the list's width or height; the thumb has moved
// the bar already.
void CQNDocListView::ScrollCode(bool vertical, UINT code) {
  const CRect list = ListRect();
  int step;
  switch (code) {
    case SB_LINEUP:  // SB_LINELEFT
      step = -kLineStep;
      break;
    case SB_LINEDOWN:  // SB_LINERIGHT
      step = kLineStep;
      break;
    case SB_PAGEUP:  // SB_PAGELEFT
      step = -(vertical ? list.Height() : list.Width());
      break;
    case SB_PAGEDOWN:  // SB_PAGERIGHT
      step = vertical ? list.Height() : list.Width();
      break;
    case SB_THUMBTRACK:
      step = 0;
      break;
    default:
      return;
  }
  ScrollBy(vertical ? 0 : step, vertical ? step : 0);
  Invalidate(FALSE);
}

BOOL CQNDocListView::OnMouseWheel(UINT, short delta, CPoint) {
  if (!IsProgressDlgVisible() && m_vertBar.IsVisible()) {
    ScrollBy(0, delta < 0 ? kLineStep : -kLineStep);
    Invalidate(FALSE);
  }
  return TRUE;
}

void CQNDocListView::OnSize(UINT type, int cx, int cy) {
  CWnd::OnSize(type, cx, cy);
  PlaceBars();
  for (size_t i = 0; i < m_rows.size(); ++i)
    if (m_rows[i]->m_hWnd) m_rows[i]->MoveWindow(RowRect(int(i)), FALSE);
  if (IsProgressDlgVisible()) RepositionProgressDlg();
  Invalidate(FALSE);
}

void CQNDocListView::OnTimer(UINT_PTR id) {
  if (id == DOCLIST_DOC_DOWNLOAD_TIMER) {
    // The download did not complete in time: the upload work restores the
    // list from here.
    KillTimer(DOCLIST_DOC_DOWNLOAD_TIMER);
  }
  m_vertBar.OnTimer(id);
  m_horzBar.OnTimer(id);
}

void CQNDocListView::ResetList() {
  m_nSelItemIndex = -1;
  if (m_pProgressDlg && m_pProgressDlg->m_hWnd) m_pProgressDlg->ShowWindow(SW_HIDE);
  ClearRows();
  m_pCurrentDocId[0] = 0;
  m_bTracking = false;
  m_nHoverItem = -1;
  m_nHorzOffset = m_nVertOffset = 0;
}

void CQNDocListView::RepositionProgressDlg() {
  if (!IsProgressDlgVisible()) return;
  CRect w;
  GetWindowRect(&w);
  const int row = m_pProgressDlg->m_bDownloadMode ? m_nSelItemIndex : 1;
  int y = w.top + kDocRowPitch * row;
  if (y > w.bottom - kDocRowPitch + 13) y = w.bottom - kDocRowPitch + 13;
  m_pProgressDlg->SetWindowPos(nullptr, w.left, y, kDocRowWidth, kDocRowHeight,
                               SWP_NOZORDER | SWP_NOACTIVATE);
}

bool CQNDocListView::IsProgressDlgVisible() const {
  return m_pProgressDlg && m_pProgressDlg->m_hWnd && m_pProgressDlg->IsWindowVisible();
}

void CQNDocListView::SetCurrentDocId(const char* docid) {
  if (docid) doctext::CopyBounded(m_pCurrentDocId, kDocIdBufferSize, docid);
}

void CQNDocListView::SelectDoc(const char* docid) {
  if (!docid) return;
  for (size_t i = 0; i < m_rows.size(); ++i)
    if (std::strcmp(m_rows[i]->GetDocId(), docid) == 0) {
      m_nSelItemIndex = int(i);
      break;
    }
  if (std::strcmp(docid, m_pCurrentDocId) != 0) {
    doctext::CopyBounded(m_pCurrentDocId, kDocIdBufferSize, docid);
    if (CQNDocContentView* page = Mgr()->GetDocContentView()) page->SetRepaintBackground(true);
  }
  Invalidate(FALSE);
}

void CQNDocListView::ShowSelectedDoc() {
  CQNVideoView* video = Mgr()->GetVideoView();
  if (!video || video->IsStartVideo() || m_nSelItemIndex < 0 ||
      m_nSelItemIndex >= int(m_rows.size()))
    return;
  doctext::CopyBounded(m_pCurrentDocId, kDocIdBufferSize, m_rows[size_t(m_nSelItemIndex)]->GetDocId());
  CQNDocViewMgr::GetInstance()->PostShowDocContent(m_pCurrentDocId, true, false, false);
}

void CQNDocListView::SetBusy(bool busy) {
  if (CQNVideoDocListView* column = Mgr()->GetVideoDocListView()) column->SetBusy(busy);
}

void CQNDocListView::LoadDetailsShowDoc() {
  if (m_rows.empty() || m_nSelItemIndex < 0 || m_nSelItemIndex >= int(m_rows.size())) return;
  doctext::CopyBounded(m_pCurrentDocId, kDocIdBufferSize, m_rows[size_t(m_nSelItemIndex)]->GetDocId());
  ShareDocInfo* doc = CQNShareDocMgr::GetInstance()->FindDoc(m_pCurrentDocId);
  if (!doc) return;
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "LoadDetailsShowDoc m_currentDocId = %s", m_pCurrentDocId);
  if (CQNDocContentView* page = Mgr()->GetDocContentView()) page->SetRepaintBackground(true);
  doc->remoteDriven = 0;
  doc->relayoutPending = 1;
  if (doc->pagesLoaded) {
    CQNDocViewMgr::GetInstance()->PostShowDocContent(m_pCurrentDocId, true, false, false);
    Invalidate(FALSE);
    return;
  }
  if (!CheckDocDetails(m_pCurrentDocId)) return;
  if (m_pProgressDlg && m_pProgressDlg->m_hWnd) {
    m_pProgressDlg->ShowWindow(SW_SHOWNOACTIVATE);
    m_pProgressDlg->m_bDownloadMode = true;
    m_pProgressDlg->m_nTotal = doc->pageCount;
    m_pProgressDlg->m_nReceived = 0;
    m_pProgressDlg->SetText(L"文档下载中...(0%)");
    CRect r = m_rows[size_t(m_nSelItemIndex)]->GetItemRect();
    ClientToScreen(&r);
    m_pProgressDlg->SetWindowPos(nullptr, r.left, r.top, kDocRowWidth, kDocRowHeight,
                                 SWP_NOZORDER | SWP_NOACTIVATE);
  }
  SetBusy(true);
  DownloadDocDetailsImage(m_pCurrentDocId);
  Invalidate(FALSE);
}

bool CQNDocListView::CheckDocDetails(const char* docid) {
  ShareDocInfo* doc = CQNShareDocMgr::GetInstance()->FindDoc(docid);
  if (doc && int(doc->pageUrls.size()) == doc->pageCount) return true;
  CMainFrame* frame = Mgr()->GetMainFrame();
  if (!frame) return false;
  const std::string id = docid ? docid : "";
  CTipInfoDlg tip(frame);
  tip.InitDlgInfo(L"文档详情有误无法下载，是否删除文档！", L"提示", 1);
  if (tip.DoModal() == IDOK && !id.empty()) {
    std::string copy = id;
    COstrel::deleteShareFile(copy.data(), 1);
  }
  return false;
}

void CQNDocListView::DownloadDocDetailsImage(const char* docid) {
  SetTimer(DOCLIST_DOC_DOWNLOAD_TIMER, kDownloadTimeoutMs, nullptr);
  ShareDocInfo* doc = CQNShareDocMgr::GetInstance()->FindDoc(docid);
  if (!doc) return;
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "DownloadDocDetailsImage count = %d, docid = %s",
                 doc->pageCount, doc->docid);
  m_batch = std::make_shared<PageDownloadBatch>(++m_nBatchCount, doc->pageCount);
  for (const auto& [page, url] : doc->pageUrls) {
    auto item = std::make_unique<CworkItem>();
    item->SetTarget(m_hWnd);
    item->SetRoom(docwnd::RoomId());
    item->SetBatch(m_batch);
    item->SetParams(doc->docid, IntToString(page).c_str(), url.c_str(), doc->pageCount);
    m_workQueue.InsertWorkItem(std::move(item));
  }
}

bool CQNDocListView::AllPagesOnDisk(const char* docid) {
  ShareDocInfo* doc = CQNShareDocMgr::GetInstance()->FindDoc(docid);
  if (!doc) return false;
  for (int page = 1; page <= doc->pageCount; ++page) {
    CString path = GetChatPictureFilePath(docwnd::RoomId(), doc->docid, IntToString(page).c_str());
    if (path.IsEmpty() || !IsFileExist(path.GetString())) return false;
  }
  return true;
}

LRESULT CQNDocListView::OnGetDownloadProgress(WPARAM batch, LPARAM lp) {
  const int count = int(lp);
  // Progress of an earlier load (another document, or this one clicked
  // again) is not this download's.
  if (!m_batch || int(batch) != m_batch->number || !m_pProgressDlg) return 0;
  CQNDocListProgressDlg& dlg = *m_pProgressDlg;
  dlg.m_nReceived += 1;
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag,
                 "OnGetDownloadProgress count = %d, fileCount = %d, fileDownCount = %d", count,
                 dlg.m_nTotal, dlg.m_nReceived);
  if (dlg.m_bDownloadMode && dlg.m_nTotal > 0 && count < dlg.m_nTotal) {
    CString text;
    text.Format(L"文档下载中...(%d%%)", int(std::lround(count * 100.0 / dlg.m_nTotal)));
    dlg.SetText(text);
    if (dlg.m_hWnd) dlg.UpdateWindow();
  }
  if (dlg.m_nTotal > 0 && count >= m_batch->pageCount) {
    dlg.m_nTotal = 0;
    if (dlg.m_hWnd) dlg.ShowWindow(SW_HIDE);
    SetBusy(false);
    // Only a document whose every page is on disk counts as loaded: a later
    // click fetches the pages that failed.
    if (ShareDocInfo* doc = CQNShareDocMgr::GetInstance()->FindDoc(m_pCurrentDocId))
      doc->pagesLoaded = AllPagesOnDisk(m_pCurrentDocId) ? 1 : 0;
    m_batch.reset();
    StartSharingDoc();
    KillTimer(DOCLIST_DOC_DOWNLOAD_TIMER);
    ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "DOCLIST_DOC_DOWNLOAD_TIMER killTimer = %d",
                   int(DOCLIST_DOC_DOWNLOAD_TIMER));
  }
  return 0;
}

LRESULT CQNDocListView::OnFirstLoadDocInfoFinish(WPARAM state, LPARAM) {
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "OnFirstLoadDocInfoFinish state = %d", int(state));
  bool whiteboard = false;
  for (ShareDocInfo* doc : CQNShareDocMgr::GetInstance()->GetDocList()) {
    whiteboard = whiteboard || doc->isWriteBroad;
    AddDocRow(doc->name, doc->extension, doc->docid, doc->isWriteBroad != 0);
    if (doc->isSharing) {
      doc->isSharing = 0;
      for (size_t i = 0; i < m_rows.size(); ++i)
        if (std::strcmp(m_rows[i]->GetDocId(), doc->docid) == 0) m_nSelItemIndex = int(i);
    }
  }
  if (!whiteboard) {
    if (m_pProgressDlg && m_pProgressDlg->m_hWnd) m_pProgressDlg->ShowWindow(SW_HIDE);
    if (char* reply = COstrel::createWhiteBroad()) {
      GetWhiteBroadDocId(reply);
      delete[] reply;
    }
  }
  ShowSelectedDoc();
  Invalidate(FALSE);
  SetBusy(false);
  if (m_rows.size() > 1) {
    m_nSelItemIndex = 0;
    LoadDetailsShowDoc();
  }
  return 0;
}

void CQNDocListView::AddDocRow(const char* name, const char* extension, const char* docid,
                               bool whiteboard) {
  CString page1 = GetChatPictureFilePath(docwnd::RoomId(), docid, "1");
  CString ext = Wide(extension);
  ext.MakeLower();
  auto* row = new CDocListImageStatic;
  CRect c;
  GetClientRect(&c);
  const int n = int(m_rows.size());
  const CRect r(0, kDocRowPitch * n, c.right, kDocRowPitch * n + kDocRowHeight);
  // The list paints the rows itself and takes their clicks: the row windows
  // stay hidden, so the pointer reaches the list.
  if (!row->Create(L"", WS_CHILD, r, this, UINT(m_nNextRowId++))) {
    delete row;
    return;
  }
  row->SetItemRect(r.left, r.top, r.right, r.bottom);
  row->SetDocType(ext);
  row->SetDocId(docid);
  row->SetDocName(Wide(name));
  if (whiteboard) {
    row->SetDeleteHidden(true);
    row->SetImagePath((GetExeDirectory() + L"res\\png\\doclist\\doclist_whitebroad.jpg"));
    m_rows.insert(m_rows.begin(), row);
    if (m_nSelItemIndex >= 0) ++m_nSelItemIndex;
  } else {
    row->SetImagePath(page1);
    row->SetDeleteHidden(false);
    m_rows.push_back(row);
  }
}

void CQNDocListView::GetWhiteBroadDocId(const char* reply) {
  if (!reply || !*reply) return;
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "GetWhiteBroadDocId msg = %s", reply);
  FlatMap map;
  ParseJsonToMap(reply, &map);
  const std::string id = doctext::Value(map, "docid");
  // The id names the whiteboard's picture files: one that could leave the
  // picture folder is not taken.
  if (!winbase::IsSafePathComponent(id)) {
    ZephalDebugLog(ZEPHAL_LOG_ERROR, kTag, "GetWhiteBroadDocId refused docid");
    return;
  }
  doctext::CopyBounded(m_pCurrentDocId, kDocIdBufferSize, id.c_str());
  if (m_pProgressDlg && m_pProgressDlg->m_hWnd) m_pProgressDlg->ShowWindow(SW_HIDE);
  char uptime[64] = {};
  GetLocalDateTimeText(uptime, sizeof uptime);
  SaveUploadDocInfo(m_pCurrentDocId, "doclist_whitebroad.jpg", uptime, "jpg");
  UpdateUploadDocInfo(m_pCurrentDocId);
  AddDocRow("doclist_whitebroad.jpg", "jpg", m_pCurrentDocId, true);
}

void CQNDocListView::ClearRows() {
  for (CDocListImageStatic* row : m_rows) {
    CQNDocViewMgr::GetInstance()->PostDeleteDocContent(row->GetDocId());
    if (row->m_hWnd) row->DestroyWindow();
    delete row;
  }
  m_rows.clear();
  Invalidate(FALSE);
  CQNShareDocMgr::GetInstance()->ClearDocs();
}

int CQNDocListView::CountSharingDocs() {
  int n = 0;
  for (ShareDocInfo* doc : CQNShareDocMgr::GetInstance()->GetDocList()) n += doc->isSharing ? 1 : 0;
  return n;
}

// Sharing starts at the service while the room is live (its reply shows the
// document); otherwise the document is marked shared here and shown.
void CQNDocListView::StartSharingDoc() {
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "StartSharingDoc(docid = %s)", m_pCurrentDocId);
  ShareDocInfo* doc = CQNShareDocMgr::GetInstance()->FindDoc(m_pCurrentDocId);
  if (!m_pCurrentDocId[0] || !doc) return;
  if (doc->remoteDriven) {
    SelectDoc(doc->docid);
  } else {
    CQNVideoView* video = Mgr()->GetVideoView();
    if (!video) return;
    if (video->IsStartVideo()) {
      COstrel::startShareFile(m_pCurrentDocId, 1);
      return;
    }
    if (doc->isSharing) return;
    doc->isSharing = 1;
    doc->remoteDriven = 0;
  }
  CQNDocViewMgr::GetInstance()->PostShowDocContent(m_pCurrentDocId, true, false, false);
}

// ---- uploads, conversion and deletion come with the upload work ----

void CQNDocListView::SaveUploadDocInfo(const char* docid, const char*, const char*, const char*) {
  standin::Record("CQNDocListView::SaveUploadDocInfo " + std::string(docid ? docid : ""));
}

void CQNDocListView::UpdateUploadDocInfo(const char* docid) {
  standin::Record("CQNDocListView::UpdateUploadDocInfo " + std::string(docid ? docid : ""));
}

void CQNDocListView::uploadProgress(float, char*, int) {}

void CQNDocListView::CallBackGetShareFileDetailInfo(char*, int code) {
  standin::Record("CQNDocListView::CallBackGetShareFileDetailInfo " + std::to_string(code));
}

void CQNDocListView::CallBackStartShareFile(char*, int flag) {
  standin::Record("CQNDocListView::CallBackStartShareFile " + std::to_string(flag));
}

void CQNDocListView::DeleteClosedShareFile() {
  standin::Record("CQNDocListView::DeleteClosedShareFile");
}

void CQNDocListView::DeleteShareDoc(const char* docId, int) {
  if (!docId || !*docId) return;
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "DeleteShareDoc docid = %s", docId);
  standin::Record("CQNDocListView::DeleteShareDoc " + std::string(docId));
}

void CQNDocListView::StartSharingDocByAss() {
  standin::Record("CQNDocListView::StartSharingDocByAss");
}

void CQNDocListView::TransformResult(const FlatMap& action) {
  auto it = action.find("result");
  standin::Record("CQNDocListView::TransformResult " + (it == action.end() ? "" : it->second));
}

LRESULT CQNDocListView::OnUploadDocFinish(WPARAM, LPARAM reply) {
  standin::Record("CQNDocListView::OnUploadDocFinish");
  delete[] reinterpret_cast<char*>(reply);
  return 0;
}

LRESULT CQNDocListView::OnUploadPictureFinish(WPARAM, LPARAM reply) {
  standin::Record("CQNDocListView::OnUploadPictureFinish");
  delete[] reinterpret_cast<char*>(reply);
  return 0;
}

LRESULT CQNDocListView::CallBackDeleteShareFile(WPARAM, LPARAM) {
  standin::Record("CQNDocListView::CallBackDeleteShareFile");
  return 0;
}

LRESULT CQNDocListView::CallBackCloseShareDoc(WPARAM, LPARAM docid) {
  std::unique_ptr<std::string> id = doccopy::TakeDocId(docid);
  standin::Record("CQNDocListView::CallBackCloseShareDoc " + (id ? *id : std::string()));
  return 0;
}
