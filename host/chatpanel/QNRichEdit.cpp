#include "QNRichEdit.h"

#include <algorithm>
#include <cwchar>
#include <string_view>

#include "ActorRoles.h"
#include "BFIniFileReader.h"
#include "ChatMarkup.h"
#include "MainFrame.h"
#include "Ostrel.h"
#include "PathFunctions.h"
#include "QNChatView.h"
#include "QNWndMgr.h"
#include "TextServices.h"
#include "TipInfoDlg.h"
#include "WndMessages.h"
#include "richedit/RichEditEvents.h"
#include "richedit/RichEditObj.h"
#include "richedit/SImRichEdit.h"
#include "winbase/codepage.h"

namespace {

const char kTag[] = "CQNRichEdit";
// The chat font sizes a setting may ask for, in points.
constexpr int kMinChatFontSize = 6;
constexpr int kMaxChatFontSize = 72;

// Set until the load-more header first goes in; once per run.
bool g_loadMorePending = true;

// The arguments are views: a line's markup goes into its element uncopied.
std::wstring Format(const wchar_t* pattern, std::initializer_list<std::wstring_view> args) {
  std::wstring out;
  size_t size = std::wcslen(pattern);
  for (std::wstring_view a : args) size += a.size();
  out.reserve(size);
  auto arg = args.begin();
  for (const wchar_t* p = pattern; *p; ++p) {
    if (p[0] == L'%' && p[1] == L's' && arg != args.end()) {
      out += *arg++;
      ++p;
    } else {
      out += *p;
    }
  }
  return out;
}

// The length of a chat text in the text's place: chat stays out of the log.
std::string LoggedLength(const std::wstring& text) {
  return "<" + std::to_string(text.size()) + " characters>";
}

}  // namespace

CQNRichEdit::CQNRichEdit() : dui::SHostWnd(L"LAYOUT:XML_MAINWND") {}

CQNRichEdit::~CQNRichEdit() = default;

void CQNRichEdit::ResetLoadMoreForTesting() { g_loadMorePending = true; }

BOOL CQNRichEdit::ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) {
  if (msg == WM_INITDIALOG) {
    result = OnInitDialog();
    return TRUE;
  }
  if (msg == WM_CHAT_OLDER_LINES_STEP) {
    PutOlderStep(false);
    result = 0;
    return TRUE;
  }
  if (msg == WM_TIMER && (wp == kLoadMoreTimer || wp == kOlderLinesTimer || wp == kResendTimer)) {
    OnTimer(wp);
    result = 0;
    return TRUE;
  }
  return dui::SHostWnd::ProcessWindowMessage(hwnd, msg, wp, lp, result);
}

LRESULT CQNRichEdit::OnInitDialog() {
  if (m_hWnd) DragAcceptFiles(m_hWnd, TRUE);
  m_pMessageView = FindChildByName2<SImRichEdit>(L"re-message");
  if (m_pMessageView)
    m_pMessageView->SubscribeEvent(EventRichEditObj::EventID,
                                   [this](dui::EventArgs* evt) { return OnRichEditEvent(evt); });
  m_fontSize = L"12";
  m_nameColor = L"#01bffd";
  m_contentColor = L"#ffffff";
  LoadChatConfig(GetExeDirectory() + L"config\\config.ini");
  LoadLineFonts();
  ScrollToBottom();
  return 0;
}

void CQNRichEdit::LoadLineFonts() {
  if (!m_pMessageView) return;
  // The view's face in the sizes the lines use: the chat size and the time's.
  CHARFORMAT2W cf{};
  cf.cbSize = sizeof(cf);
  m_pMessageView->SendMessage(EM_GETCHARFORMAT, SCF_DEFAULT, reinterpret_cast<LPARAM>(&cf));
  winui::richtext::CharFmt f;
  f.face = winui::richtext::ToUtf16(cf.szFaceName, wcsnlen(cf.szFaceName, LF_FACESIZE), false);
  f.effects = cf.dwEffects & (CFE_BOLD | CFE_ITALIC);
  for (int points : {dui::ParseInt(m_fontSize.c_str()), kTimeFontSize}) {
    if (points <= 0) continue;
    f.twips = LONG(float(points) * 96.0f / 72.0f * 1440.0f / float(GetScreenDpi(true)));
    winui::richtext::LoadFont(f);
  }
}

void CQNRichEdit::LoadChatConfig(const std::wstring& iniPath) {
  CBFIniFileReader ini(iniPath.c_str());
  auto read = [&](const wchar_t* section, const wchar_t* key, std::wstring* value) {
    CString v = ini.ReadString(section, key, L"");
    if (!v.IsEmpty()) *value = v.GetString();
  };
  // A size outside what a chat line can be drawn in keeps the default.
  if (int size = ini.ReadInt(L"ChatRecvEditFontSize", L"ChatFontSize", 0, kMinChatFontSize,
                             kMaxChatFontSize))
    m_fontSize = std::to_wstring(size);
  read(L"ChatRecvEditNickFontColor", L"ChatNickFontColor", &m_nameColor);
  read(L"ChatRecvEditContentFontColor", L"ChatContentFontColor", &m_contentColor);
}

