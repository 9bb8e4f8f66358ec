#pragma once
// The chat tab: the message view and the input box (through the rich-edit
// manager), the send button, the mute-chat-for-everybody box, the face
// button bar and the new-message tip. Received lines come from the chat
// bridge; the shell pushes notices, room changes and tab switches.
#include <atomic>
#include <string>

#include "BtnST.h"
#include "ChatLineQueue.h"
#include "ChatTipMsgDlg.h"
#include "DoubleStateButton.h"
#include "PPToolTip.h"
#include "QNChatBtnView.h"
#include "QNChatMessage.h"
#include "QNRichEidtMgr.h"
#include "afxwin.h"

constexpr UINT IDC_CHAT_SEND_BUTTON = 70003;
constexpr UINT IDC_CHAT_MUTE_BUTTON = 70005;
constexpr UINT IDB_CHAT_MUTE_OFF = 489;
constexpr UINT IDB_CHAT_MUTE_ON = 490;
constexpr int IDI_CHAT_SEND_HOVER = 478;
constexpr int IDI_CHAT_SEND_NORMAL = 479;

class CQNChatView : public CWnd {
 public:
  CQNChatView();
  ~CQNChatView() override;

  CQNRichEidtMgr* GetRichEidtMgr() { return &m_richEditMgr; }
  CQNChatMessage* GetChatMessage() { return &m_chatMessage; }
  CChatTipMsgDlg* GetTipDlg() { return &m_tipDlg; }
  CButtonST* GetSendButton() { return &m_btnSend; }
  CDoubleStateButton* GetMuteButton() { return &m_btnMute; }
  CPPToolTip* GetBalloon() { return &m_balloon; }
  CQNChatBtnView* GetChatBtnView() { return &m_chatBtnView; }

  // Sends the text to the room through the chat bridge; `msgId` names the
  // line shown for it (empty for none), which then shows how its send stands.
  void PostSendText(const std::wstring& text, const char* textType,
                    const std::wstring& msgId = L"");
  // Marks an earlier run left can no longer be sent (any thread): the chat
  // view says how many in a notice line, now or as it is made.
  static void TellMarksNotSent();
  LRESULT OnMarksNotSent(WPARAM, LPARAM);
  // The presenter's refused line `msgId` is sent again through the chat
  // bridge, as the library stored it.
  void PostResendLine(const std::wstring& msgId);
  // A received line (the chat library's thread): it waits with the others,
  // and the view is woken once for all that wait.
  void QueueReceivedLine(std::unique_ptr<ChatMsgInfo> line);
  // The lines waiting now, shown as one batch (UI thread).
  void TakeWaitingLines();
  // The timer that takes the lines left for the next second.
  static constexpr UINT_PTR kWaitingLinesTimer = 1;
  // A line of the presenter's own: 1 text, 7 notice, shown with the state of
  // its send (ChatMsgInfo::SendState); returns its message id (empty when
  // nothing is shown). Any thread.
  // `msgId` names the line (one stored before); empty for a new id.
  std::wstring ShowOwnMessage(int msgType, const std::wstring& text,
                              int sendState = ChatMsgInfo::kSendNone,
                              const std::wstring& msgId = std::wstring());
  // The room changed: the chat library starts again for it.
  void ReInitChat();
  // The mute box as a notice from the service set it (UI thread).
  void UpdateMuteState(bool state);
  bool GetMuteState() const { return m_muteState; }
  void ShowNewMessageTip(bool show);
  void MoveNewMessageTip();
  void HideChatView();
  void ClearMessages();
  std::wstring GetFacePath(int index) const { return m_chatBtnView.GetFacePath(index); }

  BOOL PreTranslateMessage(MSG* msg) override;
  void OnSendButtonClick();
  void OnMuteButtonClick();

 protected:
  BOOL PreCreateWindow(CREATESTRUCT& cs) override;
  int OnCreate(LPCREATESTRUCT cs);
  void OnSize(UINT type, int cx, int cy);
  void OnShowWindow(BOOL show, UINT status);
  void OnPaint();
  BOOL OnEraseBkgnd(CDC*) { return TRUE; }
  void OnDestroy();
  void OnTimer(UINT_PTR id);
  LRESULT OnShowRecvMessage(WPARAM, LPARAM info);
  LRESULT OnLoadDataFinish(WPARAM state, LPARAM);
  LRESULT OnFaceDlgSel(WPARAM, LPARAM);
  LRESULT OnMuteStateNotice(WPARAM, LPARAM notice);
  LRESULT OnHistoryReply(WPARAM, LPARAM text);
  LRESULT OnHistoryRequest(WPARAM, LPARAM);
  LRESULT OnSendFailed(WPARAM, LPARAM);
  // How the send of a line shown stands (a ChatMsgInfo send state); the
  // ChatSendState is ours to free.
  LRESULT OnSendState(WPARAM state, LPARAM posted);
  LRESULT OnChatDeleteMessage(WPARAM id, LPARAM);
  LRESULT OnChatUserMute(WPARAM uid, LPARAM name);
  LRESULT OnChatUserKick(WPARAM uid, LPARAM name);
  // A pushed chat action from a trusted sender: "delete" removes the line
  // with that id; a mute or unmute sets the user's buttons and row as the
  // presenter's own does; a kick removes the user's row until an "unkick".
  // Takes both copies.
  LRESULT OnChatControlAction(UINT message, WPARAM first, LPARAM second);
  DECLARE_MESSAGE_MAP()

 private:
  void ShowBalloon(const wchar_t* text);
  void SetMuteBitmap(bool muted);

  ChatLineQueue m_lineQueue;
  CQNChatMessage m_chatMessage;
  CQNRichEidtMgr m_richEditMgr;
  CButtonST m_btnSend;
  CDoubleStateButton m_btnMute;
  std::atomic<bool> m_muteState{false};
  CChatTipMsgDlg m_tipDlg;
  // Lines wait below in the view: the tip shows while the view is on screen.
  bool m_tipWanted = false;
  CQNChatBtnView m_chatBtnView;
  CPPToolTip m_balloon;
  CFont m_font;
  CBrush m_brush;
  bool m_chatStarted = false;
};
