#pragma once
// The rich-edit manager of the chat view: it owns the message view and the
// input box, turns a line's chat codes into pictures, keeps the history page
// the service delivers and hands the pushed chat actions to the chat view.
#include <map>
#include <string>
#include <vector>

#include "QNChatMessage.h"
#include "QNRichEdit.h"
#include "QNSendRichEdit.h"
#include "RoomBounds.h"
#include "afxwin.h"

class CQNChatView;

// One line of a history page with the time text it shows.
struct ChatHistoryItem {
  ChatMsgInfo info;
  std::wstring time;
};

class CQNRichEidtMgr {
 public:
  CQNRichEidtMgr() = default;
  CQNRichEidtMgr(const CQNRichEidtMgr&) = delete;
  CQNRichEidtMgr& operator=(const CQNRichEidtMgr&) = delete;

  // Both windows as visible children of the chat view, each initialised
  // once (the message view first).
  void CreateEdits(CQNChatView* chatView);
  // Places both windows in the chat view's client rectangle; returns the
  // input box's rectangle.
  CRect Layout(const CRect& client);
  // The input box's text, its faces as codes.
  std::wstring GetSendText();
  void ClearInput();
  void SetInputFocus();
  // The input box's window (the shell compares it with the focus).
  HWND GetSendEditHwnd();
  // Ctrl+C, V and X for the input box.
  void OnEditShortcut(MSG* msg);
  void InsertFace(int index, const std::wstring& path);
  void ClearMessages();
  void ScrollToBottom();
  // Shows one line (text and notice lines only), on the UI thread.
  void AddMsgToLocal(ChatMsgInfo info);
  // Shows received lines, oldest first, as one batch; `leftOut` (older than
  // them, `leftOutCount` in all with those not kept) are remembered and
  // counted, not shown.
  void AddMsgsToLocal(std::vector<ChatMsgInfo> lines, std::vector<ChatMsgInfo> leftOut = {},
                      size_t leftOutCount = 0);

  // Lines of history a page asks for: what the message view holds at once.
  static constexpr int kHistoryPageLines = CQNRichEdit::kMaxBlocks;
  // The room's chat has loaded: its newest history page is asked for (the
  // cursor and page kept so far belong to the room before).
  void RequestFirstHistoryPage();
  // The page before the oldest one shown, with the cursor the last page
  // gave; false (nothing asked) while a request is on its way or when the
  // service said there is no more.
  bool RequestNextHistoryPage();
  bool HistoryRequestInFlight() const { return m_historyInFlight; }
  // Whether the view shows the history of `room` (its first page asked for
  // or in).
  bool ShowsHistoryOf(const char* room) const;
  // The history reply, on the request's thread: a copy goes to the chat view
  // (WM_CHAT_HISTORY_REPLY), which parses it on the UI thread.
  void GetChatHisMessage(char* text);
  // The history request failed (the request's thread).
  void ChatHisMessageFailed();
  // A history reply on the UI thread (null for a failure): ends the request
  // and keeps the page.
  void OnHistoryReply(const char* text);
  // Keeps a history page (UI thread) and tells the chat view it is there.
  void ParseChatHisMessage(const char* text);
  // The long push is back after an outage: the newest page is asked for,
  // and the lines after the newest one shown go in below it (after the
  // request on its way, when there is one).
  void RequestCatchUp();
  // Shows the kept history page above the lines shown.
  void LoadHisMessageFirst();
  void UpdateUserMuteSkin(const std::wstring& uid, bool muted);
  // The participant list has named the room's roles: the lines shown so far
  // (history among them) take the role and badge the list gives them.
  void RefreshLineRoles();
  // A pushed chat action (long-push thread) of `sender`, posted to the chat
  // view when the sender is the service or an assistant.
  void OnCustomChatControl(std::map<std::string, std::string> content, const std::string& sender);
  // Removes the shown line with that message id, if any.
  void DeleteMessage(const std::wstring& msgId);

  CQNRichEdit* GetRecvEdit() { return &m_recvEdit; }
  CQNSendRichEdit* GetSendEdit() { return &m_sendEdit; }
  const std::string& GetHistoryCursor() const { return m_historyCursor; }
  const std::vector<ChatHistoryItem>& GetHistoryList() const { return m_historyList; }

  // The picture folder of the emoji codes.
  static std::wstring EmojiFolder();
  // The role a line shows: our own uid 1; the participant list's word for a
  // known user; else what the message said, but a claimed 1 or 4 only as 3
  // (there is one presenter, us, and the assistants are the list's).
  static int ResolveLineRole(const ChatMsgInfo& info);

 private:
  // Readies a line of `kind` for the message view (its role and segments,
  // held to what its kind may show); false for a kind of line no view shows.
  bool PrepareLine(ChatMsgInfo* info, PushKind kind);
  void SendHistoryRequest();
  // A line of a history reply as the view keeps it; false for a line no
  // view keeps.
  static bool HistoryItemOf(const std::map<std::string, std::string>& element,
                            ChatHistoryItem* item);
  // Whether the view shows or remembers the line `msgId`.
  bool ShowsLine(const std::wstring& msgId) const;
  void ParseCatchUp(const char* text);
  void PostHistoryReply(const char* text, bool answered);

  CQNChatView* m_owner = nullptr;
  CQNRichEdit m_recvEdit;
  CQNSendRichEdit m_sendEdit;
  std::string m_historyCursor;
  std::vector<ChatHistoryItem> m_historyList;
  // The history request on its way (one at a time; UI thread only).
  bool m_historyInFlight = false;
  // Whether it asks for a page before one already shown.
  bool m_historyOlder = false;
  // A page of this room has come (later requests are for older pages).
  bool m_historyAnswered = false;
  // The reply on its way is for the room before: it is dropped and the
  // first page of this room asked for once it is in.
  bool m_historyRestart = false;
  // The request on its way is a catch-up; another is wanted after it.
  bool m_catchUpInFlight = false;
  bool m_catchUpWanted = false;
  // The room the first page was asked for.
  std::string m_historyRoom;
};