std::wstring CQNRichEdit::BuildMessageBody(const ChatMsgInfo& msgInfo) const {
  const std::wstring size = chatmarkup::Attribute(m_fontSize);
  const std::wstring content = chatmarkup::Attribute(m_contentColor);
  std::wstring body;
  const ChatMsgSegmentList& segs = msgInfo.segments;
  // Room for the markup at once: a line of a hundred pictures is tens of
  // kilobytes, which growing step by step would copy again and again.
  size_t room = 0;
  for (const ChatMsgSegment& segment : segs) room += segment.value.size() + 128;
  body.reserve(room);
  for (size_t i = 0; i < segs.size();) {
    if (segs[i].kind == ChatMsgSegment::kPicture) {
      // A line holds up to a hundred or more: each written in place.
      body += L"<img type=\"smiley_img\" path=\"";
      chatmarkup::AppendAttribute(&body, segs[i].value);
      body +=
          L"\" id=\"face\" size=\"22,22\" max-size=\"22,22\" show-magnifier=\"0\" "
          L"imgcursor=\"arrow\"/>";
      ++i;
      continue;
    }
    // Text and the stand-in of an emoji without a picture, side by side,
    // read as one run: one element, not one for each.
    std::wstring run;
    for (; i < segs.size() && segs[i].kind != ChatMsgSegment::kPicture; ++i) run += segs[i].value;
    const std::wstring text = chatmarkup::CData(run);
    if (msgInfo.isNotice)
      body +=
          Format(L"<text font-size=\"%s\" color=\"#d44647\">%s</text><text color=\"%s\">%s</text>",
                 {size, L"通知：", content, text});
    else
      body += Format(L"<text font-size=\"%s\" color=\"%s\">%s</text>", {size, content, text});
  }
  return body;
}

std::wstring CQNRichEdit::LineHeader(const ChatMsgInfo& msgInfo,
                                     const std::wstring& shownName) const {
  const std::wstring& time = m_timeOverride.empty() ? msgInfo.time : m_timeOverride;
  return Format(L"<text font-size=\"%s\" color=\"%s\">%s</text>",
                {chatmarkup::Attribute(m_fontSize), chatmarkup::Attribute(m_nameColor),
                 chatmarkup::Text(shownName)}) +
         Format(L"<text font-size=\"%s\" color=\"#646464\">    %s%s</text>",
                {std::to_wstring(kTimeFontSize), chatmarkup::Text(time),
                 SendStateText(msgInfo.sendState)}) +
         // A refused line is sent again by a click on what says so.
         (msgInfo.sendState == ChatMsgInfo::kSendRefused
              ? Format(L"<text font-size=\"%s\" color=\"%s\" link=\"1\" cursor=\"hand\">%s</text>",
                       {std::to_wstring(kTimeFontSize), kResendColour, kResendLabel})
              : std::wstring());
}

const wchar_t* CQNRichEdit::SendStateText(int state) {
  switch (state) {
    case ChatMsgInfo::kSendWaiting:
      return L"  发送中…";
    default:
      return L"";
  }
}

std::wstring CQNRichEdit::LineElement() const {
  return L"<bkele data=\"avatar\" skin=\"skin_chat_line\" pos=\"5,[3,@300,@12\" visible=\"1\" "
         L"interactive=\"0\" optype=\"-1\"/>";
}

void CQNRichEdit::InsertBlock(const std::wstring& xml) {
  if (m_pMessageView) m_pMessageView->InsertContent(xml, m_insertPosition);
}

std::wstring CQNRichEdit::HostLineXml(const ChatMsgInfo& msgInfo) const {
  const wchar_t* face = msgInfo.role == 1 ? L"skin_default_host_face" : L"skin_default_ass_face";
  return Format(
      L"<RichEditContent type=\"ContentLeft\" align=\"left\" msgid=\"%s\"><bkele data=\"avatar\" "
      L"skin=\"%s\" pos=\"[5,]15,@30,@15\"/><para margin =\"44,12,10,4\">%s</para><para "
      L"id=\"msgbody\" margin=\"14,0,1,0\" break=\"1\" simulate-align=\"1\">%s</para>%s"
      L"</RichEditContent>",
      {chatmarkup::Attribute(msgInfo.msgId), face, LineHeader(msgInfo, msgInfo.nickname),
       msgInfo.text, LineElement()});
}

