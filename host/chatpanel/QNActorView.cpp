#include "QNActorView.h"

#include <json/json.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "ActorRoles.h"
#include "MainFrame.h"
#include "Ostrel.h"
#include "PathFunctions.h"
#include "QNChatView.h"
#include "QNStatusBarView.h"
#include "QNWndMgr.h"
#include "TipInfoDlg.h"
#include "ToolsFunction.h"
#include "UiFont.h"
#include "WndMessages.h"
#include "winbase/codepage.h"

namespace {

constexpr char kTag[] = "CQNActorView";
constexpr COLORREF kBack = RGB(0x26, 0x2B, 0x30);
constexpr COLORREF kSeparator = RGB(0x37, 0x37, 0x37);
constexpr wchar_t kRowImage[] = L"ListCtrl\\listitem_even.png";
constexpr wchar_t kMuteText[] = L"禁止发言";
constexpr wchar_t kUnmuteText[] = L"取消禁言";
constexpr wchar_t kKickText[] = L"踢出";
constexpr int kNameWidth = 168, kMuteWidth = 68, kKickWidth = 36;

std::wstring Wide(const std::string& text) { return winbase::Utf8ToWide(text); }

const std::string& Value(const FlatMap& map, const char* name) {
  static const std::string kEmpty;
  auto it = map.find(name);
  return it == map.end() ? kEmpty : it->second;
}

// A name as a prompt shows it: 8 characters or more are cut to 7 and "...".
std::wstring ShownName(const std::wstring& name) {
  return name.size() >= 8 ? name.substr(0, 7) + L"..." : name;
}

// Whether the reply is a JSON object (one that gave no members included).
bool IsJsonObject(const char* text, const FlatMap& parsed) {
  if (!parsed.empty()) return true;
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value root;
  return reader->parse(text, text + std::strlen(text), &root, nullptr) && root.isObject();
}

}  // namespace

BEGIN_MESSAGE_MAP(CQNActorView, CWnd)
ON_WM_CREATE()
ON_WM_SIZE()
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_CTLCOLOR()
ON_WM_TIMER()
ON_WM_DESTROY()
ON_MESSAGE(WM_ACTORS_LIST_RESULT, OnActorsListResult)
END_MESSAGE_MAP()

CQNActorView::CQNActorView() : m_hIcon(nullptr) {
  CreateUiFont(m_font, 18);
  m_brushBack.CreateSolidBrush(kBack);
}

CQNActorView::~CQNActorView() {
  if (m_hWnd) DestroyWindow();
  if (m_hIcon) ::DeleteObject(m_hIcon);
}

BOOL CQNActorView::CreatePane(CWnd* parent, UINT id, const RECT& rect, DWORD style) {
  return CreateEx(0, AfxRegisterWndClass(0, ::LoadCursorW(nullptr, IDC_ARROW)), L"", style, rect,
                  parent, id);
}

int CQNActorView::OnCreate(LPCREATESTRUCT cs) {
  if (CWnd::OnCreate(cs) == -1) return -1;
  CQNWndMgr::GetInstance()->SetActorView(this);
  SetWindowLongW(m_hWnd, GWL_EXSTYLE, 0);
  if (!m_staticIcon.m_hWnd) {
    m_staticIcon.Create(L"", WS_CHILD | WS_VISIBLE | SS_BITMAP, CRect(), this, IDC_ACTOR_ICON);
    m_hIcon = ::LoadBitmapW(AfxGetResourceHandle(), MAKEINTRESOURCEW(IDB_ACTOR_ONLINE));
    if (m_hIcon) m_staticIcon.SetBitmap(m_hIcon);
  }
  if (!m_staticCount.m_hWnd) {
    m_staticCount.Create(L"", WS_CHILD | WS_VISIBLE | SS_LEFT | SS_CENTERIMAGE, CRect(), this,
                         IDC_ACTOR_COUNT);
    m_staticCount.SetFont(m_font);
    SetOnlineCount(0);
  }
  if (!m_listCtrl.m_hWnd) {
    m_listCtrl.Create(WS_CHILD | WS_VISIBLE, CRect(), this, IDC_ACTOR_LIST);
    SetUpList();
  }
  StartActorsListRefresh();
  return 0;
}

void CQNActorView::SetUpList() {
  m_listCtrl.SetHoverItemImage(kRowImage);
  m_listCtrl.SetSelectedItemImage(kRowImage);
  m_listCtrl.ShowHeader(FALSE);
  // The three columns fill the width the list keeps beside its scroll bar
  // (272 pixels in a 300-pixel panel; the names take what the list's size
  // leaves, see OnSize). The action cells are drawn from their left edge in
  // the list's font: they take a few pixels from the names so that "禁止发言"
  // (or "取消禁言") and "踢出" keep a gap between them and 踢出 clears the edge.
  m_listCtrl.InsertColumn(L"成员", nullptr, DT_LEFT, kNameWidth);
  m_listCtrl.InsertColumn(kMuteText, nullptr, DT_CENTER, kMuteWidth);
  m_listCtrl.InsertColumn(kKickText, nullptr, DT_CENTER, kKickWidth);
  m_listCtrl.SetItemHeight(28);
  m_listCtrl.SetImageSize(30, 15);
  m_listCtrl.SetActorHandler([this](const char* uid, int column) { OprateActor(uid, column); });
}

