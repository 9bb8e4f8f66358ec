/*
 * Runs the column of documents in a room: it paints and scrolls the rows, uploads files, follows
 * their conversion, downloads page pictures and starts, closes or deletes documents at the
 * service. A row holds a document id, and the record behind it is looked up in CQNShareDocMgr by
 * that id. An upload goes from AddShareFileInList through its finish handler, a conversion unless
 * it is a picture, and the page details to OnGetDocDetailsFinish; a click goes from
 * LoadDetailsShowDoc through the page downloads to StartSharingDoc. Service replies arriving on
 * other threads are posted to the GUI thread, where queues of asked ids match them to their
 * requests. One pending upload, one conversion and one download batch are held at a time, so a
 * stale reply or message must be recognised and dropped.
 */
#include "QNDocListView.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "ChildView.h"
#include "DocMessages.h"
#include "DocText.h"
#include "DocWindowTools.h"
#include "MainFrame.h"
#include "MarkItem.h"
#include "Ostrel.h"
#include "PagePictures.h"
#include "PathFunctions.h"
#include "PostCall.h"
#include "QNDocContentView.h"
#include "QNDocViewMgr.h"
#include "QNShareDocMgr.h"
#include "QNVideoDocListView.h"
#include "QNVideoView.h"
#include "QNWndMgr.h"
#include "TalvenorApp.h"
#include "TipInfoDlg.h"
#include "commctrl.h"
#include "winbase/paths.h"

namespace {
constexpr char kTag[] = "CQNDocListView";
constexpr COLORREF kListFill = RGB(38, 43, 48);
constexpr int kBarThickness = 6;
constexpr int kLineStep = 20;
// Timer ids lent to the two scroll bars. OnTimer passes each tick on to both bars after it has
// looked for its own time-outs.
constexpr UINT kVertBarTimer = 1, kHorzBarTimer = 2;
// How long a page download, a picture upload, a document upload and a conversion may take before
// OnTimer ends the wait: 5, 2, 10 and 3 minutes.
constexpr UINT kDownloadTimeoutMs = 300000;
constexpr UINT kPictureUploadTimeoutMs = 120000;
constexpr UINT kDocUploadTimeoutMs = 600000;
constexpr UINT kTransformTimeoutMs = 180000;
constexpr size_t kUploadNameLimit = 101, kUploadNameCut = 94;
constexpr size_t kReasonChars = 200;

CQNWndMgr* Mgr() { return CQNWndMgr::GetInstance(); }

// A null text counts as an empty one, and so does a conversion that yields nothing, so callers can
// pass record fields without testing them. The converted array is owned here and freed on return.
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
  // OnCtlColor hands this brush to the system, which uses it without taking it over, so it is a
  // member that lives as long as the dialog. Its colour is the one OnPaint fills with, which
  // leaves no edge around the text.
  m_brush.CreateSolidBrush(kListFill);
  m_font.CreateFont(18, 0, 0, 0, FW_NORMAL, FALSE, FALSE, 0, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                    CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, L"微软雅黑");
}

BOOL CQNDocListProgressDlg::OnInitDialog() {
  CDialogEx::OnInitDialog();
  // The tool window style keeps the popup off the taskbar. The layered style has to be set before
  // the next call, which works on layered windows; 200 of 255 lets about a fifth of what lies
  // beneath show through.
  ModifyStyleEx(WS_EX_APPWINDOW, WS_EX_TOOLWINDOW | WS_EX_LAYERED);
  SetLayeredWindowAttributes(0, 200, LWA_ALPHA);
  if (CWnd* text = GetDlgItem(kTextId)) {
    // The control uses the font without owning it, so m_font has to outlive the control.
    text->SetFont(static_cast<HFONT>(m_font.GetSafeHandle()));
    text->ModifyStyle(0, SS_CENTER);
  }
  m_nLastPercent = 0;
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, "CQNDocListProgressDlg", "OnInitDialog");
  return TRUE;
}

// Stores the text and asks for a repaint; OnPaint puts it into the control. A caller that wants it
// seen at once follows with UpdateWindow. Before the window exists the text just waits for the
// first paint.
void CQNDocListProgressDlg::SetText(const CString& text) {
  m_strText = text;
  if (m_hWnd) Invalidate(FALSE);
}

// With a client height of 60 the line starts at 60 / 2 - 12 = 18 and ends at 42, which leaves 18
// pixels above and below it.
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
    // Setting a control's text makes it repaint, so it is done for a changed text and skipped for
    // the same one.
    if (now != m_strText) text->SetWindowText(m_strText);
  }
}

// The text control gets white letters on the list's fill. The brush is returned for the other
// controls and the dialog too, so they share that background.
HBRUSH CQNDocListProgressDlg::OnCtlColor(CDC* dc, CWnd* wnd, UINT) {
  if (wnd && wnd->GetDlgCtrlID() == kTextId) {
    dc->SetTextColor(RGB(255, 255, 255));
    dc->SetBkColor(kListFill);
  }
  return static_cast<HBRUSH>(m_brush.GetSafeHandle());
}

// ---- geometry ----

int DocListScrollRange(int rows, int clientHeight) {
  // The height of the content is 0 without rows, one pitch for a single row and 13 pixels less
  // than the pitches together for more. With a pitch of P, three rows in a client of 2P leave a
  // range of 3P - 13 - 2P = P - 13. Content that fits gives 0, which UpdateVertRange takes as the
  // sign to hide the bar.
  const int content = rows <= 0 ? 0 : rows == 1 ? kDocRowPitch : kDocRowPitch * rows - 13;
  return clientHeight < content ? content - clientHeight : 0;
}