std::wstring CQNRichEdit::ViewerLineXml(const ChatMsgInfo& msgInfo) const {
  const std::wstring id = chatmarkup::Attribute(msgInfo.msgId);
  const std::wstring uid = chatmarkup::Attribute(msgInfo.uid);
  const std::wstring name = chatmarkup::Attribute(msgInfo.nickname);
  const std::wstring mute = Format(
      L"<bkele data=\"avatar\" skin=\"skin_chat_mute\" pos=\"200,{13,@48,@15\" visible=\"0\" "
      L"interactive=\"1\" optype=\"0\" msgid=\"%s\" userid=\"%s\" username=\"%s\" "
      L"cursor=\"hand\" btnClick=\"1\"/>",
      {id, uid, name});
  const std::wstring kick = Format(
      L"<bkele data=\"avatar\" skin=\"skin_chat_kick\" pos=\"255,[-15,@24,@15\" visible=\"0\" "
      L"interactive=\"1\" optype=\"1\" msgid=\"%s\" userid=\"%s\" username=\"%s\" "
      L"cursor=\"hand\" btnClick=\"1\"/>",
      {id, uid, name});
  return Format(
      L"<RichEditContent type=\"ContentLeft\" align=\"left\" msgid=\"%s\"><para margin "
      L"=\"14,12,10,4\">%s</para>%s%s<para id=\"msgbody\" margin=\"14,0,1,0\" break=\"1\" "
      L"simulate-align=\"1\">%s</para>%s</RichEditContent>",
      {id, LineHeader(msgInfo, chatmarkup::ShortName(msgInfo.nickname)), mute, kick, msgInfo.text,
       LineElement()});
}

std::wstring CQNRichEdit::LineXml(const ChatMsgInfo& msgInfo) const {
  switch (msgInfo.role) {
    case kActorRolePresenter:
    case kActorRoleAssistant:
      return HostLineXml(msgInfo);
    case kActorRoleViewer:
      return ViewerLineXml(msgInfo);
    default:
      return std::wstring();
  }
}

std::wstring CQNRichEdit::SystemLineXml(const std::wstring& id, const std::wstring& text) {
  return Format(
      L"<RichEditContent type=\"ContentCenter\" id=\"%s\"><para break=\"1\" align=\"left\" />"
      L"<para margin=\"50,0,50,0\" align=\"center\">%s</para></RichEditContent>",
      {chatmarkup::Attribute(id), Format(L"<text font-size=\"10\" link=\"1\" cursor=\"hand\" "
                                         L"color=\"#999999\">%s</text>",
                                         {chatmarkup::Text(text)})});
}

void CQNRichEdit::InsertHistoryHeader(const std::wstring& label) {
  InsertBlock(SystemLineXml(kHeaderId, label));
  m_headerLabel = label;
}

std::wstring CQNRichEdit::LeftOutText(size_t count) {
  return L"有 " + std::to_wstring(count) + L" 条消息未显示";
}

std::wstring CQNRichEdit::LeftOutXml(size_t count) {
  // The count rides in the block's id: the notice can be written again as
  // it stands.
  return SystemLineXml(kLeftOutIdPrefix + std::to_wstring(count), LeftOutText(count));
}

bool CQNRichEdit::IsLeftOutNotice(const RichEditContent* block) {
  return block && block->GetId().compare(0, std::wcslen(kLeftOutIdPrefix), kLeftOutIdPrefix) == 0;
}

size_t CQNRichEdit::LeftOutCountOf(const RichEditContent* block) {
  if (!IsLeftOutNotice(block)) return 0;
  return size_t(std::wcstoul(block->GetId().c_str() + std::wcslen(kLeftOutIdPrefix), nullptr, 10));
}

void CQNRichEdit::RemoveHistoryHeader() {
  if (m_pMessageView) m_pMessageView->RemoveContent(m_pMessageView->FindContent(kHeaderId));
  m_headerLabel.clear();
}

int CQNRichEdit::HeaderIndex() const {
  if (!m_pMessageView) return -1;
  for (int i = 0; i < m_pMessageView->GetContentCount(); ++i)
    if (RichEditContent* c = m_pMessageView->GetContent(i); c && c->GetId() == kHeaderId) return i;
  return -1;
}

int CQNRichEdit::BlockIndex(const RichEditContent* block) const {
  if (!m_pMessageView || !block) return -1;
  for (int i = 0; i < m_pMessageView->GetContentCount(); ++i)
    if (m_pMessageView->GetContent(i) == block) return i;
  return -1;
}

int CQNRichEdit::LineIndex(const std::wstring& msgId) const {
  if (!m_pMessageView || msgId.empty()) return -1;
  for (int i = 0; i < m_pMessageView->GetContentCount(); ++i)
    if (RichEditContent* c = m_pMessageView->GetContent(i); c && c->GetMsgId() == msgId) return i;
  return -1;
}

void CQNRichEdit::TrimOldestLines(int count) {
  if (count <= 0 || !m_pMessageView) return;
  // The oldest lines are the first after the header, or the first blocks
  // when there is no header; they go as one change.
  const int first = HeaderIndex() + 1;
  // A header this brings takes the place of one more line.
  if (first == 0) ++count;
  int trimmed = std::min(count, m_pMessageView->GetContentCount() - first);
  if (trimmed <= 0) return;
  // A notice is no line: what it stands for is still left out, and its link
  // brings it. The notices let go with the lines stay as one, at the top of
  // what the view keeps, in the place of one more line (or merged with a
  // notice there).
  size_t leftOut = 0;
  for (int k = first; k < first + trimmed; ++k)
    leftOut += LeftOutCountOf(m_pMessageView->GetContent(k));
  if (leftOut > 0 && first + trimmed < m_pMessageView->GetContentCount())
    leftOut += LeftOutCountOf(m_pMessageView->GetContent(first + trimmed++));
  m_pMessageView->DeleteContents(first, trimmed);
  if (leftOut > 0) m_pMessageView->InsertContent(LeftOutXml(leftOut), first);
  // The lines let go are remembered (or the service's): the header offers
  // them again, whatever it said before.
  if (first == 0 || m_headerLabel != kLoadMoreLabel) {
    ShowHistoryHeader(kLoadMoreLabel);
    ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "TrimOldestLines lines = %d, header = %s", trimmed,
                   winbase::WideToUtf8(kLoadMoreLabel).c_str());
  }
}

