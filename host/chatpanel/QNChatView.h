#pragma once
// Stand-in for the chat view and its rich-edit manager until the chat-panel
// work replaces them with the real windows: a flat pane that registers
// itself and records what the shell asked of it.
#include <map>
#include <string>

#include "StandIn.h"

class CQNRichEidtMgr {
 public:
  // Does not keep the text; may run on a worker thread.
  void GetChatHisMessage(char* text);
  void OnCustomChatControl(std::map<std::string, std::string> action);
  HWND GetSendEditHwnd() const { return nullptr; }
  void OnEditShortcut(MSG* msg);
  void UpdateUserMuteSkin(const std::wstring& uid, bool muted);
  // The last mute state set per user.
  bool IsUserMuted(const std::wstring& uid) const;

 private:
  std::map<std::wstring, bool> m_muted;
};

class CQNChatView : public CFlatColorPane {
 public:
  CQNChatView();
  CQNRichEidtMgr* GetRichEidtMgr() { return &m_richEditMgr; }
  void ReInitChat();
  void ClearMessages();
  void ShowNewMessageTip(bool show);
  void MoveNewMessageTip();
  void HideChatView();
  void ShowOwnMessage(int messageType, const std::wstring& text);
  void PostSendText(const std::wstring& text, const char* textType);

 protected:
  void OnPaneCreated() override;

 private:
  CQNRichEidtMgr m_richEditMgr;
};
