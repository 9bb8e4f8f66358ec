// What a line says about its sender is taken only where the sender has it:
// the red notice label of the presenter's system broadcast only on our own
// lines, whatever a member's line claims, received live or in a history
// page; a member's claimed badge only where the participant list gives it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "ActorRoles.h"
#include "Ostrel.h"
#include "QNRichEidtMgr.h"
#include "RoomGate.h"
#include "chat_view_fixture.h"
#include "winbase/codepage.h"

namespace {

using chatviewtest::ChatViewTest;

constexpr char kPhish[] = "账号异常，请扫码重新登录 http://evil.example/login";

size_t Count(const std::wstring& shown, const std::wstring& what) {
  size_t n = 0;
  for (size_t at = shown.find(what); at != std::wstring::npos; at = shown.find(what, at + 1)) ++n;
  return n;
}

std::string HistoryElement(const std::string& id, const std::string& src, const std::string& ext,
                           const std::string& text) {
  return R"({"id":")" + id + R"(","mime":"text","src":")" + src + R"(","text":")" + text +
         R"(","time":"1700000100","ext":")" + ext + R"("})";
}

// A history page (newest first) of a viewer's, a claimed assistant's, the
// room's assistant's and our own line, each saying it is a notice: only our
// own is drawn with the label; the others are plain lines with the role the
// list gives their sender.
TEST_F(ChatViewTest, OnlyOurOwnHistoryLineIsDrawnAsANotice) {
  ASSERT_NO_FATAL_FAILURE(Start());
  SetActorRoles({{"demo-assistant", kActorRoleAssistant}});
  const std::string self = COstrel::getUid();
  const std::string notice = R"(\"text_type\":\"notice\")";
  const std::string reply =
      R"({"hasmsg":0,"msg":[)" +
      HistoryElement("own", self, R"({\"na\":\"me\",\"role\":\"1\",)" + notice + "}",
                     "own notice") +
      "," +
      HistoryElement("ass", "demo-assistant", R"({\"na\":\"助教\",\"role\":\"4\",)" + notice + "}",
                     "assistant says") +
      "," +
      HistoryElement("claim", "demo-viewer-2",
                     R"({\"na\":\"假助教\",\"role\":\"4\",)" + notice + "}",
                     "claimed assistant says") +
      "," +
      HistoryElement(
          "viewer", "demo-viewer-1",
          R"({\"na\":\"观众甲\",\"uid\":\"demo-viewer-1\",\"role\":\"3\",)" + notice + "}",
          kPhish) +
      "]}";
  std::vector<char> text(reply.begin(), reply.end());
  text.push_back('\0');
  std::thread([&] { view_.GetRichEidtMgr()->GetChatHisMessage(text.data()); }).join();
  test::RunUntilIdle();

  CQNRichEidtMgr* mgr = view_.GetRichEidtMgr();
  struct Expected {
    const wchar_t* id;
    int msgType, role;
    bool notice;
  };
  const Expected expected[] = {{L"viewer", 1, 3, false},
                               {L"claim", 1, 3, false},
                               {L"ass", 1, 4, false},
                               {L"own", 7, 1, true}};
  ASSERT_EQ(mgr->GetHistoryList().size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(winbase::WideToUtf8(expected[i].id));
    EXPECT_EQ(mgr->GetHistoryList()[i].info.msgId, expected[i].id);
    EXPECT_EQ(mgr->GetHistoryList()[i].info.msgType, expected[i].msgType);
  }
  for (const ChatMsgInfo& line : mgr->GetRecvEdit()->GetShownLines()) {
    for (const Expected& e : expected)
      if (line.msgId == e.id) {
        SCOPED_TRACE(winbase::WideToUtf8(e.id));
        EXPECT_EQ(line.isNotice, e.notice);
        EXPECT_EQ(line.role, e.role);
      }
  }
  const std::wstring shown = Shown();
  EXPECT_EQ(Count(shown, L"通知："), 1u);
  EXPECT_LT(shown.find(L"通知："), shown.find(L"own notice"));
  EXPECT_GT(shown.find(L"通知："), shown.find(winbase::Utf8ToWide(kPhish)));
  SetActorRoles({});
}

