#include "QNDocViewMgr.h"

#include <algorithm>
#include <atomic>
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
#include "winui/layer.h"

namespace {

constexpr char kTag[] = "CQNDocViewMgr";

std::mutex g_instanceLock;
CQNDocViewMgr* g_instance = nullptr;

std::mutex g_rolesLock;
std::function<bool(const std::string&)> g_assistantQuery;

// What one sender may bring in: a steady rate with room for a burst. A hand
// at the mouse stays far below it; what a flood sends beyond it is refused
// before anything is queued for the GUI thread, counted, and the refusal
// logged at the gate's rate with the count. Beside it the whole room has a
// budget of the same kind, kRoomSenders senders' worth: a flood spread over
// thousands of senders is held to it too.
class SenderBudget {
 public:
  static constexpr double kRoomSenders = 8;

  SenderBudget(double perSecond, double burst, const char* what, const char* unit)
      : m_perSecond(perSecond), m_burst(burst), m_what(what), m_unit(unit) {}

  // Takes `amount` of the sender's budget and of the room's; false (refused)
  // when either has not that much left.
  bool Take(const std::string& src, double amount) {
    const ULONGLONG now = ::GetTickCount64();
    size_t refused = 0;
    bool room = false;
    {
      std::lock_guard<std::mutex> lk(m_lock);
      auto refill = [now](Sender& s, double perSecond, double burst) {
        s.left = std::min(burst, s.left + double(now - s.at) * perSecond / 1000);
        s.at = now;
      };
      auto it = m_senders.find(src);
      if (it == m_senders.end()) {
        if (m_senders.size() >= kSendersKept) Evict(now);
        it = m_senders.emplace(src, Sender{m_burst, now, 0}).first;
      }
      Sender& sender = it->second;
      refill(sender, m_perSecond, m_burst);
      refill(m_room, m_perSecond * kRoomSenders, m_burst * kRoomSenders);
      if (sender.left >= amount && m_room.left >= amount) {
        sender.left -= amount;
        m_room.left -= amount;
        return true;
      }
      room = sender.left >= amount;
      refused = ++sender.refused;
      ++m_refused;
    }
    roomgate::Refuse(src, std::string(m_what) + " from " + LoggedSender(src) + " beyond " +
                              std::to_string(int(m_perSecond * (room ? kRoomSenders : 1))) +
                              m_unit + " a second" + (room ? " of the whole room" : "") +
                              " dropped (" + std::to_string(refused) + " in all)");
    return false;
  }

  size_t Refused() {
    std::lock_guard<std::mutex> lk(m_lock);
    return m_refused;
  }

  size_t SendersKept() {
    std::lock_guard<std::mutex> lk(m_lock);
    return m_senders.size();
  }

  void Forget() {
    std::lock_guard<std::mutex> lk(m_lock);
    m_senders.clear();
    m_room = Sender{m_burst * kRoomSenders, ::GetTickCount64(), 0};
  }

 private:
  static constexpr size_t kSendersKept = 1024;
  struct Sender {
    double left;
    ULONGLONG at;    // tick of the last refill
    size_t refused;  // refused of this sender since it was remembered
  };

  // Makes room for one more sender: those whose budget has filled again go;
  // when none has, the one heard from least recently.
  void Evict(ULONGLONG now) {
    auto oldest = m_senders.end();
    for (auto it = m_senders.begin(); it != m_senders.end();) {
      const double left = std::min(m_burst, it->second.left + double(now - it->second.at) *
                                                                  m_perSecond / 1000);
      if (left >= m_burst) {
        it = m_senders.erase(it);
        continue;
      }
      if (oldest == m_senders.end() || it->second.at < oldest->second.at) oldest = it;
      ++it;
    }
    if (m_senders.size() >= kSendersKept && oldest != m_senders.end()) m_senders.erase(oldest);
  }