void CQNRichEdit::ShowHistoryHeader(const std::wstring& label) {
  RemoveHistoryHeader();
  const int position = m_insertPosition;
  m_insertPosition = 0;
  InsertHistoryHeader(label);
  m_insertPosition = position;
}

void CQNRichEdit::BeginOlderLines() { m_olderLines = true; }

void CQNRichEdit::EndOlderLines() {
  m_olderLines = false;
  m_insertPosition = -1;
}

void CQNRichEdit::Remember(std::vector<ChatMsgInfo> lines, bool older) {
  std::vector<ChatMsgInfo> fresh;
  for (ChatMsgInfo& line : lines)
    if (m_shownIds.insert(line.msgId).second) fresh.push_back(std::move(line));
  if (older) {
    // Older lines come newest first: they go before every line remembered
    // so far, oldest first, so that a load-more finds them oldest.
    std::reverse(fresh.begin(), fresh.end());
    m_shownLines.insert(m_shownLines.begin(), std::make_move_iterator(fresh.begin()),
                        std::make_move_iterator(fresh.end()));
  } else {
    m_shownLines.insert(m_shownLines.end(), std::make_move_iterator(fresh.begin()),
                        std::make_move_iterator(fresh.end()));
  }
  // The oldest are let go beyond the bound; the service's history has them.
  if (m_shownLines.size() > size_t(kRememberedLines)) {
    const size_t excess = m_shownLines.size() - size_t(kRememberedLines);
    for (size_t i = 0; i < excess; ++i) {
      m_shownIds.erase(m_shownLines[i].msgId);
      m_leftOutIds.erase(m_shownLines[i].msgId);
    }
    m_shownLines.erase(m_shownLines.begin(), m_shownLines.begin() + long(excess));
  }
}

void CQNRichEdit::StampLines(std::vector<ChatMsgInfo>* lines) const {
  for (ChatMsgInfo& line : *lines) {
    // The time the line shows goes with it: a line written again later (a
    // load-more, a new role) shows the same.
    if (!m_timeOverride.empty()) line.time = m_timeOverride;
    ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag,
                   "AddTextMsgToRecvEdit msgRole = %d, nickname = %s, msg = %s, notice = %d",
                   line.role, winbase::WideToUtf8(line.nickname).c_str(),
                   LoggedLength(line.text).c_str(), int(line.isNotice));
  }
}

std::vector<CQNRichEdit::Written> CQNRichEdit::WriteLines(std::vector<ChatMsgInfo>* lines,
                                                          bool older) {
  StampLines(lines);
  Remember(*lines, older);
  std::vector<Written> out;
  if (!m_pMessageView || !CQNWndMgr::GetInstance()->GetChatView()) return out;
  for (ChatMsgInfo& line : *lines) {
    Written written;
    if (WriteLine(std::move(line), &written)) out.push_back(std::move(written));
  }
  return out;
}

bool CQNRichEdit::WriteLine(ChatMsgInfo line, Written* out) const {
  line.text = BuildMessageBody(line);
  if (line.text.empty()) return false;
  std::wstring xml = LineXml(line);
  if (xml.empty()) return false;
  *out = Written{std::move(xml), line.role, line.msgId};
  return true;
}

size_t CQNRichEdit::LineCost(const ChatMsgInfo& line) {
  // As measured on the view, in units of about half a microsecond: a line
  // (its header, name, time and paragraphs) costs 192 before its text, a
  // unit of text 1, a line break 16, a picture 9 and a stand-in of a missing
  // one, laid out in a font of its own, 5.
  constexpr size_t kLineBase = 192, kBreakCost = 16, kPictureCost = 9, kStandInCost = 5;
  size_t cost = kLineBase + line.text.size() + line.nickname.size() +
                kBreakCost * size_t(std::count(line.text.begin(), line.text.end(), L'\n'));
  for (const ChatMsgSegment& segment : line.segments)
    cost += segment.kind == ChatMsgSegment::kPicture        ? kPictureCost
            : segment.kind == ChatMsgSegment::kFallbackText ? kStandInCost
                                                            : 0;
  return cost;
}

void CQNRichEdit::PutLoadMoreHeader(int added) {
  const int n = m_pMessageView->GetContentCount();
  // As if the lines went in one at a time: the header goes in once the
  // view holds the most it keeps.
  if (!g_loadMorePending || added <= 0 || n + added - 1 < kMaxBlocks) return;
  g_loadMorePending = false;
  // One header only: a header the history put in already stands.
  if (HeaderIndex() < 0) {
    m_insertPosition = 0;
    InsertHistoryHeader(kLoadMoreLabel);
    m_insertPosition = -1;
  }
}