// Gives the row under a point, or -1. The offset is zero or negative once scrolled, so subtracting
// it adds the scrolled distance: at y = 30 with an offset of -50 the point lies 80 pixels into the
// content. A row answers for its whole pitch, not just for the height it is drawn in.
int DocListHitTest(CPoint p, const CRect& list, int vertOffset, int rows) {
  if (!list.PtInRect(p)) return -1;
  const int content = p.y - list.top - vertOffset;
  // Tested before the division, which rounds towards zero: a point just above the content would
  // otherwise count as row 0.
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
ON_MESSAGE(WM_DOC_WHITEBOARD_CREATED, OnWhiteboardCreated)
ON_MESSAGE(WM_DOC_PAGE_DOWNLOADED, OnGetDownloadProgress)
ON_MESSAGE(WM_UPLOAD_DOC_FINISH, OnUploadDocFinish)
ON_MESSAGE(WM_UPLOAD_PICTURE_FINISH, OnUploadPictureFinish)
ON_MESSAGE(WM_DELETE_SHARE_FILE, CallBackDeleteShareFile)
ON_MESSAGE(WM_DOC_SHARE_CLOSED, CallBackCloseShareDoc)
ON_MESSAGE(WM_DOC_UPLOAD_PROGRESS, OnUploadProgress)
ON_MESSAGE(WM_DOC_DETAILS_FINISH, OnGetDocDetailsFinish)
ON_MESSAGE(WM_DOC_TRANSFORM_SUCCESS, OnTransformDocSuccess)
ON_MESSAGE(WM_DOC_TRANSFORM_FAIL, OnTransformDocFail)
END_MESSAGE_MAP()

CQNDocListView::CQNDocListView()
    : m_pCurrentDocId(new char[kDocIdBufferSize]()),
      m_pUploadStartId(new char[kDocIdBufferSize]()) {}

// The closing flag is raised first so that page transfers in flight can end before the queue is
// destroyed, and the link is closed before its leftover messages are dropped. After OnDestroy the
// row list is empty and the popup pointer null, so those deletes then do nothing.
CQNDocListView::~CQNDocListView() {
  m_closing->store(true);
  if (m_link) m_link->Close();
  WindowLink::DropQueued<std::string>(m_hWnd, WM_DOC_WHITEBOARD_CREATED);
  m_workQueue.DropQueuedItems();
  m_workQueue.Destroy(2);
  for (CDocListImageStatic* row : m_rows) delete row;
  delete m_pProgressDlg;
  delete[] m_pCurrentDocId;
  delete[] m_pUploadStartId;
}

// The window class has no background brush, as OnPaint fills the whole client itself. With
// CS_DBLCLKS the second press of a double click arrives as a message the map does not list, so it
// does not run OnLButtonDown a second time.
BOOL CQNDocListView::CreatePane(CWnd* parent, UINT id, const RECT& rect, DWORD style) {
  return CreateEx(0, AfxRegisterWndClass(CS_DBLCLKS, ::LoadCursorW(nullptr, IDC_ARROW)), L"", style,
                  rect, parent, id);
}

int CQNDocListView::OnCreate(LPCREATESTRUCT cs) {
  if (CWnd::OnCreate(cs) == -1) return -1;
  ModifyStyle(WS_CAPTION | WS_BORDER, 0, SWP_FRAMECHANGED);
  EnableToolTips(TRUE);
  m_toolTip.Create(this, TTS_ALWAYSTIP);
  m_toolTip.SetMaxTipWidth(500);
  m_toolTip.Activate(TRUE);
  m_workQueue.Create(DOCLIST_DOWNLOAD_THREADS);
  // The link is tied to the window handle, which exists from here on and not yet in the
  // constructor.
  m_link = std::make_shared<WindowLink>(m_hWnd);
  // Registered before the progress callback is set: uploadProgress is static and finds the list
  // through the manager. OnDestroy takes the registration back first.
  Mgr()->SetDocListView(this);
  // Child window ids for the rows count up from here. An id is used up even when a row's window
  // cannot be made, so two rows do not share one.
  m_nNextRowId = 3200;
  COstrel::setUploadDownloadProgress(uploadProgress);
  m_nRowPitch = kDocRowPitch;
  CRect c;
  GetClientRect(&c);
  docwnd::CreateArrowlessBar(m_vertBar, this, 1,
                             CRect(c.right - kBarThickness, 0, c.right, c.bottom), kVertBarTimer,
                             false, L"scrollbar_doclist_bkg.png", L"scrollbar_doclist_down.png");
  // A provisional place along the bottom edge. PlaceBars sets the real rectangles once it is known
  // which bars show.
  const CRect horz(0, c.bottom - kBarThickness, c.right, c.bottom);
  m_horzBar.Create(m_hWnd, 2, &horz, kHorzBarTimer, TRUE, FALSE);
  const std::wstring hbk = L"ScrollBar\\scrollbar_horz_bkg.png";
  m_horzBar.SetBkImages(hbk.c_str(), hbk.c_str(), hbk.c_str(), hbk.c_str());
  m_horzBar.SetFirstArrowImages(
      L"ScrollBar\\scrollbar_arrowleft_normal.png", L"ScrollBar\\scrollbar_arrowleft_highlight.png",
      L"ScrollBar\\scrollbar_arrowleft_down.png", L"ScrollBar\\scrollbar_arrowleft_normal.png");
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
  // The popup belongs to the main frame and not to this list. Without a frame, or when its window
  // cannot be made, the pointer stays null and the list works without it; that is why its users
  // test the pointer first.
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

// Takes the list apart in an order that matters: first out of the manager's reach, then the rows,
// then the workers and the link that could still post here, and then the messages they left in the
// queue. What those messages own can be freed for good only once nothing new is posted.
void CQNDocListView::OnDestroy() {
  CQNWndMgr::Withdraw(this);
  m_vertBar.Destroy();
  m_horzBar.Destroy();
  // A row's window goes before its object. Clearing the list afterwards keeps the destructor from
  // deleting the rows a second time.
  for (CDocListImageStatic* row : m_rows) {
    if (row->m_hWnd) row->DestroyWindow();
    delete row;
  }
  m_rows.clear();
  if (m_toolTip.m_hWnd) m_toolTip.DestroyWindow();
  // Pages still queued would only post to a window that is going; those in
  // flight are told to end.
  m_closing->store(true);
  m_workQueue.DropQueuedItems();
  m_workQueue.Destroy(2);
  doccopy::DropQueuedDocMessages(m_hWnd);
  DropQueuedReplies(this);
  // A whiteboard's reply that came meanwhile; none comes after the close.
  if (m_link) m_link->Close();
  WindowLink::DropQueued<std::string>(m_hWnd, WM_DOC_WHITEBOARD_CREATED);
  // The id and reason copies of the conversion and details messages.
  MSG msg;
  // Messages still queued for a destroyed window vanish without their handler running, and the
  // heap strings they carry would leak. The details message owns one in lParam, the success
  // message one in wParam, and the failure message one in each.
  while (::PeekMessageW(&msg, m_hWnd, WM_DOC_DETAILS_FINISH, WM_DOC_DETAILS_FINISH, PM_REMOVE))
    delete reinterpret_cast<std::string*>(msg.lParam);
  while (
      ::PeekMessageW(&msg, m_hWnd, WM_DOC_TRANSFORM_SUCCESS, WM_DOC_TRANSFORM_SUCCESS, PM_REMOVE))
    delete reinterpret_cast<std::string*>(msg.wParam);
  while (::PeekMessageW(&msg, m_hWnd, WM_DOC_TRANSFORM_FAIL, WM_DOC_TRANSFORM_FAIL, PM_REMOVE)) {
    delete reinterpret_cast<std::string*>(msg.wParam);
    delete reinterpret_cast<std::string*>(msg.lParam);
  }
  // The rows are already deleted here, so the pending row pointer is stale; with false it is not
  // looked at. What remains to be done is to remove the temporary copy of the file.
  EndPendingUpload(false);
  // The popup is the frame's child and would outlive this window, so it is destroyed by hand.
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

// The client area without the strips of the bars that show. Painting, hit testing and the row
// rectangles all start from it, so a click lands on the row that was drawn there.
CRect CQNDocListView::ListRect() const {
  CRect r;
  GetClientRect(&r);
  if (m_vertBar.IsVisible()) r.right -= kBarThickness;
  if (m_horzBar.IsVisible()) r.bottom -= kBarThickness;
  return r;
}

// Where row i lies in client coordinates with both scroll offsets applied. The offsets are zero or
// negative: at a vertical offset of -50, row 2 starts 50 pixels above twice the pitch. The width
// is fixed and does not follow the client.
CRect CQNDocListView::RowRect(int i) const {
  const CRect list = ListRect();
  const int top = m_nVertOffset + list.top + m_nRowPitch * i;
  return CRect(m_nHorzOffset, top, m_nHorzOffset + kDocRowWidth, top + kDocRowHeight);
}

int CQNDocListView::HitTest(CPoint point) const {
  return DocListHitTest(point, ListRect(), m_nVertOffset, int(m_rows.size()));
}

// With both bars showing, each stops short of the corner so that they do not overlap. In a client
// of 200 by 300 the vertical bar covers x 194 to 200 and y 0 to 294, the horizontal one x 0 to 194
// and y 294 to 300. A bar alone runs the full length.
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

// Fits the vertical bar to the number of rows and shows or hides it. OnPaint calls this each time,
// so code that adds or removes rows needs no more than an Invalidate for the bar to follow.
void CQNDocListView::UpdateVertRange() {
  CRect c;
  GetClientRect(&c);
  // The horizontal bar's strip is added back, so the range is measured against the full client
  // height whether or not that bar shows.
  const int client = ListRect().Height() + (m_horzBar.IsVisible() ? kBarThickness : 0);
  const int range = DocListScrollRange(int(m_rows.size()), client);
  if (range > 0) {
    m_vertBar.SetRange(range);
    // Moves nothing, but takes the offset from the bar again after the range has changed. ScrollBy
    // leaves a hidden bar alone, so this acts on a bar that was already showing.
    ScrollBy(0, 0);
    m_vertBar.SetVisible(TRUE);
  } else {
    m_nVertOffset = 0;
    m_vertBar.SetPos(0);
    m_vertBar.SetVisible(FALSE);
  }
  PlaceBars();
}

// Moves the bars and then reads their positions back, so the rows follow the position the bar
// really took and not the one asked for. An offset is the negated position: from position 40 a
// step of 20 gives 60 and an offset of -60. A hidden or disabled bar is left as it is.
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

// Draws into a bitmap and copies it over in one go, so the rows do not flicker.
void CQNDocListView::OnPaint() {
  CPaintDC paint(this);
  CRect c;
  GetClientRect(&c);
  CDC mem;
  mem.CreateCompatibleDC(&paint);
  CBitmap bmp;
  bmp.CreateCompatibleBitmap(&paint, c.Width(), c.Height());
  CBitmap* old = mem.SelectObject(&bmp);
  // Before ListRect is asked below: this may show or hide the vertical bar, and that changes the
  // list's width.
  UpdateVertRange();
  mem.FillSolidRect(&c, kListFill);
  const CRect list = ListRect();
  // The clip keeps scrolled rows out of the bars' strips. It is lifted again before the bars are
  // drawn, as they lie outside it.
  const int saved = mem.SaveDC();
  mem.IntersectClipRect(&list);
  for (size_t i = 0; i < m_rows.size(); ++i) {
    CDocListImageStatic* row = m_rows[i];
    // The selected row and the one under the pointer are drawn alike.
    row->SetSelected(int(i) == m_nSelItemIndex || int(i) == m_nHoverItem);
    const CRect r = RowRect(int(i));
    row->DrawItem(mem.GetSafeHdc(), r.left, r.top, r.right, r.bottom);
    row->SetItemRect(r.left, r.top, r.right, r.bottom);
  }
  mem.RestoreDC(saved);
  m_vertBar.Draw(mem.GetSafeHdc());
  m_horzBar.Draw(mem.GetSafeHdc());
  paint.BitBlt(0, 0, c.Width(), c.Height(), &mem, 0, 0, SRCCOPY);
  // A bitmap cannot be deleted while it is selected into a device context, so the old one goes
  // back before both are destroyed.
  mem.SelectObject(old);
}

// A press goes first to a row's delete square, then to the row and then to the bars. While the
// popup shows, it is answered with a prompt, so no other document can be opened or deleted during
// an upload or a download.
void CQNDocListView::OnLButtonDown(UINT flags, CPoint point) {
  if (!Mgr()->GetMainFrame()) return;
  if (IsProgressDlgVisible()) {
    ShowTipPrompt(Mgr()->GetMainFrame(), L"文档列表正在更新中，请稍后再试！");
    return;
  }
  const int hit = HitTest(point);
  if (hit >= 0) {
    CDocListImageStatic* row = m_rows[size_t(hit)];
    // The delete square is 24 pixels wide and high, 5 pixels in from the row's top right corner.
    // For a row that ends at x = 200 and starts at y = 0 it covers x 171 to 195 and y 5 to 29. A
    // press there returns before the row is selected or the mouse captured.
    const CRect r = RowRect(hit);
    const CRect del(r.right - 29, r.top + 5, r.right - 5, r.top + 29);
    // The whiteboard's delete square is not drawn, so it is not there.
    if (!row->IsDeleteHidden() && del.PtInRect(point)) {
      row->DeleteDoc();
      return;
    }
  }
  SetFocus();
  // With the capture the release reaches OnLButtonUp even when the pointer has left the window, so
  // a dragged thumb is let go.
  SetCapture();
  // A press on the row already selected does not load its document again.
  if (hit >= 0 && hit != m_nSelItemIndex) {
    m_nSelItemIndex = hit;
    ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag,
                   "OnLButtonDown m_currentDocId = %s, m_nSelItemIndex = %d", m_pCurrentDocId,
                   m_nSelItemIndex);
    LoadDetailsShowDoc();
  }
  m_vertBar.OnLButtonDown(flags, point.x, point.y);
  m_horzBar.OnLButtonDown(flags, point.x, point.y);
  docwnd::FocusMainView();
}

void CQNDocListView::OnLButtonUp(UINT flags, CPoint point) {
  // Released only if this window holds it; a prompt opened by the press may have taken the capture
  // away.
  if (::GetCapture() == m_hWnd) ReleaseCapture();
  m_vertBar.OnLButtonUp(flags, point.x, point.y);
  m_horzBar.OnLButtonUp(flags, point.x, point.y);
}

void CQNDocListView::OnMouseMove(UINT flags, CPoint point) {
  docwnd::TrackItemHover(this, m_bTracking, ListRect(), point, m_nHoverItem,
                         [this](CPoint p) { return HitTest(p); });
  m_vertBar.OnMouseMove(flags, point.x, point.y);
  m_horzBar.OnMouseMove(flags, point.x, point.y);
}

LRESULT CQNDocListView::OnMouseLeave(WPARAM, LPARAM) {
  // The system's tracking request is used up by this message. Clearing the flag lets the next
  // mouse move ask for a new one.
  m_bTracking = false;
  CPoint at;
  ::GetCursorPos(&at);
  ScreenToClient(&at);
  // The message can arrive while the pointer is still over a row; the highlight then stays. It
  // goes when the pointer is really off the rows.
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
      // A step of 0 still does its work: ScrollBy copies the position the thumb was dragged to
      // into the offset.
      step = 0;
      break;
    // Other codes, such as the end of a scroll, change nothing and need no repaint.
    default:
      return;
  }
  ScrollBy(vertical ? 0 : step, vertical ? step : 0);
  Invalidate(FALSE);
}

BOOL CQNDocListView::OnMouseWheel(UINT, short delta, CPoint) {
  // The wheel is dead while the popup shows, as the popup lies over a row and would not move with
  // it. The message counts as handled in any case, so it does not go on to the parent window.
  if (!IsProgressDlgVisible() && m_vertBar.IsVisible()) {
    ScrollBy(0, WheelScrollPixels(delta, m_nRowPitch, ListRect().Height()));
    Invalidate(FALSE);
  }
  return TRUE;
}

void CQNDocListView::OnSize(UINT type, int cx, int cy) {
  CWnd::OnSize(type, cx, cy);
  PlaceBars();
  // The hidden row windows are kept where their rows are drawn. They are moved without a repaint,
  // since the list paints the rows.
  for (size_t i = 0; i < m_rows.size(); ++i)
    if (m_rows[i]->m_hWnd) m_rows[i]->MoveWindow(RowRect(int(i)), FALSE);
  if (IsProgressDlgVisible()) RepositionProgressDlg();
  Invalidate(FALSE);
}

// The waits for uploads, downloads and conversions are meant to fire once, but a window timer
// repeats, so each is killed before it is acted on. An upload or download is given up in
// RestoreUpDownLoad; a conversion is followed up by asking for the details.
void CQNDocListView::OnTimer(UINT_PTR id) {
  if (id == DOCLIST_PIC_UPLOAD_TIMER || id == DOCLIST_DOC_UPLOAD_TIMER ||
      id == DOCLIST_DOC_DOWNLOAD_TIMER) {
    KillTimer(id);
    RestoreUpDownLoad(UINT(id));
  } else if (id == DOCLIST_DOC_TRANS_TIMER) {
    KillTimer(id);
    // No "finish" came: the details tell whether the conversion is done. The
    // wait is over, so a "finish" from now on is not taken.
    const std::string docid = std::move(m_converting);
    // A moved-from string holds nothing certain, so it is cleared; an empty m_converting is what
    // says that no conversion is awaited.
    m_converting.clear();
    if (!docid.empty()) UpdateUploadDocInfo(docid.c_str());
  }
  m_vertBar.OnTimer(id);
  m_horzBar.OnTimer(id);
}

// Puts the list back to the state without a room while its window stays. Work already started
// cannot be recalled, so what identifies it is changed instead, and its late replies are then
// recognised and dropped.
void CQNDocListView::ResetList() {
  // The room goes: an upload, conversion or download under way is given up.
  for (UINT timer : {DOCLIST_PIC_UPLOAD_TIMER, DOCLIST_DOC_UPLOAD_TIMER, DOCLIST_DOC_DOWNLOAD_TIMER,
                     DOCLIST_DOC_TRANS_TIMER})
    if (m_hWnd) KillTimer(timer);
  // The reply to this upload is still to come and would be taken for the next upload's. An entry
  // in the late queue has it swallowed; false means that the room has gone and the document is
  // left alone at the service.
  if (m_pending.active && !m_pending.replied)
    (m_pending.picture ? m_latePictureReplies : m_lateDocReplies).push_back(false);
  EndPendingUpload(false);
  m_converting.clear();
  m_openOnDetails.clear();
  // A whiteboard still being made belongs to the room that goes.
  ++m_roomLoad;
  // Without a batch OnGetDownloadProgress ignores the pages that are still coming in.
  m_batch.reset();
  m_nSelItemIndex = -1;
  if (m_pProgressDlg && m_pProgressDlg->m_hWnd) m_pProgressDlg->ShowWindow(SW_HIDE);
  ClearRows();
  m_pCurrentDocId[0] = 0;
  m_bTracking = false;
  m_nHoverItem = -1;
  m_nHorzOffset = m_nVertOffset = 0;
}

// Places the popup over the selected row during a download and over the second row during an
// upload, where the new row is put. It is held back at the lower edge: with a pitch of P, a list
// 2P high and row 3, the wanted 3P becomes 2P - P + 13 = P + 13 from the top.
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

// Also false when there is no popup at all. The answer doubles as the sign that the list is
// occupied: presses and the wheel are refused while it is true.
bool CQNDocListView::IsProgressDlgVisible() const {
  return m_pProgressDlg && m_pProgressDlg->m_hWnd && m_pProgressDlg->IsWindowVisible();
}

void CQNDocListView::SetCurrentDocId(const char* docid) {
  if (docid) doctext::CopyBounded(m_pCurrentDocId, kDocIdBufferSize, docid);
}

// Selects the row with this id and makes it the current document. If no row has the id, the
// selection stays where it was but the current id changes all the same. The page pane repaints its
// background only for a change of document.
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

// Shows the selected document from what is already here, without a download. Does nothing while
// the room is live, or when the selection points to no row.
void CQNDocListView::ShowSelectedDoc() {
  CQNVideoView* video = Mgr()->GetVideoView();
  if (!video || video->IsStartVideo() || m_nSelItemIndex < 0 ||
      m_nSelItemIndex >= int(m_rows.size()))
    return;
  doctext::CopyBounded(m_pCurrentDocId, kDocIdBufferSize,
                       m_rows[size_t(m_nSelItemIndex)]->GetDocId());
  CQNDocViewMgr::GetInstance()->PostShowDocContent(m_pCurrentDocId, true, false, false);
}

void CQNDocListView::SetBusy(bool busy) {
  if (CQNVideoDocListView* column = Mgr()->GetVideoDocListView()) column->SetBusy(busy);
}

// Opens the selected row's document. With its pages loaded it is shown at once; otherwise its
// details are checked, its pages downloaded, and OnGetDownloadProgress goes on to StartSharingDoc
// when the last page is in.
void CQNDocListView::LoadDetailsShowDoc() {
  if (m_rows.empty() || m_nSelItemIndex < 0 || m_nSelItemIndex >= int(m_rows.size())) return;
  doctext::CopyBounded(m_pCurrentDocId, kDocIdBufferSize,
                       m_rows[size_t(m_nSelItemIndex)]->GetDocId());
  ShareDocInfo* doc = CQNShareDocMgr::GetInstance()->FindDoc(m_pCurrentDocId);
  if (!doc) return;
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "LoadDetailsShowDoc m_currentDocId = %s", m_pCurrentDocId);
  if (CQNDocContentView* page = Mgr()->GetDocContentView()) page->SetRepaintBackground(true);
  // The document is opened from here, so StartSharingDoc may later ask the service to share it.
  // Left at 1, it would just select and show it.
  doc->remoteDriven = 0;
  doc->relayoutPending = 1;
  if (doc->pagesLoaded) {
    CQNDocViewMgr::GetInstance()->PostShowDocContent(m_pCurrentDocId, true, false, false);
    Invalidate(FALSE);
    return;
  }
  // This may hold a modal prompt. When it answers false the document has no complete page list,
  // and nothing is downloaded.
  if (!CheckDocDetails(m_pCurrentDocId)) return;
  DownloadRowPages(m_nSelItemIndex);
  Invalidate(FALSE);
}

