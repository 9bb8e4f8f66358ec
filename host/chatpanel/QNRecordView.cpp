/*
 * Shows a list of past broadcasts and opens one in the browser when its button is pressed.
 * CQNRecordView receives the service's reply as a window message, turns it into records and has
 * CQNRecordEdit insert a block of markup for each. That markup carries the room id and the action,
 * which come back in the click event and lead to OpenRecording. A download address is built on the
 * spot, whereas a watch address is fetched by a worker that posts its answer to the edit's window.
 * Text passed by message is heap memory the receiver must free, so both windows empty their queues
 * when destroyed.
 */
#include "QNRecordView.h"

#include <cstring>
#include <cwchar>
#include <cwctype>
#include <fstream>
#include <iterator>
#include <memory>

#include "BFIniFileReader.h"
#include "DuiApp.h"
#include "Ostrel.h"
#include "PathFunctions.h"
#include "QNWndMgr.h"
#include "ToolsFunction.h"
#include "UiFont.h"
#include "WndMessages.h"
#include "richedit/RichEditEvents.h"
#include "richedit/RichEditObj.h"
#include "richedit/RichFormatConv.h"
#include "richedit/SImRichEdit.h"
#include "winbase/shellapi.h"
#include "winbase/codepage.h"

namespace {

constexpr char kViewTag[] = "CQNRecordView";
constexpr char kEditTag[] = "CQNRecordEdit";
constexpr COLORREF kViewBack = RGB(38, 43, 48);
constexpr COLORREF kTitleBack = RGB(52, 56, 62);  // #34383e
constexpr COLORREF kCaptionText = RGB(0xCC, 0xCC, 0xCC);
constexpr wchar_t kDefaultStorageUrl[] = L"https://record.velmoria.example/";
constexpr size_t kMaxTimeChars = 1023;
constexpr size_t kMaxWatchUrlBytes = 10239;

// The button skins, drawn by the build into the program folder.
struct RecordSkin {
  const wchar_t* name;
  const wchar_t* file;
};
constexpr RecordSkin kRecordSkins[] = {
    {L"skin_record_down", L"res/png/record_down.png"},
    {L"skin_record_start", L"res/png/record_start.png"},
};

std::wstring Wide(const std::string& text) { return winbase::Utf8ToWide(text); }
std::string Narrow(const std::wstring& text) { return winbase::WideToUtf8(text); }

// A value placed in an attribute of the markup: escaped, and a leading "$"
// doubled so the layer's string table takes it as written.
std::wstring AttrValue(const std::wstring& value) {
  // A topic of "$5" thus goes into the markup as "$$5".
  std::wstring escaped = EscapeXml(value);
  return !escaped.empty() && escaped[0] == L'$' ? L"$" + escaped : escaped;
}

bool StartsWithNoCase(const std::wstring& text, const wchar_t* prefix) {
  const size_t n = std::wcslen(prefix);
  // The length test comes first so that the loop cannot read past the end of a shorter text.
  if (text.size() < n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::towlower(text[i]) != std::towlower(prefix[i])) return false;
  return true;
}

// Both addresses are tested with this before OpenInBrowser, because the shell's "open" verb also
// launches local files and the handlers of other schemes. Just the scheme is looked at, in either
// letter case; the host is not.
bool IsWebAddress(const std::wstring& url) {
  return StartsWithNoCase(url, L"http://") || StartsWithNoCase(url, L"https://");
}

// Room ids come from the service's reply and end up in a download address.
bool IsValidRoomId(const std::wstring& id) {
  // One to 64 ASCII letters, digits, underscores or hyphens pass. One other character refuses the
  // whole id: "a/b" or "a.b" would change the path of the address it is put into.
  if (id.empty() || id.size() > 64) return false;
  for (wchar_t c : id)
    if (!((c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') ||
          c == L'_' || c == L'-'))
      return false;
  return true;
}

void OpenInBrowser(const std::wstring& url) {
  ::ShellExecuteW(nullptr, L"open", url.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

// Adds the two button skins to the layer's pool unless it has them already.
void EnsureRecordSkins() {
  dui::SApplication* app = dui::SApplication::getSingletonPtr();
  if (!app) return;
  for (const RecordSkin& s : kRecordSkins) {
    if (dui::GetSkin(s.name)) continue;
    std::ifstream in(Narrow(GetExeDirectory() + s.file), std::ios::binary);
    // The extra parentheses around the first iterator make this a vector definition; without them
    // the line would declare a function.
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
    // A file that is missing or empty gives no bytes and so no picture. The loop then goes on to
    // the other skin, and the missing one is tried again when the next edit is initialised.
    auto bmp = bytes.empty() ? nullptr : dui::SBitmap::Decode(bytes);
    if (!bmp) {
      ZephalDebugLog(ZEPHAL_LOG_WARNING, kEditTag, "EnsureRecordSkins no picture for %s",
                     Narrow(s.name).c_str());
      continue;
    }
    auto* skin = new dui::SSkinImgList;
    skin->SetAttribute(L"name", s.name, TRUE);
    skin->SetImage(std::move(bmp));
    app->Skins().Add(skin);
  }
}

}  // namespace

std::wstring GetRecordStorageUrl(const std::wstring& settingsFile) {
  const std::wstring file =
      settingsFile.empty() ? GetExeDirectory() + L"config\\config.ini" : settingsFile;
  CBFIniFileReader ini(file.c_str());
  // The default stands in when the settings have no such entry. Whatever is read is returned as it
  // is, so OpenRecording checks it for a web scheme.
  CString url = ini.ReadString(L"RecordStorage", L"RecordStorageUrl", kDefaultStorageUrl);
  return std::wstring(url.GetString());
}

// ---- CQNRecordEdit ----

CQNRecordEdit::CQNRecordEdit()
    : dui::SHostWnd(L"LAYOUT:XML_MAINWND"), m_pRichEdit(nullptr), m_nInsertIndex(-1) {}

CQNRecordEdit::~CQNRecordEdit() {
  // The link is null when OnInitDialog never ran.
  if (m_link) m_link->Close();
}

BOOL CQNRecordEdit::ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp,
                                         LRESULT& result) {
  if (msg == WM_INITDIALOG) {
    result = OnInitDialog();
    return TRUE;
  }
  if (msg == WM_RECORD_WATCH_URL) {
    // The posted pointer belongs to this handler from here on, and the string is freed when the
    // block ends.
    std::unique_ptr<std::string> reply = WindowLink::Take<std::string>(lp);
    if (m_watchAsked > 0) --m_watchAsked;
    OpenWatchPage(*reply);
    result = 0;
    return TRUE;
  }
  if (msg == WM_DESTROY) {
    // An answer still on its way finds no window.
    if (m_link) m_link->Close();
    // This has to follow the Close: strings queued earlier are freed here, and with the link
    // closed first no worker can add another behind the sweep. The message then goes on to the
    // base class.
    WindowLink::DropQueued<std::string>(hwnd, WM_RECORD_WATCH_URL);
  }
  return SHostWnd::ProcessWindowMessage(hwnd, msg, wp, lp, result);
}

BOOL CQNRecordEdit::OnInitDialog() {
  // The link is made before the control is looked up, and needs the window handle to exist. If the
  // layout has no "re-message", m_pRichEdit stays null and AddRecord does nothing.
  m_link = std::make_shared<WindowLink>(m_hWnd);
  ::DragAcceptFiles(m_hWnd, TRUE);
  EnsureRecordSkins();
  m_pRichEdit = FindChildByName2<SImRichEdit>(L"re-message");
  if (!m_pRichEdit) {
    ZephalDebugLog(ZEPHAL_LOG_WARNING, kEditTag, "OnInitDialog no re-message");
    return TRUE;
  }
  m_pRichEdit->SetSingleHover(true);
  m_pRichEdit->SubscribeEvent(EventRichEditObj::EventID,
                              [this](dui::EventArgs* e) { return OnRecordLinkEvent(e); });
  m_pRichEdit->SubscribeEvent(EventRichEditScroll::EventID, [](dui::EventArgs*) { return true; });
  m_pRichEdit->ScrollToBottom();
  return TRUE;
}

std::wstring CQNRecordEdit::BuildRecordContent(const RecordInfo& record) {
  // Time and topic are cut before they are escaped, so a cut cannot fall inside an escape
  // sequence.
  const std::wstring time = record.startTime.substr(0, kMaxTimeChars);
  // A topic of 13 characters is shown whole; one of 14 becomes its first 13 and three dots. The
  // full topic travels in link-data, which is where the tooltip takes its text from.
  const std::wstring shortTopic =
      record.topic.size() < 14 ? record.topic : record.topic.substr(0, 13) + L"...";
  const std::wstring link = L"<text font-size=\"11\" link=\"1\" link-data=\"" +
                            AttrValue(record.topic) + L"\" color=\"#ffffff\">" +
                            EscapeXml(shortTopic) + L"</text>";
  const std::wstring timeRun =
      L"<text font-size=\"9\" color=\"#999999\">" + EscapeXml(time) + L"</text>";
  const std::wstring separator =
      L"<text font-size=\"10\" color=\"#34383e\">" + std::wstring(19, L'\u2014') + L"</text>";
  const std::wstring room = AttrValue(record.roomId);
  // These attributes are a contract with OnRecordLinkEvent: it accepts a click when data is
  // "avatar" and btnClick is not 0, then reads the room id from msgid and the action from userid.
  // Changing a name or value here without changing it there makes the buttons dead.
  auto button = [&room](const wchar_t* skin, const wchar_t* left, const wchar_t* action) {
    return std::wstring(L"<bkele data=\"avatar\" skin=\"") + skin + L"\" pos=\"" + left +
           L",{-0,@48,@11\" visible=\"1\" interactive=\"1\" optype=\"-1\" msgid=\"" + room +
           L"\" userid=\"" + action + L"\" cursor=\"hand\" btnClick=\"1\"/>";
  };
  return L"<RichEditContent type=\"ContentLeft\" align=\"left\" msgid=\"" + room +
         L"\"><para margin =\"20,10,10,0\">" + link + L"</para><para margin =\"20,10,10,0\">" +
         timeRun + L"</para>" + button(L"skin_record_down", L"165", L"down") +
         button(L"skin_record_start", L"225", L"play") + L"<para margin =\"10,0,1,0\">" +
         separator + L"</para></RichEditContent>";
}

void CQNRecordEdit::AddRecord(const RecordInfo& record) {
  if (!m_pRichEdit) return;
  // A negative result means the line was not inserted. The failure is logged and the caller goes
  // on with the next record.
  if (m_pRichEdit->InsertContent(BuildRecordContent(record), m_nInsertIndex) < 0)
    ZephalDebugLog(ZEPHAL_LOG_WARNING, kEditTag, "AddRecord refused for room %s",
                   LoggableText(Narrow(record.roomId).c_str()).c_str());
}

bool CQNRecordEdit::OnRecordLinkEvent(dui::EventArgs* evt) {
  // The cast holds because this handler is subscribed to EventRichEditObj::EventID alone.
  auto* e = static_cast<EventRichEditObj*>(evt);
  RichEditObj* obj = e->obj;
  if (!obj) return true;
  if (e->code == NOTIFY_BKELE_CLICKED) {
    // Clicks arrive from other background elements too, so the type, the data and the button mark
    // are all tested before anything is opened.
    auto* element = dynamic_cast<RichEditBkElement*>(obj);
    if (element && element->GetData() == L"avatar" && element->GetBtnClick() != 0)
      OpenRecording(element->GetMsgId(), element->GetUserId());
  } else if (e->code == NOTIFY_LINK_OVER || e->code == NOTIFY_LINK_OUT) {
    auto* text = dynamic_cast<RichEditText*>(obj);
    CQNRecordView* view = CQNWndMgr::GetInstance()->GetRecordView();
    if (!text || !view) return true;
    if (e->code == NOTIFY_LINK_OVER) {
      // The rectangle is in the edit's client coordinates; ShowTip converts it to the screen.
      CRect rc(text->GetRect());
      view->ShowTip(rc, CString(text->GetLinkData().c_str()));
    } else if (!text->GetLinkData().empty()) {
      view->HideTip();
    }
  }
  return true;
}

void CQNRecordEdit::OpenRecording(const std::wstring& roomId, const std::wstring& action) {
  const std::string room = Narrow(roomId);
  // The check stands ahead of both uses of the id, the service call and the download address, so a
  // refused id causes neither.
  if (!IsValidRoomId(roomId)) {
    ZephalDebugLog(ZEPHAL_LOG_WARNING, kEditTag, "OpenRecording refused room id %s",
                   LoggableText(room.c_str()).c_str());
    return;
  }
  // The watch address is asked for whichever button it was, from a worker:
  // the window goes on answering while the service takes its time.
  if (m_link) {
    // Just "play" is counted, since "down" posts no answer and would leave IsAskingWatchUrl true.
    // ProcessWindowMessage takes the count down again when the answer arrives.
    if (action == L"play") ++m_watchAsked;
    // The room and the play flag are captured by value because the worker may still be running
    // after this method has returned.
    WindowLink::Start(m_link, [room, play = action == L"play"](WindowLink& link) {
      // The reply is an array the caller has to free, and it may be null.
      std::unique_ptr<char[]> reply(COstrel::getLiveRoomUrl(const_cast<char*>(room.c_str())));
      ZephalDebugLog(ZEPHAL_LOG_DEBUG, kEditTag, "getLiveRoomUrl cSubRoomId = %s, watchUrl = %s",
                     room.c_str(), LoggableText(reply ? reply.get() : "").c_str());
      // A null reply is posted as an empty string, not dropped, so the count still goes down;
      // OpenWatchPage then returns at once.
      if (play)
        link.Post(WM_RECORD_WATCH_URL, 0, std::make_unique<std::string>(reply ? reply.get() : ""));
    });
  }
  if (action == L"down") {
    const std::wstring base = GetRecordStorageUrl(m_settingsFile);
    if (!IsWebAddress(base)) {
      ZephalDebugLog(ZEPHAL_LOG_WARNING, kEditTag,
                     "OpenRecording RecordStorageUrl is no web address: %s",
                     LoggableText(Narrow(base).c_str()).c_str());
      return;
    }
    // The parts are joined with nothing between them, so the configured address must end in its
    // own separator: room "42" adds "42.mp4".
    OpenInBrowser(base + roomId + L".mp4");
  }
}

void CQNRecordEdit::OpenWatchPage(const std::string& reply) {
  if (reply.empty()) return;
  FlatMap map;
  ParseJsonToMap(reply.c_str(), &map);
  std::string watchUrl = map["watchUrl"];
  // An overlong address is emptied instead of cut, since a shortened one could lead to a different
  // page. The empty string then fails the scheme test below and is logged as not opened.
  if (watchUrl.size() > kMaxWatchUrlBytes) watchUrl.clear();
  const std::wstring url = Wide(watchUrl);
  if (!IsWebAddress(url)) {
    ZephalDebugLog(ZEPHAL_LOG_WARNING, kEditTag, "OpenRecording watchUrl not opened: %s",
                   LoggableText(watchUrl.substr(0, 256).c_str()).c_str());
    return;
  }
  OpenInBrowser(url);
}

// ---- CQNRecordTitleView ----

BEGIN_MESSAGE_MAP(CQNRecordTitleView, CWnd)
ON_WM_CREATE()
ON_WM_SIZE()
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

CQNRecordTitleView::CQNRecordTitleView() {
  // Both objects are members because they stay in use after being handed over: the brush is
  // returned for the caption's background, and a control does not copy the font it is given.
  m_brush.CreateSolidBrush(kTitleBack);
  CreateUiFont(m_font, 22);
}

CQNRecordTitleView::~CQNRecordTitleView() {
  if (m_hWnd) DestroyWindow();
}

int CQNRecordTitleView::OnCreate(LPCREATESTRUCT cs) {
  if (CWnd::OnCreate(cs) == -1) return -1;
  // Keeping two style bits strips the rest, including the WS_BORDER that CQNRecordView::OnCreate
  // passes in.
  SetWindowLongW(m_hWnd, GWL_STYLE, GetStyle() & (WS_CHILD | WS_VISIBLE));
  if (!m_caption.m_hWnd) {
    m_caption.Create(L"直播记录", WS_CHILD | WS_VISIBLE | SS_LEFT, CRect(), this,
                     IDC_RECORD_CAPTION);
    m_caption.SetFont(m_font);
  }
  return 0;
}

void CQNRecordTitleView::OnSize(UINT type, int cx, int cy) {
  CWnd::OnSize(type, cx, cy);
  CRect c;
  GetClientRect(&c);
  // From 115 pixels in, as wide as "直播记录" is at the strip's font.
  if (m_caption.m_hWnd)
    m_caption.MoveWindow(CRect(c.left + 115, c.top + 15, c.left + 205, c.bottom - 10));
}

void CQNRecordTitleView::OnPaint() {
  CPaintDC dc(this);
  CRect c;
  GetClientRect(&c);
  dc.FillSolidRect(&c, kTitleBack);
}

HBRUSH CQNRecordTitleView::OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor) {
  HBRUSH brush = CWnd::OnCtlColor(dc, wnd, ctlColor);
  // The brush matches the strip's fill and the text is drawn transparent, so the caption shows no
  // box of its own. Other controls keep the default brush.
  if (!wnd || wnd->m_hWnd != m_caption.m_hWnd) return brush;
  dc->SetTextColor(kCaptionText);
  dc->SetBkMode(TRANSPARENT);
  return static_cast<HBRUSH>(m_brush.GetSafeHandle());
}

// ---- CQNRecordView ----

BEGIN_MESSAGE_MAP(CQNRecordView, CWnd)
ON_WM_CREATE()
ON_WM_SIZE()
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_DESTROY()
ON_MESSAGE(WM_RECORD_LIST_RESULT, OnGetRecordListResult)
END_MESSAGE_MAP()

CQNRecordView::CQNRecordView() = default;

CQNRecordView::~CQNRecordView() {
  if (m_hWnd) DestroyWindow();
}

BOOL CQNRecordView::CreatePane(CWnd* parent, UINT id, const RECT& rect, DWORD style) {
  return CreateEx(0, AfxRegisterWndClass(0, ::LoadCursorW(nullptr, IDC_ARROW)), L"", style, rect,
                  parent, id);
}

int CQNRecordView::OnCreate(LPCREATESTRUCT cs) {
  if (CWnd::OnCreate(cs) == -1) return -1;
  SetWindowLongW(m_hWnd, GWL_EXSTYLE, 0);
  // OnRecordLinkEvent finds this view through the manager when it shows or hides a tooltip.
  CQNWndMgr::GetInstance()->SetRecordView(this);
  // Without the title strip the page still opens but has no list; OnSize and the record methods
  // test for a missing edit.
  if (!m_titleView.Create(AfxRegisterWndClass(0, ::LoadCursorW(nullptr, IDC_ARROW)), L"",
                          WS_CHILD | WS_VISIBLE | WS_BORDER, CRect(), this, IDC_RECORD_TITLE))
    return 0;
  if (!m_pRecordEdit || !m_pRecordEdit->m_hWnd) {
    m_pRecordEdit = std::make_unique<CQNRecordEdit>();
    // The edit starts with no size and gets its real one from OnSize. WM_INITDIALOG is sent by
    // hand because its handler makes the worker link, loads the skins and subscribes to the link
    // events.
    if (m_pRecordEdit->Create(m_hWnd, WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, 0))
      ::SendMessageW(m_pRecordEdit->m_hWnd, WM_INITDIALOG, 0, 0);
    else
      ZephalDebugLog(ZEPHAL_LOG_WARNING, kViewTag, "OnCreate the record edit's layout is missing");
  }
  m_tipCtrl.Create(this);
  return 0;
}

void CQNRecordView::OnDestroy() {
  // Withdrawing comes first, so the manager stops handing out this view before its parts are taken
  // down.
  CQNWndMgr::Withdraw(this);
  MSG msg;
  // Replies still queued own their text, which would leak once the window is gone. The filter
  // takes this window's list replies and leaves other messages alone.
  while (::PeekMessageW(&msg, m_hWnd, WM_RECORD_LIST_RESULT, WM_RECORD_LIST_RESULT, PM_REMOVE))
    delete[] reinterpret_cast<char*>(msg.lParam);
  if (m_tipCtrl.m_hWnd) m_tipCtrl.DestroyWindow();
  // The edit goes while its parent window still exists, which lets its own WM_DESTROY handling
  // close the link.
  m_pRecordEdit.reset();
  CWnd::OnDestroy();
}

void CQNRecordView::OnSize(UINT type, int cx, int cy) {
  CWnd::OnSize(type, cx, cy);
  CRect c;
  GetClientRect(&c);
  if (m_titleView.m_hWnd) m_titleView.MoveWindow(CRect(c.left, c.top, c.right, c.top + 50));
  // The strip takes the top 50 pixels: a client area 400 high leaves 350 for the list, and one 30
  // high leaves 0, not a negative height.
  if (m_pRecordEdit && m_pRecordEdit->m_hWnd)
    ::MoveWindow(m_pRecordEdit->m_hWnd, c.left, c.top + 50, c.Width(),
                 c.Height() > 50 ? c.Height() - 50 : 0, TRUE);
}

void CQNRecordView::OnPaint() {
  CPaintDC dc(this);
  CRect c;
  GetClientRect(&c);
  dc.FillSolidRect(&c, kViewBack);
}

void CQNRecordView::RequestPlayBackList() {
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kViewTag, "RequestPlayBackList");
  // The list is not returned here; it reaches OnGetRecordListResult later as a message.
  COstrel::getRoomPlayBack(COstrel::getUserRoomID());
}

