/*
 * Shows one page of a shared document at a time, each on a child canvas of its own that is hidden,
 * not destroyed, when another page comes up. ShowDocContent picks the page, places its canvas and
 * starts a fetch when the picture is not on disk. Worker items fetch pictures and read stored
 * marks, then post their results to the window, so the view's own state is touched on the GUI
 * thread. Zoom and layout changes go through UpdateCanvasLayout and RefitScrollStrips, which
 * shorten or widen the view to make room for scroll bars that lie beside it in the parent.
 */
#include "QNDocContentView.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <set>

#include "ChildView.h"
#include "DocMessages.h"
#include "DocText.h"
#include "DocWindowTools.h"
#include "MainFrame.h"
#include "Ostrel.h"
#include "PagePictures.h"
#include "PostCall.h"
#include "QNDocMarkView.h"
#include "QNDocViewMgr.h"
#include "QNShareDocMgr.h"
#include "QNVideoView.h"
#include "QNWndMgr.h"
#include "RoomGate.h"
#include "TalvenorApp.h"
#include "ToolsFunction.h"
#include "commctrl.h"

namespace {
constexpr char kTag[] = "CQNDocContentView";
constexpr UINT kVertBarId = 331112, kHorzBarId = 33113;
constexpr UINT kCanvasId = 0xFFFF;
// A page picture that could not be fetched is fetched again while its page
// shows: after a second, then twice as long each time, at most half a minute.
constexpr UINT_PTR kRetryTimer = 0x5150;
constexpr int kRetryFirstMs = 1000, kRetryMostMs = 30000;

CQNWndMgr* Mgr() { return CQNWndMgr::GetInstance(); }

// A missing key reads as 0, and PlacePage answers a size of 0 with an empty rectangle, so a page
// of unknown size is simply not placed.
int MapInt(const std::map<int, int>& m, int key) {
  auto it = m.find(key);
  return it == m.end() ? 0 : it->second;
}

// Only a cast: the callers put the result straight into a unique_ptr<char[]>, so the handler owns
// the reply from its first line and frees it on every return.
char* TakeReply(LPARAM lp) { return reinterpret_cast<char*>(lp); }

// Workers that fetch page pictures: a few pages turned in a row fetch at
// once; more wait their turn.
constexpr int kFetchThreads = 4;

// One page picture fetched for the view: the view is told on its own thread
// when the transfer has ended, whether or not the picture came.
class PagePictureFetch : public WorkItemBase {
 public:
  // `closing` is shared with the view, so the worker can read the flag without touching the view;
  // OnDestroy sets it.
  PagePictureFetch(HWND view, CQNDocContentView* owner, std::wstring path, std::wstring url,
                   std::string docid, int page, std::shared_ptr<std::atomic<bool>> closing)
      : m_view(view),
        m_owner(owner),
        m_path(std::move(path)),
        m_url(std::move(url)),
        m_docid(std::move(docid)),
        m_page(page),
        m_closing(std::move(closing)) {}
  void run(intptr_t) override {
    // The transfer asks this callback whether to go on. Once the view closes it answers false and
    // the download ends early instead of running up to its time limit.
    const bool fetched =
        DownloadPagePicture(m_path, m_url, [closing = m_closing] { return !closing->load(); });
    ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "page picture %s pagenum = %d, docid = %s",
                   fetched ? "fetched" : "not fetched", m_page, m_docid.c_str());
    // The canvas takes the picture decoded.
    if (fetched) PagePictures::Get().Prepare(m_path);
    // The posted call runs later, on the view's thread, when this work item need not exist any
    // more, so the lambda captures copies and not `this`.
    CQNDocContentView* owner = m_owner;
    PostCall(m_view, [owner, docid = m_docid, page = m_page, fetched] {
      owner->PagePictureFetched(docid, page, fetched);
    });
  }

 private:
  HWND m_view;
  CQNDocContentView* m_owner;
  std::wstring m_path, m_url;
  std::string m_docid;
  int m_page;
  std::shared_ptr<std::atomic<bool>> m_closing;
};

// Guards g_readGate, which a test sets on one thread while the marks worker reads it on another.
std::mutex g_readGateLock;
std::function<void()> g_readGate;

// The stored marks of one page read from the service's reply on a worker:
// the reply may be megabytes, and every mark in it came from a room member.
// The view gets the marks read, at most what a page takes.
class StoredMarksReading : public WorkItemBase {
 public:
  StoredMarksReading(HWND view, CQNDocContentView* owner, std::unique_ptr<char[]> reply,
                     std::string docid, int page, uint64_t ticket,
                     std::shared_ptr<std::atomic<bool>> closing)
      : m_view(view),
        m_owner(owner),
        m_reply(std::move(reply)),
        m_docid(std::move(docid)),
        m_page(page),
        m_ticket(ticket),
        m_closing(std::move(closing)) {}
  void run(intptr_t) override {
    {
      // The gate is copied under the lock and called outside it, so a gate that blocks does not
      // keep the setter waiting. The outer block ends the copy's life, with whatever it captured,
      // before the marks are read.
      std::function<void()> gate;
      {
        std::lock_guard<std::mutex> lk(g_readGateLock);
        gate = g_readGate;
      }
      if (gate) gate();
    }
    // Tested after the gate, so a view closed while the worker waited there costs no parsing and
    // no posted call.
    if (m_closing->load()) return;
    ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "OnGetSharingDocMarks msg = %s, len = %d", m_reply.get(),
                   int(std::strlen(m_reply.get())));
    FlatMapList maps;
    ParseJsonMemberArrayToMaps(m_reply.get(), "data", &maps);
    // The text may be large and nothing below needs it, so it goes before the marks are built.
    m_reply.reset();
    // The marks can only be moved, and a lambda holding them directly could not be copied. The
    // shared_ptr keeps the posted closure copyable, and the view moves the vector's content out of
    // it.
    auto marks = std::make_shared<std::vector<std::unique_ptr<MarkItem>>>();
    for (const FlatMap& map : maps) {
      // The limit counts marks that were read, not entries of the reply: one that ReadMarkFromJson
      // turns down takes no place.
      if (marks->size() >= kMarkPageLimit) break;
      if (auto mark = ReadMarkFromJson(map, std::string())) marks->push_back(std::move(mark));
    }
    CQNDocContentView* owner = m_owner;
    PostCall(m_view, [owner, docid = m_docid, page = m_page, ticket = m_ticket, marks] {
      owner->StoredMarksRead(docid, page, ticket, std::move(*marks));
    });
  }

 private:
  HWND m_view;
  CQNDocContentView* m_owner;
  std::unique_ptr<char[]> m_reply;
  std::string m_docid;
  int m_page;
  uint64_t m_ticket;
  std::shared_ptr<std::atomic<bool>> m_closing;
};
}  // namespace