// Shows the popup over the row and starts the download. The row decides only where the popup goes;
// the pages are those of m_pCurrentDocId, so the caller sets that first. The total and the mode
// are set before the download, since OnGetDownloadProgress works out its percentage from them.
void CQNDocListView::DownloadRowPages(int row) {
  ShareDocInfo* doc = CQNShareDocMgr::GetInstance()->FindDoc(m_pCurrentDocId);
  if (!doc || row < 0 || row >= int(m_rows.size())) return;
  if (m_pProgressDlg && m_pProgressDlg->m_hWnd) {
    m_pProgressDlg->ShowWindow(SW_SHOWNOACTIVATE);
    m_pProgressDlg->m_bDownloadMode = true;
    m_pProgressDlg->m_nTotal = doc->pageCount;
    m_pProgressDlg->m_nReceived = 0;
    m_pProgressDlg->SetText(L"文档下载中...(0%)");
    CRect r = RowRect(row);
    ClientToScreen(&r);
    m_pProgressDlg->SetWindowPos(nullptr, r.left, r.top, kDocRowWidth, kDocRowHeight,
                                 SWP_NOZORDER | SWP_NOACTIVATE);
  }
  SetBusy(true);
  DownloadDocDetailsImage(m_pCurrentDocId);
}

bool CQNDocListView::CheckDocDetails(const char* docid) {
  ShareDocInfo* doc = CQNShareDocMgr::GetInstance()->FindDoc(docid);
  // The details are complete when there is one address for each page counted. With a page count of
  // 3 and addresses for pages 1 and 3, 2 is not 3 and the document counts as broken.
  if (doc && int(doc->pageUrls.size()) == doc->pageCount) return true;
  CMainFrame* frame = Mgr()->GetMainFrame();
  if (!frame) return false;
  // The id is copied before the prompt: messages go on being handled while it is open, and docid
  // may point to the current id's buffer, which they can overwrite.
  const std::string id = docid ? docid : "";
  CTipInfoDlg tip(frame);
  tip.InitDlgInfo(L"文档详情有误无法下载，是否删除文档！", L"提示", 1);
  // OK asks the service to delete the document, and its row goes with that reply. The method
  // returns false whichever button is pressed, as there is still nothing to download.
  if (tip.DoModal() == IDOK && !id.empty()) DeleteOnService(id);
  return false;
}