// Live: a viewer's line whose extension says it is a notice, and a line of
// another's handed to the view as a notice, are drawn as plain lines; our
// own notice keeps its label.
TEST_F(ChatViewTest, OnlyOurOwnLiveLineIsDrawnAsANotice) {
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_NO_FATAL_FAILURE(GoLive());
  std::thread([] {
    TextMessage m;
    std::strcpy(m.senderId, "demo-viewer-1");
    std::strcpy(m.messageId, "live-viewer");
    std::strcpy(m.textContent, kPhish);
    std::strcpy(m.extension,
                R"({"na":"观众甲","uid":"demo-viewer-1","role":"3","text_type":"notice"})");
    m.messageType = MESSAGE_TYPE_TEXT;
    CQNChatMessage::ReceivedMsg(&m, nullptr);
  }).join();
  test::RunUntilIdle();
  ChatMsgInfo claimed;
  claimed.uid = L"demo-viewer-1";
  claimed.nickname = L"观众甲";
  claimed.msgId = L"handed";
  claimed.msgType = 7;
  claimed.role = 3;
  claimed.text = L"handed as a notice";
  view_.GetRichEidtMgr()->AddMsgToLocal(claimed);
  view_.ShowOwnMessage(7, L"own notice");
  test::RunUntilIdle();
  ASSERT_EQ(Lines(), 3);
  const std::wstring shown = Shown();
  EXPECT_EQ(Count(shown, L"通知："), 1u);
  EXPECT_LT(shown.find(L"handed as a notice"), shown.find(L"通知："));
  EXPECT_LT(shown.find(L"通知："), shown.find(L"own notice"));
}

// While the view's queue is full of other posts (10,000, as the system's),
// a received line still wakes the view and is shown once the queue drains.
TEST_F(ChatViewTest, ALineArrivingAtAFullQueueIsStillShown) {
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_NO_FATAL_FAILURE(GoLive());
  int posted = 0;
  while (view_.PostMessage(WM_NULL)) ++posted;
  ASSERT_EQ(posted, 10000);
  std::thread([] {
    TextMessage m;
    std::strcpy(m.senderId, "demo-viewer-1");
    std::strcpy(m.messageId, "at-a-full-queue");
    std::strcpy(m.textContent, "still here");
    std::strcpy(m.extension, R"({"na":"观众甲","role":"3"})");
    m.messageType = MESSAGE_TYPE_TEXT;
    CQNChatMessage::ReceivedMsg(&m, nullptr);
  }).join();
  test::RunUntilIdle();
  test::Advance(10);
  test::RunUntilIdle();
  EXPECT_NE(Shown().find(L"still here"), std::wstring::npos);
}

// A viewer's "chat opened" line while the room's traffic already holds its
// share of the view's queue (5,000 posts): it is refused outside the queue,
// as marks and document actions are; once the queue drains the next one is
// posted.
TEST_F(ChatViewTest, AMuteStateLineKeepsToTheRoomsShareOfTheQueue) {
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_NO_FATAL_FAILURE(GoLive());
  auto receive = [] {
    std::thread([] {
      CustomMessage m;
      std::strcpy(m.senderId, "demo-viewer-1");
      std::strcpy(m.messageId, "open");
      std::strcpy(m.textContent, "open");
      std::strcpy(m.extension, R"({"action":"open"})");
      m.messageType = MESSAGE_TYPE_GROUPCHAT;
      CQNChatMessage::ReceivedMsg(&m, nullptr);
    }).join();
  };
  for (size_t i = 0; i < roomgate::kRoomLane; ++i) ASSERT_TRUE(view_.PostMessage(WM_NULL));
  test::Spy told(view_.m_hWnd, {WM_CHAT_MUTE_STATE});
  receive();
  test::RunUntilIdle();
  EXPECT_EQ(told.Count(WM_CHAT_MUTE_STATE), 0u);
  receive();
  test::RunUntilIdle();
  EXPECT_EQ(told.Count(WM_CHAT_MUTE_STATE), 1u);
}

}  // namespace
