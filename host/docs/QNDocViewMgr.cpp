#include "QNDocViewMgr.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <mutex>
#include <utility>

#include "ActorRoles.h"
#include "DocMessages.h"
#include "DocText.h"
#include "Ostrel.h"
#include "PostCall.h"
#include "QNDocContentView.h"
#include "QNDocListView.h"
#include "QNDocPanes.h"
#include "QNShareDocMgr.h"
#include "QNWndMgr.h"
#include "RoomGate.h"
#include "winbase/clock.h"

namespace {

constexpr char kTag[] = "CQNDocViewMgr";

std::mutex g_instanceLock;
CQNDocViewMgr* g_instance = nullptr;

std::mutex g_rolesLock;
std::function<bool(const std::string&)> g_assistantQuery;

// What each sender's marks may bring in: a steady rate with room for a burst
// (a few of the largest marks at once). A hand at the mouse stays far below
// it; what a flood sends beyond it is dropped before it reaches the window.
constexpr double kMarkBytesPerSecond = 64 * 1024;
constexpr double kMarkBurstBytes = 320 * 1024;
// Senders remembered at most; those whose budget has filled again go first.
constexpr size_t kMarkSendersKept = 1024;

struct MarkBudget {
  double bytes = kMarkBurstBytes;
  ULONGLONG at = 0;       // tick of the last refill
  bool dropping = false;  // its drops are logged once, until one passes again
};
std::mutex g_budgetLock;
std::map<std::string, MarkBudget> g_budgets;

CQNWndMgr* Panes() { return CQNWndMgr::GetInstance(); }

// markDraw takes writable texts; it copies them before it returns.
void MarkDraw(const char* docid, int page, std::string skid, std::string skdata,
              std::string sktype) {
  std::string id = docid ? docid : "";
  COstrel::markDraw(id.data(), page, skid.data(), skdata.data(), sktype.data());
}

void SendMarkJson(const char* docid, int page, const MarkItem* mark) {
  if (!mark) return;
  std::string json = BuildMarkJson(*mark);
  // A mark without the points its kind needs has nothing to send.
  if (json.empty()) return;
  MarkDraw(docid, page, mark->markId, std::move(json), "1");
}

bool IsDocIdMessage(UINT message) {
  switch (message) {
    case WM_DOC_SHOW_CONTENT:
    case WM_DOC_SHOW_THUMBNAIL:
    case WM_DOC_MARK_SHOW_DOC:
    case WM_DOC_DELETE_CONTENT:
    case WM_DOC_DELETE_THUMBNAIL:
    case WM_DOC_SHARE_CLOSED:
      return true;
    default:
      return false;
  }
}

// Whether a pushed action may change anything: it names a listed document
// (and for "change" one of its pages), and opening, turning and closing a
// share are the room's assistants' alone (a viewer must not switch what the
// presenter shows); "finish" is the service's report of a conversion, taken
// from the service's own sender alone (the document list then takes it only
// for the document it waits on). Runs on the GUI thread, where the records
// live.
bool ActionAllowed(const std::string& action, const FlatMap& map, const std::string& src) {
  const std::string docid = doctext::Value(map, "docid");
  ShareDocInfo* doc = CQNShareDocMgr::GetInstance()->FindDoc(docid.c_str());
  if (!doc) {
    ZephalDebugLog(ZEPHAL_LOG_WARNING, kTag, "RecvCustomDocMsg refused: docid %s is not listed",
                   LoggableText(docid.c_str()).c_str());
    return false;
  }
  if (action == "change") {
    const int page = doctext::DecimalPrefix(doctext::Value(map, "page"));
    if (page < 1 || page > doc->pageCount) {
      ZephalDebugLog(ZEPHAL_LOG_WARNING, kTag, "RecvCustomDocMsg refused: page %d of %s", page,
                     doc->docid);
      return false;
    }
  }
  const bool allowed = action == "finish" ? src == kSystemSenderId : IsRoomAssistant(src);
  if (!allowed) {
    roomgate::Refuse(src,
                     "RecvCustomDocMsg refused: " + action + " from " + LoggableText(src.c_str()));
    return false;
  }
  return true;
}

void RunDocAction(const FlatMap& map, const std::string& src) {
  const std::string action = doctext::Value(map, "action");
  if (action != "finish" && action != "open" && action != "close" && action != "change") return;
  if (!ActionAllowed(action, map, src)) return;
  CQNDocListView* list = Panes()->GetDocListView();
  if (!list) return;
  const std::string docid = doctext::Value(map, "docid");
  if (action == "finish") {
    list->TransformResult(map);
  } else if (action == "open") {
    list->SetCurrentDocId(docid.c_str());
    list->StartSharingDocByAss();
  } else if (action == "close") {
    list->SetCurrentDocId(docid.c_str());
    doccopy::PostDocId(list, WM_DOC_SHARE_CLOSED, docid.c_str());
  } else {
    list->SelectDoc(docid.c_str());
    if (CQNDocMarkView* marks = Panes()->GetDocMarkView()) marks->TurnShareFile(map);
  }
}

}  // namespace

