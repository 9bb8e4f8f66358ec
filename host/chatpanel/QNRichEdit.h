#pragma once
// The chat tab's message view: a host window of the UI layer holding the
// read-only chat rich edit "re-message", filled with one RichEditContent
// block per chat line. It writes each kind of line, remembers the newest
// 2,000 lines it was given, holds at most 200 lines while the presenter
// follows the newest (1,000 while reading back), says where lines of a
// flood were left out and how many, loads the lines it let go or left out
// back through the load-more header (and a notice's own link) and offers
// mute and kick buttons on viewers' lines.
#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

#include "DuiHostWnd.h"
#include "QNChatMessage.h"

class RichEditContent;
class SImRichEdit;

class CQNRichEdit : public dui::SHostWnd {
 public:
  // The load-more header's block id and its two labels.
  static constexpr const wchar_t* kHeaderId = L"HisMsgContentCenter";
  static constexpr const wchar_t* kLoadMoreLabel = L"点击加载更多消息";
  static constexpr const wchar_t* kAllLoadedLabel = L"已经全部加载";
  // The id of a notice of lines left out begins so; the count follows.
  static constexpr const wchar_t* kLeftOutIdPrefix = L"ChatLeftOut-";
  // Lines the view keeps while it follows the newest.
  static constexpr int kMaxBlocks = 200;
  // Lines it keeps at most while the presenter reads back.
  static constexpr int kMaxHeldBlocks = 1000;
  // Lines remembered for the load-more link; older ones are the service's.
  static constexpr int kRememberedLines = 2000;
  // Older lines added per load-more click, at most.
  static constexpr int kLoadMoreLines = 31;
  static constexpr UINT_PTR kLoadMoreTimer = 1;
  // Older lines go in a step at a time: a step takes lines up to this cost,
  // one line at least (see LineCost); keys and clicks that wait, and the
  // paint after them, go before the next step (this timer).
  static constexpr size_t kOlderStepCost = 49152;  // about 25 ms
  static constexpr UINT_PTR kOlderLinesTimer = 2;
  // A refused line clicked goes again on this timer.
  static constexpr UINT_PTR kResendTimer = 3;
  // The time beside a line's name, in points.
  static constexpr int kTimeFontSize = 10;

  CQNRichEdit();
  ~CQNRichEdit() override;