void CQNRichEdit::AddTextMsgToRecvEdit(ChatMsgInfo msgInfo, bool scrollToEnd) {
  std::vector<ChatMsgInfo> one;
  one.push_back(std::move(msgInfo));
  if (m_olderLines)
    AddOlderLines(std::move(one), scrollToEnd);
  else
    AddLines(std::move(one), scrollToEnd);
}

void CQNRichEdit::AddLines(std::vector<ChatMsgInfo> lines, bool scrollToEnd,
                           std::vector<ChatMsgInfo> leftOut, size_t leftOutCount) {
  PutWaitingOlderLines();
  // Lines left out are remembered, older than the lines shown, and not
  // written: the notice above the lines says how many, and a load-more
  // brings them.
  for (const ChatMsgInfo& line : leftOut)
    if (!m_shownIds.count(line.msgId)) m_leftOutIds.insert(line.msgId);
  Remember(std::move(leftOut), false);
  const std::vector<Written> written = WriteLines(&lines, false);
  if (written.empty()) return;
  // Lines that would be let go at once are not written at all: they are
  // left out too, and so is one more when they make a notice needed.
  size_t from = written.size() > size_t(kMaxBlocks) ? written.size() - kMaxBlocks : 0;
  if (leftOutCount + from > 0 && written.size() - from >= size_t(kMaxBlocks))
    from = written.size() + 1 - kMaxBlocks;
  for (size_t i = 0; i < from; ++i) m_leftOutIds.insert(written[i].msgId);
  leftOutCount += from;
  std::vector<std::wstring> xmls;
  if (leftOutCount > 0) {
    xmls.push_back(LeftOutXml(leftOutCount));
    ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "AddLines left out = %zu, before = %s", leftOutCount,
                   winbase::WideToUtf8(written[from].msgId).c_str());
  }
  for (size_t i = from; i < written.size(); ++i) xmls.push_back(written[i].xml);
  const int count = int(xmls.size());

  const int n = m_pMessageView->GetContentCount();
  PutLoadMoreHeader(count);
  const bool atBottom = m_pMessageView->IsScrollAtBottom();
  // While the presenter follows the newest, the view keeps its most; read
  // back, it keeps more, yet never without a bound.
  const int keep = atBottom ? kMaxBlocks : kMaxHeldBlocks;
  // One line counts the blocks from before a header it brings, as the view
  // always did; a batch ends with the view at its most.
  TrimOldestLines((count == 1 ? n : m_pMessageView->GetContentCount()) + count - 1 - keep);
  // A notice the view now ends with (the lines after it let go) and this
  // batch's stand for one run of lines: one notice says it.
  if (const int last = m_pMessageView->GetContentCount() - 1;
      leftOutCount > 0 && m_insertPosition < 0 &&
      IsLeftOutNotice(m_pMessageView->GetContent(last))) {
    xmls.front() = LeftOutXml(leftOutCount + LeftOutCountOf(m_pMessageView->GetContent(last)));
    m_pMessageView->DeleteContents(last, 1);
  }
  const int position = m_insertPosition;
  m_pMessageView->InsertContents(
      xmls, position < 0 ? -1 : std::min(position, m_pMessageView->GetContentCount()));

  // The newest line says where the view goes: ours or one followed at the
  // bottom takes it there; one the presenter is not looking at shows the tip.
  bool scroll = false;
  for (size_t i = from; i < written.size(); ++i)
    if (written[i].role == kActorRolePresenter ? scrollToEnd : atBottom) scroll = true;
  if (scroll) ScrollToBottom();
  ShowNewMessageTip(written.back().role != kActorRolePresenter && !atBottom);
}

void CQNRichEdit::AddOlderLines(std::vector<ChatMsgInfo> newestFirst, bool scrollToEnd) {
  AddOlderLinesBefore(std::move(newestFirst), scrollToEnd, std::wstring());
}

void CQNRichEdit::AddOlderLinesBefore(std::vector<ChatMsgInfo> newestFirst, bool scrollToEnd,
                                      const std::wstring& beforeMsgId) {
  PutWaitingOlderLines();
  StampLines(&newestFirst);
  Remember(newestFirst, true);
  if (newestFirst.empty() || !m_pMessageView || !CQNWndMgr::GetInstance()->GetChatView()) return;
  // They push no line out: they are what the presenter asked to see. A
  // heavy page goes in over several steps, oldest first, with keys between
  // them: each step goes in below the one before, where putting text in
  // moves the least that stands after it.
  // The page says where the view goes, as one change would: ours to the
  // bottom when asked, others' when the view follows it there.
  bool own = false, others = false;
  for (const ChatMsgInfo& line : newestFirst)
    (line.role == kActorRolePresenter ? own : others) = true;
  m_older = OlderLines{};
  m_older.lines.assign(std::make_move_iterator(newestFirst.rbegin()),
                       std::make_move_iterator(newestFirst.rend()));
  m_older.before = beforeMsgId;
  m_older.toBottom = (own && scrollToEnd) || (others && m_pMessageView->IsScrollAtBottom());
  m_older.own = own;
  PutOlderStep(false);
}

