/*
 * Shows the pages of one document as a horizontal row of thumbnails and lets the user pick a page.
 * Items of several documents stay in m_items, and a current flag on each decides which ones are
 * measured, hit and painted. A show message sets those flags, creates missing items, then updates
 * the bar's range and the scroll offset. Clicks store the chosen page in the shared document and
 * post a request to show it. Painting, hit testing and scrolling share m_nHorzOffset, which
 * follows the bar's position.
 */
#include "QNDocThumbListView.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "DocMessages.h"
#include "DocText.h"
#include "DocWindowTools.h"
#include "Ostrel.h"
#include "PathFunctions.h"
#include "QNDocViewMgr.h"
#include "QNShareDocMgr.h"
#include "QNWndMgr.h"
#include "ToolsFunction.h"
#include "commctrl.h"

namespace {
constexpr char kTag[] = "CQNDocThumbListView";
constexpr COLORREF kStripFill = RGB(38, 43, 48);
constexpr int kLineStep = 20;
constexpr UINT kHorzBarTimer = 1;
// Only items whose left edge lies in this span are moved and drawn.
constexpr int kDrawFrom = -300, kDrawTo = 2600;

CQNWndMgr* Mgr() { return CQNWndMgr::GetInstance(); }
}  // namespace

// The 10 is taken off once for the whole row, not per page: three pages need 3 * kThumbPitch - 10,
// while a single page keeps its full pitch.
int ThumbContentWidth(int count) {
  if (count <= 0) return 0;
  return count == 1 ? kThumbPitch : kThumbPitch * count - 10;
}

// Pages count from 1. With a pitch of 100, page 5 in a view 300 wide at position 0 ends at 500, so
// the result is 205, five pixels past its edge. Page 1 can give -5; ScrollTo brings such values
// back into range.
int ThumbScrollIntoView(int page, int pos, int viewWidth) {
  const int left = (page - 1) * kThumbPitch, right = page * kThumbPitch;
  if (right > pos + viewWidth) return right - viewWidth + 5;
  if (left < pos) return left - 5;
  return pos;
}

BEGIN_MESSAGE_MAP(CQNDocThumbListView, CWnd)
ON_WM_CREATE()
ON_WM_DESTROY()
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_SIZE()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_MOUSEMOVE()
ON_MESSAGE(WM_MOUSELEAVE, OnMouseLeave)
ON_WM_HSCROLL()
ON_WM_MOUSEWHEEL()
ON_WM_TIMER()
ON_MESSAGE(WM_DOC_SHOW_THUMBNAIL, OnShowThumbnail)
ON_MESSAGE(WM_DOC_DELETE_THUMBNAIL, OnDeleteThumbnail)
END_MESSAGE_MAP()

CQNDocThumbListView::CQNDocThumbListView() : m_pCurrentDocId(new char[ShareDocInfo::kTextSize]()) {}

CQNDocThumbListView::~CQNDocThumbListView() {
  // The window must go while this object is still whole: in the base destructor the message map
  // would be CWnd's, and OnDestroy here would not run.
  if (m_hWnd) DestroyWindow();
}

BOOL CQNDocThumbListView::CreatePane(CWnd* parent, UINT id, const RECT& rect, DWORD style) {
  return CreateEx(0, AfxRegisterWndClass(CS_DBLCLKS, ::LoadCursorW(nullptr, IDC_ARROW)), L"", style,
                  rect, parent, id);
}

int CQNDocThumbListView::OnCreate(LPCREATESTRUCT cs) {
  if (CWnd::OnCreate(cs) == -1) return -1;
  EnableToolTips(TRUE);
  ModifyStyle(WS_CAPTION, 0, SWP_FRAMECHANGED);
  Mgr()->SetDocThumbListView(this);
  m_nNextItemId = 6200;
  m_toolTip.Create(this, TTS_ALWAYSTIP);
  m_toolTip.SetMaxTipWidth(500);
  m_toolTip.Activate(TRUE);
  CRect c;
  GetClientRect(&c);
  docwnd::CreateArrowlessBar(m_horzBar, this, 1,
                             CRect(0, c.bottom - kThumbBarHeight, c.right, c.bottom), kHorzBarTimer,
                             true, L"scrollbar_horz_bkg.png", L"scrollbar_docthumb_down.png");
  return 0;
}