LRESULT CQNRecordView::OnGetRecordListResult(WPARAM, LPARAM lp) {
  // Ownership of the text passes to this handler, and the pointer frees it on the early return as
  // well.
  std::unique_ptr<char[]> text(reinterpret_cast<char*>(lp));
  // A null or empty reply leaves the current list on screen. Other text replaces it, even when no
  // records can be read from it.
  if (!text || !text[0]) return 0;
  m_records.clear();
  SImRichEdit* edit = m_pRecordEdit ? m_pRecordEdit->GetRichEdit() : nullptr;
  if (edit) edit->ClearContent();
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kViewTag, "OnGetRecordListResult, msgLen = %d",
                 int(std::strlen(text.get())));
  FlatMapList list;
  ParseJsonArrayToMaps(text.get(), &list);
  text.reset();
  // The reply is walked backwards, so entries A, B, C are stored and shown as C, B, A.
  for (auto it = list.rbegin(); it != list.rend(); ++it) {
    FlatMap& m = *it;
    std::string start = m["starttime"];
    // The fraction of a second is dropped: "20:15:00.0" becomes "20:15:00", and a time without a
    // dot stays as it is.
    if (size_t dot = start.find('.'); dot != std::string::npos) start.resize(dot);
    m_records.push_back(RecordInfo{Wide(m["topic"]), Wide(start), Wide(m["roomid"])});
  }
  LoadWebCastRecordFirst();
  return 0;
}

void CQNRecordView::LoadWebCastRecordFirst() {
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kViewTag, "LoadWebCastRecordFirst");
  if (!m_pRecordEdit) return;
  // Lines are added to what the edit already shows; OnGetRecordListResult clears it beforehand.
  for (const RecordInfo& r : m_records) m_pRecordEdit->AddRecord(r);
}

void CQNRecordView::ShowTip(const CRect& rc, const CString& text) {
  CRect screen = rc;
  // Converting the client point (0, 0) gives the edit's corner on the screen, and shifting by it
  // moves the whole rectangle: a left of 20 with the corner at 1000 becomes 1020.
  POINT origin{0, 0};
  ::ClientToScreen(m_pRecordEdit && m_pRecordEdit->m_hWnd ? m_pRecordEdit->m_hWnd : m_hWnd,
                   &origin);
  screen.OffsetRect(origin.x, origin.y);
  m_tipCtrl.SetTipText(screen, text);
}

void CQNRecordView::HideTip() { m_tipCtrl.HideTip(); }