void CQNRichEdit::PutOlderStep(bool all) {
  OlderLines& o = m_older;
  if (o.lines.empty()) return;
  if (!m_pMessageView || !CQNWndMgr::GetInstance()->GetChatView()) {
    o.lines.clear();
    return;
  }
  // The oldest lines, up to a step's cost, as one change.
  size_t n = 0;
  for (size_t cost = 0; n < o.lines.size(); ++n) {
    const size_t c = LineCost(o.lines[n]);
    if (!all && n > 0 && cost + c > kOlderStepCost) break;
    cost += c;
  }
  std::vector<ChatMsgInfo> step(std::make_move_iterator(o.lines.begin()),
                                std::make_move_iterator(o.lines.begin() + long(n)));
  o.lines.erase(o.lines.begin(), o.lines.begin() + long(n));
  std::vector<std::wstring> xmls;
  for (ChatMsgInfo& line : step) {
    Written written;
    if (WriteLine(std::move(line), &written)) xmls.push_back(std::move(written.xml));
  }
  const bool first = !o.started;
  o.started = true;
  const bool atBottom = m_pMessageView->IsScrollAtBottom();
  if (!xmls.empty()) {
    PutLoadMoreHeader(int(xmls.size()));
    // The first step right above its line (or under the header); the later
    // ones right under the step before.
    const int before = o.before.empty() ? -1 : LineIndex(o.before);
    int at = before >= 0 ? before : HeaderIndex() + 1;
    if (const int edge = first ? -1 : BlockIndex(o.edge); edge >= 0) at = edge + 1;
    const int count = m_pMessageView->GetContentCount();
    m_pMessageView->InsertContents(xmls, at);
    if (const int added = m_pMessageView->GetContentCount() - count; added > 0) {
      o.edge = m_pMessageView->GetContent(at + added - 1);
      o.newest = o.edge->GetMsgId();
    }
  }
  m_insertPosition = -1;
  // A later step keeps the view at the bottom only when it still is.
  if (first ? o.toBottom : atBottom) ScrollToBottom();
  // Nothing new waits below an older line.
  if (o.own || atBottom) ShowNewMessageTip(false);
  ++o.steps;
  o.put += xmls.size();
  if (o.lines.empty()) {
    ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "AddOlderLines in %d steps, lines = %zu, newest = %s",
                   o.steps, o.put, winbase::WideToUtf8(o.newest).c_str());
    return;
  }
  if (!m_hWnd) return PutOlderStep(true);
  // The next step comes at once unless keys or clicks wait; when they wait,
  // it comes on the timer, which comes after them and after the paint. The
  // page's lines show once the last step is in, or when a key was taken.
  if (::GetInputState())
    ::SetTimer(m_hWnd, kOlderLinesTimer, 1, nullptr);
  else
    ::PostMessage(m_hWnd, WM_CHAT_OLDER_LINES_STEP, 0, 0);
}

void CQNRichEdit::PutWaitingOlderLines() {
  if (m_older.lines.empty()) return;
  if (m_hWnd) ::KillTimer(m_hWnd, kOlderLinesTimer);
  PutOlderStep(true);
}

void CQNRichEdit::ShowNewMessageTip(bool show) {
  if (CQNChatView* chat = CQNWndMgr::GetInstance()->GetChatView()) chat->ShowNewMessageTip(show);
}

void CQNRichEdit::ScrollToBottom() {
  if (m_pMessageView) m_pMessageView->ScrollToBottom();
}

void CQNRichEdit::ClearMessages() {
  m_older = OlderLines{};
  if (m_hWnd) ::KillTimer(m_hWnd, kOlderLinesTimer);
  if (m_pMessageView) m_pMessageView->ClearContent();
  m_headerLabel.clear();
}

bool CQNRichEdit::RemoveLine(const std::wstring& msgId) {
  if (msgId.empty()) return false;
  PutWaitingOlderLines();
  // Forgotten too: a later load-more must not bring the line back.
  m_leftOutIds.erase(msgId);
  if (m_shownIds.erase(msgId))
    for (auto it = m_shownLines.begin(); it != m_shownLines.end(); ++it)
      if (it->msgId == msgId) {
        m_shownLines.erase(it);
        break;
      }
  const int at = LineIndex(msgId);
  if (at < 0) return false;
  m_pMessageView->RemoveContent(m_pMessageView->GetContent(at));
  return true;
}

void CQNRichEdit::UpdateUserMuteSkin(const std::wstring& uid, bool muted) {
  PutWaitingOlderLines();
  if (m_pMessageView) m_pMessageView->SetUserMuteSkin(muted ? 0 : 2, uid);
}

int CQNRichEdit::RefreshLineRoles(const std::function<int(const ChatMsgInfo&)>& resolve) {
  PutWaitingOlderLines();
  std::unordered_set<std::wstring> changed;
  for (ChatMsgInfo& line : m_shownLines) {
    const int role = resolve(line);
    if (role == line.role) continue;
    line.role = role;
    changed.insert(line.msgId);
  }
  WriteLinesAgain(changed);
  return int(changed.size());
}