void CQNDocContentView::SetStoredMarksReadGateForTesting(std::function<void()> gate) {
  std::lock_guard<std::mutex> lk(g_readGateLock);
  g_readGate = std::move(gate);
}

// Computes the page's rectangle from the unscrolled origin, the zoom, and the size at that zoom. A
// fixed zoom centres the page but never starts it below 0, so a page larger than the view runs off
// to the right and bottom, where scrolling reaches it. A 1000x500 page at zoom 2 in an 800x1200
// view has w = 2000 and h = 1000, so left = max(0, 400 - 1000) = 0, top = 600 - 500 = 100 and the
// rectangle is (0, 100)-(2000, 1100).
PagePlacement PlacePage(int pageWidth, int pageHeight, CSize view, bool fixedZoom, double zoom) {
  PagePlacement p;
  p.zoom = zoom;
  if (pageWidth <= 0 || pageHeight <= 0) return p;
  const int vw = view.cx, vh = view.cy;
  if (fixedZoom) {
    const int w = int(pageWidth * zoom), h = int(pageHeight * zoom);
    const int left = std::max(0, vw / 2 - w / 2), top = std::max(0, vh / 2 - h / 2);
    p.rect.SetRect(left, top, left + w, top + h);
  } else if (vw > 0 && vh > 0) {
    // Page size over view size on each axis: the larger ratio is the tighter fit, and dividing by
    // it makes that axis fill the view. A 1200x1600 page in an 800x400 view gives rH = 4 and rW =
    // 1.5, so the height decides: w = 300, left = 400 - 150 = 250, the rectangle is (250, 0)-(550,
    // 400) and the zoom 0.25.
    const double rH = double(pageHeight) / vh, rW = double(pageWidth) / vw;
    if (rH >= rW) {
      const int w = int(pageWidth / rH);
      const int left = std::max(0, vw / 2 - w / 2);
      p.rect.SetRect(left, 0, left + w, vh);
      p.zoom = 1 / rH;
    } else {
      const int h = int(pageHeight / rW);
      const int top = std::max(0, vh / 2 - h / 2);
      p.rect.SetRect(0, top, vw, top + h);
      p.zoom = 1 / rW;
    }
    p.zoom = std::min(p.zoom, kMaxPageZoom);
  }
  p.shown = CSize(int(pageWidth * p.zoom), int(pageHeight * p.zoom));
  return p;
}

// A strip already taken is already off the view's rectangle: only a strip
// being taken shortens it (taking it again would shrink the view each time).
StripLayout RefitStrips(CSize shown, CRect r, CRect saved, bool rightFree, bool bottomFree) {
  // `r` is the view as it stands, `saved` the view before any strip was taken. Taking a strip
  // shortens `r`; giving one back starts from `saved` and takes off the strip still in use.
  StripLayout s{rightFree, bottomFree, false, CRect()};
  auto moveTo = [&s](const CRect& to) {
    s.move = true;
    s.rect = to;
  };
  // The width comes first, since the bottom strip it takes lowers the height the next test uses.
  // In an 800x600 view a page shown at 900x600 takes the bottom strip, no longer fits the height
  // that is left, and so takes the right strip too.
  if (shown.cx > r.Width() && s.bottomFree) {
    r.bottom -= kScrollStrip;
    s.bottomFree = false;
    moveTo(r);
  }
  if (shown.cy > r.Height() && s.rightFree) {
    r.right -= kScrollStrip;
    s.rightFree = false;
    moveTo(r);
  }
  // The page fits the height again, so the right strip is given back. `r` is updated as well,
  // because the width test below has to see the wider view.
  if (!s.rightFree && shown.cy <= r.Height()) {
    s.rightFree = true;
    CRect to = saved;
    if (!s.bottomFree) to.bottom -= kScrollStrip;
    moveTo(to);
    r = to;
  }
  // The last moveTo wins. With both strips taken and a page that now fits both ways, the step
  // above frees the right strip and this one, finding rightFree set, moves the view back to the
  // whole of `saved`.
  if (!s.bottomFree && shown.cx <= r.Width()) {
    s.bottomFree = true;
    CRect to = saved;
    if (!s.rightFree) to.right -= kScrollStrip;
    moveTo(to);
  }
  return s;
}

BEGIN_MESSAGE_MAP(CQNDocContentView, CScrollView)
ON_WM_CREATE()
ON_WM_DESTROY()
ON_WM_PAINT()
ON_WM_SIZE()
ON_WM_ERASEBKGND()
ON_WM_NCCALCSIZE()
ON_WM_MOUSEWHEEL()
ON_MESSAGE(WM_DOC_SHOW_CONTENT, OnShowDocContent)
ON_MESSAGE(WM_DOC_DELETE_CONTENT, OnDeleteDocContent)
ON_MESSAGE(WM_MARK_DRAW_RECEIVED, OnShowMarkDraw)
ON_MESSAGE(WM_GET_SHARING_DOC_MARKS, OnGetSharingDocMarks)
ON_MESSAGE(WM_TURN_SHARE_FILE, CallBackTurnShareFile)
ON_WM_TIMER()
END_MESSAGE_MAP()

CQNDocContentView::CQNDocContentView() : m_pCurrentDocId(new char[ShareDocInfo::kTextSize]()) {}

CQNDocContentView::~CQNDocContentView() {
  m_canvases.clear();
  delete[] m_pCurrentDocId;
}

BOOL CQNDocContentView::PreCreateWindow(CREATESTRUCT& cs) {
  cs.lpszClass = AfxRegisterWndClass(CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW,
                                     ::LoadCursorW(nullptr, IDC_ARROW), nullptr, nullptr);
  cs.dwExStyle |= WS_EX_CLIENTEDGE;
  cs.style &= ~WS_BORDER;
  return TRUE;
}

BOOL CQNDocContentView::CreatePane(CWnd* parent, UINT id, const RECT& rect, DWORD style) {
  return CreateEx(0, nullptr, L"", style & ~WS_BORDER, rect, parent, id);
}

