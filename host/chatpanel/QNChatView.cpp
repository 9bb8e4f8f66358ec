#include "QNChatView.h"

#include "QNWndMgr.h"
#include "winbase/codepage.h"

void CQNRichEidtMgr::GetChatHisMessage(char*) {
  standin::Record("CQNRichEidtMgr::GetChatHisMessage");
}

void CQNRichEidtMgr::OnCustomChatControl(std::map<std::string, std::string> action) {
  standin::Record("CQNRichEidtMgr::OnCustomChatControl " + action["type"]);
}

void CQNRichEidtMgr::OnEditShortcut(MSG*) { standin::Record("CQNRichEidtMgr::OnEditShortcut"); }

void CQNRichEidtMgr::UpdateUserMuteSkin(const std::wstring& uid, bool muted) {
  standin::Record("CQNRichEidtMgr::UpdateUserMuteSkin " + winbase::WideToUtf8(uid) + " " +
                  (muted ? "1" : "0"));
  m_muted[uid] = muted;
}

bool CQNRichEidtMgr::IsUserMuted(const std::wstring& uid) const {
  auto it = m_muted.find(uid);
  return it != m_muted.end() && it->second;
}

CQNChatView::CQNChatView() : CFlatColorPane(RGB(240, 242, 245)) {}

void CQNChatView::OnPaneCreated() { CQNWndMgr::GetInstance()->SetChatView(this); }

void CQNChatView::ReInitChat() { standin::Record("CQNChatView::ReInitChat"); }
void CQNChatView::ClearMessages() { standin::Record("CQNChatView::ClearMessages"); }
void CQNChatView::ShowNewMessageTip(bool show) {
  standin::Record(std::string("CQNChatView::ShowNewMessageTip ") + (show ? "1" : "0"));
}
void CQNChatView::MoveNewMessageTip() { standin::Record("CQNChatView::MoveNewMessageTip"); }
void CQNChatView::HideChatView() {
  standin::Record("CQNChatView::HideChatView");
  ShowWindow(SW_HIDE);
}
void CQNChatView::ShowOwnMessage(int messageType, const std::wstring& text) {
  standin::Record("CQNChatView::ShowOwnMessage " + std::to_string(messageType) + " " +
                  winbase::WideToUtf8(text));
}
void CQNChatView::PostSendText(const std::wstring& text, const char* textType) {
  standin::Record("CQNChatView::PostSendText " + winbase::WideToUtf8(text) + " " +
                  (textType ? textType : ""));
}