// ---- mark sending ----

void SendMarkDrawInfo(const char* docid, int page, const MarkItem* mark, int iop) {
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "SendMarkDrawInfo docid = %s, page = %d, iop = %d",
                 docid ? docid : "", page, iop);
  if (iop == kMarkDelete && mark) {
    MarkDraw(docid, page, mark->markId, "", "3");
  } else if (iop == kMarkClearPage) {
    MarkDraw(docid, page, "0", "", "0");
  } else if (iop == kMarkAdd && mark) {
    switch (mark->kind) {
      case kMarkPath:
        CQNDocViewMgr::SendPathMark(docid, page, mark);
        break;
      case kMarkRect:
        CQNDocViewMgr::SendRectMark(docid, page, mark);
        break;
      case kMarkCircle:
        CQNDocViewMgr::SendCircleMark(docid, page, mark);
        break;
      case kMarkLine:
        CQNDocViewMgr::SendLineMark(docid, page, mark);
        break;
      case kMarkText:
        CQNDocViewMgr::SendTextMark(docid, page, mark);
        break;
      default:
        break;
    }
  }
}

void CQNDocViewMgr::SendPathMark(const char* docid, int page, const MarkItem* mark) {
  SendMarkJson(docid, page, mark);
}
void CQNDocViewMgr::SendRectMark(const char* docid, int page, const MarkItem* mark) {
  SendMarkJson(docid, page, mark);
}
void CQNDocViewMgr::SendCircleMark(const char* docid, int page, const MarkItem* mark) {
  SendMarkJson(docid, page, mark);
}
void CQNDocViewMgr::SendLineMark(const char* docid, int page, const MarkItem* mark) {
  SendMarkJson(docid, page, mark);
}
void CQNDocViewMgr::SendTextMark(const char* docid, int page, const MarkItem* mark) {
  SendMarkJson(docid, page, mark);
}

std::wstring CQNDocViewMgr::BuildPathData(const std::vector<MarkPoint>& points) {
  return BuildMarkPathText(points);
}

// ---- copies carried by the messages ----

namespace doccopy {

BOOL PostDocId(CWnd* to, UINT message, const char* docid) {
  HWND hwnd = to ? to->GetSafeHwnd() : nullptr;
  if (!hwnd) return FALSE;
  auto copy = std::make_unique<std::string>(docid ? docid : "");
  if (!::PostMessageW(hwnd, message, 0, LPARAM(copy.get()))) return FALSE;
  copy.release();
  return TRUE;
}

std::unique_ptr<std::string> TakeDocId(LPARAM lp) {
  return std::unique_ptr<std::string>(reinterpret_cast<std::string*>(lp));
}

std::unique_ptr<ReceivedMark> TakeReceivedMark(LPARAM lp) {
  return std::unique_ptr<ReceivedMark>(reinterpret_cast<ReceivedMark*>(lp));
}

void DropQueuedDocMessages(HWND hwnd) {
  if (!hwnd) return;
  MSG msg;
  for (UINT message : wndmsg::kDocs) {
    if (!IsDocIdMessage(message) && message != WM_MARK_DRAW_RECEIVED) continue;
    while (::PeekMessageW(&msg, hwnd, message, message, PM_REMOVE)) {
      if (message == WM_MARK_DRAW_RECEIVED)
        TakeReceivedMark(msg.lParam);
      else
        TakeDocId(msg.lParam);
    }
  }
}

}  // namespace doccopy

// ---- the room's assistants ----

void SetRoomAssistantQuery(std::function<bool(const std::string& uid)> query) {
  std::lock_guard<std::mutex> lk(g_rolesLock);
  g_assistantQuery = std::move(query);
}

bool IsRoomAssistant(const std::string& uid) {
  std::function<bool(const std::string&)> query;
  {
    std::lock_guard<std::mutex> lk(g_rolesLock);
    query = g_assistantQuery;
  }
  return !uid.empty() && query && query(uid);
}

// ---- the manager ----

CQNDocViewMgr* CQNDocViewMgr::GetInstance() {
  std::lock_guard<std::mutex> lk(g_instanceLock);
  if (!g_instance) g_instance = new CQNDocViewMgr;
  return g_instance;
}

void CQNDocViewMgr::ReleaseInstance() {
  std::lock_guard<std::mutex> lk(g_instanceLock);
  delete g_instance;
  g_instance = nullptr;
  ForgetMarkBudgets();
}