int CQNDocContentView::OnCreate(LPCREATESTRUCT cs) {
  if (CScrollView::OnCreate(cs) == -1) return -1;
  // Clears the client edge that PreCreateWindow asked for, along with the other extended styles.
  // Windows applies a changed frame only at a SetWindowPos with SWP_FRAMECHANGED, hence the call
  // below that neither moves nor sizes anything.
  SetWindowLongW(m_hWnd, GWL_EXSTYLE, 0);
  SetWindowPos(nullptr, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  m_dZoomFactor = 1.0;
  Mgr()->SetDocContentView(this);
  m_fetches.Create(kFetchThreads);
  // The stored marks have a worker apart from the picture workers, so slow downloads do not hold
  // them up.
  m_markReads.Create(1);
  CreateFloatingWindows();
  return 0;
}

// Creates the page and shrink buttons hidden; `first` marks the left one of each pair. One that
// cannot be created is reset to null and the view works without it, which is why later code tests
// both the pointer and the window handle.
void CQNDocContentView::CreateFloatingWindows() {
  auto made = [this](CFloatButtonDlg& w, bool first) {
    if (!w.Create(CFloatButtonDlg::IDD, this)) return false;
    w.SetFirstShown(first);
    w.ShowSideButton(first);
    w.ShowWindow(SW_HIDE);
    return true;
  };
  m_pPrevWnd = std::make_unique<CIndentBtnDlg>(this);
  if (!made(*m_pPrevWnd, true)) m_pPrevWnd.reset();
  m_pNextWnd = std::make_unique<CIndentBtnDlg>(this);
  if (!made(*m_pNextWnd, false)) m_pNextWnd.reset();
  m_pShrinkLeftWnd = std::make_unique<CShrinkBtnDlg>(this);
  if (!made(*m_pShrinkLeftWnd, true)) m_pShrinkLeftWnd.reset();
  m_pShrinkRightWnd = std::make_unique<CShrinkBtnDlg>(this);
  if (!made(*m_pShrinkRightWnd, false)) m_pShrinkRightWnd.reset();
}

void CQNDocContentView::OnDestroy() {
  CQNWndMgr::Withdraw(this);
  // The flag goes up before the pools are torn down: a transfer under way ends the next time it
  // asks, and a marks reader that has not begun to parse stops.
  m_closing->store(true);
  m_fetches.DropQueuedItems();
  m_fetches.Destroy(0);
  m_markReads.DropQueuedItems();
  m_markReads.Destroy(0);
  m_storedMarks.clear();
  // Messages queued for this window can carry heap data that their handlers take over. They are
  // dropped here, while m_hWnd is still valid.
  doccopy::DropQueuedDocMessages(m_hWnd);
  DropQueuedReplies(this);
  for (auto& canvas : m_canvases)
    if (canvas->m_hWnd) canvas->DestroyWindow();
  m_canvases.clear();
  // The bars are children of the parent window, not of the view, so they would not be destroyed
  // along with it.
  if (m_vertBar.m_hWnd) m_vertBar.DestroyWindow();
  if (m_horzBar.m_hWnd) m_horzBar.DestroyWindow();
  m_pPrevWnd.reset();
  m_pNextWnd.reset();
  m_pShrinkLeftWnd.reset();
  m_pShrinkRightWnd.reset();
  CScrollView::OnDestroy();
}

// Needs the view's window and its parent, and does nothing without them. The bars start empty and
// hidden: PlaceScrollBars gives them their place later, and GetPageRect decides whether each one
// shows.
void CQNDocContentView::CreateScrollBars() {
  if (!m_hWnd) return;
  InitializeFlatSB(m_hWnd);
  CWnd* parent = GetParent();
  if (!parent) return;
  const CRect none(0, 0, 0, 0);
  m_vertBar.Create(0, none, parent, kVertBarId);
  m_vertBar.SetOwnerView(this);
  m_vertBar.ShowWindow(SW_HIDE);
  m_horzBar.Create(0, none, parent, kHorzBarId);
  m_horzBar.SetOwnerView(this);
  m_horzBar.ShowWindow(SW_HIDE);
}

CRect CQNDocContentView::RectInParent() const {
  CRect r;
  GetWindowRect(&r);
  if (CWnd* parent = GetParent()) parent->ScreenToClient(&r);
  return r;
}

// The buttons are placed in screen coordinates, so a view that only moves needs this call as much
// as one that changes size. In a view 600 high m is 275, and the 50-pixel page buttons span 275 to
// 325, the middle.
void CQNDocContentView::RepositionSideButtons() {
  if (!m_hWnd) return;
  CRect r;
  GetWindowRect(&r);
  const int m = r.Height() / 2 - 25;
  auto place = [](CWnd* w, int l, int t, int rr, int b) {
    if (w && w->m_hWnd)
      w->SetWindowPos(nullptr, l, t, rr - l, b - t, SWP_NOZORDER | SWP_NOACTIVATE);
  };
  place(m_pPrevWnd.get(), r.left + 20, r.top + m, r.left + 70, r.top + m + 50);
  place(m_pNextWnd.get(), r.right - 70, r.top + m, r.right - 20, r.top + m + 50);
  place(m_pShrinkLeftWnd.get(), r.left, r.top + 10, r.left + 20, r.top + 66);
  place(m_pShrinkRightWnd.get(), r.right - 20, r.top + 10, r.right, r.top + 66);
}

// Makes the next OnSize with a real area store the view's rectangle in m_rcSaved. Both strips
// count as free from here, so the rectangle that arrives then has to be one with no strip taken
// off.
void CQNDocContentView::SetLayoutDirty() {
  m_bSaveRect = true;
  m_bRightFree = true;
  m_bBottomFree = true;
}

// Turns a rectangle shortened for the strips back into the full one before a new layout. With only
// the bottom strip taken, only rect.bottom grows. Both strips count as free afterwards, so a
// second call leaves the rectangle alone.
void CQNDocContentView::ExpandRectForScrollBars(CRect& rect) {
  m_bSaveRect = true;
  if (!m_bBottomFree) rect.bottom += kScrollStrip;
  if (!m_bRightFree) rect.right += kScrollStrip;
  m_bRightFree = m_bBottomFree = true;
}

// Gives back the bottom strip only, yet marks both as free, so the width in `rect` has to be the
// full one already.
void CQNDocContentView::ExpandRectForHorzScrollBar(CRect& rect) {
  m_bSaveRect = true;
  if (!m_bBottomFree) rect.bottom += kScrollStrip;
  m_bRightFree = m_bBottomFree = true;
}

// Forgets which page is shown but keeps the canvases, so a page shown again finds its own with its
// marks.
void CQNDocContentView::ResetContent() {
  m_pCurrentDocId[0] = 0;
  m_nCurrentPage = 0;
  m_bFixedZoom = false;
  m_bRepaintBackground = true;
  m_bSaveRect = true;
  m_bRightFree = m_bBottomFree = true;
}

// Null for an empty id or a page below 1, so it may be asked in the state ResetContent leaves. The
// canvas stays owned by m_canvases; the pointer is good only until the document's content is
// deleted or the view is destroyed.
CCanvasStatic* CQNDocContentView::FindCanvas(const char* docid, int page) {
  if (!docid || !*docid || page < 1) return nullptr;
  for (auto& c : m_canvases)
    if (c->GetPage() == page && std::strcmp(c->GetDocId(), docid) == 0) return c.get();
  return nullptr;
}

CCanvasStatic* CQNDocContentView::GetCurrentCanvas() {
  return FindCanvas(m_pCurrentDocId, m_nCurrentPage);
}

// Only computes, so painting may call it; GetPageRect is the one that stores the zoom and moves
// the scroll position. A document not in the list gives an empty rectangle and the current zoom.
PagePlacement CQNDocContentView::PagePlace(const char* docid, int page) {
  ShareDocInfo* doc = CQNShareDocMgr::GetInstance()->FindDoc(docid);
  CRect client;
  if (m_hWnd) GetClientRect(&client);
  if (!doc) return PagePlacement{CRect(), m_dZoomFactor, CSize()};
  return PlacePage(MapInt(doc->pageWidths, page), MapInt(doc->pageHeights, page), client.Size(),
                   m_bFixedZoom, m_dZoomFactor);
}

// Besides returning the rectangle, this stores the zoom it was computed for in m_dZoomFactor,
// scrolls back to 0 along an axis the page fits, and shows or hides that axis's bar. Callers pass
// m_dZoomFactor to SetScale afterwards; the other way round the canvas would get the previous
// page's zoom.
CRect CQNDocContentView::GetPageRect(const char* docid, int page) {
  const PagePlacement p = PagePlace(docid, page);
  // No page size or no room in the view: zoom, scrolling and bars stay as they are.
  if (p.rect.IsRectEmpty()) return p.rect;
  m_dZoomFactor = p.zoom;
  CRect client;
  GetClientRect(&client);
  const CPoint pos = GetScrollPosition();
  if (client.Width() >= p.shown.cx) {
    ScrollToPosition(CPoint(0, pos.y));
    if (m_horzBar.m_hWnd) m_horzBar.ShowWindow(SW_HIDE);
  } else if (m_horzBar.m_hWnd) {
    m_horzBar.ShowWindow(SW_SHOW);
  }
  if (client.Height() >= p.shown.cy) {
    // The x is read afresh, because the step above may just have set it to 0, which `pos` does not
    // show.
    ScrollToPosition(CPoint(GetScrollPosition().x, 0));
    if (m_vertBar.m_hWnd) m_vertBar.ShowWindow(SW_HIDE);
  } else if (m_vertBar.m_hWnd) {
    m_vertBar.ShowWindow(SW_SHOW);
  }
  return p.rect;
}

void CQNDocContentView::CreateCanvas(const std::wstring& path, int page, const char* docid) {
  auto canvas = std::make_unique<CCanvasStatic>();
  const CRect rect = GetPageRect(docid, page);
  // On failure the unique_ptr frees the canvas and nothing is added to the list, so the next show
  // of the page tries again.
  if (!canvas->Create(L"", WS_CHILD | WS_VISIBLE | SS_NOTIFY, rect, this, kCanvasId)) return;
  canvas->SetPage(page);
  canvas->SetImagePath(path);
  canvas->SetDocId(docid);
  canvas->SetShown(true);
  canvas->SetScale(m_dZoomFactor);
  canvas->SetTool(m_nToolType);
  canvas->SetColors(m_penColor, m_textColor);
  canvas->SetSizes(m_nPenWidth, m_nFontSize);
  // ShowDocContent starts the fetch before the canvas exists, when FetchPagePicture has none to
  // tell, so the state is caught up here.
  if (m_fetching.count({docid, page})) canvas->SetFetch(CCanvasStatic::Fetch::kFetching);
  // The id is copied into the closure, because `docid` can point into m_pCurrentDocId, whose text
  // changes with the next document.
  canvas->SetRetry([this, id = std::string(docid), page] { RetryPagePicture(id, page, true); });
  m_canvases.push_back(std::move(canvas));
}

// True when the document's new current page is as large as the page shown until now: it then
// covers the same area and the background around it can stay.
bool CQNDocContentView::SameLayout(const char* docid) {
  if (!docid || !*docid || std::strcmp(docid, m_pCurrentDocId) != 0) return false;
  ShareDocInfo* doc = CQNShareDocMgr::GetInstance()->FindDoc(docid);
  if (!doc) return false;
  return MapInt(doc->pageWidths, doc->currentPage) == MapInt(doc->pageWidths, m_nCurrentPage) &&
         MapInt(doc->pageHeights, doc->currentPage) == MapInt(doc->pageHeights, m_nCurrentPage);
}

LRESULT CQNDocContentView::OnShowDocContent(WPARAM, LPARAM lp) {
  std::unique_ptr<std::string> id = doccopy::TakeDocId(lp);
  if (id) ShowDocContent(id->c_str());
  return 0;
}

void CQNDocContentView::ShowDocContent(const char* docid) {
  if (!docid || !*docid) return;
  // Has to come before the id and page below are overwritten, since SameLayout compares against
  // the old ones.
  if (!SameLayout(docid)) m_bRepaintBackground = true;
  doctext::CopyBounded(m_pCurrentDocId, ShareDocInfo::kTextSize, docid);
  ShareDocInfo* doc = CQNShareDocMgr::GetInstance()->FindDoc(m_pCurrentDocId);
  if (!doc) return;
  const CPoint pos = GetScrollPosition();
  const bool vertShown = m_vertBar.m_hWnd && m_vertBar.IsWindowVisible();
  // GetPageRect counts from the unscrolled origin, and scrolling moves child windows along. The
  // view therefore goes back to the origin before the canvas is placed, and returns to `pos` once
  // it is.
  if (vertShown) ScrollToPosition(CPoint(0, 0));
  m_nCurrentPage = doc->currentPage;
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "OnShowDocContent docId = %s, page = %d", m_pCurrentDocId,
                 m_nCurrentPage);
  const std::string pageText = std::to_string(m_nCurrentPage);
  CString path = GetChatPictureFilePath(docwnd::RoomId(), m_pCurrentDocId, pageText.c_str());
  for (auto& c : m_canvases)
    if (c->IsWindowVisible()) {
      // One canvas is shown at a time, so the search can stop at the first visible one.
      c->ShowWindow(SW_HIDE);
      break;
    }
  // A page whose picture is not on disk (never fetched, or a failed fetch)
  // is fetched now, also when its canvas exists: a failed download leaves no
  // file behind, so the next show tries again. Never here: a slow server
  // would hold every window.
  // Another page: the back-off of the last one's fetch starts over.
  if (m_retryPage != std::make_pair(std::string(m_pCurrentDocId), m_nCurrentPage)) {
    KillTimer(kRetryTimer);
    m_retryPage = {m_pCurrentDocId, m_nCurrentPage};
    m_retryAttempts = 0;
  }
  auto url = doc->pageUrls.find(m_nCurrentPage);
  if (!path.IsEmpty() && !IsFileExist(path.GetString()) && url != doc->pageUrls.end())
    FetchPagePicture(path.GetString(), url->second, m_pCurrentDocId, m_nCurrentPage);
  if (CCanvasStatic* canvas = FindCanvas(m_pCurrentDocId, m_nCurrentPage)) {
    canvas->MoveWindow(GetPageRect(m_pCurrentDocId, m_nCurrentPage), TRUE);
    canvas->SetScale(m_dZoomFactor);
    canvas->ShowWindow(SW_SHOW);
    canvas->Invalidate(FALSE);
  } else {
    CreateCanvas(path.GetString(), m_nCurrentPage, m_pCurrentDocId);
  }
  m_strCurrentImage = path.GetString();
  CQNVideoView* video = Mgr()->GetVideoView();
  // The turn is reported only for a document that is not remoteDriven, and only while video runs.
  // CallBackTurnShareFile takes the reply and decides whether to ask for the page's stored marks.
  if (!doc->remoteDriven && video && video->IsStartVideo())
    COstrel::turnShareFile(m_pCurrentDocId, m_nCurrentPage, m_nCurrentPage);
  doc->hasServerMarks = 0;
  if (vertShown) ScrollToPosition(pos);
  // Done once per request, and only after GetPageRect has settled m_dZoomFactor, by which
  // RefitScrollStrips multiplies the page size.
  if (doc->relayoutPending) {
    RefitScrollStrips();
    doc->relayoutPending = 0;
  }
  // The page buttons: both shown, then the one with no page to go to put
  // back to its resting picture and hidden.
  for (CIndentBtnDlg* w : {m_pPrevWnd.get(), m_pNextWnd.get()})
    if (w && w->m_hWnd) w->ShowWindow(SW_SHOWNOACTIVATE);
  if (m_pPrevWnd && m_pPrevWnd->m_hWnd && doc->currentPage <= 1) {
    m_pPrevWnd->ResetPrevButton();
    m_pPrevWnd->ShowWindow(SW_HIDE);
  }
  if (m_pNextWnd && m_pNextWnd->m_hWnd && doc->currentPage >= doc->pageCount) {
    m_pNextWnd->ResetNextButton();
    m_pNextWnd->ShowWindow(SW_HIDE);
  }
  if (CQNDocMarkView* marks = Mgr()->GetDocMarkView()) marks->UpdatePageAndTools();
  Invalidate(FALSE);
  docwnd::OfferFocusToMainView();
}