void CQNDocThumbListView::OnDestroy() {
  // The manager gives up its pointer first, so the strip can't be found through it during the
  // teardown. Queued messages carry an id string that their receiver owns, so they are dropped
  // while the handle is still valid.
  CQNWndMgr::Withdraw(this);
  doccopy::DropQueuedDocMessages(m_hWnd);
  m_horzBar.Destroy();
  // A parent gets WM_DESTROY before its children do, so the items still have windows here; these
  // are closed before the objects are deleted.
  for (auto& item : m_items)
    if (item->m_hWnd) item->DestroyWindow();
  m_items.clear();
  if (m_toolTip.m_hWnd) m_toolTip.DestroyWindow();
  CWnd::OnDestroy();
}

BOOL CQNDocThumbListView::PreTranslateMessage(MSG* msg) {
  // The tooltip has to see mouse messages before they are dispatched, or it can't tell when to
  // appear.
  if (m_toolTip.m_hWnd) m_toolTip.RelayEvent(msg);
  return CWnd::PreTranslateMessage(msg);
}

// Keeps the order of m_items, so index i stands for page i + 1. The pointers are not owned and
// last only until their items are erased.
std::vector<CThumblistImageStatic*> CQNDocThumbListView::CurrentItems() const {
  std::vector<CThumblistImageStatic*> current;
  for (const auto& item : m_items)
    if (item->IsCurrent()) current.push_back(item.get());
  return current;
}

// ---- the items ----

bool CQNDocThumbListView::JudgeStaticExist(const char* docid) {
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "JudgeStaticExist currentdocid = %s", docid);
  bool found = false;
  // A document has one item per page, so the loop goes on after a match to mark them all. It never
  // clears a flag; OnShowThumbnail does that beforehand.
  for (auto& item : m_items)
    if (std::strcmp(item->GetDocId(), docid) == 0) {
      item->SetCurrent(true);
      found = true;
    }
  return found;
}

// Adds one item for each page URL, in page order, already marked as current. An unknown document
// adds nothing. Whiteboard pages share one fixed picture, while other pages take the chat picture
// file named by room, document and page number.
void CQNDocThumbListView::CreatePicCtrl(const char* docid) {
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "CreatePicCtrl currentdocid = %s", docid);
  ShareDocInfo* doc = CQNShareDocMgr::GetInstance()->FindDoc(docid);
  if (!doc) return;
  const int pages = int(doc->pageUrls.size());
  for (int page = 1; page <= pages; ++page) {
    CString path;
    if (doc->isWriteBroad) {
      path = (GetExeDirectory() + L"res\\png\\doclist\\doclist_whitebroad.jpg").c_str();
    } else {
      const std::string number = std::to_string(page);
      path = GetChatPictureFilePath(docwnd::RoomId(), docid, number.c_str());
    }
    auto item = std::make_unique<CThumblistImageStatic>();
    // The strip paints the items and takes their clicks: their windows stay
    // hidden, so the pointer reaches the strip.
    const CRect r(0, 0, kThumbWidth, kThumbHeight);
    if (!item->Create(L"", WS_CHILD, r, this, UINT(m_nNextItemId++))) continue;
    item->SetPageNumber(page);
    item->SetDocId(docid);
    item->SetImagePath(path);
    item->SetCurrent(true);
    m_items.push_back(std::move(item));
  }
}

LRESULT CQNDocThumbListView::OnShowThumbnail(WPARAM, LPARAM lp) {
  // Ownership of the posted string passes to this pointer, so the early return frees it too.
  std::unique_ptr<std::string> id = doccopy::TakeDocId(lp);
  if (!id || id->empty()) return 0;
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "OnShowThumbnail docId = %s", id->c_str());
  doctext::CopyBounded(m_pCurrentDocId.get(), ShareDocInfo::kTextSize, id->c_str());
  for (auto& item : m_items) item->SetCurrent(false);
  // Items made for an earlier showing are used again, so switching back to a document creates no
  // duplicates. They remain until OnDeleteThumbnail removes them.
  if (!JudgeStaticExist(m_pCurrentDocId.get())) CreatePicCtrl(m_pCurrentDocId.get());
  // Must come before ScrollToPage: ScrollTo forces the offset to 0 while the bar is hidden, and
  // the range has to fit the new page count.
  UpdateHorzRange();
  if (ShareDocInfo* doc = CQNShareDocMgr::GetInstance()->FindDoc(m_pCurrentDocId.get())) {
    m_nSelItemIndex = doc->currentPage - 1;
    ScrollToPage(doc->currentPage);
  }
  Invalidate(FALSE);
  docwnd::OfferFocusToMainView();
  return 0;
}

