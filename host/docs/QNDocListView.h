#pragma once
// The list of the room's documents in the left column: one row per document
// (its first page, or the whiteboard), a click makes a document current, and
// a document whose pages are not on disk is first downloaded page by page
// through the work queue while the progress popup counts.
#include <memory>
#include <string>
#include <vector>

#include "DocListImageStatics.h"
#include "LiveDialogTemplates.h"
#include "SkinScrollBar.h"
#include "ToolsFunction.h"
#include "WorkQueue.h"
#include "afxcmn.h"
#include "afxwin.h"

inline constexpr UINT IDC_DOC_LIST = 20004;
inline constexpr int kDocRowPitch = 118;
inline constexpr int kDocRowWidth = 206;
inline constexpr int kDocRowHeight = 105;
inline constexpr UINT DOCLIST_DOC_DOWNLOAD_TIMER = 103;

// The small popup the list shows over a row while a document uploads,
// converts or downloads.
class CQNDocListProgressDlg : public CDialogEx {
 public:
  enum { IDD = 445 };
  static constexpr int kTextId = 1055;
  explicit CQNDocListProgressDlg(CWnd* parent = nullptr);
  void SetText(const CString& text);
  const CString& GetText() const { return m_strText; }

  bool m_bDownloadMode = false;
  int m_nTotal = 0;
  int m_nReceived = 0;
  int m_nLastPercent = 0;

 protected:
  BOOL OnInitDialog() override;
  void OnPaint();
  void OnSize(UINT type, int cx, int cy);
  BOOL OnEraseBkgnd(CDC*) { return TRUE; }
  HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT type);
  DECLARE_MESSAGE_MAP()

 private:
  CBrush m_brush;
  CFont m_font;
  CString m_strText;
};

// Vertical scroll range of the list: the content height of `rows` rows less
// the client height, 0 when everything fits.
int DocListScrollRange(int rows, int clientHeight);
// The row at a client point for a vertical offset (minus the bar position),
// -1 when none; `listRect` is the client less the visible bars.
int DocListHitTest(CPoint point, const CRect& listRect, int verticalOffset, int rows);

class CQNDocListView : public CWnd {
 public:
  CQNDocListView();
  ~CQNDocListView() override;
  // Child 20004 of the left column.
  BOOL CreatePane(CWnd* parent, UINT id, const RECT& rect,
                  DWORD style = WS_CHILD | WS_VISIBLE | WS_BORDER);

  void ResetList();
  void RepositionProgressDlg();
  bool IsProgressDlgVisible() const;
  int GetRowCount() const { return int(m_rows.size()); }
  void SetCurrentDocId(const char* docid);
  void SelectDoc(const char* docid);
  void ShowSelectedDoc();
  void LoadDetailsShowDoc();
  bool CheckDocDetails(const char* docid);
  void DownloadDocDetailsImage(const char* docid);
  void AddDocRow(const char* name, const char* extension, const char* docid, bool whiteboard);
  void GetWhiteBroadDocId(const char* reply);
  void ClearRows();
  int CountSharingDocs();

  // Uploads, conversion, sharing and deletion come with the upload work.
  void StartSharingDoc();
  void SaveUploadDocInfo(const char* docid, const char* name, const char* uptime,
                         const char* extension);
  void UpdateUploadDocInfo(const char* docid);
  void DeleteShareDoc(const char* docId, int flag);
  void CallBackGetShareFileDetailInfo(char* text, int code);
  void CallBackStartShareFile(char* text, int flag);
  void DeleteClosedShareFile();
  void StartSharingDocByAss();
  void TransformResult(const FlatMap& action);
  static void uploadProgress(float progress, char* requestId, int transferType);

  // What the list holds now (for its owners and tests).
  const char* GetCurrentDocId() const { return m_pCurrentDocId; }
  int GetSelectedRow() const { return m_nSelItemIndex; }
  CDocListImageStatic* GetRow(int i) const { return m_rows[size_t(i)]; }
  CQNDocListProgressDlg* GetProgressDlg() const { return m_pProgressDlg; }
  CSkinScrollBar& VerticalBar() { return m_vertBar; }
  int GetVertOffset() const { return m_nVertOffset; }
  CWorkQueue& WorkQueue() { return m_workQueue; }
  CRect ListRect() const;
  int HitTest(CPoint point) const;

  BOOL PreTranslateMessage(MSG* msg) override;

 protected:
  int OnCreate(LPCREATESTRUCT cs);
  void OnDestroy();
  void OnPaint();
  BOOL OnEraseBkgnd(CDC*) { return TRUE; }
  void OnLButtonDown(UINT flags, CPoint point);
  void OnLButtonUp(UINT flags, CPoint point);
  void OnMouseMove(UINT flags, CPoint point);
  LRESULT OnMouseLeave(WPARAM, LPARAM);
  void OnHScroll(UINT code, UINT pos, CScrollBar* bar);
  void OnVScroll(UINT code, UINT pos, CScrollBar* bar);
  BOOL OnMouseWheel(UINT flags, short delta, CPoint point);
  void OnSize(UINT type, int cx, int cy);
  void OnTimer(UINT_PTR id);
  LRESULT OnFirstLoadDocInfoFinish(WPARAM state, LPARAM);
  LRESULT OnGetDownloadProgress(WPARAM batch, LPARAM count);
  LRESULT OnUploadDocFinish(WPARAM, LPARAM reply);
  LRESULT OnUploadPictureFinish(WPARAM, LPARAM reply);
  LRESULT CallBackDeleteShareFile(WPARAM, LPARAM);
  LRESULT CallBackCloseShareDoc(WPARAM, LPARAM docid);
  DECLARE_MESSAGE_MAP()

 private:
  void UpdateVertRange();
  void PlaceBars();
  void ScrollBy(int dx, int dy);
  void ScrollCode(bool vertical, UINT code);
  CRect RowRect(int i) const;
  void SetBusy(bool busy);
  bool AllPagesOnDisk(const char* docid);

  CSkinScrollBar m_horzBar;
  CSkinScrollBar m_vertBar;
  bool m_bTracking = false;
  int m_nRowPitch = kDocRowPitch;
  int m_nHoverItem = -1;
  int m_nSelItemIndex = -1;
  int m_nHorzOffset = 0;
  int m_nVertOffset = 0;
  CToolTipCtrl m_toolTip;
  int m_nNextRowId = 3200;
  std::vector<CDocListImageStatic*> m_rows;
  char* m_pCurrentDocId;
  char* m_pUploadStartId;
  CString m_strPendingName;
  CString m_strPendingExt;
  CWorkQueue m_workQueue;
  CQNDocListProgressDlg* m_pProgressDlg = nullptr;
  // Each page download is a batch; only the latest one's progress counts.
  std::shared_ptr<PageDownloadBatch> m_batch;
  int m_nBatchCount = 0;
};