// Queues one work item for each page and returns; the workers report back through
// OnGetDownloadProgress. The timer ends the wait if a report stays out.
void CQNDocListView::DownloadDocDetailsImage(const char* docid) {
  SetTimer(DOCLIST_DOC_DOWNLOAD_TIMER, kDownloadTimeoutMs, nullptr);
  ShareDocInfo* doc = CQNShareDocMgr::GetInstance()->FindDoc(docid);
  if (!doc) return;
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "DownloadDocDetailsImage count = %d, docid = %s",
                 doc->pageCount, doc->docid);
  // A new number for each download. The workers' messages carry it, so those of an earlier
  // download do not match and are dropped.
  m_batch = std::make_shared<PageDownloadBatch>(++m_nBatchCount, doc->pageCount);
  // Kept apart from the current id, which can change while the pages are coming in; the document
  // shared at the end is this one.
  m_batchDocId = doc->docid;
  for (const auto& [page, url] : doc->pageUrls) {
    auto item = std::make_unique<CworkItem>();
    item->SetTarget(m_hWnd);
    item->SetRoom(docwnd::RoomId());
    item->SetBatch(m_batch);
    item->SetParams(doc->docid, IntToString(page).c_str(), url.c_str(), doc->pageCount);
    // The page the document opens at shows once the batch is done.
    item->SetDecodeAhead(page == std::max(1, doc->currentPage));
    // The flag is shared with the workers. OnDestroy and the destructor set it, and a transfer in
    // flight can then end early.
    item->SetCancel(m_closing);
    m_workQueue.InsertWorkItem(std::move(item));
  }
}

// Pages count from 1. A page without a path, or whose file is missing, makes the answer false.
bool CQNDocListView::AllPagesOnDisk(const char* docid) {
  ShareDocInfo* doc = CQNShareDocMgr::GetInstance()->FindDoc(docid);
  if (!doc) return false;
  for (int page = 1; page <= doc->pageCount; ++page) {
    CString path = GetChatPictureFilePath(docwnd::RoomId(), doc->docid, IntToString(page).c_str());
    if (path.IsEmpty() || !IsFileExist(path.GetString())) return false;
  }
  return true;
}

// Counts one finished page, on the GUI thread: wParam is the batch number, lParam the number of
// pages done. The last page closes the popup, frees the list and starts the sharing.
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
  // 3 pages of 8 are 37.5 percent and show as 38. The last page sets no text, as the popup is
  // about to close.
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
    // Dropped before the sharing starts, so a message still queued for this batch finds none and
    // is ignored.
    m_batch.reset();
    StartSharingDoc(m_batchDocId.c_str());
    KillTimer(DOCLIST_DOC_DOWNLOAD_TIMER);
    ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "DOCLIST_DOC_DOWNLOAD_TIMER killTimer = %d",
                   int(DOCLIST_DOC_DOWNLOAD_TIMER));
  }
  return 0;
}

// Builds the rows from the records the manager has loaded. With a whiteboard among them the load
// is finished at once; without one it is finished by OnWhiteboardCreated, after the service has
// answered.
LRESULT CQNDocListView::OnFirstLoadDocInfoFinish(WPARAM state, LPARAM) {
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "OnFirstLoadDocInfoFinish state = %d", int(state));
  bool whiteboard = false;
  for (ShareDocInfo* doc : CQNShareDocMgr::GetInstance()->GetDocList()) {
    whiteboard = whiteboard || doc->isWriteBroad;
    AddDocRow(doc->name, doc->extension, doc->docid, doc->isWriteBroad != 0);
    if (doc->isSharing) {
      // The mark is taken off because StartSharingDoc returns early for a document already marked.
      // The row is remembered as the selection instead, and AddDocRow moves that along if a
      // whiteboard is put in front of it later.
      doc->isSharing = 0;
      for (size_t i = 0; i < m_rows.size(); ++i)
        if (std::strcmp(m_rows[i]->GetDocId(), doc->docid) == 0) m_nSelItemIndex = int(i);
    }
  }
  if (whiteboard) {
    FinishFirstLoad(std::string());
    return 0;
  }
  // A room without a whiteboard gets one from the service. The list stays
  // busy meanwhile (uploads are refused) and the window goes on answering;
  // the request's bound ends the wait when the service does not answer.
  HideProgressDlg();
  SetBusy(true);
  // The load number goes along by value and comes back in wParam. If ResetList has raised
  // m_roomLoad meanwhile, the answer belongs to a room that is gone. A missing answer is posted as
  // an empty string, so that the handler still runs and ends the busy state.
  WindowLink::Start(m_link, [load = m_roomLoad](WindowLink& link) {
    std::unique_ptr<char[]> reply(COstrel::createWhiteBroad());
    link.Post(WM_DOC_WHITEBOARD_CREATED, WPARAM(load),
              std::make_unique<std::string>(reply ? reply.get() : ""));
  });
  return 0;
}

LRESULT CQNDocListView::OnWhiteboardCreated(WPARAM load, LPARAM lp) {
  // Taken over before the load number is tested, so the string is freed for a stale answer too.
  std::unique_ptr<std::string> reply = WindowLink::Take<std::string>(lp);
  if (unsigned(load) != m_roomLoad) return 0;
  std::string created;
  if (reply && !reply->empty()) {
    // GetWhiteBroadDocId does not say whether it accepted the answer, but a row more than before
    // does. A whiteboard's row is put first, so its id is read from row 0.
    const size_t before = m_rows.size();
    GetWhiteBroadDocId(reply->c_str());
    if (m_rows.size() > before) created = m_rows[0]->GetDocId();
  } else {
    ZephalDebugLog(ZEPHAL_LOG_ERROR, kTag, "createWhiteBroad failed: the room has no whiteboard");
  }
  // Also after a failure: this is what ends the busy state, and the other documents can then be
  // used.
  FinishFirstLoad(created);
  return 0;
}

// Ends the first load. The document that was being shared, if any, is shown first, from the
// selection the load left behind. With more than one row the first one is then selected and
// opened; a single row is not opened by itself.
void CQNDocListView::FinishFirstLoad(const std::string& created) {
  ShowSelectedDoc();
  Invalidate(FALSE);
  SetBusy(false);
  if (m_rows.size() > 1) {
    m_nSelItemIndex = 0;
    // A whiteboard made just now has no page details yet: loading it now
    // would take it for a broken document and offer to delete it. It opens
    // when its details come.
    ShareDocInfo* board = CQNShareDocMgr::GetInstance()->FindDoc(created.c_str());
    if (board && int(board->pageUrls.size()) != board->pageCount)
      m_openOnDetails = created;
    else
      LoadDetailsShowDoc();
  }
}

void CQNDocListView::AddDocRow(const char* name, const char* extension, const char* docid,
                               bool whiteboard) {
  // The picture of page 1 stands for the document in its row. The file may not be there yet; the
  // details request fetches it.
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
    // The whiteboard goes to the front and cannot be deleted. The rows after it move down by one,
    // so a selection is moved with them; -1 stays -1.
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
  // The order matters: UpdateUploadDocInfo returns without asking when the manager has no record
  // of the id, so the record is added first.
  SaveUploadDocInfo(m_pCurrentDocId, "doclist_whitebroad.jpg", uptime, "jpg");
  UpdateUploadDocInfo(m_pCurrentDocId);
  AddDocRow("doclist_whitebroad.jpg", "jpg", m_pCurrentDocId, true);
}

// Removes the rows, their pages in the content pane and the manager's records. The pending
// upload's row pointer is cleared first, as it points to one of the rows deleted here.
void CQNDocListView::ClearRows() {
  m_pending.row = nullptr;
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

// ---- uploads ----

std::string DocUploadName(const std::string& name, const std::string& extension) {
  // Counts UTF-8 bytes, not characters. A name of up to 100 bytes goes as it is; one of 150 bytes
  // with the extension pptx is cut at 94 and ends up at no more than 94 + 1 + 4 = 99. The
  // extension is put back because the cut takes it off.
  if (name.size() < kUploadNameLimit) return name;
  return doctext::Cut(name, kUploadNameCut) + "." + extension;
}

// The comparison is exact: lower case and without the dot, so callers have to bring the extension
// into that form. The answer decides between the picture upload and the document upload with its
// conversion.
bool IsDocPictureType(const std::wstring& ext) {
  return ext == L"jpg" || ext == L"jpeg" || ext == L"png";
}

namespace {

std::string Narrow(const CString& text) { return text.ToUtf8(); }

// A copy of the file under a name of its own in the temporary upload folder;
// empty when it cannot be made. `path` is native, read as it stands.
std::string CopyForUpload(const std::string& path, const std::string& extension) {
  // The process number keeps two running programs apart, and the counter keeps the copies of one
  // apart, across threads too. The first copy of a PDF in process 4711 is upload-4711-1.pdf.
  static std::atomic<unsigned> counter{0};
  namespace fs = std::filesystem;
  const std::string folder = winbase::NativePath(GetUserDataFolder(false, "TempShareDocDir"));
  const std::string ext = winbase::IsSafePathComponent(extension, 16) ? "." + extension : "";
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string target =
        folder + "/upload-" + std::to_string(::getpid()) + "-" + std::to_string(++counter) + ext;
    std::error_code ec;
    // An existing target is reported as an error and not overwritten. That error alone leads to
    // another try with the next number, up to 100 times; on any other, such as an unreadable
    // source, another name would not help.
    if (fs::copy_file(fs::path(path), target, fs::copy_options::none, ec)) return target;
    if (ec != std::errc::file_exists) break;
  }
  return std::string();
}

// The value of `key` of a reply object; empty for a reply that is no object.
std::string ReplyValue(const char* reply, const char* key) {
  FlatMap map;
  ParseJsonToMap(reply, &map);
  return doctext::Value(map, key);
}

// A document id the service gave: it names picture files, so one that could
// not stand as a file name is not taken.
std::string UsableDocId(const std::string& id) {
  // An empty id passes through without a log line, since callers treat it and a refused one alike:
  // as no document.
  if (id.empty() || winbase::IsSafePathComponent(id)) return id;
  ZephalDebugLog(ZEPHAL_LOG_ERROR, kTag, "document id refused: %s",
                 LoggableText(id.c_str()).c_str());
  return std::string();
}

// Posts a heap copy of `text` in wParam or lParam; the copy is freed when the
// post fails.
bool PostCopies(HWND hwnd, UINT message, std::string* wp, std::string* lp) {
  std::unique_ptr<std::string> w(wp), l(lp);
  if (!hwnd || !::PostMessageW(hwnd, message, WPARAM(w.get()), LPARAM(l.get()))) return false;
  // From here the message owns the strings. The handler takes them into a unique_ptr, and
  // OnDestroy frees those in messages that were not handled.
  w.release();
  l.release();
  return true;
}

}  // namespace