  BOOL ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) override;
  LRESULT OnInitDialog();
  void OnTimer(UINT_PTR id);

  // Shows one line; remembered even when it is not shown.
  void AddTextMsgToRecvEdit(ChatMsgInfo msgInfo, bool scrollToEnd);
  // New lines, oldest first, shown at the bottom as one change (one layout,
  // one paint): the oldest lines beyond what the view keeps go first.
  // `leftOut` came before them and are remembered, not shown: a notice
  // above the lines says how many were left out (`leftOutCount`, those
  // remembered and those not), and a load-more brings them.
  void AddLines(std::vector<ChatMsgInfo> lines, bool scrollToEnd,
                std::vector<ChatMsgInfo> leftOut = {}, size_t leftOutCount = 0);
  // Lines older than all shown, newest first, put right under the header as
  // one change; they push no line out.
  void AddOlderLines(std::vector<ChatMsgInfo> newestFirst, bool scrollToEnd);
  void InsertHistoryHeader(const std::wstring& label);
  void RemoveHistoryHeader();
  // The one history header, at the top of the view, with `label`.
  void ShowHistoryHeader(const std::wstring& label);
  // Between the two, every line added is older than all shown, and they come
  // newest first: each goes right under the header, is remembered before the
  // lines remembered so far and pushes no line out.
  void BeginOlderLines();
  void EndOlderLines();
  void SetInsertPosition(int position) { m_insertPosition = position; }
  void SetTimeOverride(const std::wstring& time) { m_timeOverride = time; }
  void ScrollToBottom();
  // Removes every block; the lines stay remembered (older lines still to go
  // in too).
  void ClearMessages();
  // Older lines remembered and still to go in; 0 once a page is all in.
  size_t OlderLinesWaiting() const { return m_older.lines.size(); }
  // What putting a line in costs, in the units of kOlderStepCost: a part for
  // the line itself, its text, and more for each break, picture and
  // stand-in of a missing picture.
  static size_t LineCost(const ChatMsgInfo& line);
  void UpdateUserMuteSkin(const std::wstring& uid, bool muted);
  // Every remembered line given the role `resolve` says it has now; a shown
  // line whose role changed is written again in its place (the assistant's
  // badge given or taken away). Returns how many lines changed.
  int RefreshLineRoles(const std::function<int(const ChatMsgInfo&)>& resolve);
  // Removes the line with that message id from the view and from the lines
  // it remembers; false when no line shows it.
  bool RemoveLine(const std::wstring& msgId);
  // The presenter's own line `msgId` shown with the state of its send (a
  // ChatMsgInfo send state); false when no line shows it.
  bool SetLineSendState(const std::wstring& msgId, int state);
  // What a line's header adds for the state of its send; a refused line's
  // header ends with the link that sends it again.
  static const wchar_t* SendStateText(int state);
  static constexpr const wchar_t* kResendLabel = L"  发送失败，点击重发";
  static constexpr const wchar_t* kResendColour = L"#e8891d";
  // The presenter's refused line `msgId` goes again, once: it shows as
  // waiting and the chat view sends it. False when no refused line shows it.
  bool ResendLine(const std::wstring& msgId);
  bool OnRichEditEvent(dui::EventArgs* evt);

  // Reads the chat font size and colours from a settings file; a missing or
  // empty key keeps the value in use.
  void LoadChatConfig(const std::wstring& iniPath);
  // The line's body markup from its segments.
  std::wstring BuildMessageBody(const ChatMsgInfo& msgInfo) const;

  SImRichEdit* GetMessageView() const { return m_pMessageView; }
  int GetInsertPosition() const { return m_insertPosition; }
  const std::wstring& GetFontSize() const { return m_fontSize; }
  const std::wstring& GetNameColor() const { return m_nameColor; }
  const std::wstring& GetContentColor() const { return m_contentColor; }
  const std::vector<ChatMsgInfo>& GetShownLines() const { return m_shownLines; }
  // The text of a notice of `count` lines left out.
  static std::wstring LeftOutText(size_t count);
  static bool IsLeftOutNotice(const RichEditContent* block);
  // The count a notice shows; 0 for any other block.
  static size_t LeftOutCountOf(const RichEditContent* block);
  // The load-more header goes in once per run; tests start a new run.
  static void ResetLoadMoreForTesting();

 protected:
  // The chat view's new-message tip.
  virtual void ShowNewMessageTip(bool show);

 private:
  // A line's block as written, with the role it shows.
  struct Written {
    std::wstring xml;
    int role;
    std::wstring msgId;
  };
  // Remembers the lines (`older`: before all remembered) and writes the
  // blocks of those that show.
  std::vector<Written> WriteLines(std::vector<ChatMsgInfo>* lines, bool older);
  // Gives the lines the time they show, and logs them.
  void StampLines(std::vector<ChatMsgInfo>* lines) const;
  // Writes the block of a line (remembered already); false when it shows
  // none.
  bool WriteLine(ChatMsgInfo line, Written* out) const;
  // Writes the blocks of the lines `changed` again in their places.
  void WriteLinesAgain(const std::unordered_set<std::wstring>& changed);
  // Puts in one step of the older lines waiting, or all of them.
  void PutOlderStep(bool all);
  // Puts in every older line still waiting: done before anything else
  // changes the blocks, so that the lines go in where and as they would have.
  void PutWaitingOlderLines();
  void Remember(std::vector<ChatMsgInfo> lines, bool older);
  // The load-more header, once per run, when `added` lines fill the view.
  void PutLoadMoreHeader(int added);
  std::wstring HostLineXml(const ChatMsgInfo& msgInfo) const;
  std::wstring ViewerLineXml(const ChatMsgInfo& msgInfo) const;
  // Empty for a role no line shows.
  std::wstring LineXml(const ChatMsgInfo& msgInfo) const;
  // A line of the view's own (the header, a notice): centred, small, grey,
  // its text a link.
  static std::wstring SystemLineXml(const std::wstring& id, const std::wstring& text);
  static std::wstring LeftOutXml(size_t count);
  // As AddOlderLines, put right above the line `beforeMsgId` (right under
  // the header when it is empty or not shown).
  void AddOlderLinesBefore(std::vector<ChatMsgInfo> newestFirst, bool scrollToEnd,
                           const std::wstring& beforeMsgId);
  std::wstring LineHeader(const ChatMsgInfo& msgInfo, const std::wstring& shownName) const;
  std::wstring LineElement() const;
  // The index of the load-more header, -1 when there is none.
  int HeaderIndex() const;
  // The index of the block showing the line `msgId`; -1 when none does.
  int LineIndex(const std::wstring& msgId) const;
  int BlockIndex(const RichEditContent* block) const;
  // The first block under the header that shows a line; -1 when none does.
  int OldestLineIndex() const;
  void InsertBlock(const std::wstring& xml);
  void TrimOldestLines(int count);
  // Brings back, right above the line of block `at`, the remembered lines
  // before it that no block shows (let go or left out), a load's worth,
  // newest first; a notice right above it then counts the lines of its own
  // still left out, or goes. False when there was no such line.
  bool LoadLinesBefore(int at);
  // The chat view's next history page from the service; false when the
  // service has no more (none on its way either).
  bool RequestOlderHistory();
  // Looks up the lines' fonts as the view is made: the first line then
  // waits for no font search.
  void LoadLineFonts();
  void AskOperateActor(int opType, const std::wstring& uid, const std::wstring& name);

  SImRichEdit* m_pMessageView = nullptr;
  int m_insertPosition = -1;
  std::wstring m_timeOverride;
  std::wstring m_fontSize = L"12";
  std::wstring m_nameColor = L"#01bffd";
  std::wstring m_contentColor = L"#ffffff";
  bool m_olderLines = false;
  // The header's label; empty while there is no header.
  std::wstring m_headerLabel;
  // The line a clicked notice stands above, for the load timer; empty for
  // the header's link.
  std::wstring m_loadBefore;
  // Refused lines clicked to go again, for the resend timer.
  std::vector<std::wstring> m_resendIds;
  // Older lines going in a step at a time, oldest first.
  struct OlderLines {
    std::vector<ChatMsgInfo> lines;  // oldest first, remembered, not written
    // The block of the newest line put in so far (only compared: a block
    // may go meanwhile) and its id, and, for the first step, the line the
    // lines go right above (empty: right under the header).
    const RichEditContent* edge = nullptr;
    std::wstring newest;
    std::wstring before;
    bool started = false;
    int steps = 0;
    size_t put = 0;         // lines put in so far
    bool toBottom = false;  // the first step takes the view to the bottom
    bool own = false;       // the presenter's own lines among them
  };
  OlderLines m_older;
  std::vector<ChatMsgInfo> m_shownLines;
  std::unordered_set<std::wstring> m_shownIds;
  // Remembered lines never shown: left out of a flood.
  std::unordered_set<std::wstring> m_leftOutIds;
};
