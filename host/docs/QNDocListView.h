#pragma once
// The list of the room's documents in the left column: one row per document
// (its first page, or the whiteboard), a click makes a document current, and
// a document whose pages are not on disk is first downloaded page by page
// through the work queue while the progress popup counts.
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "DocListImageStatics.h"
#include "LiveDialogTemplates.h"
#include "QNShareDocMgr.h"
#include "SkinScrollBar.h"
#include "ToolsFunction.h"
#include "WindowLink.h"
#include "WorkQueue.h"
#include "afxcmn.h"
#include "afxwin.h"

inline constexpr UINT IDC_DOC_LIST = 20004;
inline constexpr int kDocRowPitch = 118;
inline constexpr int kDocRowWidth = 206;
inline constexpr int kDocRowHeight = 105;
inline constexpr UINT DOCLIST_PIC_UPLOAD_TIMER = 101;
inline constexpr UINT DOCLIST_DOC_UPLOAD_TIMER = 102;
inline constexpr UINT DOCLIST_DOC_DOWNLOAD_TIMER = 103;
inline constexpr UINT DOCLIST_DOC_TRANS_TIMER = 104;

// The name a chosen file is uploaded under: the name itself below 101 bytes,
// else its first 94 bytes (cut where a character starts) + "." + extension.
std::string DocUploadName(const std::string& name, const std::string& extension);
// Whether an extension (lower case) is one of the pictures the list shows
// as they are.
bool IsDocPictureType(const std::wstring& extension);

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

  // Uploads: the chosen file (checked by the left column) gets a row at
  // position 1 and goes to the service; the popup follows the transfer.
  void AddShareFileInList(const CString& path, const CString& name, const CString& extension);
  static void uploadProgress(float progress, char* requestId, int transferType);
  void SaveUploadDocInfo(const char* docid, const char* name, const char* uptime,
                         const char* extension);
  void UpdateUploadDocInfo(const char* docid);
  // The details reply (index 1), on a request thread: handed to this
  // window's thread with a copy of the reply.
  void CallBackGetShareFileDetailInfo(char* text, int code);
  // A pushed "finish" of a conversion (on the GUI thread).
  void TransformResult(const FlatMap& action);
  // After a gap in the pushes: the service is asked whether the document
  // converting here is done (its "finish" may have been pushed meanwhile).
  // The reply (details, index 2) comes on a request thread; a document with
  // its pages is taken as converted, one without them still converts.
  void AskConversionState();
  void CallBackConversionState(char* text, int code);
  void RestoreUpDownLoad(UINT timerId);

  // Sharing and deletion. The replies are bound to the requests they answer,
  // oldest first, never to whatever document is current when they come.
  void StartSharingDoc(const char* docid);
  void CallBackStartShareFile(char* text, int code);
  void SetSharingDocMarks(ShareDocInfo* doc, const char* text);
  void StartSharingDocByAss();
  void DeleteShareDoc(const char* docId, int flag);
  void DeleteClosedShareFile(int code = 0);

  // What the list holds now (for its owners and tests).
  const char* GetCurrentDocId() const { return m_pCurrentDocId; }
  int GetSelectedRow() const { return m_nSelItemIndex; }
  CDocListImageStatic* GetRow(int i) const { return m_rows[size_t(i)]; }
  CQNDocListProgressDlg* GetProgressDlg() const { return m_pProgressDlg; }
  CSkinScrollBar& VerticalBar() { return m_vertBar; }
  int GetVertOffset() const { return m_nVertOffset; }
  CWorkQueue& WorkQueue() { return m_workQueue; }
  // The row of the upload under way (null when none, or when it is gone).
  CDocListImageStatic* GetPendingRow() const { return m_pending.row; }
  // The temporary copy the upload under way sends, empty when it sends the
  // file itself.
  const std::string& GetPendingCopy() const { return m_pending.copy; }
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
  LRESULT OnWhiteboardCreated(WPARAM load, LPARAM reply);
  LRESULT OnGetDownloadProgress(WPARAM batch, LPARAM count);
  // wParam: the reply's code.
  LRESULT OnUploadDocFinish(WPARAM code, LPARAM reply);
  LRESULT OnUploadPictureFinish(WPARAM code, LPARAM reply);
  LRESULT OnUploadProgress(WPARAM, LPARAM percent);
  LRESULT OnGetDocDetailsFinish(WPARAM, LPARAM docid);
  LRESULT OnTransformDocSuccess(WPARAM docid, LPARAM);
  LRESULT OnTransformDocFail(WPARAM docid, LPARAM reason);
  LRESULT CallBackDeleteShareFile(WPARAM code, LPARAM);
  LRESULT CallBackCloseShareDoc(WPARAM, LPARAM docid);
  DECLARE_MESSAGE_MAP()

 private:
  void UpdateVertRange();
  void PlaceBars();
  void ScrollBy(int dx, int dy);
  void ScrollCode(bool vertical, UINT code);
  CRect RowRect(int i) const;
  void SetBusy(bool busy);
  // The end of the first load of the room's documents, once the room has a
  // whiteboard (`created`: the one made for it just now) or none could be made.
  void FinishFirstLoad(const std::string& created);
  // An upload the service did not take: it ends at once and says so.
  void FailPendingUpload(const char* handler, int code);
  bool AllPagesOnDisk(const char* docid);
  void HideProgressDlg();
  // Shows the popup in download mode over row `row` and downloads every page
  // of the current document.
  void DownloadRowPages(int row);
  // The page objects of a details reply, read on the request thread.
  // `named`: the reply is surely `asked`'s (a failed one names no document).
  void ApplyShareFileDetails(const std::string& asked, bool named, const FlatMapList& pages,
                             int code, const std::string& text);
  // Deletes a document on the service; its reply removes the record and row.
  void DeleteOnService(const std::string& docid);
  // A reply to an upload given up: its document deleted when it timed out.
  void TakeLateUploadReply(std::deque<bool>& late, const char* reply, const char* handler);
  // Ends the upload under way: its temporary copy goes, and with `dropRow`
  // its row.
  void EndPendingUpload(bool dropRow);
  void DropPendingCopy();
  void RemoveRow(size_t index);
  int FindRow(const char* docid) const;
  // The oldest id waiting in `queue` (that id itself when it waits there),
  // taken out; empty when none waits.
  static std::string TakeAsked(std::deque<std::string>& queue, const std::string& id = "");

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
  // Set as the window goes: the pages' transfers under way end.
  std::shared_ptr<std::atomic<bool>> m_closing = std::make_shared<std::atomic<bool>>(false);
  CQNDocListProgressDlg* m_pProgressDlg = nullptr;
  // Each page download is a batch; only the latest one's progress counts.
  std::shared_ptr<PageDownloadBatch> m_batch;
  std::string m_batchDocId;
  int m_nBatchCount = 0;

  // The upload under way: its row, what it sends, and its document id once
  // the service named it. One at a time (the left column's busy flag).
  struct PendingUpload {
    bool active = false;
    bool picture = false;
    bool replied = false;  // the upload reply came
    CDocListImageStatic* row = nullptr;
    std::string copy;  // temporary copy sent instead of the file
    std::string docid;
  };
  PendingUpload m_pending;
  // The document uploaded and waiting for its conversion (timer 104 runs).
  std::string m_converting;
  // Uploads given up whose replies are still to come, oldest first: true for
  // one given up by its time-out, whose document (the presenter was told the
  // upload failed) is deleted on the service when its reply names it; false
  // for one given up with its room.
  std::deque<bool> m_latePictureReplies;
  std::deque<bool> m_lateDocReplies;
  // Ids of the requests in flight, oldest first: details (index 1), share
  // starts, closes and deletes.
  std::deque<std::string> m_detailsAsked;
  std::deque<std::string> m_shareAsked;
  std::deque<std::string> m_closeAsked;
  std::deque<std::string> m_deleteAsked;
  // The whiteboard made for a room that had none: its details were asked
  // when it was made, and it is opened once they have come.
  std::string m_openOnDetails;
  // The whiteboard's creation runs on a worker; its reply comes back through
  // this link, for the room's load it was made in (the count of resets).
  std::shared_ptr<WindowLink> m_link;
  unsigned m_roomLoad = 0;
};