// Sends a file to the service and puts its row in the list at once, still without an id. The id
// comes with the reply in OnUploadPictureFinish or OnUploadDocFinish, which find the row through
// m_pending.
void CQNDocListView::AddShareFileInList(const CString& path, const CString& name,
                                        const CString& extension) {
  std::string testPath = Narrow(path), pszName = Narrow(name);
  const std::string ext = Narrow(extension);
  // The copy keeps nothing of the original's name: the service sees the
  // upload name, whatever the file on disk is called. The service library
  // reads Windows paths, so a backslash (a character of a name here) would
  // lead it to another file: such a path is sent as a copy too, or not at
  // all (the upload then fails as for a file that cannot be read).
  std::string copy;
  const bool backslash = testPath.find('\\') != std::string::npos;
  // Question marks become spaces in the name the service gets. If the copy fails for a path with a
  // question mark alone, the original path is still sent; with a backslash the path is emptied.
  if (testPath.find('?') != std::string::npos || backslash) {
    std::replace(pszName.begin(), pszName.end(), '?', ' ');
    copy = CopyForUpload(testPath, ext);
    if (!copy.empty())
      testPath = copy;
    else if (backslash)
      testPath.clear();
  }
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "AddShareFileInList testPath = %s, pszName = %s",
                 testPath.c_str(), pszName.c_str());
  // Kept until the reply comes: the record is made only then, and the reply is read for nothing
  // but the id.
  m_strPendingName = name;
  m_strPendingExt = extension;
  const bool picture = IsDocPictureType(std::wstring(extension.GetString()));

  if (m_pProgressDlg && m_pProgressDlg->m_hWnd) {
    m_pProgressDlg->m_bDownloadMode = false;
    // Progress is shown only when it rises above this, so what is left of an earlier upload would
    // hold back the first reports.
    m_pProgressDlg->m_nLastPercent = 0;
    m_pProgressDlg->SetText(L"上传中");
    m_pProgressDlg->ShowWindow(SW_SHOWNOACTIVATE);
    RepositionProgressDlg();
  }
  std::string uploadName = DocUploadName(pszName, ext);
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "AddShareFileInList uploadName = %s", uploadName.c_str());

  auto* row = new CDocListImageStatic;
  CRect c;
  GetClientRect(&c);
  // If the row's window cannot be made, the upload goes on without a row; that is why
  // m_pending.row is tested wherever it is used.
  if (!row->Create(L"", WS_CHILD, CRect(0, kDocRowPitch, c.right, kDocRowPitch + kDocRowHeight),
                   this, UINT(m_nNextRowId++))) {
    delete row;
    row = nullptr;
  } else {
    row->SetDocType(extension);
    row->SetDocName(name);
    row->SetImagePath(
        picture ? path
                : CString((GetExeDirectory() + L"res\\png\\doclist\\doclist_image.png").c_str()));
    row->SetDeleteHidden(false);
    // The new row goes second, beneath the whiteboard, or first into an empty list.
    m_rows.insert(m_rows.empty() ? m_rows.end() : m_rows.begin() + 1, row);
    // Scrolls back to the top so that the new row can be seen. Only a list lower than one pitch is
    // scrolled by the difference: with a pitch of P and a height of P - 10 the position is 10.
    const int pos = std::max(0, kDocRowPitch - ListRect().Height());
    m_vertBar.SetPos(pos);
    m_nVertOffset = -m_vertBar.GetPos();
    // Rows from the second on have moved down by one, and the selection moves with them. The first
    // row has stayed, so 0 is left as it is.
    if (m_nSelItemIndex > 0) ++m_nSelItemIndex;
  }

  // Clears away what an earlier upload left in m_pending, its temporary copy included, before the
  // fields are filled for this one. The earlier row stays in the list.
  EndPendingUpload(false);
  m_pending.active = true;
  m_pending.picture = picture;
  m_pending.row = row;
  m_pending.copy = copy;
  doctext::CopyBounded(m_pUploadStartId, kDocIdBufferSize, m_pCurrentDocId);
  // The timer matches the kind of upload, as RestoreUpDownLoad compares the two before it gives
  // the upload up.
  SetTimer(picture ? DOCLIST_PIC_UPLOAD_TIMER : DOCLIST_DOC_UPLOAD_TIMER,
           picture ? kPictureUploadTimeoutMs : kDocUploadTimeoutMs, nullptr);
  // Sent last, when the row, m_pending and the timer are in place for the reply.
  COstrel::uploadShareFile(testPath.data(), uploadName.data(), picture ? 0 : 1);
  Invalidate(FALSE);
}

// Forgets the upload under way. With true its row goes as well, for an upload that failed; with
// false the row stays, because the document exists, its delete is awaited, or the rows are gone
// already.
void CQNDocListView::EndPendingUpload(bool dropRow) {
  if (dropRow && m_pending.row) {
    auto it = std::find(m_rows.begin(), m_rows.end(), m_pending.row);
    if (it != m_rows.end()) RemoveRow(size_t(it - m_rows.begin()));
  }
  DropPendingCopy();
  m_pending = PendingUpload();
}

void CQNDocListView::DropPendingCopy() {
  // An empty name means that the user's own file was sent, and that must not be deleted. A copy
  // that cannot be removed is left behind without a word.
  if (m_pending.copy.empty()) return;
  std::error_code ec;
  std::filesystem::remove(m_pending.copy, ec);
  m_pending.copy.clear();
}

// Takes a row out and keeps the indexes right: with row 3 selected, removing row 1 makes the
// selection 2, and removing row 3 makes it -1. The pending upload's pointer is cleared if it
// points to this row. The record in the manager is left to the caller.
void CQNDocListView::RemoveRow(size_t index) {
  if (index >= m_rows.size()) return;
  CDocListImageStatic* row = m_rows[index];
  if (row == m_pending.row) m_pending.row = nullptr;
  m_rows.erase(m_rows.begin() + long(index));
  if (m_nSelItemIndex == int(index))
    m_nSelItemIndex = -1;
  else if (m_nSelItemIndex > int(index))
    --m_nSelItemIndex;
  if (row->m_hWnd) row->DestroyWindow();
  delete row;
}

int CQNDocListView::FindRow(const char* docid) const {
  // A null or empty id finds nothing, so a row still waiting for its id cannot be matched by
  // accident.
  for (size_t i = 0; docid && *docid && i < m_rows.size(); ++i)
    if (std::strcmp(m_rows[i]->GetDocId(), docid) == 0) return int(i);
  return -1;
}

// Finds out which request a reply belongs to and takes it off the queue. With A, B and C waiting,
// the id B takes B and leaves A and C; an empty or unknown id takes A, the oldest. An empty queue
// gives an empty string. Callers that pass no id thus rely on replies coming in the order of the
// requests.
std::string CQNDocListView::TakeAsked(std::deque<std::string>& queue, const std::string& id) {
  auto it = id.empty() ? queue.end() : std::find(queue.begin(), queue.end(), id);
  if (it == queue.end()) it = queue.begin();
  if (it == queue.end()) return std::string();
  std::string taken = std::move(*it);
  queue.erase(it);
  return taken;
}

// On the service library's transfer thread: only posts. Its download worker
// reports through the same callback; those reports are not this list's.
void CQNDocListView::uploadProgress(float progress, char* requestId, int transferType) {
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag,
                 "uploadProgress(progress = %f, requestid = %s, downUpType = %d)", double(progress),
                 requestId ? requestId : "", transferType);
  if (transferType != ZEPHAL_TRANSFER_UPLOAD) return;
  // A fraction becomes a whole percentage: 0.456 gives 46. Anything over 100 is dropped.
  const long percent = std::lround(double(progress) * 100);
  if (percent > 100) return;
  // This runs off the GUI thread, so the scope is held for as long as the list's pointer is in
  // use. The message is posted and not sent, so the transfer does not wait for the GUI.
  CQNWndMgr::ReaderScope scope;
  if (CQNDocListView* list = Mgr()->GetDocListView(); list && list->GetSafeHwnd())
    ::PostMessageW(list->m_hWnd, WM_DOC_UPLOAD_PROGRESS, 0, LPARAM(percent));
}

LRESULT CQNDocListView::OnUploadProgress(WPARAM, LPARAM lp) {
  const int percent = int(lp);
  // Only the upload under way, and only until its reply: then the popup
  // tells of the conversion.
  if (!m_pending.active || m_pending.replied || !m_pProgressDlg) return 0;
  CQNDocListProgressDlg& dlg = *m_pProgressDlg;
  // The percentage may only rise: after 40, another 40 or a 35 is dropped and 41 is shown. In
  // download mode the popup speaks of another task.
  if (dlg.m_bDownloadMode || percent <= dlg.m_nLastPercent) return 0;
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "OnUploadProgress percent = %d", percent);
  CString text;
  text.Format(L"文档上传中...(%d%%)", percent);
  dlg.m_nLastPercent = percent;
  dlg.SetText(text);
  if (dlg.m_hWnd) dlg.UpdateWindow();
  return 0;
}