void CQNDocViewMgr::PostShowDocContent(const char* docid, bool toAll, bool toContentAndMark,
                                       bool toContentAndThumbs) {
  CQNWndMgr::ReaderScope scope;
  CQNDocContentView* page = Panes()->GetDocContentView();
  CQNDocThumbListView* thumbs = Panes()->GetDocThumbListView();
  CQNDocMarkView* marks = Panes()->GetDocMarkView();
  const bool flags[] = {toAll, toContentAndMark, toContentAndThumbs};
  const bool toThumbs[] = {true, false, true};
  const bool toMarks[] = {true, true, false};
  for (int row = 0; row < 3; ++row) {
    if (!flags[row]) continue;
    doccopy::PostDocId(page, WM_DOC_SHOW_CONTENT, docid);
    if (toThumbs[row]) doccopy::PostDocId(thumbs, WM_DOC_SHOW_THUMBNAIL, docid);
    if (toMarks[row]) doccopy::PostDocId(marks, WM_DOC_MARK_SHOW_DOC, docid);
  }
}

void CQNDocViewMgr::PostDeleteDocContent(const char* docid) {
  CQNWndMgr::ReaderScope scope;
  doccopy::PostDocId(Panes()->GetDocContentView(), WM_DOC_DELETE_CONTENT, docid);
  doccopy::PostDocId(Panes()->GetDocThumbListView(), WM_DOC_DELETE_THUMBNAIL, docid);
}

void CQNDocViewMgr::SetZoomScale(double zoom) {
  if (CQNDocContentView* page = Panes()->GetDocContentView()) page->ShowZoomScaleDoc(zoom);
}

void CQNDocViewMgr::RecvCustomDocMsg(std::map<std::string, std::string> action,
                                     const std::string& src) {
  CQNWndMgr::ReaderScope scope;
  CQNDocListView* list = Panes()->GetDocListView();
  if (action.empty() || !list) return;
  // Short: the gate lets only one of the four words through.
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "RecvCustomDocMsg action = %s",
                 LoggableText(doctext::Value(action, "action").c_str()).c_str());
  // The records and the document windows belong to the GUI thread: the
  // action runs there, on its own copy of the message.
  PostCall(list->GetSafeHwnd(), [map = std::move(action), src] { RunDocAction(map, src); });
}

bool CQNDocViewMgr::TakeMarkBudget(const std::string& src, size_t bytes) {
  const ULONGLONG now = ::GetTickCount64();
  std::lock_guard<std::mutex> lk(g_budgetLock);
  auto refill = [now](MarkBudget& b) {
    b.bytes = std::min(kMarkBurstBytes, b.bytes + double(now - b.at) * kMarkBytesPerSecond / 1000);
    b.at = now;
  };
  if (g_budgets.size() >= kMarkSendersKept && !g_budgets.count(src))
    for (auto it = g_budgets.begin(); it != g_budgets.end();) {
      refill(it->second);
      it = it->second.bytes >= kMarkBurstBytes ? g_budgets.erase(it) : std::next(it);
    }
  auto [it, added] = g_budgets.try_emplace(src);
  MarkBudget& budget = it->second;
  if (added) budget.at = now;
  refill(budget);
  if (budget.bytes >= double(bytes)) {
    budget.bytes -= double(bytes);
    budget.dropping = false;
    return true;
  }
  if (!budget.dropping)
    roomgate::Refuse(src, "marks from " + LoggableText(src.c_str()) + " beyond " +
                              std::to_string(int(kMarkBytesPerSecond)) + " bytes a second dropped");
  budget.dropping = true;
  return false;
}

void CQNDocViewMgr::ForgetMarkBudgets() {
  std::lock_guard<std::mutex> lk(g_budgetLock);
  g_budgets.clear();
}

void CQNDocViewMgr::RecvCustomDrawMsg(const char* text, const std::string& src) {
  if (!text || !*text) return;
  if (!TakeMarkBudget(src, std::strlen(text))) return;
  roomgate::LogTraffic(kTag, "RecvCustomDrawMsg", src, text);
  CQNWndMgr::ReaderScope scope;
  CQNDocContentView* page = Panes()->GetDocContentView();
  HWND hwnd = page ? page->GetSafeHwnd() : nullptr;
  if (!hwnd) return;
  auto copy = std::make_unique<ReceivedMark>(ReceivedMark{text, src});
  if (::PostMessageW(hwnd, WM_MARK_DRAW_RECEIVED, 0, LPARAM(copy.get()))) copy.release();
}

bool CQNDocViewMgr::IsKnownMarkPage(const FlatMap& mark) {
  const std::string docid = doctext::Value(mark, "wbid");
  ShareDocInfo* doc = CQNShareDocMgr::GetInstance()->FindDoc(docid.c_str());
  const int page = doctext::DecimalPrefix(doctext::Value(mark, "pagenum"));
  return doc && page >= 1 && page <= doc->pageCount;
}