LRESULT CQNDocThumbListView::OnDeleteThumbnail(WPARAM, LPARAM lp) {
  std::unique_ptr<std::string> id = doccopy::TakeDocId(lp);
  if (!id) return 0;
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "OnDeleteThumbnail docId = %s", id->c_str());
  // Removes the items of the given document whether or not it is the one shown. The iterator moves
  // on only when nothing is erased, since erase already returns the next item.
  for (auto it = m_items.begin(); it != m_items.end();) {
    if (std::strcmp((*it)->GetDocId(), id->c_str()) == 0) {
      if ((*it)->m_hWnd) (*it)->DestroyWindow();
      it = m_items.erase(it);
    } else {
      ++it;
    }
  }
  UpdateHorzRange();
  Invalidate(FALSE);
  return 0;
}

// ---- geometry ----

CRect CQNDocThumbListView::ListRect() const {
  CRect r;
  GetClientRect(&r);
  if (m_horzBar.IsVisible()) r.bottom -= kThumbBarHeight;
  return r;
}

// Returns the index of an item, or -1 over the bar, below the thumbnails or past the last page. An
// item answers over its whole pitch. With a pitch of 100 and an offset of 250, the search starts
// at index 2, whose left edge is at -50.
int CQNDocThumbListView::HitTest(CPoint p) const {
  const CRect list = ListRect();
  if (!list.PtInRect(p)) return -1;
  const int count = int(CurrentItems().size());
  const int top = list.top;
  if (p.y < top || p.y >= top + kThumbHeight) return -1;
  // From the first item left of the view, up to the view's right edge.
  for (int i = std::max(0, m_nHorzOffset / kThumbPitch); i < count; ++i) {
    const int x = i * kThumbPitch - m_nHorzOffset;
    if (x > list.right) break;
    if (p.x >= x && p.x < x + kThumbPitch) return i;
  }
  return -1;
}

void CQNDocThumbListView::UpdateHorzRange() {
  CRect c;
  GetClientRect(&c);
  const int content = ThumbContentWidth(int(CurrentItems().size()));
  // The range is the part that doesn't fit: content of 790 in a client width of 500 gives 290. The
  // bar is made visible before ScrollTo, which would otherwise reset the offset, and the old
  // position is applied again to fit the new range.
  if (content > c.Width()) {
    m_horzBar.SetRange(content - c.Width());
    m_horzBar.SetVisible(TRUE);
    ScrollTo(m_horzBar.GetPos());
  } else {
    m_nHorzOffset = 0;
    m_horzBar.SetPos(0);
    m_horzBar.SetVisible(FALSE);
  }
  const CRect bar(0, c.bottom - kThumbBarHeight, c.right, c.bottom);
  m_horzBar.SetRect(&bar);
}

void CQNDocThumbListView::ScrollTo(int pos) {
  if (!m_horzBar.IsVisible()) {
    m_nHorzOffset = 0;
    return;
  }
  m_horzBar.SetPos(pos);  // held inside the bar's range
  m_nHorzOffset = m_horzBar.GetPos();
}

// A page already in full view leaves the offset as it is, and a page below 1 is ignored.
void CQNDocThumbListView::ScrollToPage(int page) {
  if (page < 1) return;
  ScrollTo(ThumbScrollIntoView(page, m_nHorzOffset, ListRect().Width()));
}

void CQNDocThumbListView::OnSize(UINT type, int cx, int cy) {
  CWnd::OnSize(type, cx, cy);
  UpdateHorzRange();
  Invalidate(FALSE);
}

void CQNDocThumbListView::OnPaint() {
  CPaintDC paint(this);
  CRect c;
  GetClientRect(&c);
  CDC mem;
  mem.CreateCompatibleDC(&paint);
  CBitmap bmp;
  // The size is held to at least 1 by 1, so an empty client area still gets a usable bitmap.
  bmp.CreateCompatibleBitmap(&paint, std::max(1, c.Width()), std::max(1, c.Height()));
  CBitmap* old = mem.SelectObject(&bmp);
  mem.FillSolidRect(&c, kStripFill);
  const CRect list = ListRect();
  const int saved = mem.SaveDC();
  // Keeps thumbnails out of the bar's strip. The clip is undone by RestoreDC before the bar is
  // drawn, or the bar would be cut away.
  mem.IntersectClipRect(&list);
  const std::vector<CThumblistImageStatic*> items = CurrentItems();
  const int top = list.top;
  for (size_t i = 0; i < items.size(); ++i) {
    const int x = int(i) * kThumbPitch - m_nHorzOffset;
    if (x < kDrawFrom || x >= kDrawTo) continue;
    CThumblistImageStatic* item = items[i];
    // The hovered item is drawn with the same mark as the selected one.
    item->SetSelected(int(i) == m_nSelItemIndex || int(i) == m_nHoverItem);
    item->SetItemRect(x, top, x + kThumbWidth, top + kThumbHeight);
    if (item->m_hWnd) item->MoveWindow(x, top, kThumbWidth, kThumbHeight, FALSE);
    item->DrawItem(mem.GetSafeHdc(), x, top, x + kThumbWidth, top + kThumbHeight);
  }
  mem.RestoreDC(saved);
  m_horzBar.Draw(mem.GetSafeHdc());
  paint.BitBlt(0, 0, c.Width(), c.Height(), &mem, 0, 0, SRCCOPY);
  // The bitmap is destroyed before the memory DC, and GDI can't delete a bitmap that is still
  // selected.
  mem.SelectObject(old);
}