// Takes the service's one reply to a picture upload. The text is a heap array owned from here on,
// so each way out frees it. A picture needs no conversion, so its page details are asked for right
// away.
LRESULT CQNDocListView::OnUploadPictureFinish(WPARAM code, LPARAM lp) {
  std::unique_ptr<char[]> reply(reinterpret_cast<char*>(lp));
  // A reply does not say which upload it answers. Those still owed to uploads given up earlier are
  // therefore counted off first, one entry for each.
  if (!m_latePictureReplies.empty()) {
    TakeLateUploadReply(m_latePictureReplies, reply.get(), "OnUploadPictureFinish");
    return 0;
  }
  if (!m_pending.active || !m_pending.picture || m_pending.replied) {
    ZephalDebugLog(ZEPHAL_LOG_WARNING, kTag, "OnUploadPictureFinish no picture upload under way");
    return 0;
  }
  // The upload's one reply: without a document (the transfer failed or the
  // service refused it) nothing more is to come for this upload.
  if (int(code) != 0 || !reply || !reply[0]) {
    ZephalDebugLog(ZEPHAL_LOG_ERROR, kTag, "OnUploadPictureFinish docidinfo = NULL");
    FailPendingUpload("OnUploadPictureFinish", int(code));
    return 0;
  }
  KillTimer(DOCLIST_PIC_UPLOAD_TIMER);
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "DOCLIST_PIC_UPLOAD_TIMER killTimer = %d, docidinfo = %s",
                 int(DOCLIST_PIC_UPLOAD_TIMER), LoggableText(reply.get()).c_str());
  const std::string docid = UsableDocId(ReplyValue(reply.get(), "docid"));
  reply.reset();
  DropPendingCopy();
  SetBusy(false);
  HideProgressDlg();
  if (docid.empty()) {
    ZephalDebugLog(ZEPHAL_LOG_ERROR, kTag, "OnUploadPictureFinish m_currentDocId = NULL");
    // A row without a document could be neither opened nor deleted.
    EndPendingUpload(true);
    Invalidate(FALSE);
    return 0;
  }
  SetCurrentDocId(docid.c_str());
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "OnUploadPictureFinish m_currentDocId = %s",
                 docid.c_str());
  // The upload stays pending until its details arrive, as OnGetDocDetailsFinish finds the row
  // through the id set here. The flag stops further progress texts and keeps a second reply from
  // being taken.
  m_pending.replied = true;
  m_pending.docid = docid;
  if (m_pending.row) m_pending.row->SetDocId(docid.c_str());
  char uptime[64] = {};
  GetLocalDateTimeText(uptime, sizeof uptime);
  // The record has to be in the manager before the details are asked for; without one
  // UpdateUploadDocInfo returns and the row would wait in vain.
  SaveUploadDocInfo(docid.c_str(), Narrow(m_strPendingName).c_str(), uptime,
                    Narrow(m_strPendingExt).c_str());
  UpdateUploadDocInfo(docid.c_str());
  return 0;
}

// The counterpart of OnUploadPictureFinish for documents. It differs after the reply: the service
// has to convert the document first, so the details are asked for by OnTransformDocSuccess, or by
// OnTimer when the wait runs out.
LRESULT CQNDocListView::OnUploadDocFinish(WPARAM code, LPARAM lp) {
  std::unique_ptr<char[]> reply(reinterpret_cast<char*>(lp));
  if (!m_lateDocReplies.empty()) {
    TakeLateUploadReply(m_lateDocReplies, reply.get(), "OnUploadDocFinish");
    return 0;
  }
  if (!m_pending.active || m_pending.picture || m_pending.replied) {
    ZephalDebugLog(ZEPHAL_LOG_WARNING, kTag, "OnUploadDocFinish no document upload under way");
    return 0;
  }
  if (int(code) != 0 || !reply || !reply[0]) {
    ZephalDebugLog(ZEPHAL_LOG_ERROR, kTag, "OnUploadDocFinish docidinfo = NULL");
    FailPendingUpload("OnUploadDocFinish", int(code));
    return 0;
  }
  KillTimer(DOCLIST_DOC_UPLOAD_TIMER);
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag,
                 "SUCCESS DOCLIST_DOC_UPLOAD_TIMER killTimer = %d, docidinfo = %s",
                 int(DOCLIST_DOC_UPLOAD_TIMER), LoggableText(reply.get()).c_str());
  const std::string docid = UsableDocId(ReplyValue(reply.get(), "docid"));
  reply.reset();
  DropPendingCopy();
  if (docid.empty()) {
    // Without an id no conversion can follow, so the busy state and the popup end here and not
    // with the conversion.
    SetBusy(false);
    HideProgressDlg();
    ZephalDebugLog(ZEPHAL_LOG_ERROR, kTag, "OnUploadDocFinish m_currentDocId = NULL");
    EndPendingUpload(true);
    Invalidate(FALSE);
    return 0;
  }
  SetCurrentDocId(docid.c_str());
  m_pending.replied = true;
  m_pending.docid = docid;
  if (m_pending.row) m_pending.row->SetDocId(docid.c_str());
  if (m_pProgressDlg) {
    m_pProgressDlg->SetText(L"转换中...");
    if (m_pProgressDlg->m_hWnd) m_pProgressDlg->UpdateWindow();
  }
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "OnUploadDocFinish m_currentDocId = %s", docid.c_str());
  char uptime[64] = {};
  GetLocalDateTimeText(uptime, sizeof uptime);
  SaveUploadDocInfo(docid.c_str(), Narrow(m_strPendingName).c_str(), uptime,
                    Narrow(m_strPendingExt).c_str());
  // The popup stays and the list stays busy until the conversion ends.
  m_converting = docid;
  // The way out if no word of the conversion comes: after 3 minutes OnTimer asks for the details,
  // and they show whether there are pages.
  SetTimer(DOCLIST_DOC_TRANS_TIMER, kTransformTimeoutMs, nullptr);
  return 0;
}

// Makes the record of a new document and hands it to the manager. It has no pages yet;
// ApplyShareFileDetails fills them in, and until then CheckDocDetails may take the document for a
// broken one.
void CQNDocListView::SaveUploadDocInfo(const char* docid, const char* name, const char* uptime,
                                       const char* extension) {
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "SaveUploadDocInfo docid = %s", docid ? docid : "");
  auto* doc = new ShareDocInfo;
  ShareDocInfo::SetText(doc->name, name);
  ShareDocInfo::SetText(doc->uptime, uptime);
  ShareDocInfo::SetText(doc->docid, docid);
  ShareDocInfo::SetText(doc->extension, extension);
  doc->isSharing = 0;
  CQNShareDocMgr::GetInstance()->AddDoc(doc);
}

// Asks the service for the pages of a document that is listed but has none yet. An unknown
// document, or one whose pages are known, causes no request.
void CQNDocListView::UpdateUploadDocInfo(const char* docid) {
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "UpdateUploadDocInfo docid = %s", docid ? docid : "");
  ShareDocInfo* doc = CQNShareDocMgr::GetInstance()->FindDoc(docid);
  if (!doc || !doc->pageUrls.empty()) return;
  std::string id = docid;
  // Queued before the request goes out, so that the reply finds its entry whenever it comes.
  m_detailsAsked.push_back(id);
  COstrel::getShareFileDetails(id.data(), false, 1);
}

// Runs on the request's thread and takes the reply in two steps: it fetches the pictures of first
// pages here, where the wait does not hold up the GUI, and then posts the rest to the GUI thread.
// The text is copied because it is used after this call has returned.
void CQNDocListView::CallBackGetShareFileDetailInfo(char* text, int code) {
  std::string reply = text ? text : "";
  FlatMapList pages;
  if (code == 0 && !reply.empty()) ParseJsonArrayToMaps(reply.c_str(), &pages);
  // Page 1 of a listed document is fetched (and decoded) here, on the
  // request's thread, so the row can show it; the records themselves change
  // on the GUI thread.
  const char* room = docwnd::RoomId();
  for (const FlatMap& page : pages) {
    const std::string docid = doctext::Value(page, "docid");
    if (doctext::Value(page, "page") != "1" || !room || !winbase::IsSafePathComponent(docid) ||
        !CQNShareDocMgr::GetInstance()->FindDoc(docid.c_str()))
      continue;
    CString path = GetChatPictureFilePath(room, docid.c_str(), "1");
    // A picture already on disk is not fetched again.
    if (path.IsEmpty() || IsFileExist(path.GetString())) continue;
    const std::wstring url = Wide(doctext::Value(page, "pageurl").c_str()).GetString();
    if (DownloadPagePicture(path.GetString(), url)) {
      ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag,
                     "DownloadShareFile First Success pagenum = %d, docid = %s", 1, docid.c_str());
      PagePictures::Get().Prepare(path.GetString());
    } else {
      ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag,
                     "DownloadShareFile First Fail pagenum = %d, docid = %s", 1, docid.c_str());
    }
  }
  // Posted after the downloads, so a first page that could be fetched is on disk when the row is
  // given its path. The posted call owns the reply and the parsed pages.
  PostCall(GetSafeHwnd(), [this, reply = std::move(reply), pages = std::move(pages), code] {
    const std::string last = pages.empty() ? "" : doctext::Value(pages.back(), "docid");
    // The requests run side by side: a reply naming no document is the
    // oldest request's for certain only when no other is waiting.
    const bool named = !last.empty() || m_detailsAsked.size() == 1;
    // Whether the document is named had to be settled above: TakeAsked shortens the queue whose
    // length that test looks at.
    ApplyShareFileDetails(TakeAsked(m_detailsAsked, last), named, pages, code, reply);
  });
}