// m_fetching holds a page from here until PagePictureFetched, so showing it again meanwhile starts
// no second transfer. When the pool does not take the item the entry is removed again, or the page
// would count as on its way for good. The set has no lock: GUI thread only.
void CQNDocContentView::FetchPagePicture(const std::wstring& path, const std::wstring& url,
                                         const char* docid, int page) {
  if (!m_fetching.emplace(docid, page).second) return;  // already on its way
  auto fetch = std::make_unique<PagePictureFetch>(m_hWnd, this, path, url, docid, page, m_closing);
  if (!m_fetches.InsertWorkItem(std::move(fetch))) {
    m_fetching.erase({docid, page});
    return;
  }
  if (CCanvasStatic* canvas = FindCanvas(docid, page))
    canvas->SetFetch(CCanvasStatic::Fetch::kFetching);
}

// On the GUI thread once a fetch has ended: the page's canvas shows the
// picture when it came; when it did not, it says so, and while the page is
// the one shown it is fetched again after a while, longer each time.
void CQNDocContentView::PagePictureFetched(const std::string& docid, int page, bool fetched) {
  m_fetching.erase({docid, page});
  CCanvasStatic* canvas = FindCanvas(docid.c_str(), page);
  if (canvas) {
    canvas->SetFetch(fetched ? CCanvasStatic::Fetch::kNone : CCanvasStatic::Fetch::kFailed);
    canvas->Invalidate(FALSE);
  }
  // A page no longer shown gets no timer; ShowDocContent fetches its picture when it comes up
  // again.
  if (fetched || docid != m_pCurrentDocId || page != m_nCurrentPage || !m_hWnd) return;
  // Each failure doubles the wait: 1000, 2000, 4000, 8000, 16000 ms, then 32000 cut to 30000.
  // Holding the shift at 5 keeps the int from overflowing however many attempts fail.
  const int delay = std::min(kRetryFirstMs << std::min(m_retryAttempts, 5), kRetryMostMs);
  ++m_retryAttempts;
  ZephalDebugLog(ZEPHAL_LOG_WARNING, kTag,
                 "page picture not fetched: pagenum = %d, docid = %s, again in %d ms", page,
                 docid.c_str(), delay);
  SetTimer(kRetryTimer, UINT(delay), nullptr);
}

