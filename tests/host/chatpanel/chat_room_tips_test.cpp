// The tips of a room's joins and leaves are never shown, and take none of
// the lines the chat view shows in a second: a room of many members joining
// at once leaves every chat line of that second shown.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "../ui/tip_fixture.h"
#include "ChatLineQueue.h"
#include "chat_view_fixture.h"
#include "richedit/RichEditObj.h"

namespace {

using chatviewtest::ChatViewTest;

TEST_F(ChatViewTest, JoinTipsTakeNoneOfTheSecondsShareOfLines) {
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_NO_FATAL_FAILURE(GoLive());
  uitest::LogCapture log;
  constexpr int kTips = 1000, kLines = ChatLineQueue::kLinesPerSecond - 10;
  // The chat library's thread hands over a second's worth of chat lines,
  // then the tips of 1,000 joins and leaves.
  std::thread([&] {
    for (int i = 0; i < kLines; ++i) {
      TextMessage m;
      std::strcpy(m.senderId, "v1");
      std::strcpy(m.messageId, ("line" + std::to_string(i)).c_str());
      std::strcpy(m.textContent, ("line " + std::to_string(i)).c_str());
      std::strcpy(m.extension, R"({"na":"viewer","role":"3"})");
      m.messageType = MESSAGE_TYPE_TEXT;
      CQNChatMessage::ReceivedMsg(&m, nullptr);
    }
    for (int i = 0; i < kTips; ++i) {
      TipMessage tip;
      std::strcpy(tip.senderId, ("joiner-" + std::to_string(i)).c_str());
      std::strcpy(tip.messageId, ("tip" + std::to_string(i)).c_str());
      std::strcpy(tip.textContent, ("joiner-" + std::to_string(i)).c_str());
      tip.messageType = i % 2 ? MESSAGE_TYPE_GROUP_LEAVE_TIP : MESSAGE_TYPE_GROUP_JOIN_TIP;
      CQNChatMessage::ReceivedMsg(&tip, nullptr);
    }
  }).join();
  test::RunUntilIdle();
  test::Advance(1000);
  test::RunUntilIdle();
  SImRichEdit* edit = MessageEdit();
  ASSERT_NE(edit, nullptr);
  ASSERT_EQ(edit->GetContentCount(), kLines);
  for (int i = 0; i < kLines; ++i)
    EXPECT_EQ(edit->GetContent(i)->GetMsgId(), L"line" + std::to_wstring(i));
  EXPECT_EQ(log.Text().find("chat lines dropped"), std::string::npos);
}

}  // namespace