// On the GUI thread: `asked` is the id the reply answers.
void CQNDocListView::ApplyShareFileDetails(const std::string& asked, bool named,
                                           const FlatMapList& pages, int code,
                                           const std::string& text) {
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag,
                 "CallBackGetShareFileDetailInfo msg = %s, m_currentDocId = %s, ret = %d",
                 LoggableText(text.c_str()).c_str(), asked.c_str(), code);
  if (code != 0 || pages.empty()) {
    // The new document cannot be shown: it goes on the service, and its row
    // with the delete's reply. Only the document this reply answers goes.
    if (m_converting == asked) {
      m_converting.clear();
      KillTimer(DOCLIST_DOC_TRANS_TIMER);
    }
    // The row stays for now: it goes when the service has confirmed the delete.
    if (m_pending.active && m_pending.docid == asked) EndPendingUpload(false);
    if (m_openOnDetails == asked) m_openOnDetails.clear();
    if (!asked.empty() && Mgr()->GetMainFrame()) {
      HideProgressDlg();
      SetBusy(false);
      // If it is not certain which request failed, nothing is deleted, as it might be another
      // document.
      if (named) DeleteOnService(asked);
      ShowTipPrompt(Mgr()->GetMainFrame(), L"转换失败，请重新上传！");
    }
    return;
  }
  for (const FlatMap& page : pages) {
    ShareDocInfo* doc =
        CQNShareDocMgr::GetInstance()->FindDoc(doctext::Value(page, "docid").c_str());
    // Pages of a document that is no longer listed are passed over.
    if (!doc) continue;
    const std::string pageText = doctext::Value(page, "page");
    // The page number is the key in the address, width and height maps. A page sent twice
    // overwrites itself, so the number of addresses can be compared with the page count in
    // CheckDocDetails.
    const int number = doctext::DecimalPrefix(pageText);
    doc->pageUrls[number] = Wide(doctext::Value(page, "pageurl").c_str()).GetString();
    doc->pageCount = doctext::DecimalPrefix(doctext::Value(page, "pagecount"));
    ShareDocInfo::SetText(doc->docpath, doctext::Value(page, "docpath").c_str());
    doc->pageHeights[number] = doctext::DecimalPrefix(doctext::Value(page, "height"));
    doc->pageWidths[number] = doctext::DecimalPrefix(doctext::Value(page, "width"));
    doc->currentPage = 1;
  }
  const std::string last = doctext::Value(pages.back(), "docid");
  if (!last.empty() && last != m_pCurrentDocId) SetCurrentDocId(last.c_str());
  const std::string id = last.empty() ? asked : last;
  if (id.empty()) return;
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "CallBackGetShareFileDetailInfo m_currentDocId = %s",
                 id.c_str());
  // The row is brought up to date in a message of its own, which carries its own copy of the id.
  // If it cannot be posted, PostCopies frees the copy.
  PostCopies(m_hWnd, WM_DOC_DETAILS_FINISH, nullptr, new std::string(id));
}

// Ends an upload or a refresh: gives the row its id, name and picture and frees the list. A
// document without a row still ends the busy state.
LRESULT CQNDocListView::OnGetDocDetailsFinish(WPARAM, LPARAM lp) {
  std::unique_ptr<std::string> id(reinterpret_cast<std::string*>(lp));
  if (!id) return 0;
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "OnGetDocDetailsFinish m_currentDocId = %s", id->c_str());
  HideProgressDlg();
  // The upload's own row when the details are its document's, else the row
  // that holds the id.
  CDocListImageStatic* row = nullptr;
  if (m_pending.active && m_pending.docid == *id) {
    // The row is read out before the next line resets m_pending and with it the pointer.
    row = m_pending.row;
    EndPendingUpload(false);
  } else if (int i = FindRow(id->c_str()); i >= 0) {
    row = m_rows[size_t(i)];
  }
  if (row) {
    row->SetDocId(id->c_str());
    if (ShareDocInfo* doc = CQNShareDocMgr::GetInstance()->FindDoc(id->c_str())) {
      CString ext = Wide(doc->extension);
      ext.MakeLower();
      // A picture keeps the image its row was given, and so does the whiteboard, whose extension
      // is jpg. Other documents now show their first page.
      if (!IsDocPictureType(std::wstring(ext.GetString())))
        row->SetImagePath(GetChatPictureFilePath(docwnd::RoomId(), id->c_str(), "1"));
      row->SetDocId(id->c_str());
      row->SetDocName(Wide(doc->name));
    }
  }
  Invalidate(FALSE);
  SetBusy(false);
  // The new whiteboard, still the selected row, opens now.
  if (!m_openOnDetails.empty() && m_openOnDetails == *id) {
    m_openOnDetails.clear();
    // The user may have selected another row while the details were on their way; then the
    // whiteboard is not opened over it.
    if (m_nSelItemIndex == 0 && FindRow(id->c_str()) == 0) LoadDetailsShowDoc();
  }
  return 0;
}

// ---- conversion ----

void CQNDocListView::TransformResult(const FlatMap& action) {
  // Turns the outcome of a conversion into a message: "1" is success and "2" failure with a
  // reason. With any other value nothing is posted and the id is freed on return. The handlers
  // decide whether the document is one this list is waiting for.
  const std::string result = doctext::Value(action, "result");
  auto docid = std::make_unique<std::string>(doctext::Value(action, "docid"));
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "TransformResult docid = %s, result = %s",
                 LoggableText(docid->c_str()).c_str(), LoggableText(result.c_str()).c_str());
  if (result == "1")
    PostCopies(m_hWnd, WM_DOC_TRANSFORM_SUCCESS, docid.release(), nullptr);
  else if (result == "2")
    PostCopies(m_hWnd, WM_DOC_TRANSFORM_FAIL, docid.release(),
               new std::string(doctext::Value(action, "reason")));
}

// Asks for the details of the document being converted just to see whether it has pages. The id is
// not put in m_detailsAsked, since the answer goes to CallBackConversionState, which takes nothing
// from that queue.
void CQNDocListView::AskConversionState() {
  if (m_converting.empty()) return;
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "AskConversionState docid = %s", m_converting.c_str());
  std::string id = m_converting;
  COstrel::getShareFileDetails(id.data(), false, 2);
}

void CQNDocListView::CallBackConversionState(char* text, int code) {
  FlatMapList pages;
  if (code == 0 && text) ParseJsonArrayToMaps(text, &pages);
  if (pages.empty()) return;  // still converting, or no answer: the push or the timer tells
  // Pages exist, so the conversion is done. The result is put in the form of a success notice and
  // goes the same way; if a real notice comes as well, the later one finds m_converting empty and
  // is dropped.
  FlatMap done{{"docid", doctext::Value(pages.front(), "docid")}, {"result", "1"}};
  PostCall(GetSafeHwnd(), [this, done = std::move(done)] { TransformResult(done); });
}

LRESULT CQNDocListView::OnTransformDocSuccess(WPARAM wp, LPARAM) {
  std::unique_ptr<std::string> id(reinterpret_cast<std::string*>(wp));
  const std::string docid = id ? *id : std::string();
  // Only the document uploaded here and waiting for its conversion.
  if (docid.empty() || docid != m_converting) {
    ZephalDebugLog(ZEPHAL_LOG_WARNING, kTag, "OnTransformDocSuccess dropped: docid = %s",
                   LoggableText(docid.c_str()).c_str());
    return 0;
  }
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "OnTransformDocSuccess docid = %s", docid.c_str());
  HideProgressDlg();
  SetBusy(false);
  // Cleared at once, so a second success or a late failure for the same document is not taken.
  m_converting.clear();
  UpdateUploadDocInfo(docid.c_str());
  KillTimer(DOCLIST_DOC_TRANS_TIMER);
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "Trans SUCCESS DOCLIST_DOC_TRANS_TIMER killTimer = %d",
                 int(DOCLIST_DOC_TRANS_TIMER));
  return 0;
}

LRESULT CQNDocListView::OnTransformDocFail(WPARAM wp, LPARAM lp) {
  std::unique_ptr<std::string> id(reinterpret_cast<std::string*>(wp));
  std::unique_ptr<std::string> reason(reinterpret_cast<std::string*>(lp));
  const std::string docid = id ? *id : std::string();
  if (docid.empty() || docid != m_converting) {
    ZephalDebugLog(ZEPHAL_LOG_WARNING, kTag, "OnTransformDocFail dropped: docid = %s",
                   LoggableText(docid.c_str()).c_str());
    return 0;
  }
  const std::string why = reason ? LoggableText(reason->c_str()) : std::string();
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "OnTransformDocFail docid = %s, reason = %s",
                 docid.c_str(), why.c_str());
  KillTimer(DOCLIST_DOC_TRANS_TIMER);
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "Trans Fail DOCLIST_DOC_TRANS_TIMER killTimer = %d",
                 int(DOCLIST_DOC_TRANS_TIMER));
  // The conversion is over before the prompt opens: nothing that arrives
  // while it is shown is taken for it. The document of no use goes on the
  // service; the delete's reply removes its row.
  m_converting.clear();
  // The row stays until the service has confirmed the delete. If the delete fails, the user can
  // still see the document.
  if (m_pending.active && m_pending.docid == docid) EndPendingUpload(false);
  HideProgressDlg();
  SetBusy(false);
  DeleteOnService(docid);
  // The reason as plain text: control characters become "?" and it is cut
  // to 200 characters.
  std::wstring text = Wide(why.c_str()).GetString();
  if (text.size() > kReasonChars) text.resize(kReasonChars);
  if (CMainFrame* frame = Mgr()->GetMainFrame())
    ShowTipPrompt(frame, text.empty() ? CString(L"转换失败，请重新上传！") : CString(text.c_str()));
  return 0;
}

// Gives up what a timer has waited for too long. The kind of upload must match the timer, and an
// upload whose reply is in is left alone. Its entry in the late queue is true, which has the
// document deleted when the reply does come.
void CQNDocListView::RestoreUpDownLoad(UINT timerId) {
  CMainFrame* frame = Mgr()->GetMainFrame();
  if (!frame) return;
  // The list is restored before the prompt opens, so nothing that arrives
  // while it is shown acts on what timed out. The upload's own row goes; the
  // service names its document only in the reply still to come, which then
  // has it deleted. A download is given up: its document stays.
  if (timerId == DOCLIST_DOC_DOWNLOAD_TIMER) {
    // The queued pages go on downloading, but without the batch their messages no longer count and
    // nothing is shared at the end.
    m_batch.reset();
  } else if (m_pending.active && !m_pending.replied &&
             m_pending.picture == (timerId == DOCLIST_PIC_UPLOAD_TIMER)) {
    (m_pending.picture ? m_latePictureReplies : m_lateDocReplies).push_back(true);
    EndPendingUpload(true);
  }
  HideProgressDlg();
  SetBusy(false);
  Invalidate(FALSE);
  ShowTipPrompt(frame, timerId == DOCLIST_DOC_DOWNLOAD_TIMER ? L"下载失败，请重新上传！"
                                                             : L"上传失败，请重新上传！");
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "RestoreUpDownLoad");
}