void CQNDocContentView::OnTimer(UINT_PTR id) {
  if (id != kRetryTimer) return CScrollView::OnTimer(id);
  // A Windows timer repeats until it is killed. Each failure is to give one retry, and the next
  // failure sets a longer timer of its own.
  KillTimer(kRetryTimer);
  RetryPagePicture(m_pCurrentDocId, m_nCurrentPage, false);
}

// The page's picture fetched again when it is the page shown and its file
// is still not there; `now` (a click): the back-off starts over.
void CQNDocContentView::RetryPagePicture(const std::string& docid, int page, bool now) {
  if (docid != m_pCurrentDocId || page != m_nCurrentPage) return;
  if (now) {
    KillTimer(kRetryTimer);
    m_retryAttempts = 0;
    ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag,
                   "page picture fetched again at a click: pagenum = %d, docid = %s", page,
                   docid.c_str());
  }
  ShareDocInfo* doc = CQNShareDocMgr::GetInstance()->FindDoc(docid.c_str());
  if (!doc) return;
  auto url = doc->pageUrls.find(page);
  const std::string pageText = std::to_string(page);
  CString path = GetChatPictureFilePath(docwnd::RoomId(), docid.c_str(), pageText.c_str());
  if (path.IsEmpty() || url == doc->pageUrls.end()) return;
  // The file may have come in the meantime; then there is nothing to fetch, and the canvas only
  // has to leave its failed state.
  if (IsFileExist(path.GetString())) {
    if (CCanvasStatic* canvas = FindCanvas(docid.c_str(), page))
      canvas->SetFetch(CCanvasStatic::Fetch::kNone);
    return;
  }
  FetchPagePicture(path.GetString(), url->second, docid.c_str(), page);
}

