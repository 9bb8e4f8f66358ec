#pragma once
// The one place through which the document windows are told what to show,
// the receiver of the pushed document actions and marks, and the sending of
// the presenter's own marks.
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "MarkItem.h"
#include "ToolsFunction.h"
#include "afxwin.h"

// Operations of a mark send.
enum MarkOperation { kMarkAdd = 0, kMarkDelete = 1, kMarkClearPage = 2 };

// Sends one mark operation for a page of a document (nothing waits for it).
void SendMarkDrawInfo(const char* docid, int page, const MarkItem* mark, int iop);

// A received mark as the page view is posted it (WM_MARK_DRAW_RECEIVED).
struct ReceivedMark {
  std::string text;    // the pushed mark message
  std::string sender;  // the user id that sent it
};

// The document id copies that travel with WM_DOC_SHOW_CONTENT,
// WM_DOC_SHOW_THUMBNAIL, WM_DOC_MARK_SHOW_DOC, WM_DOC_DELETE_CONTENT,
// WM_DOC_DELETE_THUMBNAIL and WM_DOC_SHARE_CLOSED (lParam): the poster makes
// the copy, the handler takes it and so frees it; a failed post frees it at
// once, and a window that goes with such messages still queued drops them.
namespace doccopy {
BOOL PostDocId(CWnd* to, UINT message, const char* docid);
std::unique_ptr<std::string> TakeDocId(LPARAM lp);
std::unique_ptr<ReceivedMark> TakeReceivedMark(LPARAM lp);
// Frees the payloads of every such message still queued for the window.
void DropQueuedDocMessages(HWND hwnd);
}  // namespace doccopy

// A member's id (or another short value of its push) as a log line shows
// it: cut to 64 bytes, control characters shown.
std::string LoggedSender(const std::string& value);

// Who the room's assistants are. The participant list sets the query once it
// knows them (it must be callable from any thread); until then nobody is.
void SetRoomAssistantQuery(std::function<bool(const std::string& uid)> query);
bool IsRoomAssistant(const std::string& uid);

class CQNDocViewMgr {
 public:
  static CQNDocViewMgr* GetInstance();
  static void ReleaseInstance();

  // Show messages as the flags select: the page view for each set flag, the
  // thumbnails for toAll and toContentAndThumbs, the mark toolbar for toAll
  // and toContentAndMark. Each message carries its own copy of the id.
  void PostShowDocContent(const char* docid, bool toAll, bool toContentAndMark,
                          bool toContentAndThumbs);
  void PostDeleteDocContent(const char* docid);
  void SetZoomScale(double zoom);

  // Pushed document action (kind 2) and mark (kind 3), on the long-push
  // thread; `src` is the sender's user id.
  void RecvCustomDocMsg(std::map<std::string, std::string> action, const std::string& src);
  void RecvCustomDrawMsg(const char* text, const std::string& src);

  // Whether a received mark's "wbid" and "pagenum" name a listed document and
  // one of its pages (on the GUI thread, where the records live).
  static bool IsKnownMarkPage(const FlatMap& mark);

  // Whether `bytes` more of marks from `src` fit its budget, taken if so
  // (any thread). Beyond it they are dropped, counted and logged at the
  // gate's rate. Document actions have a budget of their own, by count.
  static bool TakeMarkBudget(const std::string& src, size_t bytes);
  // Every sender's budgets full again (a new room; tests).
  static void ForgetMarkBudgets();

  // What the room's pushes cost so far: refused beyond the senders' budgets
  // (each sender's or the whole room's) or the room's share of the GUI
  // thread's queue, the document actions waiting for the GUI thread (now,
  // and at most), and the senders the budgets remember now.
  struct RoomTraffic {
    size_t actionsRefused, marksRefused, laneRefused, actionsQueued, actionsQueuedPeak,
        sendersKept;
  };
  static RoomTraffic Traffic();

  static void SendPathMark(const char* docid, int page, const MarkItem* mark);
  static void SendRectMark(const char* docid, int page, const MarkItem* mark);
  static void SendCircleMark(const char* docid, int page, const MarkItem* mark);
  static void SendLineMark(const char* docid, int page, const MarkItem* mark);
  static void SendTextMark(const char* docid, int page, const MarkItem* mark);
  static std::wstring BuildPathData(const std::vector<MarkPoint>& points);

 private:
  CQNDocViewMgr() = default;
};
