// A flood of received lines: the lines that wait are taken by the chat view
// as one batch, woken once; the view holds a bounded number of lines and
// shows the newest; lines beyond what it shows in a second are dropped and
// counted in one log line a second.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "../ui/tip_fixture.h"
#include "ChatLineQueue.h"
#include "TextServices.h"
#include "WndMessages.h"
#include "chat_view_fixture.h"
#include "richedit/RichEditObj.h"
#include "winui/layer.h"

namespace {

using chatviewtest::ChatViewTest;

// Lines `from` to `from + count - 1` from the room's viewers, handed over
// by the chat library's thread one after another while the UI thread waits.
void Flood(int from, int count) {
  std::thread([&] {
    for (int i = from; i < from + count; ++i) {
      TextMessage m;
      const std::string viewer = std::to_string(i % 50);
      std::strcpy(m.senderId, ("v" + viewer).c_str());
      std::strcpy(m.messageId, ("f" + std::to_string(i)).c_str());
      std::strcpy(m.textContent, ("line " + std::to_string(i)).c_str());
      std::strcpy(m.extension, (R"({"na":"viewer )" + viewer + R"(","role":"3"})").c_str());
      m.messageType = MESSAGE_TYPE_TEXT;
      CQNChatMessage::ReceivedMsg(&m, nullptr);
    }
  }).join();
}

// Messages of one kind that reach a window while it lives.
struct Observed {
  Observed(HWND hwnd, UINT message)
      : id(winui::AddMessageObserver(hwnd, [this, message](HWND, UINT msg, WPARAM, LPARAM) {
          if (msg == message) ++count;
        })) {}
  ~Observed() { winui::RemoveMessageObserver(id); }
  int count = 0;
  int id;
};

// The first text run in a block.
RichEditText* FirstRun(RichEditObj* obj) {
  for (RichEditObj* c = obj ? obj->GetFirstChild() : nullptr; c; c = c->GetNext()) {
    if (auto* t = dynamic_cast<RichEditText*>(c)) return t;
    if (RichEditText* t = FirstRun(c)) return t;
  }
  return nullptr;
}

size_t Occurrences(const std::string& text, const std::string& piece) {
  size_t n = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
  return n;
}

class ChatFloodTest : public ChatViewTest {
 protected:
  std::wstring NewestShown() {
    SImRichEdit* e = MessageEdit();
    return e && e->GetContentCount() ? e->GetContent(e->GetContentCount() - 1)->GetMsgId() : L"";
  }
};

// Lines that wait together are woken for once and go in as one change: one
// paint of the view shows them all, the newest at the bottom.
TEST_F(ChatFloodTest, WaitingLinesGoInAsOneBatch) {
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_NO_FATAL_FAILURE(GoLive());
  SImRichEdit* edit = MessageEdit();
  ASSERT_TRUE(edit);
  Observed wakeUps(view_.m_hWnd, WM_CHAT_SHOW_MESSAGE);
  Observed paints(view_.GetRichEidtMgr()->GetRecvEdit()->m_hWnd, WM_PAINT);
  const winui::richtext::LayoutStats& stats = winui::richtext::StatsOf(edit->GetTextServices());
  const long drawsBefore = stats.draws;
  Flood(0, 50);
  test::RunUntilIdle();
  EXPECT_EQ(wakeUps.count, 1);
  EXPECT_EQ(Lines(), 50);
  EXPECT_EQ(NewestShown(), L"f49");
  EXPECT_EQ(paints.count, 1);
  EXPECT_EQ(stats.draws - drawsBefore, 1);
  EXPECT_TRUE(edit->IsScrollAtBottom());
  // The next lines wake it again.
  Flood(50, 3);
  test::RunUntilIdle();
  EXPECT_EQ(wakeUps.count, 2);
  EXPECT_EQ(NewestShown(), L"f52");
}

// Whatever comes, the view holds a bounded number of lines and shows the
// newest: while followed at the bottom its most, while read back more, but
// never without a bound; the lines it remembers are bounded too.
TEST_F(ChatFloodTest, TheViewStaysBoundedAndShowsTheNewest) {
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_NO_FATAL_FAILURE(GoLive());
  SImRichEdit* edit = MessageEdit();
  ASSERT_TRUE(edit);
  int next = 0;
  auto second = [&](int lines) {
    Flood(next, lines);
    next += lines;
    test::RunUntilIdle();
    test::Advance(1000);
    test::RunUntilIdle();
  };
  for (int s = 0; s < 2; ++s) second(300);
  EXPECT_LE(Lines(), CQNRichEdit::kMaxBlocks + 1);
  EXPECT_EQ(NewestShown(), L"f" + std::to_wstring(next - 1));
  EXPECT_TRUE(edit->IsScrollAtBottom());

  // Read back: the view keeps more lines, up to its bound.
  edit->DoScroll(SB_TOP, 0);
  test::RunUntilIdle();
  ASSERT_FALSE(edit->IsScrollAtBottom());
  for (int s = 0; s < 6; ++s) second(200);
  EXPECT_GT(Lines(), CQNRichEdit::kMaxBlocks + 1);
  EXPECT_LE(Lines(), CQNRichEdit::kMaxHeldBlocks + 1);
  EXPECT_EQ(NewestShown(), L"f" + std::to_wstring(next - 1));
  EXPECT_LE(view_.GetRichEidtMgr()->GetRecvEdit()->GetShownLines().size(),
            size_t(CQNRichEdit::kRememberedLines));
}

// At 2,000 lines a second the view shows its share of each second, the
// newest lines; the dropped ones are counted in one log line a second, and
// once the flood ends the last line pushed is shown and the count told.
TEST_F(ChatFloodTest, LinesBeyondTheSecondsShareAreDroppedAndCountedOnceASecond) {
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_NO_FATAL_FAILURE(GoLive());
  uitest::LogCapture log;
  const std::string told = "chat lines dropped in the last second = ";
  int next = 0;
  // Three seconds, a push of 200 lines every 100 ms.
  for (int tick = 0; tick < 30; ++tick) {
    Flood(next, 200);
    next += 200;
    test::RunUntilIdle();
    test::Advance(100);
  }
  test::RunUntilIdle();
  test::Advance(1000);
  test::RunUntilIdle();
  EXPECT_EQ(NewestShown(), L"f" + std::to_wstring(next - 1));
  const std::string text = log.Text();
  const size_t lines = Occurrences(text, told);
  EXPECT_GE(lines, 3u) << text.substr(0, 2000);
  EXPECT_LE(lines, 4u);
  // Each count is what its second dropped: what was shown and what was
  // dropped make up all that came.
  long dropped = 0;
  for (size_t at = text.find(told); at != std::string::npos; at = text.find(told, at + 1))
    dropped += std::atol(text.c_str() + at + told.size());
  EXPECT_EQ(dropped, long(next) - 4 * ChatLineQueue::kLinesPerSecond);
  // Nothing more is told once nothing comes.
  test::Advance(5000);
  test::RunUntilIdle();
  EXPECT_EQ(Occurrences(log.Text(), told), lines);
}

// A flood beyond the second's share: where lines were left out the view
// says how many in a line of its own, and the header (once lines above were
// let go) brings the lines left out back, a load at a time, the notice
// counting down; the picture shows the view after the flood, at its top.
TEST_F(ChatFloodTest, LinesLeftOutAreToldAndComeBackThroughTheHeader) {
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_NO_FATAL_FAILURE(GoLive());
  SImRichEdit* edit = MessageEdit();
  ASSERT_TRUE(edit);
  // 500 lines at once: the newest 199 show under a notice of the 301 before
  // them (the newest 200 and the notice fill the view).
  Flood(0, 500);
  test::RunUntilIdle();
  ASSERT_EQ(Lines(), CQNRichEdit::kMaxBlocks);
  EXPECT_EQ(CQNRichEdit::LeftOutCountOf(edit->GetContent(0)), 301u);
  ASSERT_TRUE(FirstRun(edit->GetContent(0)));
  EXPECT_EQ(FirstRun(edit->GetContent(0))->GetText(), L"有 301 条消息未显示");
  EXPECT_EQ(edit->GetContent(1)->GetMsgId(), L"f301");
  // The next second as much again: the lines before go, and the header
  // offers them; the notice stays, counting the lines of both floods left
  // out.
  test::Advance(1000);
  test::RunUntilIdle();
  Flood(500, 500);
  test::RunUntilIdle();
  ASSERT_EQ(Lines(), CQNRichEdit::kMaxBlocks + 1);
  EXPECT_EQ(edit->GetContent(0)->GetId(), CQNRichEdit::kHeaderId);
  EXPECT_EQ(CQNRichEdit::LeftOutCountOf(edit->GetContent(1)), 602u);
  EXPECT_EQ(edit->GetContent(2)->GetMsgId(), L"f801");
  EXPECT_EQ(NewestShown(), L"f999");
  edit->DoScroll(SB_TOP, 0);
  test::RunUntilIdle();
  CRect all;
  view_.GetWindowRect(&all);
  EXPECT_TRUE(
      hosttest::ScreenPart(all).SavePng(hosttest::OutputFolder() + "/chat_flood_left_out.png"));

  // The header's link brings the newest lines left out above the oldest
  // shown, under the notice, which counts what is still left out.
  auto clickHeader = [&] {
    RichEditText* run = FirstRun(edit->GetContent(0));
    ASSERT_TRUE(run);
    edit->NotifyHost(run, NOTIFY_LINK_CLICKED, 0, 0);
    test::Advance(20);
    test::RunUntilIdle();
  };
  clickHeader();
  EXPECT_EQ(CQNRichEdit::LeftOutCountOf(edit->GetContent(1)), 571u);
  EXPECT_EQ(edit->GetContent(2)->GetMsgId(), L"f770");
  // The second flood's lines back, the lines let go between the floods
  // follow; the notice still counts the first flood's.
  for (int i = 0; i < 9; ++i) clickHeader();
  EXPECT_EQ(CQNRichEdit::LeftOutCountOf(edit->GetContent(1)), 301u);
  EXPECT_EQ(edit->GetContent(2)->GetMsgId(), L"f491");
  // Once all of them are back the notice goes.
  for (int i = 0; i < 16; ++i) clickHeader();
  EXPECT_EQ(edit->GetContent(1)->GetMsgId(), L"f0");
  EXPECT_EQ(edit->GetContent(2)->GetMsgId(), L"f1");
  EXPECT_EQ(NewestShown(), L"f999");
}

// Keys that wait when lines come go first: the wake-up leaves the lines to
// the view's timer, which comes after the keys, and the lines follow.
TEST_F(ChatFloodTest, KeysWaitingWhenLinesComeGoFirst) {
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_NO_FATAL_FAILURE(GoLive());
  ASSERT_TRUE(MessageEdit());
  view_.GetRichEidtMgr()->SetInputFocus();
  test::RunUntilIdle();
  int linesAtKey = -1;
  const int observer = winui::AddMessageObserver(nullptr, [&](HWND, UINT msg, WPARAM, LPARAM) {
    if (msg == WM_KEYDOWN && linesAtKey < 0) linesAtKey = Lines();
  });
  Flood(0, 20);  // the wake-up is posted
  test::Key('A');
  test::RunUntilIdle();
  EXPECT_EQ(linesAtKey, 0);
  test::Advance(20);
  EXPECT_EQ(Lines(), 20);
  EXPECT_EQ(NewestShown(), L"f19");
  // With no key waiting, the wake-up takes the lines at once.
  Flood(20, 3);
  test::RunUntilIdle();
  EXPECT_EQ(NewestShown(), L"f22");
  winui::RemoveMessageObserver(observer);
}

// The queue alone: one wake-up for all that wait, the newest kept, the
// second's share, and the count told at the next second.
TEST(ChatLineQueueTest, OneWakeUpTheNewestKeptAndTheSecondsShare) {
  ChatLineQueue q;
  auto line = [](int i) {
    auto info = std::make_unique<ChatMsgInfo>();
    info->msgId = L"q" + std::to_wstring(i);
    return info;
  };
  EXPECT_TRUE(q.Push(line(0)));
  for (int i = 1; i < 500; ++i) EXPECT_FALSE(q.Push(line(i)));
  EXPECT_EQ(q.Waiting(), ChatLineQueue::kMaxWaiting);
  ChatLineQueue::Batch b = q.Take(10000);
  ASSERT_EQ(b.lines.size(), ChatLineQueue::kMaxWaiting);
  EXPECT_EQ(b.lines.front().msgId, L"q300");
  EXPECT_EQ(b.lines.back().msgId, L"q499");
  EXPECT_EQ(b.droppedInSecond, 300u);  // before any second: told at once
  EXPECT_EQ(b.retryMs, 0u);
  // The lines left out go with them, oldest first.
  ASSERT_EQ(b.leftOut.size(), 300u);
  EXPECT_EQ(b.leftOut.front().msgId, L"q0");
  EXPECT_EQ(b.leftOut.back().msgId, L"q299");
  EXPECT_EQ(b.leftOutCount, 300u);
  // The share of this second is spent: the next lines wait for the next
  // one, with the wake-up kept on, the newest kept.
  EXPECT_TRUE(q.Push(line(500)));
  for (int i = 501; i < 750; ++i) EXPECT_FALSE(q.Push(line(i)));
  b = q.Take(10400);
  EXPECT_TRUE(b.lines.empty());
  EXPECT_TRUE(b.leftOut.empty());
  EXPECT_EQ(b.retryMs, 600u);
  EXPECT_FALSE(q.Push(line(750)));
  b = q.Take(11000);
  ASSERT_EQ(b.lines.size(), ChatLineQueue::kMaxWaiting);
  EXPECT_EQ(b.lines.back().msgId, L"q750");
  EXPECT_EQ(b.droppedInSecond, 51u);
  EXPECT_EQ(b.retryMs, 0u);
  ASSERT_EQ(b.leftOut.size(), 51u);
  EXPECT_EQ(b.leftOut.front().msgId, L"q500");
  EXPECT_EQ(b.leftOut.back().msgId, L"q550");
  EXPECT_EQ(b.leftOutCount, 51u);
  EXPECT_TRUE(q.Push(line(751)));

  // Beyond what is kept, lines left out are only counted.
  ChatLineQueue big;
  const int flood = int(ChatLineQueue::kMaxLeftOutKept) + 500;
  for (int i = 0; i < flood; ++i) big.Push(line(i));
  b = big.Take(20000);
  EXPECT_EQ(b.leftOutCount, size_t(flood) - ChatLineQueue::kMaxWaiting);
  ASSERT_EQ(b.leftOut.size(), ChatLineQueue::kMaxLeftOutKept);
  EXPECT_EQ(b.leftOut.back().msgId, L"q" + std::to_wstring(flood - 201));
}

// Heavy lines go to the view over several wake-ups, each with no more text
// than one wake-up's bound (a line at least), oldest first: keys are taken
// between them, and none of the second's share is lost.
TEST(ChatLineQueueTest, HeavyLinesAreTakenOverSeveralWakeUps) {
  ChatLineQueue q;
  auto line = [](int i, size_t units) {
    auto info = std::make_unique<ChatMsgInfo>();
    info->msgId = L"h" + std::to_wstring(i);
    info->text.assign(units, L'字');
    return info;
  };
  for (int i = 0; i < 100; ++i) q.Push(line(i, 255));
  const size_t perTake = ChatLineQueue::kUnitsPerTake / 255;
  std::vector<std::wstring> shown;
  int wakeUps = 0;
  for (unsigned long long now = 10000; q.Waiting() > 0 && wakeUps < 100; ++now, ++wakeUps) {
    ChatLineQueue::Batch b = q.Take(now);
    ASSERT_LE(b.lines.size(), perTake);
    ASSERT_FALSE(b.lines.empty());
    EXPECT_EQ(b.retryMs, q.Waiting() > 0 ? 1u : 0u);
    EXPECT_TRUE(b.leftOut.empty());
    for (const ChatMsgInfo& l : b.lines) shown.push_back(l.msgId);
  }
  EXPECT_EQ(wakeUps, int((100 + perTake - 1) / perTake));
  ASSERT_EQ(shown.size(), 100u);
  EXPECT_EQ(shown.front(), L"h0");
  EXPECT_EQ(shown.back(), L"h99");
  // A line longer than the bound goes alone.
  q.Push(line(100, ChatLineQueue::kUnitsPerTake + 1));
  q.Push(line(101, 10));
  ChatLineQueue::Batch b = q.Take(20000);
  ASSERT_EQ(b.lines.size(), 1u);
  EXPECT_EQ(b.lines[0].msgId, L"h100");
  EXPECT_EQ(q.Take(20001).lines.size(), 1u);
}

}  // namespace