bool CQNRichEdit::SetLineSendState(const std::wstring& msgId, int state) {
  PutWaitingOlderLines();
  auto line = std::find_if(m_shownLines.begin(), m_shownLines.end(),
                           [&](const ChatMsgInfo& l) { return l.msgId == msgId; });
  if (msgId.empty() || line == m_shownLines.end()) return false;
  if (line->sendState == state) return true;
  line->sendState = state;
  WriteLinesAgain({msgId});
  return true;
}

bool CQNRichEdit::ResendLine(const std::wstring& msgId) {
  auto line = std::find_if(m_shownLines.begin(), m_shownLines.end(),
                           [&](const ChatMsgInfo& l) { return l.msgId == msgId; });
  // Once per refusal: the line waits again until the service answers, and a
  // second click meanwhile finds no link.
  if (msgId.empty() || line == m_shownLines.end() || line->sendState != ChatMsgInfo::kSendRefused)
    return false;
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag, "ResendLine msgId = %s",
                 winbase::WideToUtf8(msgId).c_str());
  SetLineSendState(msgId, ChatMsgInfo::kSendWaiting);
  if (CQNChatView* chat = CQNWndMgr::GetInstance()->GetChatView()) chat->PostResendLine(msgId);
  return true;
}

void CQNRichEdit::WriteLinesAgain(const std::unordered_set<std::wstring>& changed) {
  if (changed.empty() || !m_pMessageView) return;
  // The lines from the first one changed to the newest are written again,
  // in their order: a block taken out before others leaves the next one's
  // first paragraph without its own spacing, the last one leaves nothing.
  int first = -1;
  for (int i = 0; i < m_pMessageView->GetContentCount() && first < 0; ++i) {
    const std::wstring& id = m_pMessageView->GetContent(i)->GetMsgId();
    if (!id.empty() && changed.count(id)) first = i;
  }
  if (first < 0) return;
  // A left-out notice among them is written again as it stands.
  std::vector<std::wstring> again;
  for (int i = first; i < m_pMessageView->GetContentCount(); ++i) {
    RichEditContent* block = m_pMessageView->GetContent(i);
    if (IsLeftOutNotice(block)) {
      again.push_back(LeftOutXml(LeftOutCountOf(block)));
      continue;
    }
    const std::wstring& id = block->GetMsgId();
    auto line = std::find_if(m_shownLines.begin(), m_shownLines.end(),
                             [&](const ChatMsgInfo& l) { return !id.empty() && l.msgId == id; });
    // A block that is no remembered line stays, and so do those above it.
    if (line == m_shownLines.end()) {
      again.clear();
      first = i + 1;
      continue;
    }
    ChatMsgInfo shown = *line;
    shown.text = BuildMessageBody(shown);
    if (std::wstring xml = LineXml(shown); !xml.empty()) again.push_back(std::move(xml));
  }
  const bool atBottom = m_pMessageView->IsScrollAtBottom();
  m_pMessageView->DeleteContents(first, m_pMessageView->GetContentCount() - first);
  m_pMessageView->InsertContents(again, -1);
  if (atBottom) ScrollToBottom();
}

void CQNRichEdit::OnTimer(UINT_PTR id) {
  if (id == kOlderLinesTimer) {
    if (m_hWnd) ::KillTimer(m_hWnd, kOlderLinesTimer);
    PutOlderStep(false);
    return;
  }
  if (id == kResendTimer) {
    if (m_hWnd) ::KillTimer(m_hWnd, kResendTimer);
    std::vector<std::wstring> ids = std::move(m_resendIds);
    m_resendIds.clear();
    for (const std::wstring& msgId : ids) ResendLine(msgId);
    return;
  }
  if (id != kLoadMoreTimer) return;
  if (m_hWnd) ::KillTimer(m_hWnd, kLoadMoreTimer);
  PutWaitingOlderLines();
  // A notice's link brings the lines it stands for, above the line after
  // it.
  if (!m_loadBefore.empty()) {
    const std::wstring before = std::move(m_loadBefore);
    m_loadBefore.clear();
    LoadLinesBefore(LineIndex(before));
    return;
  }
  // The header's: the lines this view let go or left out come back first;
  // beyond them the service's next history page is asked for, and when it
  // has none the header says that all is there.
  if (LoadLinesBefore(OldestLineIndex())) return;
  if (!RequestOlderHistory()) ShowHistoryHeader(kAllLoadedLabel);
}

bool CQNRichEdit::RequestOlderHistory() {
  CQNChatView* chat = CQNWndMgr::GetInstance()->GetChatView();
  if (!chat) return true;
  CQNRichEidtMgr* mgr = chat->GetRichEidtMgr();
  return mgr->RequestNextHistoryPage() || mgr->HistoryRequestInFlight();
}

int CQNRichEdit::OldestLineIndex() const {
  if (!m_pMessageView) return -1;
  for (int i = HeaderIndex() + 1; i < m_pMessageView->GetContentCount(); ++i)
    if (!m_pMessageView->GetContent(i)->GetMsgId().empty()) return i;
  return -1;
}