// The service's threads look the view up in its slot: it leaves the slot
// first, and replies still queued for it are freed with it.
void CQNActorView::OnDestroy() {
  CQNWndMgr::Withdraw(this);
  KillTimer(kRefreshTimer);
  MSG msg;
  while (::PeekMessageW(&msg, m_hWnd, WM_ACTORS_LIST_RESULT, WM_ACTORS_LIST_RESULT, PM_REMOVE))
    delete[] reinterpret_cast<char*>(msg.wParam);
  CWnd::OnDestroy();
}

void CQNActorView::OnSize(UINT type, int cx, int cy) {
  CWnd::OnSize(type, cx, cy);
  CRect c;
  GetClientRect(&c);
  if (m_staticIcon.m_hWnd)
    m_staticIcon.MoveWindow(CRect(c.left + 16, c.top + 20, c.left + 26, c.top + 30));
  if (m_staticCount.m_hWnd)
    m_staticCount.MoveWindow(CRect(c.left + 33, c.top + 16, c.left + 163, c.top + 31));
  if (!m_listCtrl.m_hWnd) return;
  const CRect list(c.left + 14, c.top + 48, c.right, c.bottom);
  m_listCtrl.MoveWindow(list);
  // A full room scrolls down, never sideways: the panel's borders leave the
  // list a little narrower than the columns were made for.
  const int room = list.Width() - m_listCtrl.GetScrollBarThickness() - kMuteWidth - kKickWidth;
  m_listCtrl.SetColumnWidth(0, std::clamp(room, 0, kNameWidth));
}

void CQNActorView::OnPaint() {
  CPaintDC dc(this);
  CRect c;
  GetClientRect(&c);
  dc.FillSolidRect(&c, kBack);
  dc.FillSolidRect(CRect(16, c.top + 46, c.right - 19, c.top + 48), kSeparator);
}

HBRUSH CQNActorView::OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor) {
  HBRUSH brush = CWnd::OnCtlColor(dc, wnd, ctlColor);
  if (!wnd || wnd->m_hWnd != m_staticCount.m_hWnd) return brush;
  dc->SetTextColor(RGB(255, 255, 255));
  dc->SetBkColor(kBack);
  return static_cast<HBRUSH>(m_brushBack.GetSafeHandle());
}

void CQNActorView::OnTimer(UINT_PTR id) {
  if (id != kRefreshTimer) return CWnd::OnTimer(id);
  COstrel::getActorsList(0);
}

void CQNActorView::StartActorsListRefresh() {
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "StartActorsListRefresh");
  COstrel::getActorsList(0);
  if (m_hWnd) SetTimer(kRefreshTimer, kRefreshMs, nullptr);
}

void CQNActorView::StopActorsListRefresh() {
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "StopActorsListRefresh");
  if (m_hWnd) KillTimer(kRefreshTimer);
  // The room's roles go with its list: none of them counts in the next room
  // before its own list names them.
  SetActorRoles({});
  m_listCtrl.DeleteAllItems();
  if (m_listCtrl.m_hWnd) m_listCtrl.Invalidate();
  SetOnlineCount(0);
}

LRESULT CQNActorView::OnActorsListResult(WPARAM text, LPARAM) {
  CallBackGetActorsList(reinterpret_cast<char*>(text));
  return 0;
}