// Removes the document's canvases together with their marks. Pictures and stored marks still on
// their way look their canvas up again on arrival, so they find none and touch nothing that was
// freed.
LRESULT CQNDocContentView::OnDeleteDocContent(WPARAM, LPARAM lp) {
  std::unique_ptr<std::string> id = doccopy::TakeDocId(lp);
  if (!id || id->empty()) return 0;
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "OnDeleteDocContent docId = %s", id->c_str());
  for (auto it = m_canvases.begin(); it != m_canvases.end();) {
    if (std::strcmp((*it)->GetDocId(), id->c_str()) == 0) {
      if ((*it)->m_hWnd) (*it)->DestroyWindow();
      it = m_canvases.erase(it);
    } else {
      ++it;
    }
  }
  m_bRepaintBackground = true;
  Invalidate(FALSE);
  for (CWnd* w : {static_cast<CWnd*>(m_pPrevWnd.get()), static_cast<CWnd*>(m_pNextWnd.get())})
    if (w && w->m_hWnd) w->ShowWindow(SW_HIDE);
  return 0;
}

LRESULT CQNDocContentView::OnShowMarkDraw(WPARAM, LPARAM lp) {
  std::unique_ptr<ReceivedMark> received = doccopy::TakeReceivedMark(lp);
  if (!received || received->text.empty()) return 0;
  roomgate::LogTraffic(kTag, "OnShowMarkDraw", received->sender, received->text.c_str());
  FlatMap map;
  ParseJsonToMap(received->text.c_str(), &map);
  // Only marks for a page of a listed document are applied.
  if (!CQNDocViewMgr::IsKnownMarkPage(map)) {
    roomgate::Refuse(received->sender, "OnShowMarkDraw refused from " + received->sender);
    return 0;
  }
  const std::string wbid = doctext::Value(map, "wbid");
  const int page = doctext::DecimalPrefix(doctext::Value(map, "pagenum"));
  // While the page's stored marks are being read, what is pushed for it
  // waits: it came after them.
  auto pending = m_storedMarks.find({wbid, page});
  if (pending != m_storedMarks.end()) {
    PendingStoredMarks& p = pending->second;
    // The limit bounds what the view holds for a page while its stored marks are read. heldFull
    // lets the warning be logged once for that reading, not for each mark dropped.
    if (p.held.size() < kMarkPageLimit) {
      p.held.emplace_back(std::move(map), std::move(received->sender));
    } else if (!p.heldFull) {
      p.heldFull = true;
      ZephalDebugLog(ZEPHAL_LOG_WARNING, kTag,
                     "OnShowMarkDraw: %d marks wait for page %d: more dropped", int(kMarkPageLimit),
                     page);
    }
    return 0;
  }
  ApplyPushedMark(map, received->sender);
  return 0;
}

// A page that has not been shown has no canvas, and a mark for it is not kept here.
void CQNDocContentView::ApplyPushedMark(const FlatMap& map, const std::string& sender) {
  const std::string wbid = doctext::Value(map, "wbid");
  const int page = doctext::DecimalPrefix(doctext::Value(map, "pagenum"));
  if (CCanvasStatic* canvas = FindCanvas(wbid.c_str(), page)) canvas->OpRecvMark(map, sender);
}

// The reply is read on a worker; only a page whose canvas holds no marks yet
// (or that asked again after a gap) and is not already reading its stored
// ones has it read.
LRESULT CQNDocContentView::OnGetSharingDocMarks(WPARAM page, LPARAM lp) {
  std::unique_ptr<char[]> reply(TakeReply(lp));
  // The message names the page but not the document, so the reply is taken as one for the document
  // shown now.
  const std::string docid = m_pCurrentDocId;
  const std::pair<std::string, int> key(docid, int(page));
  // Erased before any early return: the leave to add to a canvas that already has marks holds for
  // one reply only, even an empty one.
  const bool afterGap = m_marksAfterGap.erase(key) != 0;
  if (!reply || !reply[0]) return 0;
  CCanvasStatic* canvas = FindCanvas(docid.c_str(), int(page));
  if (!canvas || (!afterGap && canvas->MarkCount() != 0) || m_storedMarks.count(key)) {
    ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "OnGetSharingDocMarks dropped: page %d", int(page));
    return 0;
  }
  // Tells this reading from an earlier one of the same page; StoredMarksRead ignores a result
  // whose ticket is not the pending one.
  const uint64_t ticket = ++m_storedTickets;
  m_storedMarks[key].ticket = ticket;
  m_storedMarks[key].afterGap = afterGap;
  auto reading = std::make_unique<StoredMarksReading>(m_hWnd, this, std::move(reply), docid,
                                                      int(page), ticket, m_closing);
  // No worker will report back in this case, so the entry has to go, or marks pushed for the page
  // would be held without end.
  if (!m_markReads.InsertWorkItem(std::move(reading))) m_storedMarks.erase(key);
  return 0;
}

// The marks go on the page only while it is still the one shown, its canvas
// still without marks of its own (after a gap: those whose ids it does not
// hold yet); then what was pushed for it meanwhile, in the order it came.
void CQNDocContentView::StoredMarksRead(const std::string& docid, int page, uint64_t ticket,
                                        std::vector<std::unique_ptr<MarkItem>> marks) {
  auto pending = m_storedMarks.find({docid, page});
  if (pending == m_storedMarks.end() || pending->second.ticket != ticket) return;
  // Moved out first, because erasing the entry would destroy the held marks. With the entry gone,
  // marks pushed from now on go straight to the canvas.
  std::deque<std::pair<FlatMap, std::string>> held = std::move(pending->second.held);
  const bool afterGap = pending->second.afterGap;
  m_storedMarks.erase(pending);
  CCanvasStatic* canvas = FindCanvas(docid.c_str(), page);
  const bool shown = docid == m_pCurrentDocId && page == m_nCurrentPage;
  if (afterGap && canvas) {
    // The canvas keeps its marks after a gap, so stored ones whose id it holds are dropped and
    // none appears twice: a canvas with a and b, given a, b and c, takes only c.
    std::set<std::string> ids;
    for (const MarkItem* mark : canvas->Marks().GetMarks()) ids.insert(mark->markId);
    std::erase_if(marks, [&](const std::unique_ptr<MarkItem>& m) { return ids.count(m->markId); });
    ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "OnGetSharingDocMarks after a gap: page %d, %d new",
                   page, int(marks.size()));
  }
  if (!marks.empty() && shown && canvas && (afterGap || canvas->MarkCount() == 0)) {
    ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "OnGetSharingDocMarks m_currentDocPage = %d", page);
    canvas->DrawMarks(std::move(marks));
  } else if (!marks.empty()) {
    ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag,
                   "OnGetSharingDocMarks dropped: page %d is no longer shown or has marks", page);
  }
  // Applied even when the stored marks were dropped: they are newer, and their canvas may still
  // exist though hidden.
  for (const auto& [map, sender] : held) ApplyPushedMark(map, sender);
}