void CQNDocListView::FailPendingUpload(const char* handler, int code) {
  ZephalDebugLog(ZEPHAL_LOG_ERROR, kTag, "%s ret = %d: the upload failed", handler, code);
  // The kind is read here because the next call resets m_pending. The late queues get no entry:
  // the reply to this upload has just come, and an extra one would swallow the next upload's.
  KillTimer(m_pending.picture ? DOCLIST_PIC_UPLOAD_TIMER : DOCLIST_DOC_UPLOAD_TIMER);
  // As the time-out restores it, at once: the row goes, the list is free.
  EndPendingUpload(true);
  HideProgressDlg();
  SetBusy(false);
  Invalidate(FALSE);
  if (CMainFrame* frame = Mgr()->GetMainFrame()) ShowTipPrompt(frame, L"上传失败，请重新上传！");
}

void CQNDocListView::HideProgressDlg() {
  if (m_pProgressDlg && m_pProgressDlg->m_hWnd) m_pProgressDlg->ShowWindow(SW_HIDE);
}

// ---- sharing ----

// Sharing starts at the service while the room is live (its reply shows the
// document); otherwise the document is marked shared here and shown.
void CQNDocListView::StartSharingDoc(const char* docid) {
  // The id is copied because the pointer may lead to a member that changes later on.
  const std::string id = docid ? docid : "";
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "StartSharingDoc(docid = %s)", id.c_str());
  ShareDocInfo* doc = CQNShareDocMgr::GetInstance()->FindDoc(id.c_str());
  if (id.empty() || !doc) return;
  // A document driven from elsewhere is already being shared, so it is just selected and shown,
  // with no request to the service.
  if (doc->remoteDriven) {
    SelectDoc(doc->docid);
  } else {
    CQNVideoView* video = Mgr()->GetVideoView();
    if (!video) return;
    if (video->IsStartVideo()) {
      // Noted for CallBackStartShareFile, which marks the document shared and shows it when the
      // service agrees. Nothing is shown before that.
      m_shareAsked.push_back(id);
      std::string copy = id;
      COstrel::startShareFile(copy.data(), 1);
      return;
    }
    if (doc->isSharing) return;
    doc->isSharing = 1;
    doc->remoteDriven = 0;
  }
  CQNDocViewMgr::GetInstance()->PostShowDocContent(id.c_str(), true, false, false);
}

void CQNDocListView::CallBackStartShareFile(char* text, int code) {
  std::string reply = text ? text : "";
  PostCall(GetSafeHwnd(), [this, reply = std::move(reply), code] {
    // Taken off before the code is looked at: a failed request has to leave the queue too, or
    // later replies would be matched to the wrong documents.
    const std::string id = TakeAsked(m_shareAsked);
    ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag,
                   "CallBackStartShareFile msg = %s, m_currentDocId = %s, ret = %d",
                   LoggableText(reply.c_str()).c_str(), id.c_str(), code);
    ShareDocInfo* doc = CQNShareDocMgr::GetInstance()->FindDoc(id.c_str());
    if (code != 0 || id.empty() || !doc || doc->isSharing) return;
    doc->isSharing = 1;
    doc->remoteDriven = 0;
    // Marks that the service already holds for the document are noted before it is shown, so the
    // flag is set by the time the page pane looks.
    if (ReplyValue(reply.c_str(), "hasstroke") == "1") SetSharingDocMarks(doc, reply.c_str());
    CQNDocViewMgr::GetInstance()->PostShowDocContent(id.c_str(), true, false, false);
  });
}

// Sets a flag and no more; the reply's text is only logged.
void CQNDocListView::SetSharingDocMarks(ShareDocInfo* doc, const char* text) {
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "SetSharingDocMarks msg = %s",
                 LoggableText(text ? text : "").c_str());
  if (doc) doc->hasServerMarks = 1;
}

// Opens the document named by m_pCurrentDocId as one driven from elsewhere; the caller sets the id
// beforehand. The driven flag has StartSharingDoc, at the end of the download, show the document
// without asking the service to share it again.
void CQNDocListView::StartSharingDocByAss() {
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "StartSharingDocByAss m_currentDocId = %s",
                 m_pCurrentDocId);
  ShareDocInfo* doc = CQNShareDocMgr::GetInstance()->FindDoc(m_pCurrentDocId);
  if (!m_pCurrentDocId[0] || !doc) return;
  doc->isSharing = 1;
  doc->remoteDriven = 1;
  if (CQNDocContentView* page = Mgr()->GetDocContentView()) page->SetRepaintBackground(true);
  const int row = FindRow(m_pCurrentDocId);
  if (row < 0 || !CheckDocDetails(m_pCurrentDocId)) return;
  // The row into view when its bottom lies below the list.
  const int bottom = (row + 1) * kDocRowPitch;
  if (bottom > ListRect().Height()) {
    // The bar needs its range before it can be moved. With a list 400 pixels high and the row's
    // bottom at 460 the position becomes 60 and the offset -60, which puts the row flush with the
    // lower edge.
    UpdateVertRange();
    m_vertBar.SetPos(bottom - ListRect().Height());
    m_nVertOffset = -m_vertBar.GetPos();
  }
  DownloadRowPages(row);
  Invalidate(FALSE);
}

// ---- closing and deleting ----

LRESULT CQNDocListView::CallBackCloseShareDoc(WPARAM, LPARAM lp) {
  std::unique_ptr<std::string> id = doccopy::TakeDocId(lp);
  if (!id || id->empty()) return 0;
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "CallBackCloseShareDoc");
  if (ShareDocInfo* doc = CQNShareDocMgr::GetInstance()->FindDoc(id->c_str())) doc->isSharing = 0;
  // The selection is dropped whichever document was closed, so the next press on any row opens it
  // afresh.
  m_nSelItemIndex = -1;
  m_nHoverItem = -1;
  CQNDocViewMgr::GetInstance()->PostDeleteDocContent(id->c_str());
  Invalidate(FALSE);
  return 0;
}

// Deleting takes two replies: the document is closed first, DeleteClosedShareFile then asks for
// the delete, and CallBackDeleteShareFile removes the row. If the close fails, the document stays.
void CQNDocListView::DeleteShareDoc(const char* docId, int) {
  if (!docId || !*docId) return;
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "DeleteShareDoc docid = %s", docId);
  // The argument may point to text owned by the row or to the current id, so the method works on
  // copies from here on.
  const std::string id = docId;
  // The selection leaves the document at once; the rows below move up when
  // the service has deleted it.
  if (FindRow(docId) == m_nSelItemIndex) m_nSelItemIndex = -1;
  // The current id is copied before it is overwritten below; the close request needs the document
  // that was current until now.
  std::string copy = id, shareid = m_pCurrentDocId;
  m_closeAsked.push_back(id);
  COstrel::closeShareFile(copy.data(), CountSharingDocs(), shareid.data(), 0);
  SetCurrentDocId(id.c_str());
  if (m_hWnd) Invalidate(FALSE);
}

void CQNDocListView::DeleteClosedShareFile(int code) {
  PostCall(GetSafeHwnd(), [this, code] {
    // Taken before the code is tested, so that a failed close does not shift the replies after it.
    std::string id = TakeAsked(m_closeAsked);
    if (code != 0 || id.empty()) {
      ZephalDebugLog(ZEPHAL_LOG_WARNING, kTag, "DeleteClosedShareFile ret = %d, docid = %s", code,
                     id.c_str());
      return;
    }
    DeleteOnService(id);
  });
}

// An empty id is ignored, so callers can pass on what a reply gave them without testing it.
void CQNDocListView::DeleteOnService(const std::string& docid) {
  if (docid.empty()) return;
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "DeleteOnService docid = %s",
                 LoggableText(docid.c_str()).c_str());
  m_deleteAsked.push_back(docid);
  std::string copy = docid;
  COstrel::deleteShareFile(copy.data(), 1);
}

// Swallows the reply to an upload that was given up; the caller has made sure that the queue is
// not empty. After a time-out the document the service has made is deleted, because the user was
// told that the upload failed. After a change of room it is left alone.
void CQNDocListView::TakeLateUploadReply(std::deque<bool>& late, const char* reply,
                                         const char* handler) {
  const bool timedOut = late.front();
  late.pop_front();
  const std::string docid = reply ? UsableDocId(ReplyValue(reply, "docid")) : std::string();
  ZephalDebugLog(ZEPHAL_LOG_WARNING, kTag, "%s late reply: docid = %s", handler,
                 LoggableText(docid.c_str()).c_str());
  if (timedOut) DeleteOnService(docid);
}

// The one place where a deleted document leaves the list: the record, the row, a conversion still
// awaited and the page in the content pane go together. When the service refuses, all of them
// stay, so the list goes on showing what the service holds.
LRESULT CQNDocListView::CallBackDeleteShareFile(WPARAM code, LPARAM) {
  const std::string id = TakeAsked(m_deleteAsked);
  if (int(code) != 0 || id.empty()) {
    ZephalDebugLog(ZEPHAL_LOG_WARNING, kTag, "CallBackDeleteShareFile ret = %d, docid = %s",
                   int(code), id.c_str());
    return 0;
  }
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "CallBackDeleteShareFile");
  CQNShareDocMgr::GetInstance()->RemoveDoc(id.c_str());
  if (const int row = FindRow(id.c_str()); row >= 0) RemoveRow(size_t(row));
  // Without this the timer would later ask for the details of a document that is gone.
  if (m_converting == id) {
    m_converting.clear();
    KillTimer(DOCLIST_DOC_TRANS_TIMER);
  }
  m_nHoverItem = -1;
  CQNDocViewMgr::GetInstance()->PostDeleteDocContent(id.c_str());
  Invalidate(FALSE);
  return 0;
}