void CQNActorView::CallBackGetActorsList(char* text) {
  if (!text) {
    ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag,
                   "CallBackGetActorsList, getActorsList actorsList = NULL");
    return;
  }
  std::unique_ptr<char[]> reply(text);
  if (!*text) {
    ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag,
                   "CallBackGetActorsList, getActorsList actorsList.len <= 0");
    return;
  }
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "CallBackGetActorsList");
  FlatMap map;
  ParseJsonToMap(text, &map);
  // A reply that is no object says nothing about the room: the list and
  // the count stay as they are.
  if (!IsJsonObject(text, map)) {
    ZephalDebugLog(ZEPHAL_LOG_WARNING, kTag,
                   "CallBackGetActorsList, the reply is not a JSON object (%zu bytes)",
                   std::strlen(text));
    return;
  }
  reply.reset();

  // The members are read whole: a room of a thousand viewers is a reply of
  // some hundred kilobytes.
  SetOnlineCount(std::atoi(Value(map, "memnum").c_str()));
  FlatMapList members, assistants;
  ParseJsonArrayToMaps(Value(map, "members").c_str(), &members);
  ParseJsonArrayToMaps(Value(map, "ass").c_str(), &assistants);
  m_listCtrl.DeleteAllItems();

  const char* self = COstrel::getUid();
  const std::string own = self ? self : "";
  const std::wstring dir = GetExeDirectory();
  const std::wstring presenterIcon = dir + L"res\\png\\actor_jiaoshi.png";
  const std::wstring assistantIcon = dir + L"res\\png\\actor_zhuli.png";
  std::unordered_map<std::string, int> roles;

  for (const FlatMap& m : members) {
    if (own.empty() || Value(m, "uid") != own) continue;
    const std::wstring name = Wide(Value(m, "name"));
    m_listCtrl.AddItem(name.c_str(), L"", L"", presenterIcon.c_str(), FALSE, DT_LEFT, nullptr);
    Register(name, Wide(own));
    roles[own] = kActorRolePresenter;
    break;
  }
  for (const FlatMap& a : assistants) {
    const std::wstring name = Wide(Value(a, "name"));
    const std::string& uid = Value(a, "uid");
    m_listCtrl.AddItem(name.c_str(), L"", L"", assistantIcon.c_str(), FALSE, DT_LEFT, nullptr);
    Register(name, Wide(uid));
    roles.emplace(uid, kActorRoleAssistant);
  }
  for (const FlatMap& m : members) {
    const std::string& uid = Value(m, "uid");
    if (Value(m, "isvirt") == "1" || uid == own || m_kicked.count(uid)) continue;
    const std::wstring name = Wide(Value(m, "name"));
    const std::wstring wuid = Wide(uid);
    Register(name, wuid);
    m_listCtrl.AddItem(name.c_str(), IsActorMuted(wuid) ? kUnmuteText : kMuteText, kKickText,
                       nullptr, FALSE, DT_LEFT, uid.c_str());
    roles.emplace(uid, kActorRoleViewer);
  }
  SetActorRoles(std::move(roles));
  // Lines shown before the list was known (the history first of all) get
  // the badge it gives, or lose one it no longer gives.
  if (CQNChatView* chat = CQNWndMgr::GetInstance()->GetChatView())
    chat->GetRichEidtMgr()->RefreshLineRoles();
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "CallBackGetActorsList rows = %d",
                 m_listCtrl.GetItemCount());
}

void CQNActorView::Register(const std::wstring& name, const std::wstring& uid) {
  if (m_index.count(uid)) return;
  m_index.emplace(uid, m_actors.size());
  m_actors.push_back(Actor{name, uid, false});
}

const CQNActorView::Actor* CQNActorView::Find(const std::wstring& uid) const {
  auto it = m_index.find(uid);
  return it == m_index.end() ? nullptr : &m_actors[it->second];
}

bool CQNActorView::IsActorMuted(const std::wstring& uid) const {
  const Actor* a = Find(uid);
  return a && a->muted;
}

bool CQNActorView::OprateActor(const char* uid, int column) {
  const std::string id = uid ? uid : "";
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "OprateActor uid = %s, col = %d",
                 LoggableText(id.c_str()).c_str(), column);
  CMainFrame* frame = CQNWndMgr::GetInstance()->GetMainFrame();
  if (!frame) return false;
  const std::wstring wuid = Wide(id);
  const Actor* actor = Find(wuid);
  const std::wstring name = ShownName(actor ? actor->name : std::wstring());
  const bool muted = actor && actor->muted;
  CString text;
  int action;
  if (column == 1) {
    text.Format(muted ? L"您确定要将用户%ls取消禁言吗？" : L"您确定要将用户%ls禁言吗？",
                name.c_str());
    action = muted ? 4 : 2;
  } else if (column == 2) {
    text.Format(L"您确定要将用户%ls踢出直播间吗？", name.c_str());
    action = 3;
  } else {
    return false;
  }
  CTipInfoDlg box(frame);
  box.InitDlgInfo(text, L"提示", 0);
  if (box.DoModal() != IDOK) return false;
  OprationActorByUserID(wuid, action, true);
  return true;
}

void CQNActorView::UpdateActorMuteState(const std::wstring& uid, bool muted) {
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "UpdateActorMuteState uid = %s, muted = %d",
                 winbase::WideToUtf8(uid).c_str(), int(muted));
  auto it = m_index.find(uid);
  if (it != m_index.end()) m_actors[it->second].muted = muted;
  if (m_listCtrl.m_hWnd) m_listCtrl.SetItemMuteText(CString(uid.c_str()), muted);
}

void CQNActorView::RemoveKickedActor(const std::wstring& uid) {
  const bool removed = m_listCtrl.DeleteActorItem(CString(uid.c_str()));
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "RemoveKickedActor uid = %s, removed = %d",
                 winbase::WideToUtf8(uid).c_str(), int(removed));
  if (removed) m_kicked.insert(winbase::WideToUtf8(uid));
}

void CQNActorView::AllowKickedActor(const std::wstring& uid) {
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "AllowKickedActor uid = %s",
                 winbase::WideToUtf8(uid).c_str());
  m_kicked.erase(winbase::WideToUtf8(uid));
}

void CQNActorView::SetOnlineCount(int count) {
  CString text;
  text.Format(L"在线人数: %d人", count);
  if (m_staticCount.m_hWnd) m_staticCount.SetWindowText(text);
  if (CQNStatusBarView* status = CQNWndMgr::GetInstance()->GetStatusBarView())
    status->UpdateOnlineCount(count);
}

CString CQNActorView::GetCountText() const {
  CString text;
  if (m_staticCount.m_hWnd) m_staticCount.GetWindowText(text);
  return text;
}
