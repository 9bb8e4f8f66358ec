// The chat input's caret is the keyboard's place: it shows while the input
// has the keys and nowhere else, whatever the program does to the input
// meanwhile (a face put in, the text cleared, the view laid out anew).
#include <gtest/gtest.h>

#include <functional>

#include "QNRichEidtMgr.h"
#include "QNSendRichEdit.h"
#include "chat_view_fixture.h"

namespace {

using chatviewtest::ChatViewTest;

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

}  // namespace