  const double m_perSecond, m_burst;
  const char* const m_what;
  const char* const m_unit;
  std::mutex m_lock;
  std::map<std::string, Sender> m_senders;
  Sender m_room{m_burst * kRoomSenders, ::GetTickCount64(), 0};
  size_t m_refused = 0;
};

// Marks, in bytes: a few of the largest at once.
SenderBudget& MarkBudget() {
  static auto* budget = new SenderBudget(64 * 1024, 320 * 1024, "marks", " bytes");
  return *budget;
}
// Document actions: the assistant turns pages by hand; the service reports
// each conversion once.
SenderBudget& ActionBudget() {
  static auto* budget = new SenderBudget(10, 30, "document actions", "");
  return *budget;
}


// Document actions handed to the GUI thread and not yet run or dropped.
std::atomic<size_t> g_queuedActions{0};
std::atomic<size_t> g_queuedActionsPeak{0};
std::atomic<size_t> g_laneRefused{0};

// Whether room traffic may still be posted to the thread of `hwnd`.
bool RoomLaneOpen(HWND hwnd, const std::string& src, const char* what) {
  if (roomgate::RoomLaneOpen(hwnd, src, what)) return true;
  ++g_laneRefused;
  return false;
}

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

// Opening, turning and closing a share are the room's assistants' alone;
// "finish" is the service's report of a conversion, from its own sender
// alone. Any thread.
bool SenderMayAct(const std::string& action, const std::string& src) {
  const bool allowed = action == "finish" ? src == kSystemSenderId : IsRoomAssistant(src);
  if (!allowed)
    roomgate::Refuse(src, "RecvCustomDocMsg refused: " + action + " from " + LoggedSender(src));
  return allowed;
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
    roomgate::Refuse(src, "RecvCustomDocMsg refused: docid " +
                              roomgate::LoggedPayload(docid.c_str(), docid.size()) +
                              " is not listed, from " + LoggedSender(src));
    return false;
  }
  if (action == "change") {
    const int page = doctext::DecimalPrefix(doctext::Value(map, "page"));
    if (page < 1 || page > doc->pageCount) {
      roomgate::Refuse(src, "RecvCustomDocMsg refused: page " + std::to_string(page) + " of " +
                                LoggedSender(doc->docid) + ", from " + LoggedSender(src));
      return false;
    }
  }
  return SenderMayAct(action, src);
}

void RunDocAction(const FlatMap& map, const std::string& src) {
  const std::string action = doctext::Value(map, "action");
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

std::string LoggedSender(const std::string& value) {
  return roomgate::LoggedPayload(value.c_str(), std::min<size_t>(value.size(), 64));
}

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
  if (action.empty()) return;
  // A sender without the right to act, or past its budget, costs the GUI
  // thread nothing: it is refused here, on the long-push thread.
  const std::string word = doctext::Value(action, "action");
  if (word != "finish" && word != "open" && word != "close" && word != "change") return;
  if (!SenderMayAct(word, src) || !ActionBudget().Take(src, 1)) return;
  CQNWndMgr::ReaderScope scope;
  CQNDocListView* list = Panes()->GetDocListView();
  HWND hwnd = list ? list->GetSafeHwnd() : nullptr;
  if (!hwnd || !RoomLaneOpen(hwnd, src, "document action")) return;
  roomgate::LogTraffic(kTag, ("RecvCustomDocMsg action = " + word).c_str(), src, "");
  // The records and the document windows belong to the GUI thread: the
  // action runs there, on its own copy of the message. The token counts it
  // as queued until it has run or been dropped.
  const size_t queued = ++g_queuedActions;
  for (size_t peak = g_queuedActionsPeak; queued > peak;)
    if (g_queuedActionsPeak.compare_exchange_weak(peak, queued)) break;
  std::shared_ptr<void> token(nullptr, [](void*) { --g_queuedActions; });
  PostCall(hwnd, [map = std::move(action), src, token] { RunDocAction(map, src); });
}

bool CQNDocViewMgr::TakeMarkBudget(const std::string& src, size_t bytes) {
  return MarkBudget().Take(src, double(bytes));
}

void CQNDocViewMgr::ForgetMarkBudgets() {
  MarkBudget().Forget();
  ActionBudget().Forget();
}

CQNDocViewMgr::RoomTraffic CQNDocViewMgr::Traffic() {
  return RoomTraffic{ActionBudget().Refused(),   MarkBudget().Refused(),
                     g_laneRefused.load(),        g_queuedActions.load(),
                     g_queuedActionsPeak.load(),
                     MarkBudget().SendersKept() + ActionBudget().SendersKept()};
}

void CQNDocViewMgr::RecvCustomDrawMsg(const char* text, const std::string& src) {
  if (!text || !*text) return;
  if (!TakeMarkBudget(src, std::strlen(text))) return;
  roomgate::LogTraffic(kTag, "RecvCustomDrawMsg", src, text);
  CQNWndMgr::ReaderScope scope;
  CQNDocContentView* page = Panes()->GetDocContentView();
  HWND hwnd = page ? page->GetSafeHwnd() : nullptr;
  if (!hwnd || !RoomLaneOpen(hwnd, src, "mark")) return;
  auto copy = std::make_unique<ReceivedMark>(ReceivedMark{text, src});
  if (::PostMessageW(hwnd, WM_MARK_DRAW_RECEIVED, 0, LPARAM(copy.get()))) copy.release();
}

bool CQNDocViewMgr::IsKnownMarkPage(const FlatMap& mark) {
  const std::string docid = doctext::Value(mark, "wbid");
  ShareDocInfo* doc = CQNShareDocMgr::GetInstance()->FindDoc(docid.c_str());
  const int page = doctext::DecimalPrefix(doctext::Value(mark, "pagenum"));
  return doc && page >= 1 && page <= doc->pageCount;
}
