#pragma once
// The large pane that shows one page of the current document with its marks:
// one mark canvas per page ever shown (kept, so marks survive page turns),
// the page fitted into the pane or shown at a fixed zoom, two flat scroll bars
// beside it, and the page turns told to the service while the room is live.
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "CanvasStatic.h"
#include "FloatButtonDlgs.h"
#include "SkinScrollbars.h"
#include "WorkQueue.h"
#include "afxwin.h"

// Where a page of a given size lies in a view of a given size, and the zoom
// it is shown at. Fit mode: the page fills one axis, the zoom becomes the fit
// (capped at kMaxZoom, the rectangle kept). An empty rectangle for a page
// without a size.
struct PagePlacement {
  CRect rect;
  double zoom = 1.0;
  CSize shown;  // the page's size at the (capped) zoom
};
inline constexpr double kMaxPageZoom = 4.0;
PagePlacement PlacePage(int pageWidth, int pageHeight, CSize view, bool fixedZoom, double zoom);

// The strips of 12 pixels the view gives its scroll bars: which are taken,
// and where the view goes when that changes.
struct StripLayout {
  bool rightFree = true;
  bool bottomFree = true;
  bool move = false;  // the view goes to `rect` and the bars along it
  CRect rect;
};
inline constexpr int kScrollStrip = 12;
// `shown` is the page at the zoom, `view` the view's rectangle and `saved`
// its rectangle before any strip was taken (both in the parent's
// coordinates).
StripLayout RefitStrips(CSize shown, CRect view, CRect saved, bool rightFree, bool bottomFree);

class CQNDocContentView : public CScrollView {
 public:
  static constexpr COLORREF kBackground = RGB(25, 29, 34);

  CQNDocContentView();
  ~CQNDocContentView() override;
  // Pane 10007 of the main view.
  BOOL CreatePane(CWnd* parent, UINT id, const RECT& rect, DWORD style = WS_CHILD | WS_VISIBLE);
  void OnDraw(CDC*) override {}

  void CreateScrollBars();
  void RepositionSideButtons();
  void SetLayoutDirty();
  bool IsLayoutDirty() const { return m_bSaveRect; }
  void ExpandRectForScrollBars(CRect& rect);
  void ExpandRectForHorzScrollBar(CRect& rect);
  void UpdateCanvasLayout();
  void ScaleZoomFactor(double factor) { m_dZoomFactor *= factor; }
  void ResetContent();
  CCanvasStatic* GetCurrentCanvas();
  CCanvasStatic* FindCanvas(const char* docid, int page);
  void RefreshSharingPage();
  void ShowZoomScaleDoc(double zoom);
  void ZoomToFit();
  double GetZoomFactor() const { return m_dZoomFactor; }
  bool IsFixedZoom() const { return m_bFixedZoom; }
  void SetRepaintBackground(bool repaint) { m_bRepaintBackground = repaint; }
  int GetToolType() const { return m_nToolType; }
  void SetToolType(int tool);
  void SetToolColor(COLORREF colour, int colourIndex);
  void SetToolWidth(int width, int sizeIndex);
  int GetToolColorIndex(int tool) const;
  int GetToolSizeIndex(int tool) const;
  void EnsureToolSettings(int tool);

  // What the view shows now (for its owners and tests).
  const char* GetCurrentDocId() const { return m_pCurrentDocId; }
  int GetCurrentPage() const { return m_nCurrentPage; }
  size_t CanvasCount() const { return m_canvases.size(); }
  // Page pictures being fetched.
  size_t FetchesUnderWay() const { return m_fetching.size(); }
  const std::wstring& GetCurrentImagePath() const { return m_strCurrentImage; }
  CSkinVerticleScrollbar& VerticalBar() { return m_vertBar; }
  CSkinHorizontalScrollbar& HorizontalBar() { return m_horzBar; }
  bool IsRightStripFree() const { return m_bRightFree; }
  bool IsBottomStripFree() const { return m_bBottomFree; }
  // The floating windows: previous and next page, the panel buttons.
  CIndentBtnDlg* PrevPageWindow() const { return m_pPrevWnd.get(); }
  CIndentBtnDlg* NextPageWindow() const { return m_pNextWnd.get(); }
  CShrinkBtnDlg* ShrinkLeftWindow() const { return m_pShrinkLeftWnd.get(); }
  CShrinkBtnDlg* ShrinkRightWindow() const { return m_pShrinkRightWnd.get(); }

  // On the GUI thread, once the fetch of a page's picture has ended.
  void PagePictureFetched(const std::string& docid, int page, bool fetched);
  // Fetches the page's picture again if it is the page shown and has none.
  void RetryPagePicture(const std::string& docid, int page, bool now);
  // Stored-marks replies being read on the worker.
  size_t StoredMarksUnderWay() const { return m_storedMarks.size(); }
  // After a gap in the room's pushes, while broadcasting: the shown page's
  // stored marks asked for again; those the page does not hold yet go on it.
  void FetchShownPageMarksAgain();
  // On the GUI thread, once the stored-marks reply `ticket` for (docid,
  // page) has been read into marks.
  void StoredMarksRead(const std::string& docid, int page, uint64_t ticket,
                       std::vector<std::unique_ptr<MarkItem>> marks);
  // Tests: runs on the worker before each stored-marks reply is read.
  static void SetStoredMarksReadGateForTesting(std::function<void()> gate);