// Asks for the stored marks only when the reply says the page has some, the page is still the one
// shown and its canvas is empty. OnGetSharingDocMarks tests the canvas once more, since marks may
// be pushed between the request and its answer.
LRESULT CQNDocContentView::CallBackTurnShareFile(WPARAM page, LPARAM lp) {
  std::unique_ptr<char[]> reply(TakeReply(lp));
  if (!reply || !reply[0]) return 0;
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag,
                 "CallBackTurnShareFile msg = %s, pagenum = %d, m_currentDocPage = %d", reply.get(),
                 int(page), m_nCurrentPage);
  FlatMap map;
  ParseJsonToMap(reply.get(), &map);
  reply.reset();
  if (doctext::Value(map, "hasstroke") != "1" || int(page) != m_nCurrentPage) return 0;
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag,
                 "CallBackTurnShareFile getShareFileMarks pagenum = %d, m_currentDocPage = %d",
                 int(page), m_nCurrentPage);
  CCanvasStatic* canvas = GetCurrentCanvas();
  if (canvas && canvas->MarkCount() == 0)
    COstrel::getShareFileMarks(m_pCurrentDocId, m_nCurrentPage);
  return 0;
}

void CQNDocContentView::FetchShownPageMarksAgain() {
  if (m_nCurrentPage < 1 || !m_pCurrentDocId[0]) return;
  CQNVideoView* video = Mgr()->GetVideoView();
  if (!video || !video->IsStartVideo()) return;
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "FetchShownPageMarksAgain page = %d", m_nCurrentPage);
  // Noted before the request, so that OnGetSharingDocMarks accepts the reply although the canvas
  // already holds marks; StoredMarksRead then adds only the new ones.
  m_marksAfterGap.insert({m_pCurrentDocId, m_nCurrentPage});
  COstrel::getShareFileMarks(m_pCurrentDocId, m_nCurrentPage);
}

// Sends the marks of the hidden pages' canvases too, not just the shown one's, before it reports
// the page.
void CQNDocContentView::RefreshSharingPage() {
  if (m_nCurrentPage < 0 || !m_pCurrentDocId[0]) return;
  for (auto& c : m_canvases) c->SendAllMarks();
  COstrel::turnShareFile(m_pCurrentDocId, m_nCurrentPage, m_nCurrentPage);
}

void CQNDocContentView::ShowZoomScaleDoc(double zoom) {
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "ShowZoomScaleDoc");
  // Makes PlacePage take the zoom as given; without it GetPageRect would replace m_dZoomFactor
  // with the zoom that fits the view.
  m_bFixedZoom = true;
  m_bRepaintBackground = true;
  m_dZoomFactor = zoom;
  UpdateCanvasLayout();
  docwnd::FocusMainView();
}

void CQNDocContentView::ZoomToFit() {
  m_bFixedZoom = false;
  // The view first returns to its rectangle from before any strip was taken, so that the fit is
  // computed for the whole area and not for what the bars left.
  if (m_hWnd && !m_rcSaved.IsRectEmpty()) {
    MoveWindow(m_rcSaved, TRUE);
    m_bRightFree = m_bBottomFree = true;
    PlaceScrollBars(m_rcSaved);
  }
  UpdateCanvasLayout();
}

// Places the shown canvas anew for the current zoom mode. The strips are refitted last, because
// they depend on the m_dZoomFactor that GetPageRect may have changed, and also when the page has
// no canvas.
void CQNDocContentView::UpdateCanvasLayout() {
  if (!m_hWnd) return;
  if (CCanvasStatic* canvas = GetCurrentCanvas()) {
    const CPoint pos = GetScrollPosition();
    ScrollToPosition(CPoint(0, 0));
    canvas->MoveWindow(GetPageRect(m_pCurrentDocId, m_nCurrentPage), TRUE);
    canvas->SetScale(m_dZoomFactor);
    // The range follows the page at its new zoom before the place is given
    // back: a page that fits now is not scrolled to where the larger one was.
    UpdateScrollSizes();
    ScrollToPosition(pos);
    canvas->Invalidate(FALSE);
  }
  RefitScrollStrips();
  Invalidate(FALSE);
}

void CQNDocContentView::UpdateScrollSizes() {
  CRect client;
  GetClientRect(&client);
  const CRect page = PagePlace(m_pCurrentDocId, m_nCurrentPage).rect;
  // Nothing to scroll along an axis the page fits in.
  const CSize total(client.Width() < page.Width() ? page.Width() : 0,
                    client.Height() < page.Height() ? page.Height() : 0);
  // OnPaint comes here each time, and setting the sizes can itself scroll and repaint, so an
  // unchanged total is left alone. A 1000x500 page in an 800x600 client gives a total of 1000x0:
  // it scrolls sideways only.
  if (total != GetTotalSize()) SetScrollSizes(MM_TEXT, total);
}

void CQNDocContentView::RefitScrollStrips() {
  ShareDocInfo* doc = CQNShareDocMgr::GetInstance()->FindDoc(m_pCurrentDocId);
  if (!doc || !m_hWnd) return;
  const CSize shown(int(MapInt(doc->pageWidths, m_nCurrentPage) * m_dZoomFactor),
                    int(MapInt(doc->pageHeights, m_nCurrentPage) * m_dZoomFactor));
  const StripLayout s = RefitStrips(shown, RectInParent(), m_rcSaved, m_bRightFree, m_bBottomFree);
  m_bRightFree = s.rightFree;
  m_bBottomFree = s.bottomFree;
  if (!s.move) return;
  // OnSize runs within this call. m_rcSaved survives the shortened rectangle because OnSize stores
  // one only while m_bSaveRect is set.
  MoveWindow(s.rect, TRUE);
  PlaceScrollBars(s.rect);
}

