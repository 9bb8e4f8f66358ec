// Details of the chat view on a desktop: the input's caret is the
// keyboard's place, shown while the input has the keys and nowhere else
// whatever the program does to the input meanwhile (a face put in, the text
// cleared, the view laid out anew); the new-message tip shows only over the
// chat itself, never over another tab.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <thread>

#include "ChatTipMsgDlg.h"
#include "QNChatMessage.h"
#include "QNRichEidtMgr.h"
#include "QNSendRichEdit.h"
#include "chat_view_fixture.h"

namespace {

using chatviewtest::ChatViewTest;

// A viewer's line handed over as the chat library does, on a thread of its own.
void ReceiveViewerLine(const std::string& id, const char* text) {
  std::thread([&] {
    TextMessage m;
    std::strcpy(m.senderId, "u8");
    std::strcpy(m.messageId, id.c_str());
    std::strcpy(m.textContent, text);
    std::strcpy(m.extension, R"({"na":"李同学","role":"3"})");
    m.messageType = MESSAGE_TYPE_TEXT;
    CQNChatMessage::ReceivedMsg(&m, nullptr);
  }).join();
  test::RunUntilIdle();
}

TEST_F(ChatViewTest, TheInputsCaretShowsOnlyWhileItHasTheKeys) {
  ASSERT_NO_FATAL_FAILURE(Start());
  CQNRichEidtMgr* mgr = view_.GetRichEidtMgr();
  CQNSendRichEdit* input = mgr->GetSendEdit();
  // Another field of the program's: a text box in a window of its own.
  CWnd other;
  ASSERT_TRUE(other.CreateEx(0, L"EDIT", L"", WS_POPUP | WS_VISIBLE, CRect(800, 100, 1000, 130),
                             nullptr, 0));
  test::Click(mgr->GetSendEditHwnd(), POINT{40, 20});
  test::Type(L"ab");
  test::RunUntilIdle();
  ASSERT_EQ(::GetFocus(), mgr->GetSendEditHwnd());
  EXPECT_TRUE(input->GetCaret().visible);

  struct Step {
    const char* what;
    std::function<void()> act;
  };
  const Step steps[] = {
      {"the keys go to another window",
       [&] {
         test::Click(other.m_hWnd, POINT{10, 10});
       }},
      {"the input cleared", [&] { mgr->ClearInput(); }},
      {"a face put into the input", [&] { mgr->InsertFace(12, view_.GetFacePath(12)); }},
      {"typing in the other window", [&] { test::Type(L"xy"); }},
      {"the chat view laid out anew",
       [&] { view_.SetWindowPos(nullptr, 0, 0, 320, 600, SWP_NOMOVE | SWP_NOZORDER); }},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    s.act();
    test::RunUntilIdle();
    EXPECT_NE(::GetFocus(), mgr->GetSendEditHwnd());
    EXPECT_FALSE(input->GetCaret().visible);
  }
  // For looking at: the input with its text and face, no caret in it.
  CRect all;
  view_.GetWindowRect(&all);
  EXPECT_TRUE(hosttest::ScreenPart(all).SavePng(hosttest::OutputFolder() +
                                                "/chat_input_keys_elsewhere.png"));
  // Back in the input, the caret shows again.
  test::Click(mgr->GetSendEditHwnd(), POINT{40, 20});
  test::RunUntilIdle();
  EXPECT_TRUE(input->GetCaret().visible);
  other.DestroyWindow();
}

// Lines arriving while another tab (the users') covers the chat show no
// tip there; back on the chat tab, the tip says what waits below.
TEST_F(ChatViewTest, TheNewMessageTipShowsOnlyOverTheChat) {
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_NO_FATAL_FAILURE(GoLive());
  for (int i = 0; i < 30; ++i) view_.ShowOwnMessage(1, L"第" + std::to_wstring(i) + L"行");
  test::RunUntilIdle();
  const HWND list = view_.GetRichEidtMgr()->GetRecvEdit()->m_hWnd;
  test::MoveTo(list, POINT{120, 150});
  for (int i = 0; i < 40 && MessageEdit()->IsScrollAtBottom(); ++i) {
    test::Wheel(120);
    test::RunUntilIdle();
  }
  ASSERT_FALSE(MessageEdit()->IsScrollAtBottom());
  CChatTipMsgDlg* tip = view_.GetTipDlg();
  view_.HideChatView();  // the users tab
  test::RunUntilIdle();
  ReceiveViewerLine("hidden1", "老师好");
  EXPECT_FALSE(tip->IsWindowVisible());
  CRect all;
  view_.GetWindowRect(&all);
  EXPECT_TRUE(
      hosttest::ScreenPart(all).SavePng(hosttest::OutputFolder() + "/chat_tip_other_tab.png"));
  view_.ShowWindow(SW_SHOW);  // the chat tab again
  test::RunUntilIdle();
  EXPECT_TRUE(tip->IsWindowVisible());
  EXPECT_TRUE(
      hosttest::ScreenPart(all).SavePng(hosttest::OutputFolder() + "/chat_tip_chat_tab.png"));
}

}  // namespace