  BOOL PreTranslateMessage(MSG* msg) override;

 protected:
  BOOL PreCreateWindow(CREATESTRUCT& cs) override;
  void OnScrollPositionChanged() override;
  int OnCreate(LPCREATESTRUCT cs);
  void OnDestroy();
  void OnPaint();
  void OnSize(UINT type, int cx, int cy);
  void OnTimer(UINT_PTR id);
  BOOL OnEraseBkgnd(CDC*);
  void OnNcCalcSize(BOOL calcValid, NCCALCSIZE_PARAMS* params);
  BOOL OnMouseWheel(UINT flags, short delta, CPoint point);
  LRESULT OnShowDocContent(WPARAM, LPARAM docid);
  LRESULT OnDeleteDocContent(WPARAM, LPARAM docid);
  LRESULT OnShowMarkDraw(WPARAM, LPARAM mark);
  LRESULT OnGetSharingDocMarks(WPARAM page, LPARAM reply);
  LRESULT CallBackTurnShareFile(WPARAM page, LPARAM reply);
  DECLARE_MESSAGE_MAP()

 private:
  void ShowDocContent(const char* docid);
  bool SameLayout(const char* docid);
  PagePlacement PagePlace(const char* docid, int page);
  CRect GetPageRect(const char* docid, int page);
  void CreateCanvas(const std::wstring& path, int page, const char* docid);
  void RefitScrollStrips();
  // The scroll range: the page where it is larger than the client, else none.
  void UpdateScrollSizes();
  void PlaceScrollBars(const CRect& r);
  CRect RectInParent() const;
  void CreateFloatingWindows();
  // A page whose picture is not on disk has it fetched on a worker; the
  // canvas shows the page without it until it arrives.
  void FetchPagePicture(const std::wstring& path, const std::wstring& url, const char* docid,
                        int page);
  // A pushed mark handed to its page's canvas (none: dropped).
  void ApplyPushedMark(const FlatMap& map, const std::string& sender);

  struct ToolSetting {
    int tool;
    int colourIndex;
    int sizeValue;
  };

  CRect m_rcSaved;
  double m_dZoomFactor = 1.0;
  bool m_bFixedZoom = false;
  char* m_pCurrentDocId;
  int m_nCurrentPage = 0;
  std::vector<std::unique_ptr<CCanvasStatic>> m_canvases;
  bool m_bRepaintBackground = true;
  CSkinVerticleScrollbar m_vertBar;
  CSkinHorizontalScrollbar m_horzBar;
  bool m_bRightFree = true;
  bool m_bBottomFree = true;
  std::wstring m_strCurrentImage;
  bool m_bSaveRect = true;
  // The four floating button windows, made with the view.
  std::unique_ptr<CIndentBtnDlg> m_pPrevWnd;
  std::unique_ptr<CIndentBtnDlg> m_pNextWnd;
  std::unique_ptr<CShrinkBtnDlg> m_pShrinkLeftWnd;
  std::unique_ptr<CShrinkBtnDlg> m_pShrinkRightWnd;
  int m_nToolType = 0;
  std::vector<ToolSetting> m_toolSettings;
  int m_nFontSize = 24;
  COLORREF m_textColor = RGB(251, 56, 56);
  int m_nPenWidth = 6;
  COLORREF m_penColor = RGB(251, 56, 56);
  // The page pictures being fetched, (document id, page), and the workers
  // that fetch them; set as the view goes, the transfers under way end.
  std::set<std::pair<std::string, int>> m_fetching;
  CWorkQueue m_fetches;
  // The page whose failed fetch is tried again, and how often it was.
  std::pair<std::string, int> m_retryPage;
  int m_retryAttempts = 0;
  // A page's stored marks are read off this thread (the reply may be
  // megabytes). Until they are in, the marks pushed for that page wait
  // here, so that they still go over the stored ones (bounded: a page
  // takes kMarkPageLimit marks at most).
  struct PendingStoredMarks {
    uint64_t ticket = 0;
    bool afterGap = false;  // adds to the page's marks by id
    std::deque<std::pair<FlatMap, std::string>> held;
    bool heldFull = false;  // said once in the log
  };
  std::map<std::pair<std::string, int>, PendingStoredMarks> m_storedMarks;
  uint64_t m_storedTickets = 0;
  // Pages whose stored marks were asked for after a gap, until the reply.
  std::set<std::pair<std::string, int>> m_marksAfterGap;
  CWorkQueue m_markReads;
  std::shared_ptr<std::atomic<bool>> m_closing = std::make_shared<std::atomic<bool>>(false);
};