// `r` is the view in the parent's coordinates. The bars go just outside it, from r.right and from
// r.bottom, into the strips taken off the view. Whether they show is left to GetPageRect.
void CQNDocContentView::PlaceScrollBars(const CRect& r) {
  if (!m_vertBar.m_hWnd || !m_horzBar.m_hWnd) return;
  const UINT flags = SWP_NOZORDER | SWP_NOACTIVATE;
  m_vertBar.SetWindowPos(nullptr, r.right, r.top, kScrollStrip, r.Height(), flags);
  m_horzBar.SetWindowPos(nullptr, r.left, r.bottom, r.Width(), kScrollStrip, flags);
  m_vertBar.UpdateThumbPosition();
  m_horzBar.UpdateThumbPosition();
}

void CQNDocContentView::OnScrollPositionChanged() {
  m_vertBar.UpdateThumbPosition();
  m_horzBar.UpdateThumbPosition();
}

void CQNDocContentView::OnPaint() {
  CPaintDC dc(this);
  CRect client;
  GetClientRect(&client);
  // OnEraseBkgnd paints nothing, so the area around the canvas is filled here, and only on
  // request: code that uncovers background has to set the flag before it invalidates.
  if (m_bRepaintBackground) {
    dc.FillSolidRect(&client, kBackground);
    m_bRepaintBackground = false;
  }
  UpdateScrollSizes();
}

void CQNDocContentView::OnSize(UINT type, int cx, int cy) {
  CScrollView::OnSize(type, cx, cy);
  const CRect r = RectInParent();
  // A view without area is not worth saving; the flag then stays set for the next size that has
  // one.
  if (r.Width() > 0 && r.Height() > 0 && m_bSaveRect) {
    m_rcSaved = r;
    m_bSaveRect = false;
  }
  RepositionSideButtons();
}

BOOL CQNDocContentView::OnEraseBkgnd(CDC*) {
  m_vertBar.UpdateThumbPosition();
  m_horzBar.UpdateThumbPosition();
  // Tells Windows that the background is dealt with, so nothing is painted over before OnPaint.
  return TRUE;
}

// The window's own (flat) bars hold the range; the client reaches over them,
// so only the skinned bars beside the view are seen.
void CQNDocContentView::OnNcCalcSize(BOOL calcValid, NCCALCSIZE_PARAMS* params) {
  CScrollView::OnNcCalcSize(calcValid, params);
  if (!params) return;
  const DWORD style = GetStyle();
  // Puts back what the base class took off for the window's own bar: in a window 800 wide with a
  // bar of 17 it leaves 783, and this makes it 800 again.
  if (style & WS_VSCROLL) params->rgrc[0].right += ::GetSystemMetrics(SM_CXVSCROLL);
  if (style & WS_HSCROLL) params->rgrc[0].bottom += ::GetSystemMetrics(SM_CYHSCROLL);
}

BOOL CQNDocContentView::OnMouseWheel(UINT flags, short delta, CPoint point) {
  if (m_vertBar.m_hWnd && m_vertBar.IsWindowVisible()) m_vertBar.UpdateThumbPosition();
  return CScrollView::OnMouseWheel(flags, delta, point);
}

BOOL CQNDocContentView::PreTranslateMessage(MSG* msg) {
  if (msg->message == WM_MOUSEMOVE) {
    // A hidden window gets no mouse messages, so the shrink buttons cannot notice the pointer
    // themselves. The mouse moves that pass through here are tested against the buttons'
    // rectangles, both in screen coordinates.
    CPoint at;
    ::GetCursorPos(&at);
    for (CShrinkBtnDlg* w : {m_pShrinkLeftWnd.get(), m_pShrinkRightWnd.get()}) {
      if (!w || !w->m_hWnd) continue;
      CRect r;
      w->GetWindowRect(&r);
      const bool inside = r.PtInRect(at) != FALSE;
      // Only a change calls ShowWindow, not each mouse move.
      if (inside != (w->IsWindowVisible() != FALSE))
        w->ShowWindow(inside ? SW_SHOWNOACTIVATE : SW_HIDE);
    }
  }
  return CScrollView::PreTranslateMessage(msg);
}

// Gives a tool its defaults the first time it is used; an existing entry stays as it is. sizeValue
// is a font size for tool 4, hence 24, and an index of a width for the others, hence 2.
void CQNDocContentView::EnsureToolSettings(int tool) {
  for (const ToolSetting& s : m_toolSettings)
    if (s.tool == tool) return;
  m_toolSettings.push_back({tool, 13, tool == 4 ? 24 : 2});
}

// Hidden canvases are told as well, so a page shown again already has the tool; a canvas made
// later takes it from m_nToolType in CreateCanvas.
void CQNDocContentView::SetToolType(int tool) {
  m_nToolType = tool;
  for (auto& c : m_canvases) c->SetTool(tool);
  EnsureToolSettings(tool);
}

// Tool 4 has a colour of its own, while the others share m_penColor; colourIndex is still kept for
// each tool. EnsureToolSettings comes before the loop so that there is an entry to change.
void CQNDocContentView::SetToolColor(COLORREF colour, int colourIndex) {
  for (auto& c : m_canvases) c->SetColorForTool(colour);
  EnsureToolSettings(m_nToolType);
  for (ToolSetting& s : m_toolSettings)
    if (s.tool == m_nToolType) s.colourIndex = colourIndex;
  (m_nToolType == 4 ? m_textColor : m_penColor) = colour;
}

// For tool 4 the width itself is kept as sizeValue, so 24 is stored as 24. For another tool
// sizeIndex is kept, and the width goes to m_nPenWidth for canvases made later.
void CQNDocContentView::SetToolWidth(int width, int sizeIndex) {
  for (auto& c : m_canvases) c->SetSizeForTool(width);
  EnsureToolSettings(m_nToolType);
  for (ToolSetting& s : m_toolSettings)
    if (s.tool == m_nToolType) s.sizeValue = m_nToolType == 4 ? width : sizeIndex;
  (m_nToolType == 4 ? m_nFontSize : m_nPenWidth) = width;
}

// Gives -1 for a tool EnsureToolSettings has not been called for, so a caller has to expect no
// selection.
int CQNDocContentView::GetToolColorIndex(int tool) const {
  for (const ToolSetting& s : m_toolSettings)
    if (s.tool == tool) return s.colourIndex;
  return -1;
}

int CQNDocContentView::GetToolSizeIndex(int tool) const {
  for (const ToolSetting& s : m_toolSettings)
    if (s.tool == tool) return s.sizeValue;
  return -1;
}