bool CQNRichEdit::LoadLinesBefore(int at) {
  if (!m_pMessageView || at < 0) return false;
  RichEditContent* block = m_pMessageView->GetContent(at);
  if (!block) return false;
  const std::wstring id = block->GetMsgId();
  int i = -1;
  for (int k = int(m_shownLines.size()) - 1; k >= 0; --k)
    if (m_shownLines[size_t(k)].msgId == id) {
      i = k - 1;
      break;
    }
  // The remembered lines right before it that no block shows, newest first,
  // up to a load's worth: lines let go at the top, or those a notice above
  // stands for.
  std::unordered_set<std::wstring> inView;
  for (int k = 0; k < m_pMessageView->GetContentCount(); ++k)
    if (const std::wstring& shown = m_pMessageView->GetContent(k)->GetMsgId(); !shown.empty())
      inView.insert(shown);
  std::vector<ChatMsgInfo> older;
  for (; i >= 0 && older.size() < size_t(kLoadMoreLines) &&
         !inView.count(m_shownLines[size_t(i)].msgId);
       --i) {
    older.push_back(m_shownLines[size_t(i)]);
    m_leftOutIds.erase(older.back().msgId);
  }
  // A notice right above says how many of its lines are still left out, and
  // goes when none is.
  // Lines let go at the top lie among them after a flood: all that no block
  // shows up to the next line shown counts.
  size_t still = 0;
  for (int k = i; k >= 0 && !inView.count(m_shownLines[size_t(k)].msgId); --k)
    still += m_leftOutIds.count(m_shownLines[size_t(k)].msgId);
  if (at > 0 && IsLeftOutNotice(m_pMessageView->GetContent(at - 1))) {
    m_pMessageView->DeleteContents(at - 1, 1);
    if (still > 0) m_pMessageView->InsertContent(LeftOutXml(still), at - 1);
  }
  if (older.empty()) return false;
  ZephalDebugLog(ZEPHAL_LOG_DEBUG, kTag,
                 "LoadLinesBefore lines = %zu, newest = %s, oldest = %s, still left out = %zu",
                 older.size(), winbase::WideToUtf8(older.front().msgId).c_str(),
                 winbase::WideToUtf8(older.back().msgId).c_str(), still);
  AddOlderLinesBefore(std::move(older), false, id);
  return true;
}

bool CQNRichEdit::OnRichEditEvent(dui::EventArgs* evt) {
  auto* e = static_cast<EventRichEditObj*>(evt);
  if (!e || evt->GetID() != EventRichEditObj::EventID) return true;
  if (e->code == NOTIFY_LINK_CLICKED) {
    auto* text = dynamic_cast<RichEditText*>(e->obj);
    RichEditObj* block = text ? text->GetParent() : nullptr;
    while (block && !dynamic_cast<RichEditContent*>(block)) block = block->GetParent();
    if (text && IsLeftOutNotice(static_cast<RichEditContent*>(block))) {
      // The line under the notice, by its id: the blocks may change before
      // the timer runs.
      const int at = BlockIndex(static_cast<RichEditContent*>(block));
      RichEditContent* next = at >= 0 ? m_pMessageView->GetContent(at + 1) : nullptr;
      m_loadBefore = next ? next->GetMsgId() : std::wstring();
      if (!m_loadBefore.empty() && m_hWnd) ::SetTimer(m_hWnd, kLoadMoreTimer, 1, nullptr);
    } else if (text && text->GetText() == kLoadMoreLabel && m_hWnd) {
      m_loadBefore.clear();
      ::SetTimer(m_hWnd, kLoadMoreTimer, 1, nullptr);
    } else if (text && block && text->GetText() == kResendLabel && m_hWnd) {
      // The line is written again as it goes: not while the click that
      // found it is still in its objects.
      m_resendIds.push_back(static_cast<RichEditContent*>(block)->GetMsgId());
      ::SetTimer(m_hWnd, kResendTimer, 1, nullptr);
    }
  } else if (e->code == NOTIFY_BKELE_CLICKED) {
    auto* ele = dynamic_cast<RichEditBkElement*>(e->obj);
    if (ele && ele->GetData() == L"avatar" && ele->GetBtnClick() != 0)
      AskOperateActor(ele->GetOpType(), ele->GetUserId(), ele->GetUserName());
  }
  return true;
}

void CQNRichEdit::AskOperateActor(int opType, const std::wstring& uid, const std::wstring& name) {
  CMainFrame* frame = CQNWndMgr::GetInstance()->GetMainFrame();
  if (!frame) return;
  const wchar_t* pattern = nullptr;
  int action = 0;
  switch (opType) {
    case 0:
      pattern = L"您确定要将用户%s禁言吗？", action = 2;
      break;
    case 1:
      pattern = L"您确定要将用户%s踢出直播间吗？", action = 3;
      break;
    case 2:
      pattern = L"您确定要将用户%s取消禁言吗？", action = 4;
      break;
    default:
      return;
  }
  int answer = 0;
  {
    // The box centres on the main window.
    CTipInfoDlg box(frame->m_hWnd ? frame : nullptr);
    box.InitDlgInfo(Format(pattern, {chatmarkup::ShortName(name)}).c_str(), L"提示", 0);
    answer = int(box.DoModal());
  }
  if (answer == IDOK) OprationActorByUserID(uid, action, true);
}