// ---- mouse and scrolling ----

void CQNDocThumbListView::OnLButtonDown(UINT flags, CPoint point) {
  SetFocus();
  // Keeps mouse moves coming when a drag of the bar leaves the window; OnLButtonUp releases it.
  SetCapture();
  const int hit = HitTest(point);
  // A press beside the pages (on the bar) keeps the shown page marked.
  if (hit >= 0 && hit != m_nSelItemIndex) {
    m_nSelItemIndex = hit;
    if (ShareDocInfo* doc = CQNShareDocMgr::GetInstance()->FindDoc(m_pCurrentDocId.get())) {
      // The page is stored before the post, so it is already in the document when the request is
      // handled. Index 2 becomes page 3.
      doc->currentPage = hit + 1;
      doc->remoteDriven = 0;
    }
    ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "OnLButtonDown docId = %s, page = %d",
                   m_pCurrentDocId.get(), hit + 1);
    CQNDocViewMgr::GetInstance()->PostShowDocContent(m_pCurrentDocId.get(), false, true, false);
    Invalidate(FALSE);
  }
  m_horzBar.OnLButtonDown(flags, point.x, point.y);
  docwnd::FocusMainView();
}

void CQNDocThumbListView::OnLButtonUp(UINT flags, CPoint point) {
  if (::GetCapture() == m_hWnd) ReleaseCapture();
  m_horzBar.OnLButtonUp(flags, point.x, point.y);
}

void CQNDocThumbListView::OnMouseMove(UINT flags, CPoint point) {
  docwnd::TrackItemHover(this, m_bTracking, ListRect(), point, m_nHoverItem,
                         [this](CPoint p) { return HitTest(p); });
  m_horzBar.OnMouseMove(flags, point.x, point.y);
}

LRESULT CQNDocThumbListView::OnMouseLeave(WPARAM, LPARAM) {
  // Windows sends one leave notice per request, so the flag is cleared to let the next move ask
  // again.
  m_bTracking = false;
  if (m_nHoverItem != -1) {
    m_nHoverItem = -1;
    Invalidate(FALSE);
  }
  m_horzBar.OnMouseLeave();
  return 0;
}

// Line and page steps go through ScrollTo, which limits them to the range. A thumb drag only
// copies the bar's position, and other codes return without a repaint.
void CQNDocThumbListView::OnHScroll(UINT code, UINT, CScrollBar*) {
  const int width = ListRect().Width();
  switch (code) {
    case SB_LINELEFT:
      ScrollTo(m_nHorzOffset - kLineStep);
      break;
    case SB_LINERIGHT:
      ScrollTo(m_nHorzOffset + kLineStep);
      break;
    case SB_PAGELEFT:
      ScrollTo(m_nHorzOffset - width);
      break;
    case SB_PAGERIGHT:
      ScrollTo(m_nHorzOffset + width);
      break;
    case SB_THUMBTRACK:
      m_nHorzOffset = m_horzBar.GetPos();  // the thumb has moved the bar
      break;
    default:
      return;
  }
  Invalidate(FALSE);
}

BOOL CQNDocThumbListView::OnMouseWheel(UINT, short delta, CPoint) {
  if (m_horzBar.IsVisible()) {
    ScrollTo(m_nHorzOffset + WheelScrollPixels(delta, kThumbPitch, ListRect().Width()));
    Invalidate(FALSE);
  }
  // The wheel counts as handled even when the bar is hidden, so it isn't passed on to the parent
  // window.
  return TRUE;
}

void CQNDocThumbListView::OnTimer(UINT_PTR id) {
  // Invalidate only marks the area, so the paint comes after the bar has handled its tick.
  Invalidate(FALSE);
  m_horzBar.OnTimer(id);
}
