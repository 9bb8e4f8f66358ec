#pragma once
// The chat panel's bridge to the chat library: it hands every message the
// library receives to the chat view as a ChatMsgInfo, on the library's
// thread, and sends the presenter's lines one after another, in the order
// they were written, on a worker thread.
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ChatMsgSegment.h"
#include "Quibrel.h"
#include "afxwin.h"

// One chat line. Posted by pointer; whoever receives the pointer deletes it.
struct ChatMsgInfo {
  std::wstring nickname;
  // The text with its emoji as codes; the message view replaces it with the
  // line's markup when it shows the line.
  std::wstring text;
  std::wstring msgId;
  std::wstring uid;
  std::wstring headImgUrl;
  std::wstring time;
  // 1 text line, 6 history notice (never shown), 7 notice line, 0 other.
  int msgType = 0;
  bool isNotice = false;
  // 1 presenter, 3 viewer, 4 assistant; -1 when the sender named none.
  int role = 0;
  // The presenter's own line: how its send stands.
  enum SendState { kSendNone = 0, kSendWaiting = 1, kSendTaken = 2, kSendRefused = 3 };
  int sendState = kSendNone;
  ChatMsgSegmentList segments;
};

// The chat opened or closed for everybody, as a notice from the library
// (posted to the chat view with WM_CHAT_MUTE_STATE; the view deletes it).
struct ChatMuteNotice {
  std::wstring senderId;
  bool open = false;
};

// A line for the bridge to send (posted with WM_CHAT_SEND_TEXT as lParam;
// the bridge deletes it): its text, its kind ("notice", or empty) and the id
// of the line the view shows for it (empty for none).
struct ChatSendOrder {
  std::string text;
  std::string textType;
  std::string msgId;
  // Instead of a line: the lines an earlier run left waiting for the
  // service in the room open now are shown and sent again.
  bool resumeWaiting = false;
  // Instead of a line: the stored line `msgId`, refused, goes again.
  bool resend = false;
};

// How the send of one of the presenter's lines stands (posted with
// WM_CHAT_SEND_STATE as lParam, the state as wParam; the view deletes it).
// A refused line of the room open now carries its text: an earlier run's,
// which no longer goes by itself, is shown so, to be sent again by hand.
struct ChatSendState {
  std::string msgId;
  std::wstring text;
};

constexpr UINT IDC_CHAT_MESSAGE_BRIDGE = 70002;

// The local time as a chat line's header shows it ("%H:%M").
std::wstring ChatLineTimeNow();

class CQNChatMessage : public CWnd {
 public:
  ~CQNChatMessage() override;
  // The hidden child window the chat view makes.
  BOOL CreateBridge(CWnd* parent);

  // Starts the chat library for the logged-in user: its callbacks, then its
  // instance, whose store opens on a thread of its own. The login's init
  // worker calls it as soon as the user is known; the chat view's creation
  // calls it again and finds the store opened or opening.
  static void Init();
  // Waits for the sends under way (each ends within its request's time-out),
  // then ends the chat library: no send outlives it, and none that finishes
  // meanwhile is taken for failed.
  void UnInit();
  void InitGroupChat(const char* roomId);

  // The library's receive callback (its thread); the library deletes both
  // objects after it returns.
  static void ReceivedMsg(QuibrelBaseMessage* message, QuibrelBaseChat* chat);
  // Finishes the record and posts it to the chat view, or deletes it.
  static void ReceiveChatMessage(QuibrelBaseMessage* message, ChatMsgInfo* info);
  // Sends started and not yet joined.
  size_t RunningSends();

  // One send, as the worker thread runs it, with the id of the line shown
  // for it (empty: the library's own). A line that cannot be built or stored
  // is told to the chat view (WM_CHAT_SEND_FAILED); how a send ends later
  // comes through MsgChanged.
  // The lines the library kept waiting for the room open now (an earlier
  // run's, or the chat's before it started again): each shown as waiting
  // and sent again, oldest first. On the send thread.
  static void ResumeWaitingLines();
  static void SendTextMessage(const std::string& text, const std::string& textType,
                              const std::string& msgId = "");
  // The stored line `msgId`, refused before, sent again as it was stored;
  // one the library no longer holds is told as refused again.
  static void ResendStoredLine(const std::string& msgId);
  // The library's change of one of our messages (its thread): taken or
  // refused, told to the chat view (WM_CHAT_SEND_STATE, and a refusal also
  // as WM_CHAT_SEND_FAILED).
  static void MsgChanged(QuibrelBaseMessage* message);
  // The chat store's disk stopped or started again taking writes (the
  // store's thread): a notice line in the chat view.
  static void StoreWritable(bool writable);

  // Values of the extension JSON a message carries.
  static std::wstring GetExtNickname(const char* extension);
  static std::wstring GetExtHeadImgUrl(const char* extension);
  static std::wstring GetExtUid(const char* extension);
  // -1 when the key is missing or empty.
  static int GetExtRole(const char* extension);
  // True only for "open".
  static bool GetExtGroupChatOpen(const char* extension);

 protected:
  LRESULT OnSendText(WPARAM, LPARAM order);
  void OnDestroy();
  DECLARE_MESSAGE_MAP()

 private:
  void StartSend(ChatSendOrder order);
  void RunSends();
  // Joins the worker when it has ended; with `all`, waits for it to send
  // every line first.
  void JoinSends(bool all);

  std::mutex m_sendMutex;
  std::condition_variable m_sendEnded;
  // Lines still to send, oldest first; the worker runs while there are any.
  std::deque<ChatSendOrder> m_sendQueue;
  std::thread m_sender;
  bool m_senderRunning = false;
};
